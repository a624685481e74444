/*
 * Walks MIDI events in tick order in either direction, for one track or merged across tracks.
 * Reset leaves a walk before its start, or at its end if the tick lies too far, and the first
 * Advance delivers the first item. The track iterator keeps a column, that column's base tick and
 * a node in an event list, and StepMeasure changes columns when the list runs out. The flat
 * iterator keeps its track iterators in ascending order and treats the front one as current going
 * forward, the back one going backward; each step advances the current one and puts it back in its
 * place.
 */
#include "midi/MidiIterator.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/PlayOrder.h"

#include <algorithm>
#include <climits>

// --- positions ----------------------------------------------------------------------------------------

void CMidiIteratorPos::Clear() {
    measure = nullptr;
    event = nullptr;
    state = 0;
}

bool CMidiIteratorPos::SetEvent(CMidiTrackEvent* newEvent, int32_t newState) {
    event = newEvent;
    measure = nullptr;
    state = newState;
    return event != nullptr;
}

bool CMidiIteratorPos::Set(CMidiTrackEvent* newEvent, CMidiMeasure* newMeasure, int32_t newState) {
    event = newEvent;
    measure = (!newEvent || newEvent->GetMeasure() != newMeasure) ? newMeasure : nullptr;
    state = newState;
    return event || measure;
}

CMidiMeasure* CMidiIteratorPos::GetMeasure() const {
    return measure ? measure : (event ? event->GetMeasure() : nullptr);
}

int32_t CMidiIteratorPos::GetTime() const {
    // A kept measure moves the event into that measure's column: a column starting at 1920 and an
    // event time of 120 give 2040. This is a tick of the model; repeats unrolled by a play order
    // are not counted.
    if (measure) {
        CMidiSystem* system = measure->GetSystem();
        int32_t start = system ? system->GetStartTick() : 0;
        return event ? start + event->GetTime() : start;
    }
    return event ? event->GetAbsoluteTime() : 0;
}

CMidiPart* CMidiIteratorPos::GetPart() const {
    CMidiMeasure* m = GetMeasure();
    CMidiTrack* track = m ? m->GetTrack() : nullptr;
    return track ? track->GetPart() : nullptr;
}

// --- track iterator -----------------------------------------------------------------------------------

CMidiTrackIterator::CMidiTrackIterator(bool forward, CMidiTrack* track, CPlayOrderList* playOrder,
                                       bool ownsPlayOrder)
    : track(track), playOrder(playOrder), ownsPlayOrder(ownsPlayOrder), forward(forward) {}

CMidiTrackIterator::~CMidiTrackIterator() {
    if (ownsPlayOrder)
        delete playOrder;
}

MidiEventList::const_iterator CMidiTrackIterator::ListEnd() const {
    return currentMeasure->GetEvents().end();
}

CMidiMeasure* CMidiTrackIterator::PlayedMeasure(CMidiSystem* column) const {
    CMidiMeasure* own = column ? column->GetMeasureOfTrack(track) : nullptr;
    if (!own || !own->RepeatsPrevious())
        return own;
    for (CMidiMeasure* m = own->GetPrevious(); m; m = m->GetPrevious()) {
        if (!m->RepeatsPrevious())
            return m;
    }
    // No earlier measure without the flag exists, so the measure falls back to its own list.
    return own;
}

