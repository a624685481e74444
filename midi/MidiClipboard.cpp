/*
 * Copies the marked events of a part into a small MIDI model of its own, and pastes, cuts or
 * deletes through the undo recorder. Copy fills the private model and its instrument set, then
 * measures the tick range. Paste makes room in the destination, pairs tracks, clears or shifts
 * what is there, pairs instruments and only then inserts clones. Both operations refill trackMap
 * and instrumentMap, which hold the pairing of the latest one. The recorder pointers are set only
 * while an edit is open, and touchedMeasures afterwards lists the measures it affected.
 */
#include "midi/MidiClipboard.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiStaffTrack.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <limits>

namespace {

// Undo captions (string table).
constexpr int32_t kIdsPaste = 44093;
constexpr int32_t kIdsCut = 44183;

// Not owned: Get returns null before the first Register and again once the registered clipboard is
// destroyed.
CMidiClipboard* gClipboard = nullptr;

bool IsEndOfTrack(const CMidiTrackEvent& event) {
    return event.GetStatus() == kStatusMeta && event.GetSubType() == kMetaEndOfTrack;
}

// Events a copy or a deletion handles on their own: a tie chain goes with its first note, a note-off with
// its note, and the end of track stays.
bool IsCopied(const CMidiTrackEvent& event) {
    if (event.GetStatus() == kStatusNoteOff || event.GetGroup() || IsEndOfTrack(event))
        return false;
    auto* note = dynamic_cast<const CMidiNote*>(&event);
    return !note || !note->GetTiePrevious();
}

// Returns a separate list, so a caller can delete events or move them to other measures while
// walking it.
std::vector<CMidiTrackEvent*> EventsOf(const CMidiMeasure& measure) {
    std::vector<CMidiTrackEvent*> events;
    for (const auto& e : measure.GetEvents())
        if (e->GetStatus() != kStatusNoteOff)
            if (auto* note = dynamic_cast<CMidiNote*>(e.get()); !note || !note->GetTiePrevious())
                events.push_back(e.get());
    return events;
}

// The events of a measure that a range edit walks; in the range's first measure also the first notes of
// the chains that began before it, which are handled through them.
std::vector<CMidiTrackEvent*> RangeEventsOf(const CMidiMeasure& measure, bool firstOfRange) {
    std::vector<CMidiTrackEvent*> events = EventsOf(measure);
    if (firstOfRange)
        for (const auto& e : measure.GetEvents())
            if (auto* n = dynamic_cast<CMidiNote*>(e.get()); n && n->GetTiePrevious())
                events.push_back(n->GetFirstTiedNote());
    return events;
}

// The notated end of an event: a note's chain end, else its start.
int64_t NotatedEnd(CMidiTrackEvent& event) {
    auto* note = dynamic_cast<CMidiNote*>(&event);
    return int64_t(event.GetAbsoluteTime()) + (note ? note->GetTiedDuration(1) : 0);
}

// What a cut or a range edit leaves alone: the program changes (they belong to their instruments), the
// end of track, and events whose notated span lies outside the ticks from..to.
bool LeftByRangeEdit(CMidiTrackEvent& event, int64_t from = std::numeric_limits<int64_t>::min(),
                     int64_t to = std::numeric_limits<int64_t>::max()) {
    // Both limits belong to the range: an event at exactly `to`, or a note that ends exactly at
    // `from`, is not left alone. Without limits, as DeleteSelection calls it, only the kind of
    // event decides.
    return event.GetStatus() == kStatusProgram || IsEndOfTrack(event) || NotatedEnd(event) < from ||
           event.GetAbsoluteAltTime() > to;
}

// The measures after the note's own that its tie chain reaches: deleting the note shortens the chain, and
// their score measures must be written again too.
void AddLaterChainMeasures(const CMidiNote& note, std::vector<CMidiMeasure*>& measures) {
    // A measure can be added more than once, here and across notes; CloseNoteRecorders removes the
    // duplicates.
    for (const CMidiNote* n = note.GetTieNext(); n; n = n->GetTieNext())
        if (n->GetMeasure() && n->GetMeasure() != note.GetMeasure())
            measures.push_back(n->GetMeasure());
}

// Null when the part has no model, the model no document or the document no recorder; the callers
// then refuse the edit before changing anything.
COperationRecorder* RecorderOf(CMidiPart& part) {
    CMidi* midi = part.GetModel();
    IScoreDocument* document = midi ? midi->GetDocument() : nullptr;
    return document ? document->GetUndoRecorder() : nullptr;
}

// A new event made from `copy` at an absolute tick of the track, through the recorder's open step; a note
// then gets its total length. Null when the track has no measure there.
CMidiTrackEvent* InsertCopyAt(COperationRecorder& recorder, CMidiTrack& track, const CMidiTrackEvent& copy,
                              CMidiInstrument* instrument, int32_t tick, int32_t noteLength) {
    CMidiMeasure* measure = track.FindMeasureAtTick(tick, false);
    if (!measure || !measure->GetSystem())
        return nullptr;
    std::unique_ptr<CMidiTrackEvent> prototype = copy.Clone();
    if (!prototype)
        return nullptr;
    auto* note = dynamic_cast<CMidiNote*>(prototype.get());
    // The prototype goes in with no length; the duration operation below sets the full length once
    // the note exists.
    if (note)
        note->SetDurations(0, 0);
    // The prototype must not carry an instrument of the clipboard into the destination; the right
    // one is passed to the operation as an id, 0 for none.
    if (CMidiEvent* channelEvent = prototype->AsChannelEvent())
        channelEvent->SetInstrument(nullptr);
    // The id is drawn beforehand because Execute hands back no event: the search below finds the
    // new one by it.
    const int32_t id = recorder.NextObjectId();
    const int32_t time = tick - measure->GetSystem()->GetStartTick();
    prototype->SetTimes(time, time);
    auto op = std::make_unique<COpMidiEventIns>(id, time, copy.GetStatus(), copy.GetSubType());
    op->SetPathFromMeasure(measure);
    op->SetPrototype(std::move(prototype), instrument ? instrument->GetId() : 0);
    if (!recorder.Execute(std::move(op)))
        return nullptr;
    CMidiTrackEvent* made = nullptr;
    for (CMidiMeasure* m : {measure, measure->GetSystem()->GetTempoTrackMeasure()})
        if (m && !made)
            made = m->FindEventById(id);
    if (auto* madeNote = dynamic_cast<CMidiNote*>(made); madeNote && noteLength > 0) {
        auto lengthen = std::make_unique<COpMidiEventDurationChg>(0, noteLength);
        SetPathFromEvent(*lengthen, *madeNote);
        recorder.Execute(std::move(lengthen));
    }
    return made;
}

} // namespace

