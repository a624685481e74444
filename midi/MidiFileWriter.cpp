#include "midi/MidiFileWriter.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiIterator.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/PlayOrder.h"

#include <climits>
#include <memory>

#include <algorithm>
#include <functional>

namespace {
// Room reserved ahead of each chunk, so that small tracks never reallocate.
constexpr int32_t kReserve = 1024;
constexpr int32_t kHeaderChunkSize = 14;
constexpr int32_t kChunkHeaderSize = 8;
// The largest division the header can hold; a set top bit would mean time-code timing.
constexpr int32_t kMaxDivision = 0x7FFF;
constexpr size_t kMaxTracks = 0xFFFF;
const uint8_t kEndOfTrackBytes[] = {0xFF, 0x2F, 0x00};
// One step of a walk along a play order: the tick where it plays and the event, or no event where the
// play order jumps.
struct PlayStep {
    int32_t tick;
    CMidiTrackEvent* event;
    int32_t track;
};

// A walk over steps made in advance.
class StepWalk : public IMidiIterator {
public:
    explicit StepWalk(const std::vector<PlayStep>& steps) : steps(steps) {}
    void Reset(int32_t, int32_t) override { index = -1; }
    void ResetDirected(bool, int32_t kind, int32_t tick) override { Reset(kind, tick); }
    bool Advance() override {
        ++index;
        if (size_t(index) >= steps.size()) {
            position.Clear();
            return false;
        }
        position.Set(steps[size_t(index)].event, nullptr, 0);
        return true;
    }
    CMidiSystem* GetCurrentSystem() const override { return nullptr; }
    int32_t GetCurrentTick(int32_t) const override {
        return index >= 0 && size_t(index) < steps.size() ? steps[size_t(index)].tick : 0;
    }
    bool IsBeforeStart() const override { return index < 0; }
    bool IsAtEnd() const override { return size_t(index) >= steps.size(); }
    bool IsForward() const override { return true; }
    const PlayStep& Current() const { return steps[size_t(index)]; }

private:
    const std::vector<PlayStep>& steps;
    int32_t index = -1;
};

// The measure whose events play in a column: one that repeats the previous measure plays the nearest
// earlier one without the flag.
CMidiMeasure* PlayedMeasure(CMidiSystem* column, const CMidiTrack* track) {
    CMidiMeasure* own = column ? column->GetMeasureOfTrack(track) : nullptr;
    if (!own || !own->RepeatsPrevious())
        return own;
    for (CMidiMeasure* m = own->GetPrevious(); m; m = m->GetPrevious()) {
        if (!m->RepeatsPrevious())
            return m;
    }
    return own;
}

// A note of the notated times whose written end no included end event carries: its tie chain goes on
// in notes that only the playing made (a tenuto or a slur holding it over the barline), which the
// notated file leaves out together with their end.
bool NeedsNotatedEnd(const CMidiTrackEvent* event) {
    const auto* note = event->GetStatus() == kStatusNoteOn ? dynamic_cast<const CMidiNote*>(event) : nullptr;
    if (!note || !note->IsIncluded(1))
        return false;
    const CMidiNote* next = note->GetTieNext();
    if (next && next != note)
        return !next->IsIncluded(1);
    return !note->GetEndEvent() || !note->GetEndEvent()->IsIncluded(1);
}

// At one tick a jump comes first, then the ends of notes, then the rest.
int StepRank(const PlayStep& s) {
    return !s.event ? 0 : dynamic_cast<const CMidiDurationEndEvent*>(s.event) ? 1 : 2;
}

void SortSteps(std::vector<PlayStep>& steps) {
    std::stable_sort(steps.begin(), steps.end(), [](const PlayStep& a, const PlayStep& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        if (StepRank(a) != StepRank(b))
            return StepRank(a) < StepRank(b);
        return a.track < b.track;
    });
}

// The events of a track along a play order, repeats and jumps unrolled. For the notated times, a note
// whose written end no event carries gets one made in `madeEnds`, at its notated end.
void CollectPlaySteps(CMidiTrack* track, int32_t trackNumber, const CPlayOrderList& order, int32_t kind,
                      std::vector<PlayStep>& steps,
                      std::vector<std::unique_ptr<CMidiDurationEndEvent>>& madeEnds) {
    int64_t base = 0;
    CMidiSystem* previous = nullptr;
    for (int32_t i = 0; i < order.GetCount(); ++i) {
        CMidiSystem* column = order.GetMidiSystem(i);
        if (!column || column->GetPart() != track->GetPart())
            continue;
        if (previous && column != previous->GetNext())
            steps.push_back({int32_t(std::min<int64_t>(base, INT32_MAX)), nullptr, trackNumber});
        if (CMidiMeasure* measure = PlayedMeasure(column, track)) {
            for (const auto& event : measure->GetEvents()) {
                steps.push_back({int32_t(std::min<int64_t>(base + event->GetTimeOfKind(kind), INT32_MAX)),
                                 event.get(), trackNumber});
                if (kind != 1 || !NeedsNotatedEnd(event.get()))
                    continue;
                auto* note = static_cast<CMidiNote*>(event.get());
                madeEnds.push_back(std::make_unique<CMidiDurationEndEvent>(0, note));
                const int64_t end = base + int64_t(note->GetAltTime()) + note->GetAltDuration();
                steps.push_back(
                    {int32_t(std::min<int64_t>(end, INT32_MAX)), madeEnds.back().get(), trackNumber});
            }
        }
        base += column->GetLengthTicks();
        previous = column;
    }
}

} // namespace

