/*
 * Stores settings through one QSettings object that is opened on first use and dropped whenever
 * the folder or key changes, so that the next access opens the new path. Public methods take the
 * mutex and then reach the object through Store, which asks FilePath for the location. FilePath
 * locks again on the same thread, so the mutex has to be recursive.
 */
#include "platform/Profile.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace platform {

namespace {
// QSettings treats the part before the slash as a group, which becomes the section of the INI
// file.
QString Key(const std::string& section, const std::string& entry) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(entry);
}
} // namespace

Profile& Profile::Instance() {
    static Profile profile;
    return profile;
}

Profile::Profile() = default;
Profile::~Profile() = default;

void Profile::SetFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    // Pending changes are written to the old file before the object is dropped; the next call to
    // Store opens the new one.
    if (settings_)
        settings_->sync();
    settings_.reset();
    folder_ = folder;
}

void Profile::SetKey(const std::string& company, const std::string& program) {
    std::lock_guard lock(mutex_);
    if (settings_)
        settings_->sync();
    settings_.reset();
    company_ = company;
    program_ = program;
}

std::string Profile::FilePath() const {
    std::lock_guard lock(mutex_);
    // With no folder set, the user's general configuration folder is the base. Folder "/tmp/t",
    // company "a" and program "b" give "/tmp/t/a/b.ini".
    QString base = folder_.empty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                   : QString::fromStdString(folder_);
    return QDir(base)
        .filePath(QString::fromStdString(company_) + '/' + QString::fromStdString(program_) + ".ini")
        .toStdString();
}

// Call with the mutex held: it may create `settings_`, even from a const method. The returned
// reference is valid only until SetFolder or SetKey resets the object.
QSettings& Profile::Store() const {
    if (!settings_) {
        QString path = QString::fromStdString(FilePath());
        QDir().mkpath(QFileInfo(path).absolutePath());
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *settings_;
}

int Profile::GetInt(const std::string& section, const std::string& entry, int defaultValue) const {
    std::lock_guard lock(mutex_);
    bool ok = false;
    int v = Store().value(Key(section, entry)).toInt(&ok);
    // `ok` is false both for a missing entry and for one that does not read as an integer, so
    // either yields the default.
    return ok ? v : defaultValue;
}

bool Profile::WriteInt(const std::string& section, const std::string& entry, int value) {
    std::lock_guard lock(mutex_);
    Store().setValue(Key(section, entry), value);
    // setValue changes the settings in memory and QSettings writes the file later, so true means
    // that no error has been recorded so far, not that the value is on disk.
    return Store().status() == QSettings::NoError;
}

std::string Profile::GetString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const {
    std::lock_guard lock(mutex_);
    QVariant v = Store().value(Key(section, entry));
    // An invalid variant means the entry is absent; an entry stored as an empty string is valid
    // and is returned as empty, not as the default.
    return v.isValid() ? v.toString().toStdString() : defaultValue;
}

bool Profile::WriteString(const std::string& section, const std::string& entry, const std::string& value) {
    std::lock_guard lock(mutex_);
    Store().setValue(Key(section, entry), QString::fromStdString(value));
    return Store().status() == QSettings::NoError;
}

bool Profile::GetBinary(const std::string& section, const std::string& entry,
                        std::vector<uint8_t>& out) const {
    std::lock_guard lock(mutex_);
    QVariant v = Store().value(Key(section, entry));
    // `out` keeps its previous contents when the entry is absent.
    if (!v.isValid())
        return false;
    QByteArray bytes = v.toByteArray();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool Profile::WriteBinary(const std::string& section, const std::string& entry,
                          const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    Store().setValue(Key(section, entry), QByteArray(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<qsizetype>(data.size())));
    return Store().status() == QSettings::NoError;
}

bool Profile::Contains(const std::string& section, const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return Store().contains(Key(section, entry));
}

void Profile::Remove(const std::string& section, const std::string& entry) {
    std::lock_guard lock(mutex_);
    // QSettings also removes whatever is nested below the key: removing "a" takes "a/b" with it.
    Store().remove(Key(section, entry));
}

void Profile::Sync() {
    std::lock_guard lock(mutex_);
    // With no store open there is nothing to write, and none is opened for it.
    if (settings_)
        settings_->sync();
}

} // namespace platform
