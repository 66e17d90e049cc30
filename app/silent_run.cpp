#include "app/silent_run.h"

#include <strsafe.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_objects.h"
#include "app/cleanup_copy.h"
#include "app/help_text.h"
#include "app/product_profile.h"
#include "app/library_search.h"
#include "app/version.h"
#include "engine/code_page.h"
#include "engine/folders.h"
#include "engine/program_entry.h"
#include "engine/run_log.h"
#include "engine/text_format.h"
#include "shell/shortcuts.h"
#include "ui/close_request.h"
#include "ui/dialog_presenter.h"
#include "ui/message_texts.h"
#include "ui/selection_dialog.h"

namespace {

// A run whose boxes are answered in its log: each question and notice is a line there,
// and there is no bar or status line to show.
class LogPresenter : public OperationObserver {
public:
    int ask(const char* text, const char* caption, UINT style) override { return answerInLog(text, caption, style); }
    int say(const PlayerMessage& message) override {
        char text[kMessageCapacity];
        // A question is asked whole or not at all: no answer is logged for it then.
        if (!composeMessage(message, text, sizeof text) && isQuestion(message.id)) return 0;
        return ask(text, messageCaption(message.id), messageStyle(message.id));
    }
    bool word(const PlayerMessage& message, char* out, size_t capacity) override {
        return composeMessage(message, out, capacity);
    }
    void progressRange(uint16_t) override {}
    void progressAt(int32_t) override {}
    void statusLine(int, const char*) override {}
    void copying(const char*, uint32_t) override {}
};

LogPresenter logPresenter;

// The boxes go to the log or to the screen (unowned while no dialog is up).
void answerBoxesInLog(DialogPresenter& presenter, bool inLog) {
    setFrontEnd(inLog ? static_cast<OperationObserver*>(&logPresenter) : &presenter);
}

ProgramKind runProgram = ProgramKind::Update;
CommandLine commandLine;
// A run without the program's dialog: every accepted command line asks for one. Its boxes
// are answered in the log, except those of /UNINSTALL without /S.
bool silent = false;
// While the operation runs, a close request or the session's end is a cancel, which the
// operation takes only while its work can still be taken back.
std::atomic<bool> working{false};
std::atomic<bool> cancelRequested{false};
// The first request: WM_CLOSE (a close, also a Restart Manager's) or WM_QUERYENDSESSION
// (the session's end).
std::atomic<UINT> requestMessage{0};

const char* programName() { return runProgram == ProgramKind::Setup ? "VelmoraSetup.exe" : "VelmoraUpdate.exe"; }

// Either program may append to a log the other began.
const char* const kLogPrograms[] = {"VelmoraSetup.exe", "VelmoraUpdate.exe", nullptr};

// The default log keeps the rules of a named one: a name there that is no log of these
// programs is left as it is, and the run goes on without a log.
void openDefaultLog() {
    // The temporary folder is taken as the system names it: a profile folder that Shift-JIS
    // cannot hold ("José") still has its log.
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    const wchar_t* name = runProgram == ProgramKind::Setup ? L"VelmoraSetup.log" : L"VelmoraUpdate.log";
    if (length == 0 || length > MAX_PATH || FAILED(StringCchPrintfW(path, MAX_PATH + 32, L"%s%s", folder, name))) {
        return;
    }
    const char* why = nullptr;
    openRunLog(path, kLogPrograms, why);
}

// Opens the run's log. When /LOG names something that is no log of these programs, the
// run logs to the default log instead and gives what the name is; otherwise null.
const char* openLog() {
    if (!commandLine.logPath[0]) {
        openDefaultLog();
        return nullptr;
    }
    const char* why = nullptr;
    WidePath named(commandLine.logPath);
    if (named && openRunLog(named.text, kLogPrograms, why) != LogOpening::Refused) return nullptr;
    openDefaultLog();
    return why;
}

void logEnd(int code) {
    char text[512];
    systemErrorText(static_cast<DWORD>(code), text, sizeof text);
    logStep("exit code %d: %s", code, text[0] ? text : "(no text)");
}

// The box's text, a step per line: the log turns a line break into a space.
void logHelp() {
    logStep("help asked for: nothing else is done");
    const char* text = helpText(runProgram);
    while (*text) {
        const char* end = std::strchr(text, '\n');
        const int length = static_cast<int>(end ? end - text : std::strlen(text));
        if (length > 0) logStep("%.*s", length, text);
        text += length + (end ? 1 : 0);
    }
}

// The operation ends as it says: a request it took ends it Cancelled with its work taken
// back; one that came after the work could no longer be taken back (an update's commit
// or old-file removal, an uninstall's deletes, the end) leaves the work standing, or
// its failure as it was.
int finish(const SetupEngine& setupEngine, Outcome outcome) {
    if (cancelRequested.load()) {
        const char* request = requestMessage.load() == WM_CLOSE ? "asked to close" : "the session ends";
        if (outcome == Outcome::Cancelled) {
            logStep("%s: the work is taken back", request);
        } else if (outcome == Outcome::Done) {
            logStep("%s after the work could no longer be taken back: the work stands", request);
        } else {
            logStep("%s: not taken, the work ended on its own", request);
        }
    }
    if (outcome != Outcome::Done) {
        logStep("ended: %s%s%s", outcomeTexts(outcome).logText, setupEngine.report.result.subject[0] ? ": " : "",
                setupEngine.report.result.subject);
    }
    return outcomeTexts(outcome).exitCode;
}

void chooseInstall(SetupEngine& setupEngine) {
    if (commandLine.haveBase) copyText(setupEngine.installation.installBase, sizeof setupEngine.installation.installBase, commandLine.base);
    if (commandLine.haveItems) {
        for (size_t i = 0; i < kOptionalItemCount; ++i) {
            setupEngine.install.state.selection[kOptionalItems[i].position] = commandLine.chosen[i] ? 1 : 0;
        }
    }
    // As the selection dialog leaves it: the space of the chosen items, unless the
    // install type's command set its own.
    productProfile.installMegabytes = computeRequiredMegabytes(setupEngine);
    setupEngine.install.state.setRequiredMegabytes(productProfile.installMegabytes);
    if (commandLine.type == InstallTypeChoice::Full) {
        setupEngine.setInstallRange(2, 0, 9999);
        setupEngine.install.state.setRequiredMegabytes(productProfile.fullInstallMegabytes);
    } else if (commandLine.type == InstallTypeChoice::Partial) {
        setupEngine.setInstallRange(1, 0, 11);
        setupEngine.install.state.setRequiredMegabytes(productProfile.partialInstallMegabytes);
    }
}

int silentInstall(SetupEngine& setupEngine) {
    if (setupEngine.installation.installed) {
        // An installation made before the install kept its setup and wrote its entry, or
        // one whose entry a killed run left part-way, gets them; nothing else changes. The
        // setup comes first: the entry's commands name it.
        if (!setupEngine.installation.runsAsInstalledSetup() && setupEngine.installation.isProductFolder(setupEngine.installation.installDir) &&
            !setupEngine.install.addInstalledSetup()) {
            return finish(setupEngine, setupEngine.report.endWith(Outcome::Failed, kInstalledSetupName));
        }
        // An entry of an earlier version names the setup in the game's folder, which any
        // user may have replaced: it, and the group's link, come to name the one above.
        const bool namesEarlierSetup = programEntryStandsWhole() && !programEntryNamesInstalledSetup(setupEngine.installation);
        const bool entryAdded = !programEntryStandsWhole() || namesEarlierSetup;
        if (entryAdded && !writeProgramEntry(setupEngine.installation)) {
            removeProgramEntry();
            return finish(setupEngine, setupEngine.report.endWith(Outcome::Failed, kProgramEntryKey));
        }
        // A /DIR given to an installed game is not used: the game stays where it is.
        if (commandLine.haveBase) {
            logStep("/DIR=%s is not used: the game is installed in %s already, and stays there", commandLine.base,
                    setupEngine.installation.installDir);
        }
        if (namesEarlierSetup && !createShortcuts(setupEngine.installation, setupEngine.group, 1)) {
            logFailure("the Start-menu group could not be made to name the installed setup", GetLastError());
        }
        logStep("the game is installed in %s (record HKLM\\%s): %s", setupEngine.installation.installDir,
                setupEngine.installation.recordKeyPath,
                setupEngine.update.state.repairChangedFiles
                    ? (entryAdded ? "the start-up repair changed the game's files and its entry was written"
                                  : "the start-up repair changed the game's files, nothing else changed")
                    : entryAdded ? "its entry in the list of installed programs was written, nothing else changed"
                                 : "nothing changed");
        return kExitDone;
    }
    chooseInstall(setupEngine);
    char items[64] = "";
    for (size_t i = 0; i < kOptionalItemCount; ++i) {
        if (setupEngine.install.state.selection[kOptionalItems[i].position] != 1) continue;
        size_t used = std::strlen(items);
        formatText(items + used, sizeof items - used, "%s%s", used ? "," : "", kOptionalItems[i].name);
    }
    logStep("install from %s into %s\\%s\\%s, items: %s, install type %d, about %uM needed", setupEngine.installation.sourceDir,
            setupEngine.installation.installBase, setupEngine.installation.makerFolder, setupEngine.installation.sourceSubdir, items[0] ? items : "none",
            static_cast<int>(setupEngine.installation.installType), static_cast<unsigned>(setupEngine.install.state.requiredMegabytes));
    // The install logs its record and group as it makes them, before its completion box.
    working = true;
    setupEngine.install.run();
    working = false;
    return finish(setupEngine, setupEngine.report.result.outcome);
}

// The uninstall on the engine's worker, while this thread keeps the hidden window's
// messages flowing: a close request must be seen while the files are removed.
bool runUninstallWhilePumping(SetupEngine& setupEngine) {
    if (!setupEngine.uninstall.start()) return false;
    setupEngine.worker.pumpUntilWorkerEnds();
    return true;
}

int silentUninstall(SetupEngine& setupEngine) {
    char leftIn[kTextCapacity];
    if (!setupEngine.installation.recordFound && setupEngine.uninstall.runsAsSetupLeftBehind(leftIn, sizeof leftIn)) {
        // The record went and the clean-up copy was cut off: only this file is left of
        // the game, and it goes the clean-up copy's way.
        logStep("no record: this is the installed setup an uninstall left in %s; its clean-up copy removes it", leftIn);
        CleanupCopy cleanup;
        if (!cleanup.prepare(leftIn, commandLine.logPath)) {
            cleanup.tellFailure(setupEngine);
            return finish(setupEngine, setupEngine.report.result.outcome);
        }
        cleanup.letGo();
        return finish(setupEngine, setupEngine.report.endWith(Outcome::Done));
    }
    if (!setupEngine.installation.recordFound) {
        logStep("no installation: no record at HKLM\\%s", setupEngine.installation.recordKeyPath);
        setupEngine.tell("インストールがされてませんでした。", "確認", MB_OK | MB_ICONWARNING);
        return finish(setupEngine, setupEngine.report.endWith(Outcome::NotInstalled));
    }
    const bool folderGone = setupEngine.installation.recordedFolderGone();
    if (folderGone) {
        logStep("the recorded folder %s is gone: the group and the record are removed", setupEngine.installation.installDir);
    } else {
        logStep("uninstall from %s", setupEngine.installation.installDir);
    }
    // Made before anything changes: a clean-up copy that cannot be had leaves the game whole.
    CleanupCopy cleanup;
    char runningIn[kTextCapacity];
    if (!folderGone && setupEngine.installation.runsAsInstalledSetup(runningIn, sizeof runningIn) &&
        !cleanup.prepare(runningIn, commandLine.logPath)) {
        cleanup.tellFailure(setupEngine);
        return finish(setupEngine, setupEngine.report.result.outcome);
    }
    working = true;
    bool ran = runUninstallWhilePumping(setupEngine);
    working = false;
    if (!ran) {
        logFailure("the uninstall's thread could not be started", GetLastError());
        return finish(setupEngine, setupEngine.report.endWith(Outcome::Failed));
    }
    if (setupEngine.report.result.outcome == Outcome::Done) cleanup.letGo();
    return finish(setupEngine, setupEngine.report.result.outcome);
}

// The listed destinations that stand before the update: a shipped file among them is
// replaced, any other is added.
std::vector<std::string> presentDestinations(const SetupEngine& setupEngine) {
    std::vector<std::string> present;
    for (NameList list : {setupEngine.installation.mainFiles, setupEngine.installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char destination[1024];
            if (formatText(destination, sizeof destination, "%s\\%s", setupEngine.installation.installDir, list[i]) &&
                isFile(destination)) {
                present.push_back(list[i]);
            }
        }
    }
    return present;
}

// What a finished update replaced or added: every listed file the update folder ships,
// each destination once (the update takes all of them or none).
void logReplacedFiles(const SetupEngine& setupEngine, const std::vector<std::string>& present) {
    std::vector<std::string> logged;
    for (NameList list : {setupEngine.installation.mainFiles, setupEngine.installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char source[1024];
            char destination[1024];
            if (!formatText(source, sizeof source, "%s\\%s\\%s", setupEngine.installation.sourceDir, setupEngine.installation.sourceSubdir,
                            list[i]) ||
                !formatText(destination, sizeof destination, "%s\\%s", setupEngine.installation.installDir, list[i]) ||
                !isFile(source)) {
                continue;
            }
            bool known = false;
            for (const std::string& name : logged) known = known || name == list[i];
            // Left as it was: the manifest does not list it, or it was already current.
            for (const std::string& name : setupEngine.update.state.updatePassedOver) known = known || name == list[i];
            if (known) continue;
            logged.push_back(list[i]);
            WIN32_FILE_ATTRIBUTE_DATA data;
            unsigned long long size = 0;
            WidePath wide(destination);
            if (wide && GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data)) {
                size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            }
            bool replaced = false;
            for (const std::string& name : present) replaced = replaced || name == list[i];
            logStep("%s %s (%llu bytes)", replaced ? "replaced" : "added", destination, size);
        }
    }
}

