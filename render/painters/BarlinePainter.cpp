#include "notation/BarlineChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

#include <algorithm>
#include <string>

namespace {

// Fonts of the measure number and of the volta's figures.
constexpr int kNumberFont = 3;
constexpr int kVoltaFont = 4;

struct BarlinePen {
    CScoreDrawContext& context;
    const CSignStaff& staff;
    platform::ColorRef color;
    int thin;
    int thick;
    int gap;

    void Line(int x, int width) const {
        if (auto* dc = context.DC())
            dc->FillSolidRect(platform::Rect(x, staff.top, x + width, staff.Y(0x8000) + thin), color);
    }
    void Dots(int x) const {
        context.DrawDotGlyph(x, staff.Y(0x8005));
        context.DrawDotGlyph(x, staff.Y(0x8003));
    }
    // Left repeat: thick, thin, dots after; right repeat mirrored.
    void LeftRepeat(int x) const {
        Line(x, thick);
        Line(x + thick + gap, thin);
        Dots(x + thick + 2 * gap + thin);
    }
    void RightRepeat(int x) const {
        Line(x - thick, thick);
        Line(x - thick - gap - thin, thin);
        Dots(x - thick - 2 * gap - thin);
    }
};

} // namespace

void PaintBarline(CScoreDrawContext& context, const CBarlineChunk& barline, int x, const CSignStaff& staff,
                  uint32_t entryFlags, bool lineStart, bool lineEnd, int numberMode, bool numberFirstMeasure,
                  unsigned stateFlags) {
    const unsigned flags = stateFlags | kDrawActiveStaff | (barline.IsHidden() ? kDrawHidden : 0u);
    context.PushColors(flags, -1);
    const int s = staff.lineSpacing;
    const BarlinePen pen{context,
                         staff,
                         context.GetColor(-1, flags),
                         std::max(1, context.lineWidth),
                         std::max(3, s / 2),
                         std::max(2, s / 3)};
    switch (CBarlineChunk::AppearanceOf(barline.GetDrawType(entryFlags), lineStart, lineEnd)) {
    case CBarlineChunk::kDouble:
        pen.Line(x - pen.thin - pen.gap, pen.thin);
        pen.Line(x, pen.thin);
        break;
    case CBarlineChunk::kEnding:
        pen.Line(x - pen.thick - pen.gap - pen.thin, pen.thin);
        pen.Line(x - pen.thick, pen.thick);
        break;
    case CBarlineChunk::kLeftRepeat:
        pen.LeftRepeat(x);
        break;
    case CBarlineChunk::kRightRepeat:
        pen.RightRepeat(x);
        break;
    case CBarlineChunk::kDoubleRepeat:
        pen.RightRepeat(x);
        pen.Line(x + pen.gap, pen.thin);
        pen.Dots(x + 2 * pen.gap + pen.thin + s / 2);
        break;
    default:
        pen.Line(x, pen.thin);
        break;
    }

    const int32_t number =
        barline.GetDrawnMeasureNumber(entryFlags, lineStart, lineEnd, numberMode, numberFirstMeasure);
    if (number > 0)
        context.DrawTextLeft(x, staff.Y(0x800B), kNumberFont, std::to_string(number));

    // The volta: an opening bracket with its figures unless at a line end, a closing hook unless at a
    // line start.
    const int32_t mask = barline.GetDrawnAltNumber(lineStart);
    const bool closes = barline.GetAltEnd() && (entryFlags & CBarlineChunk::kEntryRepeatStart) == 0;
    const int bracketY = staff.Y(0x8010);
    const int hook = 2 * s;
    if (auto* dc = context.DC()) {
        if (mask != 0 && !lineEnd) {
            dc->FillSolidRect(platform::Rect(x, bracketY, x + pen.thin, bracketY + hook), pen.color);
            dc->FillSolidRect(platform::Rect(x, bracketY, x + 4 * s, bracketY + pen.thin), pen.color);
            context.DrawTextLeft(x, bracketY + s * 3 / 2, kVoltaFont, CBarlineChunk::VoltaText(mask));
        }
        if (closes && !lineStart) {
            dc->FillSolidRect(platform::Rect(x - 4 * s, bracketY, x, bracketY + pen.thin), pen.color);
            dc->FillSolidRect(platform::Rect(x - pen.thin, bracketY, x, bracketY + hook), pen.color);
        }
    }
    context.PopColors(1);
}

void PaintBarlineChunk(CChunk&, CScoreDrawContext&, CHitRect*, unsigned, bool) {
    // TODO: draw through PaintBarline for the first regular row of the system block, with the document's
    // measure-number preferences, once the line layout (CSystemBlock) and the context's staff selection
    // exist; the jumps are drawn after it when asked.
}
