/*
 * Keeps the MIDI counterpart of a score: an ordered list of parts, the tempo event at the start,
 * port volumes, snap step and play range. Score edits are only noted by ScoreChanged;
 * FlushScoreChanges later has the installed converter rebuild what was touched. Parts enter
 * through InsertPart and leave through RemovePart, which renumber the list and send hints to the
 * document's views. The initial tempo event belongs either to the model or to a measure, so it is
 * taken back before its part goes. Playback runs through a controller obtained from a shared
 * service, and both that service and the converter may be absent.
 */
#include "midi/Midi.h"

#include "undo/OperationRecorder.h"

#include "midi/MidiEvent.h"
#include "midi/MidiHints.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayControl.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/ScoreMidiConverter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/ScoreSyncObject.h"
#include "score/System.h"
#include "score/TempoLength.h"

#include <algorithm>
#include <climits>

CMidi::CMidi() {
    portVolumeLeft.fill(kDefaultPortVolume);
    portVolumeRight.fill(kDefaultPortVolume);
}

CMidi::~CMidi() {
    DetachPlayController();
    if (IMidiPlaybackService* service = GetMidiPlaybackService())
        service->EndAuditionOf(this);
    // The swing style goes with the model.
    // A dying model tells no view: the document that would pass the hints on may be half gone.
    parts.clear();
    // At this point the pointer may name an event that went with its measure, so it is cleared
    // without being followed.
    initialTempo = nullptr;
    ownInitialTempo.reset();
}

// Empties the model for a new document. The document is assigned before the parts are removed, so
// the removal hints go to the new document, or nowhere if it is null.
void CMidi::SetDocument(IScoreDocument* newDocument) {
    StopForEdit();
    document = newDocument;
    while (!parts.empty())
        RemovePart(parts.front().get(), true);
    ticksPerQuarter = kDefaultTicksPerQuarter;
}

// Links the model to a score and builds all MIDI from it. A null score only unlinks: the parts
// stay as they are.
void CMidi::AttachScore(CScore* score) {
    StopForEdit();
    SetScoreObject(score);
    if (!score)
        return;
    // A document set earlier wins; the score's own is a fallback.
    if (!document)
        document = score->GetDocument();
    score->PushPortVolumes(this);
    if (CMidiInstrumentSet* set = GetInstrumentSet()) {
        if (CMidiInstrument* drums = set->GetPercussionInstrument()) {
            drums->SetPan(score->GetDrumPan());
            drums->SetVolume(score->GetDrumVolume());
        }
    }
    SetScoreToMidiEnabled(true);
    // The full build below covers every pending change, so the notes are dropped first and the
    // next flush does not repeat the work.
    rebuildAll = false;
    dirtyParts.clear();
    dirtyMeasures.clear();
    if (IScoreMidiConverter* converter = GetScoreMidiConverter())
        converter->BuildMidiFromScore(score, this);
}

CScore* CMidi::GetScore() const {
    return dynamic_cast<CScore*>(GetScoreObject());
}

void CMidi::InsertLinkedPart(CMidiSyncObject* midiPart, int index) {
    auto* part = dynamic_cast<CMidiPart*>(midiPart);
    if (part && GetPartIndex(part) < 0 && part->GetModel() == this)
        return; // a part object of this model that is not held any more cannot be taken back
    // A linked part object is only ever made and held by this model, so a score part arriving with one
    // is rebuilt through the conversion.
    (void)index;
    if (auto* scorePart = part ? dynamic_cast<CPart*>(part->GetScoreObject()) : nullptr)
        AddPartForScorePart(scorePart);
}

// Has the converter rebuild one score part, then flushes the update queues at once so that views
// hear of the result. Nothing happens without a linked score or a converter.
void CMidi::AddPartForScorePart(CPart* part) {
    if (!part || !GetScore())
        return;
    if (IScoreMidiConverter* converter = GetScoreMidiConverter()) {
        converter->RebuildPart(part, this);
        FlushUpdateQueues(true);
    }
}

