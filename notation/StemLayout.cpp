/*
 * Decides on which side of the stem each notehead of a chord sits and gathers the step range per
 * side and staff. PlaceNoteheadSides sets the left flags and fills the extents in one walk, while
 * MeasureNoteheadSides only reads flags set earlier. Both go through Record, which relies on the
 * flag being final.
 */
#include "notation/StemLayout.h"

#include "notation/NoteChunk.h"

#include <cstdlib>

namespace {

// Any index other than -1 and 1 lands in the slot of the own staff.
int StaffSlot(int32_t word) {
    switch (height::StaffIndex(word)) {
    case -1:
        return CStemSideExtents::kAbove;
    case 1:
        return CStemSideExtents::kBelow;
    default:
        return CStemSideExtents::kOwn;
    }
}

void Record(CStemSideExtents& extents, const CNoteChunk& head) {
    const int slot = StaffSlot(head.GetHeight());
    const int32_t step = head.GetStep();
    auto& highest = head.IsLeft() ? extents.leftHighest : extents.rightHighest;
    auto& lowest = head.IsLeft() ? extents.leftLowest : extents.rightLowest;
    // The ranges start at 0 and INT_MAX, so the first head with a positive step sets both ends of
    // its slot.
    if (step > highest[static_cast<size_t>(slot)])
        highest[static_cast<size_t>(slot)] = step;
    if (step < lowest[static_cast<size_t>(slot)])
        lowest[static_cast<size_t>(slot)] = step;
}

} // namespace

std::array<int32_t, 12> CStemSideExtents::AsArray() const {
    return {leftHighest[0],  leftHighest[1], leftHighest[2],  leftLowest[0],
            leftLowest[1],   leftLowest[2],  rightHighest[0], rightHighest[1],
            rightHighest[2], rightLowest[0], rightLowest[1],  rightLowest[2]};
}

bool PlaceNoteheadSides(std::span<const std::unique_ptr<CNoteChunk>> sorted, bool stemUp,
                        CStemSideExtents& extents) {
    extents.Reset();
    bool anyDisplaced = false;
    bool previousDisplaced = false;
    const CNoteChunk* previous = nullptr;
    const size_t n = sorted.size();
    // An up-stem starts at its lowest head, a down-stem at its highest; the first head and every head
    // after a gap or after a displaced one take the natural side.
    for (size_t k = 0; k < n; ++k) {
        CNoteChunk* head = sorted[stemUp ? k : n - 1 - k].get();
        // With heights 10, 11, 12 and an up-stem, 10 stays left, 11 is displaced to the right, and
        // 12 returns left because its neighbour was displaced. Equal heights count as close too.
        // The 64-bit difference cannot overflow.
        const bool second = previous != nullptr && !previousDisplaced &&
                            std::abs(int64_t(head->GetHeight()) - int64_t(previous->GetHeight())) <= 1;
        // The natural side is left for an up-stem and right for a down-stem; a displaced head gets
        // the other one.
        head->SetLeft(stemUp != second);
        previousDisplaced = second;
        anyDisplaced = anyDisplaced || second;
        previous = head;
        Record(extents, *head);
    }
    return anyDisplaced;
}

CStemSideExtents MeasureNoteheadSides(std::span<const std::unique_ptr<CNoteChunk>> heads) {
    CStemSideExtents extents;
    for (const auto& head : heads)
        Record(extents, *head);
    return extents;
}
