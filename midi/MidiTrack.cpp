/*
 * Owns the measures of one track and keeps three records of their order in step: the list itself,
 * the index stored in a measure, and the slot in its column. Searches walk from measure to measure
 * until an event matches. Edits that move an event detach it, make sure a column exists at the
 * target tick and add it to the measure there; a note that crosses barlines is then cut into a
 * chain of tied pieces. The end-of-track pointer and the instrument counts are side records that
 * follow events as they come and go, and the counts decide when automatic program changes are
 * added or removed.
 */
#include "midi/MidiTrack.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiHints.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/ScoreMidiConverter.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"

#include <algorithm>
#include <cstdio>
#include <limits>

CMidiTrack::CMidiTrack(int32_t id, CMidiPart* part, bool tempoTrack)
    : CMidiRangeSelectionObject(id), part(part), tempoTrack(tempoTrack) {}

CMidiTrack::~CMidiTrack() {
    // Measures that die with the track must not stay queued for rendering, nor count in it.
    for (const auto& measure : measures) {
        if (part)
            part->GetUpdateQueue().Remove(measure.get());
        measure->SetTrack(nullptr);
    }
    // Points to an event that the measures own, so it is cleared before they are destroyed.
    endOfTrack = nullptr;
    measures.clear();
}

bool CMidiTrack::IsDrumTrack() const {
    return part && part->GetDrumTrack() == this;
}

// Numbers run on through the parts: with 4 as the part's first number, the track with index 2 is
// number 6.
int32_t CMidiTrack::GetGlobalNumber() const {
    return part ? part->GetFirstTrackNumber() + index : index;
}

// Lookups rely on the stored index, so an insertion or removal in the list has to be followed by
// this call from the first position that changed.
void CMidiTrack::RenumberMeasures(size_t from) {
    for (size_t i = from; i < measures.size(); ++i)
        measures[i]->SetIndexInTrack(int32_t(i));
}

// Uses the index stored in the measure instead of a search, then checks that the list really has
// the measure there. A foreign or null measure gives -1.
int32_t CMidiTrack::GetMeasureIndex(const CMidiMeasure* measure) const {
    if (!measure || measure->GetTrack() != this)
        return -1;
    int32_t i = measure->GetIndexInTrack();
    return GetMeasureAt(i) == measure ? i : -1;
}

CMidiMeasure* CMidiTrack::GetNextMeasure(const CMidiMeasure* measure) const {
    int32_t i = GetMeasureIndex(measure);
    return i >= 0 ? GetMeasureAt(i + 1) : nullptr;
}

CMidiMeasure* CMidiTrack::GetPreviousMeasure(const CMidiMeasure* measure) const {
    int32_t i = GetMeasureIndex(measure);
    return i > 0 ? GetMeasureAt(i - 1) : nullptr;
}

CMidiMeasure* CMidiTrack::GetMeasureAt(int32_t n) const {
    if (n < 0 || n >= GetMeasureCount())
        return nullptr;
    return measures[size_t(n)].get();
}

CMidiMeasure* CMidiTrack::FindMeasureByLink(const CScoreSyncObject* scoreObject) const {
    if (!scoreObject)
        return nullptr;
    for (const auto& measure : measures) {
        if (measure->GetScoreObject() == scoreObject)
            return measure.get();
    }
    return nullptr;
}

CMidiMeasure* CMidiTrack::FindMeasureById(int32_t id) const {
    for (const auto& measure : measures) {
        if (measure->GetId() == id)
            return measure.get();
    }
    return nullptr;
}

// Null when there is no column at the tick, but also when the column has no measure for this
// track.
CMidiMeasure* CMidiTrack::FindMeasureAtTick(int32_t tick, bool strict) const {
    CMidiSystem* system = part ? part->FindSystemAtTick(tick, strict) : nullptr;
    return system ? system->GetMeasureOfTrack(this) : nullptr;
}

// Accepts an index up to the measure count, which appends. On failure the measure passed in is
// destroyed with the argument.
bool CMidiTrack::InsertMeasure(int32_t measureIndex, std::unique_ptr<CMidiMeasure> measure,
                               CMidiSystem* system) {
    if (!measure || measureIndex < 0 || measureIndex > GetMeasureCount())
        return false;
    if (part)
        part->StopForEdit();
    // Without a given column, the measure goes to the column with the same number as its place in
    // the list.
    if (!system && part)
        system = part->GetSystem(measureIndex);
    CMidiMeasure* inserted = measure.get();
    inserted->SetSystem(system);
    // The slot is filled just when the column belongs to this part and already has a slot for the
    // track; FillSlots can join the two later.
    if (system && system->GetPart() == part && index >= 0 && index < system->GetSlotCount())
        system->SetMeasure(index, inserted);
    measures.insert(measures.begin() + measureIndex, std::move(measure));
    RenumberMeasures(size_t(measureIndex));
    inserted->SetTrack(this);
    // The instrument counts are kept by the track, so the measure is attached to it first.
    inserted->RegisterEventInstruments();
    // The new measure may lie in a new last column, and a score's part wants its end of track
    // there.
    KeepEndOfTrackAtEnd();
    if (IsDrumTrack())
        RefreshDrumMeasures(system);
    return true;
}

