/*
 * Turns the process's wide command line into a CommandLine record that holds the settings asked
 * for and, if something is wrong, one reason for refusal. readCommandLine drives the steps: split
 * the line, narrow each argument to Shift-JIS, then let parseArguments pass them one by one to
 * takeOption and check the combination at the end. The steps share that one record, and a bad
 * argument is noted in it through refuse instead of being returned as an error. parseArguments
 * appends to given and keeps a refusal it finds, so it needs a freshly initialised record.
 */
#include "app/command_line.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "app/product_profile.h"
#include "engine/code_page.h"
#include "engine/text_format.h"

// The order here is also the order of CommandLine::chosen. The positions index mainFileList
// (app/product_profile.cpp), where grd.pac stands at 1, vic.pac at 2 and mus.pac at 5, so moving
// an entry there means changing its number here.
const OptionalItem kOptionalItems[kOptionalItemCount] = {
    {"grd", 1},  // grd.pac
    {"vic", 2},  // vic.pac
    {"mus", 5},  // mus.pac
};

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The length of the module's own path (or that path without ".exe") at the start of an
// unquoted command line, when a blank or the line's end follows it; 0 otherwise. The
// system starts "C:\Program Files\…\x.exe" unquoted as that one program, while the
// first blank would cut it into a name and arguments.
size_t ownPathLength(const wchar_t* line, const wchar_t* modulePath) {
    // readCommandLine passes an empty path when the module's name could not be read; the caller
    // then cuts at the first blank.
    if (!modulePath || !*modulePath) return 0;
    const size_t full = std::wcslen(modulePath);
    const bool exe = full > 4 && CompareStringOrdinal(modulePath + full - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL;
    // The full path is tried first, then the one without ".exe"; a length of 0 marks that there is
    // no shorter form. For a line starting "C:\a\x.exe /S" the full form matches, while the short
    // one would fail because '.' follows it and not a blank.
    for (size_t length : {full, exe ? full - 4 : 0}) {
        if (length == 0) continue;
        // Counting up to the terminator first keeps line[length] and the comparison below inside a
        // line shorter than the path.
        size_t available = 0;
        while (available < length && line[available]) ++available;
        if (available < length || (line[length] && !isBlank(line[length]))) continue;
        if (CompareStringOrdinal(line, static_cast<int>(length), modulePath, static_cast<int>(length), TRUE) ==
            CSTR_EQUAL) {
            return length;
        }
    }
    return 0;
}

// ASCII only: option names and fixed values are ASCII, and a lead byte of a Shift-JIS
// character must never be folded.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y) return false;
    }
    // The loop stops at the shorter text's end, so only two texts that end together are equal:
    // "LOG" does not match "LOGS".
    return *a == *b;
}

void refuse(CommandLine& out, const char* format, const char* argument) {
    // The first reason is the one reported; later arguments are still read for /LOG.
    if (out.refusal[0]) return;
    if (!formatText(out.refusal, sizeof out.refusal, format, argument)) {
        copyText(out.refusal, sizeof out.refusal, "an argument too long to be read");
    }
}

// If the whole message does not fit, the argument is dropped before the detail, since the detail
// says what is wrong with the value.
void refuse(CommandLine& out, const char* format, const char* detail, const char* argument) {
    if (out.refusal[0]) return;
    if (!formatText(out.refusal, sizeof out.refusal, format, detail, argument) &&
        !formatText(out.refusal, sizeof out.refusal, format, detail, "(an argument too long to show)")) {
        copyText(out.refusal, sizeof out.refusal, "an argument too long to be read");
    }
}

// A whole path as the picker gives one: "X:", "X:\…" or "\\server\share…", with no
// character a folder name cannot hold (the control characters among them).
bool isWholeFolderPath(const char* path) {
    // The tests run left to right and stop at the first mismatch, so an empty or one-character
    // path is not read past its terminator.
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 (path[2] == '\0' || path[2] == '\\');
    bool share = path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\';
    if (!drive && !share) return false;
    // Starting at the third byte leaves the drive's own colon out of the check. Stepping by
    // character matters because the second byte of a Shift-JIS character can be 0x7C, the code of
    // '|'.
    for (const char* p = path + 2; *p; p = nextChar(p)) {
        if (static_cast<unsigned char>(*p) < 0x20 || std::strchr("\"*?<>|:", *p)) return false;
    }
    return true;
}

