// Two programs let go at the same moment: two updaters of one update folder, and a
// setup program uninstalling while an updater updates. Whatever the single-instance
// probe lets through, no listed file may end truncated or mixed, nothing of the
// update's own may stay beside the files, and no program may crash or hang. And a copy
// that runs for another user on the same machine stops the updater as one of this
// session would, while an object or a window of a user's that only looks like a copy
// stops nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/product_profile.h"
#include "engine/unique_handle.h"
#include "faults/game_image.h"
#include "faults/program_run.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::UpdaterProcess;
using faults::Figures;

const int kRounds = 6;
const int kBoundMs = 30000;

const std::pair<const char*, size_t> kShipped[] = {
    {"Velmora.exe", 512}, {"grd.pac", 2048}, {"vic.pac", 1024}, {"grd_2.pac", 512},
    {"movie/movie01.mpg", 512}, {"srp_3.pac", 256},
};

// An object at the single-instance mutex's name, in the global namespace where the
// window probe of this session cannot see its maker: as a copy in another session makes
// it (owned by the Administrators group, open to administrators and the system alone),
// or as any user can make it first, owned by that user, granting no one anything or
// everyone everything.
enum class Maker { Copy, UserDenyingAll, UserGrantingAll };
HANDLE holdMutexNamedAsTheSingleInstance(Maker maker) {
    // The name in its wide form, as the programs make it whatever the system's code page.
    const std::wstring name = L"Global\\" + fromShiftJis(productProfile.windowClassName);
    std::wstring descriptorText = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
    if (maker != Maker::Copy) {
        BYTE buffer[256];
        DWORD size = 0;
        HANDLE token = nullptr;
        wchar_t* user = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
        const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                          ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user);
        CloseHandle(token);
        if (!read) return nullptr;
        descriptorText = std::wstring(L"O:") + user + (maker == Maker::UserDenyingAll ? L"D:P" : L"D:(A;;GA;;;WD)");
        LocalFree(user);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
    LocalFree(descriptor);
    return mutex;
}

// A window of the programs' class and title that another program of this desktop made,
// on a thread of its own that answers its messages.
class LookAlikeWindow {
public:
    LookAlikeWindow() {
        thread_ = std::thread([this] {
            const std::wstring className = fromShiftJis(productProfile.windowClassName);
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = className.c_str();
            RegisterClassW(&windowClass);
            HWND window = CreateWindowW(className.c_str(), fromShiftJis(productProfile.title).c_str(),
                                        WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            threadId_ = GetCurrentThreadId();
            window_ = window;
            made_.set_value(window != nullptr);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
            DestroyWindow(window);
            UnregisterClassW(className.c_str(), GetModuleHandleW(nullptr));
        });
        ready_ = made_.get_future().get();
    }
    ~LookAlikeWindow() {
        while (!PostThreadMessageW(threadId_, WM_QUIT, 0, 0)) Sleep(1);
        thread_.join();
    }
    bool ready() const { return ready_; }

private:
    std::promise<bool> made_;
    std::thread thread_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    bool ready_ = false;
};

// One program of a pair: what it is, and how its run went.
struct Player {
    UpdaterProcess process;
    bool setup = false;
    HWND dialog = nullptr;
    std::vector<std::wstring> texts;
    int exitCode = 0;
};

class TwoPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        CreateDirectoryA(setupFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), (updateFolder() + "\\VelmoraUpdate.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraSetup.exe").c_str(), (setupFolder() + "\\VelmoraSetup.exe").c_str(), FALSE));
        uint32_t seed = 1;
        for (const auto& [name, kib] : kShipped) {
            image_.add(name, "old " + std::string(name), patternBytes(kib * 1024, seed++));
        }
        ASSERT_TRUE(image_.shipNew());
    }
    void TearDown() override {
        removeRecord();
        removeGroup();
    }
    std::string updateFolder() const { return root_ / "update"; }
    std::string setupFolder() const { return root_ / "setup"; }

    // Starts both at one moment, lets each do its work (Update, or Uninstall answered
    // Yes), and waits for both to end.
    void runPair(Player& first, Player& second) {
        Player* pair[] = {&first, &second};
        for (Player* p : pair) {
            std::string exe = p->setup ? setupFolder() + "\\VelmoraSetup.exe" : updateFolder() + "\\VelmoraUpdate.exe";
            ASSERT_TRUE(p->process.start(exe, true));
        }
        for (Player* p : pair) p->process.resume();
        for (Player* p : pair) p->dialog = p->process.waitForDialog(faults::kUpdateCaption, kBoundMs);
        for (Player* p : pair) {
            if (p->dialog) p->process.press(p->dialog, p->setup ? 1014 : 1008);
        }
        // Each program's boxes, answered as they come, until every program is done.
        for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(kBoundMs);) {
            bool busy = false;
            for (Player* p : pair) {
                if (!p->dialog || p->process.ended()) continue;
                busy = true;
                if (HWND box = p->process.findBox({L"確認", L"終了"})) {
                    driver::Box seen;
                    const bool question = GetDlgItem(box, IDYES) != nullptr;
                    p->process.answerBox(box, seen, question ? IDYES : IDOK);
                    p->texts.push_back(seen.text);
                    // The setup program stays open after its uninstall, or after it found a
                    // file the updater held; the player then leaves it.
                    if (p->setup && !question) p->process.press(p->dialog, IDCANCEL);
                    if (seen.text == faults::kNotInstalled) p->process.press(p->dialog, IDCANCEL);
                }
            }
            if (!busy) break;
            Sleep(5);
        }
        for (Player* p : pair) p->exitCode = p->process.waitForExit(p->dialog ? kBoundMs : 2000);
    }

    void judge(Player& first, Player& second, Figures& figures, const std::string& when) {
        int through = 0;
        bool completed = false;
        for (Player* p : {&first, &second}) {
            ++figures.scenarios;
            if (p->exitCode == -1) {
                ++figures.hangs;
                ADD_FAILURE() << when << ": a program did not end";
            } else if (p->exitCode != 0) {
                ++figures.crashes;
                ADD_FAILURE() << when << ": a program ended with " << p->exitCode;
            }
            if (p->dialog) ++through;
            for (const std::wstring& text : p->texts) completed = completed || (!p->setup && text == faults::kCompleted);
        }
        if (through == 0) {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": neither program started";
        }
        faults::ImageCheck found = image_.check();
        figures.files += found.files;
        figures.mixed += found.damaged;
        bool uninstalled = first.setup && first.dialog;
        if (!uninstalled) {
            // Updaters alone: one that said it completed leaves the game wholly new,
            // and none that did leaves it wholly old.
            faults::Version truth = completed ? faults::Version::New : faults::Version::Old;
            if (!found.uniform(truth)) {
                figures.mixed += truth == faults::Version::New ? found.olds + found.missing : found.news + found.missing;
                ADD_FAILURE() << when << ": " << found.olds << " old, " << found.news << " new, " << found.missing
                              << " missing after " << (completed ? "a completed update" : "no completed update");
            }
        }
        for (const std::string& left : faults::leftovers(image_.folder())) {
            ++figures.mixed;
            ADD_FAILURE() << when << ": " << left << " was left";
        }
        std::printf("  %s: %d of 2 through the probe; %d old, %d new, %d missing\n", when.c_str(), through, found.olds,
                    found.news, found.missing);
    }

    TempFolder root_{"two"};
    // The setup uninstalls only the kind of folder it makes.
    faults::GameImage image_{root_ / "Zarvik\\Velmora", root_ / "update\\Velmora"};
};

