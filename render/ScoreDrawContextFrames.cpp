// What the drawing context draws of pages and lines itself: the paper with its shadow, the margins, page
// numbers, title and composer, the scanned page image, system brackets and braces, and staff names.
#include "render/ScoreDrawContext.h"

#include "render/GlyphTable.h"
#include "render/TextBlock.h"
#include "score/ETextStyleMgr.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using platform::ColorRef;

namespace {

// The grey of a page's shadow.
constexpr ColorRef kShadowColor = 0x888888;
// The outline of the paper.
constexpr ColorRef kOutlineColor = 0x000000;
// Fonts of the page number; the number's font scale is zoom x this.
constexpr int kPageNumberFont = 11;
constexpr double kPageNumberScale = 10.0;
// Text styles of the title, the composer and staff names.
constexpr int kTitleStyle = 2;
constexpr int kComposerStyle = 3;
constexpr int kStaffNameStyle = 4;
// Abbreviated staff names are drawn at three quarters of the zoom.
constexpr double kAbbreviatedScale = 0.75;
// Bracket bar unit (zoom x this) and the hooks' font scale (zoom x this).
constexpr double kBracketUnit = 2.74;
constexpr double kBracketHookScale = 9.14;
// The brace's character width is zoom x this.
constexpr double kBraceWidth = 15.24;

// Rounds toward zero, so 2.7 gives 2 and -2.7 gives -2. The clamp comes before the cast because
// converting a double outside the int32 range is undefined; an oversized coordinate ends at the
// limit instead.
int32_t Trunc(double value) {
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Adapter that lets CTextBlock read fonts from the score's style manager. It keeps a plain pointer
// and owns nothing, so the manager must outlive it.
class StyleTable : public ITextStyleFonts {
public:
    explicit StyleTable(const CETextStyleMgr* styles) : styles_(styles) {}
    int StyleCount() const override { return styles_ ? styles_->GetSize() : 0; }
    // Unlike StyleCount, this does not test for a null manager or check the index; the drawing
    // methods call RequireStyles before they build a table.
    platform::FontDesc StyleFont(int index) const override { return styles_->GetAt(index).GetFontDesc(); }

private:
    const CETextStyleMgr* styles_;
};

// Takes a count, not an index, so callers pass style + 1: staff names use style 4 and need at
// least 5 entries. Callers run it before their DC checks, so a table that is too short throws even
// when nothing would be drawn.
void RequireStyles(const CETextStyleMgr* styles, int count) {
    if (!styles || styles->GetSize() < count)
        throw std::invalid_argument("the score's text-style table lacks a style");
}

} // namespace

void CScoreDrawContext::DrawPageFrame(const CPageLayout* page, bool imageBackground) {
    const int slot = FindPageSlot(page);
    if (slot < 0)
        return;
    // Set before the DC test, so the page becomes current even when nothing can be drawn.
    // DrawTitle and DrawComposer take no page argument and rely on this slot.
    currentPageSlot = slot;
    if (!dc_)
        return;
    const CPageSlot& s = pageSlots_[static_cast<size_t>(slot)];
    const int left = ToDevice(s.left);
    // The scaled width is added to the scaled left edge, rather than scaling s.right itself, so
    // the paper's device width does not vary with where the page lies. DrawPageImage computes its
    // rectangle the same way and must stay in step with this.
    const int right = left + ToDevice(s.right - s.left);
    const int top = ToDevice(s.top);
    const int bottom = top + ToDevice(s.bottom - s.top);
    PushPen(kOutlineColor, 1);
    PushBrush(imageBackground ? SlotColor(kSlotImagePageBackground) : GetColor(-1, kDrawErase, 0));
    dc_->Rectangle(platform::Rect(left, top, right, bottom));
    PopPens(1);
    PopBrushes(1);
    // The added 1 keeps a shadow visible when the scaled part truncates to 0. With pageShadow 4
    // and zoom 50 the shadow is 1 + 2 = 3 pixels.
    const int shadow = 1 + Trunc(pageShadow * zoom * 0.01);
    // Both strips start one shadow width in from the paper's corner, which gives the offset look.
    // They overlap in the bottom right corner, harmlessly, as they share one opaque colour.
    dc_->FillSolidRect(platform::Rect(left + shadow, bottom, right + shadow, bottom + shadow), kShadowColor);
    dc_->FillSolidRect(platform::Rect(right, top + shadow, right + shadow, bottom + shadow), kShadowColor);
}

void CScoreDrawContext::DrawMargins(const CPageLayout* page, int32_t topMargin, int32_t bottomMargin,
                                    int32_t leftMargin, int32_t rightMargin) {
    const CPageSlot* s = GetPageSlot(FindPageSlot(page));
    if (!dc_ || !s)
        return;
    // Widening to double before adding keeps the sum of edge and margin from overflowing int32;
    // truncation then happens once, on the final device value.
    const int left = Trunc((double(s->left) + leftMargin) * zoom * 0.01);
    const int top = Trunc((double(s->top) + topMargin) * zoom * 0.01);
    const int width = Trunc((double(s->right) - s->left - leftMargin - rightMargin) * zoom * 0.01);
    const int height = Trunc((double(s->bottom) - s->top - topMargin - bottomMargin) * zoom * 0.01);
    PushPen(SlotColor(kSlotMargins), 1);
    dc_->MoveTo(left, top);
    dc_->LineTo(left, top + height);
    dc_->LineTo(left + width, top + height);
    dc_->LineTo(left + width, top);
    dc_->LineTo(left, top);
    PopPens(1);
}

// The margin is measured inward from the top or bottom edge of the page, and y is handed on as the
// text position. A negative alignment puts the number at the left margin, a positive one at the
// right margin, and 0 centres it between the two margins, not on the paper.
void CScoreDrawContext::DrawPageNumber(const CPageLayout* page, bool atTop, int32_t margin,
                                       int32_t leftMargin, int32_t rightMargin, int alignment, int number) {
    const CPageSlot* s = GetPageSlot(FindPageSlot(page));
    if (!dc_ || !s)
        return;
    PushSolidColor(DefaultColor());
    fontSet.SetDC(dc_, Trunc(zoom * kPageNumberScale));
    const int y = atTop ? Trunc((double(s->top) + margin) * zoom * 0.01)
                        : Trunc((double(s->bottom) - margin) * zoom * 0.01);
    const int left = Trunc((double(s->left) + leftMargin) * zoom * 0.01);
    const int right = left + Trunc((double(s->right) - s->left - leftMargin - rightMargin) * zoom * 0.01);
    const std::string text = std::to_string(number);
    if (alignment < 0)
        DrawTextLeft(left, y, kPageNumberFont, text);
    else if (alignment > 0)
        DrawTextRight(right, y, kPageNumberFont, text);
    else
        DrawTextCentred(left + (right - left) / 2, y, kPageNumberFont, text);
    PopColors(1);
}

// Centres one line on the full paper width, ignoring the side margins. y counts from the top
// margin and marks the bottom of the text, since the block's height is subtracted.
void CScoreDrawContext::DrawTitle(int32_t y, const std::string& text) {
    RequireStyles(textStyles_, kTitleStyle + 1);
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    if (!dc_ || !s)
        return;
    const StyleTable styles(textStyles_);
    const std::vector<std::string> lines{text};
    // The block is given pointers to lines and styles, so both are locals declared ahead of it and
    // destroyed after it.
    CTextBlock block(dc_, &lines, kTitleStyle, &styles, zoom, false);
    const int w = block.MeasureLine(0);
    // With page edges 0 and 2000, zoom 100 and a text width of 301, x is 1000 - 150 = 850.
    const int x = Trunc(((double(s->left) + s->right) / 2) * zoom * 0.01) - w / 2;
    const int top = Trunc((double(y) + s->top + s->topMargin) * zoom * 0.01) - block.GetHeight();
    PushTextColor(textStyles_->GetAt(kTitleStyle).colour);
    block.Draw(x, top);
    PopTextColors(1);
}

// Works like DrawTitle, but the line ends at the right margin: its measured width is subtracted
// from that edge. y again marks the bottom of the text.
void CScoreDrawContext::DrawComposer(int32_t y, const std::string& text) {
    RequireStyles(textStyles_, kComposerStyle + 1);
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    if (!dc_ || !s)
        return;
    const StyleTable styles(textStyles_);
    const std::vector<std::string> lines{text};
    CTextBlock block(dc_, &lines, kComposerStyle, &styles, zoom, false);
    const int w = block.MeasureLine(0);
    const int x = Trunc((double(s->right) - s->rightMargin) * zoom * 0.01) - w;
    const int top = Trunc((double(y) + s->top + s->topMargin) * zoom * 0.01) - block.GetHeight();
    PushTextColor(textStyles_->GetAt(kComposerStyle).colour);
    block.Draw(x, top);
    PopTextColors(1);
}

// Copies the scan pixel for pixel, without scaling, so the bitmap must already have been made for
// the current zoom. Only the part inside both the page and the clip is converted, which keeps
// small repaints cheap.
void CScoreDrawContext::DrawPageImage(const CPageLayout* page, const platform::Bitmap& bitmap,
                                      const platform::Rect& clip) {
    const CPageSlot* s = GetPageSlot(FindPageSlot(page));
    if (!dc_ || !s || bitmap.IsNull())
        return;
    const int left = ToDevice(s->left);
    const int top = ToDevice(s->top);
    const platform::Rect pageRect(left, top, left + ToDevice(s->right - s->left),
                                  top + ToDevice(s->bottom - s->top));
    const int l = std::max(pageRect.left, clip.left);
    const int t = std::max(pageRect.top, clip.top);
    const int r = std::min(pageRect.right, clip.right);
    const int b = std::min(pageRect.bottom, clip.bottom);
    if (r <= l || b <= t)
        return;
    // Offset of the visible part within the bitmap: a page starting at 100 with a clip starting at
    // 150 reads from column 50. If the bitmap ends before that column, w turns out zero or
    // negative and the method returns.
    const int sx = l - pageRect.left;
    const int sy = t - pageRect.top;
    const int w = std::min(r - l, bitmap.Width() - sx);
    const int h = std::min(b - t, bitmap.Height() - sy);
    if (w <= 0 || h <= 0)
        return;
    // White is left transparent: the paper and what is drawn under the scan show through it.
    QImage part = bitmap.Image().copy(sx, sy, w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y) {
        // The cast to QRgb holds only because the copy was converted to 32-bit ARGB. The test
        // masks out alpha and matches pure white alone, so 0xFEFEFE stays opaque; the caller's
        // bitmap is not changed.
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF)
                line[x] = 0;
    }
    dc_->BitBlt(l, t, w, h, platform::Bitmap(std::move(part)), 0, 0);
}

