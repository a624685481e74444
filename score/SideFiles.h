#pragma once
// Where the score's side files live. The files the user changes (instrument templates, the text-style
// library, drum styles) are kept in the user's own data folder; until the user has a file of a name, it is
// read from the program's data folder, which holds the read-only defaults. Saves always go to the user's
// folder.
#include <cstddef>
#include <string>

// The user's side-file folder: "brevisto" in the user's data home (XDG_DATA_HOME, else ~/.local/share).
// It may not exist yet: saves make it.
std::string UserSideFileFolder();
// The program's read-only defaults; empty when the program has no data folder.
std::string FactorySideFileFolder();
// The folder side files are saved to and read from first: the user's.
std::string SideFileFolder();
// `name` inside `folder`.
std::string SideFilePath(const std::string& folder, const std::string& name);
// The file to read `name` (which may hold a sub-folder, "Style/Rock.bvd") from: inside `folder` when there
// is one, else, when `folder` is the user's folder, the program's default of that name.
std::string SideFileToRead(const std::string& folder, const std::string& name);
// Makes the folder that will hold the file at `path`; false when it cannot be made.
bool MakeSideFileFolder(const std::string& path);

// The largest side file read (a text-style library of some 30,000 styles, an instrument table many times
// over): a wrong file named by a setting or put in the folder is refused instead of filling memory.
inline constexpr size_t kMaxSideFileBytes = 4u << 20;
