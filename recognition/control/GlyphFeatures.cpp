/*
 * Measures the shape of a glyph on its normalised grid and lays the measures out as the
 * fixed-order vector that the classifier weighs. Compute stores ink counts, edge depths, run
 * counts and a direction map per pixel; FillVector condenses them into blocks, cells and bands.
 * FillVector must follow Compute on the same picture, because it mixes the stored results with
 * fresh reads of the grid. The order of its puts is the feature numbering, so moving one would
 * pair features with the wrong weights.
 */
#include "recognition/control/GlyphFeatures.h"

#include <algorithm>

namespace recognition {

namespace {

constexpr int kEdgeLines = kGridSize / CGlyphFeatures::kEdgeBlocks;       // 8 lines per edge-depth block
constexpr int kProfileLines = kGridSize / CGlyphFeatures::kProfileBlocks; // 4 lines per profile block
constexpr int kPercent = 100;

// Column by column, the same order as the picture's own grid.
size_t Cell(int x, int y) {
    return static_cast<size_t>(x * kGridSize + y);
}

// The white run that starts at one edge of a line: the number of leading white pixels (64 when all white).
template <class Read> int LeadingWhite(Read read) {
    int n = 0;
    while (n < kGridSize && read(n) == 0)
        ++n;
    return n;
}

// Ink runs along a line.
template <class Read> int CountInkRuns(Read read) {
    int runs = 0;
    int previous = 0;
    for (int i = 0; i < kGridSize; ++i) {
        const int v = read(i) == 1;
        runs += v && !previous;
        previous = v;
    }
    return runs;
}

} // namespace

void CGlyphFeatures::Compute() {
    for (int i = 0; i < kGridSize; ++i) {
        int column = 0, row = 0;
        for (int j = 0; j < kGridSize; ++j) {
            column += Pixel(i, j) == 1;
            row += Pixel(j, i) == 1;
        }
        columnInk_[i] = column;
        rowInk_[i] = row;
    }
    for (int b = 0; b < kEdgeBlocks; ++b) {
        // A block's depth is the least over its 8 lines, so a single ink pixel near the edge sets
        // it. It stays 64 when none of the 8 lines holds ink.
        int top = kGridSize, bottom = kGridSize, left = kGridSize, right = kGridSize;
        for (int k = b * kEdgeLines; k < (b + 1) * kEdgeLines; ++k) {
            top = std::min(top, LeadingWhite([&](int n) { return Pixel(k, n); }));
            bottom = std::min(bottom, LeadingWhite([&](int n) { return Pixel(k, kGridSize - 1 - n); }));
            left = std::min(left, LeadingWhite([&](int n) { return Pixel(n, k); }));
            right = std::min(right, LeadingWhite([&](int n) { return Pixel(kGridSize - 1 - n, k); }));
        }
        topDepth_[b] = top;
        bottomDepth_[b] = bottom;
        leftDepth_[b] = left;
        rightDepth_[b] = right;
    }
    ComputeDirectionMap();
    for (int i = 0; i < kGridSize; ++i) {
        columnRuns_[i] = CountInkRuns([&](int j) { return Pixel(i, j); });
        rowRuns_[i] = CountInkRuns([&](int j) { return Pixel(j, i); });
    }
}

void CGlyphFeatures::ComputeDirectionMap() {
    // Only ink pixels are written below, so the maps are cleared first; otherwise the values of
    // the last glyph would remain under the white pixels of this one.
    longest_.fill(0);
    for (auto& map : runs_)
        map.fill(0);
    labels_.fill(0);
    for (int x = 0; x < kGridSize; ++x)
        for (int y = 0; y < kGridSize; ++y) {
            if (Pixel(x, y) != 1)
                continue;
            const TPicturePoint p{x, y};
            // The order must match the direction enum, since the index becomes both the map number
            // and the label. A lone pixel has length 1 in all four directions and so is labelled
            // vertical.
            const int lengths[kDirections] = {
                picture_.GetVerticalRun(p).length, picture_.GetHorizontalRun(p).length,
                picture_.GetDiagonalRun(p).length, picture_.GetAntiDiagonalRun(p).length};
            int label = 0;
            for (int d = 0; d < kDirections; ++d) {
                runs_[d][Cell(x, y)] = static_cast<uint8_t>(lengths[d]);
                longest_[d] = std::max(longest_[d], lengths[d]);
                if (lengths[d] > lengths[label])
                    label = d; // a tie keeps the lower label
            }
            labels_[Cell(x, y)] = static_cast<uint8_t>(label + 1);
        }
}

// The share in per cent of one label among the ink pixels of the band of rows (or columns) from..to - 1,
// rounded; 0 when the band has no ink.
int CGlyphFeatures::LabelShare(int label, int from, int to, bool rows) const {
    int ink = 0, count = 0;
    for (int a = from; a < to; ++a)
        for (int b = 0; b < kGridSize; ++b) {
            // Label 0 marks white, so the share is taken of the ink alone: 2 pixels of a label
            // among 3 of ink give 67, however empty the band is.
            const int l = rows ? labels_[Cell(b, a)] : labels_[Cell(a, b)];
            ink += l != 0;
            count += l == label;
        }
    return ink ? RoundFeature(double(kPercent) * count / ink) : 0;
}

void CGlyphFeatures::FillVector(int n, double* vector, int* width, int* height) const {
    std::array<double, kGlyphFeatureCount> f{};
    size_t k = 0;
    auto put = [&](double v) { f[k++] = v; };

    // The aspect of the picture as cut out.
    CNormalizedPictureInterface& picture = picture_;
    const bool normalized = picture.NormalizedMode();
    // The cut-out's own size can only be read with normalised mode off, as the grid would answer
    // 64 x 64. The mode is put back at once because the pixel reads further down need the grid.
    picture.SetNormalizedMode(false);
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    picture.SetNormalizedMode(normalized);
    // Ten times height over width in whole numbers: 40 by 20 gives 20, while 40 by 3 gives 133 and
    // is capped to 99. The width is at least 1, so the division holds.
    put(std::min(kAspectCap, 10 * h / w));

    for (int d = 0; d < kDirections; ++d)
        put(RoundFeature(longest_[d]));
    const double cellArea = kCellSide * kCellSide;
    for (int cx = 0; cx < kCells; ++cx)
        for (int cy = 0; cy < kCells; ++cy)
            for (int d = 0; d < kDirections; ++d) {
                int sum = 0;
                for (int x = cx * kCellSide; x < (cx + 1) * kCellSide; ++x)
                    for (int y = cy * kCellSide; y < (cy + 1) * kCellSide; ++y)
                        sum += runs_[d][Cell(x, y)];
                // White pixels count as 0 in the mean. A vertical stroke 3 wide and 64 tall gives
                // each cell it crosses a vertical mean of 16 * 3 * 64 / 256 = 12.
                put(RoundFeature(sum / cellArea));
            }
    for (bool rows : {true, false})
        for (int band = 0; band < kCells; ++band)
            for (int label = 1; label <= kDirections; ++label)
                put(LabelShare(label, band * kCellSide, (band + 1) * kCellSide, rows));
    // These cells run row by row, unlike the run-length cells above, which run column by column.
    for (int cell = 0; cell < kCells * kCells; ++cell) {
        const int cx = cell % kCells, cy = cell / kCells;
        int ink = 0;
        for (int x = cx * kCellSide; x < (cx + 1) * kCellSide; ++x)
            for (int y = cy * kCellSide; y < (cy + 1) * kCellSide; ++y)
                ink += picture_.GetPixel(x, y) == 1;
        put(RoundFeature(kPercent * (ink / cellArea)));
    }
    int rowRuns = 0, columnRuns = 0;
    for (int i = 0; i < kGridSize; ++i) {
        rowRuns += rowRuns_[i];
        columnRuns += columnRuns_[i];
    }
    put(rowRuns);
    put(columnRuns);
    for (const auto* depths : {&topDepth_, &bottomDepth_, &leftDepth_, &rightDepth_})
        for (int depth : *depths)
            put(depth);
    for (const auto* ink : {&columnInk_, &rowInk_})
        for (int b = 0; b < kProfileBlocks; ++b) {
            int sum = 0;
            for (int i = b * kProfileLines; i < (b + 1) * kProfileLines; ++i)
                sum += (*ink)[static_cast<size_t>(i)];
            // Whole-number division drops the remainder: counts 10, 10, 10, 9 give 9.
            put(sum / kProfileLines);
        }

    // The caller's buffer must hold the clamped count; a negative n writes nothing.
    std::copy_n(f.begin(), std::clamp(n, 0, kGlyphFeatureCount), vector);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace recognition
