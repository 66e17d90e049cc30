#pragma once
// Fixtures on the real platform under Wine: folders, files, the installation record,
// fake discs, and answering message boxes as a user would.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The record's key as the 32-bit program sees it.
extern const char* const kRecordKey;
extern const char* const kMakerKey;

// A fresh folder for one test under C:\velmora-tests, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const char* tag = "t");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// A fresh install folder of the one shape the update and its repair act in,
// <temporary folder>\Zarvik\Velmora, removed with its base.
class ProductFolder {
public:
    explicit ProductFolder(const char* tag = "game");
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const TempFolder& base() const { return base_; }

private:
    TempFolder base_;
    std::string path_;
};

// Texts and paths in the tests are Shift-JIS bytes, as in the programs. Every conversion
// names code page 932, never the system's: on a Western system that is 1252, and a
// Japanese byte string read in it is mojibake.
std::wstring fromShiftJis(const std::string& text);
std::string toShiftJis(const std::wstring& text);

void removeTree(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// A deterministic pattern of the given size, different for each seed.
std::string patternBytes(size_t size, uint32_t seed);
bool setFileTimes(const std::string& path, const FILETIME& created, const FILETIME& accessed,
                  const FILETIME& written);
bool getFileTimes(const std::string& path, FILETIME& created, FILETIME& accessed, FILETIME& written);
FILETIME fileTimeOf(int year, int month, int day, int hour, int minute);
bool sameTime(const FILETIME& a, const FILETIME& b);
std::string exeFolder();
// A folder of the build beside bin (screenshots, faults) for what this run leaves: a run
// for another system's locale (VELMORA_RUN=western) gets its own, <name>-western.
std::string runOutputFolder(const char* name);
// That folder of every shard of the suite: scripts/test runs the tests in several Wine
// prefixes at once, each from its own copy of bin (<VELMORA_SHARDS>\shard-<n>\bin),
// so each shard leaves its own. Only this process's own folder without shards.
std::vector<std::string> everyShardsOutputFolder(const char* name);

// A Unix symbolic link at link to target, made as a player's tools make one (Wine
// follows such a link whatever a program asks). False when it could not be made.
bool makeUnixSymbolicLink(const std::string& link, const std::string& target);
// Removes the link itself; call it while its target stands, so that its end shows.
bool removeUnixSymbolicLink(const std::string& link);

// The installation record in HKLM.
struct RecordSeed {
    const char* dir = nullptr;       // REG_SZ, with its terminator, when set
    const char* cd = nullptr;
    const DWORD* instType = nullptr; // REG_DWORD, when set
};
void removeRecord();
void seedRecord(const RecordSeed& seed);
bool seedRawValue(const char* name, DWORD type, const void* data, DWORD size);
bool readRawValue(const char* name, DWORD& type, std::vector<uint8_t>& data);
bool keyExists(const char* path);

// A disc in one of the prefix's fake drives. Wine fixes drive types and labels when its
// server starts, so the prefix is made with these drives (scripts/make-prefix):
//   d: CD-ROM "Velmora"   e: CD-ROM "velmora"   f: fixed disk "Velmora"
//   g: CD-ROM "Velmora"   h: CD-ROM "Velmora2"
// A FakeDisc fills a drive with the product's folder and, when asked, its probe file.
class FakeDisc {
public:
    FakeDisc(char letter, bool withProbe);
    ~FakeDisc();
    FakeDisc(const FakeDisc&) = delete;
    FakeDisc& operator=(const FakeDisc&) = delete;

private:
    std::string folder_;
};

// Waits on a helper thread for a message box with one of the given captions, reads its
// caption and text and presses a button, as a user would. Construct it before the code
// that asks. Any further box of this process (a second one, or one with another
// caption) is unexpected: it is closed at once, so the code under test cannot stay
// blocked in it, and wait() reports it.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(std::vector<std::wstring> captions, int button = IDOK,
                                int timeoutMs = 15000);
    ~MessageBoxAnswerer();
    // Stops watching; true when the expected box was answered and no other box came.
    bool wait();
    std::wstring caption() const { return caption_; }
    std::wstring text() const { return text_; }
    // "caption: text" of each unexpected box, one a line.
    std::wstring unexpected() const { return unexpected_; }

private:
    void run();
    std::vector<std::wstring> captions_;
    std::wstring caption_;
    int button_;
    int timeoutMs_;
    std::wstring text_;
    std::wstring unexpected_;
    std::atomic<int> answered_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Finds a top-level dialog window (#32770) with this Unicode caption, or null.
HWND findDialog(const wchar_t* caption);
std::wstring windowText(HWND window);
// For messages of failed checks.
std::string utf8(const std::wstring& text);

}  // namespace testing_support
