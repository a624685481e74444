#pragma once
// Walking a model's events in time order, forward or backward: a track iterator walks one track column
// by column; a flat iterator merges track iterators into one stream ordered by tick. The tick of a
// position is counted along the walk (a base tick plus the event's time in its measure).
#include "midi/MidiTrackEvent.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CPlayOrderList;

class CMidiIteratorPos {
public:
    void Clear();
    bool SetEvent(CMidiTrackEvent* event, int32_t state);
    // Keeps the measure only when no event is given or it differs from the event's own measure.
    bool Set(CMidiTrackEvent* event, CMidiMeasure* measure, int32_t state);
    void Assign(const CMidiIteratorPos& other) { *this = other; }
    CMidiMeasure* GetMeasure() const;
    CMidiTrackEvent* GetEvent() const { return event; }
    int32_t GetState() const { return state; }
    int32_t GetTime() const;
    CMidiPart* GetPart() const;
    // Neither event nor measure: the end (or nothing yet).
    bool IsEmpty() const { return !event && !measure; }

private:
    CMidiMeasure* measure = nullptr;
    CMidiTrackEvent* event = nullptr;
    int32_t state = 0;
};

class IMidiIterator {
public:
    virtual ~IMidiIterator() = default;
    // Stands just before the first event to deliver from the tick on; -1 from the start (forward) or the
    // end (backward).
    virtual void Reset(int32_t kind, int32_t tick) = 0;
    virtual void ResetDirected(bool forward, int32_t kind, int32_t tick) = 0;
    virtual bool Advance() = 0;
    virtual CMidiSystem* GetCurrentSystem() const = 0;
    virtual int32_t GetCurrentTick(int32_t kind) const = 0;
    int32_t GetCurrentTick() const { return GetCurrentTick(0); }
    virtual bool IsBeforeStart() const = 0;
    virtual bool IsAtEnd() const = 0;
    bool IsValid() const { return !IsBeforeStart() && !IsAtEnd(); }
    virtual bool IsForward() const = 0;
    const CMidiIteratorPos& GetPosition() const { return position; }
    CMidiTrackEvent* GetEvent() const { return position.GetEvent(); }

protected:
    CMidiIteratorPos position;
};

class CMidiTrackIterator : public IMidiIterator {
public:
    // With a play order the walk follows its entries, repeats, endings and jumps unrolled, and ticks
    // count play time; a column reached other than from its neighbour gives first an item without an
    // event (a jump marker). Without one it follows the columns.
    CMidiTrackIterator(bool forward, CMidiTrack* track, CPlayOrderList* playOrder = nullptr,
                       bool ownsPlayOrder = false);
    ~CMidiTrackIterator() override;

    void Reset(int32_t kind, int32_t tick) override;
    void ResetDirected(bool forward, int32_t kind, int32_t tick) override;
    bool Advance() override;
    CMidiSystem* GetCurrentSystem() const override { return currentSystem; }
    int32_t GetCurrentTick(int32_t kind) const override;
    using IMidiIterator::GetCurrentTick;
    bool IsBeforeStart() const override { return beforeStart; }
    bool IsAtEnd() const override { return !beforeStart && position.IsEmpty(); }
    bool IsForward() const override { return forward; }
    virtual void ResetAligned(int32_t kind, int32_t tick);
    virtual void ResetAlignedDirected(bool forward, int32_t kind, int32_t tick);

    void SetDirection(bool forward);
    CMidiSystem* PeekNextSystem() const;
    // The column walked just before the current one (null at the first).
    CMidiSystem* GetPreviousSystem() const { return previousSystem; }
    CMidiTrack* GetTrack() const { return track; }
    CPlayOrderList* GetPlayOrder() const { return playOrder; }
    int32_t GetPlayOrderIndex() const { return playOrderIndex; }
    int32_t GetTimeKind() const { return timeKind; }

private:
    // The measure whose events play in a column: a measure that repeats the previous one plays the
    // nearest earlier measure without the flag.
    CMidiMeasure* PlayedMeasure(CMidiSystem* column) const;
    void Seek(CMidiSystem* column, int32_t offset);
    bool StepMeasure(bool ahead);
    bool UsesPlayOrder() const;
    MidiEventList::const_iterator ListEnd() const;

    CMidiTrack* track;
    CPlayOrderList* playOrder;
    bool ownsPlayOrder;
    bool jumped = false;
    int32_t playOrderIndex = -1;
    CMidiSystem* currentSystem = nullptr;
    CMidiSystem* previousSystem = nullptr;
    // The measure of the column (where the event plays) and the measure whose list is walked.
    CMidiMeasure* columnMeasure = nullptr;
    CMidiMeasure* currentMeasure = nullptr;
    MidiEventList::const_iterator node;
    bool beforeStart = true;
    bool forward;
    int32_t baseTick = 0;
    int32_t timeKind = 0;
};

// Whether iterator a comes before b in a merged walk of time kind `kind`.
bool CompareTrackIterators(const CMidiTrackIterator& a, const CMidiTrackIterator& b, int32_t kind);

class CMidiFlatIterator : public IMidiIterator {
public:
    // Every track of every part, in part and track order.
    CMidiFlatIterator(bool forward, CMidi* model, bool withPlayOrder);
    // The tracks of one part.
    CMidiFlatIterator(bool forward, CMidiPart* part, CPlayOrderList* playOrder, bool ownsPlayOrder);
    // The listed tracks.
    CMidiFlatIterator(bool forward, const std::vector<CMidiTrack*>& tracks, bool withPlayOrder);
    ~CMidiFlatIterator() override;

    void Reset(int32_t kind, int32_t tick) override;
    void ResetDirected(bool forward, int32_t kind, int32_t tick) override;
    void ResetAligned(int32_t kind, int32_t tick);
    bool Advance() override;
    CMidiSystem* GetCurrentSystem() const override;
    int32_t GetCurrentTick(int32_t kind) const override;
    using IMidiIterator::GetCurrentTick;
    bool IsBeforeStart() const override;
    bool IsAtEnd() const override;
    bool IsForward() const override { return forward; }

    void AddTrack(CMidiTrack* track);
    void SetDirection(bool forward);
    void SkipEvent(const CMidiTrackEvent* event);
    CMidiTrackIterator* GetCurrentTrackIterator() const;
    CPlayOrderList* GetPlayOrder(int32_t partIndex) const;

private:
    void SortAll();
    // Moves the iterator at `from` to its place among the others, which keep their order.
    void Place(size_t from);
    size_t CurrentIndex() const { return forward ? 0 : iterators.size() - 1; }
    void CopyPosition();

    std::vector<std::unique_ptr<CMidiTrackIterator>> iterators;
    int32_t timeKind = 0;
    std::vector<CPlayOrderList*> playOrders;
    bool ownsPlayOrders = false;
    bool forward;
};
