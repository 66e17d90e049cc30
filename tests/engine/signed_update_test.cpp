// The update with the maker's manifest beside the updater: the updater's folder is this
// test program's folder, with the new files in its subfolder "Velmora" and the manifest
// beside them. Each test makes its own key pairs; the engine trusts the first.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/file_copier.h"
#include "engine/replacement_set.h"
#include "engine/setup_engine.h"
#include "engine/update_crypto.h"
#include "engine/update_manifest.h"
#include "engine/unique_handle.h"
#include "support/test_support.h"
#include "support/unix_side.h"
#include "ui/message_texts.h"

namespace {

// The text the player is shown for the engine's result, as the front end words it.
inline std::string shownText(const SetupEngine& engine) {
    char text[kMessageCapacity];
    composeMessage(engine.report.result.message, text, sizeof text);
    return text;
}

using namespace testing_support;

const FILETIME kNewWritten = fileTimeOf(2023, 11, 12, 13, 14);
const FILETIME kOld = fileTimeOf(2005, 1, 2, 3, 4);

struct KeyPair {
    uint8_t publicKey[kPublicKeySize];
    uint8_t privateKey[kPrivateKeySize];
};

std::string sha256Text(const std::string& bytes) {
    uint8_t digest[kSha256Size];
    EXPECT_TRUE(sha256Of(bytes.data(), bytes.size(), digest));
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string signBody(const std::string& body, const KeyPair& keys) {
    uint8_t digest[kSha256Size];
    uint8_t signature[kSignatureSize];
    EXPECT_TRUE(sha256Of(body.data(), body.size(), digest));
    EXPECT_TRUE(signDigest(keys.privateKey, sizeof keys.privateKey, digest, signature));
    return signedManifest(body, signature);
}

std::wstring wide(const char* text) { return fromShiftJis(text); }

// The file the name stands for: a file put in by a rename is another one, with its own index.
std::string fileIdentity(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

class SignedUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        removeTree(updateFolder_);
        DeleteFileA(manifestPath().c_str());
        ASSERT_TRUE(CreateDirectoryA(updateFolder_.c_str(), nullptr));
        ASSERT_TRUE(makeSigningKeys(maker_.publicKey, maker_.privateKey));
        ASSERT_TRUE(makeSigningKeys(stranger_.publicKey, stranger_.privateKey));
        std::memcpy(engine_.update.state.updateKey, maker_.publicKey, kPublicKeySize);
        engine_.update.state.updateKeySize = kPublicKeySize;
        useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {"grd_2.pac"});
    }
    void TearDown() override {
        removeTree(updateFolder_);
        DeleteFileA(manifestPath().c_str());
    }
    void useLists(std::vector<const char*> main, std::vector<const char*> update) {
        main.push_back(nullptr);
        update.push_back(nullptr);
        engine_.installation.mainFiles = Installation::copyList(engine_.installation.mainFiles, main.data());
        engine_.installation.updateFiles = Installation::copyList(engine_.installation.updateFiles, update.data());
        std::strcpy(engine_.installation.makerFolder, "Zarvik");
        std::strcpy(engine_.installation.sourceSubdir, "Velmora");
        std::strcpy(engine_.installation.productTitle, "Velmora");
        std::strcpy(engine_.installation.installDir, install_.path().c_str());
    }
    std::string manifestPath() const { return exeFolder() + "\\" + kManifestName; }
    std::string shippedPath(const std::string& name) const { return updateFolder_ + "\\" + name; }
    void ship(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(writeFile(shippedPath(name), bytes));
        ASSERT_TRUE(setFileTimes(shippedPath(name), kNewWritten, kNewWritten, kNewWritten));
    }
    void installOld(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(writeFile(install_ / name, bytes));
        ASSERT_TRUE(setFileTimes(install_ / name, kOld, kOld, kOld));
    }
    // Every name installed old and shipped new, "old <name>" and "new <name>" (a large
    // grd.pac, copied in many chunks).
    void installAndShip(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            installOld(name, "old " + name);
            ship(name, newBytes(name));
        }
    }
    static std::string newBytes(const std::string& name) {
        return name == "grd.pac" ? patternBytes(300000, 7) : "new " + name;
    }
    // The manifest the maker's tool writes for these names as they are shipped now.
    std::string bodyFor(const std::vector<std::string>& names, const char* version = "") {
        UpdateManifest manifest;
        std::strcpy(manifest.product, "Velmora");
        std::strcpy(manifest.version, version);
        for (const std::string& name : names) {
            ManifestFile file = {};
            std::strcpy(file.name, name.c_str());
            const std::string bytes = readFile(shippedPath(name));
            file.size = bytes.size();
            std::memcpy(file.sha256, sha256Text(bytes).data(), kSha256Size);
            manifest.files.push_back(file);
        }
        return manifestBody(manifest);
    }
    void writeManifest(const std::string& text) { ASSERT_TRUE(writeFile(manifestPath(), text)); }
    void signFor(const std::vector<std::string>& names, const char* version = "") {
        writeManifest(signBody(bodyFor(names, version), maker_));
    }
    Outcome run() {
        outcome_ = engine_.update.run();
        message_ = wide(shownText(engine_).c_str());
        return outcome_;
    }
    void expectOld(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            EXPECT_EQ(readFile(install_ / name), "old " + name) << name;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / name, created, accessed, written));
            EXPECT_TRUE(sameTime(written, kOld)) << name;
            EXPECT_FALSE(exists(install_ / (name + ".~new"))) << name;
            EXPECT_FALSE(exists(install_ / (name + ".~old"))) << name;
        }
        EXPECT_FALSE(exists(install_ / "update.~journal"));
    }
    void expectNew(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            EXPECT_TRUE(readFile(install_ / name) == newBytes(name)) << name;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / name, created, accessed, written));
            EXPECT_TRUE(sameTime(written, kNewWritten)) << name;
        }
    }
    std::wstring shippedWide(const std::string& name) const { return fromShiftJis(shippedPath(name)); }

    KeyPair maker_;
    KeyPair stranger_;
    std::string updateFolder_ = exeFolder() + "\\Velmora";
    ProductFolder install_{"signed"};
    SetupEngine engine_;
    Outcome outcome_ = Outcome::Failed;
    std::wstring message_;
};

const std::vector<std::string> kShipped = {"Velmora.exe", "grd.pac", "vic.pac"};

