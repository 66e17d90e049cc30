// The maker's VelmoraSign.exe, run as the maker runs it: keygen, sign, verify, with what it
// prints read back. What it signs is read with the updater's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/unique_handle.h"
#include "engine/update_crypto.h"
#include "engine/update_manifest.h"
#include "support/test_support.h"
#include "support/unix_side.h"

namespace {

using namespace testing_support;

struct ToolRun {
    int exitCode = -1;
    std::string printed;  // UTF-8
};

ToolRun runTool(const std::string& arguments, const std::string& scratch) {
    ToolRun run;
    // A file of its own per run: a helper of Wine's that the tool's console started may
    // still hold the last one's inherited handle for a moment.
    static int runs = 0;
    const std::string outputPath = scratch + "\\printed-" + std::to_string(++runs) + ".txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    UniqueHandle output(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
        run.printed = "the output file could not be made: error " + std::to_string(GetLastError());
        return run;
    }
    std::string line = "\"" + exeFolder() + "\\VelmoraSign.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        run.printed = "not started: error " + std::to_string(GetLastError());
        return run;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        run.printed = "did not end";
        return run;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.exitCode = static_cast<int>(code);
    output.reset();
    run.printed = readFile(outputPath);
    return run;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(SignTool, SignsAFolderThatTheUpdaterAcceptsAndNamesWhatDiffers) {
    TempFolder scratch("signtool");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ToolRun made = runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path());
    ASSERT_EQ(made.exitCode, 0) << made.printed;
    ASSERT_EQ(readFile(privateKey).size(), kPrivateKeySize);
    ASSERT_EQ(readFile(publicKey).size(), kPublicKeySize);
    // A key is never overwritten.
    const std::string kept = readFile(privateKey);
    EXPECT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 2);
    EXPECT_TRUE(readFile(privateKey) == kept);

    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((game + "\\movie").c_str(), nullptr));
    ASSERT_TRUE(writeFile(game + "\\Velmora.exe", readFile(exeFolder() + "\\versioned-game\\1.0.1.1\\Velmora.exe")));
    ASSERT_TRUE(writeFile(game + "\\grd.pac", patternBytes(200000, 3)));
    ASSERT_TRUE(writeFile(game + "\\movie\\movie01.mpg", "a movie"));

    ToolRun signing = runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path());
    ASSERT_EQ(signing.exitCode, 0) << signing.printed;
    const std::string key = readFile(publicKey);
    UpdateManifest manifest;
    std::string why;
    ASSERT_EQ(parseManifest(readFile(folder + "\\" + kManifestName), reinterpret_cast<const uint8_t*>(key.data()),
                            key.size(), manifest, &why),
              ManifestReading::Accepted)
        << why;
    EXPECT_STREQ(manifest.product, "Velmora");
    EXPECT_STREQ(manifest.version, "1.0.1.1");
    ASSERT_EQ(manifest.files.size(), 3u);
    const ManifestFile* grd = manifest.find("grd.pac");
    ASSERT_TRUE(grd);
    EXPECT_EQ(grd->size, 200000u);
    uint8_t digest[kSha256Size];
    const std::string grdBytes = patternBytes(200000, 3);
    ASSERT_TRUE(sha256Of(grdBytes.data(), grdBytes.size(), digest));
    EXPECT_EQ(std::memcmp(grd->sha256, digest, kSha256Size), 0);
    EXPECT_TRUE(manifest.find("movie/movie01.mpg"));

    EXPECT_EQ(runTool("verify " + quoted(folder) + " " + quoted(publicKey), scratch.path()).exitCode, 0);

    // One byte changed, a file gone, one added: each named.
    std::string changed = grdBytes;
    changed[100] ^= 0x01;
    ASSERT_TRUE(writeFile(game + "\\grd.pac", changed));
    ASSERT_TRUE(DeleteFileA((game + "\\movie\\movie01.mpg").c_str()));
    ASSERT_TRUE(writeFile(game + "\\Thumbs.db", "Explorer's"));
    ToolRun differs = runTool("verify " + quoted(folder) + " " + quoted(publicKey), scratch.path());
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_NE(differs.printed.find("content differs: grd.pac"), std::string::npos) << differs.printed;
    EXPECT_NE(differs.printed.find("missing: movie/movie01.mpg"), std::string::npos) << differs.printed;
    EXPECT_NE(differs.printed.find("not listed (the updater passes it over): Thumbs.db"), std::string::npos)
        << differs.printed;

    // Another maker's key verifies nothing.
    const std::string otherPrivate = scratch / "other.private";
    const std::string otherPublic = scratch / "other.public";
    ASSERT_EQ(runTool("keygen " + quoted(otherPrivate) + " " + quoted(otherPublic), scratch.path()).exitCode, 0);
    ToolRun stranger = runTool("verify " + quoted(folder) + " " + quoted(otherPublic), scratch.path());
    EXPECT_EQ(stranger.exitCode, 1);
    EXPECT_NE(stranger.printed.find("not signed by this key"), std::string::npos) << stranger.printed;
}

