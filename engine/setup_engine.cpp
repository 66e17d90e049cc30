// The engine made from its parts and filled from the product profile; the questions of
// its operations go to the front end, and the Start-menu group to the shell, from here.
#include <cstring>

#include "engine/setup_engine.h"
#include "engine/code_page.h"
#include "engine/debug_log.h"
#include "engine/operation_observer.h"
#include "engine/folders.h"
#include "engine/run_log.h"
#include "engine/start_menu_group.h"
#include "engine/status_line.h"
#include "engine/text_format.h"

char copyBuffer[kCopyChunk];
StartMenuGroup startMenuGroup;

SetupEngine::SetupEngine()
    : FileCopier(installDir, cancel),
      install(*this, *this, *this, *this, *this),
      update(*this, *this, *this, *this),
      uninstall(*this, *this, *this, update, *this) {}

SetupEngine::~SetupEngine() { releaseAll(); }

void SetupEngine::initialise(const char* const* mainList, const char* const* updateList,
                             const char* const* labelList, const char* maker,
                             const char* title, const char* subdir, uint32_t megabytes,
                             const char* recordKey) {
    install.state.requiredMegabytes = megabytes;

    mainFiles = copyList(mainFiles, mainList);
    updateFiles = copyList(updateFiles, updateList);
    volumeLabels = copyList(volumeLabels, labelList);

    copyText(makerFolder, sizeof makerFolder, maker);
    copyText(productTitle, sizeof productTitle, title);
    copyText(sourceSubdir, sizeof sourceSubdir, subdir);
    copyText(recordKeyPath, sizeof recordKeyPath, recordKey);

    locateSource(subdir, mainFiles ? mainFiles[0] : "");

    // A folder too deep for the product subfolder keeps the located folder as it is:
    // a cut path would name some other folder.
    char withSubdir[kTextCapacity];
    if (formatText(withSubdir, sizeof withSubdir, "%s\\%s", sourceDir, sourceSubdir)) {
        copyText(sourceDir, sizeof sourceDir, withSubdir);
    }

    formatText(registryPath, sizeof registryPath, "Software\\%s\\%s", makerFolder, productTitle);

    char located[kTextCapacity];
    copyText(located, sizeof located, sourceDir);
    recordFound = readRecord();
    installed = recordFound && isAbsoluteFolder(installDir) ? 1 : 0;
    noteFolderRealName(installDir);
    // A record that names no installation keeps its folder for the uninstall, but an
    // install copies from the source found here, not from where that record's came from.
    if (!installed) copyText(sourceDir, sizeof sourceDir, located);
    debugLog("Reg Key <%s>\nInst Flag [%d]", registryPath, installed);
}

void SetupEngine::setInstallRange(int32_t type, int32_t first, int32_t end) {
    installType = type;
    install.state.firstIndex = first;
    install.state.endIndex = end;
}

int SetupEngine::tell(const char* text, const char* caption, UINT style) {
    return frontEnd().ask(text, caption, style);
}
