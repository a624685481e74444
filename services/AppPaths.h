#pragma once
// The program folder and the parts of paths. Side files are found through the program folder, the folder
// of the executable, remembered at start-up.
#include <string>

// Remembers the folder of the running executable (call once at start-up; tests may set any folder).
void InitProgramFolder();
void SetProgramFolder(const std::string& folder);
// The program folder with its final separator.
std::string GetProgramFolder();

// The program folder followed by `relativeName` (no separator is added; an empty name gives the folder).
// Backslashes in the name become '/', so names written with either separator find the same file.
std::string BuildProgramPath(const std::string& relativeName);

// The folder part of `path` up to its last separator ('/' or '\'), with the separator when asked; empty
// when the path has none, or when the folder part would be empty.
std::string GetFolderPart(const std::string& path, bool withSeparator);
// The part of `path` after its last '/' or '\'; the whole path when it holds neither.
std::string GetFileNamePart(const std::string& path);
inline std::string GetFileName(const std::string& path) {
    return GetFileNamePart(path);
}
