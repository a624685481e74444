/*
 * Keeps menus, tool bars and shortcuts in step with the command handlers. A triggered action goes
 * through Execute, which asks the router's chain whether the command is enabled and then routes
 * it. In the other direction, an application-wide event filter marks the table dirty after user
 * input, and OnIdle, run just before the event loop blocks, lets UpdateAll query the chain for
 * actions and controls. A QApplication must exist before the table is built, and Execute returns
 * false until a router is set.
 */
#include "platform/ui/CommandTable.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace platform {

void SplitMenuText(const std::string& text, std::string& label, std::string& accelerator) {
    size_t tab = text.find('\t');
    label = text.substr(0, tab);
    accelerator = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

QKeySequence AcceleratorKey(const std::string& accelerator) {
    // A key told by name with its character in brackets, "Comma (,)", is that character's key; a
    // description alone, "(Spacebar)", names no key of its own.
    QString text = QString::fromStdString(accelerator).trimmed();
    const qsizetype open = text.lastIndexOf('(');
    // For "Comma (,)" open is 6 and the size 9, so mid(7, 1) leaves ",".
    if (open >= 0 && text.endsWith(')'))
        text = text.mid(open + 1, text.size() - open - 2).trimmed();
    if (text.isEmpty())
        return {};
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    // A sequence of several strokes, such as "Ctrl+K, Ctrl+C", is refused too: callers get one key
    // or an empty sequence.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return {};
    return key;
}

namespace {

// The label, with the accelerator's own words after a tab when the key's name would read otherwise:
// the menu then shows those words, as the menu text gives them.
QString ActionText(const std::string& label, const std::string& accelerator) {
    QString text = QString::fromStdString(label);
    if (accelerator.empty())
        return text;
    const QKeySequence key = AcceleratorKey(accelerator);
    // "Ctrl+O" prints back as itself, so Qt can show it from the shortcut; "Comma (,)" prints as
    // "," and needs its words added.
    if (key.isEmpty() || key.toString(QKeySequence::PortableText).toStdString() != accelerator)
        text += '\t' + QString::fromStdString(accelerator);
    return text;
}

} // namespace

CommandTable::CommandTable(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CommandTable::OnIdle);
}

CommandTable::~CommandTable() {
    qApp->removeEventFilter(this);
}

void CommandTable::SetShortcutHost(QWidget* host) {
    shortcutHost_ = host;
    if (host)
        for (auto& [id, action] : actions_)
            host->addAction(action);
}

QAction* CommandTable::Action(unsigned id) {
    auto it = actions_.find(id);
    if (it != actions_.end())
        return it->second;
    auto* action = new QAction(this);
    action->setData(id);
    // Stays disabled until UpdateAction has asked the chain, so neither a click nor a shortcut
    // triggers it before then.
    action->setEnabled(false);
    // Qt toggles a checkable action before emitting triggered; UpdateAction then puts back the
    // state the chain reports.
    connect(action, &QAction::triggered, this, [this, id] {
        Execute(id);
        UpdateAction(id);
    });
    actions_[id] = action;
    // Actions made before the host is set are added by SetShortcutHost, later ones here.
    if (shortcutHost_)
        shortcutHost_->addAction(action);
    return action;
}

QAction* CommandTable::Define(unsigned id, const std::string& text, const QIcon& icon,
                              const std::string& tip) {
    QAction* action = Action(id);
    std::string label, accel;
    SplitMenuText(text, label, accel);
    action->setText(ActionText(label, accel));
    if (const QKeySequence key = AcceleratorKey(accel); !key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (!icon.isNull())
        action->setIcon(icon);
    QString toolTip = QString::fromStdString(tip.empty() ? label : tip);
    toolTip.remove('&');
    if (toolTip.endsWith("..."))
        toolTip.chop(3);
    action->setToolTip(toolTip);
    return action;
}

unsigned CommandTable::IdOf(const QAction* action) const {
    if (!action)
        return 0;
    for (const auto& [id, a] : actions_)
        if (a == action)
            return id;
    // Zero stands for "not in the table"; WatchMenu relies on it to pass over separators and other
    // foreign actions.
    return 0;
}

bool CommandTable::Execute(unsigned id) {
    dirty_ = true;
    if (!router_)
        return false;
    // The enabled state can be stale (idle has not run yet): ask the chain first.
    if (!Query(id).IsEnabled())
        return false;
    return RouteCommand(router_(), id);
}

CmdUI CommandTable::Query(unsigned id) const {
    if (!router_)
        return CmdUI(id);
    return RouteUpdate(router_(), id);
}

void CommandTable::UpdateAction(unsigned id) {
    auto it = actions_.find(id);
    if (it == actions_.end())
        return;
    QAction* action = it->second;
    CmdUI ui = Query(id);
    action->setEnabled(ui.IsEnabled());
    // setChecked has no effect on an action that is not checkable, so setCheckable comes first.
    // When the chain gives no check state, an action that became checkable earlier is cleared but
    // stays checkable.
    if (ui.Check()) {
        action->setCheckable(true);
        action->setChecked(*ui.Check() != 0);
    } else if (action->isCheckable()) {
        action->setChecked(false);
    }
    // Changes the words shown and leaves the shortcut as it is.
    if (ui.Text()) {
        std::string label, accel;
        SplitMenuText(*ui.Text(), label, accel);
        action->setText(ActionText(label, accel));
    }
}

void CommandTable::AttachControl(unsigned id, QWidget* widget, ListControl* list) {
    controls_[id] = Control{widget, list};
    connect(widget, &QObject::destroyed, this, [this, id, widget] {
        // By the time destroyed is emitted the QPointer may already be null, which counts as a
        // match. A different live widget means the id was attached again, and that newer entry
        // must stay.
        auto it = controls_.find(id);
        if (it != controls_.end() && (it->second.widget == nullptr || it->second.widget == widget))
            controls_.erase(it);
    });
}

void CommandTable::UpdateControl(unsigned id) {
    auto it = controls_.find(id);
    if (it == controls_.end() || !it->second.widget)
        return;
    const CmdUI ui = router_ ? RouteUpdate(router_(), id, it->second.list) : CmdUI(id);
    it->second.widget->setEnabled(ui.IsEnabled());
}

void CommandTable::UpdateAll() {
    if (updating_)
        return;
    updating_ = true;
    for (auto& [id, action] : actions_)
        UpdateAction(id);
    for (auto& [id, control] : controls_)
        UpdateControl(id);
    updating_ = false;
    // Cleared before Updated is emitted, so a slot that calls RequestUpdate gets another pass at
    // the next idle moment.
    dirty_ = false;
    emit Updated();
}

void CommandTable::WatchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* a : menu->actions())
            if (unsigned id = IdOf(a))
                UpdateAction(id);
    });
}

bool CommandTable::eventFilter(QObject* watched, QEvent* event) {
    // Timer ticks do not restart idle processing; user input and window changes do.
    switch (event->type()) {
    // Marking these dirty would let a running timer, or a repaint caused by an update, set off
    // further full updates with no user input.
    case QEvent::Timer:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::MetaCall:
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::Show:
    case QEvent::Close:
    case QEvent::Drop:
        dirty_ = true;
        break;
    default:
        if (event->type() >= QEvent::User)
            dirty_ = true;
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CommandTable::OnIdle() {
    if (dirty_ && !updating_)
        UpdateAll();
}

} // namespace platform
