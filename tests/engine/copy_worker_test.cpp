// The install's copy phase on real files: the worker's walk, the progress bar and the
// status lines of a stand-in dialog, and the cancel handshake across three threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/file_copier.h"
#include "engine/install_journal.h"
#include "engine/setup_engine.h"
#include "engine/status_line.h"
#include "engine/unique_handle.h"
#include "support/stand_in_dialog.h"
#include "support/test_support.h"
#include "support/unix_side.h"
#include "support/program_objects.h"
#include "ui/dialog_presenter.h"
#include "ui/message_texts.h"

namespace {

using namespace testing_support;

class CopyPhase : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(engine_.installation.sourceDir, source_.path().c_str());
        std::strcpy(engine_.installation.installDir, install_.path().c_str());
        dialogPresenter.setProgressControl(1005);  // as start-up does
    }
    void useList(std::vector<const char*> names) {
        names.push_back(nullptr);
        engine_.installation.mainFiles = Installation::copyList(engine_.installation.mainFiles, names.data());
    }
    void ship(const std::string& name, const std::string& bytes) {
        std::string path = source_ / name;
        if (size_t slash = name.find('/'); slash != std::string::npos) {
            CreateDirectoryA((source_ / name.substr(0, slash)).c_str(), nullptr);
        }
        ASSERT_TRUE(writeFile(path, bytes)) << path;
    }
    std::string installed(const std::string& name) { return readFile(install_ / name); }

    TempFolder source_{"medium"};
    TempFolder install_{"target"};
    SetupEngine engine_;
};

// ---- the walk ----------------------------------------------------------------------

struct WalkCase {
    const char* what;
    int32_t first, end;
    std::vector<uint8_t> flags;        // selection flags from position 0
    std::vector<const char*> absent;   // listed names the medium does not carry
    std::vector<const char*> copied;   // what must be installed afterwards
    std::vector<const char*> notCopied;
};

TEST_F(CopyPhase, WorkerCopiesTheSelectedPositionsOfTheRange) {
    const std::vector<const char*> list = {"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "movie/movie01.mpg"};
    const WalkCase cases[] = {
        {"whole list", 0, 9999, {}, {}, {"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "movie/movie01.mpg"}, {}},
        {"end is exclusive", 0, 2, {}, {}, {"Velmora.exe", "grd.pac"}, {"vic.pac", "se.pac", "movie/movie01.mpg"}},
        {"first equals end", 3, 3, {}, {}, {}, {"Velmora.exe", "grd.pac", "vic.pac", "se.pac"}},
        {"flag 0 and flag 2 are not selected", 0, 9999, {1, 0, 2, 1}, {}, {"Velmora.exe", "se.pac"}, {"grd.pac", "vic.pac"}},
        {"a name the medium lacks is passed over", 0, 9999, {}, {"vic.pac"}, {"Velmora.exe", "grd.pac", "se.pac", "movie/movie01.mpg"}, {"vic.pac"}},
    };
    useList(list);
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(install_.path());
        CreateDirectoryA(install_.path().c_str(), nullptr);
        removeTree(source_.path());
        CreateDirectoryA(source_.path().c_str(), nullptr);
        for (const char* name : list) ship(name, std::string("new ") + name);
        for (const char* name : c.absent) DeleteFileA((source_ / name).c_str());
        std::memset(engine_.install.state.selection, 1, sizeof engine_.install.state.selection);
        for (size_t i = 0; i < c.flags.size(); ++i) engine_.install.state.selection[i] = c.flags[i];
        engine_.setInstallRange(1, c.first, c.end);

        EXPECT_TRUE(engine_.install.copySelectedFiles());
        EXPECT_EQ(engine_.worker.busy.load(), 0);
        for (const char* name : c.copied) EXPECT_EQ(installed(name), std::string("new ") + name) << name;
        for (const char* name : c.notCopied) EXPECT_FALSE(exists(install_ / name)) << name;
    }
}

TEST_F(CopyPhase, PositionsPastTheSelectionTableAreCopiedAndCounted) {
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) names.push_back("file" + std::to_string(i) + ".pac");
    std::vector<const char*> list;
    for (const std::string& name : names) list.push_back(name.c_str());
    useList(list);
    for (const std::string& name : names) ship(name, patternBytes(1500, 3));
    std::memset(engine_.install.state.selection, 0, sizeof engine_.install.state.selection);
    StandInDialog dialog;

    EXPECT_TRUE(engine_.install.copySelectedFiles());
    for (int i = 0; i < 24; ++i) EXPECT_EQ(exists(install_ / names[i]), i >= 20) << names[i];
    // The total covers exactly what was copied, so the bar ends full.
    EXPECT_EQ(engine_.install.selectedBytes(), 4u * 1500u);
    EXPECT_EQ(engine_.copier.bytesCopied.load(), 4u * 1500u);
    EXPECT_EQ(dialog.barPosition(), 1000);
}

TEST_F(CopyPhase, FileThatCannotBePlacedFailsTheRunAndStopsTheWalk) {
    useList({"Velmora.exe", "grd.pac", "vic.pac"});
    for (const char* name : {"Velmora.exe", "grd.pac", "vic.pac"}) ship(name, "new");
    // A folder stands where the file should go.
    CreateDirectoryA((install_ / "grd.pac").c_str(), nullptr);

    EXPECT_FALSE(engine_.install.copySelectedFiles());
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::None);
    EXPECT_EQ(installed("Velmora.exe"), "new");
    EXPECT_FALSE(exists(install_ / "vic.pac"));
}

