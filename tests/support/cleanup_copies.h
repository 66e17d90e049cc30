#pragma once
// What an uninstall by the installed setup leaves behind it: the clean-up copy it starts,
// the copy's folder under the temporary folder, and the removals it leaves for the next
// restart, as a test finds and puts them back.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace testing_support {

std::wstring temporaryFolder();
// Where the install puts the setup that stays with the game, whatever the base:
// <common application data>\Zarvik\Velmora\VelmoraSetup.exe, in Shift-JIS.
std::string installedSetup();
std::string installedSetupFolder();
// The clean-up folders in the temporary folder: VelmoraSetup.<random>.
std::set<std::wstring> cleanupFolders();
// What the system is to do at the next restart, as MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT leaves it: pairs of a "\??\" path and its new name, empty
// for a removal. Empty when nothing is pending.
std::vector<std::wstring> pendingRenames();
void restorePendingRenames(const std::vector<std::wstring>& entries);
bool removalPending(const std::vector<std::wstring>& entries, const std::wstring& path);

// The process named VelmoraSetup.exe that the given process started, opened to be waited
// for, suspended and resumed; null when there is none.
HANDLE childOf(DWORD parent);

// What an uninstall by the installed setup leaves for the restart is the test's to put
// back: the clean-up folders made since it was constructed go, and the pending list is
// as it was.
class RestartLeftovers {
public:
    RestartLeftovers();
    ~RestartLeftovers();
    RestartLeftovers(const RestartLeftovers&) = delete;
    RestartLeftovers& operator=(const RestartLeftovers&) = delete;
    std::vector<std::wstring> madeSince() const;

private:
    std::set<std::wstring> folders_;
    std::vector<std::wstring> pending_;
};

}  // namespace testing_support
