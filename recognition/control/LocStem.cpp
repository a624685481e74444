#include "recognition/control/LocStem.h"

#include <algorithm>

namespace recognition {

void CLocStem::Reset() {
    *this = CLocStem();
}

bool CLocStem::AddNote(const TShortRect& box, int position) {
    if (noteCount_ >= kMaxNotes)
        return false;
    notes_[noteCount_].box = box;
    notes_[noteCount_].position = position;
    if (noteCount_ == 0) {
        notesBox = box;
    } else {
        notesBox.left = std::min(notesBox.left, box.left);
        notesBox.top = std::min(notesBox.top, box.top);
        notesBox.right = std::max(notesBox.right, box.right);
        notesBox.bottom = std::max(notesBox.bottom, box.bottom);
    }
    ++noteCount_;
    return true;
}

void CLocStem::RemoveNote(int i) {
    if (i < 0 || i >= noteCount_)
        throw CLocExc_BadNumNote(i);
    // The side counts follow at once; the ordered list stays stale until it is rebuilt.
    if (notes_[i].leftOfStem)
        leftNotes = std::max(leftNotes - 1, 0);
    else
        rightNotes = std::max(rightNotes - 1, 0);
    std::copy(notes_ + i + 1, notes_ + noteCount_, notes_ + i);
    --noteCount_;
    notes_[noteCount_] = TLocNote();
}

void CLocStem::OrderNotes() {
    // Notes added in any order (a sign pass's heads) are brought into the record's order: the left group
    // first, each group by decreasing step; the ordered list follows.
    std::stable_sort(notes_, notes_ + noteCount_, [](const TLocNote& a, const TLocNote& b) {
        if ((a.leftOfStem != 0) != (b.leftOfStem != 0))
            return a.leftOfStem != 0;
        return a.position > b.position;
    });
    OrderNoteList();
}

bool CLocStem::HasPosition(int position) const {
    return std::any_of(notes_, notes_ + noteCount_,
                       [&](const TLocNote& n) { return n.position == position; });
}

const TLocNote& CLocStem::Note(int i) const {
    if (i < 0 || i >= kMaxNotes)
        throw CLocExc_BadNumNote(i);
    return notes_[i];
}

} // namespace recognition
