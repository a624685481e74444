#pragma once
// The main window: document windows in an MDI area, a menu bar that follows the active document's kind,
// tool bars with a saved arrangement, and the command table whose commands it routes.
#include "platform/CommandTarget.h"
#include "platform/ui/MenuBuilder.h"

#include <QMainWindow>
#include <map>
#include <memory>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace platform {

class ChildFrame;
class CommandTable;
class Document;
class View;

class MdiFrame : public QMainWindow, public CommandTarget {
    Q_OBJECT
public:
    explicit MdiFrame(QWidget* parent = nullptr);
    ~MdiFrame() override;

    // Makes the MDI area (CreateClient) and wires the command table; call once after construction.
    virtual bool Create();

    QMdiArea* MdiArea() const { return mdiArea_; }
    CommandTable& Commands() const { return *commands_; }
    ChildFrame* MDIGetActive() const;
    View* GetActiveView() const;
    Document* GetActiveDocument() const;
    std::vector<ChildFrame*> ChildFrames() const;

    // The chain a command travels: active view, its document, its frame, this frame, then `next`.
    std::vector<CommandTarget*> RouteChain() const;
    void SetNextTarget(CommandTarget* next) { nextTarget_ = next; }

    // Menus by resource id; the one shown follows the active document's template.
    void SetMenu(unsigned resourceId, const std::vector<MenuItemDef>& items);
    void SetDefaultMenu(unsigned resourceId) { defaultMenu_ = resourceId; }
    void ShowMenu(unsigned resourceId);
    unsigned ShownMenu() const { return shownMenu_; }
    // Puts the list of document windows at the end of `menu` (the Window menu, each time it opens).
    void FillWindowList(QMenu* menu);
    // Gives the active child's menu id (0 when none); set by whoever knows the templates.
    void SetMenuResolver(std::function<unsigned(ChildFrame*)> resolver) {
        menuResolver_ = std::move(resolver);
    }

    // Asked before the window closes: false keeps it open.
    void SetCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

protected:
    virtual QMdiArea* CreateClient();
    virtual void OnActiveChildChanged(ChildFrame* /*frame*/) {}
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* mdiArea_ = nullptr;
    CommandTable* commands_ = nullptr;
    CommandTarget* nextTarget_ = nullptr;
    std::map<unsigned, std::vector<QMenu*>> menus_;
    unsigned defaultMenu_ = 0;
    unsigned shownMenu_ = 0;
    std::function<unsigned(ChildFrame*)> menuResolver_;
    std::function<bool()> closeGuard_;
};

} // namespace platform