// Splits the tick into a column and an offset inside it: tick 2000 in a column starting at 1920
// seeks offset 80. With -1 no column is chosen, and the first Advance enters from the first or
// last column, depending on the direction.
void CMidiTrackIterator::Reset(int32_t kind, int32_t tick) {
    timeKind = kind;
    beforeStart = true;
    jumped = false;
    currentSystem = nullptr;
    currentMeasure = columnMeasure = nullptr;
    playOrderIndex = -1;
    previousSystem = nullptr;
    CMidiPart* part = track ? track->GetPart() : nullptr;
    CMidiSystem* column = nullptr;
    if (UsesPlayOrder()) {
        if (tick >= 0) {
            if (tick > playOrder->TotalTicks()) {
                // A cleared position without beforeStart is the end state, so a following Advance
                // returns false.
                beforeStart = false;
                position.Clear();
                return;
            }
            playOrderIndex = playOrder->EntryAtTick(tick);
            column = playOrder->GetMidiSystem(playOrderIndex);
        }
        if (!column) {
            playOrderIndex = -1;
            position.Clear();
            baseTick = 0;
            return;
        }
        // The base has to be set before Seek, which shifts it by an entry's length when it must
        // stand in the neighbouring entry.
        baseTick = playOrder->StartTickOfEntry(playOrderIndex);
        Seek(column, tick - baseTick);
        return;
    }
    if (tick >= 0 && part) {
        column = part->FindSystemAtTick(tick, forward);
        // Beyond the end there is nothing to deliver.
        if (column && tick > column->GetStartTick() + column->GetLengthTicks() && !column->GetNext()) {
            beforeStart = false;
            position.Clear();
            return;
        }
    }
    if (!column) {
        position.Clear();
        baseTick = 0;
        return;
    }
    baseTick = column->GetStartTick();
    Seek(column, tick - baseTick);
}

void CMidiTrackIterator::ResetDirected(bool newForward, int32_t kind, int32_t tick) {
    forward = newForward;
    Reset(kind, tick);
}

void CMidiTrackIterator::ResetAligned(int32_t kind, int32_t tick) {
    // Without a play order a tick of the model is its own place in the walk.
    Reset(kind, tick);
}

void CMidiTrackIterator::ResetAlignedDirected(bool newForward, int32_t kind, int32_t tick) {
    forward = newForward;
    ResetAligned(kind, tick);
}

// Places node one step short of the first event to deliver, since Advance moves before it reads.
// With events at 0, 240 and 480 and offset 240, forward stands on 0 and delivers 240 next;
// backward stands on 240 and delivers 0. An event exactly on the tick is thus delivered forward
// but not backward.
void CMidiTrackIterator::Seek(CMidiSystem* column, int32_t offset) {
    currentSystem = column;
    columnMeasure = column->GetMeasureOfTrack(track);
    currentMeasure = PlayedMeasure(column);
    if (!currentMeasure) {
        position.Clear();
        return;
    }
    const MidiEventList& events = currentMeasure->GetEvents();
    auto found = events.end();
    if (forward) {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if ((*it)->GetTimeOfKind(timeKind) < offset)
                found = it;
        }
    } else {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if ((*it)->GetTimeOfKind(timeKind) >= offset) {
                found = it;
                break;
            }
        }
    }
    if (found != events.end()) {
        node = found;
        // beforeStart is still set here, so this position holds an event outside the requested
        // range until the first Advance; callers tell the two apart with IsBeforeStart.
        position.Set(found->get(), columnMeasure, forward ? 1 : -1);
        return;
    }
    position.Clear();
    node = events.end();
    if (events.empty())
        return;
    // Stand at the end of the column before (after), so that the next step enters this one.
    CMidiSystem* neighbour = nullptr;
    // The base must follow the index into the neighbouring entry, because StepMeasure undoes the
    // shift on entering the sought one. With a first entry of 1920 ticks, seeking forward to the
    // start of the second lowers the base from 1920 to 0, and the next step adds 1920 again.
    if (UsesPlayOrder()) {
        const int32_t n = playOrderIndex + (forward ? -1 : 1);
        neighbour = playOrder->GetMidiSystem(n);
        if (neighbour) {
            baseTick = forward ? baseTick - playOrder->EntryTicks(n)
                               : baseTick + playOrder->EntryTicks(playOrderIndex);
            playOrderIndex = n;
        } else {
            playOrderIndex = -1;
        }
    } else {
        neighbour = forward ? column->GetPrevious() : column->GetNext();
        if (neighbour)
            baseTick = neighbour->GetStartTick();
    }
    if (!neighbour) {
        // The sought column is the outermost one in this direction, so clearing the place makes
        // the first Advance start the walk there from scratch.
        currentSystem = nullptr;
        currentMeasure = columnMeasure = nullptr;
        return;
    }
    currentSystem = neighbour;
    columnMeasure = neighbour->GetMeasureOfTrack(track);
    currentMeasure = PlayedMeasure(neighbour);
    if (currentMeasure)
        node = forward ? currentMeasure->GetEvents().end() : currentMeasure->GetEvents().begin();
}

