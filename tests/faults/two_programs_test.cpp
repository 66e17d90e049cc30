// Two programs let go at the same moment: two updaters of one update folder, and a
// setup program uninstalling while an updater updates. Whatever the single-instance
// probe lets through, no listed file may end truncated or mixed, nothing of the
// update's own may stay beside the files, and no program may crash or hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace
