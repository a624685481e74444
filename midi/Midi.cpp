#include "midi/Midi.h"

#include "score/ScoreDocument.h"
#include "midi/MidiHints.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <algorithm>

CMidi::CMidi() {
    portVolumeLeft.fill(kDefaultPortVolume);
    portVolumeRight.fill(kDefaultPortVolume);
}

CMidi::~CMidi() {
    // TODO: release the playback controller and end a note audition of this model's instruments
    // (playback); drop the initial tempo and the swing style (MIDI events, swing).
    // A dying model tells no view: the document that would pass the hints on may be half gone.
    parts.clear();
}

void CMidi::SetDocument(IScoreDocument* newDocument) {
    StopForEdit();
    document = newDocument;
    while (!parts.empty())
        RemovePart(parts.front().get(), true);
    ticksPerQuarter = kDefaultTicksPerQuarter;
}

void CMidi::AttachScore(CScore*) {
    // TODO: stop playback, link the model to the score (CMidiSyncObject::SetScoreObject), take the
    // score's document and port volumes (CScore::CopyPortVolumesTo), EnableMidiSync, and rebuild every
    // MIDI object from the score (score-to-MIDI conversion).
}

COperationRecorder* CMidi::GetUndoRecorder() const {
    return document ? document->GetUndoRecorder() : nullptr;
}

int32_t CMidi::NewObjectId() {
    CIdCounter* counter = GetIdCounter();
    return counter ? TakeNextId(*counter) : 0;
}

CIdCounter* CMidi::GetIdCounter() const {
    return document ? document->GetIdCounter() : nullptr;
}

CMidiInstrumentSet* CMidi::GetInstrumentSet() const {
    // TODO: the document's instrument set, once the document owns one; until then the model's own.
    return ownInstrumentSet;
}

bool CMidi::UpdateChannels() {
    CMidiInstrumentSet* set = GetInstrumentSet();
    return set ? set->UpdateChannels() : true;
}

CMidiInstrument* CMidi::CreateInstrument() {
    CMidiInstrumentSet* set = GetInstrumentSet();
    return set ? set->CreateInstrument() : nullptr;
}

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
    if (i <= 0)
        return nullptr;
    return parts[size_t(i - 1)].get();
}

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

bool CMidi::InsertPart(int32_t index, std::unique_ptr<CMidiPart> part) {
    if (!part || index < 0 || index > GetPartCount())
        return false;
    StopForEdit();
    CMidiPart* inserted = part.get();
    parts.insert(parts.begin() + index, std::move(part));
    RenumberParts(index);
    CMidiPartInsertHint hint(inserted);
    SendHint(hint);
    return true;
}

CMidiPart* CMidi::CreatePart(int32_t index) {
    auto part = std::make_unique<CMidiPart>(NewObjectId(), this);
    CMidiPart* created = part.get();
    if (!InsertPart(index, std::move(part)))
        return nullptr;
    created->ResetTracks();
    return created;
}

void CMidi::DestroyLinkedPart(CMidiSyncObject* midiPart) {
    if (auto* part = dynamic_cast<CMidiPart*>(midiPart))
        RemovePart(part, true);
}

std::unique_ptr<CMidiPart> CMidi::RemovePart(CMidiPart* part, bool destroy) {
    int32_t index = GetPartIndex(part);
    if (index < 0)
        return nullptr;
    CMidiPartRemoveHint before(part, false);
    SendHint(before);
    std::unique_ptr<CMidiPart> removed = std::move(parts[size_t(index)]);
    parts.erase(parts.begin() + index);
    RenumberParts(index);
    removed->SetIndex(-1);
    CMidiPartRemoveHint after(part, true);
    SendHint(after);
    if (destroy)
        removed.reset();
    return removed;
}

void CMidi::RemoveAllParts() {
    while (!parts.empty())
        RemovePart(parts.front().get(), true);
    EnsureInitialTempo();
}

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

int32_t CMidi::GetEndTick() const {
    int32_t end = 0;
    for (const auto& part : parts)
        end = std::max(end, part->GetEndTick());
    return end;
}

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
    snapStep = triplet ? GetNoteValueTicks(code) * 2 / 3 : GetNoteValueTicks(code);
}

void CMidi::EnsureInitialTempo() {
    // TODO: create the initial CMidiTempo from the score's default tempo and keep it at tick 0 of the
    // first track's first measure (MIDI meta events).
}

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

void CMidi::StopForEdit() {
    // TODO: when the playback controller plays (not records), stop the playback window if this model is
    // its active one and rewind the controller (playback).
}