CMidiClipboard::CMidiClipboard() : instrumentSet(std::make_unique<CMidiInstrumentSet>()) {}

CMidiClipboard::~CMidiClipboard() {
    // The model's events release their instruments before the set goes.
    model.reset();
    instrumentSet.reset();
    if (gClipboard == this)
        gClipboard = nullptr;
}

CMidiClipboard* CMidiClipboard::Get() {
    return gClipboard;
}

void CMidiClipboard::Register(CMidiClipboard* clipboard) {
    gClipboard = clipboard;
}

bool CMidiClipboard::CanPaste() const {
    return model && model->GetPartCount() > 0 && model->GetPart(0)->GetSystemCount() > 0;
}

// Everything is built aside and swapped in at the end, so a copy that finds no marked measure
// returns false and leaves the former contents ready to paste.
bool CMidiClipboard::Copy(CMidiPart& part) {
    CMidi* source = part.GetModel();
    CMidiInstrumentSet* sourceSet = source ? source->GetInstrumentSet() : nullptr;
    auto newSet = std::make_unique<CMidiInstrumentSet>();
    std::map<const CMidiInstrument*, CMidiInstrument*> newMap;
    for (int32_t i = 0; sourceSet && i < sourceSet->GetCount(); ++i) {
        CMidiInstrument* instrument = sourceSet->GetAt(i);
        if (instrument->GetUseCount() > 0)
            newMap[instrument] = newSet->AddInstrument(instrument->CloneResolved());
    }
    auto newModel = std::make_unique<CMidi>();
    newModel->SetOwnInstrumentSet(newSet.get());
    newSet->SetModel(newModel.get());
    CMidiPart* copy = newModel->CreatePart(0);
    std::swap(instrumentMap, newMap);
    if (!copy || !CopyMarkedRange(part, *copy)) {
        std::swap(instrumentMap, newMap);
        return false;
    }
    // The old model goes first, because its events still refer to instruments of the old set,
    // which the assignment to instrumentSet destroys.
    model.reset();
    model = std::move(newModel);
    instrumentSet = std::move(newSet);
    ComputeRange();
    return true;
}

