// The program's resources as compiled: dialog 105 byte for byte as designed, the
// Japanese version resource, the icon; and which dialogs each of the two programs
// carries, read from the built executables.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/control_ids.h"

namespace {

// Reads a standard DLGTEMPLATE and its items.
class TemplateReader {
public:
    // No length is kept, so the reads must follow the template's own order and counts: a field
    // left out puts every later one in the wrong place.
    explicit TemplateReader(const uint8_t* data) : at_(data), start_(data) {}
    // Low byte first: C0 00 gives 0x00C0. The other reads are built on this one, so they all move
    // on by whole words.
    uint16_t word() {
        uint16_t value = static_cast<uint16_t>(at_[0] | (at_[1] << 8));
        at_ += 2;
        return value;
    }
    // The low word is read in a statement of its own, since C++ does not fix which side of | is
    // evaluated first. Words 0x00C0 and 0x80C0 give 0x80C000C0.
    uint32_t dword() {
        uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    int16_t coordinate() { return static_cast<int16_t>(word()); }
    // The closing zero word is consumed too, so the next read starts at the next field. An empty
    // text is that one word and gives "".
    std::wstring text() {
        std::wstring value;
        for (uint16_t c = word(); c != 0; c = word()) value += static_cast<wchar_t>(c);
        return value;
    }
    // A name or ordinal field: 0xFFFF and an ordinal, or a text.
    std::wstring nameOrOrdinal() {
        // The marker is looked at without moving, because in a plain text these two bytes are
        // already its first character. Bytes FF FF 80 00 give "#128".
        if (at_[0] == 0xFF && at_[1] == 0xFF) {
            word();
            return L"#" + std::to_wstring(word());
        }
        return text();
    }
    // Counted from the template's start, not from the memory address: at offset 70 it skips two
    // bytes to 72, at 72 none.
    void alignToDword() {
        while ((at_ - start_) % 4) ++at_;
    }

private:
    const uint8_t* at_;
    // Never moves; the base that alignToDword measures from.
    const uint8_t* start_;
};

// The class is kept as nameOrOrdinal gives it: "#128" for the system's button, "#130" for its
// static, or a class name.
struct Item {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::wstring windowClass, text;
};

// One control of a standard template, up to its count of creation-data bytes.
Item readItem(TemplateReader& read) {
    // The item before ends in texts of any length, while a standard template starts each item on a
    // four-byte boundary.
    read.alignToDword();
    Item item;
    item.style = read.dword();
    // The extended style, read only to keep the place.
    read.dword();
    item.x = read.coordinate();
    item.y = read.coordinate();
    item.cx = read.coordinate();
    item.cy = read.coordinate();
    item.id = read.word();
    item.windowClass = read.nameOrOrdinal();
    item.text = read.nameOrOrdinal();
    // The creation-data count is still unread here. The caller must take that word before it calls
    // again for the next item.
    return item;
}

TEST(Resources, Dialog105IsTheStandardTemplateAsDesigned) {
    // A null module means the running test program, so this is the copy of the dialog linked into
    // the tests.
    HRSRC found = FindResourceExA(nullptr, reinterpret_cast<LPCSTR>(RT_DIALOG), MAKEINTRESOURCEA(IDD_UPDATE),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(found, nullptr) << "dialog 105 in Japanese (0x0411)";
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(data, nullptr);
    // An extended template opens with the words 1 and 0xFFFF and lays its fields out differently,
    // so the reader must not start on one.
    ASSERT_FALSE(data[0] == 1 && data[2] == 0xFF && data[3] == 0xFF) << "an extended template";

    TemplateReader read(data);
    // The DS_SETFONT bit (0x40) in this style is what puts a point size and a face name after the
    // title.
    EXPECT_EQ(read.dword(), 0x80C000C0u);
    EXPECT_EQ(read.dword(), 0u);  // extended style
    uint16_t count = read.word();
    EXPECT_EQ(count, 3);
    // Position, then width and height, in dialog units rather than pixels.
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
        Item item = readItem(read);
        // A count above zero would be followed by that many bytes, which nothing here skips, so
        // the items after it would be misread.
        uint16_t extra = read.word();
        EXPECT_EQ(extra, 0);
        items.push_back(item);
    }
    // Must stop the test, because the loop below indexes three items and the check of count above
    // lets it go on.
    ASSERT_EQ(items.size(), 3u);
    // In the template's order, which is also the order of the Tab key. The system's ordinals are
    // 128 for a button and 130 for a static.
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
    // The block's header and key come first, so the signature is searched for in steps of four,
    // the block's alignment. Adding the structure's size on the left keeps the whole structure
    // inside the resource, and a resource smaller than it gives no pass at all.
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        const VS_FIXEDFILEINFO* candidate = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
        if (candidate->dwSignature == 0xFEEF04BD) {
            fixed = candidate;
            break;
        }
    }
    ASSERT_NE(fixed, nullptr);
    // Each half holds two numbers of 16 bits: 0x00010000 is 1.0 and 0x00010001 is 1.1, together
    // 1.0.1.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010001u);
}

TEST(Resources, IconAndManifestArePresent) {
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PRODUCT)), nullptr);
    HRSRC manifest = FindResourceA(nullptr, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MANIFEST));
    ASSERT_NE(manifest, nullptr);
    // Resource data has no closing zero, so the length must come from SizeofResource.
    std::string text(static_cast<const char*>(LockResource(LoadResource(nullptr, manifest))),
                     SizeofResource(nullptr, manifest));
    EXPECT_NE(text.find("e2011457-1546-43c5-a5fe-008deee3d3f0"), std::string::npos) << "Windows Vista";
    EXPECT_NE(text.find("35138b9a-5d96-4fbd-8e2d-a2440225f93a"), std::string::npos) << "Windows 7";
}

