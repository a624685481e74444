// The measure's chunk list: the attach and detach handshake with the chunks, the order by position and
// the look-ups.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "score/LastWrittenMeasure.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/OwnEventTimes.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Tag 0 matches a chunk of any kind, so the look-ups below that pass their tag through here also
// answer untyped questions such as "the next chunk" or "any selected chunk".
bool Matches(const CMeasureChunk& chunk, uint32_t tag) {
    return tag == 0 || chunk.GetTag() == tag;
}

// Measures that start or end in a clef let go of it before it leaves its measure for good.
void ReleaseClefReferences(CClefChunk* clef) {
    // Both loops walk a copy of the clef's list, so they stay valid if clearing a measure's clef
    // takes that measure out of the list being read.
    for (CMeasure* m : std::vector<CMeasure*>(clef->StartMeasures()))
        m->SetStartClef(nullptr);
    for (CMeasure* m : std::vector<CMeasure*>(clef->EndMeasures()))
        m->SetEndClef(nullptr);
}

// Chunks against a position, for the run of one position in the sorted list.
struct PositionOrder {
    // std::equal_range compares both ways round, element with value and value with element, hence
    // the two overloads. Both order by position alone, the same key SortChunks uses.
    bool operator()(const std::unique_ptr<CMeasureChunk>& chunk, int32_t position) const {
        return chunk->GetPosition() < position;
    }
    bool operator()(int32_t position, const std::unique_ptr<CMeasureChunk>& chunk) const {
        return position < chunk->GetPosition();
    }
};

} // namespace

// Takes over the raw pointer. When AttachToMeasure returns true, the attach has done the filing
// and nothing is left to do; when it returns false, the chunk is filed directly. The result is
// true on every path, null included, so it says nothing about whether the list changed.
bool CMeasure::AddChunk(CMeasureChunk* chunk) {
    if (chunk == nullptr)
        return true;
    // A chunk that does not name this measure yet attaches first; its attach files it here.
    if (!chunk->AttachToMeasure(this))
        FileChunk(chunk);
    return true;
}

bool CMeasure::AddChunkDirect(std::unique_ptr<CMeasureChunk> chunk) {
    return AddChunk(chunk.release());
}

// Filing a chunk that is already listed adds no second entry, which would otherwise give it two
// owners. The sort and the event times still run, so a repeated call also puts a chunk with a
// changed position back in order.
void CMeasure::FileChunk(CMeasureChunk* chunk) {
    const bool filed =
        std::any_of(chunks_.begin(), chunks_.end(), [chunk](const auto& c) { return c.get() == chunk; });
    // A full list of 40 chunks asks for room for 50; a full list of 8 asks for 12, because the
    // minimum of 4 exceeds 8 / 4 = 2.
    if (!filed) {
        // A loaded measure's list is reserved to its listed chunks; what the layout files after them is a
        // few span segments, so a full list grows by a quarter (at least a few) rather than doubling.
        if (chunks_.size() == chunks_.capacity())
            chunks_.reserve(chunks_.size() + std::max<size_t>(4, chunks_.size() / 4));
        chunks_.emplace_back(chunk);
    }
    SortChunks();
    ComputeSystemEventTimes();
}