// The base holds at most kTextCapacity - 1 bytes, and so does the install folder made
// from it, <base>\<maker>\<product> (the install drops one trailing backslash first).
bool fitsAsInstallBase(const char* value, const char* argument, CommandLine& out) {
    // One byte of kTextCapacity is kept for the terminator.
    const size_t limit = kTextCapacity - 1;
    size_t length = std::strlen(value);
    char limits[256];
    if (length > limit) {
        formatText(limits, sizeof limits, "the base is %u bytes, over the %u a folder path may have",
                   static_cast<unsigned>(length), static_cast<unsigned>(limit));
        refuse(out, "bad value for /DIR (%s): %s", limits, argument);
        return false;
    }
    // A trailing backslash is not counted, as the install drops it: "D:\Games\" counts as 8 bytes.
    // With "Zarvik" and "Velmora", added is 2 + 6 + 7 = 15, the 2 being the separators, which
    // makes 23 in all.
    if (endsWithBackslash(value)) --length;
    const size_t added = 2 + std::strlen(productProfile.makerName) + std::strlen(productProfile.productFolder);
    if (length + added > limit) {
        formatText(limits, sizeof limits,
                   "the install folder <base>\\%s\\%s would be %u bytes, over the %u a folder path may have, so "
                   "the base may have at most %u",
                   productProfile.makerName, productProfile.productFolder, static_cast<unsigned>(length + added),
                   static_cast<unsigned>(limit), static_cast<unsigned>(limit - added));
        refuse(out, "bad value for /DIR (%s): %s", limits, argument);
        return false;
    }
    return true;
}

// Clears the defaults, which are all true, then sets what the list names: "grd,mus" gives true,
// false, true, and an empty list leaves nothing chosen. A repeated name does no harm, but an empty
// piece, as in "grd,", matches no name and fails. On failure the names read so far stay set, so
// the caller has to refuse the line.
bool takeItems(const char* list, CommandLine& out) {
    for (bool& chosen : out.chosen) chosen = false;
    if (!*list) return true;
    // The commas are overwritten with terminators below, so the work is done on a copy.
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

// "<hexadecimal handle>,<whole folder path>".
bool takeCleanup(const char* value, CommandLine& out) {
    // The loop condition rules out the terminator, which strchr would otherwise find at the end of
    // digits and take for a digit.
    uint32_t process = 0;
    const char* p = value;
    for (; *p && *p != ','; ++p) {
        const char* digits = "0123456789abcdef0123456789ABCDEF";
        const char* digit = std::strchr(digits, *p);
        // A handle has at most eight digits, leading zeros counted.
        if (!digit || p - value >= 8) return false;
        // The table holds the sixteen digits twice, in lower and in upper case, so the remainder
        // gives the value for both: 'A' is at index 26, which gives 10. "1A4" becomes 1, then 26,
        // then 420.
        process = process * 16 + static_cast<uint32_t>((digit - digits) % 16);
    }
    // Refuses a missing handle, a missing comma and a handle of zero before anything is written to
    // out.
    if (p == value || *p != ',' || process == 0 || !isWholeFolderPath(p + 1)) return false;
    out.cleanupProcess = process;
    return copyText(out.cleanupDir, sizeof out.cleanupDir, p + 1);
}

// Recognises /LOG=… from the text alone, before any parsing, so that readCommandLine can tell
// whether a lost character was in the log's name. The size test keeps index 4 in range.
bool isLogOption(const std::string& argument) {
    if (argument.size() < 5 || (argument[0] != '/' && argument[0] != '-') || argument[4] != '=') return false;
    const char name[] = {argument[1], argument[2], argument[3], '\0'};
    return equalsIgnoringCase(name, "LOG");
}

// Options of both programs, then those of the setup program alone.
enum class Name { Help, Silent, Log, Uninstall, Base, Items, Type, Cleanup, Unknown };
// Unknown must stay last: its value is the number of real options and the size of the seen array.
// A new option goes before it.
constexpr int kNameCount = static_cast<int>(Name::Unknown);

Name nameOf(ProgramKind program, const char* name) {
    if (equalsIgnoringCase(name, "?") || equalsIgnoringCase(name, "HELP")) return Name::Help;
    if (equalsIgnoringCase(name, "S")) return Name::Silent;
    if (equalsIgnoringCase(name, "LOG")) return Name::Log;
    // For the update program the setup's options are simply unknown, so /DIR is refused there like
    // a misspelt name.
    if (program != ProgramKind::Setup) return Name::Unknown;
    if (equalsIgnoringCase(name, "UNINSTALL")) return Name::Uninstall;
    if (equalsIgnoringCase(name, "DIR")) return Name::Base;
    if (equalsIgnoringCase(name, "ITEMS")) return Name::Items;
    if (equalsIgnoringCase(name, "TYPE")) return Name::Type;
    if (equalsIgnoringCase(name, "CLEANUP")) return Name::Cleanup;
    return Name::Unknown;
}

// Checks one argument in a fixed order (prefix, name, repetition, presence of a value) and only
// then stores it in out.
void takeOption(ProgramKind program, const char* argument, CommandLine& out, bool (&seen)[kNameCount]) {
    if (argument[0] != '/' && argument[0] != '-') {
        refuse(out, "not an option: %s", argument);
        return;
    }
    char name[32];
    const char* equals = std::strchr(argument, '=');
    // The name ends at the first '=', so "/LOG=a=b" has the name "LOG", 4 - 1 = 3 characters, and
    // the value "a=b". A name that does not fit the buffer cannot be a known one.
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
    // Unknown has been turned away above, so the index is within seen. The mark is set before the
    // value is checked, so a malformed option counts as given too.
    bool& given = seen[static_cast<int>(option)];
    if (given) {
        refuse(out, "option given twice: %s", argument);
        return;
    }
    given = true;
    const bool takesValue = option != Name::Help && option != Name::Silent && option != Name::Uninstall;
    // It is the '=' that counts, not the text after it: "/ITEMS=" passes with an empty value and
    // means no items, while "/ITEMS" is refused.
    if (takesValue != (equals != nullptr)) {
        refuse(out, takesValue ? "option needs a value (/NAME=value): %s" : "option takes no value: %s", argument);
        return;
    }
    const char* value = equals ? equals + 1 : "";
    switch (option) {
        case Name::Help:
            out.help = true;
            return;
        case Name::Silent:
            out.silent = true;
            return;
        case Name::Uninstall:
            out.uninstall = true;
            return;
        case Name::Log:
            // An empty name is refused because an empty logPath already means that none was given.
            if (!*value || std::strchr(value, '"') || !copyText(out.logPath, sizeof out.logPath, value)) {
                refuse(out, "bad value for /LOG: %s", argument);
            }
            return;
        case Name::Base:
            if (!isWholeFolderPath(value)) {
                refuse(out, "bad value for /DIR (a whole folder path such as D:\\Games): %s", argument);
                return;
            }
            if (!fitsAsInstallBase(value, argument, out)) return;
            // This cannot be too long: fitsAsInstallBase has held the value to kTextCapacity - 1
            // bytes.
            copyText(out.base, sizeof out.base, value);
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
        case Name::Cleanup:
            if (!takeCleanup(value, out)) refuse(out, "bad value for /CLEANUP (<process>,<install folder>): %s", argument);
            out.cleanup = true;
            return;
        case Name::Unknown:
            return;
    }
}

}  // namespace

