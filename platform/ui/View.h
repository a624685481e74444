#pragma once
// A view: the widget that shows a document inside a child frame. It takes commands before its document.
#include "platform/Document.h"

#include <QWidget>

namespace platform {

class ChildFrame;

class View : public QWidget, public CommandTarget, public DocView {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    Document* GetDocument() const { return document_; }
    // Called by the template when the view is made for its document.
    void AttachDocument(Document* doc);
    ChildFrame* GetParentFrame() const;

    // First display after the document was made or loaded.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    void OnUpdate(DocView* sender, intptr_t hint, void* hintObject) override;
    virtual void OnActivateView(bool /*activate*/) {}

    void DestroyFrame() override;
    void ActivateFrame() override;
    void UpdateFrameTitle() override;

private:
    Document* document_ = nullptr;
};

} // namespace platform