// The names a folder holds, files and folders alike, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Swaps the install's movie folder for a symbolic link to another folder once a folder's
// check is done (the first one, or the movie folder's own): from there on, a program that
// looks a name up again is led into the other folder.
struct MovieSwap {
    std::string folder;
    std::string target;
    bool atTheMoviesOwn;
    bool swapped = false;
    bool tried = false;
};
MovieSwap* pendingSwap = nullptr;

void swapAtCheck(const wchar_t* path) {
    MovieSwap* swap = pendingSwap;
    const size_t length = std::wcslen(path);
    if (!swap || swap->tried ||
        (swap->atTheMoviesOwn && (length < 6 || _wcsicmp(path + length - 6, L"\\movie") != 0))) {
        return;
    }
    swap->tried = true;
    const std::string unixFolder = unixPathOf(swap->folder);
    swap->swapped = runLinux({"/bin/mv", unixFolder, unixFolder + ".away"}) &&
                    runLinux({"/bin/ln", "-s", unixPathOf(swap->target), unixFolder});
}

// The install over a game folder that holds its movie folder, the folder swapped for a
// link to another folder (one users can write, say) as the install checks a folder: no
// listed file is made, replaced or left in the other folder, and the run fails.
TEST_F(CopyPhase, AFolderSwappedForALinkAfterACheckGetsNoFileOutside) {
    const std::vector<const char*> list = {"Velmora.exe", "movie/movie01.mpg", "movie/movie02.mpg"};
    useList(list);
    for (const char* name : list) ship(name, std::string("new ") + name);
    for (bool atTheMoviesOwn : {false, true}) {
        SCOPED_TRACE(atTheMoviesOwn ? "swapped as the movie folder is checked" : "swapped at the first check");
        removeTree(install_.path());
        ASSERT_TRUE(CreateDirectoryA(install_.path().c_str(), nullptr));
        ASSERT_TRUE(writeFile(install_ / "Velmora.exe", "old Velmora.exe"));
        ASSERT_TRUE(CreateDirectoryA((install_ / "movie").c_str(), nullptr));
        TempFolder outside("outside");
        ASSERT_TRUE(writeFile(outside / "movie02.mpg", "another's"));
        std::memset(engine_.install.state.selection, 1, sizeof engine_.install.state.selection);
        engine_.setInstallRange(1, 0, 9999);
        engine_.install.state.installJournal->begin();
        MovieSwap swap{install_ / "movie", outside.path(), atTheMoviesOwn};
        pendingSwap = &swap;
        afterFolderChecked = swapAtCheck;
        const bool copied = engine_.install.copySelectedFiles();
        afterFolderChecked = nullptr;
        pendingSwap = nullptr;
        EXPECT_TRUE(swap.swapped) << "the folder was never swapped";
        EXPECT_FALSE(copied);
        EXPECT_EQ(namesIn(outside.path()), std::vector<std::string>{"movie02.mpg"});
        EXPECT_EQ(readFile(outside / "movie02.mpg"), "another's");
        if (swap.swapped) {
            const std::string unixFolder = unixPathOf(install_ / "movie");
            ASSERT_TRUE(runLinux({"/bin/rm", unixFolder}));
            ASSERT_TRUE(runLinux({"/bin/mv", unixFolder + ".away", unixFolder}));
        }
        engine_.install.state.installJournal->takeBack();
        EXPECT_EQ(installed("Velmora.exe"), "old Velmora.exe");
        // Swapped at its own check, the held folder is swapped under a handle Windows would
        // keep it from being renamed by: Wine then leaves the half-made movie01.mpg.~new in
        // the game's own folder, a leftover the next run settles.
        const std::vector<std::string> inMovie = namesIn(install_ / "movie");
        if (!atTheMoviesOwn) EXPECT_EQ(inMovie, std::vector<std::string>{});
        for (const char* listed : {"movie01.mpg", "movie02.mpg"}) {
            EXPECT_EQ(std::count(inMovie.begin(), inMovie.end(), listed), 0) << listed;
        }
    }
}