// Returns the bracket's left edge, or x unchanged without a DC, so callers can work out the space
// used by subtraction.
int CScoreDrawContext::DrawSystemBracket(int x, int top, int bottom) {
    if (!dc_)
        return x;
    // At zoom 10 the unit is 27, and the bar runs from x - 81 to x - 54, leaving two units free
    // before the staff. The minimum of 1 keeps the bar from vanishing at tiny zooms.
    const int b = std::max(1, Trunc(zoom * kBracketUnit));
    PushColors(kDrawActiveStaff, -1);
    dc_->FillSolidRect(platform::Rect(x - 3 * b, top, x - 2 * b, bottom), GetColor(-1, kDrawActiveStaff, 0));
    fontSet.SetDC(dc_, Trunc(zoom * kBracketHookScale));
    DrawBracketHookGlyph(true, x - 3 * b, top);
    DrawBracketHookGlyph(false, x - 3 * b, bottom);
    PopColors(1);
    // The hooks start at the bar and turn right.
    return x - 3 * b;
}

// Returns the width taken to the left of the staff, or 0 if either row has no record. The
// selection is left on the last row.
int CScoreDrawContext::DrawSystemBracketBetween(const CBlockStaffRow* first, const CBlockStaffRow* last) {
    SelectStaff(first);
    const CStaffRecord* a = GetCurrentStaffRecord();
    if (!a)
        return 0;
    // The record's left is in score units and needs the zoom, whereas topLine is used as a device
    // value already. Both are read before SelectStaff moves on to the last row.
    const int x = Trunc(a->left * zoom * 0.01);
    const int top = a->topLine;
    SelectStaff(last);
    const CStaffRecord* z = GetCurrentStaffRecord();
    if (!z)
        return 0;
    // The bottom line lies lines - 1 spacings below the top one: topLine 200 with 5 lines spaced
    // 10 apart gives 240.
    return std::max(0, x - DrawSystemBracket(x, top, z->topLine + (z->lines - 1) * z->lineSpacing));
}

