#pragma once
// Names the barline stage's files share: the words of a barline-table entry, the barline flags of a stave
// record, and the resolution below which a page's line edges are too rough for the finer tests.
#include <cstdint>

namespace recognition {

// The five words of a barline-table entry: its rectangle and its kind.
enum : int {
    kEntryLeft = 0,
    kEntryTop = 1,
    kEntryRight = 2,
    kEntryBottom = 3,
    kEntryKind = 4,
};

inline void SetEntryBox(int16_t* entry, int left, int top, int right, int bottom) {
    entry[kEntryLeft] = static_cast<int16_t>(left);
    entry[kEntryTop] = static_cast<int16_t>(top);
    entry[kEntryRight] = static_cast<int16_t>(right);
    entry[kEntryBottom] = static_cast<int16_t>(bottom);
}

// Bits of a stave record's barline flags.
enum : int {
    kBarlinesSettledBySystem = 2, // the system pass settled them; the per-stave pass skips the stave
    kSpaceBarlinesBelow = 4,
    kSpaceBarlinesAbove = 8,
};

// Pages scanned at this resolution or below have rougher line edges: widths are measured at a lower level,
// and the tests that look at single pixels beside a line are not made.
inline constexpr int kLowResolutionDpi = 192;

} // namespace recognition
