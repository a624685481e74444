// Highlight, selection and marking through the four containers of a MIDI model.
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

namespace {
// The container's range of a selection that starts at or beyond its end: everything.
void StoreRange(int32_t from, int32_t to, int32_t end, int32_t& outFrom, int32_t& outTo) {
    // `to` is stored unclamped. With an end of 1920, 480 to 960 is kept as it is, while 1920 to
    // 2400 becomes -1, -1.
    if (from < end) {
        outFrom = from;
        outTo = to;
    } else {
        outFrom = outTo = -1;
    }
}
} // namespace

// The call descends through nested containers to the leaves; without the flag only the leaves are
// highlighted. Containers come before what they hold, and UnhighlightAll goes in the opposite
// order.
void CMidiRangeSelectionObject::HighlightAll(bool withContainers) {
    if (withContainers)
        Highlight();
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->HighlightAll(withContainers);
        else
            child.Highlight();
    });
}

void CMidiRangeSelectionObject::UnhighlightAll(bool withContainers) {
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->UnhighlightAll(withContainers);
        else
            child.Unhighlight();
    });
    if (withContainers)
        Unhighlight();
}

void CMidiRangeSelectionObject::SelectAll(bool withContainers) {
    // The range is reset even when the containers themselves aren't selected, so that no bounds of
    // an earlier SelectRange outlive a selection of everything.
    SetRange(-1, -1);
    if (withContainers)
        Select();
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->SelectAll(withContainers);
        else
            child.Select();
    });
}

void CMidiRangeSelectionObject::DeselectAll(bool withContainers) {
    SetRange(-1, -1);
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->DeselectAll(withContainers);
        else
            child.Deselect();
    });
    if (withContainers)
        Deselect();
}

void CMidiRangeSelectionObject::SetMarkedAll(bool value, bool withContainers) {
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->SetMarkedAll(value, withContainers);
        else
            child.SetMarked(value);
    });
    if (withContainers)
        SetMarked(value);
}

void CMidiRangeSelectionObject::MarkAllFromSelection(bool withContainers) {
    VisitChildren([&](CMidiObject& child) {
        if (auto* container = dynamic_cast<CMidiRangeSelectionObject*>(&child))
            container->MarkAllFromSelection(withContainers);
        else
            child.MarkFromSelection();
    });
    if (withContainers)
        MarkFromSelection();
}

// --- the model ------------------------------------------------------------------------------------------

void CMidi::VisitChildren(const std::function<void(CMidiObject&)>& visit) const {
    // Parts visit tracks, tracks visit measures and measures visit events, so a recursive pass
    // takes that one path; columns aren't visited, though they give access to measures too.
    for (const auto& part : parts)
        visit(*part);
}

void CMidi::SelectRange(int32_t from, int32_t to, int32_t channelMask) {
    // The parts get the stored range, not the arguments, so a start at or past the model's end
    // selects everything further down too.
    StoreRange(from, to, GetEndTick(), rangeStart, rangeEnd);
    Select();
    for (const auto& part : parts)
        part->SelectRange(rangeStart, rangeEnd, channelMask);
}

// --- parts ----------------------------------------------------------------------------------------------

void CMidiPart::VisitChildren(const std::function<void(CMidiObject&)>& visit) const {
    for (const auto& track : tracks)
        visit(*track);
}

void CMidiPart::SelectRange(int32_t from, int32_t to, int32_t channelMask) {
    StoreRange(from, to, GetEndTick(), rangeStart, rangeEnd);
    Select();
    for (const auto& track : tracks)
        track->SelectRange(rangeStart, rangeEnd, channelMask);
}

bool CMidiPart::HasSelection() const {
    if (IsSelected())
        return true;
    for (const auto& track : tracks)
        if (track->HasSelection())
            return true;
    return false;
}

// --- tracks ---------------------------------------------------------------------------------------------

void CMidiTrack::VisitChildren(const std::function<void(CMidiObject&)>& visit) const {
    for (const auto& measure : measures)
        visit(*measure);
}

