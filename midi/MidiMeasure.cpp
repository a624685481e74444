/*
 * Keeps one measure's events in an ordered list and edits, searches and renders that list. Events
 * come in through AddEvent and its variants, which end in InsertEvent, and go out through
 * RemoveEvent; both ends also keep the track's instrument counts in step. Each event holds its own
 * place in the list, so moving, removing and stepping to a neighbour need no search. Rendering
 * lets the swing style and the registered note groups change the events, then sorts again and
 * settles overlapping notes and doubled tempos. Several searches and clean-up passes rely on time
 * order, so SortEvents must run after times change in bulk.
 */
#include "midi/MidiMeasure.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasureListener.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayControl.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/ScoreMidiConverter.h"
#include "score/DrumPattern.h"

#include <algorithm>
#include <map>
#include <vector>

CMidiMeasure::CMidiMeasure(int32_t id) : CMidiRangeSelectionObject(id) {}

// Groups go before events, so none is left pointing at a dead measure. The registered groups are
// walked through a copy, which stays valid if a group takes itself out of noteGroups during the
// call.
CMidiMeasure::~CMidiMeasure() {
    DestroyOwnedGroups();
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(noteGroups))
        group->RemoveMeasure(this);
    noteGroups.clear();
    // The events die with the measure: none of them may call back into it or count in the track. Each
    // clears its score object's link as it goes; fetching those ahead keeps a whole model's teardown from
    // waiting on memory once per event.
    for (auto& event : events) {
        event->measure = nullptr;
        if (CScoreSyncObject* scoreObject = event->GetScoreObject())
            __builtin_prefetch(scoreObject, 1);
    }
    // A second pass, so that every event of the measure already has a null measure when the first
    // PrepareTeardown runs.
    for (auto& event : events)
        event->PrepareTeardown();
    // The swap leaves the member list empty while the events' destructors run; anything that looks
    // at the measure then finds no half-destroyed event.
    MidiEventList dying;
    dying.swap(events);
    dying.clear();
}

// The neighbours are found through indexInTrack, so whoever inserts or moves measures in the track
// must renew that index on the ones that shift.
CMidiMeasure* CMidiMeasure::GetNext() const {
    return track ? track->GetMeasureAt(indexInTrack + 1) : nullptr;
}

// Index 0 and the initial -1 both give null without asking the track.
CMidiMeasure* CMidiMeasure::GetPrevious() const {
    return track && indexInTrack > 0 ? track->GetMeasureAt(indexInTrack - 1) : nullptr;
}

int32_t CMidiMeasure::GetLengthTicks() const {
    return system ? system->GetLengthTicks() : 0;
}

// Gives 0 for a measure that has no column yet, so a caller that divides by the result must check
// it first.
int32_t CMidiMeasure::GetTicksPerBeat() const {
    return system ? system->GetTicksPerBeat() : 0;
}

int32_t CMidiMeasure::ScoreDurationToTicks(int32_t units) const {
    return system ? system->ScoreDurationToTicks(units) : 0;
}

// All four values come from the column, or all four from the defaults, which read as 4/4 with 8
// thirty-seconds to the quarter.
void CMidiMeasure::GetTimeSignatureValues(int32_t& numerator, int32_t& denominator, int32_t& clocks,
                                          int32_t& thirtySeconds) const {
    numerator = system ? system->GetNumerator() : 4;
    denominator = system ? system->GetDenominator() : 4;
    clocks = system ? system->GetClocksPerClick() : 120;
    thirtySeconds = system ? system->GetThirtySecondsPerQuarter() : 8;
}