bool CMidiTrack::AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system) {
    if (!system && part) {
        // The next free column is the one numbered like the current measure count; a column is
        // added if the part ends before it.
        system = part->GetSystem(GetMeasureCount());
        if (!system)
            system = part->AddSystem(false);
    }
    return InsertMeasure(GetMeasureCount(), std::move(measure), system);
}

// With `shift` the later measures close the gap, without it the column keeps an empty slot. Null
// is returned both for a measure that is not in this track and after `destroy`.
std::unique_ptr<CMidiMeasure> CMidiTrack::RemoveMeasure(CMidiMeasure* measure, bool shift, bool destroy) {
    if (part)
        part->StopForEdit();
    int32_t measureIndex = GetMeasureIndex(measure);
    if (measureIndex < 0)
        return nullptr;
    // Works on a copy of the list, because leaving a group can change the measure's own list
    // during the loop.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(measure->GetNoteGroups()))
        group->RemoveMeasure(measure);
    // Must run while the measure is still in the list, since the step back reads it and its
    // neighbour by index.
    if (endOfTrack && endOfTrack->GetMeasure() == measure)
        StepEndOfTrackBack(measureIndex);
    // Counted off while the measure still knows its track.
    measure->UnregisterEventInstruments();
    // Ownership moves to `removed`, so the plain pointer `measure` stays usable until the end of
    // the method.
    std::unique_ptr<CMidiMeasure> removed = std::move(measures[size_t(measureIndex)]);
    measures.erase(measures.begin() + measureIndex);
    RenumberMeasures(size_t(measureIndex));
    removed->SetTrack(nullptr);
    removed->SetIndexInTrack(-1);
    if (part)
        part->GetUpdateQueue().Remove(measure);
    CMidiSystem* system = measure->GetSystem();
    if (system && part && system->GetPart() == part && index >= 0) {
        if (shift) {
            // Every later column's measure of this track moves one column up.
            for (CMidiSystem* s = system; s; s = s->GetNext()) {
                // With measures A, B and C in three columns, removing A leaves B, C and an empty
                // slot. A moved measure is also told its new column.
                CMidiSystem* next = s->GetNext();
                CMidiMeasure* moved = next ? next->GetMeasure(index) : nullptr;
                s->SetMeasure(index, moved);
                if (moved)
                    moved->SetSystem(s);
            }
        } else {
            system->SetMeasure(index, nullptr);
        }
    }
    removed->SetSystem(nullptr);
    // Destroyed last, as the steps above still read the measure's column.
    if (destroy)
        removed.reset();
    return removed;
}

void CMidiTrack::FillSlots() {
    if (!part || index < 0)
        return;
    // Pairs measures and columns by number: the first measure goes to the first column, and so on.
    // Columns beyond the last measure keep their slots as they are.
    size_t next = 0;
    for (int32_t i = 0; i < part->GetSystemCount() && next < measures.size(); ++i) {
        CMidiSystem* system = part->GetSystem(i);
        system->SetMeasure(index, measures[next].get());
        measures[next]->SetSystem(system);
        ++next;
    }
    // More measures than columns: append columns for the rest, without measures for the other tracks.
    while (next < measures.size()) {
        CMidiSystem* system = part->InsertEmptySystem(part->GetModel() ? part->GetModel()->NewObjectId() : 0,
                                                      part->GetSystemCount());
        system->SetMeasure(index, measures[next].get());
        measures[next]->SetSystem(system);
        ++next;
    }
}

// --- searching ----------------------------------------------------------------------------------------

CMidiTrackEvent* CMidiTrack::FindEventBefore(int32_t tick, int32_t status, int32_t subType) const {
    CMidiSystem* system = part ? part->FindSystemAtTick(tick, false) : nullptr;
    CMidiMeasure* measure = system ? system->GetMeasureOfTrack(this) : nullptr;
    // A tick on a barline can find a column where this track has no measure; the strict search
    // then tries the column that ends there.
    if (system && !measure)
        measure = FindMeasureAtTick(tick, true);
    for (; measure; measure = measure->GetPrevious()) {
        CMidiSystem* s = measure->GetSystem();
        // The offset is taken anew for the column of the measure at hand. For tick 2000 it is 80
        // in a column starting at 1920 and 2000 in the one starting at 0, so events there lie
        // before it.
        int32_t offset = tick - (s ? s->GetStartTick() : 0);
        if (CMidiTrackEvent* found = measure->FindLastEventBefore(offset, status, subType))
            return found;
    }
    return nullptr;
}