// Runs in two passes for a chunk that still names this measure: the outer call starts the detach,
// and the nested call, where DetachFromMeasure returns false, does the unfiling below. Once the
// detach has returned true the outer call must leave at once, since its iterator and perhaps the
// chunk are gone. A null or unlisted chunk also yields true.
bool CMeasure::RemoveChunk(CMeasureChunk* chunk, bool deleteIt, CScoreObjectList* detached) {
    const auto it =
        std::find_if(chunks_.begin(), chunks_.end(), [chunk](const auto& c) { return c.get() == chunk; });
    if (chunk == nullptr || it == chunks_.end())
        return true;
    // A chunk that still names this measure detaches first; its detach comes back here to unfile it.
    if (chunk->DetachFromMeasure(this, deleteIt, detached))
        return true;
    // Ownership moves to a local before the erase, so the chunk outlives its list entry and can
    // still be asked for its tag and its clef references.
    std::unique_ptr<CMeasureChunk> taken = std::move(*it);
    chunks_.erase(it);
    // The measures let go of the clef before the staff chains its clefs again, and both happen
    // while the clef object still exists.
    if (taken->GetTag() == kTagClef) {
        auto* clef = static_cast<CClefChunk*>(taken.get());
        ReleaseClefReferences(clef);
        if (staff_)
            staff_->ChainClefs();
    }
    ComputeSystemEventTimes();
    if (detached)
        detached->push_back(taken.get());
    // Without deleteIt the caller becomes the owner, as in TakeChunk; otherwise the local pointer
    // destroys the chunk on return.
    if (!deleteIt)
        (void)taken.release();
    return true;
}

std::unique_ptr<CMeasureChunk> CMeasure::TakeChunk(CMeasureChunk* chunk) {
    // RemoveChunk reports true for an unlisted chunk too, so membership has to be checked here
    // before the pointer is wrapped as owned.
    if (IndexOfChunk(chunk) < 0)
        return nullptr;
    RemoveChunk(chunk, false, nullptr);
    return std::unique_ptr<CMeasureChunk>(chunk);
}

// Chunks at equal positions keep their relative order, so an order chosen with PlaceChunkAt
// survives later sorts.
void CMeasure::SortChunks() {
    const auto before = [](const auto& a, const auto& b) { return a->GetPosition() < b->GetPosition(); };
    // Lists are nearly always in order already (loading, appending at the end); the stable sort would
    // take a buffer every time.
    if (!std::is_sorted(chunks_.begin(), chunks_.end(), before))
        std::stable_sort(chunks_.begin(), chunks_.end(), before);
}

// Reorders a chunk among those that share its position; the index is clamped to that run so the
// list stays sorted. With positions 0, 0, 100, 200, moving the first chunk to index 3 leaves 0,
// 100, 200, whose run for 0 spans insertion points 0 to 1, so the chunk lands at 1. The index
// therefore counts in the list without the chunk.
void CMeasure::PlaceChunkAt(CMeasureChunk* chunk, int index) {
    const int from = IndexOfChunk(chunk);
    if (from < 0 || index < 0)
        return;
    std::unique_ptr<CMeasureChunk> owned = std::move(chunks_[size_t(from)]);
    chunks_.erase(chunks_.begin() + from);
    const int32_t position = chunk->GetPosition();
    const auto run = std::equal_range(chunks_.begin(), chunks_.end(), position, PositionOrder{});
    const int to = std::clamp(index, int(run.first - chunks_.begin()), int(run.second - chunks_.begin()));
    chunks_.insert(chunks_.begin() + to, std::move(owned));
}

void CMeasure::DetachAllChunks(CScoreObjectList* detached, bool clearShown) {
    // Each pass has to take the front chunk out of the list, or the loop does not end. After a
    // successful detach the pointer is not touched again, because deletion was asked for.
    while (!chunks_.empty()) {
        CMeasureChunk* first = chunks_.front().get();
        if (!first->DetachFromMeasure(this, true, detached))
            RemoveChunk(first, true, detached);
    }
    if (repeatLast_)
        SetMidiFlag(false);
    if (clearShown)
        shown_ = false;
}

void CMeasure::MoveAllChunksTo(CMeasure* other) {
    if (other == nullptr || other == this)
        return;
    std::vector<std::unique_ptr<CMeasureChunk>> moving = std::move(chunks_);
    chunks_.clear();
    for (auto& c : moving) {
        CMeasureChunk* chunk = c.release();
        // The back link is cleared first, so the chunk no longer names this measure when AddChunk
        // attaches it to the other one.
        chunk->SetMeasure(nullptr);
        other->AddChunk(chunk);
    }
    ComputeSystemEventTimes();
}

