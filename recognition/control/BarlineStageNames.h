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

// A barline-table entry read out of its block: its rectangle and its kind, as plain numbers.
struct TBarlineEntry {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int kind = 0;
};

inline TBarlineEntry ReadEntry(const int16_t* entry) {
    return {entry[kEntryLeft], entry[kEntryTop], entry[kEntryRight], entry[kEntryBottom], entry[kEntryKind]};
}

inline void WriteEntry(int16_t* entry, const TBarlineEntry& value) {
    SetEntryBox(entry, value.left, value.top, value.right, value.bottom);
    entry[kEntryKind] = static_cast<int16_t>(value.kind);
}

// Words of a block's header (entry 0) besides its count: the walk's cursor and, once the measures are
// built, the first inner barline.
enum : int {
    kHeaderCount = 0,
    kHeaderCursor = 1,
    kHeaderFirstInner = 2,
};

// Marks of a stave record's bracket word (reserved3) and brace word (reserved5): a bracket or brace at the
// left joins the stave to the one below, or to the one above.
enum : int {
    kLeftJoinBelow = 4,
    kLeftJoinAbove = 8,
};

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
