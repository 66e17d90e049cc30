#include "app/command_line.h"

#include <windows.h>

#include <cstring>

#include "engine/text_format.h"

const OptionalItem kOptionalItems[kOptionalItemCount] = {
    {"grd", 1},  // grd.pac
    {"vic", 2},  // vic.pac
    {"mus", 5},  // mus.pac
};

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// ASCII only: option names and fixed values are ASCII, and a lead byte of a Shift-JIS
// character must never be folded.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

void refuse(CommandLine& out, const char* format, const char* argument) {
    // The first reason is the one reported; later arguments are still read for /LOG.
    if (out.refusal[0]) return;
    if (!formatText(out.refusal, sizeof out.refusal, format, argument)) {
        copyText(out.refusal, sizeof out.refusal, "an argument too long to be read");
    }
}

// A whole path as the picker gives one: "X:", "X:\…" or "\\server\share…", with no
// character a folder name cannot hold.
bool isWholeFolderPath(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 (path[2] == '\0' || path[2] == '\\');
    bool share = path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\';
    if (!drive && !share) return false;
    for (const char* p = path + 2; *p; p = CharNextA(p)) {
        if (std::strchr("\"*?<>|:", *p)) return false;
    }
    return true;
}

bool takeItems(const char* list, CommandLine& out) {
    for (bool& chosen : out.chosen) chosen = false;
    if (!*list) return true;
    char copy[kTextCapacity];
    if (!copyText(copy, sizeof copy, list)) return false;
    for (char* start = copy;;) {
        char* comma = std::strchr(start, ',');
        if (comma) *comma = '\0';
        bool known = false;
        for (size_t i = 0; i < kOptionalItemCount; ++i) {
            if (equalsIgnoringCase(start, kOptionalItems[i].name)) out.chosen[i] = known = true;
        }
        if (!known) return false;
        if (!comma) return true;
        start = comma + 1;
    }
}

// Options of both programs, then those of the setup program alone.
enum class Name { Silent, Log, Uninstall, Base, Items, Type, Unknown };

Name nameOf(ProgramKind program, const char* name) {
    if (equalsIgnoringCase(name, "S")) return Name::Silent;
    if (equalsIgnoringCase(name, "LOG")) return Name::Log;
    if (program != ProgramKind::Setup) return Name::Unknown;
    if (equalsIgnoringCase(name, "UNINSTALL")) return Name::Uninstall;
    if (equalsIgnoringCase(name, "DIR")) return Name::Base;
    if (equalsIgnoringCase(name, "ITEMS")) return Name::Items;
    if (equalsIgnoringCase(name, "TYPE")) return Name::Type;
    return Name::Unknown;
}

void takeOption(ProgramKind program, const char* argument, CommandLine& out, bool (&seen)[7]) {
    if (argument[0] != '/' && argument[0] != '-') {
        refuse(out, "not an option: %s", argument);
        return;
    }
    char name[32];
    const char* equals = std::strchr(argument, '=');
    size_t nameLength = equals ? static_cast<size_t>(equals - argument - 1) : std::strlen(argument + 1);
    if (!formatText(name, sizeof name, "%.*s", static_cast<int>(nameLength), argument + 1)) {
        refuse(out, "unknown option: %s", argument);
        return;
    }
    const Name option = nameOf(program, name);
    if (option == Name::Unknown) {
        refuse(out, "unknown option: %s", argument);
        return;
    }
    bool& given = seen[static_cast<int>(option)];
    if (given) {
        refuse(out, "option given twice: %s", argument);
        return;
    }
    given = true;
    const bool takesValue = option != Name::Silent && option != Name::Uninstall;
    if (takesValue != (equals != nullptr)) {
        refuse(out, takesValue ? "option needs a value (/NAME=value): %s" : "option takes no value: %s", argument);
        return;
    }
    const char* value = equals ? equals + 1 : "";
    switch (option) {
        case Name::Silent:
            out.silent = true;
            return;
        case Name::Uninstall:
            out.uninstall = true;
            return;
        case Name::Log:
            if (!*value || std::strchr(value, '"') || !copyText(out.logPath, sizeof out.logPath, value)) {
                refuse(out, "bad value for /LOG: %s", argument);
            }
            return;
        case Name::Base:
            if (!isWholeFolderPath(value) || !copyText(out.base, sizeof out.base, value)) {
                refuse(out, "bad value for /DIR (a whole folder path such as D:\\Games): %s", argument);
                return;
            }
            // As the picker leaves a drive root: "D:\" becomes "D:".
            if (std::strlen(out.base) == 3 && out.base[1] == ':') out.base[2] = '\0';
            out.haveBase = true;
            return;
        case Name::Items:
            if (!takeItems(value, out)) refuse(out, "bad value for /ITEMS (grd, vic, mus, comma-separated): %s", argument);
            out.haveItems = true;
            return;
        case Name::Type:
            if (equalsIgnoringCase(value, "full")) {
                out.type = InstallTypeChoice::Full;
            } else if (equalsIgnoringCase(value, "partial")) {
                out.type = InstallTypeChoice::Partial;
            } else {
                refuse(out, "bad value for /TYPE (full or partial): %s", argument);
            }
            return;
        case Name::Unknown:
            return;
    }
}

}  // namespace

