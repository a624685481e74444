#include "notation/BarlineChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/SystemBlock.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <string>

namespace {

// Fonts of the measure number and of the volta's figures.
constexpr int kNumberFont = 3;
constexpr int kVoltaFont = 4;

// The strokes of a barline, all measured in the thin line's width: a thick line is three thin ones, the
// gaps two; `x` is the barline's place.
struct BarlinePen {
    CScoreDrawContext& context;
    const CSignStaff& staff;
    platform::ColorRef color;
    int thin;

    int Thick() const { return std::max(3, 3 * thin); }
    int Gap() const { return std::max(1, 2 * thin); }
    int WideGap() const { return std::max(2, 2 * thin); }
    int HalfGap() const { return std::max(1, (1 + 2 * thin) / 2); }
    int HalfThin() const { return std::max(1, (1 + thin) / 2); }
    int HalfThick() const { return std::max(2, (1 + 3 * thin) / 2); }

    void Line(int left, int width) const {
        if (auto* dc = context.DC())
            dc->FillSolidRect(platform::Rect(left, staff.top, left + width, staff.Y(0x8000) + thin), color);
    }
    // In the middle of the second and third spaces from the top.
    void Dots(int x) const {
        context.DrawDotGlyph(x, staff.Y(0x8005));
        context.DrawDotGlyph(x, staff.Y(0x8003));
    }
    void Draw(int type, int x) const {
        const int h = HalfThick();
        switch (type) {
        case CBarlineChunk::kDouble:
            Line(x - HalfThin() - HalfGap(), thin);
            Line(x + Gap() - HalfGap(), thin);
            return;
        case CBarlineChunk::kEnding:
        case CBarlineChunk::kLeftRepeat:
        case CBarlineChunk::kRightRepeat:
        case CBarlineChunk::kDoubleRepeat:
            Line(x - h, Thick());
            break;
        default:
            Line(x, thin);
            return;
        }
        if (type == CBarlineChunk::kLeftRepeat || type == CBarlineChunk::kDoubleRepeat) {
            Line(x + h + Gap(), thin);
            Dots(x + 2 * Gap() + WideGap() + h + thin);
        }
        if (type != CBarlineChunk::kLeftRepeat)
            Line(x - h - thin - Gap(), thin);
        if (type == CBarlineChunk::kRightRepeat || type == CBarlineChunk::kDoubleRepeat)
            Dots(x - 2 * Gap() - WideGap() - h - thin);
    }
};

} // namespace

void PaintBarline(CScoreDrawContext& context, const CBarlineChunk& barline, int x, const CSignStaff& staff,
                  uint32_t entryFlags, bool lineStart, bool lineEnd, int numberMode, bool numberFirstMeasure,
                  unsigned stateFlags) {
    const unsigned flags = stateFlags | kDrawActiveStaff | (barline.IsHidden() ? kDrawHidden : 0u);
    context.PushColors(flags, -1);
    const int s = staff.lineSpacing;
    const BarlinePen pen{context, staff, context.GetColor(-1, flags), std::max(1, context.lineWidth)};
    pen.Draw(CBarlineChunk::AppearanceOf(barline.GetDrawType(entryFlags), lineStart, lineEnd), x);

    // Numbers and volta figures stand half a spacing above the top line.
    const int textY = staff.top - s / 2;
    const int32_t number =
        barline.GetDrawnMeasureNumber(entryFlags, lineStart, lineEnd, numberMode, numberFirstMeasure);
    if (number > 0)
        context.DrawTextCentred(x, textY, kNumberFont, std::to_string(number));

    // The volta: an opening bracket with its figures unless at a line end, a closing hook unless at a
    // line start. The hook rises from an eighth of a spacing above the top line to 2 1/4 spacings above
    // it and reaches two spacings sideways.
    const int32_t mask = barline.GetDrawnAltNumber(lineStart);
    const bool closes = barline.GetAltEnd() && (entryFlags & CBarlineChunk::kEntryRepeatStart) == 0;
    const int hookBottom = (8 * staff.top - s) / 8;
    const int hookTop = (4 * staff.top - 9 * s) / 4;
    const int w = pen.thin;
    if (auto* dc = context.DC()) {
        if (mask != 0 && !lineEnd) {
            context.DrawTextLeft(x, textY, kVoltaFont, CBarlineChunk::VoltaText(mask));
            dc->FillSolidRect(platform::Rect(x, hookTop, x + w, hookBottom), pen.color);
            dc->FillSolidRect(platform::Rect(x, hookTop, x + 2 * s, hookTop + w), pen.color);
        }
        if (closes && !lineStart) {
            const int end = x - pen.Gap();
            dc->FillSolidRect(platform::Rect(end, hookTop, end + w, hookBottom), pen.color);
            dc->FillSolidRect(platform::Rect(end - 2 * s, hookTop, end, hookTop + w), pen.color);
        }
    }
    context.PopColors(1);
}

void PaintBarlineChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& barline = static_cast<CBarlineChunk&>(chunk);
    if (rect == nullptr || rect->row == nullptr)
        return;
    // A barline runs through every staff of its line from the first row down: the other rows' areas of
    // the same barline draw nothing.
    const CSystemBlock* block = rect->row->GetBlock();
    if (block != nullptr && block->GetFirstRow() != rect->row)
        return;
    const uint32_t entry = rect->flags;
    const bool lineStart = (entry & CBarlineChunk::kEntryRowStart) != 0;
    const bool lineEnd = (entry & CBarlineChunk::kEntryLineEnd) != 0;
    unsigned flags = stateFlags | kDrawActiveStaff | (barline.IsHidden() ? kDrawHidden : 0u);
    if (barline.IsSelected())
        flags |= kDrawSelected;
    const int32_t rowOrigin = context.origin;
    context.origin = rowOrigin + rect->value;
    context.PushColors(flags, -1);
    context.DrawBarline(barline.GetDrawType(entry), lineStart, lineEnd);
    const bool repeatArea = (entry & CBarlineChunk::kEntryRepeatStart) != 0;
    context.DrawEndingMarks(lineStart, lineEnd, static_cast<uint32_t>(barline.GetDrawnAltNumber(lineStart)),
                            barline.GetAltEnd() && !repeatArea);
    const int mode = context.DocumentPref(DocPref::kMeasureNumbers);
    const bool numberFirst = prefs::GetPrefBool(context.Document(), DocPref::kNumberFirstMeasure);
    context.DrawMeasureNumber(barline.GetDrawnMeasureNumber(entry, lineStart, lineEnd, mode, numberFirst));
    context.PopColors(1);
    context.origin = rowOrigin;
}