void CMidiTrack::SelectRange(int32_t from, int32_t to, int32_t channelMask) {
    // The part's end decides when the range turns into everything; both bounds then open together.
    if (part && from >= part->GetEndTick())
        from = to = -1;
    SetRange(from, to);
    Select();
    // With columns of 1920 ticks, the range 2400 to 4800 skips column 0, gives column 1 the bounds
    // 480 and 2880 and column 2 the bounds -1 and 960, and stops at column 3. Stopping there
    // relies on the measures being in time order.
    for (const auto& measure : measures) {
        CMidiSystem* column = measure->GetSystem();
        // The column's start turns the range into ticks counted from the measure's start; a
        // measure without a column counts as starting and ending at 0.
        const int32_t d = column ? column->GetStartTick() : 0;
        const int32_t e = column ? column->GetEndTick() : 0;
        if (from >= 0 && e <= from)
            continue;
        if (to >= 0 && d >= to)
            break;
        // A bound before the measure leaves it unbounded: the measures inside the range go whole.
        const int32_t measureFrom = from < 0 || from - d < 0 ? -1 : from - d;
        const int32_t measureTo = to < 0 ? -1 : to - d;
        measure->SelectRange(measureFrom, measureTo, channelMask);
    }
}

bool CMidiTrack::HasSelection() const {
    if (IsSelected())
        return true;
    for (const auto& measure : measures)
        if (measure->HasSelection())
            return true;
    return false;
}

// --- measures -------------------------------------------------------------------------------------------

void CMidiMeasure::VisitChildren(const std::function<void(CMidiObject&)>& visit) const {
    for (const auto& event : events)
        visit(*event);
}

void CMidiMeasure::SelectRange(int32_t from, int32_t to, int32_t channelMask) {
    // The bounds are relative to the measure's start. The loop below must use the stored values,
    // because a start beyond the length has just become an open range.
    StoreRange(from, to, GetLengthTicks(), rangeStart, rangeEnd);
    from = rangeStart;
    to = rangeEnd;
    Select();
    for (const auto& event : events) {
        if (from >= 0 && event->GetTime() < from)
            continue;
        // An event exactly at `to` is still selected; leaving at the first later one relies on
        // events sorted by time.
        if (to >= 0 && event->GetTime() > to)
            break;
        // The mask has one bit per channel: 0x0201 lets channels 0 and 9 through. Events of other
        // kinds than CMidiEvent carry no channel here and are selected whatever the mask.
        auto* channelEvent = dynamic_cast<CMidiEvent*>(event.get());
        if (!channelEvent || (uint32_t(channelMask) & (1u << (channelEvent->GetChannel() & 0x0F))) != 0)
            event->Select();
    }
}

bool CMidiMeasure::HasSelection() const {
    if (IsSelected())
        return true;
    for (const auto& event : events)
        if (event->IsSelected())
            return true;
    return false;
}

// Only events count: a mark on the measure itself isn't looked at, whereas HasSelection does
// accept the measure's own selection.
bool CMidiMeasure::HasMarkedEvents() const {
    for (const auto& event : events)
        if (event->IsMarked())
            return true;
    return false;
}

// --- columns --------------------------------------------------------------------------------------------

bool CMidiSystem::HasMarkedMeasures(int32_t* first, int32_t* last) const {
    // Either pointer may be null. The outputs are zeroed first, so a 0 means slot 0 only when the
    // result is true.
    if (first)
        *first = 0;
    if (last)
        *last = 0;
    int32_t found = -1;
    for (int32_t slot = 0; slot < GetSlotCount(); ++slot) {
        if (GetMeasure(slot) && GetMeasure(slot)->HasMarkedEvents()) {
            found = slot;
            break;
        }
    }
    if (found < 0)
        return false;
    if (first)
        *first = found;
    if (last) {
        *last = found;
        // Searched from the far end, so unmarked slots in between don't matter: marks in slots 1
        // and 3 of 5 give 1 and 3. Without a later hit the first slot is also the last.
        for (int32_t slot = GetSlotCount() - 1; slot > found; --slot) {
            if (GetMeasure(slot) && GetMeasure(slot)->HasMarkedEvents()) {
                *last = slot;
                break;
            }
        }
    }
    return true;
}