// A null `after` starts at the first measure, so passing the last result back in walks through the
// matches in order.
CMidiTrackEvent* CMidiTrack::FindControlEvent(const CMidiTrackEvent* after, int32_t status,
                                              int32_t subType) const {
    CMidiMeasure* measure = after ? after->GetMeasure() : GetFirstMeasure();
    for (; measure; measure = measure->GetNext()) {
        if (CMidiTrackEvent* found = measure->FindNextMatching(after, status, subType))
            return found;
        // The starting event belongs to the first measure searched; later measures are searched
        // from their beginning.
        after = nullptr;
    }
    return nullptr;
}

// The mirror of FindControlEvent: a null `before` starts at the end of the last measure, and the
// starting event is dropped once an earlier measure is reached.
CMidiTrackEvent* CMidiTrack::FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                                  int32_t subType) const {
    CMidiMeasure* measure = before ? before->GetMeasure() : GetLastMeasure();
    for (; measure; measure = measure->GetPrevious()) {
        if (CMidiTrackEvent* found = measure->FindPreviousMatching(before, status, subType))
            return found;
        before = nullptr;
    }
    return nullptr;
}

// Steps through events of any kind, across barlines and empty measures. A null event gives the
// first one of the track.
CMidiTrackEvent* CMidiTrack::FindNextEvent(const CMidiTrackEvent* event) const {
    CMidiMeasure* measure = event ? event->GetMeasure() : GetFirstMeasure();
    for (; measure; measure = measure->GetNext()) {
        if (CMidiTrackEvent* found = measure->GetNextEvent(event))
            return found;
        event = nullptr;
    }
    return nullptr;
}

CMidiTrackEvent* CMidiTrack::FindPreviousEvent(const CMidiTrackEvent* event) const {
    CMidiMeasure* measure = event ? event->GetMeasure() : GetLastMeasure();
    for (; measure; measure = measure->GetPrevious()) {
        if (CMidiTrackEvent* found = measure->GetPreviousEvent(event))
            return found;
        event = nullptr;
    }
    return nullptr;
}

// Takes the last match before the tick and then the match following it, which is the one wanted if
// it stands exactly on the tick. With no match before, the second search starts at the beginning
// of the track.
CMidiTrackEvent* CMidiTrack::FindEventAtTick(int32_t tick, int32_t status, int32_t subType) const {
    CMidiTrackEvent* before = FindEventBefore(tick, status, subType);
    CMidiTrackEvent* next = FindControlEvent(before, status, subType);
    return next && next->GetAbsoluteTime() == tick ? next : nullptr;
}

// The event must not be null. The result can be the event itself, if it matches, or another match
// at the same tick.
CMidiTrackEvent* CMidiTrack::FindEventAtOrAfter(const CMidiTrackEvent* event, int32_t status,
                                                int32_t subType) const {
    int32_t tick = event->GetAbsoluteTime();
    CMidiTrackEvent* before = FindEventBefore(tick, status, subType);
    return FindControlEvent(before, status, subType);
}

CMidiTrackEvent* CMidiTrack::FindFirstEvent(int32_t status, int32_t subType) const {
    return FindControlEvent(nullptr, status, subType);
}

void CMidiTrack::SortAllEvents(int32_t kind) {
    for (const auto& measure : measures)
        measure->SortEventsBy(kind);
}

// --- note lengths -------------------------------------------------------------------------------------

