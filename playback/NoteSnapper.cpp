/*
 * Moves MIDI notes and other track events to tick grids, and evens out the lengths of chords so
 * that one chord ends before the next begins. The model, part and track calls walk down to single
 * measures, where the work is done: the events are collected, notes recognised as triplets are
 * taken out of the list, and the rest are moved. Equalising chords is a separate pass over the
 * times and lengths it finds, so a later snap can undo what it made equal. The measures of a walk
 * share the rounding mode, tolerance, selection limit, recorder and scratch vectors.
 */
#include "playback/NoteSnapper.h"

#include "midi/Midi.h"
#include "midi/MidiEventPrefetch.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "playback/MidiToScore.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

// With a recorder that keeps a history every change goes through the notes' and events' undoable forms,
// inside the caller's step; without one it is made directly on the track.

namespace {

// Clamps to the int32_t range, so that a 64-bit sum or product that is too large ends at the limit
// instead of wrapping to the other sign.
int32_t Ticks(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

CMidiNote* AsNoteOn(CMidiTrackEvent* event) {
    if (!event || event->GetStatus() != kStatusNoteOn)
        return nullptr;
    return event->AsNote();
}

// The remainder of value / grid between 0 and grid - 1, also for negative values.
int64_t Remainder(int64_t value, int64_t grid) {
    // The % operator keeps the sign of the dividend: -100 % 240 is -100, and adding the grid gives
    // 140. Value minus remainder is then the multiple below, here -240.
    const int64_t r = value % grid;
    return r < 0 ? r + grid : r;
}

// Callers drop the note afterwards: Snap goes on to the next event, and EqualizeChords erases it
// from its chord.
void DeleteNote(COperationRecorder* recorder, CMidiNote* note) {
    if (Records(recorder)) {
        note->DeleteInStep(*recorder);
        return;
    }
    if (CMidiTrack* track = note->GetTrack())
        track->SetNoteDuration(note, 0);
    note->DetachFromMeasure(true);
}

void SetLength(COperationRecorder* recorder, CMidiTrack* track, CMidiNote* note, int32_t length) {
    if (Records(recorder))
        note->ChangeTiedDuration(*recorder, length);
    else
        track->SetNoteDuration(note, length);
}

// Placed ticks count from the start of the column, while the calls that move notes take absolute
// ticks, so this is added to them. A measure without a column counts from 0.
int32_t ColumnStart(const CMidiMeasure* measure) {
    const CMidiSystem* column = measure->GetSystem();
    return column ? column->GetStartTick() : 0;
}

// A recognised group's ratio: its notes are two thirds of their plain values.
constexpr int32_t kTripletActual = 2;
constexpr int32_t kTripletNormal = 3;

// One entry of the conversion dialog's grid lists: a note value and the ratio it is played at.
struct GridChoice {
    int32_t code;
    int32_t numerator;
    int32_t denominator;
};
// The value codes are those of CMidi::GetNoteValueTicks: 2 whole ... 7 32nd, 9 the 128th; a triplet
// entry is two thirds of its plain value.
constexpr GridChoice kGridChoices[] = {{9, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1},
                                       {5, 2, 3}, {6, 1, 1}, {6, 2, 3}, {7, 1, 1}, {7, 2, 3}};

} // namespace

int32_t GetDurationTicks(const CMidi& model, int32_t numerator, int32_t denominator, int32_t code,
                         int32_t dots, int32_t* remainder) {
    int64_t ticks = model.GetNoteValueTicks(code);
    // Each dot adds half of the addition before it: 480 ticks with two dots become 480 + 240 + 120
    // = 840. Further dots stop counting once the half reaches 0.
    for (int64_t addition = ticks / 2; dots > 0 && addition > 0; --dots, addition /= 2)
        ticks += addition;
    // Multiplying first leaves a single truncation at the end: 100 ticks at 2/3 give 66, with a
    // remainder of 2 thirds of a tick.
    const int64_t scaled = ticks * numerator;
    const int64_t divisor = denominator > 0 ? denominator : 1;
    if (remainder)
        *remainder = Ticks(scaled % divisor);
    return Ticks(scaled / divisor);
}

// An index outside the list gives -1, which the rounding functions take as no grid, leaving values
// as they are. Index 5 is the eighth triplet: an eighth of 240 ticks becomes 160.
int32_t GridChoiceTicks(const CMidi& model, int32_t index) {
    if (index < 0 || size_t(index) >= std::size(kGridChoices))
        return -1;
    const GridChoice& choice = kGridChoices[size_t(index)];
    return GetDurationTicks(model, choice.numerator, choice.denominator, choice.code, 0);
}

// A third of the grid is just the distance of a triplet length from it: for 240 the tolerance is
// 80, and 160 lies 80 away. As IsOnGrid compares strictly, 160 counts as off the grid. The minimum
// of 1 lets exact multiples pass on tiny grids.
int32_t CNoteSnapper::ToleranceFor(int32_t grid) {
    return std::max(grid / 3, 1);
}

// Rounds by the mode: down, up, or to the nearest multiple, where an exact half goes down. With a
// grid of 240, a value of 300 gives 240 when shortening or rounding to nearest and 480 when
// lengthening. A result of 0 is possible, and callers must handle it.
int32_t CNoteSnapper::RoundToGrid(int32_t value, int32_t grid) const {
    if (grid <= 0)
        return value;
    const int64_t r = Remainder(value, grid);
    const int64_t down = int64_t(value) - r;
    switch (mode) {
    case kShorten:
        return Ticks(down);
    case kLengthen:
        return Ticks(r > 0 ? down + grid : down);
    default:
        return Ticks(2 * r > grid ? down + grid : down);
    }
}

// Ignores the mode, which is meant for lengths: start and end times go to the nearest multiple
// whichever way lengths are rounded. An exact half goes down, so 120 on a grid of 240 gives 0.
int32_t CNoteSnapper::RoundToNearest(int32_t value, int32_t grid) {
    if (grid <= 0)
        return value;
    const int64_t r = Remainder(value, grid);
    return Ticks(2 * r > grid ? int64_t(value) - r + grid : int64_t(value) - r);
}

bool CNoteSnapper::IsOnGrid(int32_t value, int32_t grid) const {
    if (grid <= 0)
        return true;
    const int64_t r = Remainder(value, grid);
    // The distance to the nearest multiple, from either side.
    return std::min(r, grid - r) < tolerance;
}

bool CNoteSnapper::Touches(const CMidiTrackEvent* event) const {
    return !selectedOnly || event->IsSelected();
}

// With byEnd set, otherGrid applies to the note's end, otherwise to its length. A grid of 0 or
// less leaves the value it governs unrounded.
void CNoteSnapper::Snap(CMidiMeasure* measure, int32_t startGrid, int32_t otherGrid, bool byEnd) {
    CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    if (!track)
        return;
    const int32_t start = ColumnStart(measure);
    std::vector<CMidiPlacedEvent>& working = working_;
    working.clear();
    PrefetchMeasureEvents(*measure);
    CollectPlacedEvents(*measure, 0, working);
    // Must come before the moves, because it recognises triplets by the unsnapped times and
    // lengths. The notes it removes from the list keep both. The finer of the two grids decides.
    DetectTuplets(measure, std::min(startGrid, otherGrid), working);
    for (const CMidiPlacedEvent& placed : working) {
        CMidiTrackEvent* e = placed.event;
        if (!Touches(e))
            continue;
        const int32_t t = Ticks(placed.tick);
        const int32_t snapped = RoundToNearest(t, startGrid);
        if (CMidiNote* note = AsNoteOn(e)) {
            const int64_t length = placed.length;
            // The end is rounded by itself and the snapped start subtracted: on grids of 240, a
            // note at 100 lasting 300 starts at 0 and ends at 480, since 400 rounds up, so its
            // length is 480. Rounding the length to nearest would give 240.
            const int32_t newLength =
                byEnd ? Ticks(RoundToNearest(Ticks(t + length), otherGrid) - int64_t(snapped))
                      : RoundToGrid(Ticks(length), otherGrid);
            // Compared with the whole tied length, so that a note already in place does not report
            // its measures as touched.
            const bool changes = newLength <= 0 || note->GetAbsoluteTime() != start + snapped ||
                                 note->GetTiedDuration(0) != newLength;
            // The measures of the old chain have to be taken now, before the note is deleted or
            // moved away from them.
            if (touched && changes)
                AddChainMeasures(*note, *touched);
            // A note rounded to nothing is removed: when shortening, that is one shorter than a
            // grid step.
            if (newLength <= 0) {
                DeleteNote(recorder, note);
                continue;
            }
            if (Records(recorder))
                note->ChangeTimeAndDuration(*recorder, start + snapped, newLength);
            else
                track->MoveNote(note, start + snapped, newLength);
            // Taken again because the moved or lengthened chain may now reach other measures.
            if (touched && changes)
                AddChainMeasures(*note, *touched);
        } else if (snapped != t) {
            // MoveTo takes absolute ticks, but SetTimes takes ticks from the column start, so the
            // column start is added only to the first.
            if (Records(recorder))
                e->MoveTo(*recorder, start + snapped);
            else
                e->SetTimes(snapped, snapped);
        }
    }
    // Snapping can change the order of events, and the chord and triplet passes rely on notes
    // coming in time order.
    measure->SortEvents();
}

void CNoteSnapper::SnapMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid) {
    Snap(measure, startGrid, lengthGrid, false);
}

