/*
 * Remembers one program folder for the whole process and builds and splits paths. The folder is
 * stored with a final separator, so names can be appended directly, and it is filled on first use
 * if nobody set it.
 */
#include "services/AppPaths.h"

#include "platform/PathName.h"
#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace {

// Not recursive, so no function here may call another that locks it while holding it.
std::mutex gFolderMutex;
std::string gProgramFolder;

std::string WithFinalSeparator(std::string folder) {
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    return folder;
}

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

} // namespace

void InitProgramFolder() {
    std::string folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath().toStdString();
    // An empty folder would become "/", the root, in WithFinalSeparator; "." becomes "./", the
    // working folder.
    SetProgramFolder(folder.empty() ? std::string(".") : folder);
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard lock(gFolderMutex);
    gProgramFolder = WithFinalSeparator(folder);
}

std::string GetProgramFolder() {
    {
        std::lock_guard lock(gFolderMutex);
        if (!gProgramFolder.empty())
            return gProgramFolder;
    }
    // Called after the first lock is released, because SetProgramFolder takes the same mutex.
    InitProgramFolder();
    std::lock_guard lock(gFolderMutex);
    return gProgramFolder;
}

std::string BuildProgramPath(const std::string& relativeName) {
    std::string name = relativeName;
    std::replace(name.begin(), name.end(), '\\', '/');
    return GetProgramFolder() + name;
}

std::string GetFolderPart(const std::string& path, bool withSeparator) {
    const std::size_t sep = LastSeparator(path);
    if (sep == std::string::npos)
        return {};
    const std::size_t n = sep + (withSeparator ? 1 : 0);
    // For "/a" without the separator n is 0.
    return n > 0 ? path.substr(0, n) : std::string();
}

std::string GetFileNamePart(const std::string& path) {
    return platform::FileNameOf(path);
}
