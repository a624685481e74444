/*
 * Builds the caption from the active document's title, the window number when it is above 0, and
 * the suffix. The title is cut to kMaxTitle first, so number and suffix stay whole.
 */
#include "app/ui/ChildFrame.h"

#include "platform/Document.h"

namespace app {

CChildFrame::CChildFrame(QWidget* parent) : platform::ChildFrame(parent) {}

void CChildFrame::SetTitleSuffix(const std::string& suffix) {
    titleSuffix_ = suffix;
    OnUpdateFrameTitle();
}

void CChildFrame::OnUpdateFrameTitle() {
    platform::Document* doc = GetActiveDocument();
    QString title = doc ? QString::fromStdString(doc->GetTitle()) : windowTitle();
    title.truncate(kMaxTitle);
    if (int n = WindowNumber(); n > 0)
        title += QString(":%1").arg(n);
    title += QString::fromStdString(titleSuffix_);
    setWindowTitle(title);
}

} // namespace app
