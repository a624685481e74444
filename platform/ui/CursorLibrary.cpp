#include "platform/ui/CursorLibrary.h"

#include <QPixmap>
#include <map>

namespace platform {

namespace {
struct Entry {
    QImage image;
    QPoint hotSpot;
};
// Only the UI thread reads and writes the cursors, as it does every other widget resource.
std::map<int, Entry>& Cursors() {
    static std::map<int, Entry> cursors;
    return cursors;
}
} // namespace

void RegisterCursor(int id, const QImage& image, QPoint hotSpot) {
    Cursors()[id] = Entry{image, hotSpot};
}

bool HasCursor(int id) {
    return Cursors().count(id) != 0;
}

QCursor LoadCursor(int id) {
    const auto found = Cursors().find(id);
    if (found == Cursors().end() || found->second.image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(found->second.image), found->second.hotSpot.x(),
                   found->second.hotSpot.y());
}

} // namespace platform