std::vector<std::wstring> splitCommandLine(const wchar_t* line, const wchar_t* modulePath) {
    std::vector<std::wstring> arguments;
    const wchar_t* p = line ? line : L"";
    // The program's name: quoted up to the next quote, or its own path unquoted, or up
    // to the first blank, with no backslash rules.
    if (*p == L'"') {
        // Without a closing quote the name runs to the end of the line and there are no arguments.
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) ++p;
    } else if (size_t own = ownPathLength(p, modulePath)) {
        p += own;
    } else {
        while (*p && !isBlank(*p)) ++p;
    }
    for (;;) {
        while (isBlank(*p)) ++p;
        if (!*p) return arguments;
        std::wstring argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes, so /DIR="D:\My Games" stays in one piece.
        // An unclosed quote takes in the rest of the line.
        while (*p && (quoted || !isBlank(*p))) {
            if (*p == L'\\') {
                size_t run = 0;
                while (p[run] == L'\\') ++run;
                p += run;
                // Backslashes are special only right before a quote; elsewhere, as in a path, each
                // one is kept.
                if (*p != L'"') {
                    argument.append(run, L'\\');
                } else if (run % 2 == 0) {
                    argument.append(run / 2, L'\\');  // the quote is read next, as a quote
                } else if (quoted && (p[1] == L'\0' || isBlank(p[1]))) {
                    // The exception for a closing quote: in "D:\" the run is 1, so 1 / 2 + 1 keeps
                    // one backslash and the quote closes.
                    argument.append(run / 2 + 1, L'\\');
                    quoted = false;
                    ++p;
                } else {
                    // Any other odd run: each pair gives one backslash and the last one makes the
                    // quote literal, so \\\" becomes \".
                    argument.append(run / 2, L'\\');
                    argument += L'"';
                    ++p;
                }
            } else if (*p == L'"') {
                // Inside quotes, a doubled quote stands for one literal quote and the quoted part
                // goes on.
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
        // An empty pair of quotes still yields an argument, an empty one, which takeOption refuses
        // as not an option.
        arguments.push_back(argument);
    }
}

void parseArguments(ProgramKind program, const std::vector<std::string>& arguments, CommandLine& out) {
    out.argumentCount = static_cast<int>(arguments.size());
    bool seen[kNameCount] = {};
    for (const std::string& argument : arguments) {
        size_t used = std::strlen(out.given);
        if (!formatText(out.given + used, sizeof out.given - used, "%s%s", used ? " " : "", argument.c_str())) {
            copyText(out.given, sizeof out.given, "(too long to show)");
        }
        takeOption(program, argument.c_str(), out, seen);
    }
    // No arguments means the ordinary run with a window. Leaving here also keeps arguments[0]
    // below from being read in an empty list.
    if (arguments.empty()) return;
    const bool installOptions = out.haveBase || out.haveItems || out.type != InstallTypeChoice::Unchanged;
    // Combinations are checked after all arguments are read, so their order on the line does not
    // matter. As refuse keeps the first reason, a fault in a single argument wins over these.
    if (out.cleanup) {
        if (!out.silent || out.uninstall || installOptions) refuse(out, "%s takes /S and /LOG alone", "/CLEANUP");
    } else if (!out.silent && !out.uninstall) {
        // /? without /S ends here too, with help still set, so a caller has to look at help before
        // refusal.
        refuse(out, "an argument without /S: %s", arguments[0].c_str());
    } else if (out.uninstall && installOptions) {
        refuse(out, "%s takes no /DIR, /ITEMS or /TYPE", "/UNINSTALL");
    }
}

std::string shiftJisArgument(const std::wstring& wide, bool& lost) {
    // One UTF-16 unit takes at most two bytes in Shift-JIS; the extra byte is for the terminator.
    std::string narrow(wide.size() * 2 + 1, '\0');
    lost = !fromWide(&narrow[0], narrow.size(), wide.c_str());
    // The text is built again unit by unit, so that what can be converted stays readable in the
    // refusal and an option's name can still be recognised.
    if (lost) {
        size_t at = 0;
        for (wchar_t c : wide) {
            const wchar_t one[] = {c, L'\0'};
            char bytes[3];
            if (!fromWide(bytes, sizeof bytes, one)) copyText(bytes, sizeof bytes, "?");
            for (const char* b = bytes; *b; ++b) narrow[at++] = *b;
        }
        narrow[at] = '\0';
    }
    // Cuts the buffer to the text, so that size() in isLogOption counts real characters.
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
}

void readCommandLine(ProgramKind program, CommandLine& out) {
    std::vector<std::string> arguments;
    bool unreadable = false;
    bool logNameLost = false;
    std::wstring modulePath(32768, L'\0');
    DWORD moduleLength = GetModuleFileNameW(nullptr, &modulePath[0], static_cast<DWORD>(modulePath.size()));
    // GetModuleFileNameW returns 0 on failure and the buffer's size when the path was cut short;
    // either way the path is left empty instead of being compared in part.
    modulePath.resize(moduleLength < modulePath.size() ? moduleLength : 0);
    for (const std::wstring& wide : splitCommandLine(GetCommandLineW(), modulePath.c_str())) {
        bool lostHere = false;
        std::string narrow = shiftJisArgument(wide, lostHere);
        unreadable = unreadable || lostHere;
        logNameLost = logNameLost || (lostHere && isLogOption(narrow));
        arguments.push_back(narrow);
    }
    // Parsing comes first even for an unreadable line, because the refusal below quotes given and
    // needs the log path.
    parseArguments(program, arguments, out);
    // A character Shift-JIS cannot hold would name some other file or folder.
    if (unreadable) {
        // Such a log name is some other file's: the refusal goes to the default log.
        if (logNameLost) out.logPath[0] = '\0';
        // refuse would keep an earlier reason, so that one is cleared to let the lost character be
        // reported.
        out.refusal[0] = '\0';
        refuse(out, "an argument holds a character Shift-JIS (code page 932) cannot hold: %s", out.given);
    }
}
