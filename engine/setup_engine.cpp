// The engine made from its parts and filled from the product profile; the questions of
// its operations go to the front end from here.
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
    : copier(installation.installDir, worker.cancel),
      install(installation, worker, copier, report, group),
      update(installation, worker, copier, report),
      uninstall(installation, worker, report, update, group) {}

SetupEngine::~SetupEngine() { installation.releaseAll(); }

void SetupEngine::initialise(const char* const* mainList, const char* const* updateList,
                             const char* const* labelList, const char* maker,
                             const char* title, const char* subdir, uint32_t megabytes,
                             const char* recordKey) {
    install.state.requiredMegabytes = megabytes;

    installation.mainFiles = Installation::copyList(installation.mainFiles, mainList);
    installation.updateFiles = Installation::copyList(installation.updateFiles, updateList);
    installation.volumeLabels = Installation::copyList(installation.volumeLabels, labelList);

    copyText(installation.makerFolder, sizeof installation.makerFolder, maker);
    copyText(installation.productTitle, sizeof installation.productTitle, title);
    copyText(installation.sourceSubdir, sizeof installation.sourceSubdir, subdir);
    copyText(installation.recordKeyPath, sizeof installation.recordKeyPath, recordKey);

    installation.locateSource(subdir, installation.mainFiles ? installation.mainFiles[0] : "");

    // A folder too deep for the product subfolder keeps the located folder as it is:
    // a cut path would name some other folder.
    char withSubdir[kTextCapacity];
    if (formatText(withSubdir, sizeof withSubdir, "%s\\%s", installation.sourceDir, installation.sourceSubdir)) {
        copyText(installation.sourceDir, sizeof installation.sourceDir, withSubdir);
    }

    formatText(installation.registryPath, sizeof installation.registryPath, "Software\\%s\\%s", installation.makerFolder,
               installation.productTitle);

    char located[kTextCapacity];
    copyText(located, sizeof located, installation.sourceDir);
    installation.recordFound = installation.readRecord();
    installation.installed = installation.recordFound && isAbsoluteFolder(installation.installDir) ? 1 : 0;
    noteFolderRealName(installation.installDir);
    // A record that names no installation keeps its folder for the uninstall, but an
    // install copies from the source found here, not from where that record's came from.
    if (!installation.installed) copyText(installation.sourceDir, sizeof installation.sourceDir, located);
    debugLog("Reg Key <%s>\nInst Flag [%d]", installation.registryPath, installation.installed);
}

void SetupEngine::setInstallRange(int32_t type, int32_t first, int32_t end) {
    installation.installType = type;
    install.state.firstIndex = first;
    install.state.endIndex = end;
}

int SetupEngine::tell(const char* text, const char* caption, UINT style) {
    return frontEnd().ask(text, caption, style);
}