bool CMidiTrackIterator::Advance() {
    // Without a measure there is no list to move in: either the walk has yet to enter its first
    // column, or it has ended and stays ended.
    if (!currentMeasure) {
        if (beforeStart)
            return StepMeasure(forward);
        return false;
    }
    beforeStart = false;
    if (forward) {
        if (node != ListEnd()) {
            // After a jump marker node already stands on the column's first event, which has not
            // been delivered, so moving on would lose it.
            if (!jumped)
                ++node;
            jumped = false;
            if (node != ListEnd()) {
                position.Set(node->get(), columnMeasure, 1);
                return true;
            }
        }
        return StepMeasure(true);
    }
    const MidiEventList& events = currentMeasure->GetEvents();
    // Going backward, a jump leaves node at the list's end; the last event is then the first one
    // to deliver after the marker.
    if (jumped && node == ListEnd() && !events.empty()) {
        jumped = false;
        node = std::prev(events.end());
        position.Set(node->get(), columnMeasure, -1);
        return true;
    }
    // An end node without a pending jump means Seek found an empty list here, so there is nothing
    // to step back to.
    if (node != events.begin() && node != ListEnd()) {
        --node;
        position.Set(node->get(), columnMeasure, -1);
        return true;
    }
    return StepMeasure(false);
}

// Moves to the next (ahead) or previous column with events to walk; false, and at the end, when none is left.
bool CMidiTrackIterator::StepMeasure(bool ahead) {
    // A finished walk has neither column nor beforeStart and must not start over from the outer
    // end.
    if (!currentMeasure && !currentSystem && !beforeStart)
        return false;
    CMidiPart* part = track ? track->GetPart() : nullptr;
    jumped = false;
    beforeStart = false;
    // Empty columns are passed over, except one reached by a jump, which must stop the loop so
    // that its marker is delivered even when no event follows in it.
    do {
        CMidiSystem* step = nullptr;
        if (UsesPlayOrder()) {
            const int32_t n =
                currentSystem ? playOrderIndex + (ahead ? 1 : -1) : (ahead ? 0 : playOrder->GetCount() - 1);
            step = playOrder->GetMidiSystem(n);
            if (step) {
                // A column reached other than from its neighbour is a jump of the play order.
                if (currentSystem)
                    jumped = step != (ahead ? currentSystem->GetNext() : currentSystem->GetPrevious());
                // Going ahead adds the length of the entry being left, going back subtracts that
                // of the entry being entered. The old index is needed for this, so playOrderIndex
                // changes only afterwards.
                if (!currentSystem)
                    baseTick = ahead ? 0 : playOrder->StartTickOfEntry(n);
                else
                    baseTick = ahead ? baseTick + playOrder->EntryTicks(playOrderIndex)
                                     : baseTick - playOrder->EntryTicks(n);
                playOrderIndex = n;
            }
        } else if (currentSystem) {
            step = ahead ? currentSystem->GetNext() : currentSystem->GetPrevious();
        } else if (part) {
            step = ahead ? part->GetFirstSystem() : part->GetLastSystem();
        }
        // Updated for empty columns as well, so this is the column directly before in the walk,
        // not the last one that delivered an event.
        previousSystem = currentSystem;
        currentSystem = step;
        columnMeasure = step ? step->GetMeasureOfTrack(track) : nullptr;
        currentMeasure = PlayedMeasure(step);
        // A column in which the track has no measure ends the walk just as running out of columns
        // does.
        if (!step || !currentMeasure) {
            currentSystem = nullptr;
            currentMeasure = columnMeasure = nullptr;
            position.Clear();
            baseTick = 0;
            return false;
        }
        if (!UsesPlayOrder())
            baseTick = step->GetStartTick();
    } while (!jumped && currentMeasure->GetEvents().empty());
    // Without a jump the loop guarantees a non-empty list, so taking the element before the end is
    // valid. With a jump the position gets the measure alone, which keeps it from looking like the
    // end.
    const MidiEventList& events = currentMeasure->GetEvents();
    if (ahead)
        node = events.begin();
    else
        node = jumped ? events.end() : std::prev(events.end());
    position.Set(jumped ? nullptr : node->get(), columnMeasure, 1);
    return true;
}

