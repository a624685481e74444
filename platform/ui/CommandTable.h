#pragma once
// One table of commands: each command id has one QAction, shared by menus, tool bars and accelerators.
// Triggering an action routes the command along the chain the router gives; enable/check/text updates
// run along the same chain when the event loop falls idle after user input, and when a menu opens.
#include "platform/CommandTarget.h"

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;

namespace platform {

class CommandTable : public QObject {
    Q_OBJECT
public:
    using Router = std::function<std::vector<CommandTarget*>()>;

    explicit CommandTable(QObject* parent = nullptr);
    ~CommandTable() override;

    void SetRouter(Router router) { router_ = std::move(router); }
    // Widget that receives every action, so accelerators work without an open menu.
    void SetShortcutHost(QWidget* host);

    // Menu text in the usual form: "&Open...\tCtrl+O" (the part after the tab is the accelerator).
    QAction* Define(unsigned id, const std::string& text, const QIcon& icon = {},
                    const std::string& tip = {});
    // The action of `id`, made (without text) on first use.
    QAction* Action(unsigned id);
    bool Has(unsigned id) const { return actions_.count(id) != 0; }
    unsigned IdOf(const QAction* action) const;

    // A control on a bar whose enabled state and content follow the update of `id` (the combo boxes);
    // the table forgets it when the widget goes.
    void AttachControl(unsigned id, QWidget* widget, ListControl* list);

    bool Execute(unsigned id);
    CmdUI Query(unsigned id) const;
    void UpdateAction(unsigned id);
    void UpdateControl(unsigned id);
    void UpdateAll();
    // Updates the actions of a menu about to be shown.
    void WatchMenu(QMenu* menu);
    // Asks for an update at the next idle moment.
    void RequestUpdate() { dirty_ = true; }

signals:
    // After every idle update: other parts of the window (status panes) refresh with it.
    void Updated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnIdle();

    Router router_;
    std::map<unsigned, QAction*> actions_;
    struct Control {
        QPointer<QWidget> widget;
        ListControl* list = nullptr;
    };
    std::map<unsigned, Control> controls_;
    QWidget* shortcutHost_ = nullptr;
    bool dirty_ = true;
    bool updating_ = false;
};

// Splits "&Open...\tCtrl+O" into the text and the accelerator.
void SplitMenuText(const std::string& text, std::string& label, std::string& accelerator);
// The key an accelerator text stands for ("Ctrl+N", "Comma (,)"); empty when it names none.
QKeySequence AcceleratorKey(const std::string& accelerator);

} // namespace platform