bool CMidiTrack::SetNoteDuration(CMidiNote* note, int32_t length) {
    CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
    if (!measure || measure->GetTrack() != this || !part)
        return false;
    length = std::max(length, 0);
    // Start plus length is added in 64 bits, as the sum can exceed 32 bits.
    int64_t end = int64_t(note->GetAbsoluteTime()) + length;
    // Columns are searched only when the end lies beyond the last one.
    if (end > part->GetEndTick())
        part->EnsureSystemAtTick(int32_t(std::min<int64_t>(end, std::numeric_limits<int32_t>::max())), true);
    // The note has one end event, held by the last piece of its chain. It is taken off before
    // pieces are changed or deleted and goes to the new last piece at the end.
    std::unique_ptr<CMidiDurationEndEvent> noteOff = note->GetLastTiedNote()->TakeEndEvent();
    int64_t rest = length;
    // Ticks from the note to the barline. A note standing beyond the end of its measure has no
    // room, not a negative amount.
    int64_t room = std::max<int64_t>(measure->GetLengthTicks() - note->GetTime(), 0);
    CMidiNote* piece = note;
    // A note at 1440 in measures of 1920 with length 1000 has room for 480, so a second piece of
    // 520 follows in the next measure. A note that fits skips the loop.
    while (room < rest) {
        CMidiMeasure* nextMeasure = piece->GetMeasure()->GetNext();
        // With no measure to continue in, the current piece keeps the whole rest and runs past its
        // barline. A measure without length is refused too, since it could take up nothing.
        if (!nextMeasure || nextMeasure->GetLengthTicks() <= 0)
            break;
        piece->SetDurations(int32_t(room), int32_t(room));
        CMidiNote* next = piece->GetTieNext();
        // Pieces already in the chain are used again; a copy is made where the chain is too short.
        if (!next) {
            CMidi* model = part->GetModel();
            auto copy = std::make_unique<CMidiNote>(model ? model->NewObjectId() : 0, *piece);
            copy->SetInstrumentOfNote(piece->GetInstrument());
            // Naming the base class calls its setters directly, whatever a note's own versions do.
            // The copy is not in a measure yet.
            copy->CMidiTrackEvent::SetTime(0);
            copy->CMidiTrackEvent::SetAltTime(0);
            next = static_cast<CMidiNote*>(nextMeasure->AddEvent(std::move(copy)));
            piece->SetTieNext(next);
        } else if (next->GetMeasure() != nextMeasure) {
            // Detached without being deleted, so the piece keeps its identity and its place in the
            // chain.
            std::unique_ptr<CMidiTrackEvent> moved = next->DetachFromMeasure(false);
            moved->SetTimes(0, 0);
            nextMeasure->AddEvent(std::move(moved));
        } else {
            next->SetTimes(0, 0);
            // The time has changed within the measure, so the event's place in the list is brought
            // in line with it.
            nextMeasure->RepositionEvent(next, nullptr);
        }
        rest -= room;
        room = nextMeasure->GetLengthTicks();
        piece = next;
    }
    piece->SetDurations(int32_t(rest), int32_t(rest));
    // The notes after the piece go from the chain's end: a deleted note unlinks its neighbours, so one
    // taken from the middle would leave the rest of the chain behind, tied to nothing.
    std::vector<CMidiNote*> extras;
    // The comparison with the piece ends the walk if the ties lead back to it.
    for (CMidiNote* extra = piece->GetTieNext(); extra && extra != piece; extra = extra->GetTieNext())
        extras.push_back(extra);
    for (auto it = extras.rbegin(); it != extras.rend(); ++it)
        if ((*it)->GetMeasure())
            (*it)->DetachFromMeasure(true);
    // Notes without a measure were skipped above, so a tie to one of them may remain and is cut
    // here.
    if (piece->GetTieNext())
        piece->SetTieNext(nullptr);
    if (noteOff) {
        // The piece may have an end event from its earlier role; it goes first, so that the chain
        // ends with the one taken at the start.
        piece->DropEndEvent();
        piece->AttachEndEvent(std::move(noteOff));
    }
    return true;
}

namespace {
int32_t ClampTicks(int64_t ticks) {
    return int32_t(std::clamp<int64_t>(ticks, 0, std::numeric_limits<int32_t>::max()));
}
} // namespace

bool CMidiTrack::MoveEvent(CMidiTrackEvent* event, int32_t tick, bool allowEnd) {
    // A note-on moves with its tied pieces and keeps its length, which -1 asks for. Other events
    // move on their own.
    if (auto* note = dynamic_cast<CMidiNote*>(event); note && note->GetStatus() == kStatusNoteOn)
        return MoveNote(note, tick, -1);
    CMidiMeasure* measure = event ? event->GetMeasure() : nullptr;
    if (!measure || !part || tick < 0)
        return false;
    if (measure->GetTrack() == this && event->GetAbsoluteTime() == tick)
        return true;
    if (CMidiSystem* column = measure->GetSystem(); column && measure->GetTrack() == this) {
        const int32_t start = column->GetStartTick();
        // For a column from 1920 to 3840 that has one before it, tick 3840 belongs here with
        // `allowEnd` and tick 1920 does not; without `allowEnd` it is the other way round.
        const int32_t end = start + column->GetLengthTicks();
        // With `allowEnd` a tick on a barline belongs to the end of the column before it, as the search
        // below finds it: an end of track moved back to a barline then returns to the measure it came
        // from, not to the start of a column that undo is about to remove.
        const bool contains = allowEnd
                                  ? (tick > start || (tick == start && !column->GetPrevious())) && tick <= end
                                  : tick >= start && tick < end;
        if (contains) {
            if (event->GetTime() == tick - start && event->GetAltTime() == tick - start)
                return false;
            // Within its own column the event stays in the measure and is just put in order again,
            // without being detached.
            event->SetTimes(tick - start, tick - start);
            measure->RepositionEvent(event, nullptr);
            return true;
        }
    }
    // From here on `moved` owns the event until a measure takes it back.
    std::unique_ptr<CMidiTrackEvent> moved = event->DetachFromMeasure(false);
    // May add columns, so the target is looked up afterwards.
    part->EnsureSystemAtTick(tick, allowEnd);
    CMidiSystem* column = part->FindSystemAtTick(tick, allowEnd);
    CMidiMeasure* target = column ? column->GetMeasureOfTrack(this) : nullptr;
    if (!target) {
        // Back where it was rather than lost.
        measure->AddEvent(std::move(moved));
        return false;
    }
    // Event times count from the start of their column, so tick 2000 in a column starting at 1920
    // is stored as 80.
    moved->SetTimes(tick - column->GetStartTick(), tick - column->GetStartTick());
    target->AddEvent(std::move(moved));
    return true;
}

