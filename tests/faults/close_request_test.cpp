// The real programs closed as a task manager closes them (WM_CLOSE posted to every
// top-level window of the process) while they work: each ends within its bound with
// exit code 0 and no further box, and the game is judged by the content of every file
// with no later start: wholly old or wholly new, nothing left beside it. While the work
// runs, the session's end is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/update_key.h"
#include "engine/unique_handle.h"
#include "engine/update_crypto.h"
#include "engine/update_manifest.h"
#include "faults/game_image.h"
#include "faults/held_worker.h"
#include "faults/program_run.h"
#include "support/cleanup_copies.h"
#include "support/install_fixture.h"
#include "support/installed_programs.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::UpdaterProcess;
using faults::Figures;

const int kBoundMs = 60000;
const std::vector<std::wstring> kBoxCaptions = {L"終了", L"確認"};

struct WindowSearch {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindowOf(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.process) search.found.push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindowsOf(DWORD process) {
    WindowSearch search{process, {}};
    EnumWindows(collectWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// As taskkill without /F and a task manager's "end task" ask a program to close; or, with
// ownerOnly, a close of the hidden owner window alone.
void closeAsATaskManagerDoes(DWORD process, bool ownerOnly = false) {
    for (HWND window : topLevelWindowsOf(process)) {
        wchar_t name[128] = L"";
        GetClassNameW(window, name, 128);
        if (!ownerOnly || std::wstring(name) == L"Velmora　セットアップ") PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

// Returns once the program's thread has taken a close just posted to its windows: a
// message sent after one sent message has been answered is taken only when the thread
// comes back for its next message, after the posted close. While the work is held
// nothing else is posted to that thread.
void closeTaken(DWORD process) {
    for (int round = 0; round < 2; ++round) {
        for (HWND window : topLevelWindowsOf(process)) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kBoundMs, &ignored);
        }
    }
}

// The program's own windows: the hidden owner and the main dialog. The system's windows
// of the process (its input method's, a message box) have their own answers.
bool ownWindow(HWND window) {
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    return std::wstring(name) == L"Velmora　セットアップ" ||
           (std::wstring(name) == L"#32770" && windowText(window) == faults::kUpdateCaption);
}

// How many of the program's own windows let the session end: 0 when both refuse, -1 when
// one does not answer or is not found.
int ownWindowsLettingTheSessionEnd(DWORD process) {
    int letting = 0, asked = 0;
    for (HWND window : topLevelWindowsOf(process)) {
        if (!ownWindow(window)) continue;
        ++asked;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &result)) return -1;
        if (result) ++letting;
    }
    return asked == 2 ? letting : -1;
}

// The hidden owner window of the program: the one Windows sends the session's end to
// first, and the one that hands it to the dialog.
HWND hiddenWindowOf(DWORD process) {
    for (HWND window : topLevelWindowsOf(process)) {
        wchar_t name[128] = L"";
        GetClassNameW(window, name, 128);
        if (std::wstring(name) == L"Velmora　セットアップ") return window;
    }
    return nullptr;
}

// Waits for the end; a box that comes meanwhile is counted, read and answered, so that
// the run cannot stay blocked in it. The box that was up when the close came is the
// close's to end.
int waitForEndWithoutBox(UpdaterProcess& process, HWND boxAtClose, std::vector<std::wstring>& boxes) {
    for (DWORD start = GetTickCount(); !process.ended() && GetTickCount() - start < static_cast<DWORD>(kBoundMs);) {
        HWND box = process.findBox(kBoxCaptions);
        if (box && box != boxAtClose) {
            driver::Box seen;
            process.answerBox(box, seen);
            boxes.push_back(seen.caption + L": " + seen.text);
        }
        Sleep(5);
    }
    if (!process.ended()) {
        for (HWND window : topLevelWindowsOf(process.id())) {
            char name[128] = "";
            GetClassNameA(window, name, sizeof name);
            std::printf("  still there: class %s, \"%s\", %s\n", name, faults::utf8(windowText(window)).c_str(),
                        IsWindowVisible(window) ? "visible" : "hidden");
        }
    }
    return process.waitForExit(1000);
}

// events: what the program met under the debugger, for the message of a wrong end.
void judgeEnd(int exitCode, const std::vector<std::wstring>& boxes, Figures& figures, const std::string& when,
              const std::string& events) {
    faults::UpdateEnd end;
    end.dialog = true;
    end.exitCode = exitCode;
    faults::judgeEnd(end, figures, when);
    EXPECT_EQ(exitCode, 0) << when << "\n" << events;
    for (const std::wstring& box : boxes) {
        ++figures.wrongReports;
        ADD_FAILURE() << when << ": a box after the close: " << faults::utf8(box);
    }
}

// Every file under folder that is not one of the names given.
std::vector<std::string> strangers(const std::string& folder, const std::vector<std::string>& names) {
    std::set<std::string> known(names.begin(), names.end());
    std::vector<std::string> found;
    for (const std::string& name : faults::allFiles(folder)) {
        if (!known.count(name)) found.push_back(name);
    }
    return found;
}

// ---- the updater ---------------------------------------------------------------

// Shipped names of the product's lists with their sizes in KiB. The work is held where
// a close comes, so no size has to make it last.
const std::pair<const char*, size_t> kShipped[] = {
    {"Velmora.exe", 256}, {"grd.pac", 3072}, {"vic.pac", 2048}, {"se.pac", 1024}, {"mus.pac", 1024},
    {"ogg.dll", 64}, {"movie\\movie01.mpg", 512},
};

class ClosedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updater().c_str(), FALSE));
        uint32_t seed = 1;
        for (const auto& [name, kib] : kShipped) {
            image_.add(name, std::string("old ") + name, patternBytes(kib << 10, seed++));
        }
        ASSERT_TRUE(image_.shipNew());
        DWORD type = 2;
        std::string game = gameFolder();
        seedRecord({game.c_str(), "d:\\Velmora", &type});
    }
    void TearDown() override { removeRecord(); }

    std::string updateFolder() const { return root_ / "update"; }
    // The setup's shape, the only one the updater works in.
    std::string gameFolder() const { return root_ / "game\\Zarvik\\Velmora"; }
    std::string updater() const { return updateFolder() + "\\VelmoraUpdate.exe"; }
    bool staging() const {
        std::vector<std::string> left = faults::leftovers(gameFolder());
        bool staged = false, aside = false;
        for (const std::string& name : left) {
            staged = staged || name.find(".~new") != std::string::npos;
            aside = aside || name.find(".~old") != std::string::npos;
        }
        return staged && !aside;
    }
    // The game as the run left it, with no later start: one whole version, nothing beside
    // it; the version expected when one is named.
    void judgeGame(Figures& figures, const std::string& when, const faults::Version* expected) {
        faults::ImageCheck found = image_.check();
        std::printf("  %s: %d old, %d new of %d\n", when.c_str(), found.olds, found.news, found.files);
        const bool whole = found.uniform(faults::Version::Old) || found.uniform(faults::Version::New);
        image_.judge(expected                                   ? *expected
                     : !found.uniform(faults::Version::Old) ? faults::Version::New
                                                              : faults::Version::Old,
                     figures, when);
        EXPECT_TRUE(whole) << when << ": " << found.olds << " old, " << found.news << " new, " << found.missing
                           << " missing, " << found.damaged << " damaged";
        if (expected) EXPECT_TRUE(found.uniform(*expected)) << when;
        for (const std::string& name : strangers(gameFolder(), image_.names())) {
            ++figures.mixed;
            ADD_FAILURE() << when << ": " << name << " left beside the game";
        }
    }

    TempFolder root_{"closed"};
    faults::GameImage image_{root_ / "game\\Zarvik\\Velmora", root_ / "update\\Velmora"};
};

