#pragma once
// The clef shape classifiers score how much the ink of a candidate box looks like a bass, a treble or a
// C clef, as a weighted mean of trapezoid memberships over measured shape features. A feature that cannot
// be measured takes its low end minus one, so that it weighs in with membership 0.
//
// A candidate box runs from the stave's top line to its bottom line, so its height H is four staff spaces:
// H / 4 is a space, H / 8 half of one. The features are ratios to H or to the box's width W; the offsets
// that are not are a few pixels, named beside their use.
//
// The parts the three classifiers (ClefShapesBass, ClefShapesTreble, ClefShapesC) share.
#include "recognition/control/ShortRect.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>
#include <optional>

namespace recognition::clefshapes {

// A box lower than this reads as no clef at all.
constexpr int kMinBoxHeight = 8; // pixels
// The staff lines of a stave; the staff spaces between them.
constexpr int kStaveLines = 5;
constexpr int kStaffSpaces = 4;

// A fuzzy feature of a clef: its weight in the mean, and the trapezoid that turns its value into a
// membership (none at or below `low`, full over the plateau, none again at or above `high`).
struct TTrapezoid {
    double weight, low, plateauStart, plateauEnd, high;
};

// A feature table being filled: values default to "not measured".
template <int N> struct TFeatures {
    TTrapezoidRow rows[N + 1] = {};
    explicit TFeatures(const TTrapezoid (&table)[N]) {
        for (int i = 0; i < N; ++i)
            Reshape(i, table[i]);
    }
    // Row i takes another trapezoid, its value "not measured".
    void Reshape(int i, const TTrapezoid& t) {
        rows[i] = {t.weight, t.low, t.high, t.plateauStart, t.plateauEnd, t.low - 1, 0};
    }
    void Set(int i, double v) { rows[i].value = v; }
    void Fail(int i) { rows[i].value = rows[i].low - 1; }
    void Set(int i, const std::optional<double>& v) {
        if (v)
            Set(i, *v);
        else
            Fail(i);
    }
    double Score() { return WeightedTrapezoidScore(rows, N + 1); }
};

// A candidate box as the classifiers read it: its edges (right and bottom exclusive) and its size.
struct TClefBox {
    int l, t, r, b;
    int H, W;
};

inline TClefBox ClefBoxOf(const TShortRect& box) {
    return {box.left, box.top, box.right, box.bottom, box.bottom - box.top, box.right - box.left};
}

// Rows of a box marked as staff lines (or other full-width ink), after the treble and C rules: a full row,
// the row before it (with ink, when `needInkBefore`) unless a line just ended there, and the row after it.
void MarkFullRows(const int16_t* counts, int n, int full, bool needInkBefore, uint8_t* marked,
                  uint8_t* afterLine);

} // namespace recognition::clefshapes
