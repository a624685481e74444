#include "notation/SlurChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"

using namespace spanpaint;

namespace {
// A selected slur is drawn as selected and highlighted.
constexpr unsigned kSelectedSlurFlags = 0x0A;
} // namespace

void PaintSlurSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CSlurChunk*>(&chunk);
    CSlurChunkData* data = segment ? segment->GetSlurData() : nullptr;
    if (!data || !rect)
        return;
    const int32_t u = StaffSpace(rect);
    const auto p = data->ComputeCurve(*segment, rect->left, rect->right, true, u);
    if (segment->IsSelected())
        flags |= kSelectedSlurFlags;
    context.PushColors(flags, data->GetVoice());
    // The whole curve as seen from this measure, clipped to it, so the parts of consecutive measures join.
    const platform::Point points[4] = {
        {p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}, {p[3].x, p[3].y}};
    context.DrawSlur(points, rect->left, rect->right);
    context.PopColors(1);
}