// The update on the engine's worker, while this thread keeps the hidden window's
// messages flowing: a close request must be seen while the files are copied.
bool runUpdateWhilePumping(SetupEngine& setupEngine) {
    if (!setupEngine.update.start()) return false;
    // A close request that came before the worker's start must not be lost with the
    // cancel state the start cleared.
    if (cancelRequested.load()) setupEngine.worker.cancel.request();
    setupEngine.worker.pumpUntilWorkerEnds();
    return true;
}

int silentUpdate(SetupEngine& setupEngine) {
    // As the update dialog judges it: a record that names no whole path of an existing
    // folder is no installation.
    if (!setupEngine.installation.installed || !isAbsoluteFolder(setupEngine.installation.installDir)) {
        setupEngine.tell("インストールがされてませんでした。\nインストールを行ってからアップデートしてください。", "確認",
                         MB_OK | MB_ICONWARNING);
        return finish(setupEngine, setupEngine.report.endWith(Outcome::NotInstalled, setupEngine.installation.installDir));
    }
    logStep("update of %s", setupEngine.installation.installDir);
    const std::vector<std::string> present = presentDestinations(setupEngine);
    working = true;
    bool ran = runUpdateWhilePumping(setupEngine);
    working = false;
    if (!ran) {
        logFailure("the update's thread could not be started", GetLastError());
        return finish(setupEngine, setupEngine.report.endWith(Outcome::Failed));
    }
    if (setupEngine.report.result.outcome == Outcome::Done) logReplacedFiles(setupEngine, present);
    // What the dialog would have shown.
    char told[kMessageCapacity];
    composeMessage(setupEngine.report.result.message, told, sizeof told);
    setupEngine.tell(told, outcomeTexts(setupEngine.report.result.outcome).caption, MB_OK | MB_ICONWARNING);
    return finish(setupEngine, setupEngine.report.result.outcome);
}

}  // namespace

