// Hands programs and documents to the shell's "open" verb.
#include "engine/setup_engine.h"

#include <direct.h>
#include <shellapi.h>

#include "engine/late_bound.h"
#include "engine/text_format.h"

namespace {

// A path too long to compose names nothing to open; the result still tells, as for any
// launch, whether COM could be set up.
bool nothingToOpen() {
    ComScope com;
    return com.usable();
}

}  // namespace

bool SetupEngine::runProgram(const char* path, const char* parameters) {
    ComScope com;
    if (!com.usable()) return false;

    // A path whose long form cannot be had (missing file, invalid path) goes to the
    // shell as it was given; a long form that does not fit is never used cut.
    char longPath[kTextCapacity];
    DWORD length = GetLongPathNameA(path, longPath, sizeof longPath);
    const char* target = (length > 0 && length < sizeof longPath) ? longPath : path;

    late::ShellExecuteA(nullptr, "open", target, parameters, "", SW_SHOWNORMAL);
    return true;
}

bool SetupEngine::launchProduct() {
    _chdir(installDir);
    char path[kTextCapacity];
    if (!mainFiles || !formatText(path, sizeof path, "%s\\%s", installDir, mainFiles[0])) return nothingToOpen();
    return runProgram(path, "");
}

bool SetupEngine::openReadme() {
    char path[kTextCapacity];
    const char* folder = installed ? installDir : sourceDir;
    if (!formatText(path, sizeof path, "%s\\%s", folder, "readme.txt")) return nothingToOpen();
    return runProgram(path, "");
}
