#pragma once
// Where the program's data files (fonts, default side files) are: share/brevisto beside the program's
// folder (an installed or staged program), else the build tree's data folder.
#include <string>

namespace platform {

// The data folder, without a trailing separator; empty when neither place exists.
std::string DataFolder();
// A file inside the data folder, e.g. DataFilePath("fonts/Tavrin11.ttf").
std::string DataFilePath(const std::string& relative);

} // namespace platform