// Only the key in the updater's resources makes a manifest the maker's; whatever else
// the manifest says is not read before that (a changed product name is not what the
// refusal speaks of).
TEST_F(SignedUpdates, OnlyAManifestTheTrustedKeyVerifiesIsApplied) {
    struct Case {
        const char* what;
        bool applied;
    };
    const Case cases[] = {
        {"signed by the maker", true},
        {"one byte of the manifest changed after signing", false},
        {"signed by another key", false},
        {"no signature", false},
        {"a signature cut short", false},
        {"an updater that carries no key", false},
    };
    const std::wstring notTheMakers = L"この更新が Zarvik の作ったものであることを確かめられませんでした。\n" +
                                      fromShiftJis(manifestPath()) + L"\nアップデートは行いませんでした。";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installAndShip(kShipped);
        const std::string body = bodyFor(kShipped);
        std::string text = signBody(body, maker_);
        engine_.update.state.updateKeySize = kPublicKeySize;
        const std::string what = c.what;
        if (what == "one byte of the manifest changed after signing") {
            text[text.find("product Velmora") + 14] = 'b';
        } else if (what == "signed by another key") {
            text = signBody(body, stranger_);
        } else if (what == "no signature") {
            text = body;
        } else if (what == "a signature cut short") {
            text.erase(text.size() - 4, 2);
        } else if (what == "an updater that carries no key") {
            engine_.update.state.updateKeySize = 0;
        }
        writeManifest(text);
        run();
        if (c.applied) {
            EXPECT_EQ(outcome_, Outcome::Done);
            EXPECT_EQ(message_, L"アップデートが完了しました。");
            expectNew(kShipped);
        } else {
            EXPECT_EQ(outcome_, Outcome::Failed);
            EXPECT_EQ(message_, notTheMakers);
            expectOld(kShipped);
        }
    }
}