// Only records what changed; no MIDI is touched until FlushScoreChanges. The less the caller can
// name, the wider the rebuild: no part means the whole model, no measure or system means the whole
// part. Ids are stored instead of pointers, so an object deleted before the flush is simply not
// found, and repeated edits of one measure collapse into one entry.
void CMidi::ScoreChanged(CPart* part, CSystem* system, CMeasure* measure) {
    if (!part) {
        rebuildAll = true;
        return;
    }
    if (!measure || !system) {
        dirtyParts.insert(part->GetId());
        return;
    }
    dirtyMeasures.insert({part->GetId(), system->GetId(), measure->GetId()});
}

// Rebuilds what ScoreChanged noted, each place once. With part 3 dirty and measures noted in parts
// 3 and 4, the measure in part 3 is skipped because its part is rebuilt whole, while the one in
// part 4 is rebuilt alone. If that one has no matching MIDI measure, part 4 joins the list of
// whole parts and its remaining measures are skipped too.
void CMidi::FlushScoreChanges() {
    CScore* score = GetScore();
    IScoreMidiConverter* converter = GetScoreMidiConverter();
    const bool all = rebuildAll;
    std::set<int32_t> partIds;
    // Swapping the sets out first means that changes reported during the conversion land in empty
    // sets and wait for the next flush. It also means that pending changes are discarded when
    // there is no score or converter.
    partIds.swap(dirtyParts);
    std::set<DirtyMeasure> measures;
    measures.swap(dirtyMeasures);
    rebuildAll = false;
    if (!score || !converter)
        return;
    if (all) {
        converter->BuildMidiFromScore(score, this);
        return;
    }
    for (const DirtyMeasure& d : measures) {
        if (partIds.count(d.part))
            continue;
        CPart* part = score->FindPartById(d.part);
        if (!part)
            continue;
        CSystem* system = part->FindSystemById(d.system);
        CMeasure* measure = system ? system->FindMeasureById(d.measure) : nullptr;
        auto* midiMeasure = measure ? dynamic_cast<CMidiMeasure*>(measure->GetMidiObject()) : nullptr;
        auto* midiPart = dynamic_cast<CMidiPart*>(part->GetMidiObject());
        // A measure that went, or came without its MIDI measure, changed the part's structure.
        if (!midiMeasure || !midiPart || midiMeasure->GetTrack() == nullptr ||
            midiMeasure->GetTrack()->GetPart() != midiPart)
            partIds.insert(d.part);
        else
            converter->RebuildMeasure(measure, midiMeasure);
    }
    for (int32_t id : partIds) {
        if (CPart* part = score->FindPartById(id))
            converter->RebuildPart(part, this);
    }
    // Parts whose score part went leave the model.
    for (size_t i = parts.size(); i-- > 0;) {
        // Counting down keeps the indices still to be visited valid when RemovePart erases entry
        // i.
        CMidiPart* part = parts[i].get();
        auto* scorePart = dynamic_cast<CPart*>(part->GetScoreObject());
        if (!scorePart || score->IndexOfPart(scorePart) < 0)
            RemovePart(part, true);
    }
    FlushUpdateQueues(true);
}

// EnsureInitialTempo writes the score's current default into the event even when the event already
// exists.
void CMidi::DefaultTempoChanged() {
    EnsureInitialTempo();
}

// Acts only on an event that sits in a measure of this model. Any owner handed back by the detach
// is dropped here, so the event does not outlive the call.
void CMidi::DeleteLinkedEvent(CMidiSyncObject* object) {
    auto* event = dynamic_cast<CMidiTrackEvent*>(object);
    if (event && event->GetMeasure() && event->GetMidi() == this)
        event->DetachFromMeasure(true);
}

// The outputs are changed only where a value is found: without a drum track or the matching
// control event the caller's defaults stay.
void CMidi::GetDrumTrackMix(const CPart* part, int32_t& pan, int32_t& volume) const {
    const auto* midiPart = part ? dynamic_cast<const CMidiPart*>(part->GetMidiObject()) : nullptr;
    const CMidiTrack* drums = midiPart && midiPart->GetModel() == this ? midiPart->GetDrumTrack() : nullptr;
    if (!drums)
        return;
    // The stored value is 14 bits wide; its most significant byte is the 7-bit setting.
    constexpr int32_t kPan = 10;
    constexpr int32_t kVolume = 7;
    // For example, a stored 8192 gives 8192 >> 7 = 64, the middle of the 7-bit range.
    if (auto* e = dynamic_cast<const CMidiControlEvent*>(drums->FindFirstEvent(kStatusControl, kPan)))
        pan = (e->GetValue() >> 7) & 0x7F;
    if (auto* e = dynamic_cast<const CMidiControlEvent*>(drums->FindFirstEvent(kStatusControl, kVolume)))
        volume = (e->GetValue() >> 7) & 0x7F;
}

