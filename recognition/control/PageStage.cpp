/*
 * Clamps each edge of a box separately to the page, so one wholly outside collapses to zero width
 * or height.
 */
#include "recognition/control/PageStage.h"

#include <algorithm>

namespace recognition {

TShortRect CPageStage::ClippedBox(int left, int top, int right, int bottom) const {
    TShortRect r;
    SetShortRect(&r, std::clamp(left, 0, Width()), std::clamp(top, 0, Height()),
                 std::clamp(right, 0, Width()), std::clamp(bottom, 0, Height()));
    return r;
}

} // namespace recognition
