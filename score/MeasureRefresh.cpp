// Holding back the refreshes of a measure written in one go (score/MeasureRefresh.h).
#include "score/MeasureRefresh.h"

#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <array>

namespace {
thread_local bool tFreshNotation = false;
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
// The measure's pass over its events (CMeasure::AssignClefsToVerticalEvents), with the accidentals applied
// again only from `first` on: the events before it have not changed since their tables were last made, and
// the pass takes up from the table of the one just before it.
void AssignClefsFromEvent(CMeasure& measure, const CVerticalEventChunk& first) {
    constexpr size_t kEventsOnStack = 64;
    std::array<CVeBaseChunk*, kEventsOnStack> onStack;
    std::vector<CVeBaseChunk*> onHeap;
    size_t count = 0;
    const CVeBaseChunk* before = nullptr;
    CClefChunk* current = measure.GetStartClef();
    for (const auto& c : measure.Chunks()) {
        const uint32_t tag = c->GetTag();
        if (tag == kTagClef) {
            current = static_cast<CClefChunk*>(c.get());
        } else if (tag == kTagVerticalEvent || tag == kTagVisitingEvent) {
            auto* event = static_cast<CVeBaseChunk*>(c.get());
            event->SetClef(current == measure.GetStartClef() ? nullptr : current);
            if (count == 0 && event != static_cast<const CVeBaseChunk*>(&first)) {
                before = event;
                continue;
            }
            if (count == kEventsOnStack)
                onHeap.assign(onStack.begin(), onStack.end());
            if (count < kEventsOnStack)
                onStack[count] = event;
            else
                onHeap.push_back(event);
            ++count;
        }
    }
    CVeBaseChunk* const* events = count <= kEventsOnStack ? onStack.data() : onHeap.data();
    CAccidentalTable running{};
    if (before)
        CopyAccidentalTable(running, before->AfterTable());
    else if (CKeySignatureChunk* key = measure.GetKeySignature())
        key->ApplyToAccidentals(running);
    for (size_t i = 0; i < count; ++i)
        events[i]->ApplyAccidentals(running);
}
} // namespace

CFreshNotation::CFreshNotation() : outer_(tFreshNotation) {
    tFreshNotation = true;
}

CFreshNotation::~CFreshNotation() {
    tFreshNotation = outer_;
}

bool CFreshNotation::IsActive() {
    return tFreshNotation;
}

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
    if (all)
        batch->times_ = false;
    if (!accidentals && layouts.empty() && !times)
        return;
    tBatch = nullptr;
    if (first)
        AssignClefsFromEvent(*measure, *first);
    else if (accidentals)
        measure->AssignClefsToVerticalEvents();
    // Only the events still in the measure, in its order.
    if (!layouts.empty())
        for (const auto& chunk : measure->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                if (auto* event = static_cast<CVerticalEventChunk*>(chunk.get());
                    std::find(layouts.begin(), layouts.end(), event) != layouts.end())
                    event->LayoutVoices();
    if (times)
        measure->ComputeSystemEventTimes();
    tBatch = batch;
}
