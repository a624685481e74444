/*
 * Ties a widget to one document and passes frame requests to the nearest enclosing ChildFrame,
 * found afresh each time by walking up the parent widgets.
 */
#include "platform/ui/View.h"

#include "platform/ui/ChildFrame.h"

namespace platform {

View::View(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

View::~View() {
    if (Document* doc = document_) {
        // Cleared before RemoveView, so a call back into this view during the removal finds it
        // already detached.
        document_ = nullptr;
        doc->RemoveView(this);
    }
}

void View::AttachDocument(Document* doc) {
    document_ = doc;
    if (doc)
        doc->AddView(this);
}

ChildFrame* View::GetParentFrame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<ChildFrame*>(w))
            return f;
    return nullptr;
}

void View::OnUpdate(DocView*, intptr_t, void*) {
    update();
}

void View::DestroyFrame() {
    // The document is closing: detach first so that the view's end does not close it again.
    document_ = nullptr;
    // A view outside any frame deletes itself, so the caller must not touch it afterwards.
    if (ChildFrame* f = GetParentFrame())
        f->DestroyNow();
    else
        delete this;
}

void View::ActivateFrame() {
    if (ChildFrame* f = GetParentFrame())
        f->ActivateFrame();
}

void View::UpdateFrameTitle() {
    if (ChildFrame* f = GetParentFrame())
        f->OnUpdateFrameTitle();
}

} // namespace platform