// First finds the span of columns and tracks that hold marked measures, then recreates those
// tracks and columns empty, then clones the marked events into them. Returns false, with no member
// changed, when no measure is marked.
bool CMidiClipboard::CopyMarkedRange(CMidiPart& source, CMidiPart& copy) {
    int32_t p = -1, q = -1, lowTrack = std::numeric_limits<int32_t>::max(), highTrack = -1;
    for (int32_t i = 0; i < source.GetSystemCount(); ++i) {
        int32_t first = 0, last = 0;
        if (!source.GetSystem(i)->HasMarkedMeasures(&first, &last))
            continue;
        p = p < 0 ? i : p;
        q = i;
        lowTrack = std::min(lowTrack, first);
        highTrack = std::max(highTrack, last);
    }
    if (p < 0)
        return false;
    firstTrack = lowTrack;
    trackMap.clear();
    trackMap[copy.GetFirstTrack()] = source.GetFirstTrack();
    // Tracks between the lowest and highest marked one come along even when nothing in them is
    // marked, which preserves their spacing: marks on tracks 2 and 4 also bring track 3.
    for (int32_t t = lowTrack; t <= highTrack; ++t) {
        CMidiTrack* from = source.GetTrack(t);
        if (!from || from->IsTempoTrack())
            continue;
        copy.AppendTrack(std::make_unique<CMidiTrack>(from->GetId(), &copy, false));
        trackMap[copy.GetTrack(copy.GetTrackCount() - 1)] = from;
    }
    for (int32_t i = p; i <= q; ++i) {
        const CMidiSystem* column = source.GetSystem(i);
        // Repeating the time signatures gives column i - p of the copy the same layout as column i
        // of the source, so times within a measure carry over unchanged.
        CMidiSystem* made = copy.AddSystem(true);
        made->SetTimeSignature(column->GetNumerator(), column->GetDenominator(), column->GetClocksPerClick(),
                               column->GetThirtySecondsPerQuarter());
    }
    for (const auto& [to, from] : trackMap) {
        if (to == copy.GetFirstTrack())
            continue;
        auto* target = const_cast<CMidiTrack*>(to);
        for (int32_t i = p; i <= q; ++i) {
            CMidiMeasure* measure = source.GetSystem(i)->GetMeasureOfTrack(from);
            if (!measure)
                continue;
            for (const auto& e : measure->GetEvents()) {
                if (!e->IsMarked() || !IsCopied(*e))
                    continue;
                std::unique_ptr<CMidiTrackEvent> clone = e->Clone();
                if (!clone)
                    continue;
                // The clipboard holds notated times.
                clone->SetTimes(e->GetAltTime(), e->GetAltTime());
                if (CMidiEvent* channelEvent = clone->AsChannelEvent()) {
                    // The clone still refers to the source's instrument; it is redirected to the
                    // clipboard's own clone, or to none if that instrument was not taken over.
                    auto found = instrumentMap.find(channelEvent->GetInstrument());
                    channelEvent->SetInstrument(found != instrumentMap.end() ? found->second : nullptr);
                }
                auto* note = dynamic_cast<CMidiNote*>(clone.get());
                // The later pieces of a tie chain are not copied, so the total length is taken
                // from the original and handed to MoveNote: two tied pieces of 480 ticks give 960.
                const int32_t tiedLength =
                    note ? int32_t(static_cast<CMidiNote*>(e.get())->GetTiedDuration(1)) : 0;
                CMidiMeasure* into = copy.GetSystem(i - p)->GetMeasureOfTrack(target);
                CMidiTrackEvent* added = into ? into->AddEvent(std::move(clone)) : nullptr;
                if (auto* addedNote = dynamic_cast<CMidiNote*>(added))
                    target->MoveNote(addedNote, into->GetSystem()->GetStartTick() + e->GetAltTime(),
                                     tiedLength);
            }
        }
    }
    return true;
}