CMidiFileWriter::CMidiFileWriter(CMidi& model) : model(model) {}

bool CMidiFileWriter::Write(const std::string& fileName, int32_t kind) {
    SetFileName(fileName);
    if (!Build(kind))
        return false;
    return SaveFile(true);
}

bool CMidiFileWriter::Build(int32_t kind) {
    // Score edits not yet carried over reach the model first.
    if (model.HasPendingScoreChanges())
        model.FlushScoreChanges();
    timeKind = kind;
    headerOffset = 0;
    total = 0;
    records.clear();
    Resize(0);
    return WriteTracks() && WriteHeader();
}

std::vector<CMidiTrack*> CMidiFileWriter::SelectTracks() const {
    // The first part's first track holds tempo and time signatures; the other parts' first tracks of a
    // score repeat them, but those of a file's independent sequences hold music and are kept.
    std::vector<CMidiTrack*> tracks;
    if (CMidiTrack* first = model.GetFirstTrack())
        tracks.push_back(first);
    for (CMidiTrack* t = model.GetNextTrack(nullptr); t; t = model.GetNextTrack(t)) {
        if (t == model.GetFirstTrack())
            continue;
        if (t->IsTempoTrack() && t->GetPart() && t->GetPart()->HasScorePart())
            continue;
        tracks.push_back(t);
    }
    return tracks;
}

bool CMidiFileWriter::WriteTracks() {
    SetPosition(0);
    if (!EnsureSpace(kReserve))
        return false;
    SetPosition(headerOffset + kHeaderChunkSize);
    if (timeKind == 1)
        model.SortAllEvents(1);
    bool ok = model.GetTracksSeparated() == 1 ? WriteFormat1() : WriteFormat0();
    if (timeKind == 1)
        model.SortAllEvents(0);
    if (!ok)
        return false;
    return Resize(headerOffset + kHeaderChunkSize + total);
}

bool CMidiFileWriter::WriteFormat1() {
    std::vector<CMidiTrack*> tracks = SelectTracks();
    if (tracks.size() > kMaxTracks)
        return false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!WriteTrack(i, tracks[i]))
            return false;
    }
    return WriteTrackHeaders();
}

bool CMidiFileWriter::WriteTrack(size_t index, CMidiTrack* track) {
    records.resize(index + 1);
    records[index] = TrackRecord{GetPosition(), 0, 0, 0};
    if (!EnsureSpace(kReserve))
        return false;
    SetPosition(GetPosition() + kChunkHeaderSize);
    std::vector<CMidiNote*> pending;
    EndOfTrack end;
    // A score's part plays in its play order, repeats and jumps unrolled.
    if (std::unique_ptr<CPlayOrderList> order =
            track->GetPart() ? track->GetPart()->CreatePlayOrder() : nullptr) {
        std::vector<PlayStep> steps;
        std::vector<std::unique_ptr<CMidiDurationEndEvent>> madeEnds;
        CollectPlaySteps(track, 0, *order, timeKind, steps, madeEnds);
        // Made ends lie behind the events of their measure.
        if (!madeEnds.empty())
            SortSteps(steps);
        StepWalk walk(steps);
        walk.Reset(timeKind, -1);
        while (walk.Advance()) {
            if (!WriteStep(index, walk, pending, end))
                return false;
        }
        if (!FinishTrack(index, pending, end))
            return false;
        total += records[index].length + kChunkHeaderSize;
        return true;
    }
    CMidiTrackIterator walk(true, track);
    walk.Reset(timeKind, -1);
    while (walk.Advance()) {
        if (!WriteStep(index, walk, pending, end))
            return false;
    }
    if (!FinishTrack(index, pending, end))
        return false;
    total += records[index].length + kChunkHeaderSize;
    return true;
}

