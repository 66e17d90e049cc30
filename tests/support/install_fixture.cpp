/*
 * Gives tests an engine, a medium and a Start-menu place that agree with the product's profile.
 * The engine's main files and the names written to the medium both take the profile's list with
 * its first entry replaced by the executable's name, so the two must change together.
 */
#include "support/install_fixture.h"

#include <shlobj.h>

#include <cstring>

#include "app/product_profile.h"
#include "support/test_support.h"
#include "support/program_objects.h"
#include "ui/dialog_presenter.h"

namespace testing_support {

void setUpAsProduct(SetupEngine& engine) {
    std::vector<const char*> main;
    // Copied because an entry is replaced next; the list must hold at least one name, as index 0
    // is written unchecked.
    for (const char** name = productProfile.mainFileList; *name; ++name) main.push_back(*name);
    main[0] = productProfile.executableName;
    // The list is passed on without a count, so it needs its closing null again.
    main.push_back(nullptr);
    engine.installation.mainFiles = Installation::copyList(engine.installation.mainFiles, main.data());
    engine.installation.updateFiles = Installation::copyList(engine.installation.updateFiles, productProfile.updateFileList);
    std::strcpy(engine.installation.makerFolder, productProfile.makerName);
    std::strcpy(engine.installation.productTitle, productProfile.title);
    std::strcpy(engine.installation.sourceSubdir, productProfile.productFolder);
    std::strcpy(engine.installation.recordKeyPath, productProfile.registryKeyPath);
    dialogPresenter.setProgressControl(1005);
}

std::vector<std::string> productMainNames() {
    std::vector<std::string> names;
    for (const char** name = productProfile.mainFileList; *name; ++name) names.push_back(*name);
    names[0] = productProfile.executableName;
    return names;
}

// Each name gives different bytes, so a file copied under the wrong name shows.
std::string mediumBytes(const std::string& name) { return "medium copy of " + name; }

void fillMedium(const std::string& folder) {
    CreateDirectoryA((folder + "\\movie").c_str(), nullptr);
    for (const std::string& name : productMainNames()) writeFile(folder + "\\" + name, mediumBytes(name));
}

std::string commonProgramsFolder() {
    char path[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE);
    return path;
}

std::string groupFolder() { return commonProgramsFolder() + "\\Zarvik\\Velmora"; }

// The maker folder goes only if empty, which spares other groups in it.
void removeGroup() {
    removeTree(groupFolder());
    RemoveDirectoryA((commonProgramsFolder() + "\\Zarvik").c_str());
}

}  // namespace testing_support