// A listed file that is missing or not of its listed size refuses the whole update before
// any file is copied; a shipped file that the manifest does not list is passed over.
TEST_F(SignedUpdates, TheFolderMustHoldEveryListedFileWhole) {
    struct Case {
        const char* what;
        const char* damaged;  // the shipped file taken away or cut short; null: none
        bool cut;
        Outcome outcome;
        std::wstring message;
    };
    const Case cases[] = {
        {"a listed file missing", "vic.pac", false, Outcome::Failed,
         L"更新のファイル " + shippedWide("vic.pac") +
             L" が見つかりません。\n更新のファイルをすべて展開してから、もう一度アップデートを行ってください。"},
        {"a listed file shorter", "grd.pac", true, Outcome::Failed,
         L"更新のファイル " + shippedWide("grd.pac") +
             L" の大きさが、一覧と合いません。\n更新をダウンロードし直してから、もう一度アップデートを行ってください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installAndShip(kShipped);
        signFor(kShipped);
        if (c.cut) {
            ship(c.damaged, newBytes(c.damaged).substr(0, 1000));
        } else {
            ASSERT_TRUE(DeleteFileA(shippedPath(c.damaged).c_str()));
        }
        EXPECT_EQ(run(), c.outcome);
        EXPECT_EQ(message_, c.message);
        expectOld(kShipped);
    }

    // An Explorer leftover and a game file that the maker did not sign.
    installAndShip(kShipped);
    ship("grd_2.pac", "not signed");
    ship("desktop.ini", "[.ShellClassInfo]");
    signFor({"Velmora.exe", "grd.pac"});
    installOld("vic.pac", "old vic.pac");
    EXPECT_EQ(run(), Outcome::Done);
    expectNew({"Velmora.exe", "grd.pac"});
    expectOld({"vic.pac"});
    EXPECT_FALSE(exists(install_ / "grd_2.pac"));
    EXPECT_FALSE(exists(install_ / "desktop.ini"));
    EXPECT_EQ(engine_.update.state.updatePassedOver, (std::vector<std::string>{"vic.pac", "grd_2.pac"}));
}

// A byte that differs from the signed one, of a file of the listed size, shows only in
// the digest taken while the file is copied: the update stops before its commit and
// leaves every file as it was, the files staged before it included.
TEST_F(SignedUpdates, AFlippedByteIsCaughtBeforeTheCommitWithEveryFileAsItWas) {
    for (const char* flipped : {"vic.pac", "grd.pac"}) {
        SCOPED_TRACE(flipped);
        installAndShip(kShipped);
        signFor(kShipped);
        std::string bytes = newBytes(flipped);
        bytes[bytes.size() / 2] ^= 0x01;
        ship(flipped, bytes);
        EXPECT_EQ(run(), Outcome::Failed);
        EXPECT_EQ(message_, L"更新のファイル " + fromShiftJis(flipped) +
                                L" の内容が、一覧と合いません。\n"
                                L"更新をダウンロードし直してから、もう一度アップデートを行ってください。\n"
                                L"ゲームのファイルは変更されていません。");
        expectOld(kShipped);
    }
}

// The update's program never goes back to an older version, by the manifest or, without
// one, by its version resource; where either side has none, no rule applies.
TEST_F(SignedUpdates, NeverADowngrade) {
    const std::string v1000 = readFile(exeFolder() + "\\versioned-game\\1.0.0.0\\Velmora.exe");
    const std::string v1011 = readFile(exeFolder() + "\\versioned-game\\1.0.1.1\\Velmora.exe");
    ASSERT_FALSE(v1000.empty());
    ASSERT_FALSE(v1011.empty());
    struct Case {
        const char* what;
        std::string installed;
        std::string shipped;
        bool signedManifest;
        Outcome outcome;
    };
    const Case cases[] = {
        {"1.0.0.0 over 1.0.1.1", v1011, v1000, false, Outcome::Downgrade},
        {"1.0.0.0 over 1.0.1.1, signed", v1011, v1000, true, Outcome::Downgrade},
        {"1.0.1.1 over 1.0.1.1", v1011, v1011, false, Outcome::Done},
        {"1.0.1.1 over 1.0.0.0, signed", v1000, v1011, true, Outcome::Done},
        {"1.0.0.0 over a program without a version", "old exe", v1000, true, Outcome::Done},
        {"a program without a version over 1.0.1.1", v1011, "new exe", false, Outcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(manifestPath().c_str());
        installOld("Velmora.exe", c.installed);
        installOld("grd.pac", "old grd.pac");
        ship("Velmora.exe", c.shipped);
        ship("grd.pac", newBytes("grd.pac"));
        if (c.signedManifest) {
            signFor({"Velmora.exe", "grd.pac"}, c.shipped == v1000 ? "1.0.0.0" : c.shipped == v1011 ? "1.0.1.1" : "");
        }
        EXPECT_EQ(run(), c.outcome);
        if (c.outcome == Outcome::Downgrade) {
            EXPECT_EQ(message_, L"この更新の Velmora.exe（1.0.0.0）は、インストールされている Velmora.exe（1.0.1.1）"
                                L"より古い版です。\nアップデートは行いませんでした。");
            EXPECT_TRUE(readFile(install_ / "Velmora.exe") == c.installed);
            expectOld({"grd.pac"});
        } else {
            EXPECT_TRUE(readFile(install_ / "Velmora.exe") == c.shipped);
            expectNew({"grd.pac"});
        }
    }
}

// Run again after it succeeded, or after a run that replaced only part: a file whose
// installed copy already has the listed size and digest is read, not written (the same
// file stays, with its times), and the update ends as done.
TEST_F(SignedUpdates, AFileAlreadyCurrentIsNotWritten) {
    installAndShip(kShipped);
    signFor(kShipped);
    ASSERT_EQ(run(), Outcome::Done);
    std::vector<std::string> identities;
    for (const std::string& name : kShipped) identities.push_back(fileIdentity(install_ / name));

    EXPECT_EQ(run(), Outcome::Done);
    EXPECT_EQ(message_, L"アップデートが完了しました。");
    EXPECT_EQ(engine_.update.state.updatePassedOver, kShipped);
    for (size_t i = 0; i < kShipped.size(); ++i) {
        EXPECT_FALSE(identities[i].empty());
        EXPECT_EQ(fileIdentity(install_ / kShipped[i]), identities[i]) << kShipped[i];
    }
    expectNew(kShipped);

    // A run cut off part-way left grd.pac new with the times it had before: it keeps its
    // bytes and takes the shipped times; the others are replaced.
    installOld("Velmora.exe", "old Velmora.exe");
    installOld("vic.pac", "old vic.pac");
    ASSERT_TRUE(setFileTimes(install_ / "grd.pac", kOld, kOld, kOld));
    const std::string grd = fileIdentity(install_ / "grd.pac");
    EXPECT_EQ(run(), Outcome::Done);
    EXPECT_EQ(engine_.update.state.updatePassedOver, std::vector<std::string>{"grd.pac"});
    EXPECT_EQ(fileIdentity(install_ / "grd.pac"), grd);
    expectNew(kShipped);
}

// An installed copy of the listed size whose first and last bytes are the shipped file's
// is not taken as current on that look alone: a byte changed in its middle (past the
// pieces the look compares) is found by its read through, and the file is replaced.
TEST_F(SignedUpdates, AnInstalledCopyWithTheShippedEndsButAnotherMiddleIsReplaced) {
    installAndShip(kShipped);
    signFor(kShipped);
    std::string middle = newBytes("grd.pac");
    middle[150000] ^= 0x01;
    installOld("grd.pac", middle);
    const std::string grd = fileIdentity(install_ / "grd.pac");
    EXPECT_EQ(run(), Outcome::Done);
    EXPECT_EQ(message_, L"アップデートが完了しました。");
    EXPECT_TRUE(engine_.update.state.updatePassedOver.empty());
    EXPECT_NE(fileIdentity(install_ / "grd.pac"), grd);
    expectNew(kShipped);
}

// A file already current takes the shipped times only with the update: an update refused
// after the plan (a copy that is not as listed, a file held open) leaves it with its own
// times, as it leaves every other file.
TEST_F(SignedUpdates, AFileAlreadyCurrentKeepsItsTimesWhenTheUpdateIsRefused) {
    for (const char* why : {"a flipped byte", "a file held open"}) {
        SCOPED_TRACE(why);
        installAndShip(kShipped);
        signFor(kShipped);
        // grd.pac is already the new one, with the times of the installation before.
        ASSERT_TRUE(writeFile(install_ / "grd.pac", newBytes("grd.pac")));
        ASSERT_TRUE(setFileTimes(install_ / "grd.pac", kOld, kOld, kOld));
        UniqueHandle holder;
        if (std::strcmp(why, "a flipped byte") == 0) {
            ship("vic.pac", "new vic.pbc");
        } else {
            holder.reset(CreateFileA((install_ / "vic.pac").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
        }
        EXPECT_NE(run(), Outcome::Done);
        holder.reset();
        expectOld({"Velmora.exe", "vic.pac"});
        EXPECT_TRUE(readFile(install_ / "grd.pac") == newBytes("grd.pac"));
        FILETIME created, accessed, written;
        ASSERT_TRUE(getFileTimes(install_ / "grd.pac", created, accessed, written));
        EXPECT_TRUE(sameTime(written, kOld));
        EXPECT_TRUE(sameTime(created, kOld));
    }
}

// A replaced file is a plain file whatever it replaces; one already current ends the same
// way (a read-only or hidden attribute goes as a replacement's would), and is still not
// written.
TEST_F(SignedUpdates, AFileAlreadyCurrentEndsAPlainFileAsAReplacedOneDoes) {
    installAndShip(kShipped);
    signFor(kShipped);
    ASSERT_EQ(run(), Outcome::Done);
    for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY}}) {
        SCOPED_TRACE(attributes);
        ASSERT_TRUE(SetFileAttributesA((install_ / "grd.pac").c_str(), attributes));
        const std::string grd = fileIdentity(install_ / "grd.pac");
        EXPECT_EQ(run(), Outcome::Done);
        EXPECT_EQ(engine_.update.state.updatePassedOver, kShipped);
        EXPECT_EQ(fileIdentity(install_ / "grd.pac"), grd);
        const DWORD now = GetFileAttributesA((install_ / "grd.pac").c_str());
        EXPECT_NE(now, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(now & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u) << now;
        expectNew(kShipped);
    }
}

// A cancel that came while the installed files were read (the worker's update, whose start
// cleared the state before) is taken whether or not anything is left to copy: a run again
// that finds every file current stops like one that has a file to copy, nothing changed.
TEST_F(SignedUpdates, ACancelWhileTheInstalledFilesAreReadIsTakenWhenEveryFileIsCurrent) {
    for (bool oneToCopy : {true, false}) {
        SCOPED_TRACE(oneToCopy ? "one file to copy" : "every file current");
        installAndShip(kShipped);
        signFor(kShipped);
        for (const std::string& name : kShipped) {
            if (oneToCopy && name == "vic.pac") continue;
            ASSERT_TRUE(writeFile(install_ / name, newBytes(name)));
            ASSERT_TRUE(setFileTimes(install_ / name, kOld, kOld, kOld));
        }
        // A request of its own for each case: the last case's was taken.
        engine_.worker.cancel.clear();
        ASSERT_TRUE(engine_.worker.cancel.request());
        EXPECT_EQ(engine_.update.apply(), Outcome::Cancelled);
        EXPECT_EQ(wide(shownText(engine_).c_str()), L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
        if (oneToCopy) expectOld({"vic.pac"});
        for (const std::string& name : kShipped) {
            if (oneToCopy && name == "vic.pac") continue;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / name, created, accessed, written));
            EXPECT_TRUE(sameTime(written, kOld)) << name;
        }
    }
}

// An installed copy is passed as not current by a look at its first and last bytes against
// the shipped file's, without being read through. A shipped file damaged just there is no
// reason to rewrite an installed copy that is already the listed one: it is read through
// after all once the copy is not as listed, and left as it is. The look leaves the shipped
// files' times as they were: the replaced files still take them all.
TEST_F(SignedUpdates, AnInstalledFileThatIsCurrentStaysWhenTheShippedOneIsDamagedAtItsEnds) {
    for (size_t at : {size_t{0}, size_t{300000 - 1}}) {
        SCOPED_TRACE(at);
        installAndShip(kShipped);
        signFor(kShipped);
        ASSERT_TRUE(writeFile(install_ / "grd.pac", newBytes("grd.pac")));
        ASSERT_TRUE(setFileTimes(install_ / "grd.pac", kOld, kOld, kOld));
        std::string damaged = newBytes("grd.pac");
        damaged[at] ^= 0x20;
        ship("grd.pac", damaged);
        // Signing read them: their times as shipped again.
        for (const std::string& name : kShipped) {
            ASSERT_TRUE(setFileTimes(shippedPath(name), kNewWritten, kNewWritten, kNewWritten));
        }
        const std::string grd = fileIdentity(install_ / "grd.pac");
        EXPECT_EQ(run(), Outcome::Done);
        EXPECT_EQ(message_, L"アップデートが完了しました。");
        EXPECT_EQ(fileIdentity(install_ / "grd.pac"), grd);
        EXPECT_EQ(engine_.update.state.updatePassedOver, std::vector<std::string>{"grd.pac"});
        // Before anything reads them here.
        for (const char* replaced : {"Velmora.exe", "vic.pac"}) {
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / replaced, created, accessed, written));
            EXPECT_TRUE(sameTime(accessed, kNewWritten)) << replaced;
            EXPECT_TRUE(sameTime(created, kNewWritten)) << replaced;
        }
        expectNew(kShipped);
        EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
    }
}

