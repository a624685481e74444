#include "notation/TupletChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"

using namespace spanpaint;

void PaintTupletSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CTupletChunk*>(&chunk);
    CTupletChunkData* data = segment ? segment->GetTupletData() : nullptr;
    if (!data || !rect)
        return;
    const int32_t u = StaffSpace(rect);
    if (data->IsSelected())
        flags |= 1;
    const int32_t startHeight = data->GetBracketPosition(0);
    const int32_t endHeight = data->IsLevelStyle() ? startHeight : data->GetBracketPosition(1);
    // The whole bracket is drawn as seen from this segment and clipped to the segment's rectangle (which
    // holds the end extension on the last one), so the pieces of consecutive measures join.
    const int32_t x0 = rect->left - segment->GetLeftReach(u);
    const int32_t x1 = rect->right + segment->GetRightReach(u);
    context.PushColors(flags, data->GetVoice());
    context.DrawTupletBracket(x0, startHeight, rect->left, rect->right, x1, endHeight, data->GetLabel(),
                              data->GetStyle());
    context.PopColors(1);
}