// Notes and other channel events go to separate counts of the track. An event without an
// instrument is not counted, and so the instrument and the note-on state must be the same when the
// event is counted out as when it was counted in, or the counts drift apart.
void CMidiMeasure::CountEvent(CMidiTrackEvent* event, bool add) {
    CMidiEvent* channelEvent = event->AsChannelEvent();
    if (!track || !channelEvent || !channelEvent->GetInstrument())
        return;
    CMidiInstrument* instrument = channelEvent->GetInstrument();
    if (channelEvent->CountsAsNoteOn()) {
        if (add)
            track->NoteOnAdded(instrument);
        else
            track->NoteOnRemoved(instrument);
    } else {
        if (add)
            track->ChannelEventAdded(instrument);
        else
            track->ChannelEventRemoved(instrument);
    }
}

// Takes ownership and returns the raw pointer, or null when nothing was filed. A redirected event
// is handed on until a measure is reached for which RedirectMeasure answers that measure itself or
// null. An event that still has a measure is refused; RemoveEvent clears that link, which is what
// lets an event be added again.
CMidiTrackEvent* CMidiMeasure::AddEvent(std::unique_ptr<CMidiTrackEvent> event) {
    if (!event)
        return nullptr;
    CMidiMeasure* target = event->RedirectMeasure(this);
    if (target && target != this)
        return target->AddEvent(std::move(event));
    if (event->measure)
        return nullptr;
    return InsertEvent(std::move(event), events.begin(), events.end());
}

// Falls back to AddEvent whenever the hint cannot serve: it is null, lies in another measure, or
// is later than the new event. A redirected event takes that way too.
CMidiTrackEvent* CMidiMeasure::AddEventInTimeOrder(std::unique_ptr<CMidiTrackEvent> event,
                                                   const CMidiTrackEvent* hint) {
    if (!event)
        return nullptr;
    CMidiMeasure* target = event->RedirectMeasure(this);
    const int32_t time = event->GetTime();
    if ((target && target != this) || event->measure || !hint || hint->measure != this ||
        hint->GetTime() > time)
        return AddEvent(std::move(event));
    // The walk back from the end passes every later event by time alone; in a list in time order those
    // are the ones past the last event no later than this one, which lies at or after the hint.
    auto from = hint->node;
    // Moves past everything no later than the new event. With the hint at 480 and events at 480,
    // 480 and 960 behind it, a new event at 480 starts its walk just before the one at 960, and
    // InsertEvent then settles its rank among those at 480.
    for (auto next = std::next(from); next != events.end() && (*next)->GetTime() <= time; ++next)
        from = next;
    return InsertEvent(std::move(event), events.begin(), std::next(from));
}

// Looks at times alone, so events sharing a tick may stand in any order of rank. An empty measure
// counts as in order.
bool CMidiMeasure::IsInTimeOrder() const {
    return std::is_sorted(events.begin(), events.end(),
                          [](const auto& a, const auto& b) { return a->GetTime() < b->GetTime(); });
}

// When `after` is in this measure, the walk stops right behind it, so the new event cannot land in
// front of it even if its rank would put it there. In the other cases AddEvent files it first; if
// it was redirected or refused, RepositionEvent then does nothing.
CMidiTrackEvent* CMidiMeasure::AddEventBehind(std::unique_ptr<CMidiTrackEvent> event,
                                              CMidiTrackEvent* after) {
    if (!event)
        return nullptr;
    CMidiMeasure* target = event->RedirectMeasure(this);
    if ((target && target != this) || event->measure || !after || after->measure != this) {
        CMidiTrackEvent* added = AddEvent(std::move(event));
        RepositionEvent(added, after);
        return added;
    }
    return InsertEvent(std::move(event), std::next(after->node), events.end());
}

CMidiTrackEvent* CMidiMeasure::InsertEvent(std::unique_ptr<CMidiTrackEvent> event,
                                           MidiEventList::iterator stop, MidiEventList::iterator from) {
    CMidiTrackEvent* added = event.get();
    // Walking back from the end finds the place at once for events that come in time order; equal-ranked
    // events keep the order in which they came.
    auto place = from;
    // The comparison is made both ways because two program changes at one tick each rank before
    // the other. A one-way test would carry the new one past the older, while this one leaves it
    // behind.
    while (place != stop) {
        auto previous = std::prev(place);
        if (!(CompareMidiEvents(added, previous->get()) && !CompareMidiEvents(previous->get(), added)))
            break;
        place = previous;
    }
    // The place and the measure are stored before the count and OnAttached run, so whatever these
    // call finds the event properly listed.
    added->node = events.insert(place, std::move(event));
    added->measure = this;
    CountEvent(added, true);
    added->OnAttached();
    return added;
}

