#include "platform/ui/MdiFrame.h"

#include "platform/CommandIds.h"
#include "platform/Document.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/View.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

namespace platform {

MdiFrame::MdiFrame(QWidget* parent) : QMainWindow(parent) {
    commands_ = new CommandTable(this);
    commands_->SetRouter([this] { return RouteChain(); });

    OnCommand(ids::ID_WINDOW_CASCADE, [this] { mdiArea_->cascadeSubWindows(); });
    OnCommand(ids::ID_WINDOW_TILE_HORZ, [this] { mdiArea_->tileSubWindows(); });
    OnCommand(ids::ID_WINDOW_TILE_VERT, [this] { mdiArea_->tileSubWindows(); });
    OnCommand(ids::ID_WINDOW_ARRANGE, [this] {
        for (QMdiSubWindow* w : mdiArea_->subWindowList())
            if (w->isMinimized())
                w->showMinimized();
    });
    OnCommand(ids::ID_NEXT_PANE, [this] { mdiArea_->activateNextSubWindow(); });
    for (unsigned id : {ids::ID_WINDOW_CASCADE, ids::ID_WINDOW_TILE_HORZ, ids::ID_WINDOW_TILE_VERT,
                        ids::ID_WINDOW_ARRANGE, ids::ID_NEXT_PANE})
        OnUpdate(id, [this](CmdUI& ui) { ui.Enable(!mdiArea_->subWindowList().isEmpty()); });
    OnCommand(ids::ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    OnUpdate(ids::ID_VIEW_STATUS_BAR, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(statusBar()->isVisible());
    });
}

MdiFrame::~MdiFrame() = default;

QMdiArea* MdiFrame::CreateClient() {
    return new QMdiArea(this);
}

bool MdiFrame::Create() {
    mdiArea_ = CreateClient();
    if (!mdiArea_)
        return false;
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    commands_->SetShortcutHost(this);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        auto* frame = qobject_cast<ChildFrame*>(w);
        ShowMenu(frame && menuResolver_ ? menuResolver_(frame) : defaultMenu_);
        if (frame)
            if (View* v = frame->GetActiveView())
                v->OnActivateView(true);
        OnActiveChildChanged(frame);
        commands_->RequestUpdate();
    });
    return true;
}

ChildFrame* MdiFrame::MDIGetActive() const {
    if (!mdiArea_)
        return nullptr;
    QMdiSubWindow* w = mdiArea_->activeSubWindow();
    if (!w) {
        // Without focus (a dialog open, the window inactive) Qt reports none: take the topmost.
        QList<QMdiSubWindow*> list = mdiArea_->subWindowList(QMdiArea::StackingOrder);
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->isVisible()) {
                w = *it;
                break;
            }
    }
    return qobject_cast<ChildFrame*>(w);
}

View* MdiFrame::GetActiveView() const {
    ChildFrame* f = MDIGetActive();
    return f ? f->GetActiveView() : nullptr;
}

Document* MdiFrame::GetActiveDocument() const {
    View* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

std::vector<ChildFrame*> MdiFrame::ChildFrames() const {
    std::vector<ChildFrame*> out;
    if (mdiArea_)
        for (QMdiSubWindow* w : mdiArea_->subWindowList())
            if (auto* f = qobject_cast<ChildFrame*>(w))
                out.push_back(f);
    return out;
}

std::vector<CommandTarget*> MdiFrame::RouteChain() const {
    std::vector<CommandTarget*> chain;
    if (ChildFrame* f = MDIGetActive()) {
        if (View* v = f->GetActiveView()) {
            chain.push_back(v);
            if (Document* d = v->GetDocument())
                chain.push_back(d);
        }
        chain.push_back(f);
    }
    chain.push_back(const_cast<MdiFrame*>(this));
    if (nextTarget_)
        chain.push_back(nextTarget_);
    return chain;
}

void MdiFrame::SetMenu(unsigned resourceId, const std::vector<MenuItemDef>& items) {
    for (QMenu* m : menus_[resourceId])
        delete m;
    menus_[resourceId] = BuildMenus(items, *commands_, this);
    if (shownMenu_ == resourceId || shownMenu_ == 0)
        ShowMenu(resourceId);
}

void MdiFrame::ShowMenu(unsigned resourceId) {
    auto it = menus_.find(resourceId);
    if (it == menus_.end())
        it = menus_.find(defaultMenu_);
    if (it == menus_.end() || it->first == shownMenu_)
        return;
    shownMenu_ = it->first;
    menuBar()->clear();
    for (QMenu* m : it->second)
        menuBar()->addMenu(m);
}

void MdiFrame::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace platform