// The extreme values make the merge order work: an iterator not yet started sorts to the current
// end of the flat list, and a finished one to the opposite end, in both directions.
int32_t CMidiTrackIterator::GetCurrentTick(int32_t kind) const {
    if (beforeStart)
        return forward ? INT32_MIN : INT32_MAX;
    if (position.IsEmpty())
        return forward ? INT32_MAX : INT32_MIN;
    // A jump marker takes the edge of the column where the walk enters it: the start going
    // forward, start plus length going backward.
    if (!position.GetEvent())
        return forward ? baseTick : baseTick + (currentSystem ? currentSystem->GetLengthTicks() : 0);
    return baseTick + position.GetEvent()->GetTimeOfKind(kind);
}

// Turns round without moving, so the current event stays current and the next Advance leaves it in
// the new direction. A walk not yet started becomes a finished one, and a finished one becomes
// ready to start from the end it had reached.
void CMidiTrackIterator::SetDirection(bool newForward) {
    if (newForward == forward)
        return;
    forward = newForward;
    if (beforeStart) {
        beforeStart = false;
        position.Clear();
        currentSystem = nullptr;
        currentMeasure = columnMeasure = nullptr;
    } else if (position.IsEmpty()) {
        beforeStart = true;
    }
}

bool CMidiTrackIterator::UsesPlayOrder() const {
    // An empty play order counts as none, and the walk then follows the columns.
    return playOrder && !playOrder->IsEmpty();
}

CMidiSystem* CMidiTrackIterator::PeekNextSystem() const {
    if (!currentSystem)
        return nullptr;
    // Looks at the column order alone; a jump of the play order may lead elsewhere.
    return forward ? currentSystem->GetNext() : currentSystem->GetPrevious();
}

bool CompareTrackIterators(const CMidiTrackIterator& a, const CMidiTrackIterator& b, int32_t kind) {
    int32_t ta = a.GetCurrentTick(kind), tb = b.GetCurrentTick(kind);
    if (ta != tb)
        return ta < tb;
    CMidiTrack* trackA = a.GetTrack();
    CMidiTrack* trackB = b.GetTrack();
    // An event on the closing edge of one column and one at the start of the next can share a
    // tick, for example time 1920 in a 1920-tick column and time 0 after it. Within a part the
    // earlier column or play order entry then sorts first.
    if (trackA && trackB && trackA->GetPart() == trackB->GetPart() && a.IsValid() && b.IsValid()) {
        int32_t ia, ib;
        if (a.GetPlayOrder()) {
            ia = a.GetPlayOrderIndex();
            ib = b.GetPlayOrder() ? b.GetPlayOrderIndex() : -1;
        } else {
            ia = a.GetCurrentSystem() ? a.GetCurrentSystem()->GetIndex() : -1;
            ib = b.GetCurrentSystem() ? b.GetCurrentSystem()->GetIndex() : -1;
        }
        if (ia != ib)
            return ia < ib;
        if (!a.GetEvent())
            return true;
    }
    // Remaining ties go by the track's global number, which keeps simultaneous events of different
    // tracks in a repeatable order.
    int32_t na = trackA ? trackA->GetGlobalNumber() : 0;
    int32_t nb = trackB ? trackB->GetGlobalNumber() : 0;
    return na < nb;
}

// --- flat iterator ------------------------------------------------------------------------------------

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidi* model, bool withPlayOrder) : forward(forward) {
    if (!model)
        return;
    // Each part's play order is made once and shared by its tracks; the iterator owns them.
    if (withPlayOrder) {
        ownsPlayOrders = true;
        playOrders.assign(size_t(model->GetPartCount()), nullptr);
        for (int32_t i = 0; i < model->GetPartCount(); ++i)
            playOrders[size_t(i)] = model->GetPart(i)->CreatePlayOrder().release();
    }
    for (CMidiTrack* t = model->GetNextTrack(nullptr); t; t = model->GetNextTrack(t)) {
        CMidiPart* part = t->GetPart();
        // Slots are looked up by part index; without play orders the vector is empty, and the
        // bounds check then yields null. The track iterators are told not to own the list, since
        // several of them share it.
        CPlayOrderList* order = part && part->GetIndex() >= 0 && size_t(part->GetIndex()) < playOrders.size()
                                    ? playOrders[size_t(part->GetIndex())]
                                    : nullptr;
        iterators.push_back(std::make_unique<CMidiTrackIterator>(forward, t, order, false));
    }
}

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidiPart* part, CPlayOrderList* playOrder, bool owns)
    : ownsPlayOrders(owns), forward(forward) {
    if (!part)
        return;
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
        iterators.push_back(
            std::make_unique<CMidiTrackIterator>(forward, part->GetTrack(i), playOrder, false));
    // The list is stored at the part's own index so that GetPlayOrder answers by part index here
    // too; the slots before it stay null.
    if (playOrder) {
        playOrders.resize(size_t(part->GetIndex() + 1), nullptr);
        playOrders[size_t(part->GetIndex())] = playOrder;
    }
}

