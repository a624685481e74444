#include "notation/TupletChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"

using namespace spanpaint;

namespace {
// The document's tuplet text font of the drawing context's font set.
constexpr int kTupletFont = 7;
// The bracket's hooks reach one step toward the notes.
constexpr int32_t kHookLength = 256;
// The "None" style draws the label alone.
constexpr int kStyleNone = 3;
} // namespace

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
    const int32_t x0 = rect->left - segment->GetLeftReach(u);
    const int32_t x1 = rect->right + segment->GetRightReach(u);
    context.PushColors(flags, data->GetVoice());
    if (platform::DeviceContext* dc = context.DC()) {
        ClipToRect clip(context, rect->left,
                        rect->right + (segment->EndsHere() ? data->GetEndExtension(u) : 0));
        // TODO: the bracket primitive of the drawing context draws the beamed and round styles once it
        // has one; every style but "None" is drawn as the flat bracket meanwhile.
        const int style = data->GetStyle();
        const int32_t mid = (x0 + x1) / 2;
        const int32_t midHeight = (startHeight + endHeight) / 2;
        if (style != kStyleNone) {
            dc->Line(DevX(context, x0), DevY(context, startHeight - kHookLength, u), DevX(context, x0),
                     DevY(context, startHeight, u));
            dc->LineTo(DevX(context, x1), DevY(context, endHeight, u));
            dc->LineTo(DevX(context, x1), DevY(context, endHeight - kHookLength, u));
        }
        context.DrawTextCentred(DevX(context, mid), DevY(context, midHeight, u), kTupletFont,
                                data->GetLabel());
    }
    context.PopColors(1);
}
