/*
 * Looks for the data folder on disk anew at each call, the installed place before the build tree.
 */
#include "platform/DataPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

std::string DataFolder() {
    // applicationDirPath needs a live application object; without one, the installed place is not
    // tried.
    if (QCoreApplication::instance()) {
        QDir beside(QCoreApplication::applicationDirPath() + "/../share/brevisto");
        if (beside.exists())
            return QDir::cleanPath(beside.absolutePath()).toStdString();
    }
#ifdef BV_BUILD_DATA_DIR
    if (QFileInfo(QStringLiteral(BV_BUILD_DATA_DIR)).isDir())
        return BV_BUILD_DATA_DIR;
#endif
    return {};
}

std::string DataFilePath(const std::string& relative) {
    std::string folder = DataFolder();
    if (folder.empty())
        return {};
    return folder + "/" + relative;
}

} // namespace platform