// ---- progress ----------------------------------------------------------------------

TEST_F(CopyPhase, ProgressBarFollowsTheBytesAndEndsFullOrStaysEmpty) {
    struct Case {
        std::vector<size_t> sizes;
        int barAtEnd;
    };
    const Case cases[] = {
        {{1000, 1000, 1000}, 1000},          // a multiple of 1000
        {{1000, 999}, 1000},                 // 1999 bytes: 1 byte per unit, stepped no further than 1000
        {{65536 * 3 + 11, 777, 5}, 1000},    // 197,396 bytes, 197 per unit, remainder 396
        {{600, 399}, 0},                     // below 1000 bytes: no unit to count in
        {{}, 0},                             // nothing on the medium at all
    };
    useList({"Velmora.exe", "grd.pac", "vic.pac"});
    const char* names[] = {"Velmora.exe", "grd.pac", "vic.pac"};
    StandInDialog dialog;
    for (const Case& c : cases) {
        removeTree(source_.path());
        CreateDirectoryA(source_.path().c_str(), nullptr);
        size_t total = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            ship(names[i], patternBytes(c.sizes[i], static_cast<uint32_t>(i)));
            total += c.sizes[i];
        }
        SCOPED_TRACE(total);
        EXPECT_TRUE(engine_.install.copySelectedFiles());
        EXPECT_EQ(dialog.barMaximum(), 1000);
        EXPECT_EQ(dialog.barPosition(), c.barAtEnd);
        EXPECT_EQ(engine_.install.state.bytesPerUnit, total / 1000);
        EXPECT_EQ(engine_.copier.bytesCopied.load(), total);  // counted afresh for each run
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_TRUE(readFile(install_ / names[i]) == patternBytes(c.sizes[i], static_cast<uint32_t>(i)));
        }
    }
}