// Measures the ticks from the earliest event to the latest over all tracks; start is what
// PlaceCopy subtracts, and length is the distance between repeated copies. Events at 480 and 1440
// give start 480 and length 960. An empty copy, or one whose events share a tick, has length 0.
void CMidiClipboard::ComputeRange() {
    start = length = 0;
    CMidiPart* part = model && model->GetPartCount() > 0 ? model->GetPart(0) : nullptr;
    if (!part)
        return;
    bool any = false;
    int32_t end = 0;
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
        CMidiTrack* track = part->GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
            for (const auto& e : track->GetMeasureAt(m)->GetEvents()) {
                const int32_t tick = e->GetAbsoluteTime();
                start = any ? std::min(start, tick) : tick;
                end = any ? std::max(end, tick) : tick;
                any = true;
            }
        }
    }
    length = any ? end - start : 0;
}

// Picks where note operations go: to the undo recorder itself, or, for a part with a score part,
// to a step of their own in the caller's local recorder. That recorder lives on the caller's
// stack, so noteRecorder must be reset before the caller returns.
void CMidiClipboard::OpenNoteRecorder(CMidiPart& part, COperationRecorder& local) {
    noteRecorder = recorder;
    if (!part.HasScorePart())
        return;
    local.Begin(0);
    noteRecorder = &local;
}

// Ends the separate note step, if there is one, before the main one. Sorting puts equal measures
// next to each other, as std::unique needs; the list stays filled after the recorder pointers are
// cleared.
void CMidiClipboard::CloseNoteRecorders() {
    if (noteRecorder && noteRecorder != recorder)
        noteRecorder->End();
    recorder->End();
    std::sort(touchedMeasures.begin(), touchedMeasures.end(), CompareMidiMeasures);
    touchedMeasures.erase(std::unique(touchedMeasures.begin(), touchedMeasures.end()), touchedMeasures.end());
    recorder = noteRecorder = nullptr;
}

bool CMidiClipboard::DeleteSelection(CMidiPart& part) {
    recorder = RecorderOf(part);
    if (!recorder)
        return false;
    recorder->Begin(kIdsCut);
    COperationRecorder local(recorder->GetDocument(), nullptr, recorder->GetIdCounter());
    OpenNoteRecorder(part, local);
    touchedMeasures.clear();
    for (int32_t t = 0; t < part.GetTrackCount(); ++t) {
        CMidiTrack* track = part.GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
            CMidiMeasure* measure = track->GetMeasureAt(m);
            bool touched = false;
            for (CMidiTrackEvent* e : EventsOf(*measure)) {
                if (!e->IsMarked() || LeftByRangeEdit(*e))
                    continue;
                touched = true;
                // The later measures are collected before the deletion, while the tie chain can
                // still be followed.
                if (auto* note = dynamic_cast<CMidiNote*>(e))
                    AddLaterChainMeasures(*note, touchedMeasures);
                if (e->GetGroup())
                    e->DetachFromMeasure(true);
                else
                    e->Delete(e->GetStatus() == kStatusNoteOn ? *noteRecorder : *recorder);
            }
            if (touched)
                touchedMeasures.push_back(measure);
        }
    }
    CloseNoteRecorders();
    return true;
}

