/*
 * Keeps a drag as an anchor, the moving corner and that corner's place before, and turns them into
 * a frame to erase and a frame to draw. Start sets all three, then each Track shifts the moving
 * corner into the previous one, which GetDragRects reads. The click test needs only the anchor and
 * the moving corner.
 */
#include "render/SelectionRect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TZoomedPoint SetZoomedSize(platform::Point page, double zoom) {
    TZoomedPoint p;
    p.pageX = page.x;
    p.pageY = page.y;
    // Truncated toward zero; a product beyond the 32-bit range (a far point at a high zoom) is held at it.
    auto scaled = [zoom](int32_t v) {
        // A page value of 333 at zoom 50 gives 166.5 and becomes 166; -333 becomes -166.
        const double d = v * zoom * 0.01;
        return std::isfinite(d) ? static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
    };
    p.deviceX = scaled(page.x);
    p.deviceY = scaled(page.y);
    return p;
}

void CSelectionRect::Start(const TZoomedPoint& corner) {
    anchor_ = corner;
    current_ = corner;
    previous_ = corner;
}

void CSelectionRect::Track(const TZoomedPoint& corner) {
    previous_ = current_;
    current_ = corner;
}

bool CSelectionRect::IsLargeEnough() const {
    // Differences of 32-bit corners can exceed int: compare in 64 bits.
    const int64_t dx = std::llabs(int64_t{current_.deviceX} - anchor_.deviceX);
    const int64_t dy = std::llabs(int64_t{current_.deviceY} - anchor_.deviceY);
    // Exactly 40 pixels on both axes is still a click; 41 on one axis is enough.
    return dx > kLargeEnough || dy > kLargeEnough;
}

void CSelectionRect::GetDragRects(std::unique_ptr<platform::Rect>& oldFrame,
                                  std::unique_ptr<platform::Rect>& newFrame, const platform::Rect& clip,
                                  platform::Rect& shiftedClip, int scrollX, int scrollY) {
    newFrame = std::make_unique<platform::Rect>(anchor_.deviceX, anchor_.deviceY, current_.deviceX,
                                                current_.deviceY);
    oldFrame = std::make_unique<platform::Rect>(anchor_.deviceX, anchor_.deviceY, previous_.deviceX,
                                                previous_.deviceY);
    // The last scroll position is saved before it is overwritten: scrolling from 100 to 130 shifts
    // the clip by -30.
    earlierScrollX_ = lastScrollX_;
    earlierScrollY_ = lastScrollY_;
    lastScrollX_ = scrollX;
    lastScrollY_ = scrollY;
    shiftedClip = clip;
    shiftedClip.Offset(earlierScrollX_ - scrollX, earlierScrollY_ - scrollY);
    if (firstDraw_) {
        oldFrame.reset();
        firstDraw_ = false;
    }
}
