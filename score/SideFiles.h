#pragma once
// Where the score's side files live: the program's data folder, which holds the factory templates, the
// text-style library and the drum styles.
#include <string>

// The folder of the program's side files.
std::string ProgramFolder();
// `name` inside `folder`.
std::string SideFilePath(const std::string& folder, const std::string& name);
