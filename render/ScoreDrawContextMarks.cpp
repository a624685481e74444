// The renderers of what belongs to a measure or a line rather than to a note: staff lines, barlines with
// repeat dots, endings, measure numbers, multi-measure rests, jumps, the text-like marks and lyrics.
#include "render/ScoreDrawContext.h"
#include "render/TextBlock.h"
#include "score/ETextStyleMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace platform;

namespace {

constexpr int kEndingFont = 4;
constexpr int kMeasureNumberFont = 3;
constexpr int kMultiRestFont = 6;
constexpr int kJumpFont = 9;
// Index into the score's text styles; it selects both the font and, in LyricColor, the colour of
// lyrics.
constexpr int kLyricStyle = 1;
// Middle line and half a space above the top line of a five-line staff.
constexpr int32_t kMiddleLine = 0x8004;
constexpr int32_t kAboveTopLine = 0x8009;
constexpr ColorRef kBlack = 0;

// Drops the fraction towards zero, and limits the value first because an out-of-range conversion
// to int is undefined.
int Trunc(double v) {
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

} // namespace

// The score's text styles as a text block reads them.
class CScoreDrawContext::StyleFonts : public ITextStyleFonts {
public:
    explicit StyleFonts(const CETextStyleMgr* styles) : styles_(styles) {}
    int StyleCount() const override { return styles_ ? styles_->GetSize() : 0; }
    // There is no null check here: an index is valid only below StyleCount, which is 0 without a
    // style manager.
    FontDesc StyleFont(int index) const override { return styles_->GetAt(index).GetFontDesc(); }

private:
    const CETextStyleMgr* styles_;
};

// Fills the measure's background if its state asks for one, then draws the lines on top. The order
// matters, since the fill would cover lines drawn earlier.
void CScoreDrawContext::DrawStaffLines(int32_t width, bool measureSign, bool selected, bool error,
                                       bool clear) {
    if (!dc_)
        return;
    const CStaffRecord& r = CurrentRecord();
    const int left = Trunc(zoom * origin * 0.01);
    const int right = left + Trunc(zoom * width * 0.01);
    // Ends on the last line, not below it: five lines with spacing 8 and the top at 100 give 132.
    const int bottom = r.topLine + (r.lines - 1) * r.lineSpacing;
    // At most one background applies: selection wins over error, and error over clearing. Error
    // colouring is left out when printing.
    int slot = -1;
    if (selected)
        slot = kSlotSelectedMeasure;
    else if (error && !printing_)
        slot = kSlotError;
    else if (clear)
        slot = kSlotPageBackground;
    if (slot >= 0) {
        PushSolidColor(SlotColor(slot));
        dc_->Rectangle(Rect{left, r.topLine, right, bottom});
        PopColors(1);
    }
    const int tw = ThinLineWidth();
    for (int i = 0; i < r.lines; ++i) {
        // Each line is a thin rectangle centred on its position. It runs one unit past the right
        // edge so that it meets the lines of the next measure without a gap.
        const int top = r.topLine + i * r.lineSpacing - tw / 2;
        dc_->Rectangle(Rect{left, top, right + 1, top + tw});
    }
    if (measureSign) {
        UseStaffScale();
        DrawMeasureSignGlyph(Trunc((origin + width / 2.0) * zoom * 0.01), StaffPositionToY(kMiddleLine));
    }
}

// Turns a barline kind into strokes and dot columns around the origin, without drawing. Widths and
// gaps scale with zoom but have lower limits, so that the strokes stay separate at small sizes. If
// both line flags are set, the line start wins.
CScoreDrawContext::BarlineGeometry CScoreDrawContext::ComputeBarline(int kind, bool startsLine,
                                                                     bool endsLine) const {
    BarlineGeometry g;
    const int thin = ThinLineWidth();
    const int thick = std::max(3, Trunc(zoom * 2.74));
    const int g1 = std::max(1, Trunc(zoom * 1.82));
    const int g2 = std::max(2, Trunc(zoom * 1.82));
    const int e = std::max(1, (1 + Trunc(zoom * 1.82)) / 2);
    const int t2 = std::max(1, (1 + Trunc(zoom * 0.91)) / 2);
    const int h = std::max(2, (1 + Trunc(zoom * 2.74)) / 2);
    const int o = Trunc(origin * zoom * 0.01);
    // At a line start every double or repeat barline is a plain one; at a line end the right repeats lose
    // their right halves.
    if (startsLine) {
        if (kind >= 2 && kind <= 8)
            kind = 1;
    } else if (endsLine) {
        kind = kind == 4 ? 1 : kind == 6 ? 5 : kind == 7 ? 2 : kind == 8 ? 3 : kind;
    } else if (kind == 7 || kind == 8) {
        // Kinds 7 and 8 combine two barlines: at a line end they become 2 or 3, and within a line
        // the left repeat, 4.
        kind = 4;
    }
    g.kind = kind;
    // No bounds are checked here. Kind 6 needs the most, three strokes and two dot columns, so the
    // arrays must hold at least that many.
    auto stroke = [&](int x, int w) { g.strokes[g.count++] = {x, w}; };
    switch (kind) {
    case 1:
        stroke(o, thin);
        break;
    case 2:
        // Two thin strokes on either side of the origin. With zoom 10, t2 is 5, e is 9 and g1 is
        // 18, so they start at -14 and 9.
        stroke(o - t2 - e, thin);
        stroke(o + g1 - e, thin);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        // The thick stroke is centred on the origin and the rest is placed around it. With zoom 10
        // and origin 0 it covers -14 to 13, a right thin stroke starts at 32 and a left one ends
        // at -32; the dots lie further out at 68 plus the thin width, on either side.
        stroke(o - h, thick);
        if (kind == 4 || kind == 6) {
            stroke(o + h + g1, thin);
            g.dots[g.dotCount++] = o + 2 * g1 + g2 + h + thin;
        }
        if (kind == 3 || kind == 5 || kind == 6)
            stroke(o - h - thin - g1, thin);
        if (kind == 5 || kind == 6)
            g.dots[g.dotCount++] = o - 2 * g1 - g2 - h - thin;
        break;
    default:
        break;
    }
    return g;
}

// Draws the barline through all staves of the line, starting with the current record, which must
// therefore be the line's first staff. Strokes are drawn for every shown staff first, then the
// dots, because the dots need the staff scale.
void CScoreDrawContext::DrawBarline(int kind, bool startsLine, bool endsLine) {
    if (!dc_)
        return;
    if (currentPageSlot < 0 || currentPageSlot >= static_cast<int32_t>(pageSlots_.size()))
        return;
    const auto& records = pageSlots_[static_cast<size_t>(currentPageSlot)].staves;
    const int first = currentStaffRecord;
    if (first < 0 || first >= static_cast<int>(records.size()))
        return;
    const BarlineGeometry g = ComputeBarline(kind, startsLine, endsLine);
    const CStaffRecord& current = records[static_cast<size_t>(first)];
    // The position relative to the staff's left edge, which decides for each staff whether it is
    // shown at this point.
    const int32_t at = origin - current.left;
    // stavesInLine is limited to the records that exist, and a value below 1 counts as one staff.
    const int rows =
        std::min<int>(std::max(1, current.stavesInLine), static_cast<int>(records.size()) - first);
    auto shown = [&](int i) { return !IsOutsideShownRanges(records[static_cast<size_t>(first + i)], at); };
    const int tw = ThinLineWidth();
    for (int i = 0; i < rows; ++i) {
        if (!shown(i))
            continue;
        const CStaffRecord& row = records[static_cast<size_t>(first + i)];
        // j is the number of rows the stroke reaches upwards; 0 keeps it within its own staff. At
        // a line start all staves are joined, elsewhere only those flagged to join the one above.
        int j = 0;
        if (i > 0 && (startsLine || (row.flags & CStaffRecord::kJoinsAbove))) {
            if (shown(i - 1)) {
                j = 1;
            } else {
                // The row above is hidden here, so the search goes further up for a shown one.
                // With rows 1 and 2 hidden, row 3 finds row 0 and j becomes 3. Except at a line
                // start, every row visited must have kMayPass, including the one finally reached;
                // otherwise the stroke stays in its own staff.
                for (int k = i - 2; k >= 0; --k) {
                    if (!startsLine &&
                        !(records[static_cast<size_t>(first + k)].flags & CStaffRecord::kMayPass))
                        break;
                    if (shown(k)) {
                        j = i - k;
                        break;
                    }
                }
            }
        }
        // With j = 0 this is the row itself. Otherwise the stroke starts at the top of the joined
        // staff and crosses it again, which leaves no gap between staves.
        const CStaffRecord& joined = records[static_cast<size_t>(first + i - j)];
        const int top = joined.topLine - tw / 2;
        const int bottom = row.topLine + (row.lines - 1) * row.lineSpacing + tw / 2;
        for (int s = 0; s < g.count; ++s)
            dc_->Rectangle(Rect{g.strokes[s].x, top, g.strokes[s].x + g.strokes[s].width, bottom});
    }
    if (g.dotCount == 0)
        return;
    UseStaffScale();
    for (int i = 0; i < rows; ++i) {
        if (!shown(i))
            continue;
        const CStaffRecord& row = records[static_cast<size_t>(first + i)];
        const int sp = row.lineSpacing;
        for (int d = 0; d < g.dotCount; ++d) {
            // The dots sit in the second and third space from the top: with spacing 8, 12 and 20
            // below the top line, on either side of a five-line staff's middle line at 16.
            DrawDotGlyph(g.dots[d], row.topLine + sp / 2 + sp);
            DrawDotGlyph(g.dots[d], row.topLine + sp / 2 + 2 * sp);
        }
    }
}

// The same barline may be handled at the end of one line and the start of the next. An ending
// therefore begins only where the line goes on, and closes only where it does not just start.
void CScoreDrawContext::DrawEndingMarks(bool atLineStart, bool atLineEnd, uint32_t numbers, bool endHook) {
    if (!dc_)
        return;
    const int x = Trunc(zoom * origin * 0.01);
    const int tw = ThinLineWidth();
    if (numbers != 0 && !atLineEnd)
        DrawEndingStart(x, numbers, tw);
    // The closing hook is moved left by at least one unit, so that it does not run into an ending
    // that starts at the same barline.
    if (endHook && !atLineStart)
        DrawEndingEnd(x - std::max(1, Trunc(zoom * 1.82)), tw);
}

// Bit i stands for ending i + 1, so the value 5 gives " 1. 3.". Each number brings its own leading
// space, which also keeps the first one off the vertical stroke.
std::string CScoreDrawContext::EndingText(uint32_t numbers) {
    std::string text;
    char buffer[16];
    for (int i = 0; i < 32; ++i)
        if (numbers & (1u << i)) {
            std::snprintf(buffer, sizeof buffer, " %i.", i + 1);
            text += buffer;
        }
    return text;
}

// All heights are measured from the top line, multiplying before dividing to keep the rounding
// small. With the top at 100 and spacing 8, the text is at 96, the horizontal bar at 82 and the
// vertical stroke ends at 99.
void CScoreDrawContext::DrawEndingStart(int x, uint32_t numbers, int w) {
    if (!dc_)
        return;
    UseStaffScale();
    const CStaffRecord& r = CurrentRecord();
    const int top = r.topLine, sp = r.lineSpacing;
    DrawTextLeft(x, (2 * top - sp) / 2, kEndingFont, EndingText(numbers));
    const int barTop = (4 * top - 9 * sp) / 4;
    dc_->Rectangle(Rect{x, barTop, x + w, (8 * top - sp) / 8});
    dc_->Rectangle(Rect{x, barTop, x + 2 * sp, barTop + w});
}

// Mirrors DrawEndingStart, with the bar running two spaces to the left. Both must use the same
// barTop formula, or the two ends of a bracket would stand at different heights.
void CScoreDrawContext::DrawEndingEnd(int x, int w) {
    if (!dc_)
        return;
    const CStaffRecord& r = CurrentRecord();
    const int top = r.topLine, sp = r.lineSpacing;
    const int barTop = (4 * top - 9 * sp) / 4;
    dc_->Rectangle(Rect{x, barTop, x + w, (8 * top - sp) / 8});
    dc_->Rectangle(Rect{x - 2 * sp, barTop, x, barTop + w});
}

// Numbers of 0 or less are not shown. The others are centred on the measure's left edge, half a
// space above the top line.
void CScoreDrawContext::DrawMeasureNumber(int n) {
    if (!dc_ || n <= 0)
        return;
    UseStaffScale();
    const CStaffRecord& r = CurrentRecord();
    char text[16];
    std::snprintf(text, sizeof text, "%i", n);
    DrawTextCentred(Trunc(origin * zoom * 0.01), (2 * r.topLine - r.lineSpacing) / 2, kMeasureNumberFont,
                    text);
}

void CScoreDrawContext::DrawMultiRest(int32_t x, int count) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawMultiRestGlyph(DevX(x), StaffPositionToY(kMiddleLine));
    char text[16];
    std::snprintf(text, sizeof text, "%i", count);
    DrawTextCentred(DevX(x), StaffPositionToY(kAboveTopLine), kMultiRestFont, text);
}

