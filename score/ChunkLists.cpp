/*
 * Gathers the chunks of wanted kinds from a selection, narrows them to one staff or one event, and
 * puts them in musical order. A command calls Collect first, then the filters and Sort, and then
 * reads the ends of the list or its vertical extent. The steps share list_ and rest on EventOf,
 * which leads from a chunk to its vertical event and so to its measure, staff and sort key.
 */
#include "score/ChunkLists.h"

#include "notation/DurationChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <array>

namespace {

// The tag decides the cast, so the tag is read first. A notehead goes through its stem, and one
// without a stem gives null, as does a chunk of a kind not handled here; callers must expect null.
const CVerticalEventChunk* EventOf(const CChunk* chunk) {
    if (!chunk)
        return nullptr;
    switch (chunk->GetTag()) {
    case kTagStem:
    case kTagRest:
        return static_cast<const CDurationChunk*>(chunk)->GetVerticalEvent();
    case kTagVerticalEvent:
        return static_cast<const CVerticalEventChunk*>(chunk);
    case kTagNote: {
        const CStemChunk* stem = static_cast<const CNoteChunk*>(chunk)->GetStem();
        return stem ? stem->GetVerticalEvent() : nullptr;
    }
    default:
        return nullptr;
    }
}

CMeasure* MeasureOf(const CChunk* chunk) {
    const CVerticalEventChunk* event = EventOf(chunk);
    return event ? event->GetMeasure() : nullptr;
}

// System index, event position, then (noteheads) the height word.
std::array<int32_t, 3> Key(const CChunk* chunk) {
    // The array compares element by element, so {0, 960, 5} stands before {1, 0, 2}: the system
    // outweighs the position. A chunk without a measure gets system -1. The chunk itself must not
    // be null.
    const CVerticalEventChunk* event = EventOf(chunk);
    const CMeasure* measure = event ? event->GetMeasure() : nullptr;
    const int32_t height =
        chunk->GetTag() == kTagNote ? static_cast<const CNoteChunk*>(chunk)->GetHeight() : 0;
    return {measure ? measure->GetSystemIndex() : -1, event ? event->GetPosition() : 0, height};
}

void SortByKey(std::list<CChunk*>& list) {
    list.sort([](const CChunk* a, const CChunk* b) { return Key(a) < Key(b); });
}

} // namespace

// Appends without clearing, so a second call adds to the first and a chunk selected twice is
// listed twice. The null test here is what lets Key and the casts below use entries unchecked.
int CChunkListManager::CollectTags(const std::vector<CChunk*>& selection, const std::vector<uint32_t>& tags) {
    int added = 0;
    for (CChunk* c : selection)
        if (c && std::find(tags.begin(), tags.end(), c->GetTag()) != tags.end()) {
            list_.push_back(c);
            ++added;
        }
    return added;
}

int CDurationChunkListManager::Collect(const std::vector<CChunk*>& selection) {
    return CollectTags(selection, {kTagStem, kTagRest});
}

// An entry with no event or no measure is dropped, even when staff is null.
int CDurationChunkListManager::FilterByStaff(const CStaff* staff) {
    return KeepIf([staff](const CChunk* c) {
        const CMeasure* m = MeasureOf(c);
        return m && m->GetStaff() == staff;
    });
}

void CDurationChunkListManager::Sort() {
    SortByKey(list_);
}

int32_t CDurationChunkListManager::GetHighestTop() const {
    int32_t top = 0;
    // A stem or rest without a vertical event is skipped and does not affect the result.
    for (const CChunk* c : list_)
        if (const CVerticalEventChunk* e = EventOf(c))
            top = std::max(top, e->GetTop(false));
    return top;
}

int32_t CDurationChunkListManager::GetLowestBottom() const {
    int32_t bottom = INT_MAX;
    for (const CChunk* c : list_)
        if (const CVerticalEventChunk* e = EventOf(c))
            bottom = std::min(bottom, e->GetBottom(false));
    return bottom;
}

int CStemListManager::Collect(const std::vector<CChunk*>& selection) {
    return CollectTags(selection, {kTagStem});
}

int CVeListManager::Collect(const std::vector<CChunk*>& selection) {
    return CollectTags(selection, {kTagVerticalEvent});
}

int CVeListManager::FilterByStaff(const CStaff* staff) {
    return KeepIf([staff](const CChunk* c) {
        const CMeasure* m = MeasureOf(c);
        return m && m->GetStaff() == staff;
    });
}

void CVeListManager::Sort() {
    SortByKey(list_);
}

int32_t CVeListManager::GetHighestTop() const {
    int32_t top = 0;
    for (const CChunk* c : list_)
        top = std::max(top, static_cast<const CVerticalEventChunk*>(c)->GetTop(false));
    return top;
}

int32_t CVeListManager::GetLowestBottom() const {
    // An empty list leaves INT_MAX, so test the count before using the result as a position.
    int32_t bottom = INT_MAX;
    for (const CChunk* c : list_)
        bottom = std::min(bottom, static_cast<const CVerticalEventChunk*>(c)->GetBottom(false));
    return bottom;
}

int CNoteChunkListManager::Collect(const std::vector<CChunk*>& selection) {
    return CollectTags(selection, {kTagNote});
}

int CNoteChunkListManager::FilterByStaff(const CStaff* staff) {
    return KeepIf([staff](const CChunk* c) {
        const CMeasure* m = MeasureOf(c);
        return m && m->GetStaff() == staff;
    });
}

void CNoteChunkListManager::Sort() {
    SortByKey(list_);
}

int CNoteChunkListManager::FilterByEvent(const CVerticalEventChunk* event) {
    // Compares event pointers, so the noteheads of all stems on the event stay. A null event keeps
    // the noteheads that have none.
    return KeepIf([event](const CChunk* c) { return EventOf(c) == event; });
}

void CNoteChunkListManager::GetHeightRange(int32_t& lowest, int32_t& highest) const {
    // Heights 40, 47 and 44 give 40 and 47; an empty list leaves lowest above highest, which tells
    // it apart.
    lowest = INT_MAX;
    highest = 0;
    for (const CChunk* c : list_) {
        const int32_t h = static_cast<const CNoteChunk*>(c)->GetHeight();
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
    }
}