bool CMidiTrack::MoveNote(CMidiNote* note, int32_t tick, int32_t length) {
    CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
    if (!measure || !part || tick < 0)
        return false;
    // A negative length keeps the present one, summed over the tied pieces.
    if (length < 0)
        length = ClampTicks(note->GetTiedDuration(0));
    // Nothing to change counts as success, and the chain is left untouched.
    if (measure->GetTrack() == this && note->GetAbsoluteTime() == tick && note->GetTiedDuration(0) == length)
        return true;
    CMidiSystem* column = measure->GetSystem();
    if (column && measure->GetTrack() == this && tick >= column->GetStartTick() &&
        tick < column->GetStartTick() + column->GetLengthTicks()) {
        const int32_t time = tick - column->GetStartTick();
        // The position is set before the length, because the room up to the barline depends on
        // where the note stands.
        if (note->GetTime() != time || note->GetAltTime() != time) {
            note->SetTimes(time, time);
            measure->RepositionEvent(note, nullptr);
        }
        return SetNoteDuration(note, length);
    }
    // The chain folds into the note first, so that its one end event travels with it.
    if (measure->GetTrack() == this)
        SetNoteDuration(note, 0);
    // Makes room for the note's start; SetNoteDuration sees to columns for its end.
    part->EnsureSystemAtTick(tick, false);
    CMidiSystem* target = part->FindSystemAtTick(tick, false);
    CMidiMeasure* home = target ? target->GetMeasureOfTrack(this) : nullptr;
    if (!home)
        return false;
    std::unique_ptr<CMidiTrackEvent> moved = note->DetachFromMeasure(false);
    moved->SetTimes(tick - target->GetStartTick(), tick - target->GetStartTick());
    home->AddEvent(std::move(moved));
    // The chain is built again from the new place, so the note has to be in a measure of this
    // track by now.
    return SetNoteDuration(note, length);
}

// --- end of track -------------------------------------------------------------------------------------

void CMidiTrack::SetEndOfTrack(int32_t tick) {
    // Without columns there is no measure that could hold the event.
    if (!part || part->GetSystemCount() == 0)
        return;
    // The end may stand at the very end of the last column.
    CMidiSystem* system = part->FindSystemAtTick(tick, tick > 0);
    // A tick beyond the last column makes the part longer, and the search is repeated to find the
    // column that now reaches it.
    if (tick > system->GetStartTick() + system->GetLengthTicks() && system == part->GetLastSystem()) {
        part->EnsureSystemAtTick(tick, true);
        system = part->FindSystemAtTick(tick, tick > 0);
    }
    CMidiMeasure* measure = system->GetMeasureOfTrack(this);
    if (!measure)
        return;
    std::unique_ptr<CMidiTrackEvent> event;
    if (endOfTrack) {
        if (endOfTrack->GetMeasure() == measure && endOfTrack->GetAbsoluteTime() == tick)
            return;
        // Detaching can clear the field through ForgetEndOfTrack, so the pointer is kept aside and
        // put back while the event is on its way.
        CMidiMetaEOT* current = endOfTrack;
        event = current->DetachFromMeasure(false);
        endOfTrack = current;
    } else {
        CMidi* model = part->GetModel();
        event = std::make_unique<CMidiMetaEOT>(model ? model->NewObjectId() : 0);
        // The field does not own the event; ownership passes to the measure below.
        endOfTrack = static_cast<CMidiMetaEOT*>(event.get());
    }
    // Detaching gave nothing back, so there is no event for the field to point to.
    if (!event) {
        endOfTrack = nullptr;
        return;
    }
    int32_t offset = tick - system->GetStartTick();
    event->SetTimes(offset, offset);
    measure->AddEvent(std::move(event));
}

