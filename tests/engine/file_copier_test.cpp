// The file copier on real files: whole or nothing, chunking, cancel handshake, sizes.
#include <gtest/gtest.h>

#include <share.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/file_copier.h"
#include "engine/setup_engine.h"
#include "support/refused_information_call.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// The state comes back as a word, so a failed comparison prints "missing" or "writable" rather
// than attribute bits, and a lost file is not taken for one that merely lost its attribute.
std::string attributesOf(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "missing";
    return (attributes & FILE_ATTRIBUTE_READONLY) ? "read-only" : "writable";
}

// The wide call accepts the prefixed long form, so this also answers for temporary names longer
// than the ANSI calls can take.
bool existsLong(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A path that cannot be converted gives an empty string. Check that a file could be created under
// the result before using it with existsLong, which would report an empty path as absent.
std::wstring longForm(const std::string& path, const wchar_t* suffix = L"") {
    wchar_t out[kLongPathCapacity];
    return longPathOf(path.c_str(), suffix, out, kLongPathCapacity) ? out : L"";
}

// Each test gets its own folder and a fresh engine, so the byte count and the cancel state start
// at 0 unless the test sets them.
class FileCopier : public ::testing::Test {
protected:
    // The name is fixed, so a second call in the same test overwrites the first source. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    std::string source(const std::string& bytes) {
        std::string path = folder_ / "source.pac";
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    TempFolder folder_{"copier"};
    SetupEngine engine_;
};

TEST_F(FileCopier, ChunkBoundariesGiveIdenticalCopiesAndCountEveryByte) {
    const size_t sizes[] = {0, 10, 65535, 65536, 65537, 3 * 65536, 3u * 1024 * 1024 + 7};
    for (size_t size : sizes) {
        std::string bytes = patternBytes(size, static_cast<uint32_t>(size));
        std::string from = source(bytes);
        std::string to = folder_ / "dest.pac";
        writeFile(to, patternBytes(200000, 1));  // older and longer: no stale tail may stay
        engine_.copier.bytesCopied = 100;
        EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Copied) << size;
        EXPECT_TRUE(readFile(to) == bytes) << size;
        EXPECT_EQ(engine_.copier.bytesCopied.load(), 100 + size) << size;
        EXPECT_FALSE(exists(to + ".~new")) << size;
        EXPECT_EQ(engine_.copier.sourceStream, nullptr);
        EXPECT_EQ(engine_.copier.destStream, nullptr);
    }
}

TEST_F(FileCopier, MissingSourceTouchesNothing) {
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    engine_.copier.bytesCopied = 7;
    std::string missing = folder_ / "missing.pac";
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), missing.c_str()), CopyResult::NoSource);
    EXPECT_EQ(readFile(to), "old");
    EXPECT_EQ(engine_.copier.bytesCopied.load(), 7u);
}

TEST_F(FileCopier, CancelBeforeTheCopyLeavesTheDestinationAsItWas) {
    std::string from = source(patternBytes(200000, 3));
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    engine_.worker.cancel.request();
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Cancelled);
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::Taken);
    EXPECT_EQ(readFile(to), "old");
    EXPECT_EQ(engine_.copier.bytesCopied.load(), 0u);
    EXPECT_FALSE(exists(to + ".~new"));
}

TEST_F(FileCopier, CancelDuringTheCopyStopsAfterAWholeChunk) {
    std::string from = source(patternBytes(64u * 1024 * 1024, 4));
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    std::thread canceller([this] {
        while (engine_.copier.bytesCopied.load() < 2 * kCopyChunk) std::this_thread::yield();
        engine_.worker.cancel.request();
    });
    CopyResult result = engine_.copier.copyFile(to.c_str(), from.c_str());
    canceller.join();
    EXPECT_EQ(result, CopyResult::Cancelled);
    EXPECT_EQ(engine_.worker.cancel.state(), CancelState::Taken);
    EXPECT_EQ(readFile(to), "old");
    EXPECT_EQ(engine_.copier.bytesCopied.load() % kCopyChunk, 0u);
    EXPECT_LT(engine_.copier.bytesCopied.load(), 64u * 1024 * 1024);
    EXPECT_FALSE(exists(to + ".~new"));
}

int chunksSeen = 0;
// Breaks the stream copy at its second chunk, as a failing write would. The bytes it is
// given count the whole run, so the chunks are counted here.
bool breakAtSecondChunk(uint64_t) { return ++chunksSeen != 2; }

