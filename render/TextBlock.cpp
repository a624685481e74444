/*
 * Places lines by multiples of one font height, scaled and fixed at construction; a negative
 * height makes later lines lie at larger y. Caret, selection and hit test work in columns, so they
 * add up a table of character widths filled on first use, while MeasureLine asks the device
 * context about the whole line. Columns count Windows-1252 bytes, but Draw passes on the stored
 * UTF-8 text.
 */
#include "render/TextBlock.h"

#include "platform/TextCodec.h"
#include "render/FontLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace platform;

namespace {

constexpr double kMaxFontHeight = render::kMaxFontHeight;

// Line positions in 64 bits, held to the device coordinate range.
int ClampToInt(long long v) {
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

CTextBlock::CTextBlock(DeviceContext* dc, const std::vector<std::string>* lines, int styleIndex,
                       const ITextStyleFonts* styles, double zoom, bool centred)
    : dc_(dc), lines_(lines), centred_(centred) {
    if (!styles || styleIndex < 0 || styleIndex >= styles->StyleCount())
        throw std::invalid_argument("text style index outside the table");
    desc_ = styles->StyleFont(styleIndex);
    // Style heights are screen pixels at 96 dpi; 127 x 0.0075 turns them into page units at the zoom.
    // A height from a damaged file is held to a size that every later product of it still fits in.
    const double scaled = std::trunc(desc_.height * 127.0 * zoom * 0.0075);
    // A style height of -13 at zoom 100 gives -1238.25, kept as -1238; the sign survives the
    // scaling.
    desc_.height =
        static_cast<int32_t>(std::isnan(scaled) ? 0 : std::clamp(scaled, -kMaxFontHeight, kMaxFontHeight));
    font_ = Font::Create(desc_);
}

CTextBlock::~CTextBlock() = default;

std::string CTextBlock::Line(int i) const {
    // Without lines the upper bound below would be -1, which std::clamp does not allow.
    if (LineCount() == 0)
        return {};
    i = std::clamp(i, 0, LineCount() - 1);
    return Utf8ToAnsi((*lines_)[i]);
}

int CTextBlock::GetHeight() const {
    return ClampToInt(-static_cast<long long>(desc_.height) * LineCount());
}

void CTextBlock::SelectOwnFont() {
    // Only the outermost call selects the font and remembers the one it replaced; nested calls
    // just count.
    if (selectionDepth_++ == 0 && dc_ && font_)
        previous_ = dc_->SelectFont(font_);
}

void CTextBlock::RestoreFont() {
    if (selectionDepth_ > 0 && --selectionDepth_ == 0 && dc_ && previous_) {
        dc_->SelectFont(previous_);
        previous_.reset();
    }
}

void CTextBlock::Draw(int x, int y) {
    if (!dc_)
        return;
    SelectOwnFont();
    dc_->SetTextAlign(kAlignBottom | (centred_ ? kAlignCenter : kAlignLeft));
    dc_->SetBkMode(BkMode::Transparent);
    const int h = desc_.height;
    // With a height of -100 the lines' bottoms stand at y + 100, y + 200 and so on.
    for (int i = 1; i <= LineCount(); ++i)
        dc_->TextOut(x, ClampToInt(y - static_cast<long long>(h) * i), (*lines_)[i - 1]);
    RestoreFont();
}

// One table serves the block's whole life because its font never changes. If the widths can't be
// read they stay 0 and are not asked for again.
void CTextBlock::EnsureWidths() {
    if (widthsValid_ || !dc_)
        return;
    SelectOwnFont();
    std::vector<int> w;
    if (dc_->GetCharWidths(0, 255, w) && w.size() == 256)
        std::copy(w.begin(), w.end(), widths_.begin());
    RestoreFont();
    widthsValid_ = true;
}

int CTextBlock::GetTextWidth(int line, int count) {
    EnsureWidths();
    std::string s = Line(line);
    int n = std::min<int>(std::max(0, count), static_cast<int>(s.size()));
    long long sum = 0;
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    for (int i = 0; i < n; ++i)
        sum += widths_[static_cast<unsigned char>(s[i])];
    return ClampToInt(sum);
}

int CTextBlock::GetLineWidth(int line) {
    return GetTextWidth(line, static_cast<int>(Line(line).size()));
}

int CTextBlock::MeasureLine(int line) {
    if (!dc_)
        return 0;
    SelectOwnFont();
    // Measures the text after its round trip through Windows-1252, without the width table.
    int w = dc_->GetTextExtent(AnsiToUtf8(Line(line))).cx;
    RestoreFont();
    return w;
}

int CTextBlock::GetMaxLineWidth() {
    int m = 0;
    for (int i = 0; i < LineCount(); ++i)
        m = std::max(m, GetLineWidth(i));
    return m;
}

int CTextBlock::MeasureMaxLineWidth() {
    int m = 0;
    for (int i = 0; i < LineCount(); ++i)
        m = std::max(m, MeasureLine(i));
    return m;
}

CTextBlock::Hit CTextBlock::HitTest(int x, int y) {
    Hit hit;
    const int h = desc_.height;
    hit.line = h != 0 ? ClampToInt(-(static_cast<long long>(y) / h)) : 0;
    EnsureWidths();
    std::string s = Line(hit.line);
    const int length = static_cast<int>(s.size());
    int column = -1;
    long long sum = 0;
    // Stops at the character whose span reaches x: with widths 10 and 10, x = 15 gives column 1.
    // An x of 0 or less leaves -1, and one beyond the text gives its length.
    while (sum < x) {
        ++column;
        if (column >= length)
            break;
        sum += widths_[static_cast<unsigned char>(s[column])];
    }
    hit.column = std::min(column, length);
    return hit;
}

void CTextBlock::DrawCaret(int x, int y, int line, int column) {
    if (!dc_)
        return;
    const int h = desc_.height;
    const int cx = x + GetTextWidth(line, column) - 1;
    const int top = ClampToInt(y + h / -10 - static_cast<long long>(h) * (line + 1LL));
    const int bottom = ClampToInt(top + static_cast<long long>(h) + h / 5);
    // White under exclusive-or inverts what lies beneath; the previous mode, pen and brush are put
    // back afterwards.
    RasterOp oldRop = dc_->SetRop2(RasterOp::XorPen);
    Pen oldPen = dc_->SelectPen({PenStyle::Solid, 0, 0xFFFFFF});
    Brush oldBrush = dc_->SelectBrush({false, 0xFFFFFF});
    dc_->Line(cx, top, cx, bottom);
    dc_->Line(cx + 1, top, cx + 1, bottom);
    dc_->SelectBrush(oldBrush);
    dc_->SelectPen(oldPen);
    dc_->SetRop2(oldRop);
}

void CTextBlock::DrawSelection(DeviceContext* dc, int x, int y, int firstColumn, int firstLine,
                               int lastColumn, int lastLine) {
    if (!dc)
        return;
    const int h = desc_.height;
    auto band = [&](int k, int left, int right) {
        int top = ClampToInt(y + h / -10 - static_cast<long long>(h) * (k + 1LL));
        Rect r(left, top, right, ClampToInt(top + static_cast<long long>(h) + h / 5));
        // A negative height makes top larger than bottom, so the corners are put in order first.
        r.Normalize();
        dc->Rectangle(r);
    };
    // A selection within one line needs its own case: the general one would run to the line's end
    // and again from its start.
    if (firstLine == lastLine) {
        band(firstLine, x - 1 + GetTextWidth(firstLine, firstColumn),
             x - 1 + GetTextWidth(firstLine, lastColumn));
        return;
    }
    // Expects firstLine to come before lastLine: the first runs from its column to its end, those
    // between in full, the last up to its column.
    band(firstLine, x - 1 + GetTextWidth(firstLine, firstColumn), x - 1 + GetLineWidth(firstLine));
    for (int k = firstLine + 1; k < lastLine; ++k)
        band(k, x - 1, x - 1 + GetLineWidth(k));
    band(lastLine, x - 1, x - 1 + GetTextWidth(lastLine, lastColumn));
}