// The installed copies are read on threads of their own before the plan: a cancel that
// comes while one is read breaks its reading off there (the rest of a large file goes
// unread), and the update stops with every file as it was, whether or not a file was left
// to copy. The read is held at its first piece, where the cancel is asked for.
std::atomic<int> installedGrdReads{0};
std::wstring installedGrd;
CancelToken* cancelOfTheRun = nullptr;
bool cancelAtTheFirstRead(const wchar_t* path) {
    if (installedGrd.empty() || !std::wcsstr(path, installedGrd.c_str())) return true;
    ++installedGrdReads;
    cancelOfTheRun->request();
    return true;
}

TEST_F(SignedUpdates, ACancelWhileALargeInstalledFileIsReadBreaksItsReadingOff) {
    const std::string large = patternBytes((4u << 20) + 5, 3);
    for (bool oneToCopy : {true, false}) {
        SCOPED_TRACE(oneToCopy ? "one file to copy" : "every file current");
        installAndShip(kShipped);
        ship("grd.pac", large);
        signFor(kShipped);
        for (const std::string& name : kShipped) {
            if (oneToCopy && name == "vic.pac") continue;
            ASSERT_TRUE(writeFile(install_ / name, name == "grd.pac" ? large : newBytes(name)));
            ASSERT_TRUE(setFileTimes(install_ / name, kOld, kOld, kOld));
        }
        installedGrd = fromShiftJis(install_ / "grd.pac");
        installedGrdReads = 0;
        cancelOfTheRun = &engine_.worker.cancel;
        afterDigestRead = cancelAtTheFirstRead;
        const Outcome outcome = engine_.update.run();
        afterDigestRead = nullptr;
        installedGrd.clear();
        EXPECT_EQ(outcome, Outcome::Cancelled);
        EXPECT_EQ(installedGrdReads.load(), 1);
        EXPECT_EQ(wide(shownText(engine_).c_str()), L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
        if (oneToCopy) expectOld({"vic.pac"});
        for (const std::string& name : kShipped) {
            EXPECT_FALSE(exists(install_ / (name + ".~new"))) << name;
            if (oneToCopy && name == "vic.pac") continue;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / name, created, accessed, written));
            EXPECT_TRUE(sameTime(written, kOld)) << name;
        }
    }
}

// The digest of a file read back in many pieces: the file is applied whole, and a byte
// flipped near its end, in a piece read long after the first, is caught before the commit.
TEST_F(SignedUpdates, AFileReadBackInManyPiecesIsJudgedWhole) {
    const std::string large = patternBytes((9u << 20) + 4097, 5);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "a byte flipped near the end" : "as signed");
        installAndShip(kShipped);
        ship("grd.pac", large);
        signFor(kShipped);
        if (flip) {
            std::string bytes = large;
            bytes[bytes.size() - 3000] ^= 0x40;
            ship("grd.pac", bytes);
        }
        const Outcome outcome = run();
        if (flip) {
            EXPECT_EQ(outcome, Outcome::Failed);
            EXPECT_EQ(message_, L"更新のファイル grd.pac の内容が、一覧と合いません。\n"
                                L"更新をダウンロードし直してから、もう一度アップデートを行ってください。\n"
                                L"ゲームのファイルは変更されていません。");
            expectOld(kShipped);
        } else {
            EXPECT_EQ(outcome, Outcome::Done);
            EXPECT_TRUE(readFile(install_ / "grd.pac") == large);
            expectNew({"Velmora.exe", "vic.pac"});
        }
    }
}

// Each staged file is read back and hashed on a thread of the write-through: a cancel that
// comes while a large one is read back breaks that read off at once (the rest of the file
// goes unread), and the update stops with every file as it was. The read back is held at
// its first piece, where the cancel is asked for.
std::atomic<int> stagedGrdReads{0};
std::wstring stagedGrd;
bool cancelAtTheFirstReadBack(const wchar_t* staged) {
    if (stagedGrd.empty() || std::wcscmp(staged, stagedGrd.c_str()) != 0) return true;
    ++stagedGrdReads;
    cancelOfTheRun->request();
    return true;
}

TEST_F(SignedUpdates, ACancelWhileALargeStagedFileIsReadBackBreaksItsReadingOff) {
    installAndShip(kShipped);
    ship("grd.pac", patternBytes((4u << 20) + 5, 3));
    signFor(kShipped);
    wchar_t staged[kLongPathCapacity];
    ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
    stagedGrd = staged;
    stagedGrdReads = 0;
    cancelOfTheRun = &engine_.worker.cancel;
    StagedWriteThrough::afterReadBack = cancelAtTheFirstReadBack;
    const Outcome outcome = run();
    StagedWriteThrough::afterReadBack = nullptr;
    stagedGrd.clear();
    EXPECT_EQ(outcome, Outcome::Cancelled);
    EXPECT_EQ(stagedGrdReads.load(), 1);
    EXPECT_EQ(message_, L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
    expectOld(kShipped);
}

// The staged file changed on the disk after its read back took the bytes (from the Linux
// side, which no sharing mode of Wine's keeps out; a program of the player's writes it
// once the write-through lets it go): the digest is of bytes the file no longer has, so
// the commit must not put it in.
// Both when the read back ends whole and when it is broken off there (the staged file is
// then read by name).
// Only grd.pac's own read back acts: the files are read back side by side, and one read
// back sooner (Velmora.exe, while grd.pac may not even be staged yet) would change grd.pac
// under its copy and break off the wrong file's read.
std::string stagedToChange;
bool readBackEndsWhole = true;
bool changeTheStagedFileOnce(const wchar_t* staged) {
    if (stagedGrd.empty() || std::wcscmp(staged, stagedGrd.c_str()) != 0) return true;
    if (stagedToChange.empty()) return true;
    const std::string unixPath = unixPathOf(stagedToChange);
    stagedToChange.clear();
    runLinux({"/bin/sh", "-c", "printf ZZZZ | dd of=\"$0\" bs=1 seek=100 conv=notrunc 2>/dev/null", unixPath});
    return readBackEndsWhole;
}

TEST_F(SignedUpdates, AStagedFileChangedAfterItsReadBackIsNotPutIn) {
    ASSERT_NE(newBytes("grd.pac").substr(100, 4), "ZZZZ");
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "read back whole" : "read back broken off");
        installAndShip(kShipped);
        signFor(kShipped);
        stagedToChange = install_ / "grd.pac.~new";
        wchar_t staged[kLongPathCapacity];
        ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
        stagedGrd = staged;
        readBackEndsWhole = whole;
        StagedWriteThrough::afterReadBack = changeTheStagedFileOnce;
        const Outcome outcome = run();
        StagedWriteThrough::afterReadBack = nullptr;
        stagedGrd.clear();
        EXPECT_TRUE(stagedToChange.empty());
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_EQ(message_, L"更新のファイル grd.pac の内容が、一覧と合いません。\n"
                            L"更新をダウンロードし直してから、もう一度アップデートを行ってください。\n"
                            L"ゲームのファイルは変更されていません。");
        expectOld(kShipped);
    }
}

