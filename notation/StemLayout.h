#pragma once
// Which side of its stem each notehead of a chord sits on. Heads a second apart cannot share a side, so
// every other head of a cluster goes to the far side, walking from the end where the stem starts.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>

class CNoteChunk;

// The highest and lowest step of the heads on each side of the stem, per staff.
struct CStemSideExtents {
    // Index of a staff: the staff above, the own staff, the staff below.
    static constexpr int kAbove = 0;
    static constexpr int kOwn = 1;
    static constexpr int kBelow = 2;

    std::array<int32_t, 3> leftHighest{};
    std::array<int32_t, 3> leftLowest{INT_MAX, INT_MAX, INT_MAX};
    std::array<int32_t, 3> rightHighest{};
    std::array<int32_t, 3> rightLowest{INT_MAX, INT_MAX, INT_MAX};

    void Reset() { *this = CStemSideExtents{}; }
    // Any head left of the stem (on any staff).
    bool HasLeftHeads() const { return leftHighest[0] != 0 || leftHighest[1] != 0 || leftHighest[2] != 0; }
    bool HasRightHeads() const {
        return rightHighest[0] != 0 || rightHighest[1] != 0 || rightHighest[2] != 0;
    }
    // The twelve fields in their stored order.
    std::array<int32_t, 12> AsArray() const;
};

// Sets every head's left flag for a chord sorted by height word ascending and fills the extents; true when
// some head was displaced to the other side. `stemUp` is true for a drawn stem pointing up (the caller
// passes false for whole notes and breves, which are laid out like down-stems).
bool PlaceNoteheadSides(std::span<const std::unique_ptr<CNoteChunk>> sorted, bool stemUp,
                        CStemSideExtents& extents);
// The extents of heads whose sides are placed already.
CStemSideExtents MeasureNoteheadSides(std::span<const std::unique_ptr<CNoteChunk>> heads);
