#pragma once
// The width rule of a barline: how wide a measured line may be to be a thin or a thick barline, in line
// units U (the page's staff-line thickness in pixels). Every width measure of the barline stage reads it
// here, so the rule has one place; the system pass and the stave start use the variants below it.
#include "recognition/control/Barlines.h"

namespace recognition {

// A thin barline is narrower than 2U; a thick one narrower than 4U. From 4U on, a column run is a block of
// ink (a beam cluster, a letter), and never a barline.
inline constexpr int kThinBarlineUnits = 2;
inline constexpr int kThickBarlineUnits = 4;

// The kind a line of `width` pixels has: thin, thick, or rejected from 4U on.
constexpr int BarKindOfWidth(int width, int U) {
    if (width < kThinBarlineUnits * U)
        return kBarThin;
    if (width < kThickBarlineUnits * U)
        return kBarThick;
    return kBarRejected;
}

// The system pass measures a line traced through the whole system, whose edges are rougher: its thin limit
// takes the width itself in, is never below 4 pixels (so a page of one-pixel lines still knows a thin line
// from a thick one), and it does not reject a wide line but calls it too wide once it is wider than
// max(U, 3 pixels) plus twice that limit.
inline constexpr int kSystemThinFloorPixels = 4;
inline constexpr int kSystemTooWideFloorPixels = 3;

constexpr int SystemThinLimit(int U) {
    return U < 2 ? kSystemThinFloorPixels : kThinBarlineUnits * U;
}

constexpr int SystemBarKindOfWidth(int width, int U) {
    const int thin = SystemThinLimit(U);
    if (width <= thin)
        return kBarThin;
    const int tooWide = (U > kSystemTooWideFloorPixels ? U : kSystemTooWideFloorPixels) + 2 * thin;
    return tooWide < width ? kBarTooWide : kBarThick;
}

// At the stave's start a line measured there is a barline whatever the measure said: thin when narrower
// than 2U or half the stave's line weight `lw`, whichever is more, else thick.
constexpr int StaveStartBarKindOfWidth(int width, int U, int lw) {
    const int thin = (lw >> 1) > kThinBarlineUnits * U ? (lw >> 1) : kThinBarlineUnits * U;
    return width < thin ? kBarThin : kBarThick;
}

} // namespace recognition