// While staging, the update is held as it begins vic.pac, with the files before it staged
// and nothing moved aside: a close there is the cancel, and the game stays wholly old.
// Behind the completion box the new files are in, and the close leaves them so.
TEST_F(ClosedUpdate, ClosedWhileStagingOrBehindItsCompletionBoxItEndsWithOneWholeGame) {
    Figures figures;
    enum class Ask { EveryWindow, HiddenWindow, SessionEnd };
    struct Point {
        const char* when;
        bool behindTheBox;  // else during the staging
        Ask ask;
        faults::HoldAt at = faults::stagingBegins(L"\\vic.pac.~new");
    };
    // The staged files are flushed on the write-through's threads, each once and only once
    // it is copied whole: at the flush as many as there are files, every copy is done, and
    // that flush held keeps the journal and the first rename from coming.
    const faults::HoldAt flushHeld{"FlushFileBuffers", 0, nullptr, -1, 0, static_cast<int>(std::size(kShipped)),
                                   true};
    // The look for a running program goes on a thread of its own beside the copies: held at
    // its first look at a process, it keeps the write-through and the commit from coming
    // once every file is staged.
    const faults::HoldAt lookHeld{"OpenProcess", 0, nullptr, -1, 0, 1, true};
    const faults::Version oldGame = faults::Version::Old, newGame = faults::Version::New;
    for (const Point point : {Point{"closed while staging", false, Ask::EveryWindow},
                              Point{"its hidden window closed while staging", false, Ask::HiddenWindow},
                              Point{"the session ended while staging", false, Ask::SessionEnd},
                              Point{"closed while the last staged file is written through", false, Ask::EveryWindow,
                                    flushHeld},
                              Point{"the session ended while the last staged file is written through", false, Ask::SessionEnd,
                                    flushHeld},
                              Point{"closed while the look for a running program goes on", false, Ask::EveryWindow,
                                    lookHeld},
                              Point{"the session ended while the look for a running program goes on", false,
                                    Ask::SessionEnd, lookHeld},
                              Point{"closed behind the completion box", true, Ask::EveryWindow}}) {
        removeTree(gameFolder());
        ASSERT_TRUE(image_.installOld()) << point.when;
        // The session's end waits for the worker: held until the end's answer waits for it.
        const faults::HoldAt answerWaits = faults::sessionEndWait();
        faults::HeldWorkerRun run(updater(), "", point.at,
                                  point.ask == Ask::SessionEnd ? &answerWaits : nullptr);
        UpdaterProcess process;
        ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs)) << point.when;
        ASSERT_TRUE(process.attach(run.processId())) << point.when;
        HWND dialog = process.waitForDialog(faults::kUpdateCaption);
        ASSERT_NE(dialog, nullptr) << point.when;
        ASSERT_TRUE(process.press(dialog, 1008));
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << point.when << ": the update never came to its point";

        HWND boxAtClose = nullptr;
        if (point.behindTheBox) {
            run.release();
            boxAtClose = process.waitForBox({L"終了"}, kBoundMs);
            ASSERT_NE(boxAtClose, nullptr) << point.when << (process.ended() ? ": the update ended without it\n" : "\n")
                                           << run.events();
        } else {
            if (std::strcmp(point.at.function, lookHeld.function) == 0) {
                EXPECT_TRUE(driver::waitUntil(
                    [&] { return faults::leftovers(gameFolder()).size() == std::size(kShipped); }, kBoundMs))
                    << point.when << ": the files were not staged beside the look";
            }
            EXPECT_TRUE(staging()) << point.when << ": nothing staged, or something moved aside";
            if (point.at.anyThread) {
                size_t staged = 0;
                for (const std::string& name : faults::leftovers(gameFolder())) {
                    staged += name.find(".~new") != std::string::npos;
                }
                EXPECT_EQ(staged, std::size(kShipped)) << point.when << ": held before every copy was done";
            }
            // Held at a staged file's flush, not the journal's.
            EXPECT_FALSE(exists(gameFolder() + "\\update.~journal.~draft")) << point.when;
            EXPECT_FALSE(exists(gameFolder() + "\\update.~journal")) << point.when;
        }
        // While the work runs (behind the box the old files still wait), the session may not end.
        EXPECT_EQ(ownWindowsLettingTheSessionEnd(process.id()), 0) << point.when;

        if (point.ask == Ask::SessionEnd) {
            // The session ends anyway: once the hidden window has answered, Windows ends
            // the process, as the kill does here. The worker goes on only once the answer
            // waits for it, so the staging is cancelled and the game stays wholly old.
            HWND hidden = nullptr;
            for (HWND window : topLevelWindowsOf(process.id())) {
                if (ownWindow(window) && window != dialog) hidden = window;
            }
            ASSERT_NE(hidden, nullptr) << point.when;
            DWORD_PTR ignored = 0;
            EXPECT_TRUE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kBoundMs, &ignored))
                << point.when;
            ++figures.scenarios;
            EXPECT_TRUE(process.kill()) << point.when;
            judgeGame(figures, point.when, &oldGame);
        } else {
            closeAsATaskManagerDoes(process.id(), point.ask == Ask::HiddenWindow);
            if (!point.behindTheBox) {
                closeTaken(process.id());
                run.release();
            }
            std::vector<std::wstring> boxes;
            int exitCode = waitForEndWithoutBox(process, boxAtClose, boxes);
            judgeEnd(exitCode, boxes, figures, point.when, run.events());
            judgeGame(figures, point.when, point.behindTheBox ? &newGame : &oldGame);
        }
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("programs closed while they work", figures));
}