bool CMidiClipboard::Cut(CMidiPart& part) {
    // The copy has to come first, since it reads the marked events that the deletion removes; the
    // result reports the deletion alone.
    Copy(part);
    return DeleteSelection(part);
}

// Pairs the clipboard's tracks, from its second on, with tracks of the part starting at first, or
// behind the existing ones with newTracks. Three clipboard tracks pasted at track 2 of a part with
// tracks 0 to 3 use 2 and 3, and the third has no partner. With oneTrack all share one target, so
// newTracks then creates a single track.
bool CMidiClipboard::MapTracks(CMidiPart& part, int32_t first, bool oneTrack, bool newTracks) {
    trackMap.clear();
    CMidiPart* clip = model->GetPart(0);
    const int32_t existing = part.GetTrackCount();
    int32_t i = newTracks ? existing : first;
    for (int32_t k = 1; k < clip->GetTrackCount(); ++k) {
        if (i >= part.GetTrackCount()) {
            if (!newTracks)
                break;
            // With a score part the new track comes with a staff of its own.
            if (!CreateStaffTrack(*recorder, part, i, std::string()))
                return false;
        }
        if (i < 0 || !part.GetTrack(i))
            return false;
        trackMap[clip->GetTrack(k)] = part.GetTrack(i);
        if (!oneTrack)
            ++i;
    }
    trackMap[clip->GetFirstTrack()] = part.GetFirstTrack();
    return true;
}

// Finds the destination instrument through trackMap, so the tracks must be paired before. The
// result is null when the source has no staff voice, when the first track that plays it has no
// partner, or when that partner has no staff.
CMidiInstrument* CMidiClipboard::StaffInstrumentFor(const CMidiInstrument& source, CMidi& destination) const {
    int32_t voice = -1;
    source.GetStaff(&voice);
    CMidiPart* clip = model->GetPart(0);
    for (int32_t t = 0; t < clip->GetTrackCount(); ++t) {
        const CMidiTrack* from = clip->GetTrack(t);
        if (from->CountInstrumentUses(&source) <= 0)
            continue;
        // The first track that plays the instrument decides; without a staff voice there is none.
        auto to = trackMap.find(from);
        auto* staff = to != trackMap.end() ? dynamic_cast<CStaff*>(to->second->GetScoreObject()) : nullptr;
        if (!staff || voice < 0 || voice >= CStaff::kVoiceCount)
            return nullptr;
        return staff->GetVoiceInstrument(voice, destination.GetDocument());
    }
    return nullptr;
}

// Pairs each instrument used in the clipboard with one of the destination. One without a partner
// is left out of the map, and PlaceCopy then inserts its events without an instrument.
void CMidiClipboard::MapInstruments(CMidi& destination) {
    instrumentMap.clear();
    CMidiInstrumentSet* set = destination.GetInstrumentSet();
    // In a score every staff voice plays through its own instrument.
    const bool toScore = destination.GetScore() != nullptr;
    for (int32_t i = 0; set && i < instrumentSet->GetCount(); ++i) {
        CMidiInstrument* source = instrumentSet->GetAt(i);
        if (source->GetUseCount() <= 0)
            continue;
        CMidiInstrument* target = nullptr;
        if (toScore) {
            target = StaffInstrumentFor(*source, destination);
        } else {
            // The channel alone decides: an existing instrument on the same channel is reused even
            // if its other settings differ, and a new one is inserted only when none has that
            // channel.
            target = set->FindByChannel(source->GetChannel());
            if (!target)
                target = InsertInstrumentWithUndo(*recorder, &destination, *source);
        }
        if (target)
            instrumentMap[source] = target;
    }
}