// Kinds 1 to 5 and 7 are phrases set right-aligned, ending one space past x, so they extend back
// into the measure. Kinds 11 and 12 are short forms centred on x, and 6, 8 and 9 have renderers of
// their own. Any other kind draws nothing.
void CScoreDrawContext::DrawJump(int32_t x, int32_t finePosition, int kind) {
    if (!dc_)
        return;
    UseStaffScale();
    const int y = StaffPositionToYFine(finePosition);
    const int xc = DevX(x);
    const int sp = CurrentRecord().lineSpacing;
    switch (kind) {
    case 1:
        return DrawTextRight(xc + sp, y, kJumpFont, "d.c. al coda");
    case 2:
        return DrawTextRight(xc + sp, y, kJumpFont, "d.s. al coda");
    case 3:
        return DrawTextRight(xc + sp, y, kJumpFont, "d.c. al fine");
    case 4:
        return DrawTextRight(xc + sp, y, kJumpFont, "d.c. al segno");
    case 5:
        return DrawTextRight(xc + sp, y, kJumpFont, "Fine");
    case 7:
        return DrawTextRight(xc + sp, y, kJumpFont, "d.s. al fine");
    case 11:
        return DrawTextCentred(xc, y, kJumpFont, "D.C.");
    case 12:
        return DrawTextCentred(xc, y, kJumpFont, "D.S.");
    case 6:
        return DrawSegnoGlyph(xc, y);
    case 8:
        return DrawCodaGlyph(xc, y);
    case 9:
        return DrawToCoda(xc, y);
    default:
        return;
    }
}

