// The clef shape classifiers' shared parts: the staff-space rows of a box and the staff-line rows of a
// profile. The classifiers are in ClefShapesBass, ClefShapesTreble and ClefShapesC.
#include "recognition/symbols/ClefShapes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>

namespace recognition {

namespace clefshapes {

// Rows of a box marked as staff lines (or other full-width ink), after the treble and C rules: a full row,
// the row before it (with ink, when `needInkBefore`) unless a line just ended there, and the row after it.
void MarkFullRows(const int16_t* counts, int n, int full, bool needInkBefore, uint8_t* marked,
                  uint8_t* afterLine) {
    bool previousFull = false;
    for (int i = 0; i < n; ++i) {
        marked[i] = 0;
        afterLine[i] = 0;
    }
    for (int i = 0; i < n; ++i) {
        const bool isFull = counts[i] >= full;
        if (isFull) {
            marked[i] = 1;
            if (i > 0 && !marked[i - 1] && !(i >= 2 && afterLine[i - 2]) &&
                (!needInkBefore || counts[i - 1] > 0))
                marked[i - 1] = 1;
        } else if (previousFull) {
            marked[i] = 1;
            afterLine[i] = 1;
        }
        previousFull = isFull;
    }
}

} // namespace clefshapes

using clefshapes::kStaffSpaces;

void CSignStage::GetStaffSpaceRows(const TShortRect& box, int rows[8]) const {
    int32_t a[6] = {box.left};
    int32_t b[6] = {box.right};
    GetCurrentStaveLinesAtX(a);
    GetCurrentStaveLinesAtX(b);
    const int u = std::max<int>(lineUnit_, 1);
    for (int k = 0; k < kStaffSpaces; ++k) {
        const int upper = (a[1 + k] + b[1 + k] + 1) / 2;
        const int lower = (a[2 + k] + b[2 + k] + 1) / 2;
        rows[2 * k] = upper + u + 1 - box.top;
        rows[2 * k + 1] = std::max(lower - u - 1, upper + u + 1) - box.top;
    }
}

} // namespace recognition
