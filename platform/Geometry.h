#pragma once
// Integer points, sizes and rectangles with the conventions the drawing and hit-testing code relies on:
// a rectangle includes its left and top edges and excludes its right and bottom edges.
#include <algorithm>
#include <cstdint>

namespace platform {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    constexpr Point TopLeft() const { return {left, top}; }
    constexpr Point BottomRight() const { return {right, bottom}; }
    constexpr Point Center() const { return {(left + right) / 2, (top + bottom) / 2}; }

    // Right and bottom edges are outside.
    constexpr bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool Contains(int x, int y) const { return Contains(Point{x, y}); }

    constexpr void Offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    constexpr void Inflate(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Swaps edges so that left <= right and top <= bottom.
    constexpr void Normalize() {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // Empty rectangles contribute nothing; an empty result is all zero.
    static constexpr Rect Intersection(const Rect& a, const Rect& b) {
        Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
        return r.IsEmpty() ? Rect{} : r;
    }
    static constexpr Rect Union(const Rect& a, const Rect& b) {
        if (a.IsEmpty())
            return b.IsEmpty() ? Rect{} : b;
        if (b.IsEmpty())
            return a;
        return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
    }
    constexpr bool Intersects(const Rect& o) const { return !Intersection(*this, o).IsEmpty(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace platform