CMidiFlatIterator::CMidiFlatIterator(bool forward, const std::vector<CMidiTrack*>& tracks, bool)
    : forward(forward) {
    for (CMidiTrack* t : tracks)
        iterators.push_back(std::make_unique<CMidiTrackIterator>(forward, t));
}

CMidiFlatIterator::~CMidiFlatIterator() {
    // The track iterators hold plain pointers to the play orders, so they go first.
    iterators.clear();
    if (ownsPlayOrders) {
        for (CPlayOrderList* order : playOrders)
            delete order;
    }
}

void CMidiFlatIterator::SortAll() {
    std::stable_sort(iterators.begin(), iterators.end(), [this](const auto& a, const auto& b) {
        return CompareTrackIterators(*a, *b, timeKind);
    });
}

void CMidiFlatIterator::CopyPosition() {
    position = iterators.empty() ? CMidiIteratorPos() : iterators[CurrentIndex()]->GetPosition();
}

void CMidiFlatIterator::Reset(int32_t kind, int32_t tick) {
    timeKind = kind;
    // Passing the direction down keeps the track iterators in step with this one, on which both
    // the sort order and the choice of the current iterator depend.
    for (auto& it : iterators)
        it->ResetDirected(forward, kind, tick);
    SortAll();
    CopyPosition();
}

void CMidiFlatIterator::ResetDirected(bool newForward, int32_t kind, int32_t tick) {
    forward = newForward;
    Reset(kind, tick);
}

void CMidiFlatIterator::ResetAligned(int32_t kind, int32_t tick) {
    timeKind = kind;
    for (auto& it : iterators)
        it->ResetAlignedDirected(forward, kind, tick);
    SortAll();
    CopyPosition();
}

// Only one iterator has moved, so one insertion restores the order without a full sort. Going
// forward, ticks 0, 240, 960 with the first advanced to 480 become 240, 480, 960.
void CMidiFlatIterator::Place(size_t from) {
    std::unique_ptr<CMidiTrackIterator> moving = std::move(iterators[from]);
    iterators.erase(iterators.begin() + long(from));
    if (forward) {
        // Before the first of the others that it comes before.
        size_t at = 0;
        while (at < iterators.size() && !CompareTrackIterators(*moving, *iterators[at], timeKind))
            ++at;
        iterators.insert(iterators.begin() + long(at), std::move(moving));
    } else {
        // After the last of the others that comes before it.
        size_t at = iterators.size();
        while (at > 0 && !CompareTrackIterators(*iterators[at - 1], *moving, timeKind))
            --at;
        iterators.insert(iterators.begin() + long(at), std::move(moving));
    }
}

