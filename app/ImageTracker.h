#pragma once
// The selection tracker of the image view: the selection rectangle (or the line being drawn) in display
// pixels, and which of its parts the mouse holds while dragging.
namespace app {

struct TImageTracker {
    // What the mouse holds.
    enum Kind : int {
        NONE = 0,
        MOVE = 1,
        LEFT = 2,
        RIGHT = 3,
        TOP = 4,
        BOTTOM = 5,
        TOP_LEFT = 6,
        BOTTOM_RIGHT = 7,
        TOP_RIGHT = 8,
        BOTTOM_LEFT = 9,
    };
    // Pixels on each side of an edge that grab it.
    static constexpr int kGrip = 4;

    int left = 0, top = 0, right = 0, bottom = 0;
    int lastX = 0, lastY = 0;
    int kind = NONE;

    bool IsEmpty() const { return left >= right || top >= bottom; }
    // The part of the rectangle at a point (right and bottom edges exclusive); the current kind while
    // tracking.
    int HitTest(int x, int y) const;
    // Kind 0 starts a new rectangle at the point, its far corner following the mouse.
    void Begin(int x, int y, int trackKind);
    void Track(int x, int y);
    // Stops tracking; with `normalise` the edges are put in order. False when the rectangle is then empty
    // (it collapses to its top-left point).
    bool End(bool normalise);
    void Clear() { *this = TImageTracker{}; }
};

} // namespace app