std::vector<std::wstring> splitCommandLine(const wchar_t* line) {
    std::vector<std::wstring> arguments;
    const wchar_t* p = line ? line : L"";
    // The program's name: quoted up to the next quote, or up to the first blank, with
    // no backslash rules.
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) ++p;
    } else {
        while (*p && !isBlank(*p)) ++p;
    }
    for (;;) {
        while (isBlank(*p)) ++p;
        if (!*p) return arguments;
        std::wstring argument;
        bool quoted = false;
        while (*p && (quoted || !isBlank(*p))) {
            if (*p == L'\\') {
                size_t run = 0;
                while (p[run] == L'\\') ++run;
                p += run;
                if (*p != L'"') {
                    argument.append(run, L'\\');
                } else if (run % 2 == 0) {
                    argument.append(run / 2, L'\\');  // the quote is read next, as a quote
                } else if (quoted && (p[1] == L'\0' || isBlank(p[1]))) {
                    argument.append(run / 2 + 1, L'\\');
                    quoted = false;
                    ++p;
                } else {
                    argument.append(run / 2, L'\\');
                    argument += L'"';
                    ++p;
                }
            } else if (*p == L'"') {
                if (quoted && p[1] == L'"') {
                    argument += L'"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                argument += *p++;
            }
        }
        arguments.push_back(argument);
    }
}

void parseArguments(ProgramKind program, const std::vector<std::string>& arguments, CommandLine& out) {
    out.argumentCount = static_cast<int>(arguments.size());
    bool seen[7] = {};
    for (const std::string& argument : arguments) {
        size_t used = std::strlen(out.given);
        if (!formatText(out.given + used, sizeof out.given - used, "%s%s", used ? " " : "", argument.c_str())) {
            copyText(out.given, sizeof out.given, "(too long to show)");
        }
        takeOption(program, argument.c_str(), out, seen);
    }
    if (arguments.empty()) return;
    if (!out.silent) {
        refuse(out, out.uninstall ? "%s needs /S" : "an argument without /S: %s",
               out.uninstall ? "/UNINSTALL" : arguments[0].c_str());
    } else if (out.uninstall && (out.haveBase || out.haveItems || out.type != InstallTypeChoice::Unchanged)) {
        refuse(out, "%s takes no /DIR, /ITEMS or /TYPE", "/UNINSTALL");
    }
}

void readCommandLine(ProgramKind program, CommandLine& out) {
    std::vector<std::string> arguments;
    bool unreadable = false;
    for (const std::wstring& wide : splitCommandLine(GetCommandLineW())) {
        BOOL lost = FALSE;
        int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lost);
        std::string narrow(length > 0 ? static_cast<size_t>(length) : 1, '\0');
        if (length > 0) {
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &narrow[0], length, nullptr, &lost);
        }
        narrow.resize(narrow.size() - 1);
        if (length == 0 || lost) unreadable = true;
        arguments.push_back(narrow);
    }
    parseArguments(program, arguments, out);
    // A character the code page cannot hold would reach the ANSI calls as some other name.
    if (unreadable) {
        out.refusal[0] = '\0';
        refuse(out, "an argument holds a character the system's code page cannot hold: %s", out.given);
    }
}