// The session's end waits for the work only as long as the system lets its answer wait:
// a worker that never reaches a safe point (held here for good, as a box of the work that
// no one answers would hold it) does not keep the answer from coming. Nothing was moved
// aside: the game is wholly old, with what was staged left for the next start to repair.
TEST_F(ClosedUpdate, TheSessionsEndIsAnsweredWhenTheWorkNeverReachesASafePoint) {
    ASSERT_TRUE(image_.installOld());
    faults::HeldWorkerRun run(updater(), "", faults::stagingBegins(L"\\vic.pac.~new"));
    UpdaterProcess process;
    ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs));
    ASSERT_TRUE(process.attach(run.processId()));
    HWND dialog = process.waitForDialog(faults::kUpdateCaption);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(process.press(dialog, 1008));
    ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the update never came to its point";
    HWND hidden = hiddenWindowOf(process.id());
    ASSERT_NE(hidden, nullptr);
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kBoundMs, &ignored), 0)
        << "the session's end was never answered";
    EXPECT_TRUE(run.stillHeld()) << "the worker went on: nothing held the answer";
    EXPECT_TRUE(process.kill());
    EXPECT_TRUE(staging()) << "nothing staged, or something moved aside";
    faults::ImageCheck found = image_.check();
    EXPECT_TRUE(found.uniform(faults::Version::Old))
        << found.olds << " old, " << found.news << " new, " << found.missing << " missing, " << found.damaged
        << " damaged";
}

