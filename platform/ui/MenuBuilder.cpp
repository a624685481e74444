/*
 * Turns menu descriptions into Qt menus, going down through nested pop-ups and taking each
 * command's action from the command table.
 */
#include "platform/ui/MenuBuilder.h"

#include "platform/ui/CommandTable.h"

#include <QMenu>

namespace platform {

void FillMenu(QMenu* menu, const std::vector<MenuItemDef>& items, CommandTable& commands) {
    for (const MenuItemDef& item : items) {
        // Children are tested before the id because a pop-up has id 0 as well; one with no
        // children therefore becomes a separator.
        if (!item.children.empty()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            FillMenu(sub, item.children, commands);
        } else if (item.id == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(commands.Action(item.id));
        }
    }
    // Nested pop-ups are registered too, each by its own recursive call.
    commands.WatchMenu(menu);
}

std::vector<QMenu*> BuildMenus(const std::vector<MenuItemDef>& items, CommandTable& commands,
                               QWidget* parent) {
    std::vector<QMenu*> out;
    for (const MenuItemDef& item : items) {
        auto* menu = new QMenu(QString::fromStdString(item.text), parent);
        FillMenu(menu, item.children, commands);
        out.push_back(menu);
    }
    return out;
}

} // namespace platform