// Adds the converted offset to the start tick of the measure's column. Returns -1 when the measure
// has no MIDI measure or that one has no column.
int32_t CMidi::TickOfMeasureTime(const CMeasure* measure, int32_t units) const {
    auto* midiMeasure = measure ? dynamic_cast<CMidiMeasure*>(measure->GetMidiObject()) : nullptr;
    CMidiSystem* column = midiMeasure ? midiMeasure->GetSystem() : nullptr;
    if (!column)
        return -1;
    // The sum is made in 64 bits so that a late position is capped at the largest 32-bit tick
    // instead of wrapping to a negative one.
    const int64_t tick = int64_t(column->GetStartTick()) + midiMeasure->ScoreDurationToTicks(units);
    return int32_t(std::min<int64_t>(tick, INT32_MAX));
}

// The typed null picks the CMidiPart overload. A score part without a MIDI part counts as null as
// well, which removes the drum track from all parts.
void CMidi::SetDrumTrackPart(CPart* part) {
    SetDrumTrackPart(part ? dynamic_cast<CMidiPart*>(part->GetMidiObject())
                          : static_cast<CMidiPart*>(nullptr));
}

// Keeps the drum track in one part at most: the others lose theirs before the chosen part finds or
// creates its own. Null just removes them all and returns null.
CMidiTrack* CMidi::SetDrumTrackPart(CMidiPart* part) {
    for (const auto& other : parts) {
        if (other.get() != part && other->GetDrumTrack())
            other->RemoveTrack(other->GetDrumTrack(), true);
    }
    return part ? part->GetOrCreateDrumTrack() : nullptr;
}

// Queues every measure of every track first and flushes once at the end. A null style clears the
// current one.
void CMidi::SetSwingStyle(std::unique_ptr<CMidiStyle> style) {
    swingStyle = std::move(style);
    for (const auto& part : parts) {
        for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
                track->GetMeasureAt(m)->QueueUpdate(false);
        }
    }
    FlushUpdateQueues(true);
}

// Moves the tempo event from its measure back into the model's ownership. It does nothing if the
// model already owns the event or the event is in no measure, so calling it twice is harmless.
void CMidi::ReclaimInitialTempo() {
    if (initialTempo && !ownInitialTempo && initialTempo->GetMeasure()) {
        std::unique_ptr<CMidiTrackEvent> event = initialTempo->DetachFromMeasure(false);
        // The detach returns a pointer to the base type. The cast holds because the detached
        // object is the one initialTempo points to, which is a CMidiTempo.
        ownInitialTempo.reset(static_cast<CMidiTempo*>(event.release()));
        initialTempo = ownInitialTempo.get();
    }
}

COperationRecorder* CMidi::GetUndoRecorder() const {
    return document ? document->GetUndoRecorder() : nullptr;
}

// Ids come from the document's counter; without a document each object gets 0, so ids are then not
// unique.
int32_t CMidi::NewObjectId() {
    CIdCounter* counter = GetIdCounter();
    return counter ? TakeNextId(*counter) : 0;
}

CIdCounter* CMidi::GetIdCounter() const {
    return document ? document->GetIdCounter() : nullptr;
}

CMidiInstrumentSet* CMidi::GetInstrumentSet() const {
    // The document hands its set to the model (SetOwnInstrumentSet); a clipboard's model keeps its own.
    return ownInstrumentSet;
}

// Without an instrument set there are no channels to assign, which counts as success.
bool CMidi::UpdateChannels() {
    CMidiInstrumentSet* set = GetInstrumentSet();
    return set ? set->UpdateChannels() : true;
}

CMidiInstrument* CMidi::CreateInstrument() {
    CMidiInstrumentSet* set = GetInstrumentSet();
    return set ? set->CreateInstrument() : nullptr;
}

