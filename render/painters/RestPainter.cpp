#include "render/painters/RestPainter.h"

#include "notation/ChunkPainters.h"
#include "notation/RestChunk.h"
#include "render/painters/StaffUnits.h"
#include "score/HitRect.h"
#include "score/Tags.h"

namespace {

constexpr unsigned kStateSelected = 0x01;
constexpr unsigned kStateHidden = 0x10;
// The articulation kind of the fermata glyphs.
constexpr int kArticulationFermata = 9;

} // namespace

void DrawRest(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& rest = static_cast<CRestChunk&>(chunk);
    if (!rect)
        rect = rest.GetFirstHitRect();
    if (!rect || (rect->flags & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)))
        return;
    unsigned flags = stateFlags;
    if (rest.IsSelected())
        flags |= kStateSelected;
    if (rest.IsHidden())
        flags |= kStateHidden;
    context.PushColors(flags, rest.GetVoice());

    const int x = painters::StaffX(context, rect->left);
    const int s = painters::StaffSpace(context);
    context.DrawRestGlyph(x, painters::StepY(context, rest.GetStep()), rest.GetNoteValue());
    if (rest.GetDots() > 0) {
        const int dotY = painters::StepY(context, rest.GetDotStep());
        const int dotX = painters::StaffX(context, rect->right) + s * rest.GetDotOffsetQuarters() / 4;
        // Further dots follow at half a staff space.
        for (int i = 0; i < rest.GetDots(); ++i)
            context.DrawDotGlyph(dotX + i * s / 2, dotY);
    }
    if (rest.GetFermata() != 0) {
        const int centre = painters::StaffX(context, (rect->left + rect->right) / 2);
        const bool above = rest.GetFermata() < 0;
        const int32_t step = above ? rest.GetTopY(false) / 256 + 2 : rest.GetBottomY(false) / 256 - 4;
        context.DrawArticulationGlyph(centre, painters::StepY(context, step), kArticulationFermata, above);
    }
    context.PopColors(1);
}
