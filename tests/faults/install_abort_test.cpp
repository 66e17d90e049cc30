// The real VelmoraSetup.exe, its install aborted at 30 points spread over the copy by
// the chunks the copy has written: the copy is held as it writes the chunk of each point,
// the abort is pressed and taken, and only then does the copy go on. Each run must end
// within its bound with the runner's warning, leave no listed file, no unfinished new
// file and no record, and bring the controls to the failure row; then one more install
// in the same program completes with every file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/unique_handle.h"
#include "faults/game_image.h"
#include "faults/held_worker.h"
#include "faults/program_run.h"
#include "gui/setup_rows.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::UpdaterProcess;
using faults::Figures;

const char* const kInstallDir = "c:\\Program Files\\Zarvik\\Velmora";
const wchar_t* const kSelectionCaption = L"インストールする項目の選択";
const wchar_t* const kRunnerWarning =
    L"インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。";
const int kPoints = 30;
const int kBoundMs = 30000;
const uint64_t kChunk = 65536;  // what the stream copy writes at once

// The medium: listed names with their sizes in KiB, 32 MiB in all: about 500 chunks, so
// that the points lie apart and most of them inside a file.
const std::pair<const char*, size_t> kMedium[] = {
    {"Velmora.exe", 512},  {"grd.pac", 12800}, {"vic.pac", 8192}, {"se.pac", 2048}, {"sse.pac", 1024},
    {"mus.pac", 4096},     {"srp.pac", 1024},  {"ogg.dll", 128},  {"readme.txt", 4},
    {"movie\\movie01.mpg", 767}, {"movie\\movie02.mpg", 768}, {"movie\\movie03.mpg", 768},
    {"movie\\movie04.mpg", 768},
};

// The bytes under folder, unfinished new files included.
uint64_t bytesUnder(const std::string& folder) {
    uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!search) return 0;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += bytesUnder(folder + "\\" + name);
        } else {
            total += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileA(search.get(), &entry));
    return total;
}

std::vector<std::string> listedNames() {
    std::vector<std::string> names = productMainNames();
    for (const char** name = productProfile.updateFileList; *name; ++name) names.push_back(*name);
    return names;
}

class AbortedInstalls : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        CreateDirectoryA(setupFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraSetup.exe").c_str(), setupExe().c_str(), FALSE));
        uint32_t seed = 1;
        for (const auto& [name, kib] : kMedium) {
            medium_.add(name, "", patternBytes(kib * 1024, seed++));
            total_ += kib * 1024;
            chunks_ += kib * 1024 / kChunk;
        }
        ASSERT_TRUE(medium_.shipNew());
    }
    void TearDown() override { clean(); }
    void clean() {
        removeRecord();
        removeTree("c:\\Program Files\\Zarvik");
        removeGroup();
    }
    std::string setupFolder() const { return root_ / "setup"; }
    std::string setupExe() const { return setupFolder() + "\\VelmoraSetup.exe"; }

    // Install through the selection's start button; the folder question comes only
    // while the folder is not there.
    bool startInstall(UpdaterProcess& process, HWND dialog) {
        process.press(dialog, 1000);
        HWND selection = process.waitForDialog(kSelectionCaption, 10000);
        if (!selection) return false;
        process.press(selection, 1012);
        if (!exists(kInstallDir)) {
            HWND box = process.waitForBox({L"確認"}, 10000);
            driver::Box seen;
            if (!box || !process.answerBox(box, seen, IDYES)) return false;
        }
        return true;
    }

    // The uninstall command, confirmed, to its completion.
    bool uninstallThroughTheDialog(UpdaterProcess& process, HWND dialog) {
        if (!driver::waitUntil([&] { return driver::isEnabled(dialog, 1014); }, kBoundMs)) return false;
        process.press(dialog, 1014);
        driver::Box seen;
        HWND question = process.waitForBox({L"確認"}, kBoundMs);
        if (!question || !process.answerBox(question, seen, IDYES)) return false;
        HWND done = process.waitForBox({L"終了"}, kBoundMs);
        if (!done || !process.answerBox(done, seen)) return false;
        return driver::waitUntil([&] { return driver::isEnabled(dialog, 1000); }, kBoundMs) && !keyExists(kRecordKey);
    }

    // The copy held as it writes the chunk of a point, counted from the install's start.
    faults::HoldAt point(int number) const {
        return faults::chunkWritten(std::max(1, static_cast<int>(chunks_ * number / (kPoints + 1))));
    }

    uint64_t total_ = 0;
    uint64_t chunks_ = 0;  // the whole chunks of the listed files
    TempFolder root_{"abort"};
    // The medium's files; installed they must be whole, and "old" is their absence.
    faults::GameImage medium_{kInstallDir, root_ / "setup\\Velmora"};
};

