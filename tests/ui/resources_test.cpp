// The program's resources as compiled: dialog 105 byte for byte as designed, the
// Japanese version resource, the icon.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/control_ids.h"

namespace {

// Reads a standard DLGTEMPLATE and its items.
class TemplateReader {
public:
    explicit TemplateReader(const uint8_t* data) : at_(data), start_(data) {}
    uint16_t word() {
        uint16_t value = static_cast<uint16_t>(at_[0] | (at_[1] << 8));
        at_ += 2;
        return value;
    }
    uint32_t dword() {
        uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    int16_t coordinate() { return static_cast<int16_t>(word()); }
    std::wstring text() {
        std::wstring value;
        for (uint16_t c = word(); c != 0; c = word()) value += static_cast<wchar_t>(c);
        return value;
    }
    // A name or ordinal field: 0xFFFF and an ordinal, or a text.
    std::wstring nameOrOrdinal() {
        if (at_[0] == 0xFF && at_[1] == 0xFF) {
            word();
            return L"#" + std::to_wstring(word());
        }
        return text();
    }
    void alignToDword() {
        while ((at_ - start_) % 4) ++at_;
    }

private:
    const uint8_t* at_;
    const uint8_t* start_;
};

struct Item {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::wstring windowClass, text;
};

TEST(Resources, Dialog105IsTheStandardTemplateAsDesigned) {
    HRSRC found = FindResourceExA(nullptr, reinterpret_cast<LPCSTR>(RT_DIALOG), MAKEINTRESOURCEA(IDD_UPDATE),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(found, nullptr) << "dialog 105 in Japanese (0x0411)";
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(data, nullptr);
    ASSERT_FALSE(data[0] == 1 && data[2] == 0xFF && data[3] == 0xFF) << "an extended template";

    TemplateReader read(data);
    EXPECT_EQ(read.dword(), 0x80C000C0u);
    EXPECT_EQ(read.dword(), 0u);  // extended style
    uint16_t count = read.word();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read.coordinate(), 0);
    EXPECT_EQ(read.coordinate(), 0);
    EXPECT_EQ(read.coordinate(), 187);
    EXPECT_EQ(read.coordinate(), 51);
    EXPECT_EQ(read.nameOrOrdinal(), L"");  // no menu
    EXPECT_EQ(read.nameOrOrdinal(), L"");  // the standard dialog class
    EXPECT_EQ(read.text(), L"ﾀﾞｲｱﾛｸﾞ");
    EXPECT_EQ(read.word(), 9);
    EXPECT_EQ(read.text(), L"ＭＳ Ｐゴシック");

    std::vector<Item> items;
    for (uint16_t i = 0; i < count; ++i) {
        read.alignToDword();
        Item item;
        item.style = read.dword();
        read.dword();
        item.x = read.coordinate();
        item.y = read.coordinate();
        item.cx = read.coordinate();
        item.cy = read.coordinate();
        item.id = read.word();
        item.windowClass = read.nameOrOrdinal();
        item.text = read.nameOrOrdinal();
        uint16_t extra = read.word();
        EXPECT_EQ(extra, 0);
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), 3u);
    const Item expected[] = {
        {0x50010001, 7, 30, 78, 14, IDC_UPDATE, L"#128", L"アップデート"},
        {0x50010000, 102, 30, 78, 14, IDCANCEL, L"#128", L"ｷｬﾝｾﾙ"},
        {0x50020000, 7, 7, 173, 20, IDC_QUESTION, L"#130", L"Static"},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].style, expected[i].style) << i;
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].x, expected[i].x) << i;
        EXPECT_EQ(items[i].y, expected[i].y) << i;
        EXPECT_EQ(items[i].cx, expected[i].cx) << i;
        EXPECT_EQ(items[i].cy, expected[i].cy) << i;
        EXPECT_EQ(items[i].windowClass, expected[i].windowClass) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
    }
}

TEST(Resources, JapaneseVersionResourceGives1011) {
    HRSRC found = FindResourceExA(nullptr, reinterpret_cast<LPCSTR>(RT_VERSION), MAKEINTRESOURCEA(1),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(found, nullptr);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    DWORD size = SizeofResource(nullptr, found);
    // VS_FIXEDFILEINFO follows its signature.
    const VS_FIXEDFILEINFO* fixed = nullptr;
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        const VS_FIXEDFILEINFO* candidate = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
        if (candidate->dwSignature == 0xFEEF04BD) {
            fixed = candidate;
            break;
        }
    }
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010001u);
}

TEST(Resources, IconAndManifestArePresent) {
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PRODUCT)), nullptr);
    HRSRC manifest = FindResourceA(nullptr, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MANIFEST));
    ASSERT_NE(manifest, nullptr);
    std::string text(static_cast<const char*>(LockResource(LoadResource(nullptr, manifest))),
                     SizeofResource(nullptr, manifest));
    EXPECT_NE(text.find("e2011457-1546-43c5-a5fe-008deee3d3f0"), std::string::npos) << "Windows Vista";
    EXPECT_NE(text.find("35138b9a-5d96-4fbd-8e2d-a2440225f93a"), std::string::npos) << "Windows 7";
    EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
}

}  // namespace