// Creates an instrument fixed to one channel. Channels count from 0, so 9 is the one users know as
// channel 10.
CMidiInstrument* CMidi::CreateInstrumentOnChannel(int32_t channel) {
    CMidiInstrument* instrument = CreateInstrument();
    if (!instrument)
        return nullptr;
    instrument->SetChannel(channel);
    instrument->SetChannelLock(true);
    // The General MIDI percussion channel.
    instrument->SetPercussion(channel == 9);
    return instrument;
}

void CMidi::SendHint(CHint& hint) {
    if (document)
        document->UpdateMidiViews(hint.hintKind, &hint);
}

// Compares addresses only and never looks into the part, and gives -1 for a part that is not in
// the list.
int32_t CMidi::GetPartIndex(const CMidiPart* part) const {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].get() == part)
            return int32_t(i);
    }
    return -1;
}

CMidiPart* CMidi::FindPartById(int32_t id) const {
    for (const auto& part : parts) {
        if (part->GetId() == id)
            return part.get();
    }
    return nullptr;
}

// Null asks for the first part, so a loop can start with null and feed each result back in. The
// last part, or one not in this model, gives null and ends the loop.
CMidiPart* CMidi::GetNextPart(const CMidiPart* part) const {
    if (!part)
        return parts.empty() ? nullptr : parts.front().get();
    int32_t i = GetPartIndex(part);
    if (i < 0 || i + 1 >= GetPartCount())
        return nullptr;
    return parts[size_t(i + 1)].get();
}

CMidiPart* CMidi::GetPreviousPart(const CMidiPart* part) const {
    if (!part)
        return parts.empty() ? nullptr : parts.back().get();
    int32_t i = GetPartIndex(part);
    // Covers both the first part (0) and an unlisted one (-1).
    if (i <= 0)
        return nullptr;
    return parts[size_t(i - 1)].get();
}

// Walks the tracks of all parts as one sequence: after the last track of a part comes the first
// track of the next part. Null starts the walk at the first part.
CMidiTrack* CMidi::GetNextTrack(const CMidiTrack* track) const {
    if (!track) {
        CMidiPart* first = GetNextPart(nullptr);
        return first ? first->GetFirstTrack() : nullptr;
    }
    CMidiPart* part = track->GetPart();
    if (!part)
        return nullptr;
    int32_t i = part->GetTrackIndex(track);
    if (i < 0)
        return nullptr;
    if (i + 1 < part->GetTrackCount())
        return part->GetTrack(i + 1);
    CMidiPart* next = GetNextPart(part);
    return next ? next->GetFirstTrack() : nullptr;
}

// Mirror of GetNextTrack, starting from the last part on null. The track count is tested before
// the last track is taken, since an empty part would give index -1.
CMidiTrack* CMidi::GetPreviousTrack(const CMidiTrack* track) const {
    if (!track) {
        CMidiPart* last = GetPreviousPart(nullptr);
        return last && last->GetTrackCount() > 0 ? last->GetTrack(last->GetTrackCount() - 1) : nullptr;
    }
    CMidiPart* part = track->GetPart();
    if (!part)
        return nullptr;
    int32_t i = part->GetTrackIndex(track);
    if (i < 0)
        return nullptr;
    if (i > 0)
        return part->GetTrack(i - 1);
    CMidiPart* previous = GetPreviousPart(part);
    return previous && previous->GetTrackCount() > 0 ? previous->GetTrack(previous->GetTrackCount() - 1)
                                                     : nullptr;
}

CMidiTrack* CMidi::GetFirstTrack() const {
    return parts.empty() ? nullptr : parts.front()->GetFirstTrack();
}

// An index equal to the part count appends. The part is taken by value, so a refused one is
// destroyed on return.
bool CMidi::InsertPart(int32_t index, std::unique_ptr<CMidiPart> part) {
    if (!part || index < 0 || index > GetPartCount())
        return false;
    StopForEdit();
    CMidiPart* inserted = part.get();
    parts.insert(parts.begin() + index, std::move(part));
    // Renumbering comes before the hint so that views already see the final indices.
    RenumberParts(index);
    CMidiPartInsertHint hint(inserted);
    SendHint(hint);
    return true;
}

