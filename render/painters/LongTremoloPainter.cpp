/*
 * Draws the strokes of a two-note tremolo as slanted four-cornered bars, one hit rectangle at a
 * time. The slope is worked out over the tremolo's whole width and evaluated at the rectangle's
 * two edges, so neighbouring segments continue the same line.
 */
#include "notation/LongTremoloChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"

#include <cstdint>

using namespace spanpaint;

namespace {
constexpr int32_t kStrokeDistance = 375;
constexpr int32_t kStrokeThickness = 192;
} // namespace

void PaintTremoloSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CLongTremoloChunk*>(&chunk);
    CLongTremoloChunkData* data = segment ? segment->GetTremoloData() : nullptr;
    if (!data || !rect)
        return;
    const int32_t u = StaffSpace(rect);
    // The x where the whole tremolo would begin in this rectangle's coordinates; for a later
    // segment it lies left of the rectangle.
    const int32_t origin = rect->left - segment->widthBefore;
    const int32_t total = data->GetTotalWidth();
    const int32_t rise = data->GetEndY() - data->GetStartY();
    // Larger heights are higher on the page, so further strokes stack upward when stems point down
    // and downward when they point up.
    const int32_t sign = data->StemsPointDown() ? 1 : -1;
    // With a rise of 400 over a width of 1000, a point 250 from the origin lies 100 above the
    // start. The product is taken in 64 bits because it can exceed 32.
    auto heightAt = [&](int32_t x) {
        return data->GetStartY() + int32_t(int64_t(rise) * (x - origin) / total);
    };
    context.PushColors(flags, data->GetVoice());
    if (platform::DeviceContext* dc = context.DC()) {
        // The strokes run between the stems, only the visible part of them in this rectangle.
        for (int32_t k = 0; k < data->GetStrokes(); ++k) {
            // With stems up, the third stroke (k = 2) starts 750 below the first; each is 192
            // thick, which leaves 183 between strokes.
            const int32_t a = heightAt(rect->left) + sign * k * kStrokeDistance;
            const int32_t b = heightAt(rect->right) + sign * k * kStrokeDistance;
            dc->Polygon({{DevX(context, rect->left), DevY(context, a, u)},
                         {DevX(context, rect->right), DevY(context, b, u)},
                         {DevX(context, rect->right), DevY(context, b + sign * kStrokeThickness, u)},
                         {DevX(context, rect->left), DevY(context, a + sign * kStrokeThickness, u)}});
        }
    }
    context.PopColors(1);
}