// A program's executable loaded for its resources only.
class ProgramResources {
public:
    // Loaded as a data file, the program is mapped without running its code or loading the DLLs it
    // imports. A failed load leaves module_ null.
    explicit ProgramResources(const char* exeName)
        : module_(LoadLibraryExA((testing_support::exeFolder() + "\\" + exeName).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE)) {}
    ~ProgramResources() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;
    // Null when the load failed. The resource calls take null for the running program, so they
    // would then answer from the test's own resources.
    HMODULE module() const { return module_; }

    // The enumeration finishes before it returns, so the callback may write to this local set
    // through its address.
    std::set<int> dialogIds() const {
        std::set<int> ids;
        EnumResourceNamesA(module_, reinterpret_cast<LPCSTR>(RT_DIALOG), collectId, reinterpret_cast<LONG_PTR>(&ids));
        return ids;
    }
    // The result points into the mapped module and is valid only while this object lives; null
    // when there is no such dialog.
    const uint8_t* dialog(int id) const {
        HRSRC found = FindResourceExA(module_, reinterpret_cast<LPCSTR>(RT_DIALOG), MAKEINTRESOURCEA(id),
                                      MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
        if (!found) return nullptr;
        return static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    }

    // The manifest the loader reads when the program starts; "" when there is none.
    std::string manifest() const {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MANIFEST));
        if (!found) return "";
        const char* text = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return text ? std::string(text, SizeofResource(module_, found)) : "";
    }

private:
    // A resource named by text instead of a number is recorded as -1, so a comparison with the
    // expected set fails rather than missing it. Returning TRUE keeps the enumeration going.
    static BOOL CALLBACK collectId(HMODULE, LPCSTR, LPSTR name, LONG_PTR data) {
        reinterpret_cast<std::set<int>*>(data)->insert(IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1);
        return TRUE;
    }
    HMODULE module_;
};

// Holds copies of the texts, so it stays usable after the program's module is freed.
struct Template {
    uint32_t style = 0;
    uint16_t fontSize = 0;
    std::wstring face;
    std::map<int, Item> items;  // by control id; unnamed statics (-1) are left out
};

// Needs a standard template whose style carries a font: the size and face are read without looking
// at the style. The fields not kept are still read, in their order, to reach the next one.
Template readTemplate(const uint8_t* data) {
    Template result;
    TemplateReader read(data);
    result.style = read.dword();
    read.dword();
    uint16_t count = read.word();
    // The dialog's position and size, followed by its menu, its class and its title.
    for (int i = 0; i < 4; ++i) read.coordinate();
    read.nameOrOrdinal();
    read.nameOrOrdinal();
    read.text();
    result.fontSize = read.word();
    result.face = read.text();
    for (uint16_t i = 0; i < count; ++i) {
        Item item = readItem(read);
        // The creation-data count, dropped; an item with such data would put the reader out of
        // step.
        read.word();
        // The id -1 is 0xFFFF as a word and may stand on several statics, which would overwrite
        // each other in the map. Any other id used twice keeps its last item and so lowers the
        // map's size.
        if (item.id != 0xFFFF) result.items[item.id] = item;
    }
    return result;
}