int CScoreDrawContext::DrawBraceBetween(const CBlockStaffRow* first, const CBlockStaffRow* last,
                                        bool besideBracket) {
    SelectStaff(first);
    const CStaffRecord* a = GetCurrentStaffRecord();
    if (!a)
        return 0;
    const int left = Trunc(a->left * zoom * 0.01);
    int x = left;
    // The bracket takes up three units, so moving four leaves a gap of one. The shift must use the
    // same unit as DrawSystemBracket, and it is included in the returned width because that is
    // measured from the staff's edge.
    if (besideBracket)
        x -= 4 * std::max(1, Trunc(zoom * kBracketUnit));
    const int top = a->topLine;
    SelectStaff(last);
    const CStaffRecord* z = GetCurrentStaffRecord();
    if (!z)
        return 0;
    return std::max(0, left - DrawBrace(x, top, z->topLine + (z->lines - 1) * z->lineSpacing));
}

int CScoreDrawContext::DrawBrace(int x, int top, int bottom) {
    if (!dc_ || bottom <= top)
        return x;
    platform::FontDesc desc;
    desc.faceName = "Times New Roman";
    // The font height follows the span at a ratio of 10 to 9, so a span of 180 asks for -200. The
    // 64-bit arithmetic keeps the multiplication from overflowing.
    desc.height = -static_cast<int32_t>((int64_t(bottom) - top) * 10 / 9);
    // The width depends on zoom alone, so a brace across more staves gets taller without getting
    // broader.
    desc.width = Trunc(zoom * kBraceWidth);
    platform::FontRef font = platform::Font::Create(desc);
    if (!font)
        return x;
    const platform::FontRef previous = dc_->SelectFont(font);
    const platform::BkMode mode = dc_->SetBkMode(platform::BkMode::Transparent);
    const unsigned align = dc_->SetTextAlign(platform::kAlignBaseline | platform::kAlignRight);
    platform::GlyphMetrics metrics;
    const bool measured = dc_->GetGlyphMetrics('{', metrics);
    const int originY = measured ? metrics.originY : 0;
    // Right-aligned, the character's cell ends at x; its ink may start before the cell.
    const int cell = dc_->GetTextExtent("{").cx;
    const int inkLeft = x - cell + std::min(0, measured ? metrics.originX : 0);
    // Text is placed by its baseline, and originY is the height of the ink's top above it. Adding
    // it brings the top of the ink to top; an unmeasured glyph uses 0.
    dc_->TextOut(x, top + originY, "{");
    dc_->SetTextAlign(align);
    dc_->SetBkMode(mode);
    dc_->SelectFont(previous);
    return inkLeft;
}