TEST_F(CopyPhase, ProgressUnitsOfALargeTotal) {
    StandInDialog dialog;
    dialogPresenter.setProgressControl(1005);
    engine_.install.initProgress(1000);
    // A total of 2,550,000,000 bytes.
    engine_.install.state.bytesPerUnit = 2550000000u / 1000;
    engine_.install.state.progressShown = engine_.install.state.progressReached = 0;
    EXPECT_EQ(engine_.install.state.bytesPerUnit, 2550000u);

    engine_.copier.bytesCopied = 1275000000u;
    engine_.install.updateProgress();
    EXPECT_EQ(engine_.install.state.progressReached, 500);
    EXPECT_EQ(dialog.barPosition(), 500);

    engine_.copier.bytesCopied = 2550000000u;
    engine_.install.updateProgress();
    EXPECT_EQ(dialog.barPosition(), 1000);
}

// ---- status lines ------------------------------------------------------------------

std::atomic<uint32_t> fakeNow{0};
DWORD WINAPI fakeClock() { return fakeNow.load(); }

class StatusLines : public ::testing::Test {
protected:
    void SetUp() override {
        setMillisecondClock(fakeClock);
        fakeNow = 0xFFFFF000u;  // near the counter's wrap: the difference must stay right across it
        resetElapsedClock();
        resetSpinner();
        currentFile.set("grd.pac");
    }
    void TearDown() override { setMillisecondClock(nullptr); }
    // The elapsed time that line 1 shows after the clock has advanced by ms and the
    // pump has ticked the given number of times.
    std::string lineOneAfter(uint32_t ms, int ticks) {
        fakeNow = fakeNow.load() + ms;
        for (int i = 0; i < ticks; ++i) statusTick();
        return dialog_.statusBytes(1);
    }
    StandInDialog dialog_;
};

TEST_F(StatusLines, ElapsedClockCountsWholeSecondsAndCatchesUpOnePerTick) {
    dialog_.setStatus(1, "unchanged");
    EXPECT_EQ(lineOneAfter(1000, 5), "unchanged");  // exactly one second counts nothing yet
    EXPECT_EQ(lineOneAfter(1, 1), "0:00:01");
    EXPECT_EQ(lineOneAfter(0, 3), "0:00:01");  // no time passed: no count, no rewrite

    // A lag of five seconds is made up one second per tick.
    fakeNow = fakeNow.load() + 5000;
    statusTick();
    EXPECT_EQ(dialog_.statusBytes(1), "0:00:02");
    for (int i = 0; i < 3; ++i) statusTick();
    EXPECT_EQ(dialog_.statusBytes(1), "0:00:05");
    statusTick();
    EXPECT_EQ(dialog_.statusBytes(1), "0:00:06");
    statusTick();
    EXPECT_EQ(dialog_.statusBytes(1), "0:00:06");
}

TEST_F(StatusLines, ElapsedClockRollsOverMinutesAndHours) {
    struct Case {
        uint32_t seconds;
        const char* shown;
    };
    const Case cases[] = {{60, "0:01:00"}, {3600, "1:00:00"}, {36000, "10:00:00"}};
    for (const Case& c : cases) {
        resetElapsedClock();
        // One tick per second counted: the clock never counts more than one per tick.
        EXPECT_EQ(lineOneAfter(c.seconds * 1000 + 1, static_cast<int>(c.seconds) + 5), c.shown) << c.seconds;
    }
}

TEST_F(StatusLines, SpinnerTurnsEveryQuarterSecondInItsOrderHoweverOftenThePumpWakes) {
    // "｜", "／", "―", "＼" in Shift-JIS, then round again.
    const char* const spins[] = {"\x81\x62", "\x81\x5E", "\x81\x5C", "\x81\x5F", "\x81\x62"};
    for (const char* spin : spins) {
        dialog_.setStatus(0, "");
        statusTick();
        EXPECT_EQ(dialog_.statusBytes(0), std::string("grd.pac ") + spin);
        dialog_.setStatus(0, "between");
        // Many wakes inside one quarter second turn nothing.
        for (int i = 0; i < 50; ++i) {
            fakeNow = fakeNow.load() + (i < 49 ? 5 : 4);
            statusTick();
        }
        EXPECT_EQ(dialog_.statusBytes(0), "between");
        fakeNow = fakeNow.load() + 5;
    }
    // A pump that wakes late turns the spinner once, not once for each quarter missed.
    dialog_.setStatus(0, "");
    fakeNow = fakeNow.load() + 2000;
    statusTick();
    statusTick();
    EXPECT_EQ(dialog_.statusBytes(0), std::string("grd.pac ") + spins[1]);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(std::strlen(spinnerCharacter(i)), 2u);
    EXPECT_EQ(std::string(spinnerCharacter(0)), spins[0]);
}

