#pragma once
// A document window inside the main frame's MDI area. It holds one view and routes commands it does not
// handle itself on to the main frame.
#include "platform/CommandTarget.h"

#include <QMdiSubWindow>

namespace platform {

class Document;
class View;

class ChildFrame : public QMdiSubWindow, public CommandTarget {
    Q_OBJECT
public:
    explicit ChildFrame(QWidget* parent = nullptr);
    ~ChildFrame() override;

    virtual void SetView(View* view);
    View* GetActiveView() const { return view_; }
    Document* GetActiveDocument() const;

    // Number of this window among the windows of its document (0 when it is the only one).
    int WindowNumber() const;
    // Sets the window title from the document.
    virtual void OnUpdateFrameTitle();
    void ActivateFrame();
    // Shows a new frame at a useful size: two thirds of the MDI area, at least the view's minimum.
    virtual void ShowInitial();
    // Removes the frame at once, without asking the document.
    void DestroyNow();

protected:
    void closeEvent(QCloseEvent* event) override;

protected:
    // Sets the view without making it the frame's widget (frames that hold their views in a splitter).
    void SetViewOnly(View* view) { view_ = view; }

private:
    View* view_ = nullptr;
    bool destroying_ = false;
};

} // namespace platform