// ---- the signed update ---------------------------------------------------------

// A signed update, by a copy of the updater that carries the test's own key, at each of its
// steps: the manifest read, an installed copy found current being hashed, the staging, the
// last staged file read back and written through, the files judged (held at the look that
// follows the judging, right before the commit), and the commit (at its second rename). A
// close or the session's end comes there, or the program is killed. A close before the
// judging is the cancel: the game stays wholly old; from there the update runs to its end,
// wholly new; either way the program ends with 0 and no box. After the session's end or a
// kill, the next start repairs what was left before its dialog: wholly old or wholly new;
// and its update completes, wholly new.
const std::pair<const char*, size_t> kSignedShipped[] = {
    {"Velmora.exe", 256}, {"grd.pac", 3072}, {"vic.pac", 2048}, {"se.pac", 1024}, {"mus.pac", 1024},
    {"movie\\movie01.mpg", 512},
};
// Listed and shipped, and installed already as listed: hashed before the plan, never copied.
const char* const kCurrentName = "ogg.dll";

class ClosedSignedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updater().c_str(), FALSE));
        uint8_t publicKey[kPublicKeySize];
        uint8_t privateKey[kPrivateKeySize];
        ASSERT_TRUE(makeSigningKeys(publicKey, privateKey));
        HANDLE resources = BeginUpdateResourceW(fromShiftJis(updater()).c_str(), FALSE);
        ASSERT_TRUE(resources != nullptr);
        ASSERT_TRUE(UpdateResourceW(resources, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(IDR_UPDATE_KEY),
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), publicKey, sizeof publicKey));
        ASSERT_TRUE(EndUpdateResourceW(resources, FALSE));
        uint32_t seed = 21;
        for (const auto& [name, kib] : kSignedShipped) {
            image_.add(name, std::string("old ") + name, patternBytes(kib << 10, seed++));
        }
        ASSERT_TRUE(image_.shipNew());
        current_ = patternBytes(64 << 10, 99);
        ASSERT_TRUE(faults::writeFileLong(updateFolder() + "\\Velmora\\" + kCurrentName, current_));

        UpdateManifest manifest;
        std::strcpy(manifest.product, "Velmora");
        std::vector<std::string> names;
        for (const auto& shipped : kSignedShipped) names.push_back(shipped.first);
        names.push_back(kCurrentName);
        for (std::string name : names) {
            ManifestFile file = {};
            const std::wstring path = fromShiftJis(updateFolder() + "\\Velmora\\" + name);
            ASSERT_TRUE(sha256OfFile(path.c_str(), file.sha256, &file.size)) << name;
            std::replace(name.begin(), name.end(), '\\', '/');
            std::strcpy(file.name, name.c_str());
            manifest.files.push_back(file);
        }
        const std::string body = manifestBody(manifest);
        uint8_t digest[kSha256Size];
        uint8_t signature[kSignatureSize];
        ASSERT_TRUE(sha256Of(body.data(), body.size(), digest));
        ASSERT_TRUE(signDigest(privateKey, sizeof privateKey, digest, signature));
        ASSERT_TRUE(writeFile(updateFolder() + "\\" + kManifestName, signedManifest(body, signature)));
        DWORD type = 2;
        std::string game = gameFolder();
        seedRecord({game.c_str(), "d:\\Velmora", &type});
    }
    void TearDown() override { removeRecord(); }

    std::string updateFolder() const { return root_ / "update"; }
    std::string gameFolder() const { return root_ / "game\\Zarvik\\Velmora"; }
    std::string updater() const { return updateFolder() + "\\VelmoraUpdate.exe"; }
    bool installOld() {
        removeTree(gameFolder());
        return image_.installOld() && faults::writeFileLong(gameFolder() + "\\" + kCurrentName, current_);
    }
    // The game as it stands: one whole version, the current file as it was, nothing else
    // beside it. Right after a kill (atKill) what the run had staged or moved aside may
    // stand beside it, and in the commit (a game of both versions with files moved aside)
    // it is the next start's to repair.
    void judgeGame(Figures& figures, const std::string& when, const faults::Version* expected, bool atKill = false) {
        faults::ImageCheck found = image_.check();
        std::printf("  %s: %d old, %d new of %d\n", when.c_str(), found.olds, found.news, found.files);
        const bool whole = found.uniform(faults::Version::Old) || found.uniform(faults::Version::New);
        bool aside = false;
        for (const std::string& name : faults::leftovers(gameFolder())) {
            aside = aside || name.find(".~old") != std::string::npos;
        }
        EXPECT_TRUE(readFile(gameFolder() + "\\" + kCurrentName) == current_) << when;
        if (atKill && !whole && aside && found.damaged == 0) return;
        image_.judge(expected ? *expected : !found.uniform(faults::Version::Old) ? faults::Version::New
                                                                                : faults::Version::Old,
                     figures, when);
        EXPECT_TRUE(whole) << when << ": " << found.olds << " old, " << found.news << " new, " << found.missing
                           << " missing, " << found.damaged << " damaged";
        if (expected) EXPECT_TRUE(found.uniform(*expected)) << when;
        if (atKill) return;
        std::vector<std::string> names = image_.names();
        names.push_back(kCurrentName);
        for (const std::string& name : strangers(gameFolder(), names)) {
            ++figures.mixed;
            ADD_FAILURE() << when << ": " << name << " left beside the game";
        }
    }

    TempFolder root_{"closedsigned"};
    faults::GameImage image_{root_ / "game\\Zarvik\\Velmora", root_ / "update\\Velmora"};
    std::string current_;
};

