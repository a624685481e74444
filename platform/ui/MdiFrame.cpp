/*
 * Runs the main window: it keeps document windows in one MDI area, swaps menu sets on the menu bar
 * and builds the list of targets a command passes through. The constructor registers the window
 * commands, but the area they act on exists only after Create, so Create has to succeed before one
 * of them runs. When another child becomes active, the handler wired in Create picks the menu,
 * tells the view and asks the command table for an update. The active frame, view and document are
 * looked up afresh on each call, each from the one before, and come back null when a link is
 * absent.
 */
#include "platform/ui/MdiFrame.h"

#include "platform/CommandIds.h"
#include "platform/Document.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/View.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>

namespace platform {

namespace {

// Marks the window list's entries, so that each showing of the menu replaces the last list.
constexpr const char* kWindowListEntry = "windowListEntry";

// Each window steps one title bar down and right of the one before and keeps the rest of the area, so
// every title stays in reach and the documents stay large enough to work in.
void CascadeLarge(QMdiArea* area) {
    QList<QMdiSubWindow*> windows;
    // Minimized and hidden windows are left where they are and take no place in the steps.
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder))
        if (!w->isMinimized() && !w->isHidden())
            windows.append(w);
    if (windows.isEmpty())
        return;
    const QRect space = area->viewport()->rect();
    // The lower bound of 1 keeps the division below from dividing by zero if a style reports no
    // title bar and no frame.
    const int step = std::max(
        1, windows.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first()) +
               windows.first()->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
    // At least two thirds of the area each; beyond that the steps start again at the corner.
    const int steps = std::max<int>(1, std::min<qsizetype>(windows.size(), space.height() / 3 / step + 1));
    // With an area of 900 by 600, a step of 30 and ten windows, steps is min(10, 600 / 3 / 30 + 1)
    // = 7 and each window gets 720 by 420. The eighth window then starts at the corner again. In a
    // narrow area the two-thirds minimum wins over the width left by the steps.
    const QSize size(std::max(space.width() - (steps - 1) * step, space.width() * 2 / 3),
                     std::max(space.height() - (steps - 1) * step, space.height() * 2 / 3));
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized())
            w->showNormal();
        const int k = i % steps;
        w->setGeometry(QRect(QPoint(k * step, k * step), size));
        // Raised in creation order, so each window lies over the one before and leaves that one's
        // title bar showing.
        w->raise();
    }
    area->setActiveSubWindow(windows.last());
}

} // namespace

MdiFrame::MdiFrame(QWidget* parent) : QMainWindow(parent) {
    commands_ = new CommandTable(this);
    // The router builds the chain anew whenever it is called, so it follows the child active at
    // that moment.
    commands_->SetRouter([this] { return RouteChain(); });

    OnCommand(ids::ID_WINDOW_CASCADE, [this] { CascadeLarge(mdiArea_); });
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

// Called from Create and not from the constructor, where a derived class's override would not be
// reached yet.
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
    // Qt passes null when no child is active, and the cast gives null for a subwindow that is not
    // a ChildFrame; both lead to the default menu and to OnActiveChildChanged(nullptr).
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
        // StackingOrder lists the topmost window last, so the search runs backwards and stops at
        // the first visible one.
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

// Absent links are skipped, so a frame without a view still takes part, and this window is in the
// chain even with no child open.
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

// Building a set again under the same id deletes its earlier menus first, so pointers to those
// must not be kept.
void MdiFrame::SetMenu(unsigned resourceId, const std::vector<MenuItemDef>& items) {
    for (QMenu* m : menus_[resourceId])
        delete m;
    menus_[resourceId] = BuildMenus(items, *commands_, this);
    // The menu that arranges the windows also lists them, the active one ticked.
    QAction* cascade = commands_->Action(ids::ID_WINDOW_CASCADE);
    // Only entries directly in a top-level menu are searched, not those of its pop-ups. The match
    // is by pointer, so it relies on the table giving the same action here as it gave while the
    // menus were built.
    for (QMenu* m : menus_[resourceId])
        if (m->actions().contains(cascade))
            connect(m, &QMenu::aboutToShow, this, [this, m] { FillWindowList(m); });
    // shownMenu_ stays 0 until a set has been shown, so the first one registered under a nonzero
    // id appears at once.
    if (shownMenu_ == resourceId || shownMenu_ == 0)
        ShowMenu(resourceId);
}

void MdiFrame::FillWindowList(QMenu* menu) {
    // actions() returns a copy of the list, so deleting entries does not disturb the loop; a
    // deleted action leaves the menu by itself. The separator bears the mark too and goes with the
    // entries.
    for (QAction* a : menu->actions())
        if (a->property(kWindowListEntry).toBool())
            delete a;
    if (!mdiArea_)
        return;
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    if (windows.isEmpty())
        return;
    menu->addSeparator()->setProperty(kWindowListEntry, true);
    QMdiSubWindow* active = MDIGetActive();
    int number = 0;
    for (QMdiSubWindow* w : windows) {
        ++number;
        // "[*]" is Qt's placeholder for the modified mark in a window title, and a menu would show
        // it literally.
        const QString title = w->windowTitle().replace(QLatin1String("[*]"), QString());
        // The first nine are reached with their digit.
        const QString text = number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                         : QStringLiteral("%1 %2").arg(number).arg(title);
        QAction* a = menu->addAction(text);
        a->setProperty(kWindowListEntry, true);
        a->setCheckable(true);
        a->setChecked(w == active);
        // The entry outlives the showing of the menu, and its window may be closed meanwhile; the
        // QPointer then turns null and the click does nothing.
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(w)] {
            if (w && mdiArea_) {
                if (w->isMinimized())
                    w->showNormal();
                mdiArea_->setActiveSubWindow(w);
            }
        });
    }
}

// An id with no menus falls back to the default set, which is how a resolver's 0 ends up there. If
// the set found is already showing, the bar is left untouched.
void MdiFrame::ShowMenu(unsigned resourceId) {
    auto it = menus_.find(resourceId);
    if (it == menus_.end())
        it = menus_.find(defaultMenu_);
    if (it == menus_.end() || it->first == shownMenu_)
        return;
    shownMenu_ = it->first;
    // Clearing only takes the menus off the bar; the frame still owns them, so the same set can be
    // shown again later.
    menuBar()->clear();
    for (QMenu* m : it->second)
        menuBar()->addMenu(m);
}

void MdiFrame::closeEvent(QCloseEvent* event) {
    // Without a guard the window just closes.
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace platform
