#pragma once
// One measure column of a MIDI part (as a score system is one column of a part): its time signature,
// start tick and one measure slot per track of the part.
#include "midi/MidiObject.h"
#include "midi/MidiPool.h"

#include <cstddef>
#include <vector>

class CMidiPart;
class CMidiMeasure;
class CMidiTrack;
class CScoreSyncObject;
class CMidiTrackEvent;
class COperationRecorder;

class CMidiSystem : public CMidiObject {
public:
    // Bounds of the timeline. A damaged file may ask for millions of measures in a column or a huge time
    // signature; the ticks stop growing here, so that a start plus a length always fits in 32 bits.
    static constexpr int32_t kMaxLengthTicks = 1 << 26;
    static constexpr int32_t kMaxStartTick = 1 << 30;

    CMidiSystem(int32_t id, CMidiPart* part);
    ~CMidiSystem() override;
    // The model's objects come from its pool (MidiPool.h); a virtual destructor hands back the size.
    static void* operator new(std::size_t size) { return midipool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { midipool::Release(block, size); }

    CMidiPart* GetPart() const { return part; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t value) { index = value; }
    CMidiSystem* GetNext() const;
    CMidiSystem* GetPrevious() const;

    // Slots: one per track of the part, in track order; a slot may be empty.
    int32_t GetSlotCount() const { return int32_t(measures.size()); }
    // Null outside the slots; a slot outside them is not set.
    CMidiMeasure* GetMeasure(int32_t slot) const { return HasSlot(slot) ? measures[size_t(slot)] : nullptr; }
    CMidiMeasure* GetMeasureOfTrack(const CMidiTrack* track) const;
    void SetMeasure(int32_t slot, CMidiMeasure* measure) {
        if (HasSlot(slot))
            measures[size_t(slot)] = measure;
    }
    bool HasSlot(int32_t slot) const { return slot >= 0 && size_t(slot) < measures.size(); }
    void InsertTrackSlot(int32_t slot);
    void RemoveTrackSlot(int32_t slot);
    // The column's measure on the first track, which holds tempo and time signatures.
    CMidiMeasure* GetTempoTrackMeasure() const;
    CMidiMeasure* FindMeasureByLink(const CScoreSyncObject* scoreObject) const;
    CMidiMeasure* FindMeasureById(int32_t id) const;
    CMidiMeasure* GetPreviousSlotMeasure(const CMidiMeasure* measure) const;
    CMidiMeasure* GetNextSlotMeasure(const CMidiMeasure* measure) const;

    // Timeline.
    int32_t GetStartTick() const { return startTick; }
    int32_t GetTicksPerQuarter() const;
    int32_t GetTicksPerBeat() const;
    int32_t GetSignatureMeasureLength() const;
    // The column's length under another division.
    int32_t GetLengthAtDivision(int32_t division) const;
    int32_t GetMeasureLengthTicks() const;
    int32_t GetLengthTicks() const;
    int32_t GetEndTick() const;
    int32_t GetMeasureCount() const { return measureCount; }
    void SetMeasureCount(int32_t n);
    bool IsLengthFromTimeSignature() const { return lengthFromTimeSignature; }
    void SetLengthFromTimeSignature(bool flag) override;
    // The same without re-timing or re-rendering (a part being built re-times once at its end).
    void SetLengthFromTimeSignatureDirect(bool flag) { lengthFromTimeSignature = flag; }
    // From this column to the last, each start is the end of the column before.
    void RecomputeStartTicks();
    // Marks the start ticks from this column on as needing a refresh at the next flush.
    void MarkTimingStale() { timingStale = true; }
    bool IsTimingStale() const { return timingStale; }
    void RefreshTiming();
    void QueueUpdateAllMeasures();
    // ticks = units x ticks per quarter / 43008, in 64 bits so that long durations do not wrap.
    int32_t ScoreDurationToTicks(int32_t units) const;
    int32_t TicksToScoreDuration(int32_t ticks) const;
    // Beat of an offset in the column, the rest in `tick`.
    int32_t SplitBeat(int32_t offset, int32_t& tick) const;
    // Lengths that start at this column, counted across following columns of the same time signature.
    void SplitDuration(int32_t length, int32_t& measures, int32_t& beats, int32_t& ticks) const;
    int32_t JoinDuration(int32_t measures, int32_t beats, int32_t ticks) const;
    bool HasSameSignature(const CMidiSystem& other) const;

    // The first time-signature event of the column's first-track measure.
    CMidiTrackEvent* GetTimeSignatureEvent() const;
    // The key-signature event in force at the column's end on the track of the slot.
    CMidiTrackEvent* KeySignatureAtEnd(int32_t slot) const;
    void SetKeySignature(int32_t slot, int32_t fifths, int32_t mode);
    void RemoveKeySignature(int32_t slot);
    // One step "Change time signature"; false for a signature outside 1..255 beats of a power-of-two
    // note value up to the 128th (nothing changes then).
    bool ChangeTimeSignatureWithUndo(COperationRecorder& recorder, int32_t newNumerator,
                                     int32_t newDenominator, int32_t clocks, int32_t thirtySeconds);
    // The same with the column's own clocks and 32nds; nothing when the column has these values and its
    // own signature event.
    bool ChangeTimeSignature(COperationRecorder& recorder, int32_t newNumerator, int32_t newDenominator);
    // One step "Change key signature": every track's measure of the column takes the key.
    void ChangeKeySignature(COperationRecorder& recorder, int32_t fifths, int32_t mode);
    // The tempo in force at the column's start takes the value (an earlier column's event changes in
    // place); without one, one is made at the column's start.
    void ChangeTempo(COperationRecorder& recorder, int32_t microseconds);
    // Multi-measure rests of the linked score column: a column standing for several measures of rest.
    bool IsMultiRest() const;
    // The score column becomes a multi-measure rest of `count` measures (0: a single measure again), with
    // undo; nothing for a column without a score column.
    void SetMultiRest(COperationRecorder& recorder, int32_t count);
    void ClearMultiRest(COperationRecorder& recorder) { SetMultiRest(recorder, 0); }

    // Whether a measure of the column holds marked events; the first and last such slot (0 and 0 when
    // none).
    bool HasMarkedMeasures(int32_t* first = nullptr, int32_t* last = nullptr) const;

    void SetTimeSignature(int32_t num, int32_t den, int32_t clocks, int32_t thirtySeconds);
    int32_t GetNumerator() const { return numerator; }
    int32_t GetDenominator() const { return denominator; }
    int32_t GetClocksPerClick() const { return clocksPerClick; }
    int32_t GetThirtySecondsPerQuarter() const { return thirtySecondsPerQuarter; }

private:
    CMidiPart* part;
    std::vector<CMidiMeasure*> measures;
    int32_t startTick = 0;
    int32_t numerator = 4;
    // The note value, not its power of two.
    int32_t denominator = 4;
    int32_t clocksPerClick = 120;
    int32_t thirtySecondsPerQuarter = 8;
    int32_t measureCount = 1;
    bool lengthFromTimeSignature = true;
    bool timingStale = false;
    int32_t index = -1;
};
