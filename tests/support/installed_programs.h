#pragma once
// The game's entry in the system's list of installed programs, read and seeded from
// outside the programs, and the list as Wine's own reader of it prints it.
#include <windows.h>

#include <map>
#include <string>

namespace testing_support {

// The entry's key below HKLM, in the 32-bit view.
extern const char* const kEntryKey;

// Every value of the entry by name: a text as its characters (with "<unterminated>"
// after them when the stored data has no terminator), a number as "dword:<n>", any other
// type as "type <n>". Empty when no entry stands.
std::map<std::wstring, std::wstring> entryValues();
// One value of the entry as entryValues gives it; "<missing>" when there is none.
std::wstring entryValue(const wchar_t* name);
void removeEntry();
// An entry of text values, as a run killed part-way may leave one.
void seedEntry(const std::map<std::wstring, std::wstring>& texts);
// One value of the entry made a DWORD, whatever it was.
bool setEntryNumber(const wchar_t* name, DWORD number);

// What `uninstaller --list` prints, one "key|||DisplayName" line per program, in UTF-16
// read from its output in code page 932. "<not run>" when it could not be run to its end.
std::wstring installedProgramsList();

// Today's date as the entry's InstallDate spells it, yyyymmdd.
std::wstring todayAsInstallDate();

}  // namespace testing_support
