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
    if (platform::DeviceContext* dc = context.DC()) {
        ClipToRect clip(context, rect->left, rect->right);
        std::vector<platform::Point> points;
        for (const auto& point : p)
            points.push_back({DevX(context, point.x), DevY(context, point.y, u)});
        dc->PolyBezier(points);
    }
    context.PopColors(1);
}