struct SignedStep {
    const char* name;
    faults::HoldAt at;
    bool cancellable;  // a close there is still the cancel
    bool inTheCommit = false;
};

std::vector<SignedStep> signedSteps() {
    return {
        {"the manifest read", {"CreateFileW", 0, L"\\update-manifest.txt"}, true},
        // Its first open is the look at its ends, the second the read that hashes it.
        {"an installed copy hashed", {"CreateFileW", 0, L"\\Zarvik\\Velmora\\ogg.dll", -1, 0, 2}, true},
        {"the staging", faults::stagingBegins(L"\\vic.pac.~new"), true},
        {"the last staged file read back and written through",
         {"FlushFileBuffers", 0, nullptr, -1, 0, static_cast<int>(std::size(kSignedShipped)), true},
         true},
        // The look for a held file that follows the judging; the first came before the staging.
        {"the files judged", faults::lookForDeleteDenied(L"\\Zarvik\\Velmora\\Velmora.exe", 0, 2).at, false},
        {"the commit", {"SetFileInformationByHandle", 0, nullptr, 1, FileRenameInfo, 2}, false, true},
    };
}

TEST_F(ClosedSignedUpdate, ClosedOrItsSessionEndedAtEachStepItEndsWithOneWholeGame) {
    Figures figures;
    for (const SignedStep& step : signedSteps()) {
        for (bool sessionEnd : {false, true}) {
            const std::string when = std::string(sessionEnd ? "the session ended at " : "closed at ") + step.name;
            ASSERT_TRUE(installOld()) << when;
            const faults::HoldAt answerWaits = faults::sessionEndWait();
            faults::HeldWorkerRun run(updater(), "", step.at, sessionEnd ? &answerWaits : nullptr);
            UpdaterProcess process;
            ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs)) << when;
            ASSERT_TRUE(process.attach(run.processId())) << when;
            HWND dialog = process.waitForDialog(faults::kUpdateCaption);
            ASSERT_NE(dialog, nullptr) << when;
            ASSERT_TRUE(process.press(dialog, 1008));
            ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << when << ": the update never came to its point\n"
                                                     << run.events();
            EXPECT_EQ(ownWindowsLettingTheSessionEnd(process.id()), 0) << when;
            if (step.inTheCommit) {
                bool aside = false;
                for (const std::string& name : faults::leftovers(gameFolder())) {
                    aside = aside || name.find(".~old") != std::string::npos;
                }
                EXPECT_TRUE(aside) << when << ": held in the commit with nothing moved aside";
            }
            if (sessionEnd) {
                HWND hidden = hiddenWindowOf(process.id());
                ASSERT_NE(hidden, nullptr) << when;
                DWORD_PTR ignored = 0;
                EXPECT_TRUE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kBoundMs, &ignored))
                    << when;
                ++figures.scenarios;
                EXPECT_TRUE(process.kill()) << when;
                // A cancellable step was stopped and stands old; a later one ran on while the
                // answer waited, and may have been cut off by the end, for the next start.
                const faults::Version oldGame = faults::Version::Old;
                if (step.cancellable) judgeGame(figures, when, &oldGame);
                UpdaterProcess next;
                ASSERT_TRUE(next.start(updater())) << when;
                HWND nextDialog = next.waitForDialog(faults::kUpdateCaption);
                ASSERT_NE(nextDialog, nullptr) << when;
                judgeGame(figures, when + ", after the next start", step.cancellable ? &oldGame : nullptr);
                EXPECT_TRUE(next.kill()) << when;
            } else {
                closeAsATaskManagerDoes(process.id());
                closeTaken(process.id());
                run.release();
                std::vector<std::wstring> boxes;
                const int exitCode = waitForEndWithoutBox(process, nullptr, boxes);
                judgeEnd(exitCode, boxes, figures, when, run.events());
                const faults::Version expected = step.cancellable ? faults::Version::Old : faults::Version::New;
                judgeGame(figures, when, &expected);
            }
        }
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("signed update closed at its steps", figures));
}

