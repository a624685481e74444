#pragma once
// The 183 shape features of a glyph picture. Feature 0 reads the picture as cut out (its aspect); all others
// read the 64 x 64 grid, so their cost does not depend on the cut-out's size.
//
// Layout: 0 aspect; 1-4 longest ink run per direction; 5-68 mean run length per direction in each cell of a
// 4 x 4 grid; 69-84 direction shares per band of 16 rows; 85-100 per band of 16 columns; 101-116 ink share
// per cell; 117-118 ink runs over all rows and over all columns; 119-150 edge depths (top, bottom, left,
// right, 8 blocks each); 151-166 column profile; 167-182 row profile.
#include "recognition/control/GlyphPicture.h"

#include <array>

namespace recognition {

inline constexpr int kGlyphFeatureCount = 183;

class CGlyphFeatures {
public:
    // Directions of the direction map, in label order (label = index + 1).
    enum { kVertical, kHorizontal, kDiagonal, kAntiDiagonal, kDirections };
    static constexpr int kCells = 4;                     // cells per side of the coarse grid
    static constexpr int kCellSide = kGridSize / kCells; // 16
    static constexpr int kEdgeBlocks = 8;                // edge-depth blocks per side
    static constexpr int kProfileBlocks = kGridSize / 4; // 16
    static constexpr int kAspectCap = 99;

    explicit CGlyphFeatures(CNormalizedPictureInterface& picture) : picture_(picture) {}

    // Fills every block from the picture (its grid; the aspect is read when the vector is filled).
    void Compute();
    // Writes the first min(n, 183) features; the picture's width and height as cut out when asked.
    void FillVector(int n, double* vector, int* width = nullptr, int* height = nullptr) const;

private:
    int Pixel(int x, int y) const { return picture_.GetPixel(x, y); }
    void ComputeDirectionMap();
    int LabelShare(int label, int from, int to, bool rows) const;

    CNormalizedPictureInterface& picture_;
    // Per cell (x * 64 + y): the run length through each ink pixel per direction, and its label (0 white).
    std::array<std::array<uint8_t, kGridSize * kGridSize>, kDirections> runs_{}; // at most 64
    std::array<uint8_t, kGridSize * kGridSize> labels_{};
    std::array<int, kDirections> longest_{};
    std::array<int, kGridSize> columnInk_{}, rowInk_{};
    std::array<int, kGridSize> columnRuns_{}, rowRuns_{};
    std::array<int, kEdgeBlocks> topDepth_{}, bottomDepth_{}, leftDepth_{}, rightDepth_{};
};

} // namespace recognition