// Each staged file is written out to the disk while it is read back and hashed, not after:
// grd.pac's flush comes while its read back is held at its first piece. Its failure still
// decides the outcome (a full disk is told as one) and every file stays as it was.
struct FlushDuringReadBack {
    static inline std::wstring staged;
    static inline UniqueHandle flushBegun;
    static inline UniqueHandle readBackHeld;
    static inline std::atomic<bool> held{false};
    static inline std::atomic<bool> flushedMeanwhile{false};

    static bool isStagedGrd(HANDLE file) {
        wchar_t name[kLongPathCapacity];
        const DWORD length = GetFinalPathNameByHandleW(file, name, kLongPathCapacity, FILE_NAME_NORMALIZED);
        const std::wstring suffix = L"\\grd.pac.~new";
        return length >= suffix.size() && length < kLongPathCapacity &&
               CompareStringOrdinal(name + length - suffix.size(), -1, suffix.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    static BOOL WINAPI failingFlush(HANDLE file) {
        if (!isStagedGrd(file)) return FlushFileBuffers(file);
        // The failure lands once the read back stands at its first piece: a failed flush
        // stops the read back, and one that came first would leave nothing to hold.
        WaitForSingleObject(readBackHeld.get(), 30000);
        SetEvent(flushBegun.get());
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // Held until grd.pac's flush has come, or long past any flush that runs beside it.
    static bool holdFirstPiece(const wchar_t* path) {
        if (std::wcscmp(path, staged.c_str()) != 0 || held.exchange(true)) return true;
        SetEvent(readBackHeld.get());
        flushedMeanwhile = WaitForSingleObject(flushBegun.get(), 30000) == WAIT_OBJECT_0;
        return true;
    }
};

TEST_F(SignedUpdates, AStagedFileIsWrittenOutWhileItIsReadBack) {
    installAndShip(kShipped);
    signFor(kShipped);
    wchar_t staged[kLongPathCapacity];
    ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
    FlushDuringReadBack::staged = staged;
    FlushDuringReadBack::flushBegun.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FlushDuringReadBack::readBackHeld.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FlushDuringReadBack::held = false;
    FlushDuringReadBack::flushedMeanwhile = false;
    flushFileBuffers = FlushDuringReadBack::failingFlush;
    StagedWriteThrough::afterReadBack = FlushDuringReadBack::holdFirstPiece;
    const Outcome outcome = run();
    StagedWriteThrough::afterReadBack = nullptr;
    flushFileBuffers = FlushFileBuffers;
    EXPECT_TRUE(FlushDuringReadBack::held.load());
    EXPECT_TRUE(FlushDuringReadBack::flushedMeanwhile.load());
    EXPECT_EQ(outcome, Outcome::DiskFull);
    EXPECT_EQ(message_, L"grd.pac を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。");
    expectOld(kShipped);
}

// A flush that fails while its file is read back ends that read back, and the others, at
// the next piece: the update is over, and a large file read to its end would keep the
// player waiting for nothing. grd.pac's read back is held at its first piece until its
// flush has failed and its thread has ended; the flush fails only once that first piece
// is read, so the two threads meet in this order on any machine.
struct FlushFailsFirst {
    static inline std::wstring staged;
    static inline UniqueHandle firstPiece;
    static inline UniqueHandle flushEnded;
    static inline UniqueHandle flusher;
    static inline std::atomic<int> piecesAfter{0};

    static BOOL WINAPI failingFlush(HANDLE file) {
        if (!FlushDuringReadBack::isStagedGrd(file)) return FlushFileBuffers(file);
        WaitForSingleObject(firstPiece.get(), 30000);
        flusher.reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
        SetEvent(flushEnded.get());
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    static bool holdUntilTheFlushFailed(const wchar_t* path) {
        if (std::wcscmp(path, staged.c_str()) != 0) return true;
        if (piecesAfter == 0) SetEvent(firstPiece.get());
        if (piecesAfter++ == 0 && WaitForSingleObject(flushEnded.get(), 30000) == WAIT_OBJECT_0 && flusher) {
            WaitForSingleObject(flusher.get(), 30000);
        }
        return true;
    }
};

TEST_F(SignedUpdates, AFlushThatFailsEndsTheReadBackOfItsFile) {
    installAndShip(kShipped);
    ship("grd.pac", patternBytes((4u << 20) + 5, 7));
    signFor(kShipped);
    wchar_t staged[kLongPathCapacity];
    ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
    FlushFailsFirst::staged = staged;
    FlushFailsFirst::firstPiece.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FlushFailsFirst::flushEnded.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FlushFailsFirst::flusher.reset();
    FlushFailsFirst::piecesAfter = 0;
    flushFileBuffers = FlushFailsFirst::failingFlush;
    StagedWriteThrough::afterReadBack = FlushFailsFirst::holdUntilTheFlushFailed;
    const Outcome outcome = run();
    StagedWriteThrough::afterReadBack = nullptr;
    flushFileBuffers = FlushFileBuffers;
    EXPECT_TRUE(FlushFailsFirst::flusher);
    EXPECT_EQ(FlushFailsFirst::piecesAfter.load(), 1);
    EXPECT_EQ(outcome, Outcome::DiskFull);
    EXPECT_EQ(message_, L"grd.pac を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。");
    expectOld(kShipped);
    FlushFailsFirst::flusher.reset();
}

// Every road out of a signed update gives back each handle and ends each thread it took
// (the write-through's, the flushes beside the read backs, the installed files' readers):
// the same updater is run again in the same process, each row twice, and the process has
// as many of both afterwards as after the first updates.
int openHandles() {
    int found = 0;
    for (uintptr_t value = 4; value < 4 * 16384; value += 4) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                            FALSE, DUPLICATE_SAME_ACCESS)) {
            ++found;
            CloseHandle(copy);
        }
    }
    return found;
}

int runningThreads() {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++found;
    }
    return found;
}