void CNoteSnapper::SnapMeasureOnOff(CMidiMeasure* measure, int32_t startGrid, int32_t endGrid) {
    Snap(measure, startGrid, endGrid, true);
}

void CNoteSnapper::SnapTrack(CMidiTrack* track, int32_t startGrid, int32_t lengthGrid) {
    if (!track)
        return;
    // A snapped note may add a column at the end; the walk takes it too.
    for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
        SnapMeasure(m, startGrid, lengthGrid);
}

void CNoteSnapper::SnapPart(CMidiPart* part, int32_t startGrid, int32_t lengthGrid) {
    if (!part)
        return;
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
        SnapTrack(part->GetTrack(i), startGrid, lengthGrid);
}

void CNoteSnapper::SnapPartOnOff(CMidiPart* part, int32_t startGrid, int32_t endGrid) {
    if (!part)
        return;
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
        if (CMidiTrack* track = part->GetTrack(i))
            for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
                SnapMeasureOnOff(m, startGrid, endGrid);
}

void CNoteSnapper::SnapAll(CMidi* model, int32_t startGrid, int32_t lengthGrid) {
    if (model)
        for (int32_t i = 0; i < model->GetPartCount(); ++i)
            SnapPart(model->GetPart(i), startGrid, lengthGrid);
}