TEST_F(TwoPrograms, WhateverThePairDoesNoFileEndsTruncatedOrMixed) {
    Figures figures;
    for (int round = 1; round <= 2 * kRounds; ++round) {
        const bool withSetup = round > kRounds;
        const std::string when = (withSetup ? "setup and updater, round " : "two updaters, round ") +
                                 std::to_string(withSetup ? round - kRounds : round);
        ASSERT_TRUE(image_.installOld());
        std::string game = image_.folder();
        DWORD type = 2;
        std::string source = setupFolder() + "\\Velmora";
        seedRecord({game.c_str(), source.c_str(), &type});
        Player first, second;
        first.setup = withSetup;
        runPair(first, second);
        judge(first, second, figures, when);
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("two programs at once", figures));
}

TEST_F(TwoPrograms, ACopyInAnotherSessionStopsTheUpdaterAtOnceAndItsEndLetsItRun) {
    struct Case {
        const char* when;
        bool mutex;
        Maker maker;
        bool window;  // a look-alike window of this desktop beside it
        bool stops;
    };
    // Only a copy stops it: whatever else stands at the mutex's name or on the desktop is
    // a user's, who could otherwise stop every update and uninstall for good.
    const Case cases[] = {
        {"a copy in another session", true, Maker::Copy, false, true},
        {"a user's object at the name that grants no one anything", true, Maker::UserDenyingAll, false, false},
        {"a user's object at the name that grants everyone everything", true, Maker::UserGrantingAll, false, false},
        {"a user's window of the programs' class and title", false, Maker::Copy, true, false},
    };
    const std::string updater = updateFolder() + "\\VelmoraUpdate.exe";
    Figures figures;
    for (const Case& c : cases) {
        ASSERT_TRUE(image_.installOld());
        std::string game = image_.folder();
        DWORD type = 2;
        seedRecord({game.c_str(), (setupFolder() + "\\Velmora").c_str(), &type});
        UniqueHandle other(c.mutex ? holdMutexNamedAsTheSingleInstance(c.maker) : nullptr);
        ASSERT_EQ(static_cast<bool>(other), c.mutex) << c.when << ": the mutex could not be made, error " << GetLastError();
        std::unique_ptr<LookAlikeWindow> window(c.window ? new LookAlikeWindow : nullptr);
        if (window) ASSERT_TRUE(window->ready()) << c.when;

        faults::UpdateEnd beside = faults::runUpdate(updater, kBoundMs);
        ++figures.scenarios;
        if (c.stops) {
            if (beside.exitCode == -1) {
                ++figures.hangs;
                ADD_FAILURE() << c.when << ": the updater did not end";
            } else if (beside.exitCode != 0) {
                ++figures.crashes;
                ADD_FAILURE() << c.when << ": the updater ended with " << beside.exitCode;
            }
            if (beside.dialog) {
                ++figures.wrongReports;
                ADD_FAILURE() << c.when << ": the updater ran beside it";
            }
            image_.judge(faults::Version::Old, figures, c.when);
            // The other copy ends: the next start runs and updates.
            other.reset();
        }
        const std::string after = c.stops ? std::string(c.when) + ", after it ended" : std::string(c.when);
        faults::UpdateEnd alone = c.stops ? faults::runUpdate(updater, kBoundMs) : beside;
        faults::judgeEnd(alone, figures, after);
        faults::judgeReport(alone, L"終了", faults::kCompleted, figures, after);
        EXPECT_TRUE(alone.dialog) << after << ": the updater did not start";
        image_.judge(faults::Version::New, figures, after);
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("a copy in another session", figures));
}

}  // namespace
