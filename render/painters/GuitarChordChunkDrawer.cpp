/*
 * Draws a chord diagram from a chord record, with every measure derived from the size and zoom
 * given to Draw. Draw stores these, computes the string and fret spacing and the grid's top left
 * corner, and only then calls the private drawing methods, which read that state from the members.
 * DrawCentred and DrawAt merely shift the anchor point and go through Draw. Grid, marks and barres
 * are painted in that order, so later ones lie on top. Pens, brushes and text settings are changed
 * through scope objects that put the old ones back.
 */
#include "render/painters/GuitarChordChunkDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using platform::Brush;
using platform::ColorRef;
using platform::Pen;
using platform::Point;
using platform::Rect;

namespace {

// Device units in a centimetre at 72 units an inch.
constexpr double kPointsPerCm = 72.0 / 2.54;
constexpr ColorRef kWhite = 0xFFFFFF;
// The state flags that draw the text in the drawer's own colour.
constexpr unsigned kOwnColorFlags = 4;
// Barres longer than this bulge by a quarter of their length.
constexpr int kLongBarre = 96;

// Converting NaN or an out of range double to int is undefined, so NaN becomes 0 and the rest is
// held within a thousand million either way.
int Trunc(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

// Restores the device context's pen and brush when it goes.
class PenBrushScope {
public:
    // Selecting returns the previous object, which is kept for the destructor. A copy would
    // restore it a second time, hence the deleted copy operations.
    PenBrushScope(platform::DeviceContext* dc, const Pen& pen, const Brush& brush)
        : dc_(dc), pen_(dc->SelectPen(pen)), brush_(dc->SelectBrush(brush)) {}
    ~PenBrushScope() {
        dc_->SelectPen(pen_);
        dc_->SelectBrush(brush_);
    }
    PenBrushScope(const PenBrushScope&) = delete;
    PenBrushScope& operator=(const PenBrushScope&) = delete;

private:
    platform::DeviceContext* dc_;
    Pen pen_;
    Brush brush_;
};

// Selects a text font and the text state, and gives the previous ones back.
class TextScope {
public:
    // The members are initialised in the order they are declared, so dc_ is set first and each
    // setter's return value is saved as the state to give back.
    TextScope(platform::DeviceContext* dc, platform::FontRef font, ColorRef color, unsigned align)
        : dc_(dc), font_(dc->SelectFont(std::move(font))), color_(dc->SetTextColor(color)),
          align_(dc->SetTextAlign(align)), mode_(dc->SetBkMode(platform::BkMode::Transparent)) {}
    ~TextScope() {
        dc_->SelectFont(font_);
        dc_->SetTextColor(color_);
        dc_->SetTextAlign(align_);
        dc_->SetBkMode(mode_);
    }
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

private:
    platform::DeviceContext* dc_;
    platform::FontRef font_;
    ColorRef color_;
    unsigned align_;
    platform::BkMode mode_;
};

} // namespace

CGuitarChordChunkDrawer::CGuitarChordChunkDrawer(CGuitarChordData* chord, std::string name,
                                                 const platform::FontDesc& chordFont, ColorRef ownColor)
    : chord_(chord), name_(std::move(name)), chordFont_(chordFont), ownColor_(ownColor) {}

int CGuitarChordChunkDrawer::StringCount() const {
    const int n = chord_ ? chord_->StringCount() : 0;
    return n == 0 ? kDefaultStrings : n;
}

int CGuitarChordChunkDrawer::FretCount() const {
    const int n = chord_ ? chord_->RowCount() : 0;
    return n == 0 ? kDefaultFrets : n;
}

// A zoom of 100 gives 1.0 in plain mode and about 28.35 in centimetre mode. Any other mode gives
// 0, which collapses all sizes to nothing.
double CGuitarChordChunkDrawer::Scale() const {
    if (unitMode == kUnitsCentimetre)
        return zoom_ * kPointsPerCm * 0.01;
    if (unitMode == kUnitsPlain)
        return zoom_ * 0.01;
    return 0.0;
}

int CGuitarChordChunkDrawer::S(double v) const {
    return Trunc(v * Scale());
}

// Rounding up keeps a small positive size at one unit or more, where S would make it 0. Line
// widths and mark radii use this one, the grid spacing uses S.
int CGuitarChordChunkDrawer::C(double v) const {
    const double scaled = v * Scale();
    return scaled == scaled ? static_cast<int>(std::clamp(std::ceil(scaled), -1.0e9, 1.0e9)) : 0;
}

void CGuitarChordChunkDrawer::Draw(platform::DeviceContext* dc, int x, int y, int32_t size, double zoom,
                                   std::vector<int>* stringX, std::vector<int>* fretY, ColorRef lineColor,
                                   ColorRef dotColor, unsigned stateFlags, int kind) {
    dc_ = dc;
    zoom_ = zoom;
    size_ = size;
    lineColor_ = lineColor;
    dotColor_ = dotColor;
    // This compares the whole value and does not test a bit: the same flag combined with others
    // gives the line colour.
    textColor_ = stateFlags == kOwnColorFlags ? ownColor_ : lineColor;
    ds_ = S(size * 0.18);
    df_ = S(size * 0.2);
    const int strings = StringCount();
    const int frets = FretCount();
    if (chord_)
        chord_->SetCounts(strings, frets);
    // In that example six strings put the left edge at x - 45, and five rows put the nut at y -
    // 80. The row count includes the nut, so five rows mean four fret spaces.
    gridLeft_ = x - Trunc((strings - 1) * 0.5 * ds_);
    gridTop_ = y - df_ * (frets - 1);
    if (stringX) {
        stringX->clear();
        for (int i = 0; i < strings; ++i)
            stringX->push_back(gridLeft_ + i * ds_);
    }
    if (fretY) {
        fretY->clear();
        for (int i = 0; i < frets; ++i)
            fretY->push_back(gridTop_ + i * df_);
    }
    // The spacing and the output vectors are complete by now, so a caller can pass a null device
    // context just to learn the positions.
    if (!dc_)
        return;
    if (kind == kGridAndName || kind == kGridOnly) {
        DrawGrid(strings, frets);
        DrawSymbols(strings, frets);
        DrawFretNumber(strings);
    }
    if (kind == kGridAndName || kind == kNameOnly)
        DrawName(strings, kind);
}

void CGuitarChordChunkDrawer::DrawCentred(platform::DeviceContext* dc, int x, int y, int32_t size,
                                          double zoom, std::vector<int>* stringX, std::vector<int>* fretY,
                                          ColorRef lineColor, ColorRef dotColor, unsigned stateFlags) {
    // S reads zoom_, so it has to be set before the spacing is computed; otherwise the offset
    // would use the zoom of the previous drawing.
    zoom_ = zoom;
    const int df = S(size * 0.2);
    // Draw expects the grid's bottom. With a spacing of 20 and five rows it gets y + 40, which
    // puts the nut at y - 40 and the centre at y.
    Draw(dc, x, y + df * (FretCount() - 1) / 2, size, zoom, stringX, fretY, lineColor, dotColor, stateFlags,
         kGridAndName);
}

void CGuitarChordChunkDrawer::DrawAt(platform::DeviceContext* dc, int x, int y, int32_t size, double zoom,
                                     std::vector<int>* stringX, std::vector<int>* fretY, ColorRef lineColor,
                                     ColorRef dotColor, unsigned stateFlags) {
    zoom_ = zoom;
    const int ds = S(size * 0.18);
    const int df = S(size * 0.2);
    // Cancels the half width that Draw subtracts: with six strings 18 apart, 45 is added here and
    // taken off there, leaving the first string at x.
    Draw(dc, x + Trunc((StringCount() - 1) * 0.5 * ds), y + df * (FretCount() - 1) / 2, size, zoom, stringX,
         fretY, lineColor, dotColor, stateFlags, kGridAndName);
}

void CGuitarChordChunkDrawer::DrawGrid(int strings, int frets) {
    const PenBrushScope scope(dc_, Pen{platform::PenStyle::Solid, 1, lineColor_}, Brush{false, lineColor_});
    const int thickness = C(size_ * 0.005);
    const int width = (strings - 1) * ds_;
    const int left = gridLeft_;
    const int top = gridTop_;
    // The nut sits above gridTop_, so the fret spaces below it keep their full height.
    dc_->Rectangle(Rect{left, top - C(size_ * 0.03), left + thickness + width, top});
    // Thin lines are one pixel; thicker ones are filled rectangles of their thickness.
    for (int i = 1; i < frets; ++i) {
        const int y = top + i * df_;
        if (thickness < 2)
            dc_->Line(left, y, left + width + 1, y);
        else
            dc_->Rectangle(Rect{left, y, left + thickness + width, y + thickness});
    }
    const int bottom = top + (frets - 1) * df_;
    for (int j = 0; j < strings; ++j) {
        const int x = left + j * ds_;
        if (thickness < 2)
            dc_->Line(x, top, x, bottom + 1);
        else
            dc_->Rectangle(Rect{x, top, x + thickness, bottom});
    }
}

void CGuitarChordChunkDrawer::DrawSymbols(int strings, int frets) {
    if (!chord_)
        return;
    const int w = std::max(1, C(size_ * 0.005));
    const int r = C(size_ * 0.05);
    // Both limits are needed: strings is the count drawn, kMaxStrings the bound of the record's
    // array.
    for (int i = 0; i < strings && i < CGuitarChordData::kMaxStrings; ++i) {
        const uint16_t word = chord_->strings[size_t(i)];
        // One word packs a string's fret, its mark and the barre that starts on it.
        const int fret = word & CGuitarChordData::kFretMask;
        const int mark = (word & CGuitarChordData::kMarkBits) >> 4;
        const int cx = gridLeft_ + w / 2 + i * ds_;
        // A fret past the diagram has no place to be drawn.
        if (mark == 0 || fret >= frets)
            continue;
        // Mark 1 is a dot on a fretted string, placed midway between two fret lines. Fret 2 with a
        // spacing of 20, size 100 and w 1 gives 29 + 1 = 30 below the nut.
        if (mark == 1 && fret > 0) {
            const PenBrushScope scope(dc_, Pen{platform::PenStyle::Solid, 1, dotColor_},
                                      Brush{false, dotColor_});
            const int cy = gridTop_ + Trunc((fret - 0.5) * df_ - w * 0.5) + C(size_ * 0.01);
            dc_->Ellipse(Rect{cx - r, cy - r, cx + r, cy + r});
        } else if (mark == 1) {
            const PenBrushScope scope(dc_, Pen{platform::PenStyle::Solid, w, dotColor_},
                                      Brush{false, kWhite});
            const int cy = gridTop_ + C(size_ * 0.01) - C(size_ * 0.12);
            dc_->Ellipse(Rect{cx - r, cy - r, cx + r, cy + r});
        } else if (mark == 2) {
            const PenBrushScope scope(dc_, Pen{platform::PenStyle::Solid, w, dotColor_},
                                      Brush{false, dotColor_});
            const int h = C(size_ * 0.05);
            // One pixel lines get an extra pixel at their far end.
            const int k = w == 1 ? 1 : 0;
            const int cy = gridTop_ - C(size_ * 0.12);
            dc_->Line(cx - h, cy - h, cx + k + h, cy + k + h);
            dc_->Line(cx - h, cy + h, cx + k + h, cy - k - h);
        }
    }
    // Barres take a second pass, so that no later string's mark is painted over an arc.
    for (int i = 0; i < strings && i < CGuitarChordData::kMaxStrings; ++i) {
        const uint16_t word = chord_->strings[size_t(i)];
        const int fret = (word >> CGuitarChordData::kBarreFretShift) & 0x0F;
        if ((word & CGuitarChordData::kBarreStart) && fret < frets)
            DrawBarre(i, word >> CGuitarChordData::kBarreEndShift, fret, strings);
    }
}

void CGuitarChordChunkDrawer::DrawBarre(int from, int to, int fret, int strings) {
    to = std::min(to, strings - 1);
    // An end cut back to the last string, or one not beyond the start, leaves nothing to span.
    if (from >= to)
        return;
    const PenBrushScope scope(dc_, Pen{platform::PenStyle::Solid, 1, dotColor_}, Brush{false, dotColor_});
    int o = df_ / 2;
    // The arc's ends sit half a row above the fret line. This is computed before o may grow, so a
    // higher bulge does not move them.
    const int yf = gridTop_ + fret * df_ - o;
    const int v = (to - from) * ds_;
    // At a fret the quarter rule holds for any length; at fret 0 only beyond kLongBarre. A barre
    // 90 wide with rows of 20 bulges by 22 at fret 1 but by 10 at fret 0.
    if (fret != 0 || v > kLongBarre)
        o = std::max(o, v / 4);
    const Point start{gridLeft_ + from * ds_, yf};
    const Point end{gridLeft_ + to * ds_, yf};
    Point c1{start.x + v / 3, yf - o};
    Point c2{end.x - v / 3, yf - o};
    // Strokes laid one above the other fill the arc to its thickness.
    const int passes = o < 4 ? 3 : 5;
    for (int pass = 0; pass < passes; ++pass) {
        dc_->PolyBezier({start, c1, c2, end});
        // Only the control points move, up and inward; the ends stay fixed, so the arc is thickest
        // in the middle and tapers.
        c1 = {c1.x + 1, c1.y - 1};
        c2 = {c2.x - 1, c2.y - 1};
    }
}

void CGuitarChordChunkDrawer::DrawFretNumber(int strings) {
    // A diagram that starts at the first fret needs no number.
    if (!chord_ || chord_->FirstFret() <= 1)
        return;
    platform::FontDesc desc;
    desc.height = Trunc(ds_ * 2.128);
    desc.weight = chordFont_.weight;
    desc.italic = chordFont_.italic;
    desc.faceName = chordFont_.faceName;
    platform::FontRef font = platform::Font::Create(desc);
    if (!font || desc.height <= 0)
        return;
    const std::string text = std::to_string(chord_->FirstFret()) + "fr.";
    const TextScope scope(dc_, font, textColor_, platform::kAlignLeft | platform::kAlignBaseline);
    platform::GlyphMetrics metrics;
    // Lowers the baseline by half of the first digit's originY, so the text is centred on the nut.
    // Without metrics the baseline lies on the nut itself.
    const int y = dc_->GetGlyphMetrics(static_cast<unsigned char>(text[0]), metrics)
                      ? gridTop_ + Trunc(0.5 * metrics.originY)
                      : gridTop_;
    // Half a string spacing right of the last string: 99 from the left edge for six strings 18
    // apart, the last of them at 90.
    dc_->TextOut(gridLeft_ + Trunc((strings - 0.5) * ds_), y, text);
}

void CGuitarChordChunkDrawer::DrawName(int strings, int kind) {
    if (name_.empty())
        return;
    platform::FontDesc desc;
    // The chord font's height counts relative to 13, and its sign is dropped. A height of -13 with
    // strings 18 apart gives 47.
    desc.height = Trunc(std::abs(chordFont_.height / 13.0) * ds_ * 2.66);
    desc.weight = chordFont_.weight;
    desc.italic = chordFont_.italic;
    desc.faceName = chordFont_.faceName;
    platform::FontRef font = platform::Font::Create(desc);
    if (!font || desc.height <= 0)
        return;
    const TextScope scope(dc_, font, textColor_, platform::kAlignCenter | platform::kAlignBaseline);
    const int x = gridLeft_ + Trunc((strings * 0.5 - 0.5) * ds_) + 1;
    // A name drawn alone goes four rows below the nut position, which for five rows is the y given
    // to Draw. With the grid it stands one and a half rows above the nut, clear of the rings and
    // crosses.
    const int y = kind == kNameOnly ? gridTop_ + 4 * df_ : gridTop_ - Trunc(1.5 * df_);
    dc_->TextOut(x, y, name_);
}