TEST(ProgramResources, TheUpdaterCarriesOnlyDialog105AndTheSetupProgramItsTwoDialogs) {
    ProgramResources updater("VelmoraUpdate.exe");
    ASSERT_NE(updater.module(), nullptr);
    // Comparing whole sets fails for an extra dialog as well as for a missing one.
    EXPECT_EQ(updater.dialogIds(), std::set<int>({IDD_UPDATE}));

    ProgramResources setup("VelmoraSetup.exe");
    ASSERT_NE(setup.module(), nullptr);
    EXPECT_EQ(setup.dialogIds(), std::set<int>({IDD_SETUP, IDD_SELECTION}));
}

// The element's text from its opening "<name" to its end, or "" when it is not there
// exactly once.
std::string onlyElement(const std::string& xml, const std::string& name) {
    // The space after the name keeps "<dpiAware " from matching a longer name such as
    // dpiAwareness, and means the element must have attributes. The second search, from one
    // character on, finds a repeat.
    size_t start = xml.find("<" + name + " ");
    if (start == std::string::npos || xml.find("<" + name + " ", start + 1) != std::string::npos) return "";
    // Ends at the first ">", so what comes back is the opening tag alone, that sign included.
    size_t end = xml.find(">", start);
    return end == std::string::npos ? "" : xml.substr(start, end + 1 - start);
}

// Read from the built programs with the loader's own resource calls: the manifest as
// Windows will see it, not the source it was made from.
TEST(ProgramResources, BothProgramsAskForAdministratorsRightsAndKeepTheirSupportedSystems) {
    for (const char* exe : {"VelmoraUpdate.exe", "VelmoraSetup.exe"}) {
        ProgramResources program(exe);
        ASSERT_NE(program.module(), nullptr) << exe;
        const std::string manifest = program.manifest();
        ASSERT_NE(manifest, "") << exe << " has no manifest";

        const std::string level = onlyElement(manifest, "requestedExecutionLevel");
        // An element that is absent or repeated comes back as "", where nothing is found, so it
        // fails here too.
        EXPECT_NE(level.find("level=\"requireAdministrator\""), std::string::npos) << exe << ": " << level;
        EXPECT_NE(level.find("uiAccess=\"false\""), std::string::npos) << exe << ": " << level;
        // Windows takes the level only inside the v3 trust section's privileges.
        const std::string trust = onlyElement(manifest, "trustInfo");
        EXPECT_NE(trust.find("xmlns=\"urn:schemas-microsoft-com:asm.v3\""), std::string::npos) << exe << ": " << trust;
        const size_t trustAt = manifest.find(trust), levelAt = manifest.find(level);
        const size_t privilegesAt = manifest.find("<requestedPrivileges>"), privilegesEnd = manifest.find("</requestedPrivileges>");
        const size_t trustEnd = manifest.find("</trustInfo>");
        // The positions must rise from the trust section's start to its end. A missing
        // <requestedPrivileges> gives npos, the largest value, which is not below levelAt, and the
        // check fails.
        EXPECT_TRUE(trustAt < privilegesAt && privilegesAt < levelAt && levelAt < privilegesEnd && privilegesEnd < trustEnd)
            << exe << ": " << manifest;

        EXPECT_NE(manifest.find("<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"), std::string::npos)
            << exe << ": Windows Vista";
        EXPECT_NE(manifest.find("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"), std::string::npos)
            << exe << ": Windows 7";
        // Laid out at the display's DPI rather than stretched: the system DPI setting, in
        // the namespace Windows reads it from.
        const std::string dpiAware = onlyElement(manifest, "dpiAware");
        EXPECT_NE(dpiAware.find("xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\""), std::string::npos)
            << exe << ": " << dpiAware;
        // The tag already ends in ">", so the value must follow it directly, with no space or line
        // break.
        EXPECT_NE(manifest.find(dpiAware + "true</dpiAware>"), std::string::npos) << exe << ": " << manifest;
    }
}

