#include "notation/ClefChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

namespace {

// Text font of small marks (the octave figure of the octave clefs).
constexpr int kSmallTextFont = 3;

} // namespace

void PaintClef(CScoreDrawContext& context, const CClefChunk& clef, int x, const CSignStaff& staff,
               bool lineStart, unsigned stateFlags) {
    context.PushColors(stateFlags | (clef.IsHidden() ? kDrawHidden : 0u), -1);
    const bool small = !lineStart;
    const int y = staff.Y(clef.GetDrawnAt());
    const int kind = clef.GetGlyphKind();
    const int s = staff.lineSpacing;
    // The octave clefs are the plain treble or bass clef with a small 8 above or below.
    switch (kind) {
    case 6:
    case 7: {
        context.DrawClefGlyph(1, small, x, y);
        const int figureY = kind == 6 ? staff.Y(0x800D) : staff.Y(0x7FFA);
        context.DrawTextCentred(x + s, figureY, kSmallTextFont, "8");
        break;
    }
    case 8:
    case 9: {
        context.DrawClefGlyph(2, small, x, y);
        const int figureY = kind == 8 ? staff.Y(0x800C) : staff.Y(0x7FFC);
        context.DrawTextCentred(x + s, figureY, kSmallTextFont, "8");
        break;
    }
    default:
        context.DrawClefGlyph(kind, small, x, y);
        break;
    }
    context.PopColors(1);
}

void PaintClefChunk(CChunk&, CScoreDrawContext&, CHitRect*, unsigned, bool) {
    // TODO: draw through PaintClef at the rectangle's x on the row's staff once the drawing context knows the
    // row's staff (SelectStaff and the page arrangement); until then there is no staff to draw on.
}
