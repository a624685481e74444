// Holding back the refreshes of a measure written in one go (score/MeasureRefresh.h).
#include "score/MeasureRefresh.h"

#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>

namespace {
thread_local CMeasureRefreshBatch* tBatch = nullptr;

// The first of the events in the measure's order; null when none of them is in the measure.
const CVerticalEventChunk* FirstOf(const CMeasure& measure, const std::vector<CVerticalEventChunk*>& events) {
    if (events.empty())
        return nullptr;
    for (const auto& chunk : measure.Chunks())
        if (chunk->GetTag() == kTagVerticalEvent &&
            std::find(events.begin(), events.end(), chunk.get()) != events.end())
            return static_cast<const CVerticalEventChunk*>(chunk.get());
    return nullptr;
}
} // namespace

CMeasureRefreshBatch::CMeasureRefreshBatch(CMeasure* measure)
    : measure_(CFreshNotation::IsActive() ? measure : nullptr), outer_(tBatch) {
    // An outer batch's measure is brought up to date first: its changes must not wait behind this one.
    if (outer_)
        Flush();
    tBatch = this;
}

CMeasureRefreshBatch::~CMeasureRefreshBatch() {
    Flush();
    tBatch = outer_;
}

bool CMeasureRefreshBatch::Holds(const CMeasure* measure) {
    return tBatch && measure && tBatch->measure_ == measure;
}

bool CMeasureRefreshBatch::DeferAccidentals(CMeasure* measure) {
    if (!Holds(measure))
        return false;
    tBatch->accidentals_ = true;
    tBatch->wholeMeasure_ = true;
    return true;
}

bool CMeasureRefreshBatch::DeferRefresh(CVerticalEventChunk* event) {
    if (!event || event->GetVisitingAbove() || event->GetVisitingBelow() || !Holds(event->GetMeasure()))
        return false;
    tBatch->accidentals_ = true;
    if (std::find(tBatch->layouts_.begin(), tBatch->layouts_.end(), event) == tBatch->layouts_.end())
        tBatch->layouts_.push_back(event);
    return true;
}

bool CMeasureRefreshBatch::DeferTimes(CMeasure* measure) {
    if (!Holds(measure))
        return false;
    tBatch->times_ = true;
    return true;
}

void CMeasureRefreshBatch::ConfineTimesTo(CVerticalEventChunk* event) {
    if (event && Holds(event->GetMeasure()))
        tBatch->timesAt_ = event;
}

void CMeasureRefreshBatch::Flush() {
    Run(true);
}

void CMeasureRefreshBatch::FlushAccidentals() {
    Run(false);
}

void CMeasureRefreshBatch::SettleAccidentals() {
    if (tBatch) {
        tBatch->accidentals_ = false;
        tBatch->wholeMeasure_ = false;
    }
}

void CMeasureRefreshBatch::Run(bool all) {
    CMeasureRefreshBatch* batch = tBatch;
    if (!batch || !batch->measure_)
        return;
    CMeasure* measure = batch->measure_;
    const bool accidentals = batch->accidentals_;
    const bool times = all && batch->times_;
    CVerticalEventChunk* const timesAt = batch->timesAt_;
    // The changes that named their event named one laid out again (DeferRefresh): the accidentals are made
    // again from the first of those on, the events before it standing as the last refresh left them.
    const CVerticalEventChunk* first =
        accidentals && !batch->wholeMeasure_ ? FirstOf(*measure, batch->layouts_) : nullptr;
    // Taken first: the refresh below may ask for more, which it carries out itself.
    std::vector<CVerticalEventChunk*> layouts;
    if (all)
        layouts.swap(batch->layouts_);
    batch->accidentals_ = false;
    batch->wholeMeasure_ = false;
    if (all) {
        batch->times_ = false;
        batch->timesAt_ = nullptr;
    }
    if (!accidentals && layouts.empty() && !times)
        return;
    tBatch = nullptr;
    if (accidentals)
        measure->AssignClefsToVerticalEvents(first);
    // Only the events still in the measure, in its order.
    if (!layouts.empty())
        for (const auto& chunk : measure->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                if (auto* event = static_cast<CVerticalEventChunk*>(chunk.get());
                    std::find(layouts.begin(), layouts.end(), event) != layouts.end())
                    event->LayoutVoices();
    // The times are for the next note to find its event by; the measure's rhythm is checked once it is
    // written, when it is timed outside a batch.
    if (times)
        measure->ComputeEventTimesAfterChangeTo(timesAt);
    tBatch = batch;
}