bool CMidiFileWriter::WriteFormat0() {
    records.assign(1, TrackRecord{GetPosition(), 0, 0, 0});
    if (!EnsureSpace(kReserve))
        return false;
    SetPosition(GetPosition() + kChunkHeaderSize);
    std::vector<CMidiTrack*> tracks = SelectTracks();
    // Notes of one part pair up with their ends; parts keep apart lists.
    std::vector<std::vector<CMidiNote*>> pendingByPart(size_t(std::max(model.GetPartCount(), 1)));
    EndOfTrack end;
    if (model.GetScore()) {
        // Every track along its part's play order, merged by tick; at one tick a jump comes first, then
        // the ends of notes, then the rest in track order.
        std::vector<PlayStep> steps;
        std::vector<std::unique_ptr<CMidiDurationEndEvent>> madeEnds;
        std::vector<std::unique_ptr<CPlayOrderList>> orders(size_t(model.GetPartCount()));
        for (size_t t = 0; t < tracks.size(); ++t) {
            CMidiPart* part = tracks[t]->GetPart();
            if (!part || part->GetIndex() < 0 || part->GetIndex() >= model.GetPartCount())
                continue;
            auto& order = orders[size_t(part->GetIndex())];
            if (!order)
                order = part->CreatePlayOrder();
            if (order)
                CollectPlaySteps(tracks[t], int32_t(t), *order, timeKind, steps, madeEnds);
        }
        SortSteps(steps);
        StepWalk walk(steps);
        return WriteSingleTrack(walk, pendingByPart, end,
                                [&] { return tracks[size_t(walk.Current().track)]->GetPart(); });
    }
    CMidiFlatIterator walk(true, tracks, true);
    return WriteSingleTrack(walk, pendingByPart, end, [&]() -> CMidiPart* {
        CMidiTrackIterator* current = walk.GetCurrentTrackIterator();
        return current && current->GetTrack() ? current->GetTrack()->GetPart() : nullptr;
    });
}

bool CMidiFileWriter::WriteSingleTrack(IMidiIterator& walk,
                                       std::vector<std::vector<CMidiNote*>>& pendingByPart, EndOfTrack& end,
                                       const std::function<CMidiPart*()>& currentPart) {
    walk.Reset(timeKind, -1);
    while (walk.Advance()) {
        CMidiPart* part = currentPart();
        size_t partIndex = part ? size_t(std::max(part->GetIndex(), 0)) : 0;
        if (partIndex >= pendingByPart.size())
            pendingByPart.resize(partIndex + 1);
        if (!WriteStep(0, walk, pendingByPart[partIndex], end))
            return false;
    }
    std::vector<CMidiNote*> all;
    for (auto& list : pendingByPart)
        all.insert(all.end(), list.begin(), list.end());
    if (!FinishTrack(0, all, end))
        return false;
    total += records[0].length + kChunkHeaderSize;
    return WriteTrackHeaders();
}

bool CMidiFileWriter::WriteStep(size_t record, IMidiIterator& walk, std::vector<CMidiNote*>& pending,
                                EndOfTrack& end) {
    int32_t tick = walk.GetCurrentTick(timeKind);
    CMidiTrackEvent* event = walk.GetEvent();
    if (!FlushPrefix(record, event && event->IsIncluded(timeKind) ? event : nullptr, tick))
        return false;
    if (!event) {
        // A jump of the play order: what still sounds ends here.
        for (CMidiNote* first : pending) {
            CMidiDurationEndEvent* off = first->GetChainEndEvent();
            // An end the notated times leave out (with the notes only the playing made) still ends it.
            if (off && !(off->IsIncluded(timeKind) ? WriteEvent(record, off, tick)
                                                   : WriteNoteOff(record, first, tick)))
                return false;
        }
        pending.clear();
        return true;
    }
    if (!event->IsIncluded(timeKind))
        return true;
    if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaChannelPrefix) {
        heldPrefix = event;
        heldTick = tick;
        return true;
    }
    if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaEndOfTrack) {
        // Written once, last in the chunk.
        end.seen = true;
        end.tick = std::max(end.tick, tick);
        return true;
    }
    if (auto* note = dynamic_cast<CMidiNote*>(event)) {
        if (CMidiNote* previous = note->GetTiePrevious()) {
            CMidiMeasure* here = note->GetMeasure();
            CMidiMeasure* there = previous->GetMeasure();
            CMidiSystem* column = here ? here->GetSystem() : nullptr;
            CMidiSystem* playedBefore = column ? column->GetPrevious() : nullptr;
            if (there == here || (there && there->GetSystem() == playedBefore))
                return true;
        }
        CMidiNote* first = note->GetFirstTiedNote();
        if (std::find(pending.begin(), pending.end(), first) == pending.end())
            pending.push_back(first);
        return WriteEvent(record, note, tick);
    }
    if (auto* off = dynamic_cast<CMidiDurationEndEvent*>(event)) {
        if (auto* owner = dynamic_cast<CMidiNote*>(off->GetOwner())) {
            CMidiNote* first = owner->GetFirstTiedNote();
            auto found = std::find(pending.begin(), pending.end(), first);
            if (found == pending.end())
                return true;
            pending.erase(found);
        }
        return WriteEvent(record, off, tick);
    }
    return WriteEvent(record, event, tick);
}

