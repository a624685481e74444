/*
 * Draws a rest's glyph, then its dots and fermata, all placed from one hit rectangle and under one
 * pushed colour state.
 */
#include "render/painters/RestPainter.h"

#include "notation/ChunkPainters.h"
#include "notation/RestChunk.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "score/Tags.h"

namespace {

constexpr unsigned kStateSelected = 0x01;
constexpr unsigned kStateHidden = 0x10;

} // namespace

void DrawRest(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& rest = static_cast<CRestChunk&>(chunk);
    // A caller without a rectangle gets the rest's first one; a rest that has none is not drawn.
    if (!rect)
        rect = rest.GetFirstHitRect();
    // Rectangles flagged for marks are skipped, or the whole rest would be drawn again for them.
    if (!rect || (rect->flags & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)))
        return;
    unsigned flags = stateFlags;
    if (rest.IsSelected())
        flags |= kStateSelected;
    if (rest.IsHidden())
        flags |= kStateHidden;
    context.PushColors(flags, rest.GetVoice());

    const int32_t s = context.RowStaffSpace();
    context.DrawRest(rect->left, rest.GetNoteValue(), rest.GetStep());
    if (rest.GetDots() > 0) {
        const int32_t dotStep = rest.GetDotStep();
        // The dot offset counts quarters of a staff space from the right edge: 3 at a space of 20
        // gives 15.
        context.DrawDots(rect->right + s * rest.GetDotOffsetQuarters() / 4, rest.GetDots(), 1, &dotStep);
    }
    // Dividing by 256 turns heights into staff steps: a top of 0x800800 becomes 0x8008, and the
    // mark above starts at 0x800A.
    if (rest.GetFermata() != 0)
        context.DrawArticulations((rect->left + rect->right) / 2, rest.GetTopY(false) / 256 + 2,
                                  rest.GetBottomY(false) / 256 - 4, nullptr, rest.GetFermata());
    context.PopColors(1);
}
