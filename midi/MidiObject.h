#pragma once
// The base of every object of the MIDI model (score link, id, view flags) and the base of the four
// containers that take tick-range selections.
#include "score/MidiSyncObject.h"

#include <cstdint>
#include <functional>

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

    // The flags of everything below the container; with `withContainers` also of the container and the
    // containers below it.
    virtual void HighlightAll(bool withContainers);
    virtual void UnhighlightAll(bool withContainers);
    // Selects the events from tick `from` to tick `to` (both inclusive, relative to the container's start,
    // -1 unbounded) whose channel is in the mask; events without a channel always. A start at or beyond
    // the container's end selects everything below it.
    virtual void SelectRange(int32_t from, int32_t to, int32_t channelMask) = 0;
    virtual void SelectAll(bool withContainers);
    virtual void DeselectAll(bool withContainers);
    virtual void SetMarkedAll(bool value, bool withContainers);
    virtual void MarkAllFromSelection(bool withContainers);

    int32_t GetRangeStart() const { return rangeStart; }
    int32_t GetRangeEnd() const { return rangeEnd; }

protected:
    // Calls `visit` for every child: the parts of a model, tracks of a part, measures of a track, events
    // of a measure.
    virtual void VisitChildren(const std::function<void(CMidiObject&)>& visit) const = 0;
    void SetRange(int32_t from, int32_t to) {
        rangeStart = from;
        rangeEnd = to;
    }

    // Bounds of the last tick-range selection, relative to the container's start; -1 = none.
    int32_t rangeStart = -1;
    int32_t rangeEnd = -1;
};