TEST_F(ClosedSignedUpdate, KilledAtEachStepTheNextStartLeavesOneWholeGameAndItsUpdateCompletes) {
    Figures figures;
    for (const SignedStep& step : signedSteps()) {
        const std::string when = std::string("killed at ") + step.name;
        ASSERT_TRUE(installOld()) << when;
        {
            faults::HeldWorkerRun run(updater(), "", step.at);
            UpdaterProcess process;
            ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs)) << when;
            ASSERT_TRUE(process.attach(run.processId())) << when;
            HWND dialog = process.waitForDialog(faults::kUpdateCaption);
            ASSERT_NE(dialog, nullptr) << when;
            ASSERT_TRUE(process.press(dialog, 1008));
            ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << when << ": the update never came to its point\n"
                                                     << run.events();
            ++figures.scenarios;
            EXPECT_TRUE(process.kill()) << when;
        }
        // Killed before its journal the game is old as it stands; in the commit, files may
        // stand moved aside until the next start.
        const faults::Version oldGame = faults::Version::Old;
        judgeGame(figures, when, step.inTheCommit ? nullptr : &oldGame, true);

        UpdaterProcess next;
        ASSERT_TRUE(next.start(updater())) << when;
        HWND dialog = next.waitForDialog(faults::kUpdateCaption);
        ASSERT_NE(dialog, nullptr) << when;
        judgeGame(figures, when + ", after the next start", step.inTheCommit ? nullptr : &oldGame);
        const faults::UpdateEnd end = faults::finishUpdate(next, dialog);
        faults::judgeEnd(end, figures, when + ", the next update");
        --figures.scenarios;  // a kill and the runs after it are one scenario
        faults::judgeReport(end, L"終了", faults::kCompleted, figures, when + ", the next update");
        const faults::Version newGame = faults::Version::New;
        judgeGame(figures, when + ", after the next update", &newGame);
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("signed update killed at its steps", figures));
}

// ---- the setup -----------------------------------------------------------------

const char* const kInstallDir = "c:\\Program Files\\Zarvik\\Velmora";

class ClosedInstall : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        CreateDirectoryA(setupFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraSetup.exe").c_str(), setupExe().c_str(), FALSE));
        uint32_t seed = 11;
        for (const auto& [name, kib] : kShipped) {
            medium_.add(name, "", patternBytes(kib << 10, seed++));
        }
        ASSERT_TRUE(medium_.shipNew());
    }
    void TearDown() override { clean(); }
    void clean() {
        removeRecord();
        removeTree("c:\\Program Files\\Zarvik");
        removeTree(installedSetupFolder());
        removeGroup();
    }
    std::string setupFolder() const { return root_ / "setup"; }
    std::string setupExe() const { return setupFolder() + "\\VelmoraSetup.exe"; }
    TempFolder root_{"closedsetup"};
    faults::GameImage medium_{kInstallDir, root_ / "setup\\Velmora"};
};