TEST_F(FileCopier, StreamCopyThatBreaksPartWayIsCopiedWholeByThePlatform) {
    const std::string bytes = patternBytes(5 * kCopyChunk + 99, 77);
    const std::string from = source(bytes);
    const std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    chunksSeen = 0;
    afterChunk = breakAtSecondChunk;
    engine_.copier.bytesCopied = 7;
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Copied);
    afterChunk = nullptr;
    EXPECT_EQ(chunksSeen, 2) << "the stream copy did not stop where it broke";
    EXPECT_TRUE(readFile(to) == bytes);
    // Counted once, though the bytes went twice.
    EXPECT_EQ(engine_.copier.bytesCopied.load(), 7 + bytes.size());
    EXPECT_FALSE(exists(to + ".~new"));
}

TEST_F(FileCopier, ReadOnlyDestinationIsReplaced) {
    std::string from = source("new content");
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Copied);
    EXPECT_EQ(readFile(to), "new content");
}

TEST_F(FileCopier, DestinationThatCannotBeReplacedKeepsItsContent) {
    std::string from = source("new content");
    std::string held = folder_ / "held.pac";
    writeFile(held, "old");
    {
        // Another program has the installed file open and shares only reading.
        FILE* other = _fsopen(held.c_str(), "rb", _SH_DENYWR);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(engine_.copier.copyFile(held.c_str(), from.c_str()), CopyResult::Failed);
        std::fclose(other);
    }
    EXPECT_EQ(readFile(held), "old");
    EXPECT_FALSE(exists(held + ".~new"));

    std::string noFolder = folder_ / "missing\\dest.pac";
    EXPECT_EQ(engine_.copier.copyFile(noFolder.c_str(), from.c_str()), CopyResult::Failed);
}

TEST_F(FileCopier, ReadOnlyDestinationHeldOpenKeepsItsContentAndItsAttribute) {
    std::string from = source("new content");
    std::string held = folder_ / "held.pac";
    writeFile(held, "old");
    SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_READONLY);
    FILE* other = _fsopen(held.c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(engine_.copier.copyFile(held.c_str(), from.c_str(), true), CopyResult::Failed);
    std::fclose(other);
    EXPECT_EQ(readFile(held), "old");
    EXPECT_EQ(attributesOf(held), "read-only");
    EXPECT_FALSE(exists(held + ".~new"));
}

TEST_F(FileCopier, SourceWhoseSizeDisagreesWithItsContentIsNotPlaced) {
    // The platform reports Linux's /proc files as empty, yet they read as text: both the
    // stream copy and the whole-file copy come out longer than the size the source had.
    const std::string misreported = "Z:\\proc\\cpuinfo";
    ASSERT_EQ(::FileCopier::fileSize(misreported.c_str()), 0u);
    ASSERT_FALSE(readFile(misreported).empty());
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), misreported.c_str(), true), CopyResult::Failed);
    EXPECT_EQ(readFile(to), "old");
    EXPECT_FALSE(exists(to + ".~new"));
}

TEST_F(FileCopier, NewFileIsPlacedOnlyWithItsSourcesTimes) {
    std::string from = source("new content");
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    {
        RefusedInformationCall refused(FileBasicInfo);
        EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str(), true), CopyResult::Failed);
    }
    EXPECT_EQ(readFile(to), "old");
    EXPECT_FALSE(exists(to + ".~new"));
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str(), true), CopyResult::Copied);
    EXPECT_EQ(readFile(to), "new content");
}

TEST_F(FileCopier, DestinationsUpToThePathLimitAreReplacedAndTheirLeftoversCleared) {
    // Deep folders under this test's folder, each name short enough for Linux (255 bytes).
    std::string deep = folder_.path();
    while (deep.size() < 200) {
        deep += "\\" + std::string(40, 'd');
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
    }
    std::string from = source(patternBytes(70000, 21));
    for (size_t length : {254u, 255u, 256u, 257u, 258u, 259u}) {
        std::string to = deep + "\\" + std::string(length - deep.size() - 5, 'n') + ".pac";
        ASSERT_EQ(to.size(), length);
        ASSERT_TRUE(writeFile(to, "old")) << length;
        // A temporary left behind by an interrupted run, beyond the ANSI limit, with the
        // attributes that the whole-file copy may have carried over from its source.
        std::wstring leftover = longForm(to, kStagedSuffix);
        {
            UniqueHandle file(CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, nullptr));
            ASSERT_TRUE(file) << length;
        }
        EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str(), true), CopyResult::Copied) << length;
        EXPECT_TRUE(readFile(to) == patternBytes(70000, 21)) << length;
        EXPECT_FALSE(existsLong(leftover)) << length;
    }
}

