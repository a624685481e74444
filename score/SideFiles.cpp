#include "score/SideFiles.h"

#include <QDir>
#include <QString>

std::string ProgramFolder() {
    // TODO: take the program folder from the application's path helpers once they are in place; until then
    // the side files are found in the data folder the build fills.
    return BV_BUILD_DATA_DIR;
}

std::string SideFilePath(const std::string& folder, const std::string& name) {
    return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name)).toStdString();
}
