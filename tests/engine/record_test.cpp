// The installation record against the real registry, as the 32-bit program sees it.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/setup_engine.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

class Record : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        std::strcpy(engine_.installation.recordKeyPath, kRecordKey);
    }
    void TearDown() override { removeRecord(); }
    SetupEngine engine_;
};

TEST_F(Record, RoundTripKeepsFoldersAndTypeAndStoresOneExtraByte) {
    std::strcpy(engine_.installation.installDir, "C:\\ゲーム\\Zarvik\\Velmora");
    std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
    engine_.installation.installType = 2;
    ASSERT_TRUE(engine_.installation.writeRecord());
    EXPECT_FALSE(engine_.installation.registryKey);

    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(readRawValue("Dir", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data.size(), std::strlen(engine_.installation.installDir) + 2);
    ASSERT_TRUE(readRawValue("CD", type, data));
    EXPECT_EQ(data.size(), std::strlen("d:\\Velmora") + 2);
    ASSERT_TRUE(readRawValue("InstType", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data.size(), 4u);
    // Stored as Japanese text whatever the system's code page: the same UTF-16 a Japanese
    // Windows stores for the A form, which any program reads back right.
    wchar_t stored[64] = {};
    DWORD size = sizeof stored;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zarvik\\Velmora", L"Dir", RRF_RT_REG_SZ, nullptr, stored,
                           &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(stored, L"C:\\ゲーム\\Zarvik\\Velmora");

    SetupEngine reader;
    std::strcpy(reader.installation.recordKeyPath, kRecordKey);
    ASSERT_TRUE(reader.installation.readRecord());
    EXPECT_STREQ(reader.installation.installDir, "C:\\ゲーム\\Zarvik\\Velmora");
    EXPECT_STREQ(reader.installation.sourceDir, "d:\\Velmora");
    EXPECT_EQ(reader.installation.installType, 2);
    EXPECT_FALSE(reader.installation.registryKey);
}

// The record's key as a standard user's HKLM keys are: Everyone may read it, and no
// one may change its values; the test keeps the rights to put it back and remove it.
class ReadOnlyRecordKey {
public:
    // P blocks inherited entries, which could otherwise bring write access back from the parent
    // key. Everyone gets read access; administrators get only the rights to change the access list
    // and to delete the key.
    ReadOnlyRecordKey() { ok_ = applyDacl("D:P(A;;KR;;;WD)(A;;WDSD;;;BA)"); }
    // Runs at the end of the test body, before TearDown, so the key is open to everyone again when
    // the record is removed.
    ~ReadOnlyRecordKey() { applyDacl("D:P(A;;KA;;;WD)"); }
    // A copy would restore full access as soon as it was destroyed, while the original still stood
    // for a read-only key.
    ReadOnlyRecordKey(const ReadOnlyRecordKey&) = delete;
    ReadOnlyRecordKey& operator=(const ReadOnlyRecordKey&) = delete;
    bool ok() const { return ok_; }

private:
    // Opens the key without creating it, so the record must be seeded first. Asking for WRITE_DAC
    // alone lets the same function work again after the restricted list is in place.
    static bool applyDacl(const char* sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
            return false;
        }
        HKEY key = nullptr;
        bool done = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, WRITE_DAC, &key) == ERROR_SUCCESS &&
                    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        // The conversion allocates the descriptor, and the caller has to release it with LocalFree
        // whether or not the key could be changed.
        LocalFree(descriptor);
        return done;
    }
    bool ok_ = false;
};

TEST_F(Record, ARecordThatMayOnlyBeReadIsRead) {
    DWORD type = 1;
    seedRecord({"C:\\Games\\Zarvik\\Velmora", "d:\\Velmora", &type});
    ReadOnlyRecordKey readOnly;
    ASSERT_TRUE(readOnly.ok());
    HKEY probe = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &probe), ERROR_ACCESS_DENIED)
        << "the key's values can still be changed";
    ASSERT_TRUE(engine_.installation.readRecord());
    EXPECT_STREQ(engine_.installation.installDir, "C:\\Games\\Zarvik\\Velmora");
    EXPECT_STREQ(engine_.installation.sourceDir, "d:\\Velmora");
    EXPECT_EQ(engine_.installation.installType, 1);
}

// A record is an installation when its Dir can be read, whatever CD and InstType hold:
// what cannot be read of them is taken as none.
TEST_F(Record, PartialRecordsAreReadAsFarAsTheyGoAndCountWhenTheyNameAFolder) {
    struct Case {
        const char* what;
        RecordSeed seed;
        bool found;
        const char* expectedDir;
        const char* expectedCd;
    };
    const Case cases[] = {
        {"no key", {}, false, "old-dir", "old-cd"},
        {"CD only", {nullptr, "D:\\B", nullptr}, false, "old-dir", "old-cd"},
        {"Dir only", {"C:\\A", nullptr, nullptr}, true, "C:\\A", ""},
        {"Dir and CD, no InstType", {"C:\\A", "D:\\B", nullptr}, true, "C:\\A", "D:\\B"},
    };
    for (const Case& c : cases) {
        if (c.seed.dir || c.seed.cd) seedRecord(c.seed); else removeRecord();
        SetupEngine engine;
        std::strcpy(engine.installation.recordKeyPath, kRecordKey);
        std::strcpy(engine.installation.installDir, "old-dir");
        std::strcpy(engine.installation.sourceDir, "old-cd");
        engine.installation.installType = 7;
        EXPECT_EQ(engine.installation.readRecord(), c.found) << c.what;
        if (c.found) EXPECT_EQ(engine.installation.installType, 0) << c.what;
        EXPECT_STREQ(engine.installation.installDir, c.expectedDir) << c.what;
        EXPECT_STREQ(engine.installation.sourceDir, c.expectedCd) << c.what;
        EXPECT_FALSE(engine.installation.registryKey) << c.what;
    }
}