namespace {

// A note's end follows it: at its place behind the note.
void RepositionEndEvent(CMidiMeasure& measure, CMidiTrackEvent* event) {
    // This check guards the cast below: only an event that says it has an end is treated as a
    // duration event. An end lying in another measure is left where it is.
    if (!event->HasEndEvent())
        return;
    CMidiTrackEvent* end = static_cast<CMidiDurationEvent*>(event)->GetEndEvent();
    if (end && end->GetMeasure() == &measure)
        measure.RepositionEvent(end, event);
}

} // namespace

// Moves the event within the list only. It does not leave the measure, so the instrument counts
// stay untouched and neither OnDetaching nor OnAttached is called.
void CMidiMeasure::RepositionEvent(CMidiTrackEvent* event, CMidiTrackEvent* after) {
    if (!event || event->measure != this)
        return;
    // An event still in order between its neighbours keeps its place among the equal-ranked: rendering it
    // again from its score object must not move it behind the events filed after it.
    // Program changes each rank before the other at one tick: only a strictly earlier neighbour breaks the
    // order.
    auto before = [](const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
        return CompareMidiEvents(a, b) && !CompareMidiEvents(b, a);
    };
    const auto next = std::next(event->node);
    // With neighbours at 480 and 960, an event whose time became 600 is still in order; one that
    // became 1200 is not, as the event at 960 now ranks before it.
    const bool inOrder = (next == events.end() || !before(next->get(), event)) &&
                         (event->node == events.begin() || !before(event, std::prev(event->node)->get()));
    // The last event, in order, behind `after`: taken out and filed again it would come back to its place
    // (a note's end event as the file is read).
    const bool lastBehind = after && after != event && after->measure == this && next == events.end();
    if ((!after || lastBehind) && inOrder) {
        RepositionEndEvent(*this, event);
        return;
    }
    // The pointer is moved out first, so that erasing the emptied node does not destroy the event.
    std::unique_ptr<CMidiTrackEvent> owned = std::move(*event->node);
    events.erase(event->node);
    // `after` must not be the event itself, whose node has just been erased. The node of any other
    // event stays valid, since erasing from a std::list touches only the erased one.
    bool afterHere = after && after != event && after->measure == this;
    auto place = events.end();
    if (!afterHere && after) {
        event->node = events.insert(place, std::move(owned));
        return;
    }
    auto stop = afterHere ? std::next(after->node) : events.begin();
    while (place != stop) {
        auto previous = std::prev(place);
        if (!(CompareMidiEvents(event, previous->get()) && !CompareMidiEvents(previous->get(), event)))
            break;
        place = previous;
    }
    event->node = events.insert(place, std::move(owned));
    RepositionEndEvent(*this, event);
}

// Null comes back both when the event is not in this measure and when it was destroyed; otherwise
// the caller owns it. OnDetaching and the play controller are told while the event is still listed
// and knows its measure.
std::unique_ptr<CMidiTrackEvent> CMidiMeasure::RemoveEvent(CMidiTrackEvent* event, bool destroy) {
    if (!event || event->measure != this)
        return nullptr;
    event->OnDetaching(destroy);
    if (CMidi* model = event->GetMidi(); model && model->FindPlayController())
        model->FindPlayController()->OnEventRemoved(event);
    std::unique_ptr<CMidiTrackEvent> removed = std::move(*event->node);
    events.erase(event->node);
    event->measure = nullptr;
    // Counted out only once it has left the list: the count may remove the track's automatic program
    // change, and that one must not find this event (or itself) still listed.
    CountEvent(event, false);
    // Destroying comes last because the count above still reads the event's instrument.
    if (destroy)
        removed.reset();
    return removed;
}

