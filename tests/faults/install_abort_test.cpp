// The real VelmoraSetup.exe, its install aborted at 30 points spread over the copy by
// bytes copied (the bytes that have reached the install folder). Each run must end
// within its bound with the runner's warning, leave no listed file, no unfinished new
// file and no record, and bring the controls to the failure row; then one more install
// in the same program completes with every file whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/unique_handle.h"
#include "faults/game_image.h"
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
// How often a point is tried again when the click came after the copy's end.
const int kLateTries = 5;
const int kBoundMs = 30000;

// The medium: listed names with their sizes in KiB, 256 MiB in all, so that the copy
// lasts long enough to be stopped anywhere.
const std::pair<const char*, size_t> kMedium[] = {
    {"Velmora.exe", 4096}, {"grd.pac", 102400}, {"vic.pac", 65536}, {"se.pac", 16384}, {"sse.pac", 8192},
    {"mus.pac", 32768},    {"srp.pac", 8192},   {"ogg.dll", 1024},  {"readme.txt", 4},
    {"movie\\movie01.mpg", 6140}, {"movie\\movie02.mpg", 6144}, {"movie\\movie03.mpg", 6144},
    {"movie\\movie04.mpg", 6144},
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

    uint64_t total_ = 0;
    TempFolder root_{"abort"};
    // The medium's files; installed they must be whole, and "old" is their absence.
    faults::GameImage medium_{kInstallDir, root_ / "setup\\Velmora"};
};

TEST_F(AbortedInstalls, EveryAbortLeavesNothingAndTheNextInstallCompletes) {
    Figures figures;
    UpdaterProcess process;
    ASSERT_TRUE(process.start(setupExe()));
    HWND dialog = process.waitForDialog(L"Velmora Updata");
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> listed = listedNames();

    std::string positions;
    int lateAborts = 0;
    for (int point = 1, attempt = 1; point <= kPoints; ++point, attempt = 1) {
        const std::string when = "abort " + std::to_string(point);
        ++figures.scenarios;
    retry:
        ASSERT_TRUE(startInstall(process, dialog)) << when;
        const uint64_t target = total_ * point / (kPoints + 1);
        uint64_t copied = 0;
        for (DWORD start = GetTickCount(); GetTickCount() - start < kBoundMs;) {
            copied = bytesUnder(kInstallDir);
            if (copied >= target || process.findBox({L"終了", L"確認"})) break;
        }
        ASSERT_GE(copied, target) << when << ": the copy never reached its point";
        process.press(dialog, 1000);
        positions += " " + std::to_string(copied >> 20);

        HWND box = process.waitForBox({L"終了", L"確認"}, kBoundMs);
        if (!box) {
            ++figures.hangs;
            ADD_FAILURE() << when << ": no end within " << kBoundMs << " ms";
            break;
        }
        driver::Box seen;
        process.answerBox(box, seen);
        // A click that the program handles only after the last file is in (the machine
        // busy, the last point close to the end) rightly finds nothing left to abort:
        // the install must then be whole. It is taken away, and the point tried again; a
        // point that a busy machine lets the copy outrun every time is passed, since the
        // program did right each time.
        if (seen.caption == L"終了" && seen.text == L"インストールが完了しました。") {
            ++lateAborts;
            if (!driver::waitForRow(dialog, driver::kSucceeded).empty() || !keyExists(kRecordKey)) {
                ++figures.wrongReports;
                ADD_FAILURE() << when << ": a late abort left an install that is not whole";
            }
            medium_.judge(faults::Version::New, figures, when + ", aborted too late");
            if (!uninstallThroughTheDialog(process, dialog)) {
                ADD_FAILURE() << when << ": the uninstall after a late abort did not end";
                break;
            }
            positions += "(late)";
            if (attempt++ < kLateTries) goto retry;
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
    std::printf("  aborted after MiB%s (of %u); %d clicks came after the copy's end and were tried again\n",
                positions.c_str(), static_cast<unsigned>(total_ >> 20), lateAborts);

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
