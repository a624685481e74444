#include "recognition/symbols/SignStemCollector.h"

#include "recognition/control/Localizer.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "recognition/symbols/LocExceptions.h"

#include <cstdlib>

namespace recognition {

CSignStemCollector::CSignStemCollector(const TPageRecord* page, CLocalizer* localizer)
    : page_(page), localizer_(localizer), lists_(CLocalizer::kMaxStaves) {}

int CSignStemCollector::CountStems(int stave) const {
    return stave >= 0 && stave < static_cast<int>(lists_.size()) ? static_cast<int>(lists_[stave].size()) : 0;
}

bool CSignStemCollector::AddStems(int stave, const CWholeNoteRecognizer& notes) {
    const int n = notes.GetCount();
    if (n <= 0)
        return false;
    if (stave < 0 || stave >= static_cast<int>(lists_.size()))
        throw new CLocExc_BadNumStave(stave);
    std::vector<CLocStem>& list = lists_[stave];
    const TLocRect& head = notes.Box(0);
    const int middle = (head.left + head.right) / 2;
    const int reach = 2 * head.Width();
    for (CLocStem& stem : list) {
        if (std::abs((stem.stemBox.left + stem.stemBox.right) / 2 - middle) > reach)
            continue;
        for (int i = 0; i < n; ++i)
            if (!stem.HasPosition(notes.Position(i)))
                stem.AddNoteFromBox(notes.Position(i), notes.Box(i));
        return true;
    }
    CLocStem stem;
    stem.Reset(localizer_);
    for (int i = 0; i < n; ++i)
        stem.AddNoteFromBox(notes.Position(i), notes.Box(i));
    list.push_back(stem);
    return true;
}

void CSignStemCollector::Merge() {
    // TODO: the note assembly (issue #42, Recognition V) examines the merged records against the page image
    // as it was before erasing (RefreshStemData); until then they are taken as the whole-note stage found
    // them.
    for (int s = 0; s < static_cast<int>(lists_.size()); ++s)
        for (CLocStem& stem : lists_[s]) {
            CLocStave* record = localizer_->GetStave(s);
            stem.OrderNotes();
            record->InsertStemSorted(stem);
        }
    (void)page_;
}

} // namespace recognition
