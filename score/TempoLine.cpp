// The tempo line of a staff row: one handle per tempo mark and tempo word, eleven along each accelerando or
// ritardando and one where it ends, sorted by x. A tempo q stands at the height q x 33 + 0x7FF522, so the
// line reads as a step curve under the staff.
#include "notation/AccelerandoChunk.h"
#include "notation/Chunk.h"
#include "notation/TempoChunks.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Percentages of a tempo change are applied within this range.
constexpr int kSlowestTempo = 30;
constexpr int kFastestTempo = 200;
// Handles spread along a tempo change: its start and ten steps.
constexpr int kChangeSteps = 10;

// The mode bits of a height word from the controller band.
constexpr uint32_t kHeightWithoutMode = 0xD0FFFFFF;

int64_t TempoOfHeight(int32_t height) {
    return (int64_t(height) - CBlockStaffRow::kTempoHeightBase) / CBlockStaffRow::kTempoHeightStep;
}

} // namespace

int32_t CBlockStaffRow::TempoHeight(int tempo) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(tempo) * kTempoHeightStep + kTempoHeightBase, INT32_MIN, INT32_MAX));
}

int32_t CBlockStaffRow::ChunkX(const CMeasureChunk* chunk) const {
    if (!chunk)
        return 0;
    if (pools_.hitRects)
        for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects})
            for (int32_t index : *list)
                if (const CHitRect* r = pools_.hitRects->Find(index); r && r->chunk == chunk)
                    return r->value;
    const CMeasure* m = chunk->GetMeasure();
    if (m && std::find(measures_.begin(), measures_.end(), m) != measures_.end())
        return static_cast<int32_t>(
            std::clamp<int64_t>(int64_t(m->GetDrawX()) + chunk->GetX(), 0, INT32_MAX));
    return -1;
}

void CBlockStaffRow::AddTempoHandle(int32_t px, int32_t height, CMeasureChunk* object) {
    CControllerHandlePool* pool = pools_.tempoHandles;
    const int32_t index = pool->Take();
    CControllerHandle& h = pool->Get(index);
    h.left = h.right = px;
    h.top = h.bottom = height;
    h.event = object;
    h.row = this;
    // Before the first handle with a larger x: handles at one x keep the order they came in.
    const auto at = std::find_if(Lists().tempoHandles.begin(), Lists().tempoHandles.end(),
                                 [&](int32_t other) { return pool->Get(other).left > px; });
    Lists().tempoHandles.insert(at, index);
}

void CBlockStaffRow::BuildTempoLine() {
    ClearTempoHandles();
    if (!pools_.tempoHandles || !pools_.hitRects)
        return;
    CControllerHandlePool& pool = *pools_.tempoHandles;
    std::vector<const CHitRect*> spans;
    std::vector<const CHitRect*> marks;
    for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects}) {
        for (int32_t index : *list) {
            const CHitRect* r = pools_.hitRects->Find(index);
            if (!r || !r->chunk)
                continue;
            const uint32_t tag = r->chunk->GetTag();
            if (tag == kTagAccelerandoSegment)
                spans.push_back(r);
            else if (tag == kTagTempoMark || tag == kTagTempoWord)
                marks.push_back(r);
        }
    }
    // The marks first: a change starts from the tempo in force before it, which may be a mark's.
    for (const CHitRect* r : marks) {
        const auto* change = dynamic_cast<const ITempoChange*>(r->chunk);
        if (change)
            AddTempoHandle(r->value, TempoHeight(change->GetQuarterTempo()),
                           static_cast<CMeasureChunk*>(r->chunk));
    }
    // A change that runs over several measures has a segment in each; its handles are made once.
    std::set<const CLongChunkData*> done;
    for (const CHitRect* r : spans) {
        const auto* data =
            dynamic_cast<const CAccelerandoChunkData*>(static_cast<CLongChunk*>(r->chunk)->GetData());
        if (!data || !done.insert(data).second)
            continue;
        const CVerticalEventChunk* first = data->GetFirstEvent();
        const CVerticalEventChunk* last = data->GetLastEvent();
        if (!first || !last || first == last)
            continue;
        // An end outside the row continues from the row's start or to its end.
        int32_t x1 = ChunkX(first);
        int32_t x2 = ChunkX(last);
        if (x1 < 0)
            x1 = 0;
        if (x2 < 0)
            x2 = GetWidth();
        int32_t before = TempoHeight(kDefaultTempo);
        for (int32_t index : ListsRead().tempoHandles)
            if (pool.Get(index).left < x1)
                before = pool.Get(index).top;
        const int64_t tempo = TempoOfHeight(before);
        const auto scaled = [tempo](int32_t percent) {
            return static_cast<int>(std::clamp<int64_t>(tempo * percent / 100, kSlowestTempo, kFastestTempo));
        };
        const int32_t from = TempoHeight(scaled(data->GetBeginValue()));
        const int32_t to = TempoHeight(scaled(data->GetEndValue()));
        auto* object = static_cast<CMeasureChunk*>(r->chunk);
        for (int k = 0; k <= kChangeSteps; ++k)
            AddTempoHandle(static_cast<int32_t>(x1 + int64_t(x2 - x1) * k / kChangeSteps),
                           static_cast<int32_t>(from + int64_t(to - from) * k / kChangeSteps), object);
        AddTempoHandle(x2, before, object);
    }
    tempoHandlesBuilt_ = true;
}

