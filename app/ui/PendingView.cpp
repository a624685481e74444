/*
 * Shows a blank white page on grey as a document's view and records the view's kind in a property
 * that ViewKindOf can read from any view. A score view also runs two repeating timers, one passing
 * the minute tick to the document and one waiting for the document to be ready, to ask once about
 * saving a retrieved file.
 */
#include "app/ui/PendingView.h"

#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QPainter>
#include <QTimer>

namespace app {

namespace {
constexpr unsigned kIdsRetrievedFile = 50036; // "This is a retrieved file. ... Go ahead and Save?"
} // namespace

CPendingView::CPendingView(int kind) : kind_(kind) {
    setProperty("bvViewKind", kind);
    setMinimumSize(200, 150);
    if (kind != VIEW_SCORE)
        return;
    minuteTimer_ = new QTimer(this);
    minuteTimer_->setInterval(kMinuteMs);
    connect(minuteTimer_, &QTimer::timeout, this, &CPendingView::OnMinuteTick);
    minuteTimer_->start();
    startupTimer_ = new QTimer(this);
    startupTimer_->setInterval(kStartupMs);
    connect(startupTimer_, &QTimer::timeout, this, &CPendingView::OnStartupTick);
    startupTimer_->start();
}

void CPendingView::OnMinuteTick() {
    if (auto* doc = dynamic_cast<CBrevisto4Doc*>(GetDocument()))
        doc->OnTimer(CBrevisto4Doc::kMinuteTimer);
}

void CPendingView::OnStartupTick() {
    auto* doc = dynamic_cast<CBrevisto4Doc*>(GetDocument());
    if (!doc || !doc->IsReady())
        return;
    // Stopped only once the document is ready, and before the question, so no further tick can
    // arrive while the message is open.
    if (startupTimer_)
        startupTimer_->stop();
    if (!doc->IsRetrieved())
        return;
    // Cleared before asking, so answering No also settles the matter.
    doc->SetRetrieved(false);
    if (platform::ShowMessage(platform::LoadString(kIdsRetrievedFile),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        doc->OnFileSaveAs();
}

void CPendingView::OnActivateView(bool activate) {
    if (activate)
        SetMainFrameDocKind(kind_);
}

void CPendingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    // At the minimum size of 200 by 150 the page is 160 by 110.
    QRect page = rect().adjusted(20, 20, -20, -20);
    p.fillRect(page, Qt::white);
}

// Gives 0 for a null view as well as for one without the property.
int ViewKindOf(const platform::View* view) {
    if (!view)
        return 0;
    QVariant kind = view->property("bvViewKind");
    return kind.isValid() ? kind.toInt() : 0;
}

} // namespace app
