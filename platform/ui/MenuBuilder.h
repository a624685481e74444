#pragma once
// Menus described as data: a command item (id and text), a separator (id 0, no text), or a pop-up (id 0,
// text and children). Command texts come from the command table.
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace platform {

class CommandTable;

struct MenuItemDef {
    unsigned id = 0;
    std::string text; // pop-up caption; command items take theirs from the command table
    std::vector<MenuItemDef> children;

    static MenuItemDef Command(unsigned id) { return {id, {}, {}}; }
    static MenuItemDef Separator() { return {}; }
    static MenuItemDef Popup(std::string text, std::vector<MenuItemDef> items) {
        return {0, std::move(text), std::move(items)};
    }
};

// Builds the top-level pop-ups of a menu bar.
std::vector<QMenu*> BuildMenus(const std::vector<MenuItemDef>& items, CommandTable& commands,
                               QWidget* parent);
void FillMenu(QMenu* menu, const std::vector<MenuItemDef>& items, CommandTable& commands);

} // namespace platform