// ---- the pump ------------------------------------------------------------------------

std::atomic<int> pumpTicks{0};
HANDLE workerRelease = nullptr;

DWORD WINAPI workUntilReleased(void* parameter) {
    WaitForSingleObject(workerRelease, 20000);
    static_cast<SetupEngine*>(parameter)->worker.busy = 0;
    return 0;
}

TEST_F(CopyPhase, AQuitThatComesWhileThePumpRunsIsPostedAgainAfterIt) {
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release);
    workerRelease = release.get();
    pumpTicks = 0;
    ASSERT_TRUE(engine_.worker.startWorker(workUntilReleased, &engine_));
    PostQuitMessage(7);
    // The worker ends only after the pump has taken its messages once.
    engine_.worker.pumpUntilWorkerEnds([](void*) {
        if (++pumpTicks == 2) SetEvent(workerRelease);
    });
    EXPECT_GE(pumpTicks.load(), 2);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
    EXPECT_EQ(message.wParam, 7u);
}

// ---- cancel across three threads ---------------------------------------------------
// The test's thread is the runner with the pump; the engine starts the worker; a third
// thread asks for the cancel, as the dialog's thread does.

// The copy stands after the chunk that reaches holdFrom bytes of the run until the other
// thread has stored its request, so that the request lands where the test names it. The
// bound only keeps a broken build from hanging the suite.
std::atomic<uint32_t> holdFrom{0};
std::atomic<bool> copyHeld{false};
HANDLE requestStored = nullptr;
bool holdUntilTheRequest(uint64_t copied) {
    if (copied < holdFrom.load() || copyHeld.exchange(true)) return true;
    WaitForSingleObject(requestStored, 20000);
    return true;
}

// The same hold once the last selected file has been read whole: as its new copy is given
// its times, before it is put in its place.
BOOL WINAPI holdAtTheLastFile(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    wchar_t name[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH, FILE_NAME_NORMALIZED);
    const std::wstring last = L"\\vic.pac.~new";
    if (kind == FileBasicInfo && length >= last.size() && length < MAX_PATH &&
        std::wstring(name, length).compare(length - last.size(), last.size(), last) == 0 && !copyHeld.exchange(true)) {
        WaitForSingleObject(requestStored, 20000);
    }
    return SetFileInformationByHandle(file, kind, information, size);
}