bool CBlockStaffRow::DeleteTempoMarksBetween(COperationRecorder* recorder, int32_t from, int32_t to) {
    if (!pools_.hitRects)
        return false;
    std::vector<std::pair<CChunk*, CHitRect*>> doomed;
    for (int32_t index : ListsRead().objectRects) {
        CHitRect* r = pools_.hitRects->Find(index);
        if (!r || !r->chunk || r->chunk->GetTag() != kTagTempoMark)
            continue;
        const int32_t px = r->value;
        if ((from < px && px <= to) || (to <= px && px < from))
            doomed.emplace_back(r->chunk, r);
    }
    bool deleted = false;
    for (auto& [chunk, rect] : doomed)
        deleted = chunk->DeleteWithUndo(recorder, rect) || deleted;
    if (deleted)
        BuildTempoLine();
    return deleted;
}

bool CBlockStaffRow::EditTempoLine(COperationRecorder* recorder, int32_t x0, int32_t height, int32_t x1) {
    if (x0 == x1)
        return false;
    const int32_t from = std::min(x0, x1);
    const int32_t to = std::max(x0, x1);
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(height) & kHeightWithoutMode);
    const int tempo = static_cast<int>(std::clamp<int64_t>(TempoOfHeight(h), kSlowestTempo, kFastestTempo));
    // The line runs flat over the range: what the tempo tool left there (hidden marks, which have no hit
    // rectangle) goes, and what the musician wrote there (shown marks, tempo words) keeps its place and
    // takes the tempo.
    std::vector<std::pair<CMeasureChunk*, CHitRect*>> inRange;
    for (CMeasure* m : measures_) {
        if (!m)
            continue;
        for (const auto& c : m->Chunks()) {
            const uint32_t tag = c->GetTag();
            if (tag != kTagTempoMark && tag != kTagTempoWord)
                continue;
            const int32_t px = ChunkX(c.get());
            if (from < px && px <= to)
                inRange.emplace_back(c.get(), nullptr);
        }
    }
    if (pools_.hitRects)
        for (auto& [chunk, rect] : inRange)
            for (int32_t index : ListsRead().objectRects)
                if (CHitRect* r = pools_.hitRects->Find(index); r && r->chunk == chunk)
                    rect = r;
    bool changed = false;
    for (auto& [chunk, rect] : inRange) {
        auto* mark = chunk->GetTag() == kTagTempoMark ? static_cast<CTempoMarkChunk*>(chunk) : nullptr;
        if (mark && !mark->IsVisible()) {
            changed = chunk->DeleteWithUndo(recorder, rect) || changed;
            continue;
        }
        auto* change = dynamic_cast<ITempoChange*>(chunk);
        if (change && change->GetQuarterTempo() != tempo) {
            change->SetQuarterTempoWithUndo(recorder, tempo);
            changed = true;
        }
    }
    if (changed)
        BuildTempoLine();
    return changed;
}