// Empties the ticks a to b, keeping the parts of notes that stick out. For a = 480 and b = 960, a
// note from 240 to 1200 becomes 240 to 480 and 960 to 1200, one from 600 to 1200 becomes 960 to
// 1200, and one from 600 to 900 is deleted.
void CMidiClipboard::ClearRange(CMidiTrack& track, int32_t from, int32_t span) {
    const int64_t a = from, b = int64_t(from) + span;
    CMidiMeasure* firstMeasure = track.FindMeasureAtTick(from, false);
    for (CMidiMeasure* measure = firstMeasure; measure; measure = measure->GetNext()) {
        for (CMidiTrackEvent* e : RangeEventsOf(*measure, measure == firstMeasure)) {
            if (LeftByRangeEdit(*e, a, b))
                continue;
            const int64_t s = e->GetAbsoluteAltTime();
            const int64_t end = NotatedEnd(*e);
            if (e->GetGroup()) {
                e->DetachFromMeasure(true);
                continue;
            }
            auto* note = dynamic_cast<CMidiNote*>(e);
            if (!note) {
                e->Delete(*recorder);
            } else if (s < a) {
                // The part after the range goes on as a note of its own; the chain ends where the range
                // starts.
                if (end > b)
                    InsertCopyAt(*noteRecorder, track, *note, note->GetInstrument(), int32_t(b),
                                 int32_t(end - b));
                note->ChangeTiedDuration(*noteRecorder, int32_t(a - s));
            } else if (end > b) {
                note->ChangeTimeAndDuration(*noteRecorder, int32_t(b), int32_t(end - b));
            } else {
                note->Delete(*noteRecorder);
            }
        }
        // A measure that ends exactly at b does not stop the walk, because an event at b still
        // counts as inside the range.
        if (!measure->GetSystem() || measure->GetSystem()->GetEndTick() > b)
            break;
    }
}

// Opens a gap of span ticks at from. For from = 960 and span = 480, a note at 1000 moves to 1480,
// and one from 720 to 1200 keeps 720 to 960 while its last 240 ticks go on at 1440.
void CMidiClipboard::ShiftRange(CMidiTrack& track, int32_t from, int32_t span) {
    const int64_t a = from;
    std::vector<CMidiMeasure*> measures;
    for (CMidiMeasure* m = track.FindMeasureAtTick(from, false); m; m = m->GetNext())
        measures.push_back(m);
    // Backward, so that nothing moved into a later measure is moved twice.
    for (auto it = measures.rbegin(); it != measures.rend(); ++it) {
        CMidiMeasure* measure = *it;
        for (CMidiTrackEvent* e : RangeEventsOf(*measure, measure == measures.front())) {
            if (LeftByRangeEdit(*e, a))
                continue;
            const int64_t s = e->GetAbsoluteAltTime();
            const int64_t end = NotatedEnd(*e);
            if (e->GetGroup()) {
                e->DetachFromMeasure(true);
                continue;
            }
            auto* note = dynamic_cast<CMidiNote*>(e);
            if (s >= a) {
                if (note)
                    note->ChangeTimeAndDuration(*noteRecorder, int32_t(s + span),
                                                int32_t(note->GetTiedDuration(0)));
                else
                    e->MoveTo(*recorder, int32_t(s + span));
            } else if (note && end > a) {
                // The part after the gap goes on as a note of its own; the chain ends where the gap starts.
                if (CMidiMeasure* after = track.FindMeasureAtTick(from + span, false);
                    after && after->GetSystem())
                    note->InsertContinuation(*noteRecorder, after,
                                             from + span - after->GetSystem()->GetStartTick(),
                                             int32_t(end - a));
                // The inserted remainder is not shifted again: later measures are already done,
                // and the list for this measure was taken beforehand.
                note->ChangeTiedDuration(*noteRecorder, int32_t(a - s));
            }
        }
    }
    // LeftByRangeEdit passes over the end of track, so it is brought up to date once the events
    // have moved.
    track.UpdateEndOfTrack(*recorder, false);
}