// Fetches the front anew each time: a removal can take a further event along, such as the track's
// automatic program change, which would upset a plain loop over the list.
void CMidiMeasure::RemoveAllEvents(bool destroy) {
    while (!events.empty())
        RemoveEvent(events.front().get(), destroy);
}

// The list's sort is stable: a list in order already, the usual case, stays as it is, and one pass finds so.
void CMidiMeasure::SortEvents() {
    const auto order = [](const auto& a, const auto& b) { return CompareMidiEvents(a.get(), b.get()); };
    // Sorting a std::list relinks its nodes without moving their contents, so the place stored in
    // each event stays valid.
    if (!std::is_sorted(events.begin(), events.end(), order))
        events.sort(order);
}

// This can leave the list out of its normal order, on which InsertEvent and FindLastEventBefore
// rely. SortEvents has to follow before those are used again.
void CMidiMeasure::SortEventsByAltTime() {
    const auto order = [](const auto& a, const auto& b) {
        return CompareMidiEventsByAltTime(a.get(), b.get());
    };
    if (!std::is_sorted(events.begin(), events.end(), order))
        events.sort(order);
}

void CMidiMeasure::SortEventsBy(int32_t kind) {
    if (kind == 1)
        SortEventsByAltTime();
    else
        SortEvents();
}

void CMidiMeasure::UnlinkAllEvents() {
    for (auto& event : events)
        event->Unlink();
}

// Takes a snapshot for UsesVoice; it is not kept up to date, so it must be collected again after
// notes are added, removed or changed. Voices outside 0 to 3 are passed over.
void CMidiMeasure::CollectUsedVoices() {
    usedVoices.fill(false);
    for (auto& event : events) {
        if (event->GetStatus() != kStatusNoteOn)
            continue;
        int32_t voice = static_cast<CMidiNote*>(event.get())->GetVoice();
        if (voice >= 0 && voice < 4)
            usedVoices[size_t(voice)] = true;
    }
}

// Like the voices, a snapshot. Both values stay -1 in a measure without notes, and the first note
// sets both: pitches 60, 67, 55 give 55 and 67.
void CMidiMeasure::ComputePitchRange() {
    lowestPitch = highestPitch = -1;
    for (auto& event : events) {
        if (event->GetStatus() != kStatusNoteOn)
            continue;
        int32_t pitch = static_cast<CMidiNote*>(event.get())->GetPitch();
        if (lowestPitch < 0 || pitch < lowestPitch)
            lowestPitch = pitch;
        if (highestPitch < 0 || pitch > highestPitch)
            highestPitch = pitch;
    }
}

namespace {
// The subtype has a meaning only together with its status: a controller number for control events,
// kMetaTempo among the meta events.
bool Matches(const CMidiTrackEvent* e, int32_t status, int32_t subType) {
    return e->GetStatus() == status && e->GetSubType() == subType;
}
} // namespace

// Stops at the first event at or after `time`, which is right only while the list is in time
// order. With matches at 0, 480 and 960, asking for 960 gives the one at 480.
CMidiTrackEvent* CMidiMeasure::FindLastEventBefore(int32_t time, int32_t status, int32_t subType) const {
    CMidiTrackEvent* found = nullptr;
    for (auto& event : events) {
        if (event->GetTime() >= time)
            break;
        if (Matches(event.get(), status, subType))
            found = event.get();
    }
    return found;
}

// An event exactly at `time` counts here, unlike in FindLastEventBefore.
CMidiTrackEvent* CMidiMeasure::FindFirstMatching(int32_t time, int32_t status, int32_t subType) const {
    for (auto& event : events) {
        if (event->GetTime() >= time && Matches(event.get(), status, subType))
            return event.get();
    }
    return nullptr;
}