void CMeasure::CollectChunksAndSelf(CScoreObjectList& list) {
    for (const auto& c : chunks_)
        list.push_back(c.get());
    list.push_back(this);
}

void CMeasure::CollectVerticalEvents(CScoreObjectList& list) const {
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagVerticalEvent)
            list.push_back(c.get());
}

void CMeasure::CountChunksByTag(std::map<uint32_t, int>& counters) const {
    for (const auto& c : chunks_)
        counters[c->GetTag()] += 1;
    // The key signature is held outside the chunk list and has to be added separately; only the
    // measure's own one counts.
    if (GetOwnKeySignature())
        counters[kTagKeySignature] += 1;
}

// ---------------------------------------------------------------------------------------------------------
// Look-ups

CChunk* CMeasure::FindChunkById(int32_t id) const {
    // The key signature is compared first and without asking whether it is this measure's own.
    if (keySignature_ && keySignature_->GetId() == id)
        return keySignature_;
    for (const auto& c : chunks_)
        if (c->GetId() == id)
            return c.get();
    return nullptr;
}

int CMeasure::IndexOfChunk(const CMeasureChunk* chunk) const {
    for (size_t i = 0; i < chunks_.size(); ++i)
        if (chunks_[i].get() == chunk)
            return static_cast<int>(i);
    return -1;
}

// A null start searches from the front. A start chunk that is not in this measure gives null
// rather than a search from the beginning.
CMeasureChunk* CMeasure::FindNextChunk(const CMeasureChunk* after, uint32_t tag) const {
    size_t from = 0;
    if (after) {
        const int at = IndexOfChunk(after);
        if (at < 0)
            return nullptr;
        from = static_cast<size_t>(at) + 1;
    }
    for (size_t i = from; i < chunks_.size(); ++i)
        if (Matches(*chunks_[i], tag))
            return chunks_[i].get();
    return nullptr;
}

CMeasureChunk* CMeasure::FindPreviousChunk(const CMeasureChunk* before, uint32_t tag) const {
    // The index is signed because it reaches -1 for an empty list, or when the search starts
    // before the first chunk; the loop then does not run.
    int from = static_cast<int>(chunks_.size()) - 1;
    if (before) {
        const int at = IndexOfChunk(before);
        if (at < 0)
            return nullptr;
        from = at - 1;
    }
    for (int i = from; i >= 0; --i)
        if (Matches(*chunks_[size_t(i)], tag))
            return chunks_[size_t(i)].get();
    return nullptr;
}

CMeasureChunk* CMeasure::FindFirstChunkOfTag(uint32_t tag) const {
    return FindNextChunk(nullptr, tag);
}

CMeasureChunk* CMeasure::FindLastChunkOfTag(uint32_t tag) const {
    return FindPreviousChunk(nullptr, tag);
}

CMeasureChunk* CMeasure::FindFirstSelectedChunkOfTag(uint32_t tag) const {
    for (const auto& c : chunks_)
        if (Matches(*c, tag) && c->IsSelected())
            return c.get();
    return nullptr;
}

// Asking for the clef tag itself yields null; tag 0 yields the first chunk of any other kind.
CMeasureChunk* CMeasure::FindFirstNonClefChunkOfTag(uint32_t tag) const {
    for (const auto& c : chunks_)
        if (Matches(*c, tag) && c->GetTag() != kTagClef)
            return c.get();
    return nullptr;
}

bool CMeasure::HasChunkOfTag(uint32_t tag) const {
    return FindFirstChunkOfTag(tag) != nullptr;
}

CMeasureChunk* CMeasure::FindNextVerticalEvent(const CMeasureChunk* after) const {
    return FindNextChunk(after, kTagVerticalEvent);
}

