#include "platform/ui/FirstPaint.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace platform {

namespace {

// Watches the window's own paint events and the fallback timer, and hands the work to the event loop on
// whichever comes first: run from inside the paint, the work would hold the window's first flush up.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> work, int fallbackMs)
        : QObject(window), work_(std::move(work)) {
        window->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { Hand(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == parent())
            Hand();
        return false;
    }

private:
    void Hand() {
        if (handed_)
            return;
        handed_ = true;
        parent()->removeEventFilter(this);
        // Queued behind the paint, so the window reaches the screen first.
        QTimer::singleShot(0, parent(), [work = std::move(work_)] { work(); });
        deleteLater();
    }

    std::function<void()> work_;
    bool handed_ = false;
};

} // namespace

void RunAfterFirstPaint(QWidget* window, std::function<void()> work, int fallbackMs) {
    if (!window || !work)
        return;
    new FirstPaintWatch(window, std::move(work), fallbackMs);
}

} // namespace platform
