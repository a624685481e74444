#pragma once
// The ZAZ file type made known to the desktop the Linux way: a shared-mime-info type and a desktop entry
// that opens such files with this program, both in the user's own data folder (XDG_DATA_HOME). Files are
// written only when missing or different, so starting the program normally writes nothing.
#include <string>

namespace app {

enum class RegistrationResult { Written, Unchanged, Failed };

struct FileTypeFiles {
    std::string mimeType;     // "application/x-zazfile"
    std::string desktopEntry; // contents of brevisto.desktop
    std::string mimePackage;  // contents of the shared-mime-info package
};

// The two files for a type id ("zazfile"), its name and extension (".zaz"), opened by `program`.
FileTypeFiles MakeFileTypeFiles(const std::string& typeId, const std::string& typeName,
                                const std::string& extension, const std::string& program);

// Registers the document kind of doc string `docStringId` (its fields 5 to 7: extension, type id, type
// name). Stops at the first failed write; failures are silent for the caller.
RegistrationResult RegisterDocumentFileType(unsigned docStringId, int iconIndex);

// Writes `data` to `path` through a temporary file, unless the file already holds exactly that.
RegistrationResult WriteFileIfDifferent(const std::string& path, const std::string& data);

} // namespace app