struct FailingFlushOf {
    static inline std::wstring suffix;
    static BOOL WINAPI flush(HANDLE file) {
        wchar_t name[kLongPathCapacity];
        const DWORD length = GetFinalPathNameByHandleW(file, name, kLongPathCapacity, FILE_NAME_NORMALIZED);
        if (length < suffix.size() || length >= kLongPathCapacity ||
            CompareStringOrdinal(name + length - suffix.size(), -1, suffix.c_str(), -1, TRUE) != CSTR_EQUAL) {
            return FlushFileBuffers(file);
        }
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
};

TEST_F(SignedUpdates, EveryEndGivesBackItsHandlesAndThreads) {
    enum class Road { Done, FlushFailsOn, CancelAtReadBack, NotAsListed };
    struct Row {
        const char* what;
        Road road;
        const char* file;
        Outcome outcome;
    };
    const Row rows[] = {
        {"done", Road::Done, "", Outcome::Done},
        {"the disk full at grd.pac's flush", Road::FlushFailsOn, "grd.pac", Outcome::DiskFull},
        {"the disk full at Velmora.exe's flush", Road::FlushFailsOn, "Velmora.exe", Outcome::DiskFull},
        {"the disk full at vic.pac's flush", Road::FlushFailsOn, "vic.pac", Outcome::DiskFull},
        {"a cancel at grd.pac's read back", Road::CancelAtReadBack, "grd.pac", Outcome::Cancelled},
        {"vic.pac not as listed", Road::NotAsListed, "vic.pac", Outcome::Failed},
    };
    wchar_t staged[kLongPathCapacity];
    ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
    cancelOfTheRun = &engine_.worker.cancel;
    const auto runRow = [&](const Row& row) {
        installAndShip(kShipped);
        ship("grd.pac", patternBytes((3u << 20) + 11, 9));
        signFor(kShipped);
        if (row.road == Road::NotAsListed) ship(row.file, "other bytes");
        if (row.road == Road::FlushFailsOn) {
            FailingFlushOf::suffix = fromShiftJis((std::string("\\") + row.file + ".~new").c_str());
            flushFileBuffers = FailingFlushOf::flush;
        }
        if (row.road == Road::CancelAtReadBack) {
            stagedGrd = staged;
            StagedWriteThrough::afterReadBack = cancelAtTheFirstReadBack;
        }
        const Outcome outcome = run();
        StagedWriteThrough::afterReadBack = nullptr;
        flushFileBuffers = FlushFileBuffers;
        stagedGrd.clear();
        EXPECT_EQ(outcome, row.outcome) << row.what;
        if (row.outcome != Outcome::Done) expectOld(kShipped);
    };
    // What is made once, the first time it is needed, is made before the counts: the
    // test framework's own thread and handles for a trace, the system's for its libraries.
    {
        SCOPED_TRACE("before the counts");
        runRow(rows[0]);
    }
    const int handles = openHandles();
    const int threads = runningThreads();
    ASSERT_GT(handles, 0);
    ASSERT_GT(threads, 0);
    for (const Row& row : rows) {
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(std::string(row.what) + (time == 1 ? ", first run" : ", second run"));
            runRow(row);
            EXPECT_EQ(openHandles(), handles);
            EXPECT_EQ(runningThreads(), threads);
        }
    }
}

// Once judged, a staged file goes in as it was judged: from its read back until its rename
// no other program can write it, move it away or delete it and put another in its place.
// Each is tried at the commit's first look at its folder, once the journal is written.
enum class Attack { WrittenInPlace, SwappedForAnother, DeletedAndMadeAnew };
Attack attackToMake = Attack::WrittenInPlace;
std::wstring attackedStaged;
std::string journalOfTheRun;
DWORD attackError = ERROR_SUCCESS;
bool attacked = false;