CMidiPart* CMidi::CreatePart(int32_t index) {
    auto part = std::make_unique<CMidiPart>(NewObjectId(), this);
    CMidiPart* created = part.get();
    // After a refused insert the part is gone and the pointer kept above dangles, hence the null
    // result.
    if (!InsertPart(index, std::move(part)))
        return nullptr;
    created->ResetTracks();
    return created;
}

void CMidi::DestroyLinkedPart(CMidiSyncObject* midiPart) {
    if (auto* part = dynamic_cast<CMidiPart*>(midiPart))
        RemovePart(part, true);
}

// Takes a part out of the list and tells the views twice: once while it is still listed, once when
// it is out but still alive. Only then is it destroyed or handed to the caller. Null is returned
// both for an unknown part and for a destroyed one.
std::unique_ptr<CMidiPart> CMidi::RemovePart(CMidiPart* part, bool destroy) {
    int32_t index = GetPartIndex(part);
    if (index < 0)
        return nullptr;
    // The initial tempo may sit in a measure of this part and would otherwise leave the model with
    // it.
    if (initialTempo && initialTempo->GetTrack() && initialTempo->GetTrack()->GetPart() == part)
        ReclaimInitialTempo();
    CMidiPartRemoveHint before(part, false);
    SendHint(before);
    std::unique_ptr<CMidiPart> removed = std::move(parts[size_t(index)]);
    parts.erase(parts.begin() + index);
    RenumberParts(index);
    removed->SetIndex(-1);
    CMidiPartRemoveHint after(part, true);
    SendHint(after);
    // Both hints carry the part's pointer, so destruction has to wait until the second has been
    // sent.
    if (destroy)
        removed.reset();
    return removed;
}

// The tempo event is saved before the parts go. Afterwards no measure is left to hold it, so
// EnsureInitialTempo leaves it in the model's own keeping.
void CMidi::RemoveAllParts() {
    ReclaimInitialTempo();
    while (!parts.empty())
        RemovePart(parts.front().get(), true);
    EnsureInitialTempo();
}

// Indices are set only from the given position on, but the loop starts at 0 because track numbers
// run on through all parts. Parts with 2, 3 and 1 tracks get first track numbers 0, 2 and 5.
void CMidi::RenumberParts(int32_t from) {
    int32_t trackNumber = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (int32_t(i) >= from)
            parts[i]->SetIndex(int32_t(i));
        parts[i]->SetFirstTrackNumber(trackNumber);
        trackNumber += parts[i]->GetTrackCount();
    }
}

void CMidi::FlushUpdateQueues(bool notify) {
    for (const auto& part : parts)
        part->GetUpdateQueue().Flush(notify);
}

// The longest part decides; a model without parts ends at tick 0.
int32_t CMidi::GetEndTick() const {
    int32_t end = 0;
    for (const auto& part : parts)
        end = std::max(end, part->GetEndTick());
    return end;
}

// Code 2 is a whole note and each further code halves it; 1 and below give a double whole. At 480
// ticks per quarter, code 4 gives 1920 / 4 = 480 and code 9 gives 1920 / 128 = 15.
int32_t CMidi::GetNoteValueTicks(int32_t code) const {
    if (code <= 1)
        return ticksPerQuarter * 8;
    // Codes beyond the 128th would shift past the width of the value.
    return ticksPerQuarter * 4 / (1 << std::min(code - 2, 30));
}

void CMidi::SetSnap(int32_t command) {
    // Eighth-triplet and finer triplet grids: two thirds of the plain note value.
    struct SnapGrid {
        int32_t command;
        int32_t code;
        bool triplet;
    };
    static constexpr SnapGrid kGrids[] = {
        {22402, 2, false}, {22403, 3, false}, {22404, 5, false}, {22405, 5, true}, {22406, 4, false},
        {22407, 6, false}, {22408, 6, true},  {22409, 7, false}, {22410, 7, true},
    };
    // Commands without a grid of their own snap to the 128th.
    constexpr int32_t kFinestCode = 9;
    snapCommand = command;
    // This command snaps to single ticks, so it needs no note value.
    if (command == 22401) {
        snapStep = 1;
        return;
    }
    int32_t code = kFinestCode;
    bool triplet = false;
    for (const SnapGrid& grid : kGrids) {
        if (grid.command == command) {
            code = grid.code;
            triplet = grid.triplet;
        }
    }
    // Multiplying before dividing keeps the precision: at 480 ticks per quarter an eighth triplet
    // is 240 * 2 / 3 = 160 ticks.
    snapStep = triplet ? GetNoteValueTicks(code) * 2 / 3 : GetNoteValueTicks(code);
}