// A null `after`, or one from another measure, starts the search at the first event.
CMidiTrackEvent* CMidiMeasure::FindNextMatching(const CMidiTrackEvent* after, int32_t status,
                                                int32_t subType) const {
    auto it = after && after->measure == this ? std::next(after->node) : events.begin();
    for (; it != events.end(); ++it) {
        if (Matches(it->get(), status, subType))
            return it->get();
    }
    return nullptr;
}

// The mirror of FindNextMatching: without a usable `before` the search starts at the last event.
CMidiTrackEvent* CMidiMeasure::FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                                    int32_t subType) const {
    auto it = before && before->measure == this ? before->node : events.end();
    while (it != events.begin()) {
        --it;
        if (Matches(it->get(), status, subType))
            return it->get();
    }
    return nullptr;
}

// Null asks for the first event, and null also marks the end, so a caller can begin with null and
// pass each result back in until null returns.
CMidiTrackEvent* CMidiMeasure::GetNextEvent(const CMidiTrackEvent* event) const {
    if (!event)
        return events.empty() ? nullptr : events.front().get();
    if (event->measure != this)
        return nullptr;
    auto next = std::next(event->node);
    return next == events.end() ? nullptr : next->get();
}

CMidiTrackEvent* CMidiMeasure::GetPreviousEvent(const CMidiTrackEvent* event) const {
    if (!event)
        return events.empty() ? nullptr : events.back().get();
    if (event->measure != this || event->node == events.begin())
        return nullptr;
    return std::prev(event->node)->get();
}

CMidiTrackEvent* CMidiMeasure::FindFirstAtOrAfter(int32_t time, int32_t kind) const {
    for (auto& event : events) {
        if (event->GetTimeOfKind(kind) >= time)
            return event.get();
    }
    return nullptr;
}

// Runs through the whole list without stopping early, because times of another kind need not rise
// in list order. The result is the last match in the list, not necessarily the one with the latest
// time.
CMidiTrackEvent* CMidiMeasure::FindLastBefore(int32_t time, int32_t kind) const {
    CMidiTrackEvent* found = nullptr;
    for (auto& event : events) {
        if (event->GetTimeOfKind(kind) < time)
            found = event.get();
    }
    return found;
}

// The tick must match exactly; of several notes with this pitch at one tick the first in the list
// is returned.
CMidiNote* CMidiMeasure::FindNote(int32_t time, int32_t pitch) const {
    for (auto& event : events) {
        if (event->GetStatus() == kStatusNoteOn && event->GetTime() == time &&
            static_cast<CMidiNote*>(event.get())->GetPitch() == pitch)
            return static_cast<CMidiNote*>(event.get());
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindEventById(int32_t id) const {
    for (const auto& event : events) {
        if (event->GetId() == id)
            return event.get();
    }
    return nullptr;
}

// CountEvent skips everything while the measure has no track. The track must therefore be set
// before registering, and still be the old one when unregistering.
void CMidiMeasure::RegisterEventInstruments() {
    for (auto& event : events)
        CountEvent(event.get(), true);
}

void CMidiMeasure::UnregisterEventInstruments() {
    for (auto& event : events)
        CountEvent(event.get(), false);
}

// Without `notify` the measure only joins its part's queue. The listeners and the registered
// groups are told even when the measure has no part, but the swing style is reached through the
// part's model and leaves out the tempo track.
void CMidiMeasure::QueueUpdate(bool notify) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (part)
        part->GetUpdateQueue().Add(this);
    if (notify) {
        NotifyMidiMeasureListeners(*this);
        for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(noteGroups))
            group->QueueMeasure(this);
        if (CMidi* model = part ? part->GetModel() : nullptr)
            if (CMidiStyle* style = model->GetSwingStyle(); style && track && !track->IsTempoTrack())
                style->QueueMeasure(this);
    }
}

void CMidiMeasure::FlushUpdateQueue(bool flag) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (part)
        part->GetUpdateQueue().Flush(flag);
}

