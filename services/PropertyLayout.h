#pragma once
// The layout of the "Properties" dialog as plain records: pages, group boxes and the controls of each
// item, in pixel rectangles. The definition tables build them; the dialog creates its windows from them
// every time it opens, so nothing here refers to a widget.
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPropertyItem;
class CPropertySet;
class CPropertyPageDef;

// Kinds of control a definition can ask for; the numbers are what an item's bound control type holds.
enum PropertyControlType : int {
    kControlNone = 0,
    kControlStatic = 1,
    kControlButton = 2,
    kControlCheckBox = 3,
    kControlRadio = 4,
    kControlEdit = 6,
    kControlComboBox = 8,
};

// How a control is tied to its item.
enum PropertyBinding : int {
    kBindNone = 0,
    kBindValue = 1,   // exchanges the item's working copy
    kBindDisplay = 2, // repainted from the item (swatch, face name, filled bar)
};

// Control id offset of display controls: item id + this.
constexpr uint32_t kDisplayControlIdOffset = 0x4000;
// Control ids of controls that nothing addresses.
constexpr uint32_t kStaticUnaddressedId = 0;
constexpr uint32_t kControlUnaddressedId = 0xFFFF;

struct CPropertyControlDef {
    int type = kControlNone;
    int binding = kBindNone;
    bool spin = false;   // edit box: an up-down control goes with it, id = control id + 1
    bool sorted = false; // drop-down list
    int radioIndex = 0;  // radio button
    int spinMin = 0;
    int spinMax = 0;
    // The caption as the first text, or the choices of a drop-down list, taken when the control is defined.
    std::vector<std::string> texts;
    // Relative to the group's content origin; a drop-down list's height is its dropped-down height.
    platform::Rect rect;
    uint32_t controlId = 0;
    bool fill = false;
    platform::ColorRef fillColor = 0;
};

// One group box on a page; the items are those defined while it was the current group.
class CPropertyGroupDef {
public:
    CPropertyGroupDef(CPropertyPageDef* page, unsigned captionId, const platform::Rect& rect)
        : page_(page), captionId_(captionId), rect_(rect) {}

    CPropertyPageDef* Page() const { return page_; }
    unsigned CaptionId() const { return captionId_; }
    // Relative to the page origin.
    const platform::Rect& GetRect() const { return rect_; }
    const std::map<uint32_t, CPropertyItem*>& Items() const { return items_; }
    void AddItem(CPropertyItem* item);

private:
    CPropertyPageDef* page_;
    unsigned captionId_;
    platform::Rect rect_;
    std::map<uint32_t, CPropertyItem*> items_; // not owned: the set owns its items
};

// One entry of the dialog's page list.
class CPropertyPageDef {
public:
    CPropertyPageDef(CPropertySet* set, unsigned captionId) : set_(set), captionId_(captionId) {}

    CPropertySet* Set() const { return set_; }
    unsigned CaptionId() const { return captionId_; }
    // Group number (counted over the whole set) → group.
    const std::map<int, std::unique_ptr<CPropertyGroupDef>>& Groups() const { return groups_; }
    CPropertyGroupDef* AddGroup(int number, unsigned captionId, const platform::Rect& rect);

private:
    CPropertySet* set_;
    unsigned captionId_;
    std::map<int, std::unique_ptr<CPropertyGroupDef>> groups_;
};