// This and the mark renderers below follow one pattern: the staff scale is set first, since the
// glyph and text calls draw at the scale in effect, and then the position is converted for the
// current staff.
void CScoreDrawContext::DrawDynamicMark(int32_t x, int32_t finePosition, int kind) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawDynamicText(DevX(x), StaffPositionToYFine(finePosition), kind);
}

void CScoreDrawContext::DrawDynamicStringMark(int32_t x, int32_t finePosition, const std::string& text) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawDynamicString(DevX(x), StaffPositionToYFine(finePosition), text);
}

void CScoreDrawContext::DrawTempoWordMark(int32_t x, int32_t finePosition, int kind) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawTempoWord(DevX(x), StaffPositionToYFine(finePosition), kind);
}

void CScoreDrawContext::DrawTempoStringMark(int32_t x, int32_t finePosition, const std::string& text) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawTempoString(DevX(x), StaffPositionToYFine(finePosition), text);
}

void CScoreDrawContext::DrawExpressionMark(int32_t x, int32_t finePosition, const std::string& text) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawExpressionString(DevX(x), StaffPositionToYFine(finePosition), text);
}

void CScoreDrawContext::DrawBreathMark(int32_t x, int32_t finePosition) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawBreathGlyph(DevX(x), StaffPositionToYFine(finePosition));
}

