/*
 * Turns mouse positions into edits of one rectangle, held as four edges plus the part being
 * dragged. A drag runs Begin, then Track for each new position, then End, which releases the held
 * part so that HitTest tests the geometry again. Edges may cross during the drag; only a
 * normalising End puts them in order.
 */
#include "app/ImageTracker.h"

#include <utility>

namespace app {

namespace {
bool Inside(int x, int y, int l, int t, int r, int b) {
    return x >= l && x < r && y >= t && y < b;
}
} // namespace

int TImageTracker::HitTest(int x, int y) const {
    if (kind != NONE)
        return kind;
    if (IsEmpty())
        return NONE;
    if (!Inside(x, y, left - kGrip, top - kGrip, right + kGrip, bottom + kGrip))
        return NONE;
    // Grips reach 4 pixels to both sides of an edge: at mid-height, with left 100 and right 200, x
    // 96 to 103 grabs the left edge and 104 to 195 moves. A rectangle under 9 pixels wide has no
    // inside.
    const int l = left + kGrip, t = top + kGrip, r = right - kGrip, b = bottom - kGrip;
    if (Inside(x, y, l, t, r, b))
        return MOVE;
    if (x > l && x < r)
        return y >= b ? BOTTOM : TOP;
    if (x <= l)
        return y >= b ? BOTTOM_LEFT : y < t ? TOP_LEFT : LEFT;
    return y >= b ? BOTTOM_RIGHT : y < t ? TOP_RIGHT : RIGHT;
}

void TImageTracker::Begin(int x, int y, int trackKind) {
    if (trackKind == NONE) {
        left = right = x;
        top = bottom = y;
        trackKind = BOTTOM_RIGHT;
    }
    kind = trackKind;
    lastX = x;
    lastY = y;
}

void TImageTracker::Track(int x, int y) {
    switch (kind) {
    case MOVE:
        // A move adds the step since the last point, so lastX and lastY must be refreshed on each
        // call.
        left += x - lastX, right += x - lastX;
        top += y - lastY, bottom += y - lastY;
        break;
    case LEFT:
        left = x;
        break;
    case RIGHT:
        right = x;
        break;
    case TOP:
        top = y;
        break;
    case BOTTOM:
        bottom = y;
        break;
    case TOP_LEFT:
        left = x, top = y;
        break;
    case BOTTOM_RIGHT:
        right = x, bottom = y;
        break;
    case TOP_RIGHT:
        top = y, right = x;
        break;
    case BOTTOM_LEFT:
        left = x, bottom = y;
        break;
    default:
        break;
    }
    lastX = x;
    lastY = y;
}

bool TImageTracker::End(bool normalise) {
    kind = NONE;
    if (!normalise)
        return true;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (IsEmpty()) {
        right = left;
        bottom = top;
        return false;
    }
    return true;
}

} // namespace app