TEST_F(AbortedInstalls, EveryAbortLeavesNothingAndTheNextInstallCompletes) {
    Figures figures;
    faults::HeldWorkerRun run(setupExe(), "", point(1));
    UpdaterProcess process;
    ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, kBoundMs));
    ASSERT_TRUE(process.attach(run.processId()));
    HWND dialog = process.waitForDialog(L"Velmora Updata");
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> listed = listedNames();

    std::string positions;
    for (int number = 1; number <= kPoints; ++number) {
        const std::string when = "abort " + std::to_string(number);
        ++figures.scenarios;
        ASSERT_TRUE(startInstall(process, dialog)) << when;
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << when << ": the copy never reached its point";
        positions += " " + std::to_string(bytesUnder(kInstallDir) >> 10);
        process.press(dialog, 1000);
        // The abort taken (中断 turns grey at once), the copy goes on: to its end, or to the next point.
        EXPECT_TRUE(driver::waitUntil([&] { return !driver::isEnabled(dialog, 1000); }, kBoundMs))
            << when << ": the abort was not taken";
        if (number < kPoints) {
            run.release(point(number + 1));
        } else {
            run.release();
        }

        HWND box = process.waitForBox({L"終了", L"確認"}, kBoundMs);
        if (!box) {
            ++figures.hangs;
            ADD_FAILURE() << when << ": no end within " << kBoundMs << " ms";
            break;
        }
        driver::Box seen;
        process.answerBox(box, seen);
        // The abort came while the copy was held: an install that completes did not take it.
        if (seen.caption == L"終了" && seen.text == L"インストールが完了しました。") {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": the install completed after an abort taken during its copy";
            if (!uninstallThroughTheDialog(process, dialog)) {
                ADD_FAILURE() << when << ": the uninstall after it did not end";
                break;
            }
            continue;
        }
        if (seen.caption != L"確認" || seen.text != kRunnerWarning) {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": ended with " << faults::utf8(seen.caption + L": " + seen.text);
        }
        std::string row = driver::waitForRow(dialog, driver::kFailed);
        if (!row.empty()) {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": controls" << row;
        }
        if (keyExists(kRecordKey)) {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": the record was written";
            removeRecord();
        }
        for (const std::string& name : listed) {
            ++figures.files;
            if (faults::existsLong(std::string(kInstallDir) + "\\" + name)) {
                ++figures.mixed;
                ADD_FAILURE() << when << ": " << name << " stayed";
            }
        }
        for (const std::string& name : faults::leftovers(kInstallDir)) {
            ++figures.mixed;
            ADD_FAILURE() << when << ": " << name << " stayed";
        }
    }
    std::printf("  aborted after KiB%s (of %u)\n", positions.c_str(), static_cast<unsigned>(total_ >> 10));

    // One more install, to its end: every file whole, the record written.
    ++figures.scenarios;
    ASSERT_TRUE(startInstall(process, dialog));
    HWND box = process.waitForBox({L"終了", L"確認"}, kBoundMs);
    if (!box) ++figures.hangs;
    ASSERT_NE(box, nullptr);
    driver::Box seen;
    process.answerBox(box, seen);
    if (seen.text != L"インストールが完了しました。" || !driver::waitForRow(dialog, driver::kSucceeded).empty() ||
        !keyExists(kRecordKey)) {
        ++figures.wrongReports;
        ADD_FAILURE() << "the last install: " << faults::utf8(seen.text);
    }
    medium_.judge(faults::Version::New, figures, "the last install");

    process.press(dialog, IDCANCEL);
    faults::UpdateEnd end;
    end.dialog = true;
    end.exitCode = process.waitForExit(kBoundMs);
    faults::judgeEnd(end, figures, "the setup program");
    --figures.scenarios;  // the program's end belongs to the runs above
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("install aborted at 30 points", figures));
}

}  // namespace