// Makes sure the tempo event exists, carries the score's default tempo and sits at the start of
// the first measure of the first track. Without such a measure the model goes on owning it.
void CMidi::EnsureInitialTempo() {
    if (!initialTempo) {
        ownInitialTempo = std::make_unique<CMidiTempo>(NewObjectId());
        initialTempo = ownInitialTempo.get();
    }
    // Without a score it stays outside every measure.
    CScore* score = GetScore();
    if (!score)
        return;
    initialTempo->SetBpm(DefaultQuarterTempo(*score));
    CMidiTrack* first = GetFirstTrack();
    CMidiMeasure* measure = first ? first->GetFirstMeasure() : nullptr;
    if (!measure)
        return;
    if (ownInitialTempo) {
        ownInitialTempo->SetTimes(0, 0);
        // Ownership passes to the measure while initialTempo goes on pointing to the same event.
        // An empty ownInitialTempo is how the model knows that a measure holds it.
        measure->AddEvent(std::move(ownInitialTempo));
    } else if (initialTempo->GetMeasure() != measure) {
        // Another measure has become the first, for example after a part was inserted in front, so
        // the event moves there. The check below is needed because the reclaim does nothing for an
        // event outside any measure.
        ReclaimInitialTempo();
        if (ownInitialTempo) {
            ownInitialTempo->SetTimes(0, 0);
            measure->AddEvent(std::move(ownInitialTempo));
        }
    }
}

// Clears the pointer without touching the event. The next EnsureInitialTempo then creates a new
// one.
void CMidi::ForgetInitialTempo() {
    initialTempo = nullptr;
}

// Tempo events are looked up in the first track only, so one in another track is not found here.
CMidiTrackEvent* CMidi::FindTempoEvent(int32_t tick) const {
    CMidiTrack* first = GetFirstTrack();
    return first ? first->FindEventBefore(tick, kStatusMeta, kMetaTempo) : nullptr;
}

int32_t CMidi::GetMeasureCount() const {
    if (parts.empty())
        return 0;
    int32_t m = 0, b = 0, t = 0;
    // The end comes from the longest part, but the first part's layout divides it into measures.
    // An end exactly at the start of measure 4, counted from 0, gives 4 measures; one tick later
    // gives 5.
    parts.front()->SplitTicks(GetEndTick(), m, b, t);
    // A started measure counts.
    return m + ((b > 0 || t > 0) ? 1 : 0);
}

// Tick and time conversions go through the first part, whose layout stands for the whole model.
// With no parts the outputs are still set, to 0.
void CMidi::SplitTime(int32_t tick, int32_t& measure, int32_t& beat, int32_t& tickInBeat) const {
    measure = beat = tickInBeat = 0;
    if (!parts.empty())
        parts.front()->SplitTicks(tick, measure, beat, tickInBeat);
}

int32_t CMidi::JoinTime(int32_t measure, int32_t beat, int32_t tick) const {
    return parts.empty() ? 0 : parts.front()->JoinTicks(measure, beat, tick);
}

std::string CMidi::FormatTime(int32_t tick) const {
    return parts.empty() ? std::string() : parts.front()->FormatTime(tick);
}

int32_t CMidi::ParseTime(const std::string& text) const {
    return parts.empty() ? 0 : parts.front()->ParseTime(text);
}

