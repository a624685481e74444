#pragma once
// Where the score's side files live: the factory instrument templates, the text-style library and the drum
// styles are in the program's data folder.
#include <string>

// The folder of the side files.
std::string SideFileFolder();
// `name` inside `folder`.
std::string SideFilePath(const std::string& folder, const std::string& name);