void CScoreDrawContext::DrawPedalMark(int32_t x, int32_t finePosition, int kind) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawPedalGlyph(DevX(x), StaffPositionToYFine(finePosition), kind);
}

void CScoreDrawContext::DrawRehearsalMark(int32_t x, int32_t finePosition, int n) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawRehearsalGlyph(DevX(x), StaffPositionToYFine(finePosition), n, alternateRehearsalGlyphs);
}

// The mark is set at three quarters of the staff's size. Multiplying first keeps precision: a
// spacing of 10 gives 7, not 6 or 0.
void CScoreDrawContext::DrawMetronomeMarkAt(int32_t x, int32_t finePosition, int value, int dots, int tempo) {
    if (!dc_)
        return;
    UseStaffScale(CurrentRecord().lineSpacing * 3 / 4);
    DrawMetronomeMark(DevX(x), StaffPositionToYFine(finePosition), value, dots, tempo);
}

// No staff scale is set here, unlike for the marks above: the text block takes its size from the
// style's font and the zoom. The font adapter is declared before the block, so it outlives it.
void CScoreDrawContext::DrawTextChunk(int32_t x, int32_t finePosition, const std::vector<std::string>& lines,
                                      int style) {
    if (!dc_)
        return;
    StyleFonts fonts(textStyles_);
    CTextBlock block(dc_, &lines, style, &fonts, zoom, false);
    block.Draw(DevX(x), StaffPositionToYFine(finePosition));
}

