/*
 * Paints boxes, row spans and slanted areas of a 1-bit page as background, and either spares the
 * staff lines or lets them be drawn back afterwards. The lines are held as short upright
 * rectangles cut from the stave samples. Init comes first, since it binds the bitmap, copies the
 * header and builds those rectangles. Each painting call ends in PaintRow, which clips to the page
 * and changes the bits. The run images do not follow until RebuildRuns, so callers erase, redraw
 * the lines if they were painted over, and then rebuild.
 */
#include "recognition/symbols/TakenAreaEraser.h"

#include <algorithm>
#include <climits>

namespace recognition {

void CTakenAreaEraser::Init(const TRleImageHeader& header, uint8_t* bits, const TPageRecord& page,
                            int halvings) {
    Free();
    initialised_ = true;
    // Every Init turns paint-all off again, so SetPaintAll has to be called after it, not before.
    paintAll_ = false;
    chunkWidth_ = 65535;
    bits_ = bits;
    header_ = header;
    header_.polarity = 1;
    const int g = 1 << std::clamp(halvings, 0, 8);
    const int staves = std::clamp<int>(page.staveCount, 0, kMaxStaves);
    size_t count = 0;
    // A stave with n samples has n - 1 stretches: 10 samples at g = 8 give 9 * 8 * 5 = 360 bands.
    // One sample or none gives no band.
    for (int s = 0; s < staves; ++s)
        count += static_cast<size_t>(g) *
                 std::max(0, std::min<int>(page.staves[s].sampleCount, kMaxSamples) - 1) * 5;
    bands_.reserve(count);
    std::vector<int> xs(static_cast<size_t>(g) + 1), ys(static_cast<size_t>(g) + 1);
    int narrowest = INT_MAX;
    for (int s = 0; s < staves; ++s) {
        const TStaveRecord& stave = page.staves[s];
        const int n = std::min<int>(stave.sampleCount, kMaxSamples);
        // Half a line's thickness: the line ink is the five lines' thicknesses together.
        const int half = stave.lineWeight / 10;
        for (int line = 0; line < 5; ++line)
            for (int k = 0; k + 1 < n; ++k) {
                xs[0] = stave.samples[k].x;
                ys[0] = stave.samples[k].y[line];
                xs[g] = stave.samples[k + 1].x;
                ys[g] = stave.samples[k + 1].y[line];
                // Repeated halving: each new point the mean of its two neighbours at the current spacing.
                for (int step = g; step > 1; step /= 2)
                    for (int i = step / 2; i < g; i += step) {
                        // With g = 8 and end columns 100 and 140, index 4 becomes 120, then index
                        // 2 becomes 110, then index 1 becomes 105. The coarse points must exist
                        // before the finer ones are taken from them.
                        xs[i] = (xs[i - step / 2] + xs[i + step / 2]) >> 1;
                        ys[i] = (ys[i - step / 2] + ys[i + step / 2]) >> 1;
                    }
                for (int i = 0; i < g; ++i) {
                    // A sloping piece becomes the upright rectangle around both its ends. Since
                    // bottom is inclusive, a level piece still covers one row when half is 0.
                    TBand band{xs[i], std::min(ys[i], ys[i + 1]) - half, xs[i + 1],
                               std::max(ys[i], ys[i + 1]) + half};
                    narrowest = std::min(narrowest, band.right - band.left);
                    bands_.push_back(band);
                }
            }
    }
    // A step narrower than every band can never hold a whole band with free columns on both sides,
    // so EraseRowSpan need only trim a step at its ends. A narrowest band of 10 columns gives
    // steps of 8.
    if (!bands_.empty())
        chunkWidth_ = narrowest < 3 ? 1 : narrowest - 2;
}

// Drops the pieces only; the bitmap belongs to the caller and stays bound.
void CTakenAreaEraser::Free() {
    bands_.clear();
    bands_.shrink_to_fit();
    initialised_ = false;
}

void CTakenAreaEraser::PaintRow(int row, int x0, int x1, bool ink) {
    if (!bits_ || row < 0 || row >= header_.height)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min<int>(x1, header_.width);
    if (x1 <= x0)
        return;
    // Row 0 is the top of the page but the last row in memory.
    uint8_t* line = bits_ + static_cast<size_t>(header_.height - 1 - row) * header_.stride;
    const int b0 = x0 >> 3;
    const int b1 = (x1 - 1) >> 3;
    // The masks keep the neighbouring pixels of the edge bytes. For x0 = 3 and x1 = 6, first is
    // 0x1F and last is 0xFC, and together they give 0x1C, which is columns 3 to 5.
    const uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
    const uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
    auto paint = [&](uint8_t& byte, uint8_t mask) {
        byte = ink ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
    };
    if (b0 == b1) {
        paint(line[b0], first & last);
        return;
    }
    paint(line[b0], first);
    std::fill(line + b0 + 1, line + b1, ink ? uint8_t{0} : uint8_t{0xFF});
    paint(line[b1], last);
}

void CTakenAreaEraser::EraseRect(const TLocBox& box) {
    if (box.right - box.left <= 0)
        return;
    // Only rows are clipped here; EraseRowSpan clips the columns.
    for (int y = std::max(box.top, 0); y < box.bottom && y < header_.height; ++y)
        EraseRowSpan(y, box.left, box.right);
}

void CTakenAreaEraser::EraseRowSpan(int row, int x0, int x1) {
    if (row < 0 || row >= header_.height || x1 < 0 || x0 >= header_.width)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min<int>(x1, header_.width);
    const int chunk = std::max(chunkWidth_, 1);
    for (int start = x0; start < x1; start += chunk) {
        int s = start;
        int e = std::min(start + chunk, x1);
        if (!paintAll_)
            for (const TBand& band : bands_) {
                if (row < band.top || row > band.bottom)
                    continue;
                // A start inside a band moves to the band's right end and an end inside one moves
                // back to its left. With a band [10, 20), the step [8, 16) shrinks to [8, 10).
                if (band.left <= s && s < band.right)
                    s = band.right;
                if (band.left < e && e <= band.right)
                    e = band.left;
            }
        // A step that lies wholly within bands ends up with e below s and paints nothing.
        if (e >= s)
            PaintRow(row, s, e, false);
    }
}

// Each row starts as the full width and is narrowed by the upper and then the lower edge. The
// columns must come with x0 <= x1, as the clamps below require.
void CTakenAreaEraser::EraseQuadrilateral(int x0, int top0, int bottom0, int x1, int top1, int bottom1) {
    const int d = x1 - x0;
    const int first = std::min(top0, top1);
    const int end = std::max(bottom0, bottom1);
    // Where row y meets an edge running from (x0, a) to (x1, b): an offset from x0 by integer interpolation;
    // rows before the edge's range give 0 (the edge has not begun), rows after it the full width.
    auto meet = [&](int y, int a, int b, bool upper) {
        const int lo = std::min(a, b);
        const int hi = std::max(a, b);
        if (hi == lo)
            return upper ? 0 : d;
        if (y < lo)
            return (a <= b) == upper ? 0 : d;
        if (y >= hi)
            return (a <= b) == upper ? d : 0;
        const int c = y - lo;
        // For x0 = 100, x1 = 140 and an upper edge from row 10 to row 30, row 15 gives 40 * 5 / 20
        // = 10, so columns 100 to 109 are inside. The product is taken in 64 bits so that it
        // cannot overflow.
        const int off = static_cast<int>(static_cast<long long>(d) * c / (hi - lo));
        return a <= b ? off : d - off;
    };
    for (int y = first; y < end; ++y) {
        // The upper edge: rows above it on its low side are outside; the lower edge likewise below.
        int from = 0;
        int to = d;
        if (top0 != top1) {
            const int m = meet(y, top0, top1, true);
            if (top0 < top1)
                to = std::min(to, m); // the edge descends to the right: the area starts at the left
            else
                from = std::max(from, m);
        } else if (y < top0) {
            continue;
        }
        if (bottom0 != bottom1) {
            const int m = meet(y, bottom0, bottom1, true);
            if (bottom0 < bottom1)
                from = std::max(from, m);
            else
                to = std::min(to, m);
        } else if (y >= bottom0) {
            continue;
        }
        const int a = std::clamp(x0 + from, x0, x1);
        const int b = std::clamp(x0 + to, x0, x1);
        if (b > a)
            EraseRowSpan(y, a, b);
    }
}

// Fills each band solid, whatever was erased there, so it has to follow the erasing.
void CTakenAreaEraser::RedrawStaffLines() {
    for (const TBand& band : bands_)
        for (int y = band.top; y <= band.bottom; ++y)
            PaintRow(y, band.left, band.right, true);
}

void CTakenAreaEraser::RebuildRuns() {
    if (rle_ && bits_)
        rle_->Rebuild(header_, bits_);
}

} // namespace recognition