bool CMidiFlatIterator::Advance() {
    if (iterators.empty())
        return false;
    // An iterator that has not started sorts as current, so the first call goes on until each
    // track has started; only then can their ticks be compared. Later calls normally take one
    // round.
    do {
        size_t current = CurrentIndex();
        iterators[current]->Advance();
        Place(current);
    } while (iterators[CurrentIndex()]->IsBeforeStart());
    CopyPosition();
    CMidiTrackIterator* current = iterators[CurrentIndex()].get();
    if (!position.GetEvent() && !current->IsAtEnd()) {
        // A jump is reported once per part: the other tracks of the part swallow theirs.
        CMidiPart* part = current->GetTrack() ? current->GetTrack()->GetPart() : nullptr;
        for (auto& it : iterators) {
            if (it.get() != current && it->GetTrack() && it->GetTrack()->GetPart() == part)
                it->Advance();
        }
        // The reporting iterator is kept out of the sort and put back at the current end.
        // Otherwise an event with the same tick could take its place, while position already holds
        // the marker.
        std::unique_ptr<CMidiTrackIterator> keep = std::move(iterators[CurrentIndex()]);
        iterators.erase(iterators.begin() + long(CurrentIndex()));
        SortAll();
        if (forward)
            iterators.insert(iterators.begin(), std::move(keep));
        else
            iterators.push_back(std::move(keep));
    }
    // Finished iterators sort behind the others, so a finished current one means that no track has
    // anything left.
    return !iterators[CurrentIndex()]->IsAtEnd();
}

CMidiSystem* CMidiFlatIterator::GetCurrentSystem() const {
    return iterators.empty() ? nullptr : iterators[CurrentIndex()]->GetCurrentSystem();
}

int32_t CMidiFlatIterator::GetCurrentTick(int32_t kind) const {
    if (iterators.empty())
        return forward ? INT32_MAX : INT32_MIN;
    return iterators[CurrentIndex()]->GetCurrentTick(kind);
}

bool CMidiFlatIterator::IsBeforeStart() const {
    return !iterators.empty() && iterators[CurrentIndex()]->IsBeforeStart();
}

bool CMidiFlatIterator::IsAtEnd() const {
    return iterators.empty() || iterators[CurrentIndex()]->IsAtEnd();
}

CMidiTrackIterator* CMidiFlatIterator::GetCurrentTrackIterator() const {
    return iterators.empty() ? nullptr : iterators[CurrentIndex()].get();
}

CPlayOrderList* CMidiFlatIterator::GetPlayOrder(int32_t partIndex) const {
    return partIndex >= 0 && size_t(partIndex) < playOrders.size() ? playOrders[size_t(partIndex)] : nullptr;
}

void CMidiFlatIterator::AddTrack(CMidiTrack* track) {
    auto it = std::make_unique<CMidiTrackIterator>(forward, track);
    // The new track joins at the current tick, including its events exactly there. Going forward
    // before the start the tick is INT32_MIN, which is raised to 0.
    it->ResetDirected(forward, timeKind, std::max(GetCurrentTick(timeKind), 0));
    iterators.push_back(std::move(it));
    SortAll();
    // A newly reset iterator going forward sorts as current without having an event. Advance
    // starts it and puts it in place; tracks already under way keep their events.
    if (!iterators[CurrentIndex()]->IsValid())
        Advance();
    CopyPosition();
}

void CMidiFlatIterator::SetDirection(bool newForward) {
    if (newForward == forward || iterators.empty())
        return;
    CMidiTrackIterator* current = iterators[CurrentIndex()].get();
    // The waiting iterators stand on events not yet delivered, so after the turn each must step
    // back to what it passed last. If one track is current at 480 and another waits at 720 after
    // delivering 240, the second returns to 240. The current one stays where it is.
    for (auto& it : iterators) {
        it->SetDirection(newForward);
        if (it.get() != current)
            it->Advance();
    }
    forward = newForward;
    // Reversing first and then sorting stably by tick alone keeps the current iterator current
    // among equal ticks, because it lands at the end that the new direction reads from.
    std::reverse(iterators.begin(), iterators.end());
    std::stable_sort(iterators.begin(), iterators.end(), [this](const auto& a, const auto& b) {
        return a->GetCurrentTick(timeKind) < b->GetCurrentTick(timeKind);
    });
    CopyPosition();
}

// Also passes over an event still waiting in a track that is not current. Only this occurrence is
// skipped: the same event met again in a repeat is delivered.
void CMidiFlatIterator::SkipEvent(const CMidiTrackEvent* event) {
    for (auto& it : iterators) {
        if (it->GetEvent() == event)
            it->Advance();
    }
    SortAll();
    // If the skip left the current iterator without a place in the walk, one Advance looks for the
    // next item; when all tracks are finished it changes nothing.
    if (!iterators.empty() && !iterators[CurrentIndex()]->IsValid())
        Advance();
    CopyPosition();
}