bool CMidiFileWriter::FlushPrefix(size_t record, const CMidiTrackEvent* next, int32_t tick) {
    const CMidiTrackEvent* prefix = heldPrefix;
    if (!prefix)
        return true;
    if (next && next->GetStatus() == kStatusMeta && next->GetSubType() == kMetaChannelPrefix)
        return WriteEvent(record, prefix, heldTick) && (heldPrefix = nullptr, true);
    heldPrefix = nullptr;
    auto* name = dynamic_cast<const CMidiInstrumentNameText*>(next);
    auto* number = static_cast<const CMidiMetaNumber*>(prefix);
    if (name && name->GetInstrument() && tick == heldTick &&
        int32_t(number->GetValue()) == (name->GetInstrument()->GetChannel() & 0x0F))
        return true;
    return WriteEvent(record, prefix, heldTick);
}

bool CMidiFileWriter::FinishTrack(size_t record, std::vector<CMidiNote*>& pending, const EndOfTrack& end) {
    if (!FlushPrefix(record, nullptr, 0))
        return false;
    TrackRecord& r = records[record];
    int32_t tick = end.seen ? std::max(end.tick, r.lastTick) : r.lastTick;
    // A note whose end was not written would sound for ever: it ends with the track.
    for (CMidiNote* first : pending)
        if (!WriteNoteOff(record, first, tick))
            return false;
    pending.clear();
    int32_t start = GetPosition();
    if (!WriteVarLen(uint32_t(std::max(tick - r.lastTick, 0))) ||
        !WriteBytes(int32_t(sizeof kEndOfTrackBytes), kEndOfTrackBytes))
        return false;
    r.length += GetPosition() - start;
    r.lastTick = tick;
    r.lastStatus = 0xFF;
    return true;
}

bool CMidiFileWriter::WriteNoteOff(size_t record, const CMidiNote* note, int32_t tick) {
    TrackRecord& r = records[record];
    int32_t start = GetPosition();
    int32_t delta = std::max(tick - r.lastTick, 0);
    if (!WriteVarLen(uint32_t(delta)) || !note->WriteNoteOff(*this, timeKind))
        return false;
    r.length += GetPosition() - start;
    r.lastTick = std::max(tick, r.lastTick);
    return true;
}

bool CMidiFileWriter::WriteEvent(size_t record, const CMidiTrackEvent* event, int32_t tick) {
    if (!event->IsIncluded(timeKind))
        return true;
    TrackRecord& r = records[record];
    int32_t start = GetPosition();
    int32_t delta = std::max(tick - r.lastTick, 0);
    if (!WriteVarLen(uint32_t(delta)) || !event->WriteToFile(*this, timeKind))
        return false;
    r.lastTick = std::max(tick, r.lastTick);
    r.lastStatus = uint8_t(event->GetStatusWord(1));
    r.length += GetPosition() - start;
    return true;
}

bool CMidiFileWriter::WriteTrackHeaders() {
    int32_t end = GetPosition();
    for (const TrackRecord& r : records) {
        SetPosition(r.offset);
        if (!WriteString("MTrk") || !WriteInt32BE(uint32_t(r.length)))
            return false;
    }
    SetPosition(end);
    return true;
}

bool CMidiFileWriter::WriteHeader() {
    int32_t division = model.GetTicksPerQuarter();
    if (division <= 0 || division > kMaxDivision || records.size() > kMaxTracks)
        return false;
    SetPosition(headerOffset);
    return WriteString("MThd") && WriteInt32BE(6) &&
           WriteInt16BE(uint32_t(model.GetTracksSeparated() == 1 ? 1 : 0)) &&
           WriteInt16BE(uint32_t(records.size())) && WriteInt16BE(uint32_t(division));
}
