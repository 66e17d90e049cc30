#pragma once
// The installation's facts, the ones every operation asks: the lists and the product's
// names the profile gives, where the source is, the record in the registry and what it
// names, the folder shape the setup makes and acts in, and where the installed setup
// lives. Read here (installation.cpp, record.cpp, name_list.cpp, locate_source.cpp);
// the operations only read them, except the install, which chooses the folder.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/unique_handle.h"

constexpr size_t kTextCapacity = 260;     // folder and path fields: 259 bytes and a terminator
constexpr size_t kNameEntrySize = 128;    // a list entry: 127 bytes and a terminator
// The name under which the install keeps a copy of the setup program in the install
// folder, the uninstaller that stays with the game; the programs' own file name.
constexpr char kInstalledSetupName[] = "VelmoraSetup.exe";
// The game's entry in the system's list of installed programs, below HKEY_LOCAL_MACHINE
// in the 32-bit view.
constexpr char kProgramEntryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";

// Owned list of names: pointers to zero-filled 128-byte entries, ended by the first
// empty entry. There is no stored count; an empty name would end the list.
using NameList = char**;

// What GetDriveTypeA says, in the engine's own codes. Only Cdrom is acted on.
enum DriveKind : int32_t {
    DriveUnknown = 0,
    DriveFixed = 1,
    DriveCdrom = 2,
    DriveRemovable = 3,
    DriveRamdisk = 4,
    DriveRemote = 5,
};

// The platform call that writes a value of the record or of the entry in the list of
// installed programs. Tests put a refusing one in its place, since the registry refuses
// no write on demand; the program never changes it.
using RegistryValueWrite = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
extern RegistryValueWrite writeRegistryValue;

class Installation {
public:
    Installation();
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // The source (locate_source.cpp): the disc whose label the profile lists, else the
    // program's own folder.
    void locateSource(const char* subdir, const char* probeFile);
    // The drive's kind; the label goes into labelOut only for a CD-ROM whose label can be
    // read, and labelOut keeps its text otherwise.
    static DriveKind driveKind(const char* root, char* labelOut, size_t capacity);
    bool copySourceDir(char* out, size_t capacity) const;

    // The lists (name_list.cpp).
    static NameList copyList(NameList previous, const char* const* source);
    static void freeList(NameList list);
    // Frees the lists and closes the record's key.
    void releaseAll();

    // The folder shape and the installed setup (installation.cpp).
    // True for the only kind of folder the setup makes: a whole path of an existing
    // folder whose last two names are makerFolder and sourceSubdir, in any case.
    bool isProductFolder(const char* dir) const;
    // The same shape, whether or not the folder exists.
    bool hasProductShape(const char* dir) const;
    // The recorded folder has the setup's shape and provably no longer exists (deleted
    // by hand): only the group and the record are left to remove.
    bool recordedFolderGone() const;
    // <common application data>\<makerFolder>\<sourceSubdir>: where the installed setup
    // lives, whatever the base. The entry and the Start menu start it with administrators'
    // rights, so it stays out of the game's folder, which its base may let any user change.
    bool installedSetupFolder(char* out, size_t capacity) const;
    // <installedSetupFolder>\<kInstalledSetupName>: the setup that stays with the game.
    bool installedSetupPath(char* out, size_t capacity) const;
    // True when the running program is the installed setup, in its folder or where an
    // install made before that folder existed put it (<installDir>\<kInstalledSetupName>);
    // folder, when given, receives the folder it runs from.
    bool runsAsInstalledSetup(char* folder = nullptr, size_t capacity = 0) const;

    // The installation record (record.cpp).
    void closeKey();
    bool openKey(const char* subkey);
    bool createKey(const char* subkey);
    bool setValue(const char* name, DWORD type, const void* data, DWORD byteCount);
    bool queryValue(const char* name, void* buffer, DWORD capacity);
    bool deleteKey(const char* subkey);
    bool writeRecord();
    bool readRecord();

    NameList mainFiles = nullptr;
    NameList updateFiles = nullptr;
    NameList volumeLabels = nullptr;
    char makerFolder[kTextCapacity];
    char sourceSubdir[kTextCapacity];
    char productTitle[kTextCapacity];
    char installDir[kTextCapacity];
    char sourceDir[kTextCapacity];
    char registryPath[kTextCapacity];
    int32_t labelCount;
    // The install type the record keeps (InstType).
    int32_t installType;
    UniqueKey registryKey;
    char installBase[kTextCapacity];
    // 1 when the record was read and names an existing folder: a record whose folder
    // was deleted by hand is no installation, though installDir still holds its folder.
    int32_t installed;
    // The record's key below HKEY_LOCAL_MACHINE, from the product profile.
    char recordKeyPath[kTextCapacity];
    // True when start-up read a whole record, whatever folder it names.
    bool recordFound = false;

private:
    bool readTextValue(const char* name, char* field);
    bool writeTextValue(const char* name, const char* field);
};