void CNoteSnapper::SnapAllOnOff(CMidi* model, int32_t startGrid, int32_t endGrid) {
    if (model)
        for (int32_t i = 0; i < model->GetPartCount(); ++i)
            SnapPartOnOff(model->GetPart(i), startGrid, endGrid);
}

// Groups notes that start together and, when asked, gives them one length by the mode. Even
// without equalising, a chord that would run into the next one is cut at its start.
void CNoteSnapper::EqualizeChords(CMidiMeasure* measure, bool equalise) {
    CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    if (!track)
        return;
    std::vector<CMidiNote*>& working = notes_;
    working.clear();
    // A note tied from an earlier one in this measure is left out, since the first note's tied
    // length covers it. One tied over from another measure stays in and stands for the chain here.
    // Collecting first keeps the walk independent of the event list while notes change.
    for (const auto& e : measure->GetEvents())
        if (CMidiNote* note = AsNoteOn(e.get());
            note && !(note->GetTiePrevious() && note->GetTiePrevious()->GetMeasure() == measure))
            working.push_back(note);

    std::vector<CMidiNote*>& chord = chord_;
    chord.clear();
    int32_t chordStart = 0;
    // Closes the collected chord; next is the first note of the following one, or null at the end
    // of the measure.
    auto finish = [&](const CMidiNote* next) {
        int64_t longest = std::numeric_limits<int64_t>::min(), shortest = std::numeric_limits<int64_t>::max();
        int64_t sum = 0;
        for (const CMidiNote* n : chord) {
            const int64_t length = n->GetTiedDuration(0);
            longest = std::max(longest, length);
            shortest = std::min(shortest, length);
            sum += length;
        }
        int32_t common = Ticks(longest);
        if (equalise && chord.size() > 1) {
            // Lengths of 200, 250 and 300 become 300 when lengthening, 250 when justifying and 200
            // otherwise. Notes outside the selection count here too, though their own lengths
            // stay.
            common = Ticks(mode == kLengthen  ? longest
                           : mode == kJustify ? sum / int64_t(chord.size())
                                              : shortest);
            for (auto it = chord.begin(); it != chord.end();) {
                if (!Touches(*it)) {
                    ++it;
                } else if (common <= 0) {
                    DeleteNote(recorder, *it);
                    // Erased from the chord as well, so that the trimming below does not reach a
                    // deleted note.
                    it = chord.erase(it);
                } else {
                    SetLength(recorder, track, *it, common);
                    ++it;
                }
            }
        }
        // Each note of the chord that may be changed gets the gap, even one that was shorter:
        // lengths of 100 and 300 with the next note 240 later both become 240. The gap is above 0
        // because a chord closes only at a later start.
        if (next && int64_t(chordStart) + common > next->GetTime())
            for (CMidiNote* n : chord)
                if (Touches(n))
                    SetLength(recorder, track, n, next->GetTime() - chordStart);
        chord.clear();
    };
    for (CMidiNote* n : working) {
        if (!chord.empty() && n->GetTime() > chordStart)
            finish(n);
        chord.push_back(n);
        chordStart = n->GetTime();
    }
    if (!chord.empty())
        finish(nullptr);
    measure->SortEvents();
}

