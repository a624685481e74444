#include "score/SideFiles.h"

#include "platform/DataPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace {
constexpr const char* kUserFolderName = "brevisto";
} // namespace

std::string UserSideFileFolder() {
    // The generic location does not depend on the application's name, which tests and tools do not set.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty())
        return {};
    return QDir(home).filePath(kUserFolderName).toStdString();
}

std::string FactorySideFileFolder() {
    return platform::DataFolder();
}

std::string SideFileFolder() {
    return UserSideFileFolder();
}

std::string SideFilePath(const std::string& folder, const std::string& name) {
    return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name)).toStdString();
}

std::string SideFileToRead(const std::string& folder, const std::string& name) {
    const std::string own = SideFilePath(folder, name);
    // Anything of that name counts as the user's, so that a damaged or wrong file is reported instead of
    // hidden behind the default.
    const QFileInfo info(QString::fromStdString(own));
    if (info.exists() || info.isSymLink() || folder != UserSideFileFolder())
        return own;
    const std::string factory = FactorySideFileFolder();
    return factory.empty() ? own : SideFilePath(factory, name);
}

bool MakeSideFileFolder(const std::string& path) {
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return QDir().mkpath(folder);
}