// A temporary name left as a link to a file elsewhere: the copy deletes the link and
// makes its own file, and what the link led to keeps every byte.
TEST_F(FileCopier, LinkAtTheTemporaryNameLeavesItsTargetAsItWas) {
    TempFolder elsewhere{"elsewhere"};
    const std::string save = elsewhere / "save.dat";
    const std::string saved = patternBytes(300000, 8);
    const std::string from = source(patternBytes(200000, 9));
    const std::string to = folder_ / "grd.pac";
    for (bool hard : {true, false}) {
        ASSERT_TRUE(writeFile(save, saved));
        ASSERT_TRUE(writeFile(to, "old"));
        if (hard) {
            ASSERT_TRUE(CreateHardLinkA((to + ".~new").c_str(), save.c_str(), nullptr));
        } else {
            ASSERT_TRUE(makeUnixSymbolicLink(to + ".~new", save));
        }
        const CopyResult result = engine_.copier.copyFile(to.c_str(), from.c_str(), true);
        EXPECT_TRUE(readFile(save) == saved) << hard << ": " << readFile(save).size() << " bytes";
        if (hard) {
            // A hard link is only a name: it goes, and the copy is made.
            EXPECT_EQ(result, CopyResult::Copied);
            EXPECT_TRUE(readFile(to) == patternBytes(200000, 9));
            EXPECT_FALSE(exists(to + ".~new"));
        } else {
            EXPECT_EQ(result, CopyResult::Failed) << "a link that cannot be removed safely stays in the way";
            EXPECT_EQ(readFile(to), "old");
            EXPECT_TRUE(removeUnixSymbolicLink(to + ".~new"));
        }
    }
}

TEST_F(FileCopier, DestinationInTheLongFormIsReplaced) {
    std::string from = source("new content");
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    std::string prefixed = "\\\\?\\" + to;
    EXPECT_EQ(engine_.copier.copyFile(prefixed.c_str(), from.c_str(), true), CopyResult::Copied);
    EXPECT_EQ(readFile(to), "new content");
    EXPECT_FALSE(exists(to + ".~new"));
}

TEST(LongPaths, DrivePathsSharesAndPrefixedPathsGetTheirLongAndRenameForms) {
    // The long form is what the wide file calls take; the rename target is the same path under the
    // system's native prefix. A share loses its two leading backslashes and gains UNC in both.
    struct Case {
        const wchar_t* full;
        const wchar_t* longForm;
        const wchar_t* renameTarget;
    };
    const Case cases[] = {
        {L"C:\\Games\\Velmora\\grd.pac", L"\\\\?\\C:\\Games\\Velmora\\grd.pac", L"\\??\\C:\\Games\\Velmora\\grd.pac"},
        {L"\\\\server\\share\\Velmora\\grd.pac", L"\\\\?\\UNC\\server\\share\\Velmora\\grd.pac",
         L"\\??\\UNC\\server\\share\\Velmora\\grd.pac"},
        {L"\\\\?\\C:\\Games\\grd.pac", L"\\\\?\\C:\\Games\\grd.pac", L"\\??\\C:\\Games\\grd.pac"},
        {L"\\\\?\\UNC\\server\\share\\grd.pac", L"\\\\?\\UNC\\server\\share\\grd.pac",
         L"\\??\\UNC\\server\\share\\grd.pac"},
        {L"\\\\.\\C:\\Games\\grd.pac", L"\\\\?\\C:\\Games\\grd.pac", L"\\??\\C:\\Games\\grd.pac"},
    };
    for (const Case& c : cases) {
        wchar_t longForm[kLongPathCapacity], target[kLongPathCapacity];
        ASSERT_TRUE(toLongForm(c.full, longForm, kLongPathCapacity));
        EXPECT_STREQ(longForm, c.longForm);
        // The rename target is made from the long form, not from the full path, so toLongForm has
        // to come first.
        ASSERT_TRUE(toRenameTarget(longForm, target, kLongPathCapacity));
        EXPECT_STREQ(target, c.renameTarget);
    }
    wchar_t small[12];
    // The path has 16 characters and the prefix adds 4, which 12 cannot hold. A failed call leaves
    // an empty string, not a cut path that would name some other file.
    EXPECT_FALSE(toLongForm(L"C:\\Games\\grd.pac", small, 12));
    EXPECT_STREQ(small, L"");

    // From the program's own ANSI paths: made full, separators turned, the suffix added.
    wchar_t out[kLongPathCapacity];
    // Windows takes a prefixed path literally, so slashes and ".." have to be resolved before the
    // prefix goes on. In the second call "Velmora\.." drops out and the Japanese folder name
    // survives the conversion.
    ASSERT_TRUE(longPathOf("C:\\Games\\Velmora\\movie/movie01.mpg", L".~new", out, kLongPathCapacity));
    EXPECT_STREQ(out, L"\\\\?\\C:\\Games\\Velmora\\movie\\movie01.mpg.~new");
    ASSERT_TRUE(longPathOf("C:\\ゲーム\\Velmora\\..\\grd.pac", L"", out, kLongPathCapacity));
    EXPECT_STREQ(out, L"\\\\?\\C:\\ゲーム\\grd.pac");
}