void CNoteSnapper::EqualizeChordsPart(CMidiPart* part, bool equalise) {
    if (!part)
        return;
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
        if (CMidiTrack* track = part->GetTrack(i))
            for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
                EqualizeChords(m, equalise);
}

void CNoteSnapper::EqualizeChordsAll(CMidi* model, bool equalise) {
    if (model)
        for (int32_t i = 0; i < model->GetPartCount(); ++i)
            EqualizeChordsPart(model->GetPart(i), equalise);
}

// Finds the next note whose length fits the triplet unit, two thirds of the grid, but not the grid
// itself, such as 160 on a grid of 240 with a tolerance of 80. Tied continuations are skipped, as
// the chain's first note carries the whole length. Returns the list's size when there is none.
size_t CNoteSnapper::FindGridNote(const std::vector<CMidiNote*>& noteOns, size_t from, int32_t grid) const {
    const int32_t unit = 2 * grid / 3;
    for (size_t i = from; i < noteOns.size(); ++i) {
        const CMidiNote* note = noteOns[i];
        const int32_t length = Ticks(note->GetTiedDuration(0));
        if (!note->GetTiePrevious() && IsOnGrid(length, unit) && !IsOnGrid(length, grid))
            return i;
    }
    return noteOns.size();
}

// Collects notes and rests, in triplet units, until their total fits the plain grid. On a grid of
// 240, notes of 160 at 0, 160 and 320 bring the total to 160, 320 and then 480, which closes the
// group. The candidates used are consumed through next even if the group fails, so the caller
// always moves on.
CNoteSnapper::TupletGroup CNoteSnapper::BuildTupletGroup(const CMidiMeasure& measure,
                                                         const std::vector<CMidiNote*>& noteOns,
                                                         const std::vector<size_t>& candidates, size_t& next,
                                                         int32_t grid) const {
    const int32_t unit = 2 * grid / 3;
    const size_t opening = candidates[next++];
    CMidiNote* c = noteOns[opening];
    TupletGroup group;
    group.start = c->GetTime();
    group.total = RoundToGrid(Ticks(c->GetTiedDuration(0)), unit);
    group.entries.push_back({c, group.total});
    // An abandoned group comes back without entries and before its ratio is set; its notes are
    // then snapped like others.
    auto abandon = [&group] {
        group.entries.clear();
        return group;
    };
    if (!IsOnGrid(c->GetTime(), grid)) {
        // Off the grid the group must begin with a rest back to the end of the note before, itself a run
        // of triplet units.
        const CMidiNote* before = opening > 0 ? noteOns[opening - 1] : nullptr;
        const int64_t previousEnd = before ? int64_t(before->GetTime()) + before->GetDuration() : 0;
        const int64_t gap = c->GetTime() - previousEnd;
        if (gap <= 0 || !IsOnGrid(Ticks(gap), unit) || gap < tolerance)
            return abandon();
        // With nothing before it, a note at 160 on a grid of 240 gets a rest of 160, which moves
        // the group's start to 0.
        if (const int32_t rest = RoundToGrid(Ticks(gap), unit); rest > 0) {
            group.entries.insert(group.entries.begin(), {nullptr, rest});
            group.start -= rest;
            group.total += rest;
        }
    }
    // A single entry is not enough even if its rounded length fits the grid, as long as another
    // candidate is left to join it.
    while ((!IsOnGrid(Ticks(group.total), grid) || group.entries.size() < 2) && next < candidates.size()) {
        CMidiNote* n = noteOns[candidates[next]];
        const int64_t distance = n->GetTime() - (group.start + group.total);
        if (std::llabs(distance) >= tolerance) {
            // A rest up to the next note; one that does not move forward ends the group.
            const int32_t rest = RoundToGrid(Ticks(distance), unit);
            if (rest <= 0)
                return abandon();
            group.entries.push_back({nullptr, rest});
            group.total += rest;
            // The same candidate is tried again after the rest. The total has grown, so the loop
            // cannot stand still.
            continue;
        }
        const int32_t length = RoundToGrid(Ticks(n->GetTiedDuration(0)), unit);
        group.entries.push_back({n, length});
        group.total += length;
        ++next;
    }
    if (!IsOnGrid(Ticks(group.total), grid)) {
        // A closing rest up to the next note at or after the group's end, or to the measure's end.
        const int64_t end = group.start + group.total;
        // Notes of 160 at 0 and 160 end at 320; if the next note starts at 480, a rest of 160
        // completes the group.
        int64_t until = measure.GetLengthTicks();
        for (const CMidiNote* n : noteOns)
            if (n->GetTime() >= end) {
                until = n->GetTime();
                break;
            }
        const int32_t rest = RoundToGrid(Ticks(until - end), unit);
        if (rest <= 0)
            return abandon();
        group.entries.push_back({nullptr, rest});
        group.total += rest;
    }
    // The ratio marks success. A closing rest may still leave the total off the grid, and the
    // caller then ignores the group.
    if (IsOnGrid(Ticks(group.total), grid)) {
        group.ratioActual = kTripletActual;
        group.ratioNormal = kTripletNormal;
    }
    return group;
}