// Called before the measure leaves the list. In a part without a score, or for the first measure,
// the end of track goes away with its measure.
void CMidiTrack::StepEndOfTrackBack(int32_t measureIndex) {
    CMidiMeasure* measure = measures[size_t(measureIndex)].get();
    CMidiMeasure* before = measureIndex > 0 ? measures[size_t(measureIndex) - 1].get() : nullptr;
    if (!part || !part->HasScorePart() || !before || !before->GetSystem()) {
        measure->RemoveEvent(endOfTrack, true);
        return;
    }
    // A score's part keeps its end of track: undo of an appended column gives back the end it stood at.
    CMidiMetaEOT* end = endOfTrack;
    // As in SetEndOfTrack, the pointer is saved across the detaching and restored.
    std::unique_ptr<CMidiTrackEvent> moved = end->DetachFromMeasure(false);
    endOfTrack = end;
    // The column's length as an offset is its very end: in a column from 0 to 1920 the event lands
    // at tick 1920.
    const int32_t offset = before->GetSystem()->GetLengthTicks();
    moved->SetTimes(offset, offset);
    before->AddEvent(std::move(moved));
}

// Applies just to parts with a score, where the end follows the last column. Elsewhere it stays
// where it was put.
void CMidiTrack::KeepEndOfTrackAtEnd() {
    if (!part || !part->HasScorePart())
        return;
    if (CMidiSystem* last = part->GetLastSystem())
        SetEndOfTrack(last->GetStartTick() + last->GetLengthTicks());
}

// Goes back to the last measure that holds events and takes the final event of its list, so an end
// of track standing there counts as well. A note counts up to its end.
int32_t CMidiTrack::GetLastUsedTick() const {
    for (auto it = measures.rbegin(); it != measures.rend(); ++it) {
        const auto& events = (*it)->GetEvents();
        if (events.empty())
            continue;
        const CMidiTrackEvent* last = events.back().get();
        int64_t tick = last->GetAbsoluteTime();
        if (auto* note = dynamic_cast<const CMidiNote*>(last))
            tick += note->GetDuration();
        return int32_t(std::min<int64_t>(tick, std::numeric_limits<int32_t>::max()));
    }
    return 0;
}

// Compares addresses, so the pointer is dropped just when this very event leaves, and does not
// outlive it.
void CMidiTrack::ForgetEndOfTrack(const CMidiTrackEvent* event) {
    if (event && endOfTrack == event)
        endOfTrack = nullptr;
}

// --- instruments --------------------------------------------------------------------------------------

int32_t CMidiTrack::CountInstrumentUses(const CMidiInstrument* instrument) const {
    // The map is keyed by non-const pointers; the cast serves the lookup and changes nothing.
    auto found = instrumentUses.find(const_cast<CMidiInstrument*>(instrument));
    return found == instrumentUses.end() ? 0 : found->second;
}

int32_t CMidiTrack::CountNoteOns(const CMidiInstrument* instrument) const {
    auto found = noteOnCounts.find(const_cast<CMidiInstrument*>(instrument));
    return found == noteOnCounts.end() ? 0 : found->second;
}

void CMidiTrack::ChannelEventAdded(CMidiInstrument* instrument) {
    // The count rises before the program change is added. That event is itself a user of the
    // instrument, so by then it finds a count above 1 and does not start another.
    if (++instrumentUses[instrument] == 1)
        EnsureAutoProgramChange(instrument);
}

// A note-on counts twice: as a channel event, and among the notes. Views get the hint at the first
// note of an instrument, not at later ones.
void CMidiTrack::NoteOnAdded(CMidiInstrument* instrument) {
    ChannelEventAdded(instrument);
    if (++noteOnCounts[instrument] == 1) {
        CMidi* model = part ? part->GetModel() : nullptr;
        if (model && model->GetDocument())
            model->GetDocument()->UpdateMidiViews(kHintInstrumentUse, nullptr);
    }
}

void CMidiTrack::ChannelEventRemoved(CMidiInstrument* instrument) {
    auto found = instrumentUses.find(instrument);
    if (found == instrumentUses.end())
        return;
    // The entry is brought up to date before the program change is removed, because that removal
    // can lead back here for the same instrument.
    int32_t left = std::max(found->second - 1, 0);
    if (left == 0)
        instrumentUses.erase(found);
    else
        found->second = left;
    // At 1 the only user left is the automatic program change itself.
    if (left <= 1)
        RemoveAutoProgramChange(instrument);
}

void CMidiTrack::NoteOnRemoved(CMidiInstrument* instrument) {
    ChannelEventRemoved(instrument);
    auto found = noteOnCounts.find(instrument);
    if (found == noteOnCounts.end())
        return;
    // The views are told when the last note of the instrument is gone, the counterpart of the hint
    // in NoteOnAdded.
    if (--found->second <= 0) {
        noteOnCounts.erase(found);
        CMidi* model = part ? part->GetModel() : nullptr;
        if (model && model->GetDocument())
            model->GetDocument()->UpdateMidiViews(kHintInstrumentUse, nullptr);
    }
}

// Automatic program changes belong to tracks linked to the score and to the drum track; elsewhere
// the file's own events stand alone.
bool CMidiTrack::EnsureAutoProgramsHere() const {
    return GetScoreObject() != nullptr || IsDrumTrack();
}