// The close comes with the copy held at one of two points: as it begins se.pac, with the
// player's grd.pac kept aside and the new one in its place, the install is taken back
// whole; once the copy has ended (held as the record is written), the install stands
// whole, the installed setup with it. Either way the player's other files stand.
TEST_F(ClosedInstall, ClosedMidCopyItTakesTheInstallBackAndThePlayersFilesStand) {
    Figures figures;
    struct Point {
        const char* when;
        faults::HoldAt at;
        bool installed;
    };
    for (const Point& point :
         {Point{"install closed mid-copy", faults::copyBegins(L"\\se.pac.~new", 2), false},
          Point{"install closed after its copy's end", {"RegCreateKeyExW", 1, L"SOFTWARE\\Zarvik\\Velmora"}, true}}) {
        const std::string when = point.when;
        SCOPED_TRACE(when);
        clean();
        // A player's files in the folder before the install: they must come back as they were.
        const std::string playersGrd = "the player's own grd.pac";
        ASSERT_TRUE(faults::makeFolderLong(kInstallDir));
        ASSERT_TRUE(writeFile(std::string(kInstallDir) + "\\grd.pac", playersGrd));
        ASSERT_TRUE(writeFile(std::string(kInstallDir) + "\\save.dat", "a saved game"));

        faults::HeldWorkerRun run(setupExe(), "", point.at);
        UpdaterProcess process;
        ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs));
        ASSERT_TRUE(process.attach(run.processId()));
        HWND dialog = process.waitForDialog(faults::kUpdateCaption);
        ASSERT_NE(dialog, nullptr);
        process.press(dialog, 1000);
        HWND selection = process.waitForDialog(L"インストールする項目の選択", 10000);
        ASSERT_NE(selection, nullptr);
        process.press(selection, 1012);
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the install never came to its point";

        // The state the point names.
        EXPECT_TRUE(readFile(std::string(kInstallDir) + "\\grd.pac") == readFile(setupFolder() + "\\Velmora\\grd.pac"))
            << "the new grd.pac is not in its place";
        EXPECT_EQ(exists(std::string(kInstallDir) + "\\se.pac"), point.installed);
        EXPECT_EQ(exists(installedSetup()), point.installed);
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_EQ(ownWindowsLettingTheSessionEnd(process.id()), 0) << when;
        closeAsATaskManagerDoes(process.id());
        closeTaken(process.id());
        run.release();

        std::vector<std::wstring> boxes;
        int exitCode = waitForEndWithoutBox(process, nullptr, boxes);
        judgeEnd(exitCode, boxes, figures, when, run.events());

        EXPECT_EQ(keyExists(kRecordKey), point.installed) << when;
        std::vector<std::string> expected = {"save.dat"};
        if (point.installed) {
            // The installed setup is the one that ran, byte for byte.
            ++figures.files;
            if (readFile(installedSetup()) != readFile(setupExe())) {
                ++figures.mixed;
                ADD_FAILURE() << when << ": the installed setup is not the one that ran";
            }
            expected.insert(expected.end(), medium_.names().begin(), medium_.names().end());
            medium_.judge(faults::Version::New, figures, when);
        } else {
            expected.push_back("grd.pac");
            ++figures.files;
            if (readFile(std::string(kInstallDir) + "\\grd.pac") != playersGrd) {
                ++figures.mixed;
                ADD_FAILURE() << when << ": the player's grd.pac is not back in its place";
            }
        }
        EXPECT_EQ(readFile(std::string(kInstallDir) + "\\save.dat"), "a saved game") << when;
        if (!point.installed) EXPECT_FALSE(exists(installedSetup())) << when << ": the installed setup stayed";
        for (const std::string& name : strangers(kInstallDir, expected)) {
            ++figures.mixed;
            ADD_FAILURE() << when << ": " << name
                          << (point.installed ? " beside the install" : " left by the taken-back install");
        }
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("programs closed while they work", figures));
}

// A close while a question is up (the folder question of an install, the uninstall's
// confirmation) is its no: nothing is installed or removed, and no box follows.
TEST_F(ClosedInstall, ClosedAtAQuestionNothingIsDoneAndNoBoxFollows) {
    for (bool uninstall : {false, true}) {
        const std::string when = uninstall ? "closed at the uninstall's confirmation" : "closed at the folder question";
        SCOPED_TRACE(when);
        if (uninstall) {
            STARTUPINFOA startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION info = {};
            std::string line = "\"" + setupExe() + "\" /S";
            ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
            WaitForSingleObject(info.hProcess, kBoundMs);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
            ASSERT_TRUE(keyExists(kRecordKey));
        }
        UpdaterProcess process;
        ASSERT_TRUE(process.start(setupExe()));
        HWND dialog = process.waitForDialog(faults::kUpdateCaption);
        ASSERT_NE(dialog, nullptr);
        if (uninstall) {
            process.press(dialog, 1014);
        } else {
            process.press(dialog, 1000);
            HWND selection = process.waitForDialog(L"インストールする項目の選択", 10000);
            ASSERT_NE(selection, nullptr);
            process.press(selection, 1012);
        }
        HWND box = process.waitForBox({L"確認"}, 10000);
        ASSERT_NE(box, nullptr);
        closeAsATaskManagerDoes(process.id());
        std::vector<std::wstring> boxes;
        EXPECT_EQ(waitForEndWithoutBox(process, box, boxes), 0);
        EXPECT_TRUE(boxes.empty()) << faults::utf8(boxes.empty() ? L"" : boxes[0]);
        EXPECT_EQ(keyExists(kRecordKey), uninstall);
        EXPECT_EQ(exists(std::string(kInstallDir) + "\\Velmora.exe"), uninstall) << "the game's program";
        // A folder question answered by the close makes no folder.
        if (!uninstall) EXPECT_FALSE(exists("c:\\Program Files\\Zarvik"));
        clean();
    }
}

// The session ends while a question of the install is up (the folder question, which no
// one will answer now): the answer to the session's end still comes, and nothing was made.
TEST_F(ClosedInstall, TheSessionsEndIsAnsweredWhileAQuestionOfTheInstallIsUp) {
    UpdaterProcess process;
    ASSERT_TRUE(process.start(setupExe()));
    HWND dialog = process.waitForDialog(faults::kUpdateCaption);
    ASSERT_NE(dialog, nullptr);
    process.press(dialog, 1000);
    HWND selection = process.waitForDialog(L"インストールする項目の選択", 10000);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    HWND question = process.waitForBox({L"確認"}, 10000);
    ASSERT_NE(question, nullptr);
    HWND hidden = hiddenWindowOf(process.id());
    ASSERT_NE(hidden, nullptr);
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kBoundMs, &ignored), 0)
        << "the session's end was never answered";
    EXPECT_TRUE(IsWindow(question)) << "the question went: nothing held the answer";
    EXPECT_TRUE(process.kill());
    EXPECT_FALSE(exists("c:\\Program Files\\Zarvik"));
    EXPECT_FALSE(keyExists(kRecordKey));
}