// A public key already at its name refuses the keygen, and no private key is left behind
// whose public half went nowhere: the maker would sign with it for a build that trusts the
// old public key.
TEST(SignTool, AKeygenRefusedByAnExistingPublicKeyLeavesNoPrivateKey) {
    TempFolder scratch("signtool-half");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_TRUE(writeFile(publicKey, "the build's old public key"));
    ToolRun made = runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path());
    EXPECT_EQ(made.exitCode, 2) << made.printed;
    EXPECT_EQ(GetFileAttributesA(privateKey.c_str()), INVALID_FILE_ATTRIBUTES) << made.printed;
    EXPECT_EQ(readFile(publicKey), "the build's old public key");
}

// The verify takes a name as the updater does, whose folder finds a file in any case: a
// file whose name changed only in case (an unpacker that writes names in capitals) is the
// listed one, not missing and unlisted.
TEST(SignTool, VerifyTakesANameInAnyCaseAsTheUpdaterDoes) {
    TempFolder scratch("signtool-case");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 0);
    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(writeFile(game + "\\grd.pac", patternBytes(5000, 4)));
    ASSERT_EQ(runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path()).exitCode, 0);
    // Renamed on the Linux side: Wine keeps a name that changes only in case as it was.
    const std::string unixGame = unixPathOf(game);
    ASSERT_FALSE(unixGame.empty());
    ASSERT_TRUE(runLinux({"/bin/mv", unixGame + "/grd.pac", unixGame + "/GRD.PAC"}));
    ToolRun checked = runTool("verify " + quoted(folder) + " " + quoted(publicKey), scratch.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.printed;
    // A changed byte is still found under the other case.
    std::string changed = patternBytes(5000, 4);
    changed[10] ^= 0x01;
    ASSERT_TRUE(writeFile(game + "\\GRD.PAC", changed));
    ToolRun differs = runTool("verify " + quoted(folder) + " " + quoted(publicKey), scratch.path());
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_NE(differs.printed.find("content differs: grd.pac"), std::string::npos) << differs.printed;
}

// The tool never signs what the updater refuses: two files whose names differ only in case
// (a folder that Linux or a case-sensitive folder of Windows holds) are one name to the
// updater, and a manifest listing both would fail for every player. The case is the
// system's, full-width Latin letters too.
TEST(SignTool, RefusesToSignTwoFilesTheUpdaterTakesForOne) {
    TempFolder scratch("signtool-twice");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 0);
    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // Names as the Linux side spells them (UTF-8), the first written from here.
    const struct {
        const char* shiftJis;
        const char* utf8;
        const char* otherUtf8;
    } rows[] = {
        {"grd.pac", "grd.pac", "GRD.pac"},
        {"ｇｒｄ.pac", u8"ｇｒｄ.pac", u8"ＧＲＤ.pac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.otherUtf8);
        removeTree(game);
        ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
        ASSERT_TRUE(writeFile(game + "\\" + row.shiftJis, "one"));
        const std::string unixGame = unixPathOf(game);
        ASSERT_FALSE(unixGame.empty());
        ASSERT_TRUE(runLinux({"/bin/cp", unixGame + "/" + row.utf8, unixGame + "/" + row.otherUtf8}));
        ToolRun signing = runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path());
        EXPECT_EQ(signing.exitCode, 2) << signing.printed;
        EXPECT_NE(signing.printed.find(row.otherUtf8), std::string::npos) << signing.printed;
        EXPECT_NE(signing.printed.find("two files the updater takes for one name"), std::string::npos)
            << signing.printed;
        EXPECT_EQ(GetFileAttributesA((folder + "\\" + kManifestName).c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// Every file is copied by the updater's copier, which takes none past 4 GiB - 1 bytes: a
// larger one is named and refused before anything is read or written (a sparse file,
// made on the Linux side). A key file of a key's size that is no key is said to be no key,
// not taken for a key that did not sign the manifest, and a private one before any file
// of the folder is looked at.
TEST(SignTool, RefusesAFileTheUpdaterCannotCopyAndAKeyThatIsNone) {
    TempFolder scratch("signtool-limits");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 0);
    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(writeFile(game + "\\grd.pac", "one"));
    const std::string unixGame = unixPathOf(game);
    ASSERT_FALSE(unixGame.empty());
    ASSERT_TRUE(runLinux({"/usr/bin/truncate", "-s", "4294967296", unixGame + "/mus.pac"}));
    // A private key's size of anything else is said to be no key before any file is looked at.
    const std::string notAPrivateKey = scratch / "not-a-key.private";
    ASSERT_TRUE(writeFile(notAPrivateKey, std::string(kPrivateKeySize, 'k')));
    ToolRun refused = runTool("sign " + quoted(folder) + " " + quoted(notAPrivateKey), scratch.path());
    EXPECT_EQ(refused.exitCode, 2) << refused.printed;
    EXPECT_NE(refused.printed.find("no private key of this tool: " + notAPrivateKey), std::string::npos)
        << refused.printed;
    EXPECT_EQ(refused.printed.find("larger than the updater copies"), std::string::npos) << refused.printed;
    ToolRun signing = runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path());
    EXPECT_TRUE(runLinux({"/bin/rm", unixGame + "/mus.pac"}));
    EXPECT_EQ(signing.exitCode, 2) << signing.printed;
    EXPECT_NE(signing.printed.find("larger than the updater copies (4294967296 bytes"), std::string::npos)
        << signing.printed;
    EXPECT_NE(signing.printed.find("mus.pac"), std::string::npos) << signing.printed;
    EXPECT_EQ(GetFileAttributesA((folder + "\\" + kManifestName).c_str()), INVALID_FILE_ATTRIBUTES);

    // Signed as it is now; then verified with a key's size of anything else.
    ASSERT_EQ(runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path()).exitCode, 0);
    const std::string notAKey = scratch / "not-a-key.public";
    ASSERT_TRUE(writeFile(notAKey, std::string(kPublicKeySize, 'k')));
    ToolRun checked = runTool("verify " + quoted(folder) + " " + quoted(notAKey), scratch.path());
    EXPECT_EQ(checked.exitCode, 2) << checked.printed;
    EXPECT_NE(checked.printed.find("no public key of this tool: " + notAKey), std::string::npos) << checked.printed;
    EXPECT_EQ(checked.printed.find("not signed by this key"), std::string::npos) << checked.printed;
}