void CMidiMeasure::RebuildEvents(bool render) {
    SortEvents();
    if (render)
        Render();
}

// The listeners come first, so the groups work on the events as the listeners left them.
void CMidiMeasure::Render() {
    NotifyMidiMeasureListeners(*this);
    RenderNoteGroups();
}

// Generated events are deleted even when there is no converter; in that case the written values
// are not taken again.
void CMidiMeasure::RefreshFromScore() {
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(noteGroups))
        group->DeleteGenerated(this);
    if (CMidi* model = track && track->GetPart() ? track->GetPart()->GetModel() : nullptr)
        if (CMidiStyle* style = model->GetSwingStyle())
            style->DeleteGenerated(this);
    IScoreMidiConverter* converter = GetScoreMidiConverter();
    if (!converter)
        return;
    // Collected beforehand, since an update may change an event's time and file it elsewhere in
    // the list being walked. Events that belong to a group are left out: their values come from
    // the group, not from the score.
    std::vector<CMidiTrackEvent*> linked;
    for (auto& event : events) {
        if (event->GetScoreObject() && !event->GetGroup())
            linked.push_back(event.get());
    }
    for (CMidiTrackEvent* event : linked)
        converter->UpdateMidiEventFromChunk(event);
}

void CMidiMeasure::RenderNoteGroups() {
    CMidi* model = track && track->GetPart() ? track->GetPart()->GetModel() : nullptr;
    // Tempo and drum tracks are rendered without the swing style.
    CMidiStyle* style =
        model && track && !track->IsTempoTrack() && !track->IsDrumTrack() ? model->GetSwingStyle() : nullptr;
    if (style)
        style->BeforeRender(this);
    // Sorted in a copy, so noteGroups keeps the order of registration, and the stable sort uses
    // that order among groups that compare equal.
    std::vector<CMidiNoteGroup*> order(noteGroups);
    std::stable_sort(order.begin(), order.end(), CompareNoteGroups);
    for (CMidiNoteGroup* group : order) {
        // A group may leave the measure while another renders.
        if (std::find(noteGroups.begin(), noteGroups.end(), group) != noteGroups.end())
            group->Render(this);
    }
    if (style)
        style->AfterRender(this);
    if (!noteGroups.empty()) {
        // The groups moved notes without placing them again; the overlaps are found in time order.
        SortEvents();
        ResolveNoteOverlaps();
        RemoveDuplicateTempos();
    }
    // Needed after the steps above too: settling overlaps can give a note a later start, and the
    // style may have changed times in a measure without groups.
    SortEvents();
}

namespace {

// Added in 64 bits, so a late start and a long duration cannot overflow.
int64_t EndOf(const CMidiNote* note) {
    return int64_t(note->GetTime()) + note->GetDuration();
}

// A generated note goes; the played chain it stood in closes over the gap.
void DeleteGeneratedNote(CMidiNote* note) {
    // Both partners are read before the detach, after which the note may no longer exist.
    CMidiNote* before = note->GetPartnerPrevious();
    CMidiNote* after = note->GetPartnerNext();
    note->DetachFromMeasure(true);
    if (before && after)
        before->LinkNote(after);
}

} // namespace