bool writeAt(const std::wstring& path, DWORD disposition, LONG at, const char* bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && SetFilePointer(file.get(), at, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteFile(file.get(), bytes, static_cast<DWORD>(std::strlen(bytes)), &written, nullptr);
}

void attackTheJudgedFile(const wchar_t*) {
    if (attacked || attackedStaged.empty() || GetFileAttributesA(journalOfTheRun.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    attacked = true;
    bool done = false;
    switch (attackToMake) {
        case Attack::WrittenInPlace:
            done = writeAt(attackedStaged, OPEN_EXISTING, 100, "ZZZZ");
            break;
        case Attack::SwappedForAnother:
            done = MoveFileExW(attackedStaged.c_str(), (attackedStaged + L".~swap").c_str(), 0) &&
                   writeAt(attackedStaged, CREATE_NEW, 0, "ZZZZ");
            break;
        case Attack::DeletedAndMadeAnew:
            done = DeleteFileW(attackedStaged.c_str()) && writeAt(attackedStaged, CREATE_NEW, 0, "ZZZZ");
            break;
    }
    attackError = done ? ERROR_SUCCESS : GetLastError();
}

TEST_F(SignedUpdates, AJudgedStagedFileCannotBeChangedOrSwappedBeforeItsRename) {
    const struct {
        const char* what;
        Attack attack;
    } cases[] = {
        {"written in place", Attack::WrittenInPlace},
        {"moved away and another put at its name", Attack::SwappedForAnother},
        {"deleted and another put at its name", Attack::DeletedAndMadeAnew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installAndShip(kShipped);
        signFor(kShipped);
        wchar_t staged[kLongPathCapacity];
        ASSERT_TRUE(longPathOf((install_ / "grd.pac").c_str(), kStagedSuffix, staged, kLongPathCapacity));
        attackedStaged = staged;
        journalOfTheRun = install_ / "update.~journal";
        attackToMake = c.attack;
        attacked = false;
        attackError = ERROR_SUCCESS;
        afterFolderChecked = attackTheJudgedFile;
        const Outcome outcome = run();
        afterFolderChecked = nullptr;
        attackedStaged.clear();
        EXPECT_TRUE(attacked) << "the commit never looked at its folder";
        EXPECT_EQ(attackError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(outcome, Outcome::Done);
        expectNew(kShipped);
        EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
        DeleteFileA((install_ / "grd.pac.~new.~swap").c_str());
    }
}

// A cancel while the update reads a file through outside its copies breaks that read off
// where it is, as it breaks off every other read: the staged copy read again through its
// handle (its read back was broken off), and an installed copy read through once the
// shipped file differs from it at its ends. Each read is held at its first piece, where the
// cancel is asked for; no piece is read after it, and every file stays as it was.
std::wstring readToCancel;
std::atomic<int> piecesOfIt{0};
std::atomic<int> piecesAfterTheCancel{0};
int breakFirstPieces = 0;  // pieces whose read is broken off before the cancel
bool cancelAtTheReadAfter(const wchar_t* path) {
    const size_t length = std::wcslen(path);
    if (readToCancel.empty() || length < readToCancel.size() ||
        std::wcscmp(path + length - readToCancel.size(), readToCancel.c_str()) != 0) {
        return true;
    }
    ++piecesOfIt;
    if (piecesOfIt <= breakFirstPieces) return false;
    if (piecesOfIt == breakFirstPieces + 1) {
        cancelOfTheRun->request();
    } else {
        ++piecesAfterTheCancel;
    }
    return true;
}

TEST_F(SignedUpdates, ACancelBreaksOffTheReadsOutsideTheCopies) {
    const std::string large = patternBytes((8u << 20) + 5, 9);
    for (bool stagedCopy : {true, false}) {
        SCOPED_TRACE(stagedCopy ? "the staged copy read again" : "the installed copy read through");
        installAndShip(kShipped);
        ship("grd.pac", large);
        signFor(kShipped);
        if (!stagedCopy) {
            // Already current; the shipped one damaged at its first byte.
            ASSERT_TRUE(writeFile(install_ / "grd.pac", large));
            ASSERT_TRUE(setFileTimes(install_ / "grd.pac", kOld, kOld, kOld));
            std::string damaged = large;
            damaged[0] ^= 0x20;
            ship("grd.pac", damaged);
        }
        const std::string grd = fileIdentity(install_ / "grd.pac");
        readToCancel = fromShiftJis(install_ / (stagedCopy ? "grd.pac.~new" : "grd.pac"));
        piecesOfIt = 0;
        piecesAfterTheCancel = 0;
        breakFirstPieces = stagedCopy ? 1 : 0;
        cancelOfTheRun = &engine_.worker.cancel;
        StagedWriteThrough::afterReadBack = cancelAtTheReadAfter;
        afterDigestRead = cancelAtTheReadAfter;
        const Outcome outcome = run();
        StagedWriteThrough::afterReadBack = nullptr;
        afterDigestRead = nullptr;
        readToCancel.clear();
        EXPECT_EQ(outcome, Outcome::Cancelled);
        EXPECT_EQ(piecesOfIt.load(), breakFirstPieces + 1);
        EXPECT_EQ(piecesAfterTheCancel.load(), 0);
        EXPECT_EQ(message_, L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
        expectOld({"Velmora.exe", "vic.pac"});
        if (stagedCopy) {
            expectOld({"grd.pac"});
        } else {
            EXPECT_TRUE(readFile(install_ / "grd.pac") == large);
            EXPECT_EQ(fileIdentity(install_ / "grd.pac"), grd);
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / "grd.pac", created, accessed, written));
            EXPECT_TRUE(sameTime(written, kOld));
        }
        EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
    }
}

// The source changed under the copy, after its size was found right and its first chunk
// was copied (from the Linux side, which no sharing mode of Wine's keeps out): the digest
// is of the bytes the staged file got, so the change is caught before the commit.
std::string changedSource;
bool changeTheSourceOnce(uint64_t) {
    if (changedSource.empty()) return true;
    const std::string unixPath = unixPathOf(changedSource);
    changedSource.clear();
    return !unixPath.empty() &&
           runLinux({"/bin/sh", "-c", "printf Z | dd of=\"$0\" bs=1 seek=200000 conv=notrunc 2>/dev/null", unixPath});
}

TEST_F(SignedUpdates, ASourceChangedDuringItsCopyIsCaughtBeforeTheCommit) {
    installAndShip(kShipped);
    signFor(kShipped);
    changedSource = shippedPath("grd.pac");
    afterChunk = changeTheSourceOnce;
    const Outcome outcome = run();
    afterChunk = nullptr;
    EXPECT_TRUE(changedSource.empty());
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(message_, L"更新のファイル grd.pac の内容が、一覧と合いません。\n"
                        L"更新をダウンロードし直してから、もう一度アップデートを行ってください。\n"
                        L"ゲームのファイルは変更されていません。");
    expectOld(kShipped);
    EXPECT_EQ(readFile(shippedPath("grd.pac"))[200000], 'Z');
}

// The source grew under the copy, after its size was found right: whatever the copy
// took, what goes in is what the manifest lists, or nothing does.
std::string grownSource;
bool growTheSourceOnce(uint64_t) {
    if (grownSource.empty()) return true;
    const std::string unixPath = unixPathOf(grownSource);
    grownSource.clear();
    return !unixPath.empty() && runLinux({"/bin/sh", "-c", "printf XYZ >> \"$0\"", unixPath});
}

TEST_F(SignedUpdates, ASourceGrownDuringItsCopyPutsInOnlyTheListedBytes) {
    installAndShip(kShipped);
    signFor(kShipped);
    grownSource = shippedPath("grd.pac");
    afterChunk = growTheSourceOnce;
    const Outcome outcome = run();
    afterChunk = nullptr;
    EXPECT_TRUE(grownSource.empty());
    EXPECT_EQ(readFile(shippedPath("grd.pac")).size(), newBytes("grd.pac").size() + 3);
    ASSERT_TRUE(outcome == Outcome::Done || outcome == Outcome::Failed);
    if (outcome == Outcome::Done) {
        expectNew(kShipped);
    } else {
        expectOld(kShipped);
    }
}

// The product profile's setting: on, a folder without a manifest is refused with its own
// message; a signed one still updates. Off, a folder without one updates as always.
TEST_F(SignedUpdates, AProductThatTakesOnlySignedUpdatesRefusesAFolderWithoutAManifest) {
    struct Case {
        bool required;
        bool manifest;
        Outcome outcome;
    };
    const Case cases[] = {
        {true, false, Outcome::Failed},
        {true, true, Outcome::Done},
        {false, false, Outcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.required ? "required" : "not required") + (c.manifest ? ", signed" : ", unsigned"));
        DeleteFileA(manifestPath().c_str());
        installAndShip(kShipped);
        if (c.manifest) signFor(kShipped);
        engine_.update.state.signedUpdateRequired = c.required;
        EXPECT_EQ(run(), c.outcome);
        if (c.outcome == Outcome::Done) {
            expectNew(kShipped);
        } else {
            EXPECT_EQ(message_, L"この更新には、Zarvik の署名がありません。\n署名のある更新だけを受け付けます。\n"
                                L"アップデートは行いませんでした。");
            expectOld(kShipped);
        }
    }
}

// A signed manifest that names a file outside the update's folder is refused whole.
TEST_F(SignedUpdates, ASignedManifestNamingAFileOutsideTheFolderIsRefused) {
    installAndShip(kShipped);
    ASSERT_TRUE(writeFile(install_.base() / "Zarvik\\grd.pac", "planted"));
    std::string body = bodyFor(kShipped);
    const size_t at = body.find(" grd.pac\r\n");
    body.replace(at, 8, " ../grd.pac");
    writeManifest(signBody(body, maker_));
    EXPECT_EQ(run(), Outcome::Failed);
    EXPECT_EQ(message_, L"更新の一覧 " + fromShiftJis(manifestPath()) +
                            L" を読み取れませんでした。\nアップデートは行いませんでした。");
    expectOld(kShipped);
}

// The manifest is read from wherever the update came from: each row is signed by the
// trusted key, so only the rule it breaks refuses it.
// The digests are spread over the processors the updater may run on, one left to the copy
// and the dialog, at most eight: a process held to fewer processors than the machine has
// hashes on as many threads as it has processors, not as the machine has.
TEST(DigestThreads, TheCountFollowsTheProcessorsTheProcessMayRunOn) {
    DWORD_PTR mine = 0;
    DWORD_PTR machine = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &machine));
    unsigned processors = 0;
    for (DWORD_PTR bits = machine; bits; bits &= bits - 1) ++processors;
    struct Row {
        unsigned processors;
        unsigned threads;
    };
    const Row rows[] = {{1, 1}, {2, 1}, {3, 2}, {5, 4}, {9, 8}, {12, 8}};
    size_t tried = 0;
    for (const Row& row : rows) {
        if (row.processors > processors) continue;
        // The first row.processors of the machine's processors.
        DWORD_PTR mask = 0;
        unsigned taken = 0;
        for (DWORD_PTR bits = machine; bits && taken < row.processors; bits &= bits - 1, ++taken) {
            mask |= bits & (~bits + 1);
        }
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask)) << row.processors;
        EXPECT_EQ(digestThreadCount(), row.threads) << row.processors << " processors";
        ++tried;
    }
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mine));
    EXPECT_GE(tried, 2u);
}