// A negative direction accepts events at or before the position, a positive one those at or after
// it, and 0 both sides. Ties go to the earlier entry: for events at 100 and 200 and position 150,
// both distances are 50 and the strict comparison keeps the one at 100.
CMeasureChunk* CMeasure::FindNearestVerticalEvent(int32_t position, int direction) const {
    CMeasureChunk* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    for (const auto& c : chunks_) {
        if (c->GetTag() != kTagVerticalEvent)
            continue;
        // Widened to 64 bits before subtracting, so positions far apart cannot overflow.
        const int64_t delta = int64_t(c->GetPosition()) - position;
        if ((direction < 0 && delta > 0) || (direction > 0 && delta < 0))
            continue;
        const int64_t distance = std::llabs(delta);
        // The list is in position order: once the events move away, none that follows is nearer.
        if (best && distance > bestDistance)
            break;
        if (distance < bestDistance) {
            best = c.get();
            bestDistance = distance;
        }
    }
    return best;
}

// True does not mean that the list has no entries: clefs, meta chunks, span markers and span
// segments do not count as content.
bool CMeasure::IsEmpty() const {
    return std::all_of(chunks_.begin(), chunks_.end(), [](const auto& c) {
        return c->GetTag() == kTagClef || c->GetTag() == kTagMeta || c->IsSpanMarker() || c->IsSpanSegment();
    });
}

bool CMeasure::HasSelection(uint32_t tag) const {
    for (const auto& c : chunks_) {
        if (Matches(*c, tag) && c->IsSelected())
            return true;
        if (c->GetTag() == kTagVerticalEvent && c->HasSelectedContent(tag))
            return true;
    }
    // A selected key signature counts only where key signatures are asked for: a stem search must not
    // find one.
    return keySignature_ != nullptr && (tag == 0 || tag == kTagKeySignature) &&
           keySignature_->IsContentSelected();
}

// An event counts once however much of its content is selected.
int CMeasure::CountSelectedEvents() const {
    int count = 0;
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagVerticalEvent && c->HasSelectedContent(0))
            ++count;
    return count;
}

// Normally the whole system is timed again and checkRhythm has no effect; the flag matters only
// while COwnEventTimes is active, when this measure times itself alone.
void CMeasure::ComputeSystemEventTimes(bool checkRhythm) {
    if (!system_ || CNoEventTimes::IsActive() || CMeasureRefreshBatch::DeferTimes(this))
        return;
    if (!COwnEventTimes::IsActive())
        system_->ComputeEventTimes();
    else if (checkRhythm)
        ComputeEventTimes();
    else
        ComputeEventTimesUnchecked();
}

// Tries to time just the changed event, and only while measures time themselves and nothing
// suppresses or holds the times. TimeEventAtEnd stands last so that it runs only when the other
// conditions hold; if it declines, the usual computation follows.
void CMeasure::ComputeEventTimesAfterChangeTo(CVerticalEventChunk* changed) {
    if (changed && system_ && COwnEventTimes::IsActive() && !CNoEventTimes::IsActive() &&
        !CMeasureRefreshBatch::Holds(this) && TimeEventAtEnd(*changed))
        return;
    ComputeSystemEventTimes(false);
}

namespace {
thread_local const CMeasure* tLastWrittenMeasure = nullptr;
} // namespace

// The previous measure is kept and restored by the destructor, so these objects nest. They have to
// end in reverse order on the thread that made them, as the pointer is per thread.
CLastWrittenMeasure::CLastWrittenMeasure(const CMeasure* measure) : outer_(tLastWrittenMeasure) {
    tLastWrittenMeasure = measure;
}

CLastWrittenMeasure::~CLastWrittenMeasure() {
    tLastWrittenMeasure = outer_;
}

bool CLastWrittenMeasure::Is(const CMeasure* measure) {
    // Without the null test, a null measure would match whenever no measure is set.
    return measure != nullptr && measure == tLastWrittenMeasure;
}