// Walks the notes in time order and compares each with the one before it of the same staff voice
// and pitch. A generated note is shortened or deleted, and a written note is only ever shortened,
// and only when it has note groups. Two written notes without groups keep their overlap.
void CMidiMeasure::ResolveNoteOverlaps() {
    // Gathered into a vector first, because deleting a generated note takes it out of the event
    // list. A note tied to an earlier one in this measure is not compared on its own.
    std::vector<CMidiNote*> notes;
    for (const auto& event : events) {
        auto* note = dynamic_cast<CMidiNote*>(event.get());
        if (note && note->GetStatus() == kStatusNoteOn &&
            !(note->GetTiePrevious() && note->GetTiePrevious()->GetMeasure() == this))
            notes.push_back(note);
    }
    // The last note of each staff voice and pitch.
    std::map<std::pair<int32_t, int32_t>, CMidiNote*> last;
    for (CMidiNote* n : notes) {
        int32_t voice = -1;
        CMidiInstrument* instrument = n->GetInstrument();
        // Notes whose instrument has no staff, or no voice from 0 to 3, are not compared at all.
        if (!instrument || !instrument->GetStaff(&voice) || voice < 0 || voice > 3)
            continue;
        const std::pair<int32_t, int32_t> key{voice, n->GetPitch()};
        CMidiNote* p = last[key];
        if (p && EndOf(p) > n->GetTime()) {
            if (n->GetGroup()) {
                // The later note is generated, so it loses its start and keeps its end. With the
                // earlier note from 0 to 480 and this one from 240 to 720, the length is 240 and
                // it now starts at 480. If it ends by 480, nothing would remain and it is deleted;
                // a note tied back goes as well.
                const int64_t length = EndOf(n) - EndOf(p);
                if (n->GetTiePrevious() || length <= 0) {
                    DeleteGeneratedNote(n);
                    n = nullptr;
                } else {
                    n->SetTimeAndDuration(int32_t(EndOf(p)), int32_t(length));
                }
            } else if (p->GetGroup()) {
                // Here the earlier note is generated and ends where the written one starts: 0 to
                // 480 against a start at 240 leaves it 240 ticks. At an equal start nothing
                // remains, so it goes.
                const int32_t length = n->GetTime() - p->GetTime();
                if (p->GetTieNext() || length <= 0)
                    DeleteGeneratedNote(p);
                else
                    p->SetDuration(length);
            } else if (p->HasNoteGroups() && !p->GetTieNext()) {
                // Both notes are written. At an equal start the earlier one keeps its length, as a
                // written note is never deleted here.
                if (n->GetTime() - p->GetTime() > 0)
                    p->SetDuration(n->GetTime() - p->GetTime());
            } else if (n->HasNoteGroups() && !n->GetTiePrevious() && EndOf(n) > EndOf(p)) {
                n->SetTimeAndDuration(int32_t(EndOf(p)), int32_t(EndOf(n) - EndOf(p)));
            }
        }
        last[key] = n;
    }
}

// Null and repeated entries are ignored, so a group renders once per pass and a single removal is
// enough. The list does not own its groups: a group must be taken out before it dies.
void CMidiMeasure::AddNoteGroup(CMidiNoteGroup* group) {
    if (group && std::find(noteGroups.begin(), noteGroups.end(), group) == noteGroups.end())
        noteGroups.push_back(group);
}

void CMidiMeasure::RemoveNoteGroup(CMidiNoteGroup* group) {
    auto it = std::find(noteGroups.begin(), noteGroups.end(), group);
    if (it != noteGroups.end())
        noteGroups.erase(it);
}

// Takes ownership only. Rendering goes by noteGroups, so an adopted group has to be registered
// there as well to take part.
CMidiNoteGroup* CMidiMeasure::AdoptNoteGroup(std::unique_ptr<CMidiNoteGroup> group) {
    if (!group)
        return nullptr;
    ownedGroups.push_back(std::move(group));
    return ownedGroups.back().get();
}

// The member is emptied before the groups die, so a destructor that calls back into the measure
// does not meet a vector being cleared.
void CMidiMeasure::DestroyOwnedGroups() {
    std::vector<std::unique_ptr<CMidiNoteGroup>> dying;
    dying.swap(ownedGroups);
    dying.clear();
}

