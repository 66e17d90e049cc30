#pragma once
// What the install tests share: an engine filled as start-up fills it from the product
// profile (without the disc search), a medium with every listed file, and the Start-menu
// group of all users.
#include <string>
#include <vector>

#include "engine/setup_engine.h"

namespace testing_support {

// Lists, names and record key of the product, as the entry hands them to the engine.
void setUpAsProduct(SetupEngine& engine);
// The listed names of the product's main list, position 0 being the program.
std::vector<std::string> productMainNames();
// The file content a medium built by fillMedium carries for a name.
std::string mediumBytes(const std::string& name);
// Writes every main-list file (the movies in movie\) into folder.
void fillMedium(const std::string& folder);

std::string commonProgramsFolder();
// The product's group folder: <common Programs>\Zarvik\Velmora.
std::string groupFolder();
// Removes the product's group and the maker folder when that is empty.
void removeGroup();

}  // namespace testing_support
