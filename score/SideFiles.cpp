#include "score/SideFiles.h"

#include "platform/DataPaths.h"

#include <QDir>
#include <QString>

std::string SideFileFolder() {
    // TODO: the files the user changes (instemp.def, Brevisto.tsl, new drum styles) belong in a folder the
    // user can write once the program has one; the data folder holds the factory files.
    return platform::DataFolder();
}

std::string SideFilePath(const std::string& folder, const std::string& name) {
    return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name)).toStdString();
}
