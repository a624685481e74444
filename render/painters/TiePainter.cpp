#include "notation/TieChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"

#include <cmath>

using namespace spanpaint;

namespace {

// The rectangle a segment is drawn in on its row.
CHitRect* RowRect(const CLongChunk* segment) {
    return segment ? segment->FindHitRect(nullptr) : nullptr;
}

} // namespace

void PaintTieSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CTieChunk*>(&chunk);
    CTieChunkData* data = segment ? segment->GetTieData() : nullptr;
    if (!data || !rect)
        return;
    const int32_t u = StaffSpace(rect);
    // The segments of the tie on this segment's row make one arc; the widths of the others on the row
    // lie before and after this one.
    const auto& segments = data->Segments();
    int32_t before = 0;
    int32_t after = 0;
    size_t self = segments.size();
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i] == segment)
            self = i;
    if (self == segments.size())
        return;
    for (size_t i = 0; i < segments.size(); ++i) {
        const CHitRect* other = RowRect(segments[i]);
        if (i == self || !other || other->row != rect->row)
            continue;
        (i < self ? before : after) += other->right - other->left;
    }
    const CHitRect* previous = self > 0 ? RowRect(segments[self - 1]) : nullptr;
    const CHitRect* next = self + 1 < segments.size() ? RowRect(segments[self + 1]) : nullptr;
    const bool fromPreviousRow = previous && previous->row != rect->row;
    const bool toNextRow = next && next->row != rect->row;
    int32_t left = rect->left;
    int32_t right = rect->right;
    if (fromPreviousRow) {
        // The arc starts half a staff space before the measure area.
        const CMeasure* measure = segment->GetMeasure();
        left = 0;
        before = u / 2 - LeftIndent(measure);
    }
    if (toNextRow) {
        // The arc runs to the row's right edge.
        after = 0;
        if (rect->row)
            right = rect->row->GetWidth();
    }
    const int32_t length = right - left + before + after;
    const int32_t d = length / 3;
    const int32_t height = CTieChunkData::CurveHeight(u, length, data->IsBelow());
    const int32_t p0x = fromPreviousRow
                            ? left - before
                            : left - before + static_cast<int32_t>(std::trunc(u * data->GetStartFactor()));
    const int32_t p3x =
        (toNextRow ? right : right - static_cast<int32_t>(std::trunc(u * data->GetEndFactor()))) + after;
    const int32_t a = data->GetPoint(CArcChunkData::kStartPoint).y;
    const int32_t b = data->GetPoint(CArcChunkData::kEndPoint).y;
    int32_t p1x = p0x + d;
    int32_t p2x = p3x - d;
    if (p1x > p2x)
        p1x = p2x = (p1x + p2x) / 2;
    context.PushColors(flags, -1);
    const platform::Point points[4] = {{p0x, a}, {p1x, a + height}, {p2x, b + height}, {p3x, b}};
    context.DrawSlur(points, left, right);
    context.PopColors(1);
}
