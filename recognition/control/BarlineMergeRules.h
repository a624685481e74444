#pragma once
// The rules by which the measure walk merges the lines of one barline: the code a pair of lines gives (its
// style through BarlineStyleOfCode), and the least width a merged barline is drawn with.
#include "recognition/control/Barlines.h"

namespace recognition {

// Barline codes the walk gives a merged barline; BarlineStyleOfCode turns them into styles.
enum : int {
    kCodePlain = 128,           // a single line not measured thin or thick
    kCodeMeasured = 129,        // a single line measured thin or thick
    kCodeDouble = 131,          // two lines with no repeat dots
    kCodeThinThick = 132,       // the closing thin-thick pair
    kCodeThickThinDots = 136,   // thick-thin with dots right: a repeat opens
    kCodeThinDotsThick = 137,   // dots left of thin-thick: a repeat closes
    kCodeThinThinDots = 139,    // two thin lines each with dots: a repeat closes and opens
    kCodeThinThickThin = 140,   // three lines, thick in the middle: a repeat closes and opens
    kCodeThickThickRight = 143, // two thick lines, dots right: a repeat opens
    kCodeThickThickLeft = 144,  // two thick lines, dots left: a repeat closes
    kCodeThickThickBoth = 145,  // two thick lines, dots both sides
    // Codes of the same styles that the walk never gives, read like the codes beside them.
    kCodeOtherEnding = 133,
    kCodeOtherRepeatLeft = 134,
    kCodeOtherRepeatRight = 135,
    kCodeOtherRepeatDouble = 138,
    kCodeOtherEnding2 = 142,
    kCodeOtherDouble = 146,
};

// A barline is drawn at least this many U wide; a narrower one grows, mostly to its left.
inline constexpr int kLeastBarlineUnits = 2;
// Two thin lines make a double barline when the gap between them is under this many U (plus half a U).
inline constexpr int kThinPairGapUnits = 4;

inline bool IsThickBar(int kind) {
    return (kind & kBarThick) != 0;
}
// Thin and not also measured thick.
inline bool IsThinBar(int kind) {
    return !(kind & kBarThick) && (kind & kBarThin);
}
inline bool HasRepeatDots(int kind) {
    return (kind & kBarDots) != 0;
}
// The weight bits alone: kBarThin or kBarThick when just one was measured.
inline int BarWeightOf(int kind) {
    return kind & (kBarThin | kBarThick);
}
// Measured thin or thick at all.
inline bool IsMeasuredBar(int kind) {
    return BarWeightOf(kind) != 0;
}

// The widening of a barline narrower than the least width: the extra half goes left by a further U, so
// that the thin line keeps clear of the measure's first symbol.
struct TWidened {
    int left = 0;
    int right = 0;
};
inline TWidened WidenToLeast(int left, int right, int unit) {
    const int least = kLeastBarlineUnits * unit;
    if (right - left >= least)
        return {left, right};
    const int half = (least - (right - left) + 1) >> 1;
    return {left - (unit + half), right + half};
}

// The code of two close lines (within one barline's group) by their weights and dots; `gap` is the space
// between them in pixels. 0 for a pair no rule names: the walk then keeps the code it had.
inline int PairBarlineCode(int before, int after, int gap, int unit) {
    if (IsThickBar(before) && IsThinBar(after))
        return HasRepeatDots(after) ? kCodeThickThinDots : kCodeDouble;
    if (IsThinBar(before) && IsThickBar(after))
        return HasRepeatDots(before) ? kCodeThinDotsThick : kCodeThinThick;
    if (IsThickBar(before) && IsThickBar(after)) {
        if (HasRepeatDots(before) && HasRepeatDots(after))
            return kCodeThickThickBoth;
        if (HasRepeatDots(before))
            return kCodeThickThickLeft;
        return HasRepeatDots(after) ? kCodeThickThickRight : kCodeDouble;
    }
    if (IsThinBar(before) && IsThinBar(after) && gap < (unit >> 1) + kThinPairGapUnits * unit)
        return HasRepeatDots(before) && HasRepeatDots(after) ? kCodeThinThinDots : kCodeDouble;
    return 0;
}

} // namespace recognition