void CMidiTrack::EnsureAutoProgramChange(CMidiInstrument* instrument) {
    if (!EnsureAutoProgramsHere() || !instrument || measures.empty())
        return;
    // Looks through the program changes of the whole track. One set by hand does not count, even
    // for the same instrument.
    for (auto* e = FindFirstEvent(kStatusProgram, 0); e; e = FindControlEvent(e, kStatusProgram, 0)) {
        auto* program = static_cast<CMidiProgramChange*>(e);
        if (program->IsAutomatic() && program->GetInstrument() == instrument)
            return;
    }
    CMidi* model = part ? part->GetModel() : nullptr;
    auto program = std::make_unique<CMidiProgramChange>(model ? model->NewObjectId() : 0);
    program->SetAutomatic(true);
    CMidiProgramChange* added =
        static_cast<CMidiProgramChange*>(GetFirstMeasure()->AddEvent(std::move(program)));
    added->SetInstrument(instrument);
}

void CMidiTrack::RemoveAutoProgramChange(CMidiInstrument* instrument) {
    if (!EnsureAutoProgramsHere())
        return;
    for (auto* e = FindFirstEvent(kStatusProgram, 0); e; e = FindControlEvent(e, kStatusProgram, 0)) {
        auto* program = static_cast<CMidiProgramChange*>(e);
        if (program->IsAutomatic() && program->GetInstrument() == instrument) {
            program->DetachFromMeasure(true);
            // Stops at once, as the event from which the search would go on has just been deleted.
            return;
        }
    }
}

CMidiInstrument* CMidiTrack::GetInitialInstrument() const {
    // The first program change decides even when its instrument is null; the later choices are
    // tried just when the track has no program change.
    if (auto* program = static_cast<CMidiProgramChange*>(FindFirstEvent(kStatusProgram, 0)))
        return program->GetInstrument();
    if (auto* note = static_cast<CMidiNote*>(FindFirstEvent(kStatusNoteOn, 0)))
        return note->GetInstrument();
    // A staff track without events plays with its staff's first voice.
    if (auto* staff = dynamic_cast<CStaff*>(GetScoreObject())) {
        CMidi* model = part ? part->GetModel() : nullptr;
        if (CMidiInstrument* voice = model ? model->FindVoiceInstrument(staff->GetId(), 0) : nullptr)
            return voice;
    }
    // Last resort: whichever counted instrument the map lists first, with no regard to where it is
    // used.
    return instrumentUses.empty() ? nullptr : instrumentUses.begin()->first;
}

// --- names --------------------------------------------------------------------------------------------

void CMidiTrack::SetNameDirect(const std::string& value) {
    // The track's name is in place before the staff is renamed, and a staff that already has the
    // name is not set again.
    name = value;
    // A staff track renames its staff: the name belongs to the notation.
    if (auto* staff = dynamic_cast<CStaff*>(GetScoreObject()); staff && staff->GetName() != value)
        staff->SetName(value);
}

void CMidiTrack::RefreshNameFromEvent(const CMidiTrackEvent* leaving) {
    CMidiTrackEvent* first = FindFirstEvent(kStatusMeta, kMetaTrackName);
    // The leaving event is still in its measure at this point, so it is passed over and the next
    // name takes its place. When both are null, the repeated search simply finds nothing again.
    if (first == leaving)
        first = FindControlEvent(first, kStatusMeta, kMetaTrackName);
    // With no name event left the track has an empty name.
    name = first ? static_cast<CMidiTrackNameText*>(first)->CMidiMetaText::GetText() : std::string();
}

// For index 3 in the second of two parts, named Flute, the result is "Part  2, Track  3: Flute",
// or "3: Flute" in the short form. The track's index is printed as it is, while the part's is
// raised by one.
std::string CMidiTrack::FormatCaption(bool shortForm) const {
    char text[64];
    unsigned t = unsigned(index);
    CMidi* model = part ? part->GetModel() : nullptr;
    std::string caption;
    if (shortForm || !model || model->GetPartCount() < 2) {
        std::snprintf(text, sizeof text, "%u", t);
    } else {
        std::snprintf(text, sizeof text, "Part %2u, Track %2u", unsigned(part->GetIndex() + 1), t);
    }
    caption = text;
    if (!name.empty())
        caption += ": " + name;
    return caption;
}

void CMidiTrack::ComputePitchRange() {
    // A value of -1 stands for no notes. Measures without pitches are skipped so that their -1
    // cannot become the lowest pitch.
    lowestPitch = highestPitch = -1;
    for (const auto& measure : measures) {
        measure->ComputePitchRange();
        if (measure->GetLowestPitch() < 0)
            continue;
        if (lowestPitch < 0 || measure->GetLowestPitch() < lowestPitch)
            lowestPitch = measure->GetLowestPitch();
        if (measure->GetHighestPitch() > highestPitch)
            highestPitch = measure->GetHighestPitch();
    }
}

