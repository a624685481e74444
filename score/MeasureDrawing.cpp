// The measure's part in a laid-out row: the hit rectangles of its symbols and barlines, and its own
// drawing, which the drawing layer provides through the painter table.
#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/ChunkPainters.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/TextChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventBase.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"

namespace {

// A clef drawn as the line's clef when it is not this measure's own clef at position 0.
constexpr uint32_t kInheritedClef = 0x80;
// Barline hit areas reach from two steps above the top line down to the bottom line.
constexpr int32_t kBarlineAreaTop = 0x8800900;
constexpr int32_t kBarlineAreaBottom = 0x87FFF00;
// Slots of the row's line-offset table: where each column of a line's header starts, measured from the
// line's x, and how far before the line's end its courtesy signatures stand.
enum LineOffset : int {
    kClefColumn = 1,
    kKeyColumn = 2,
    kTimeColumn = 3,
    kRepeatColumn = 4,
    kHeaderEnd = 5,
    kCourtesyTimeBeforeEnd = 6,
    kCourtesyKeyBeforeEnd = 7,
};
static_assert(kCourtesyKeyBeforeEnd < CMeasure::kLineOffsetCount);

bool Shown(const CChunk* chunk, uint32_t modeWord) {
    return chunk != nullptr && (!chunk->IsHidden() || (modeWord & symfilter::kModeHiddenSymbols) != 0);
}

int32_t Offset(const int32_t* offsets, LineOffset i) {
    return offsets ? offsets[i] : 0;
}

} // namespace

void CMeasure::AddHitRects(CHitRectPool* pool, int32_t x, int32_t staffSpace, std::vector<int32_t>& rowHits,
                           std::vector<int32_t>& events, bool lineStart, bool lineEnd, const int32_t* offsets,
                           uint32_t modeWord) {
    drawX_ = x;
    if (pool == nullptr)
        return;
    if (lineStart && Shown(startClef_, modeWord)) {
        const bool own = startClef_->GetMeasure() == this && startClef_->GetPosition() == 0;
        startClef_->AddHitRects(pool, CClefChunk::kEntryLineStart | (own ? 0u : kInheritedClef),
                                x + Offset(offsets, kClefColumn), staffSpace, rowHits);
    }
    if (Shown(keySignature_, modeWord) && (lineStart || GetOwnKeySignature() == keySignature_))
        keySignature_->AddHitRects(pool, lineStart ? CKeySignatureChunk::kEntryLineStart : 0u,
                                   x + Offset(offsets, kKeyColumn), 0, staffSpace, rowHits);
    if (system_ != nullptr && system_->HasOwnTimeSignature() && Shown(system_->GetTimeSignature(), modeWord))
        system_->GetTimeSignature()->AddHitRects(pool, x + Offset(offsets, kTimeColumn), staffSpace, rowHits);
    for (const auto& chunk : chunks_) {
        if (!Shown(chunk.get(), modeWord))
            continue;
        if (chunk->GetTag() == kTagClef) {
            // The clef at position 0 of a line's first measure is the line's clef, drawn in its column.
            static_cast<CClefChunk*>(chunk.get())
                ->AddHitRects(pool, lineStart ? CClefChunk::kEntrySkipAtZero : 0u, x, staffSpace, rowHits);
            continue;
        }
        const size_t before = rowHits.size();
        chunk->AddHitRects(pool, x, staffSpace, rowHits);
        if (chunk->GetTag() == kTagVerticalEvent && rowHits.size() > before)
            events.push_back(rowHits.back());
    }
    if (!lineEnd || system_ == nullptr)
        return;
    const int32_t end = system_->GetWidth() + x;
    if (CTimeSignatureChunk* theirs = CSystemBlock::CourtesyTimeSignature(system_);
        theirs && Shown(theirs, modeWord))
        theirs->AddHitRects(pool, end - Offset(offsets, kCourtesyTimeBeforeEnd), staffSpace, rowHits);
    if (CKeySignatureChunk* theirs = CSystemBlock::CourtesyKeySignature(this, GetNextSystemMeasure());
        theirs && Shown(theirs, modeWord))
        theirs->AddHitRects(pool, 0, end - Offset(offsets, kCourtesyKeyBeforeEnd), 0, staffSpace, rowHits);
}

void CMeasure::AddBarlineHitRects(CHitRectPool* pool, bool start, int32_t x, int32_t halfWidth, int32_t,
                                  std::vector<int32_t>& rowHits, bool withJumps, bool firstFlag,
                                  bool secondFlag, const int32_t* offsets, uint32_t modeWord) {
    if (pool == nullptr || system_ == nullptr)
        return;
    CBarlineChunk* barline = start ? system_->GetStartBarline() : system_->GetEndBarline();
    if (barline == nullptr || !Shown(barline, modeWord))
        return;
    const int32_t left = firstFlag ? x : x - halfWidth;
    const int32_t right = start ? Offset(offsets, kHeaderEnd) + halfWidth : x + halfWidth;
    const int32_t index = pool->Take();
    CHitRect& rect = pool->Get(index);
    rect.Set(barline, left, kBarlineAreaTop, right, kBarlineAreaBottom, x);
    rect.flags = kBarlineArea | (firstFlag ? kBarlineRowStart : 0u) | (secondFlag ? kBarlineRowEnd : 0u);
    rowHits.push_back(index);
    if (withJumps)
        barline->AddJumpHitRects(pool, x, staffSpace_, rowHits, firstFlag, secondFlag);
    // A line opening with a barline that begins a repeat shows the left repeat after its signatures; it is
    // a second hit area of the same barline.
    if (firstFlag && barlinekind::BeginsRepeat(barline->GetType())) {
        const int32_t at = x + Offset(offsets, kRepeatColumn);
        const int32_t second = pool->Take();
        CHitRect& repeat = pool->Get(second);
        repeat.Set(barline, at - halfWidth, kBarlineAreaTop, at + halfWidth, kBarlineAreaBottom, at);
        repeat.flags = kBarlineArea | kBarlineRepeatArea;
        rowHits.push_back(second);
    }
}

void CMeasure::Draw(CScoreDrawContext& context, unsigned flags, bool extra) {
    if (MeasurePainter painter = GetMeasurePainter())
        painter(*this, context, flags, extra);
}

void CMeasure::DrawStemParts(CScoreDrawContext& context) {
    for (const auto& chunk : chunks_)
        if (chunk->GetTag() == kTagVerticalEvent || chunk->GetTag() == kTagVisitingEvent)
            static_cast<CVeBaseChunk*>(chunk.get())->DrawStaffPart(context, 0);
}

void CMeasure::MeasureTexts(const std::function<int32_t(const std::string&)>& textWidth,
                            const TextBlockMeasure& blockMeasure) {
    CountLyricLines();
    for (const auto& chunk : Chunks()) {
        if (textWidth && chunk->GetTag() == kTagVerticalEvent)
            static_cast<CVerticalEventChunk*>(chunk.get())->MeasureSyllables(textWidth);
        else if (blockMeasure && chunk->GetTag() == CTextChunk::kTag)
            static_cast<CTextChunk*>(chunk.get())->Measure(blockMeasure);
    }
}
