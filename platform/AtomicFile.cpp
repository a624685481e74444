#include "platform/AtomicFile.h"

#include <QSaveFile>
#include <QString>

namespace platform {

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto n = static_cast<qint64>(size);
    if (n > 0 && file.write(static_cast<const char*>(data), n) != n) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