// Inserts one repetition of the clipboard so that its earliest tick falls on at. With start 480,
// an event at 720 pasted at 1920 lands on 1920 + (720 - 480) = 2160.
void CMidiClipboard::PlaceCopy(int32_t at) {
    CMidiPart* clip = model->GetPart(0);
    for (int32_t k = 1; k < clip->GetTrackCount(); ++k) {
        CMidiTrack* from = clip->GetTrack(k);
        auto target = trackMap.find(from);
        if (target == trackMap.end())
            continue;
        for (int32_t m = 0; m < from->GetMeasureCount(); ++m) {
            for (CMidiTrackEvent* e : EventsOf(*from->GetMeasureAt(m))) {
                if (IsEndOfTrack(*e))
                    continue;
                CMidiInstrument* instrument = nullptr;
                if (CMidiEvent* channelEvent = e->AsChannelEvent()) {
                    auto found = instrumentMap.find(channelEvent->GetInstrument());
                    instrument = found != instrumentMap.end() ? found->second : nullptr;
                }
                auto* note = dynamic_cast<CMidiNote*>(e);
                const int32_t tick = at + (e->GetAbsoluteTime() - start);
                InsertCopyAt(note ? *noteRecorder : *recorder, *target->second, *e, instrument, tick,
                             note ? int32_t(note->GetTiedDuration(0)) : 0);
            }
        }
    }
}

// Arguments are checked before the recorder is opened, so a refused paste leaves nothing to undo.
// A failure while the destination is prepared aborts what was recorded.
bool CMidiClipboard::Paste(CMidiPart& part, int32_t count, int32_t position, int32_t first, int32_t mode,
                           bool oneTrack, bool newTracks) {
    if (!CanPaste() || count < 1 || position < 0 || (mode != kMix && mode != kReplace && mode != kInsert))
        return false;
    const int64_t span = int64_t(length) * count;
    // Inserting pushes everything after the position on by the pasted length.
    const int64_t reach =
        (mode == kInsert ? int64_t(std::max(part.GetEndTick(), position)) : position) + span;
    // A paste may not run past the model's timeline.
    if (reach >= CMidiSystem::kMaxStartTick)
        return false;
    recorder = RecorderOf(part);
    if (!recorder)
        return false;
    recorder->Begin(kIdsPaste);
    COperationRecorder local(recorder->GetDocument(), nullptr, recorder->GetIdCounter());
    OpenNoteRecorder(part, local);
    // The tracks are mapped last: preparing the range may make the score render its part anew.
    bool ok = part.EnsureSystemAt(recorder, int32_t(reach), false) &&
              part.PrepareRange(recorder, position, int32_t(span)) &&
              MapTracks(part, first, oneTrack, newTracks);
    if (!ok) {
        // The separate note step was opened last and is aborted first; the pointers are cleared
        // because local is about to go out of scope.
        if (noteRecorder != recorder)
            noteRecorder->Abort();
        recorder->Abort();
        recorder = noteRecorder = nullptr;
        return false;
    }
    touchedMeasures.clear();
    // Clearing finishes on all targets before PlaceCopy runs, since it would otherwise remove
    // events just pasted. With oneTrack the same target comes up several times, and the repeated
    // measures are dropped in CloseNoteRecorders.
    for (const auto& [from, to] : trackMap) {
        if (from == model->GetPart(0)->GetFirstTrack())
            continue;
        for (CMidiMeasure* m = to->FindMeasureAtTick(position, false); m; m = m->GetNext()) {
            touchedMeasures.push_back(m);
            if (!m->GetSystem() || m->GetSystem()->GetEndTick() > reach)
                break;
        }
        if (mode == kReplace)
            ClearRange(*to, position, int32_t(span));
    }
    // All tracks are shifted, even those without a partner in the clipboard, so that the tracks
    // stay aligned in time.
    if (mode == kInsert)
        for (int32_t t = 0; t < part.GetTrackCount(); ++t) {
            // Every measure from the position on has moved: a linked score writes them all again.
            for (CMidiMeasure* m = part.GetTrack(t)->FindMeasureAtTick(position, false); m; m = m->GetNext())
                touchedMeasures.push_back(m);
            ShiftRange(*part.GetTrack(t), position, int32_t(span));
        }
    // Needs the finished trackMap, and must run before PlaceCopy, which looks up the instruments.
    MapInstruments(*part.GetModel());
    for (int32_t i = 0; i < count; ++i)
        PlaceCopy(position + i * length);
    CloseNoteRecorders();
    return true;
}