TEST(ProgramResources, SetupDialogCarriesTheMainDialogsControlsButTheUpdateInTheUpdateDialogsFont) {
    ProgramResources setup("VelmoraSetup.exe");
    const uint8_t* data = setup.dialog(IDD_SETUP);
    ASSERT_NE(data, nullptr) << "the setup dialog in Japanese (0x0411)";
    Template setupDialog = readTemplate(data);
    EXPECT_EQ(setupDialog.fontSize, 9);
    EXPECT_EQ(setupDialog.face, L"ＭＳ Ｐゴシック");
    EXPECT_EQ(setupDialog.style & WS_SYSMENU, 0u) << "no close box, as in the update dialog";

    // The progress bar is a common control without an ordinal, so its class is stored by name.
    const std::wstring button = L"#128", staticText = L"#130", progress = L"msctls_progress32";
    const std::map<int, std::wstring> kinds = {
        {IDCANCEL, button},          {IDC_INSTALL, button},      {IDC_LAUNCH, button},
        {IDC_EXIT, button},          {IDC_BROWSE, button},       {IDC_INSTALL_PATH, staticText},
        {IDC_PROGRESS, progress},    {IDC_README, button},       {IDC_UNINSTALL, button},
        {IDC_BOLD_WHITE, staticText},
        {IDC_BOLD_BLACK, staticText}, {IDC_STATUS0, staticText}, {IDC_MANUAL, button},
        {IDC_STATUS1, staticText},
    };
    for (const auto& [id, kind] : kinds) {
        auto found = setupDialog.items.find(id);
        // Must stop the test, since the iterator is used just below.
        ASSERT_NE(found, setupDialog.items.end()) << "control " << id;
        // Class names are case-insensitive; windres stores them in capitals.
        EXPECT_EQ(_wcsicmp(found->second.windowClass.c_str(), kind.c_str()), 0)
            << "control " << id << ": " << std::string(found->second.windowClass.begin(), found->second.windowClass.end());
        EXPECT_TRUE(found->second.style & WS_VISIBLE) << "control " << id;
    }
    // The setup program updates nothing: its folder is the disc's, no update folder.
    for (int id : {IDC_UPDATE, IDC_QUESTION}) EXPECT_EQ(setupDialog.items.count(id), 0u) << "control " << id;
    // Every expected id was found above, so equal sizes mean there is no further one. Counted
    // before the lookups with [], which would add an entry for a missing id.
    EXPECT_EQ(setupDialog.items.size(), kinds.size()) << "a control the main dialog does not know";
    EXPECT_EQ(setupDialog.items[IDC_INSTALL].text, L"インストール");
    EXPECT_EQ(setupDialog.items[IDCANCEL].text, L"ｷｬﾝｾﾙ");
}

TEST(ProgramResources, SelectionDialogHasItsButtonsAndAutoCheckBoxes) {
    ProgramResources setup("VelmoraSetup.exe");
    const uint8_t* data = setup.dialog(IDD_SELECTION);
    ASSERT_NE(data, nullptr) << "dialog 109 in Japanese (0x0411)";
    Template selection = readTemplate(data);
    EXPECT_EQ(selection.fontSize, 9);
    EXPECT_EQ(selection.face, L"ＭＳ Ｐゴシック");
    // For a missing id [] adds an empty item, whose class "" fails the check.
    EXPECT_EQ(selection.items[IDC_REQUIRED_SPACE].windowClass, L"#130");
    for (int id : {IDC_SELECTION_START, IDC_SELECTION_CANCEL, IDC_INSTALL_TYPE}) {
        EXPECT_EQ(selection.items[id].windowClass, L"#128") << id;
        // The type is the style's low four bits: 0 is a push button and 1 the default one, and
        // either will do.
        EXPECT_LE(selection.items[id].style & BS_TYPEMASK, static_cast<uint32_t>(BS_DEFPUSHBUTTON)) << id;
    }
    for (int id : {IDC_ITEM_BASE, IDC_ITEM_GRD, IDC_ITEM_MUS, IDC_ITEM_VIC}) {
        EXPECT_EQ(selection.items[id].windowClass, L"#128") << id;
        // An auto check box changes its own mark when clicked, with no help from the dialog
        // procedure.
        EXPECT_EQ(selection.items[id].style & BS_TYPEMASK, static_cast<uint32_t>(BS_AUTOCHECKBOX)) << id;
    }
    // The eight ids checked above. An absent one has already failed by its class, so this catches
    // a control too many.
    EXPECT_EQ(selection.items.size(), 8u);
}

}  // namespace