// A folder held by its 8.3 form (a name code page 932 cannot hold) is stored by its real
// name where the system's own code page holds that name (a Western one), and by the held
// form where it does not (a Japanese system would read "?dition"). Either Dir, and an
// older record's 8.3 one, is read back as the form the program can hold.
TEST_F(Record, AFolderHeldByItsShortFormIsStoredByItsRealNameWhereTheSystemReadsIt) {
    TempFolder base{"record"};
    const std::wstring folder = fromShiftJis(base.path()) + L"\\\u00C9dition";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    wchar_t shortForm[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::string held = toShiftJis(shortForm);
    ASSERT_FALSE(held.empty());

    std::strcpy(engine_.installation.installDir, held.c_str());
    std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
    ASSERT_TRUE(engine_.installation.writeRecord());
    BOOL lost = FALSE;
    const bool systemHoldsTheName =
        GetACP() == CP_UTF8 ||
        (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00C9", -1, nullptr, 0, nullptr, &lost) > 0 && !lost);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    wchar_t stored[MAX_PATH + 2] = {};
    DWORD size = sizeof stored - sizeof(wchar_t);
    EXPECT_EQ(RegQueryValueExW(key, L"Dir", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(stored), systemHoldsTheName ? folder : std::wstring(shortForm));
    EXPECT_EQ(size, (std::wcslen(stored) + 2) * sizeof(wchar_t)) << "not the record's format";

    for (const std::wstring& dir : {folder, std::wstring(shortForm)}) {
        ASSERT_EQ(RegSetValueExW(key, L"Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                 static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        std::memset(engine_.installation.installDir, 0, sizeof engine_.installation.installDir);
        EXPECT_TRUE(engine_.installation.readRecord()) << toShiftJis(dir.c_str());
        EXPECT_EQ(std::string(engine_.installation.installDir), held);
    }
    RegCloseKey(key);
    RemoveDirectoryW(folder.c_str());
}

TEST_F(Record, ValueOfAnotherTypeIsReadByteForByte) {
    DWORD type = 1;
    seedRecord({nullptr, "D:\\Velmora", &type});
    const char binary[] = "C:\\Bin";
    ASSERT_TRUE(seedRawValue("Dir", REG_BINARY, binary, sizeof binary));
    ASSERT_TRUE(engine_.installation.readRecord());
    EXPECT_STREQ(engine_.installation.installDir, "C:\\Bin");
}

TEST_F(Record, TextValuesThatDoNotFitLeaveTerminatedFields) {
    DWORD type = 1;
    seedRecord({nullptr, "D:\\Velmora", &type});

    // No terminator, shorter than the field: read as a terminated string.
    ASSERT_TRUE(seedRawValue("Dir", REG_BINARY, "C:\\Raw", 6));
    std::memset(engine_.installation.installDir, 'x', sizeof engine_.installation.installDir);
    ASSERT_TRUE(engine_.installation.readRecord());
    EXPECT_STREQ(engine_.installation.installDir, "C:\\Raw");

    // 260 bytes without a terminator, and 300 bytes: neither fits, the field keeps its text.
    std::string full(260, 'a');
    std::string longer(300, 'b');
    for (const std::string* value : {&full, &longer}) {
        ASSERT_TRUE(seedRawValue("Dir", REG_BINARY, value->data(), static_cast<DWORD>(value->size())));
        std::strcpy(engine_.installation.installDir, "kept");
        EXPECT_FALSE(engine_.installation.readRecord()) << value->size();
        EXPECT_STREQ(engine_.installation.installDir, "kept");
        EXPECT_FALSE(engine_.installation.registryKey);
    }
}

TEST_F(Record, LongFoldersAreStoredWithTheByteAfterTheTerminatorWhileItFits) {
    // The byte after the terminator is stored while the field has it: up to 258 bytes.
    // A 259-byte folder fills the field and is stored with its terminator alone.
    struct Case {
        size_t length;
        size_t stored;
    };
    const Case cases[] = {{257, 259}, {258, 260}, {259, 260}};
    for (const Case& c : cases) {
        std::string folder = "C:\\" + std::string(c.length - 3, 'f');
        ASSERT_EQ(folder.size(), c.length);
        std::memset(engine_.installation.installDir, 'x', sizeof engine_.installation.installDir);
        std::memcpy(engine_.installation.installDir, folder.c_str(), folder.size() + 1);
        std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
        ASSERT_TRUE(engine_.installation.writeRecord()) << c.length;
        DWORD type = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(readRawValue("Dir", type, data)) << c.length;
        EXPECT_EQ(data.size(), c.stored) << c.length;
        SetupEngine reader;
        std::strcpy(reader.installation.recordKeyPath, kRecordKey);
        ASSERT_TRUE(reader.installation.readRecord()) << c.length;
        EXPECT_EQ(std::string(reader.installation.installDir), folder) << c.length;
    }
}

TEST_F(Record, DeleteKeyRemovesOnlyTheProductsKey) {
    DWORD type = 1;
    seedRecord({"C:\\A", "D:\\B", &type});
    EXPECT_TRUE(engine_.installation.deleteKey(kRecordKey));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_TRUE(keyExists(kMakerKey));
    EXPECT_FALSE(engine_.installation.deleteKey(kRecordKey));
}

}  // namespace
