#pragma once
#include "score/ThreadScope.h"

#include <cstdint>
#include <vector>

class CMeasure;
class CVerticalEventChunk;

// While one of these lives on a thread, the job writes fresh notation that nobody undoes (the MIDI
// conversion): a note or rest put in at a time may then hold back the refreshes its pieces ask for
// (CMeasureRefreshBatch), and a new vertical event is made without an undo operation when the recorder keeps
// no history.
using CFreshNotation = CThreadScope<struct FreshNotationTag>;

// While one of these lives on a thread (under CFreshNotation), the accidentals and clefs of its measure and
// the voice layout of its events are not recomputed at each change: the changes are noted, and the measure
// is refreshed once when a reader needs it (Flush) and when the batch ends; so are its event times, which
// nothing reads while a note goes in. Each refresh recomputes from the measure's state alone, so one
// refresh after several changes leaves what one after each would.
// Events with a visiting event on another staff are refreshed at once, as without a batch.
class CMeasureRefreshBatch {
public:
    explicit CMeasureRefreshBatch(CMeasure* measure);
    ~CMeasureRefreshBatch();
    CMeasureRefreshBatch(const CMeasureRefreshBatch&) = delete;
    CMeasureRefreshBatch& operator=(const CMeasureRefreshBatch&) = delete;

    // Whether a batch holds back the measure's refreshes.
    static bool Holds(const CMeasure* measure);
    // Notes that the measure's accidentals and clefs are to be recomputed; false when no batch holds them.
    static bool DeferAccidentals(CMeasure* measure);
    // Notes that the event's measure is to be refreshed and the event laid out; false when no batch holds
    // them.
    static bool DeferRefresh(CVerticalEventChunk* event);
    // Notes that the measure's event times are to be computed; false when no batch holds them.
    static bool DeferTimes(CMeasure* measure);
    // Notes that the changes held back reach the times of this event alone (a note or rest put in at a
    // time), so that the batch may time it alone when it ends the measure.
    static void ConfineTimesTo(CVerticalEventChunk* event);
    // Carries out what was held back, for a reader of the accidentals, the clefs or the layout.
    static void Flush();
    // Recomputes the accidentals and clefs alone, for a reader of them that reads no layout.
    static void FlushAccidentals();
    // Drops the pending recomputation of the accidentals and clefs: for a caller that has brought the
    // little its changes moved up to date itself.
    static void SettleAccidentals();

private:
    static void Run(bool all);

    CMeasure* measure_;
    bool accidentals_ = false;
    // Some change held back names no event (an event filed or taken out): the accidentals are made again
    // over the whole measure, not from the first event laid out again on.
    bool wholeMeasure_ = false;
    bool times_ = false;
    CVerticalEventChunk* timesAt_ = nullptr;
    std::vector<CVerticalEventChunk*> layouts_;
    CMeasureRefreshBatch* outer_;
};