// Within the file count, long names can still make a manifest larger than the updater reads:
// the tool refuses it rather than sign an update that every player is told is not the
// maker's.
TEST(SignTool, RefusesAManifestLargerThanTheUpdaterReads) {
    TempFolder scratch("signtool-large");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 0);
    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    // 3000 empty files of 110-character names: about 184 bytes a line, 540 KB in all.
    const std::string unixGame = unixPathOf(game);
    ASSERT_FALSE(unixGame.empty());
    ASSERT_TRUE(runLinux({"/bin/sh", "-c", "cd \"$0\" && for i in $(seq 1 3000); do : > $(printf %0110d $i); done",
                          unixGame}));
    ToolRun signing = runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path());
    EXPECT_EQ(signing.exitCode, 2) << signing.printed;
    const std::string manifestPath = folder + "\\" + kManifestName;
    const DWORD attributes = GetFileAttributesA(manifestPath.c_str());
    EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << readFile(manifestPath).size() << " bytes";
}

// A folder under Velmora that is a link (here one back to its own folder, whose names go on
// without end) is named and refused; it is not taken for a folder without files.
TEST(SignTool, NamesAFolderThatIsALinkAndRefusesIt) {
    TempFolder scratch("signtool-loop");
    const std::string privateKey = scratch / "maker.private";
    const std::string publicKey = scratch / "maker.public";
    ASSERT_EQ(runTool("keygen " + quoted(privateKey) + " " + quoted(publicKey), scratch.path()).exitCode, 0);
    const std::string folder = scratch / "update";
    const std::string game = folder + "\\Velmora";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(writeFile(game + "\\grd.pac", "one"));
    const std::string unixGame = unixPathOf(game);
    ASSERT_FALSE(unixGame.empty());
    ASSERT_TRUE(runLinux({"/bin/ln", "-s", ".", unixGame + "/loop"}));
    ToolRun signing = runTool("sign " + quoted(folder) + " " + quoted(privateKey), scratch.path());
    EXPECT_TRUE(runLinux({"/bin/rm", unixGame + "/loop"}));
    EXPECT_EQ(signing.exitCode, 2) << signing.printed;
    EXPECT_NE(signing.printed.find("a link, not followed: " + game + "\\loop"), std::string::npos) << signing.printed;
    EXPECT_EQ(signing.printed.find("no files to sign"), std::string::npos) << signing.printed;
    EXPECT_EQ(GetFileAttributesA((folder + "\\" + kManifestName).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