// Measures the height d of one empty lyric line and places each verse that far below the one
// before. k raises the line by eighths of d: with the position at 200, d = 16, k = 2 and verse 1,
// the result is 200 - 4 + 16 = 212. Without a device context d is 0 and all verses share one
// height.
int32_t CScoreDrawContext::LyricBaseline(int32_t finePosition, int verse, int k) {
    int d = 0;
    if (dc_) {
        StyleFonts fonts(textStyles_);
        const std::vector<std::string> empty{std::string()};
        CTextBlock block(dc_, &empty, kLyricStyle, &fonts, zoom, true);
        d = block.GetHeight();
    }
    return Trunc(StaffPositionToYFineExact(finePosition) - (k * d) / 8 + double(verse) * d);
}

// Lyrics are black when printing, and also when the score has no style at the lyric index.
ColorRef CScoreDrawContext::LyricColor() const {
    if (printing_ || !textStyles_ || textStyles_->GetSize() <= kLyricStyle)
        return kBlack;
    return textStyles_->GetAt(kLyricStyle).colour;
}

// Uses the same baseline as DrawLyricFiller, so syllables and the fillers between them line up.
void CScoreDrawContext::DrawLyric(int32_t x, int32_t finePosition, int verse, int k,
                                  const std::vector<std::string>& lines) {
    if (!dc_)
        return;
    const int y = LyricBaseline(finePosition, verse, k);
    StyleFonts fonts(textStyles_);
    CTextBlock block(dc_, &lines, kLyricStyle, &fonts, zoom, true);
    PushTextColor(LyricColor());
    block.Draw(DevX(x), y);
    PopTextColors(1);
}

// Fills the space between x1 and x2 with repeated copies of a short text, drawn as one string. The
// width of one copy is measured first, because both the count and the snapping depend on it.
void CScoreDrawContext::DrawLyricFiller(int32_t x1, int32_t x2, int32_t finePosition, int verse, int k,
                                        const std::string& filler, bool snap) {
    if (!dc_)
        return;
    int l = DevX(x1);
    const int y = LyricBaseline(finePosition, verse, k);
    StyleFonts fonts(textStyles_);
    const std::vector<std::string> one{filler};
    int t = 0;
    {
        CTextBlock probe(dc_, &one, kLyricStyle, &fonts, zoom, true);
        t = probe.MeasureLine(0);
    }
    // An empty or unmeasurable filler would divide by zero in the steps below.
    if (t <= 0)
        return;
    const double u = (double(x2) + origin) * zoom * 0.01;
    int v;
    if (snap) {
        // Snapping puts both ends on multiples of t, so pieces drawn separately share one grid.
        // With t = 10, a start of 23 becomes 30 and an end of 57 becomes 50. A start already on
        // the grid still moves on by a full copy. Adding t before the second remainder keeps it
        // non-negative for coordinates left of zero.
        l = l + t - ((l % t) + t) % t;
        v = Trunc(u) - ((Trunc(u) % t) + t) % t;
    } else {
        v = Trunc(u);
    }
    // The loop draws n + 1 copies: from 30 to 50 with t = 10, n is 2 and three copies are set.
    // Division drops the fraction towards zero, so an unsnapped space slightly shorter than
    // nothing still gets one copy, while a distance of -t or less gets none.
    const int n = (v - l) / t;
    std::string text;
    // The copies never outrun the page: a damaged length is cut at what a line can hold.
    for (int i = 0; n >= 0 && i <= n && i < 4096; ++i)
        text += filler;
    const std::vector<std::string> lines{text};
    CTextBlock block(dc_, &lines, kLyricStyle, &fonts, zoom, false);
    PushTextColor(LyricColor());
    block.Draw(l, y);
    PopTextColors(1);
}

// The wave may span two staves, so each end is converted with its own staff selected. The scale is
// set while the first staff is current, and therefore follows that one. Without either row nothing
// is drawn.
void CScoreDrawContext::DrawArpeggio(int32_t x, const CBlockStaffRow* firstRow, int32_t firstPosition,
                                     const CBlockStaffRow* lastRow, int32_t lastPosition, bool arrow) {
    if (!dc_ || !firstRow || !lastRow)
        return;
    const CBlockStaffRow* remembered = currentStaff_;
    const int xd = DevX(x);
    SelectStaff(firstRow);
    UseStaffScale();
    const int top = StaffPositionToYFine(firstPosition);
    SelectStaff(lastRow);
    const int bottom = StaffPositionToYFine(lastPosition);
    DrawArpeggioWave(xd, top, bottom, arrow);
    // The caller's staff is selected again, because later marks convert their positions with the
    // current staff.
    SelectStaff(remembered);
}
