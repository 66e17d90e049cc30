// The installation's facts that every operation asks: the folder shape the setup makes
// and acts in, and where the installed setup lives. The record itself is record.cpp's, the
// lists name_list.cpp's and the source locate_source.cpp's; initialise (setup_engine.cpp)
// fills them from the product profile.
#include <shlobj.h>

#include <cstring>

#include "engine/code_page.h"
#include "engine/file_predicates.h"
#include "engine/folders.h"
#include "engine/late_bound.h"
#include "engine/installation.h"
#include "engine/text_format.h"

Installation::Installation() : labelCount(1), installType(0), installed(0) {
    makerFolder[0] = sourceSubdir[0] = productTitle[0] = '\0';
    installDir[0] = sourceDir[0] = registryPath[0] = '\0';
    recordKeyPath[0] = '\0';
    char programFiles[kTextCapacity];
    machineProgramFiles(programFiles, sizeof programFiles);
    chooseDefaultBase(programFiles, installBase, sizeof installBase);
}

Installation::~Installation() { releaseAll(); }

void Installation::releaseAll() {
    freeList(mainFiles);
    freeList(updateFiles);
    freeList(volumeLabels);
    mainFiles = updateFiles = volumeLabels = nullptr;
    closeKey();
}

bool Installation::copySourceDir(char* out, size_t capacity) const { return copyText(out, capacity, sourceDir); }

bool Installation::hasProductShape(const char* dir) const {
    if (!isWholePath(dir)) return false;
    char path[kTextCapacity];
    if (!copyText(path, sizeof path, dir)) return false;
    const char* product = cutLastName(path);
    const char* maker = product ? cutLastName(path) : nullptr;
    // Above the maker's folder there must still be a drive or a whole share:
    // "C:\Zarvik\Velmora" leaves "C:", while "\\Zarvik\Velmora" (a share of that name)
    // leaves only "\", and "\\server\Zarvik\Velmora" (the share's own top folder) a server.
    const size_t above = std::strlen(path);
    const bool driveOrShare = path[0] == '\\' ? above > 2 && std::strchr(path + 2, '\\') : above >= 2;
    return maker && driveOrShare && sameTextIgnoringCase(product, sourceSubdir) &&
           sameTextIgnoringCase(maker, makerFolder);
}

bool Installation::isProductFolder(const char* dir) const { return isAbsoluteFolder(dir) && hasProductShape(dir); }

// A recorded name with a wildcard ('?' for a real name of a folder gone that code page 932
// cannot hold) names no file: that folder is gone as well.
bool Installation::recordedFolderGone() const {
    return hasProductShape(installDir) && (isGone(installDir) || std::strpbrk(installDir, "?*") != nullptr);
}

bool Installation::installedSetupFolder(char* out, size_t capacity) const {
    wchar_t wide[MAX_PATH] = {};
    char common[kTextCapacity];
    // The folder as the system records it, never as the environment names it: a user's
    // own environment reaches an elevated program too.
    return makerFolder[0] && sourceSubdir[0] &&
           late::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, wide) == S_OK &&
           fromSystemPath(common, sizeof common, wide) &&
           formatText(out, capacity, "%s\\%s\\%s", common, makerFolder, sourceSubdir);
}

bool Installation::installedSetupPath(char* out, size_t capacity) const {
    char folder[kTextCapacity];
    return installedSetupFolder(folder, sizeof folder) && formatText(out, capacity, "%s\\%s", folder, kInstalledSetupName);
}

bool Installation::runsAsInstalledSetup(char* folder, size_t capacity) const {
    char running[kTextCapacity];
    char installed[kTextCapacity];
    char earlier[kTextCapacity];
    if (!installDir[0] || !modulePath(running, sizeof running)) return false;
    const bool inItsFolder = installedSetupPath(installed, sizeof installed) && sameFileOrFolder(running, installed);
    const bool inTheGame = !inItsFolder && formatText(earlier, sizeof earlier, "%s\\%s", installDir, kInstalledSetupName) &&
                           sameFileOrFolder(running, earlier);
    if (!inItsFolder && !inTheGame) return false;
    if (!folder) return true;
    if (inTheGame) return copyText(folder, capacity, installDir);
    return installedSetupFolder(folder, capacity);
}
