#include "notation/ClefChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/HitRect.h"

namespace {

// Text font of the octave figure of the octave clefs.
constexpr int kFigureFont = 1;
constexpr int kPercussionKind = 10;

} // namespace

void PaintClef(CScoreDrawContext& context, const CClefChunk& clef, int x, const CSignStaff& staff,
               bool lineStart, unsigned stateFlags) {
    context.PushColors(stateFlags | (clef.IsHidden() ? kDrawHidden : 0u), -1);
    const int kind = clef.GetGlyphKind();
    // The font has no small percussion clef (its slot holds another sign): that clef is always full size.
    const bool small = !lineStart && kind != kPercussionKind;
    const int y = staff.Y(clef.GetDrawnAt());
    const int s = staff.lineSpacing;
    // The figure's offsets are in units of d: a line spacing, three quarters of it for a small clef.
    const int d = small ? s * 3 / 4 : s;
    switch (kind) {
    case 6:
        // Above the top of the treble clef, which rises almost five units over its line.
        context.DrawTextCentred(x + 5 * d / 4, y - 5 * d, kFigureFont, "8");
        context.DrawClefGlyph(1, small, x, y);
        break;
    case 7:
        context.DrawTextCentred(x + d / 2 + 2 * d, y + d / 2 + 2 * d, kFigureFont, "8");
        context.DrawClefGlyph(1, small, x, y);
        break;
    case 8:
        context.DrawTextCentred(x + d / 2, y - d, kFigureFont, "8");
        context.DrawClefGlyph(2, small, x, y);
        break;
    case 9:
        context.DrawTextCentred(x + 2 * d, y + 3 * d, kFigureFont, "8");
        context.DrawClefGlyph(2, small, x, y);
        break;
    default:
        context.DrawClefGlyph(kind, small, x, y);
        break;
    }
    context.PopColors(1);
}

void PaintClefChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& clef = static_cast<CClefChunk&>(chunk);
    if (rect == nullptr)
        return;
    const int kind = clef.GetGlyphKind();
    // Inside a line a clef is small, except the percussion clef, whose small slot holds another sign.
    const bool small = (rect->flags & CClefChunk::kEntryLineStart) == 0 && kind != kPercussionKind;
    unsigned flags = stateFlags | (clef.IsHidden() ? kDrawHidden : 0u);
    if (clef.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    context.DrawClef(kind, rect->value, clef.GetDrawnAt(), small);
    context.PopColors(1);
}