void CMidiTrack::FlushUpdateQueue() {
    if (part)
        part->GetUpdateQueue().Flush(false);
}

// Lists events with their ticks counted from `origin`. End events are left out because they belong
// to their notes, and tied continuations because the first note carries the length of the whole
// chain.
void CollectPlacedEvents(const CMidiMeasure& measure, int64_t origin, std::vector<CMidiPlacedEvent>& placed) {
    for (const auto& event : measure.GetEvents()) {
        if (event->IsEndEvent())
            continue;
        CMidiNote* note = event->GetStatus() == kStatusNoteOn ? event->AsNote() : nullptr;
        if (note && note->GetTiePrevious())
            continue;
        placed.push_back({event.get(), origin + event->GetTime(), note ? note->GetTiedDuration(0) : 0});
    }
}

void CMidiTrack::Rescale(int32_t oldDivision) {
    if (!part)
        return;
    // The content of these tracks comes from the score, so it is rendered again at the new
    // division instead of being moved.
    if (GetScoreObject() || ((tempoTrack || IsDrumTrack()) && part->HasScorePart())) {
        for (const auto& measure : measures)
            measure->QueueUpdate(false);
        return;
    }
    // All places are noted before anything moves, since moving events changes the lists being
    // read.
    std::vector<CMidiPlacedEvent> placed;
    int64_t offset = 0;
    for (const auto& measure : measures) {
        CollectPlacedEvents(*measure, offset, placed);
        // The old starts are added up from the lengths under the old division. Tick numbers are
        // kept, not scaled: going from 480 to 960 in 4/4, an event at 480 in the second column
        // keeps tick 2400 and lands in the first, now 3840 long.
        if (CMidiSystem* system = measure->GetSystem())
            offset += system->GetLengthAtDivision(oldDivision);
    }
    for (const CMidiPlacedEvent& p : placed) {
        int32_t tick = int32_t(std::clamp<int64_t>(p.tick, 0, std::numeric_limits<int32_t>::max()));
        if (p.event == endOfTrack) {
            // The end of track is deleted and made anew, because SetEndOfTrack may place it at the
            // very end of a column, which the search below does not.
            p.event->DetachFromMeasure(true);
            SetEndOfTrack(tick);
            continue;
        }
        std::unique_ptr<CMidiTrackEvent> owned = p.event->DetachFromMeasure(false);
        part->EnsureSystemAtTick(tick, false);
        CMidiSystem* system = part->FindSystemAtTick(tick, false);
        CMidiMeasure* measure = system ? system->GetMeasureOfTrack(this) : nullptr;
        if (!measure || !owned)
            continue;
        int32_t time = tick - system->GetStartTick();
        owned->SetTimes(time, time);
        CMidiTrackEvent* added = measure->AddEvent(std::move(owned));
        // Barlines now fall elsewhere, so the note is cut into tied pieces again from its full
        // length.
        if (auto* note = dynamic_cast<CMidiNote*>(added); note && note->GetStatus() == kStatusNoteOn)
            SetNoteDuration(note, int32_t(std::min<int64_t>(p.length, std::numeric_limits<int32_t>::max())));
    }
}

// Fills the drum track from the given column to its last measure. Other tracks and an empty plan
// are left alone.
void CMidiTrack::RefreshDrumMeasures(CMidiSystem* column) {
    CMidi* model = part ? part->GetModel() : nullptr;
    CScore* score = model ? model->GetScore() : nullptr;
    if (!IsDrumTrack() || !column || !score || score->DrumPlan().Count() == 0)
        return;
    CMidiMeasure* measure = column->GetMeasureOfTrack(this);
    if (!measure)
        return;
    CDrumTrackPlan& plan = score->DrumPlan();
    int32_t i = column->GetIndex();
    // Moves the plan to the entry for this column; the call to NextEntry then loads it into the
    // cursor.
    plan.SeekEntry(i);
    CDrumPatternCursor cursor;
    if (!plan.NextEntry(cursor))
        return;
    for (; measure; measure = measure->GetNext(), ++i) {
        // The measures and the counter advance together. If the entry ends at measure 7, the next
        // one is read at 8; when none is left, the remaining measures keep their content.
        if (i > cursor.GetLastMeasure() && !plan.NextEntry(cursor))
            return;
        measure->FillFromDrumPattern(&cursor);
    }
}

void CMidiTrack::FeedSpanRenderer(CLongChunkData& data) {
    // Without a converter or a part the data stays as it was passed in.
    if (IScoreMidiConverter* converter = GetScoreMidiConverter(); converter && part)
        converter->FeedSpanRenderer(&data, part);
}