// Measures the widest line in device pixels and converts it back to score units. The division uses
// zoom, not the reduced scale, so an abbreviated name reports its smaller width. For example, 150
// pixels at zoom 200 give 75.
int32_t CScoreDrawContext::MeasureStaffName(const std::vector<std::string>& lines, bool abbreviated) {
    RequireStyles(textStyles_, kStaffNameStyle + 1);
    if (!dc_ || zoom <= 0)
        return 0;
    const StyleTable styles(textStyles_);
    const double scale = abbreviated ? zoom * kAbbreviatedScale : zoom;
    CTextBlock block(dc_, &lines, kStaffNameStyle, &styles, scale, false);
    const double width = block.MeasureMaxLineWidth() * 100.0 / zoom;
    return std::isfinite(width) ? static_cast<int32_t>(std::clamp(width, 0.0, 1e9)) : 0;
}

void CScoreDrawContext::DrawStaffName(const CBlockStaffRow* row, const std::vector<std::string>& lines,
                                      int32_t xOffset, bool abbreviated, double fit) {
    RequireStyles(textStyles_, kStaffNameStyle + 1);
    SelectStaff(row);
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    const CStaffRecord* r = GetCurrentStaffRecord();
    if (!dc_ || !s || !r)
        return;
    const int32_t x = s->left + xOffset;
    const StyleTable styles(textStyles_);
    // fit can only shrink the name; values above 1 count as 1.
    const double scale = (abbreviated ? zoom * kAbbreviatedScale : zoom) * std::clamp(fit, 0.0, 1.0);
    CTextBlock block(dc_, &lines, kStaffNameStyle, &styles, scale, false);
    PushTextColor(textStyles_->GetAt(kStaffNameStyle).colour);
    // Centres the block on the middle of the staff: with topLine 200 and 5 lines spaced 10 apart
    // the middle is (40 + 400) / 2 = 220, and half the block's height is taken off.
    block.Draw(Trunc(x * zoom * 0.01),
               ((r->lines - 1) * r->lineSpacing + 2 * r->topLine) / 2 - block.GetHeight() / 2);
    PopTextColors(1);
}