// The close reaches the folder question before the program's own windows note it (here
// the question alone is closed, as it is when the task manager's close finds it first):
// the question is still a no, and no box follows it.
TEST_F(ClosedInstall, AFolderQuestionClosedBeforeTheCloseIsNotedIsFollowedByNoBox) {
    UpdaterProcess process;
    ASSERT_TRUE(process.start(setupExe()));
    HWND dialog = process.waitForDialog(faults::kUpdateCaption);
    ASSERT_NE(dialog, nullptr);
    process.press(dialog, 1000);
    HWND selection = process.waitForDialog(L"インストールする項目の選択", 10000);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    HWND question = process.waitForBox({L"確認"}, 10000);
    ASSERT_NE(question, nullptr);
    PostMessageA(question, WM_CLOSE, 0, 0);
    // The install's end gives the button its name back; a box after the question comes first.
    HWND box = nullptr;
    ASSERT_TRUE(driver::waitUntil(
        [&] {
            box = process.findBox(kBoxCaptions);
            if (box == question) box = nullptr;
            return box || driver::controlText(dialog, 1000) == L"インストール";
        },
        kBoundMs));
    EXPECT_EQ(box, nullptr) << faults::utf8(box ? windowText(GetDlgItem(box, 0xFFFF)) : L"");
    EXPECT_FALSE(exists("c:\\Program Files\\Zarvik"));
    closeAsATaskManagerDoes(process.id());
    std::vector<std::wstring> boxes;
    EXPECT_EQ(waitForEndWithoutBox(process, box, boxes), 0);
    EXPECT_TRUE(boxes.empty()) << faults::utf8(boxes.empty() ? L"" : boxes[0]);
    EXPECT_FALSE(keyExists(kRecordKey));
}

// The interactive uninstall deletes on the dialog's own thread, which takes no message
// meanwhile: a close that comes as it deletes its third listed file waits in the queue.
// The deletes cannot be taken back, so they run to their end, and then the program ends:
// the completion box is not shown (the close asked for no box), and every listed file,
// the record, the entry and the group are gone.
TEST_F(ClosedInstall, ClosedDuringTheUninstallsDeletesItEndsWithEveryFileGoneAndNoBox) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = "\"" + setupExe() + "\" /S";
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, kBoundMs);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    ASSERT_TRUE(keyExists(kRecordKey));

    // Each listed file's delete asks first for the delete that ignores its read-only attribute.
    faults::HoldAt thirdDelete{"SetFileInformationByHandle", 0, nullptr, 1, 21, 3};
    thirdDelete.mainThread = true;
    faults::HeldWorkerRun run(setupExe(), "", thirdDelete);
    UpdaterProcess process;
    ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs));
    ASSERT_TRUE(process.attach(run.processId()));
    HWND dialog = process.waitForDialog(faults::kUpdateCaption);
    ASSERT_NE(dialog, nullptr);
    process.press(dialog, 1014);
    HWND question = process.waitForBox({L"確認"}, 10000);
    ASSERT_NE(question, nullptr);
    driver::Box asked;
    ASSERT_TRUE(process.answerBox(question, asked, IDYES));
    ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the uninstall never came to its third delete: " << run.events();
    int gone = 0;
    for (const std::string& name : medium_.names()) gone += !exists(std::string(kInstallDir) + "\\" + name);
    EXPECT_EQ(gone, 2) << "the hold is not at the third delete";

    closeAsATaskManagerDoes(process.id());
    // From here a box the program goes to show holds it again, before the box is up.
    faults::HoldAt box{"MessageBoxW", 0, nullptr};
    box.mainThread = true;
    run.release(box);
    if (run.waitUntilHeld(kBoundMs)) {
        ADD_FAILURE() << "a box was shown after the close";
        run.release();
    }
    std::vector<std::wstring> boxes;
    EXPECT_EQ(waitForEndWithoutBox(process, nullptr, boxes), 0) << run.events();
    EXPECT_TRUE(boxes.empty()) << faults::utf8(boxes.empty() ? L"" : boxes[0]);
    for (const std::string& name : medium_.names()) {
        EXPECT_FALSE(exists(std::string(kInstallDir) + "\\" + name)) << name;
    }
    EXPECT_FALSE(exists(installedSetup()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(groupFolder()));
}

}  // namespace