TEST(UpdateManifest, HostileManifestsAreRefused) {
    KeyPair keys;
    ASSERT_TRUE(makeSigningKeys(keys.publicKey, keys.privateKey));
    const std::string digest(64, 'a');
    const std::string head = "Velmora update manifest 1\r\nproduct Velmora\r\nversion 1.0.1.1\r\n";
    auto fileLine = [&](const std::string& name) { return "file 5 " + digest + " " + name + "\r\n"; };
    struct Row {
        const char* what;
        std::string body;
        ManifestReading reading;
    };
    std::string many = head;
    for (size_t i = 0; i <= kManifestMostFiles; ++i) many += fileLine("f" + std::to_string(i) + ".pac");
    const Row rows[] = {
        {"a plain name", head + fileLine("grd.pac"), ManifestReading::Accepted},
        {"a name in a subfolder", head + fileLine("movie/movie01.mpg"), ManifestReading::Accepted},
        {"a Japanese name with a 0x5C trail byte", head + fileLine("\x95\x5C\x8E\xA6.pac"), ManifestReading::Accepted},
        {"no files", head, ManifestReading::Accepted},
        {"..", head + fileLine(".."), ManifestReading::Malformed},
        {"../ up and out", head + fileLine("../grd.pac"), ManifestReading::Malformed},
        {"up in the middle", head + fileLine("movie/../../grd.pac"), ManifestReading::Malformed},
        {"a drive", head + fileLine("C:grd.pac"), ManifestReading::Malformed},
        {"a drive and root", head + fileLine("C:/Windows/grd.pac"), ManifestReading::Malformed},
        {"a root", head + fileLine("/grd.pac"), ManifestReading::Malformed},
        {"a backslash", head + fileLine("movie\\movie01.mpg"), ManifestReading::Malformed},
        {"a UNC name", head + fileLine("//server/share/grd.pac"), ManifestReading::Malformed},
        {"a stream", head + fileLine("grd.pac:hidden"), ManifestReading::Malformed},
        {"a device", head + fileLine("CON"), ManifestReading::Malformed},
        {"a device with an extension", head + fileLine("movie/nul.mpg"), ManifestReading::Malformed},
        {"a numbered device", head + fileLine("com1.pac"), ManifestReading::Malformed},
        {"a device before blanks", head + fileLine("aux .pac"), ManifestReading::Malformed},
        {"a trailing dot", head + fileLine("grd.pac."), ManifestReading::Malformed},
        {"a trailing blank", head + fileLine("grd.pac "), ManifestReading::Malformed},
        {"an empty part", head + fileLine("movie//movie01.mpg"), ManifestReading::Malformed},
        {"a wildcard", head + fileLine("*.pac"), ManifestReading::Malformed},
        {"a control character", head + fileLine("grd\x01.pac"), ManifestReading::Malformed},
        {"a lead byte without its trail", head + fileLine("grd\x95"), ManifestReading::Malformed},
        {"a name too long", head + fileLine(std::string(130, 'a')), ManifestReading::Malformed},
        {"a name listed twice in two cases", head + fileLine("grd.pac") + fileLine("GRD.PAC"),
         ManifestReading::Malformed},
        {"a full-width name listed twice in two cases", head + fileLine("ｇｒｄ.pac") + fileLine("ＧＲＤ.pac"),
         ManifestReading::Malformed},
        {"a full-width and a half-width name, two files", head + fileLine("grd.pac") + fileLine("ｇｒｄ.pac"),
         ManifestReading::Accepted},
        // Two Shift-JIS spellings of one character (NEC's and IBM's Roman numeral one) are one
        // name in UTF-16, as the file system keeps it; so are a Cyrillic capital and small.
        {"one name in two Shift-JIS spellings", head + fileLine("\x87\x54.pac") + fileLine("\xFA\x4A.pac"),
         ManifestReading::Malformed},
        {"a Cyrillic name listed twice in two cases", head + fileLine("\x84\x44.pac") + fileLine("\x84\x74.pac"),
         ManifestReading::Malformed},
        {"more files than an update may have", many, ManifestReading::Malformed},
        {"a size with a sign", head + "file +5 " + digest + " grd.pac\r\n", ManifestReading::Malformed},
        {"a size past 64 bits", head + "file 99999999999999999999 " + digest + " grd.pac\r\n",
         ManifestReading::Malformed},
        {"a digest cut short", head + "file 5 " + digest.substr(2) + " grd.pac\r\n", ManifestReading::Malformed},
        {"a digest not hex", head + "file 5 " + std::string(64, 'g') + " grd.pac\r\n", ManifestReading::Malformed},
        {"another first line", "Velmora update manifest 2\r\nproduct Velmora\r\nversion none\r\n",
         ManifestReading::Malformed},
        {"no version", "Velmora update manifest 1\r\nproduct Velmora\r\n", ManifestReading::Malformed},
        {"a version of three numbers", "Velmora update manifest 1\r\nproduct Velmora\r\nversion 1.0.1\r\n",
         ManifestReading::Malformed},
        {"a version part past 16 bits", "Velmora update manifest 1\r\nproduct Velmora\r\nversion 1.0.65536.1\r\n",
         ManifestReading::Malformed},
        {"a line the manifest has no use for", head + "run C:/evil.exe\r\n", ManifestReading::Malformed},
        {"a line longer than any", head + fileLine("a/" + std::string(600, 'b')), ManifestReading::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateManifest manifest;
        std::string why;
        EXPECT_EQ(parseManifest(signBody(row.body, keys), keys.publicKey, kPublicKeySize, manifest, &why),
                  row.reading)
            << why;
        if (row.reading != ManifestReading::Accepted) EXPECT_TRUE(manifest.files.empty());
    }

    // What follows the signature, and a manifest larger than any: refused before its
    // signature is even looked at.
    UpdateManifest manifest;
    EXPECT_EQ(parseManifest(signBody(head, keys) + "file 5 " + digest + " grd.pac\r\n", keys.publicKey,
                            kPublicKeySize, manifest, nullptr),
              ManifestReading::NotSigned);
    EXPECT_EQ(parseManifest(signBody(head + std::string(kManifestLargest, '#'), keys), keys.publicKey, kPublicKeySize,
                            manifest, nullptr),
              ManifestReading::Unreadable);
}

}  // namespace
