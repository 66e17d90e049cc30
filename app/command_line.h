#pragma once
// The command line of a run from a deployment tool. Without arguments a program runs
// as it always has; any argument asks for a run without a window, which needs /S, except
// /UNINSTALL alone, which uninstalls with the setup's boxes and no dialog.
// Options may start with '/' or '-' and are read without regard to case; a value
// follows '=' and may be quoted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/installation.h"

enum class ProgramKind { Update, Setup };
enum class InstallTypeChoice { Unchanged, Full, Partial };

// The optional items the selection dialog offers, by the names /ITEMS takes, with the
// main-list position whose selection flag each sets.
struct OptionalItem {
    const char* name;
    int32_t position;
};
constexpr size_t kOptionalItemCount = 3;
extern const OptionalItem kOptionalItems[kOptionalItemCount];

struct CommandLine {
    int argumentCount = 0;
    bool silent = false;     // /S
    bool help = false;       // /? or /HELP: whatever else the line holds, only the help is given
    bool uninstall = false;  // /UNINSTALL
    bool haveBase = false;   // /DIR=<base>, as the folder picker sets it
    char base[kTextCapacity] = {};
    bool haveItems = false;  // /ITEMS=<list>; chosen follows kOptionalItems
    bool chosen[kOptionalItemCount] = {true, true, true};
    InstallTypeChoice type = InstallTypeChoice::Unchanged;  // /TYPE=full|partial
    char logPath[kTextCapacity] = {};                      // /LOG=<file>; empty: none given
    // /CLEANUP=<process>,<install folder>: the run of the clean-up copy that an uninstall
    // by the installed setup starts from the temporary folder. <process> is the handle
    // value, in hexadecimal, under which that uninstall's process came to this one.
    bool cleanup = false;
    uint32_t cleanupProcess = 0;
    char cleanupDir[kTextCapacity] = {};
    char given[2048] = {};    // the arguments, joined by spaces, for the log
    char refusal[1024] = {};  // why the command line is refused; empty when it is not
};

// Splits a command line into its arguments after the program's name, by the rules the
// platform's CommandLineToArgvW follows, with one exception: in a quoted argument, an
// odd run of backslashes right before a closing quote keeps its last backslash and the
// quote ends the argument ("D:\" is the drive root, not D: and a literal quote). A quote
// can never be part of a folder or file name, so nothing meant is lost. An unquoted
// program name is the module's own full path (modulePath, in any case, with or without
// ".exe") when the line begins with it and a blank or the end follows; otherwise it
// ends at the first blank.
std::vector<std::wstring> splitCommandLine(const wchar_t* commandLine, const wchar_t* modulePath);

// Reads arguments already in the program's code page. Every argument is looked at,
// so that a log path is found even on a line that is refused.
void parseArguments(ProgramKind program, const std::vector<std::string>& arguments, CommandLine& out);

// One argument of the wide command line in Shift-JIS (code page 932), whatever the
// system's code page. A character Shift-JIS cannot hold stands as '?', and lost says so.
std::string shiftJisArgument(const std::wstring& wide, bool& lost);

// The process's own command line, as the system hands it (the wide form), each
// argument turned into the program's code page. An argument that code page cannot
// hold is refused.
void readCommandLine(ProgramKind program, CommandLine& out);
