/*
 * Draws the jump signs of a score in two ways. PaintJump works on a staff given by the caller and
 * picks a glyph or a text by kind, while PaintJumpChunk starts from a hit rectangle and leaves
 * that choice to the drawing context. Both draw between a colour push and its pop.
 */
#include "notation/JumpChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/HitRect.h"

namespace {

// The text font of the jump instructions.
constexpr int kJumpFont = 9;

} // namespace

void PaintJump(CScoreDrawContext& context, const CJumpChunk& jump, int barlineX, const CSignStaff& staff,
               unsigned stateFlags) {
    context.PushColors(stateFlags | (jump.IsHidden() ? kDrawHidden : 0u), -1);
    // The offset counts twentieths of a line spacing: at a spacing of 40, an offset of 5 moves the
    // sign 10. Multiplying first keeps small offsets from vanishing in the integer division.
    const int x = barlineX + jump.GetOffset() * staff.lineSpacing / 20;
    // A height word of 0x800400 gives position 0x8004, four steps above the bottom line, which is
    // the middle line.
    const int y = staff.Y(CSignStaff::PositionOfHeight(jump.GetHeight()));
    switch (jump.GetKind()) {
    case CJumpChunk::kSegno:
        context.DrawSegnoGlyph(x, y);
        break;
    case CJumpChunk::kCoda:
        context.DrawCodaGlyph(x, y);
        break;
    case CJumpChunk::kToCoda:
        context.DrawToCoda(x, y);
        break;
    case CJumpChunk::kDaCapo:
    case CJumpChunk::kDalSegno:
        // A kind without a text draws nothing, but still reaches PopColors.
        if (const char* text = CJumpChunk::TextOf(jump.GetKind()))
            context.DrawTextCentred(x, y, kJumpFont, text);
        break;
    default:
        // The longer instructions end a line spacing right of the jump's place.
        if (const char* text = CJumpChunk::TextOf(jump.GetKind()))
            context.DrawTextRight(x + staff.lineSpacing, y, kJumpFont, text);
        break;
    }
    context.PopColors(1);
}

void PaintJumpChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& jump = static_cast<CJumpChunk&>(chunk);
    if (rect == nullptr)
        return;
    unsigned flags = stateFlags | (jump.IsHidden() ? kDrawHidden : 0u);
    // PaintJump takes selection from its caller's flags alone; here the chunk adds its own.
    if (jump.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    // The rectangle's anchor is the barline's x plus the jump's offset.
    context.DrawJump(rect->value, jump.GetHeight(), jump.GetKind());
    context.PopColors(1);
}