class CancelHandshake : public CopyPhase {
protected:
    void SetUp() override {
        CopyPhase::SetUp();
        requestStored = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        copyHeld = false;
        holdFrom = 0;
        useList({"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "sse.pac"});
        ship("Velmora.exe", patternBytes(300000, 1));
        ship("grd.pac", patternBytes(24u << 20, 2));
        ship("vic.pac", patternBytes(70000, 3));
        ship("se.pac", patternBytes(5000, 4));
        ship("sse.pac", patternBytes(5000, 5));
        for (const char* name : {"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "sse.pac"}) {
            writeFile(install_ / name, std::string("old ") + name);
        }
    }
    void TearDown() override {
        afterChunk = nullptr;
        setFileInformation = SetFileInformationByHandle;
        CloseHandle(requestStored);
        CopyPhase::TearDown();
    }
    // Every installed file is wholly new or wholly old, never cut; returns how many are new.
    int expectWhole() {
        int fresh = 0;
        const std::pair<const char*, uint32_t> files[] = {
            {"Velmora.exe", 1}, {"grd.pac", 2}, {"vic.pac", 3}, {"se.pac", 4}, {"sse.pac", 5}};
        for (auto [name, seed] : files) {
            std::string bytes = installed(name);
            if (bytes == std::string("old ") + name) continue;
            EXPECT_TRUE(bytes == patternBytes(static_cast<size_t>(fileSize(source_ / name)), seed)) << name;
            ++fresh;
        }
        EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
        return fresh;
    }
    static uint32_t fileSize(const std::string& path) { return FileCopier::fileSize(path.c_str()); }
    // Runs the copy phase while another thread asks for the cancel when ready() says so.
    // Returns whether the copy phase succeeded; wasBusy tells whether the worker was still
    // running when the request was stored.
    template <typename Ready>
    bool runWithCancel(Ready ready, bool& wasBusy) {
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            while (!done && !ready()) std::this_thread::yield();
            if (done) return;
            engine_.worker.cancel.request();
            wasBusy = engine_.worker.busy.load() == 1;
            SetEvent(requestStored);
        });
        bool result = engine_.install.copySelectedFiles();
        done = true;
        canceller.join();
        return result;
    }
};

TEST_F(CancelHandshake, BeforeTheFirstCopyNothingIsReplaced) {
    // The first selected file is the large one: should the worker win the race to its
    // first copy, the request still lands inside it.
    // The copy is held at its first chunk until the request is in.
    engine_.install.state.selection[0] = 0;
    afterChunk = holdUntilTheRequest;
    bool wasBusy = false;
    EXPECT_FALSE(runWithCancel([&] { return engine_.worker.busy.load() == 1; }, wasBusy));
    EXPECT_EQ(expectWhole(), 0);
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::WorkerStopped);  // the copier took it, then the worker
    EXPECT_EQ(engine_.worker.busy.load(), 0);
}

TEST_F(CancelHandshake, InTheMiddleOfALargeCopyTheFileStaysOld) {
    // Only unselected positions follow the large file: the worker must still see the
    // copier's stop at the very next position, selected or not.
    engine_.install.state.selection[2] = engine_.install.state.selection[3] = engine_.install.state.selection[4] = 0;
    StandInDialog dialog;
    resetSpinner();
    bool wasBusy = false;
    const uint32_t midGrd = 300000 + (12u << 20);
    // Held there until the request is in.
    holdFrom = midGrd;
    afterChunk = holdUntilTheRequest;
    EXPECT_FALSE(runWithCancel([&] { return engine_.copier.bytesCopied.load() >= midGrd; }, wasBusy));
    EXPECT_TRUE(wasBusy);
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::WorkerStopped);
    EXPECT_EQ(installed("grd.pac"), "old grd.pac");
    EXPECT_EQ(expectWhole(), 1);  // only the program before it
    // The status line named a file the worker copied, with the first spinner character.
    std::string line = dialog.statusBytes(0);
    EXPECT_TRUE(line == "Velmora.exe \x81\x62" || line == "grd.pac \x81\x62") << line;
}

TEST_F(CancelHandshake, AfterTheLastCopyTheRunStillFails) {
    // The last selected file is followed by positions that are not selected: a request
    // that comes after its last read is seen by nothing but the run's end.
    engine_.install.state.selection[3] = 0;
    engine_.install.state.selection[4] = 0;
    // The copy is held once vic.pac, the last selected file, is read whole, until the
    // request is in: the worker is still running then.
    setFileInformation = holdAtTheLastFile;
    bool wasBusy = false;
    bool result = runWithCancel([&] { return copyHeld.load(); }, wasBusy);
    EXPECT_TRUE(wasBusy) << "the request came after the worker had ended";
    EXPECT_FALSE(result);
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::Requested);  // nobody took the request
    EXPECT_EQ(expectWhole(), 3);
    EXPECT_EQ(installed("se.pac"), "old se.pac");
}

}  // namespace