// Compares neighbouring tempos only, so the list must be in time order. With a generated and then
// a written tempo at 480, the generated one goes; in the opposite order both stay, as the last is
// kept and the other is written.
void CMidiMeasure::RemoveDuplicateTempos() {
    std::vector<CMidiTrackEvent*> group;
    auto flush = [&]() {
        // The last of a tick's tempos stays; of the others only what note groups made goes.
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            if (group[i]->GetGroup())
                RemoveEvent(group[i], true);
        }
        group.clear();
    };
    // Gathered before anything is removed, because RemoveEvent changes the list.
    std::vector<CMidiTrackEvent*> tempos;
    for (auto& event : events) {
        if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaTempo)
            tempos.push_back(event.get());
    }
    for (CMidiTrackEvent* tempo : tempos) {
        if (!group.empty() && group.front()->GetTime() != tempo->GetTime())
            flush();
        group.push_back(tempo);
    }
    // The last tick's tempos have no later one behind them to trigger the flush.
    flush();
}

namespace {
constexpr int32_t kControllerVolume = 7;
constexpr int32_t kControllerPan = 10;
} // namespace

// Empties the measure and writes the pattern's notes anew. In the track's first measure, pan and
// volume are taken out before the clearing and put back after it, or made from the percussion
// instrument when missing.
void CMidiMeasure::FillFromDrumPattern(CDrumPatternCursor* cursor) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    CMidi* model = part ? part->GetModel() : nullptr;
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    CMidiInstrument* percussion = set ? set->GetPercussionInstrument() : nullptr;
    const bool first = track && track->GetFirstMeasure() == this;
    std::unique_ptr<CMidiTrackEvent> pan;
    std::unique_ptr<CMidiTrackEvent> volume;
    if (first) {
        auto take = [&](int32_t controller, int32_t value) {
            // Searching from -1 takes in a controller at tick 0. Removing it without destroying
            // hands over its ownership, which is what carries it past RemoveAllEvents below.
            if (CMidiTrackEvent* found = FindFirstMatching(-1, kStatusControl, controller))
                return RemoveEvent(found, false);
            auto made = std::make_unique<CMidiControlEvent>(model ? model->NewObjectId() : 0);
            made->SetController(controller);
            made->SetMsb(value);
            made->SetInstrument(percussion);
            return std::unique_ptr<CMidiTrackEvent>(std::move(made));
        };
        pan = take(kControllerPan, percussion ? percussion->GetPan() : 64);
        volume = take(kControllerVolume, percussion ? percussion->GetVolume() : 100);
    }
    // The groups leave before the events go, so none stays registered with a measure whose events
    // have been replaced.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(noteGroups))
        group->RemoveMeasure(this);
    RemoveAllEvents(true);
    if (!cursor)
        return;
    if (pan)
        AddEvent(std::move(pan));
    if (volume)
        AddEvent(std::move(volume));
    CMidiSystem* column = system;
    if (!column)
        return;
    const int32_t length = column->GetMeasureLengthTicks();
    const int32_t numerator = column->GetNumerator();
    const int32_t firstNumber = part->GetMeasureOffset(column);
    int32_t sum = 0;
    // A column can stand for several measures. Each gets its own pattern measure, shifted by the
    // lengths before it: with 1920 ticks a measure, a note at 480 in the second lands at 2400.
    for (int32_t k = 0; k < column->GetMeasureCount(); ++k) {
        cursor->SeekMeasure(firstNumber + k);
        while (const CDrumPatternEvent* e = cursor->NextEvent()) {
            const int32_t start = e->GetStartTick(length, numerator);
            // Leaving the loop here counts on the cursor giving its events in time order.
            if (start >= length)
                break;
            // A note may not sound past its pattern measure: starting at 1800 of 1920 with a
            // duration of 240, it is cut to 120. One that comes out shorter than a tick is left
            // out.
            const int32_t duration = std::min(e->GetDurationTicks(length, numerator), length - start);
            if (duration < 1)
                continue;
            auto note = std::make_unique<CMidiNote>(model ? model->NewObjectId() : 0, int32_t(e->key),
                                                    int32_t(e->velocity), sum + start, duration);
            note->SetInstrument(percussion);
            AddEvent(std::move(note));
        }
        sum += length;
    }
}
