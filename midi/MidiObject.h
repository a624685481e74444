#pragma once
// The base of every object of the MIDI model (score link, id, view flags) and the base of the four
// containers that take tick-range selections.
#include "score/MidiSyncObject.h"

#include <cstdint>

class CMidiObject : public CMidiSyncObject {
public:
    explicit CMidiObject(int32_t id = -1) : id(id) {}

    int32_t GetId() const { return id; }
    void SetId(int32_t newId) { id = newId; }

    virtual bool IsHighlighted() const { return highlighted; }
    virtual void Highlight() { highlighted = true; }
    virtual void Unhighlight() { highlighted = false; }
    virtual bool IsSelected() const { return selected; }
    virtual void Select() { selected = true; }
    virtual void Deselect() { selected = false; }
    virtual bool IsMarked() const { return marked; }
    virtual void SetMarked(bool value) { marked = value; }
    // Takes the selection over into the mark; returns it.
    virtual bool MarkFromSelection() {
        marked = selected;
        return marked;
    }

private:
    // -1 until one is given from the document's counter.
    int32_t id;
    bool highlighted = false;
    bool selected = false;
    bool marked = false;
};

class CMidiRangeSelectionObject : public CMidiObject {
public:
    using CMidiObject::CMidiObject;

    // TODO: the range-selection protocol of the containers (HighlightAll, UnhighlightAll, SelectRange,
    // SelectAll, DeselectAll, SetMarkedAll, MarkAllFromSelection) comes with the MIDI selection.

    int32_t GetRangeStart() const { return rangeStart; }
    int32_t GetRangeEnd() const { return rangeEnd; }

protected:
    // Bounds of the last tick-range selection, relative to the container's start; -1 = none.
    int32_t rangeStart = -1;
    int32_t rangeEnd = -1;
};