// At 480 ticks per quarter and 500000 microseconds per quarter, 960 ticks take 960 * 500000 / 480
// / 1000 = 1000 ms. The product needs 64 bits, fractions are cut off, and a division of zero or
// less gives 0.
int32_t TicksToMillisecondsAt(int32_t division, int32_t ticks, int32_t microsecondsPerQuarter) {
    if (division <= 0)
        return 0;
    int64_t ms = int64_t(ticks) * microsecondsPerQuarter / division / 1000;
    return int32_t(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

// Measures the whole span at the initial tempo, or at the default tempo if there is no such event.
int32_t CMidi::TicksToMilliseconds(int32_t ticks) const {
    int32_t tempo = initialTempo ? initialTempo->GetMicroseconds() : CMidiTempo::kDefaultMicroseconds;
    return TicksToMillisecondsAt(ticksPerQuarter, ticks, tempo);
}

void CMidi::ApplyTicksPerQuarter(int32_t division) {
    if (division <= 0)
        return;
    // The parts get both divisions, so the old value is kept before it is overwritten.
    int32_t old = ticksPerQuarter;
    ticksPerQuarter = division;
    for (const auto& part : parts)
        part->ApplyTicksPerQuarter(old, division);
}

void CMidi::ExtendPartsForDivision(COperationRecorder* recorder, int32_t division) {
    // Columns are appended until each part still reaches its old end under the new division.
    for (const auto& part : parts) {
        // The end tick is read in the current division while the columns are measured in the new
        // one, so this has to run before the division is applied. A part ending at 7680 whose four
        // columns shrink to 960 ticks each is short by 3840 and gets four more such columns.
        int64_t shortfall = part->GetEndTick();
        for (int32_t i = 0; i < part->GetSystemCount(); ++i)
            shortfall -= part->GetSystem(i)->GetLengthAtDivision(division);
        while (shortfall > 0 && part->GetLastSystem()) {
            if (!AddSystemWithUndo(recorder, *part))
                break;
            int32_t added = part->GetLastSystem()->GetLengthAtDivision(division);
            // A column without length would never reduce the shortfall and the loop would not end.
            if (added <= 0)
                break;
            shortfall -= added;
        }
    }
}

// Runs once per model: after the first call the flag makes later ones return at once, even with a
// different byChannel.
void CMidi::SeparateTracks(bool byChannel) {
    if (tracksSeparated == 1)
        return;
    for (const auto& part : parts)
        part->SeparateTracks(byChannel);
    tracksSeparated = 1;
}

void CMidi::SortAllEvents(int32_t kind) {
    for (const auto& part : parts)
        part->SortAllEvents(kind);
}

// A port outside the range reads as 0, and the setters ignore such a port.
int32_t CMidi::GetPortVolumeLeft(int32_t port) const {
    if (port < 0 || port >= kPortCount)
        return 0;
    return portVolumeLeft[size_t(port)];
}

int32_t CMidi::GetPortVolumeRight(int32_t port) const {
    if (port < 0 || port >= kPortCount)
        return 0;
    return portVolumeRight[size_t(port)];
}

void CMidi::SetPortVolumeLeft(int32_t value, int32_t port) {
    if (port >= 0 && port < kPortCount)
        portVolumeLeft[size_t(port)] = value;
}

void CMidi::SetPortVolumeRight(int32_t value, int32_t port) {
    if (port >= 0 && port < kPortCount)
        portVolumeRight[size_t(port)] = value;
}

void CMidi::SetGeneralTransposition(int32_t semitones) {
    generalTransposition = std::clamp(semitones, -kMaxTransposition, kMaxTransposition);
}

// Stops and rewinds playback before the model changes. A recording is left running, so edits made
// during it do not break it off.
void CMidi::StopForEdit() {
    if (!playController || !playController->IsPlaying() || playController->IsRecording())
        return;
    IMidiPlaybackService* service = GetMidiPlaybackService();
    // The service is shared, so it is told to stop only when this model's controller is the active
    // one; otherwise it would end the playback of another model.
    if (service && service->IsActive(playController))
        service->StopWindow();
    playController->Rewind();
}

namespace {
// One service for all models, not owned here; null until it is set.
IMidiPlaybackService* playbackService = nullptr;
} // namespace

void SetMidiPlaybackService(IMidiPlaybackService* service) {
    playbackService = service;
}

IMidiPlaybackService* GetMidiPlaybackService() {
    return playbackService;
}

// Creates the controller on first use and then keeps it. Without a service the result is whatever
// controller exists already, which may be null. A recorder is added only on request.
IMidiPlayController* CMidi::GetPlayController(bool withRecorder) {
    IMidiPlaybackService* service = GetMidiPlaybackService();
    if (!service)
        return playController;
    if (!playController)
        playController = service->CreateController(this);
    if (withRecorder && playController)
        service->EnsureRecorder(playController);
    return playController;
}

void CMidi::StartPlayback() {
    if (IMidiPlayController* c = GetPlayController())
        GetMidiPlaybackService()->StartPlayback(c, false);
}

void CMidi::StartPlaybackFromView() {
    if (IMidiPlayController* c = GetPlayController())
        GetMidiPlaybackService()->StartPlayback(c, true);
}

void CMidi::StartRecording(int32_t mode) {
    if (IMidiPlayController* c = GetPlayController(true))
        GetMidiPlaybackService()->StartRecording(c, mode);
}

void CMidi::Stop() {
    IMidiPlaybackService* service = GetMidiPlaybackService();
    if (playController && service && playController->IsPlaying() && service->IsActive(playController))
        service->StopWindow();
}

// Rewinds even when nothing is playing, so a paused controller also returns to its start.
void CMidi::StopAndRewind() {
    Stop();
    if (playController)
        playController->Rewind();
}

void CMidi::DetachPlayController() {
    if (!playController)
        return;
    IMidiPlayController* c = playController;
    // The pointer is cleared before the release, so a call back into the model during it finds no
    // controller.
    playController = nullptr;
    c->Release(this);
}

bool CMidi::IsPlaying() const {
    return playController && playController->IsPlaying();
}

bool CMidi::IsRecording() const {
    return playController && playController->IsRecording();
}

bool CMidi::HasRecordTargetView() const {
    return document && document->HasRecordTargetView();
}

// Paused means neither playing nor at rest, as after Stop without a rewind.
bool CMidi::IsPaused() const {
    return playController && !playController->IsPlaying() && !playController->IsAtRest();
}

bool CMidi::IsPlayingStartedFromView() const {
    return IsPlaying() && playController->IsStartedFromView();
}

// The range may be given in either order and is clamped to existing measures. In a piece of 4
// measures, a range of 5 and 2 starts at measure 2. Returns -1 if the parts hold no measures.
int32_t CMidi::GetPlayStartTick() const {
    if (playAll || parts.empty())
        return 0;
    const int32_t count = GetMeasureCount();
    if (count <= 0)
        return -1;
    const int32_t m = std::clamp(std::min(playRangeStart, playRangeEnd), 0, count - 1);
    return JoinTime(m, 0, 0);
}

// The end lies at the start of the measure after the last one played. For a range of 5 and 2 in 4
// measures, 5 is clamped to 3 and the result is the start of measure 4.
int32_t CMidi::GetPlayEndTick() const {
    if (playAll)
        return GetEndTick() + 1;
    const int32_t count = GetMeasureCount();
    if (count <= 0)
        return -1;
    const int32_t m = std::clamp(std::max(playRangeStart, playRangeEnd), 0, count - 1);
    return JoinTime(m + 1, 0, 0);
}

namespace {
// Shared by all models and not owned; while it is null, score changes produce no MIDI.
IScoreMidiConverter* scoreMidiConverter = nullptr;
} // namespace

void SetScoreMidiConverter(IScoreMidiConverter* converter) {
    scoreMidiConverter = converter;
}

IScoreMidiConverter* GetScoreMidiConverter() {
    return scoreMidiConverter;
}

// The map holds plain pointers that do not keep an instrument alive, so the stored one is returned
// only while the set still contains it.
CMidiInstrument* CMidi::FindVoiceInstrument(int32_t staffId, int32_t voice) const {
    auto it = voiceInstruments.find({staffId, voice});
    if (it == voiceInstruments.end())
        return nullptr;
    // The set may have dropped it since.
    CMidiInstrumentSet* set = GetInstrumentSet();
    return set && set->Contains(it->second) ? it->second : nullptr;
}

// Replaces any earlier choice for the same staff and voice; the instrument stays owned elsewhere.
void CMidi::SetVoiceInstrument(int32_t staffId, int32_t voice, CMidiInstrument* instrument) {
    voiceInstruments[{staffId, voice}] = instrument;
}