void CNoteSnapper::DetectTuplets(CMidiMeasure* measure, int32_t grid,
                                 std::vector<CMidiPlacedEvent>& working) {
    // The last test excludes a grid of 1, whose triplet unit would truncate to 0.
    if (!tuplets || !measure || grid <= 0 || 2 * grid / 3 <= 0)
        return;
    std::vector<CMidiNote*> noteOns;
    for (const auto& e : measure->GetEvents())
        if (CMidiNote* note = AsNoteOn(e.get()))
            noteOns.push_back(note);
    std::vector<size_t> candidates;
    for (size_t i = FindGridNote(noteOns, 0, grid); i < noteOns.size();
         i = FindGridNote(noteOns, i + 1, grid))
        candidates.push_back(i);
    std::vector<const CMidiTrackEvent*> kept;
    for (size_t next = 0; next < candidates.size();) {
        const TupletGroup group = BuildTupletGroup(*measure, noteOns, candidates, next, grid);
        if (group.ratioActual == 0)
            continue;
        for (const TupletGroup::Entry& entry : group.entries)
            if (entry.note)
                kept.push_back(entry.note);
    }
    if (kept.empty())
        return;
    // Matched by event, so the kept notes are neither moved, resized, deleted nor reported as
    // touched by Snap.
    working.erase(std::remove_if(working.begin(), working.end(),
                                 [&](const CMidiPlacedEvent& e) {
                                     return std::find(kept.begin(), kept.end(), e.event) != kept.end();
                                 }),
                  working.end());
}