// A file of the given size with no bytes written: sparse on the Linux side, so that sizes
// around 4 GiB cost no disk.
bool makeSparse(const std::string& path, uint64_t size) {
    UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// The count of a run goes on past 4 GiB: an update or an install of several large files
// shows its share from the bytes really copied, never from a count that went round.
TEST_F(FileCopier, RunCountGoesOnPastFourGibibytes) {
    std::string from = source(patternBytes(200000, 9));
    std::string to = folder_ / "dest.pac";
    const uint64_t before = 0xFFFF0000u;
    engine_.copier.bytesCopied = before;
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Copied);
    EXPECT_EQ(engine_.copier.bytesCopied.load(), before + 200000u);
}

// A source larger than the copier takes is refused before anything is made: the
// destination keeps its content and no staged file is left.
TEST_F(FileCopier, SourceOfFourGibibytesIsRefusedBeforeAnythingIsMade) {
    std::string from = folder_ / "huge.pac";
    ASSERT_TRUE(makeSparse(from, kLargestCopiedFile + 1));
    std::string to = folder_ / "dest.pac";
    writeFile(to, "old");
    engine_.copier.bytesCopied = 5;
    EXPECT_EQ(engine_.copier.copyFile(to.c_str(), from.c_str()), CopyResult::Failed);
    EXPECT_EQ(engine_.copier.lastCopyError, static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(readFile(to), "old");
    EXPECT_FALSE(exists(to + ".~new"));
    EXPECT_EQ(engine_.copier.bytesCopied.load(), 5u);
}

TEST_F(FileCopier, FileSizeIsZeroForMissingOrLockedFiles) {
    std::string path = source(patternBytes(70000, 5));
    EXPECT_EQ(::FileCopier::fileSize(path.c_str()), 70000u);
    EXPECT_EQ(::FileCopier::fileSize((folder_ / "missing").c_str()), 0u);
    FILE* other = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(::FileCopier::fileSize(path.c_str()), 0u);
    std::fclose(other);
}

TEST_F(FileCopier, SelectedBytesAddsTheSelectedFilesOfTheRange) {
    const char* names[] = {"a", "b", "c", "missing", "d", nullptr};
    engine_.installation.mainFiles = Installation::copyList(nullptr, names);
    std::strcpy(engine_.installation.sourceDir, folder_.path().c_str());
    writeFile(folder_ / "a", std::string(1, 'a'));
    writeFile(folder_ / "b", std::string(20, 'b'));
    writeFile(folder_ / "c", std::string(300, 'c'));
    writeFile(folder_ / "d", std::string(4000, 'd'));

    struct Case {
        int32_t first, end;
        uint8_t flagB;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 9999, 1, 4321},   // everything to the end marker
        {0, 2, 1, 21},        // end is exclusive
        {1, 9999, 0, 4300},   // b unselected
        {1, 9999, 2, 4300},   // only a flag of exactly 1 selects
        {2, 2, 1, 0},         // empty range
        {5, 9999, 1, 0},      // the end marker itself
    };
    for (const Case& c : cases) {
        engine_.setInstallRange(0, c.first, c.end);
        engine_.install.state.selection[1] = c.flagB;
        EXPECT_EQ(engine_.install.selectedBytes(), c.expected) << c.first << ".." << c.end;
    }
}

// The install's total of large files is not counted round: its bar moves by the bytes
// really copied. The files are sparse: nothing of them is read.
TEST_F(FileCopier, SelectedBytesOfFilesPastFourGibibytesAddUp) {
    const char* names[] = {"grd.pac", "vic.pac", nullptr};
    engine_.installation.mainFiles = Installation::copyList(nullptr, names);
    std::strcpy(engine_.installation.sourceDir, folder_.path().c_str());
    ASSERT_TRUE(makeSparse(folder_ / "grd.pac", kLargestCopiedFile));
    ASSERT_TRUE(makeSparse(folder_ / "vic.pac", 3ull << 30));
    engine_.setInstallRange(0, 0, 9999);
    engine_.install.state.selection[0] = engine_.install.state.selection[1] = 1;
    EXPECT_EQ(engine_.install.selectedBytes(), kLargestCopiedFile + (3ull << 30));
}

}  // namespace