bool acceptCommandLine(ProgramKind program, DialogPresenter& presenter, int& exitCode) {
    runProgram = program;
    answerBoxesInLog(presenter, false);
    readCommandLine(program, commandLine);
    if (commandLine.argumentCount == 0) return true;
    // Help comes before the single-instance probe and before anything reads the record or
    // the game: it changes nothing, so it is given even while another copy works.
    if (commandLine.help && !commandLine.silent) {
        exitCode = kExitDone;
        restrictLibrarySearch();
        messageBox(nullptr, helpText(program), helpCaption(program), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // The clean-up copy's log is opened once the uninstall it follows has ended.
    if (commandLine.cleanup && !commandLine.refusal[0]) {
        silent = true;
        answerBoxesInLog(presenter, true);
        return true;
    }
    // The log is the one thing a refused command line may write: it is opened by rules
    // that never let it replace a file.
    const char* logRefused = openLog();
    logHeader(programName(), VELMORA_VERSION_TEXT, commandLine.given);
    if (logRefused) {
        char reason[sizeof commandLine.refusal];
        if (!formatText(reason, sizeof reason, "bad value for /LOG (%s; left as it was): %s", logRefused,
                        commandLine.logPath)) {
            copyText(reason, sizeof reason, "bad value for /LOG");
        }
        // A reason read earlier stays the one reported; this one is still said. Help is
        // given whatever else the line holds; the log it went to says why it went there.
        if (commandLine.refusal[0] || commandLine.help) {
            logStep("%s", reason);
        } else {
            copyText(commandLine.refusal, sizeof commandLine.refusal, reason);
        }
    }
    if (commandLine.help) {
        logHelp();
        exitCode = kExitDone;
        logEnd(exitCode);
        closeRunLog();
        return false;
    }
    if (commandLine.refusal[0]) {
        logStep("command line refused, nothing done: %s", commandLine.refusal);
        exitCode = kExitBadCommandLine;
        logEnd(exitCode);
        closeRunLog();
        return false;
    }
    silent = true;
    answerBoxesInLog(presenter, commandLine.silent);
    return true;
}

bool silentRunRequested() { return silent; }

bool cleanupCopyRequested() { return silent && commandLine.cleanup; }

int runCleanupCopy(SetupEngine& setupEngine) {
    // The uninstall's lines come first: this run's log begins after its last.
    const bool followed = waitForUninstallToEnd(commandLine.cleanupProcess);
    const char* logRefused = openLog();
    logHeader(programName(), VELMORA_VERSION_TEXT, commandLine.given);
    if (logRefused) logStep("bad value for /LOG (%s; left as it was): %s", logRefused, commandLine.logPath);
    int code = kExitFailed;
    if (followed) {
        logStep("clean-up after the uninstall of %s", commandLine.cleanupDir);
        code = cleanUpAfterUninstall(setupEngine, commandLine.cleanupDir);
    } else {
        logStep("not started by an uninstall of the installed setup: nothing done");
    }
    logEnd(code);
    closeRunLog();
    return code;
}

int exitCodeForAnotherCopy() {
    if (!silent) return 0;
    logStep("another copy of the setup or the updater is running: nothing done");
    logEnd(kExitAnotherCopy);
    closeRunLog();
    return kExitAnotherCopy;
}

int runSilentOperation(SetupEngine& setupEngine) {
    logGameVersion(setupEngine.installation, "before");
    int code;
    if (runProgram == ProgramKind::Update) {
        code = silentUpdate(setupEngine);
    } else if (commandLine.uninstall) {
        code = silentUninstall(setupEngine);
    } else {
        code = silentInstall(setupEngine);
    }
    logGameVersion(setupEngine.installation, "after");
    logEnd(code);
    closeRunLog();
    return code;
}

bool silentRunTakesMessage(SetupEngine& setupEngine, UINT message, LRESULT& answer, WPARAM wParam, LPARAM lParam) {
    if (!silent) return false;
    if (message == WM_QUERYENDSESSION) {
        // A query only asks: the user may still cancel the sign-out, and another
        // installer's Restart Manager asks before it closes. Nothing is stopped here, and
        // a program no one sees cannot hold the session anyway: the work is stopped once
        // the end comes.
        if (working.load()) logStep("the session's end was asked for: the work goes on");
        answer = TRUE;
        return true;
    }
    const bool closeApp = message == WM_ENDSESSION && (lParam & ENDSESSION_CLOSEAPP) != 0;
    if (message == WM_ENDSESSION && !closeApp) {
        if (!wParam || !working.load()) return false;
        // The session ends anyway, and the process with it once this returns: the work
        // is asked to stop and waited for until it stands at a safe point (wholly old or
        // wholly new), for as long as the system lets this answer wait. What is left then
        // is the next start's to repair.
        if (!cancelRequested.exchange(true)) requestMessage = WM_QUERYENDSESSION;
        setupEngine.worker.cancel.request();
        logStep("the session ends: waiting for the work to reach a safe point");
        if (!setupEngine.worker.joinWorker(kSessionEndWaitMs)) {
            logStep("the session ends: the work had not reached a safe point after %lu ms; the next start repairs "
                    "what it left", static_cast<unsigned long>(kSessionEndWaitMs));
            answer = 0;
            return true;
        }
        logStep("the session ends: the work stopped at a safe point (%s)", outcomeTexts(setupEngine.report.result.outcome).logText);
        answer = 0;
        return true;
    }
    // A Restart Manager's close (its end of the session for this program alone, then
    // WM_CLOSE) is a close request: the process is not ended behind it, so the work ends
    // as the operation decides.
    if (closeApp && !wParam) return false;
    if (!working.load()) return false;
    // Whether the work can still be taken back is the operation's to decide: the end says
    // what became of it.
    if (!cancelRequested.exchange(true)) {
        requestMessage = WM_CLOSE;
        logStep(closeApp ? "asked to close while working (Restart Manager)" : "asked to close while working");
    }
    // A request already taken stays as it is.
    setupEngine.worker.cancel.request();
    answer = 0;
    return true;
}
