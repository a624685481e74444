#include "recognition/symbols/SignStemCollector.h"

#include "recognition/control/Localizer.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "recognition/symbols/LocExceptions.h"

#include <algorithm>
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
    const bool any = std::any_of(lists_.begin(), lists_.end(), [](const auto& l) { return !l.empty(); });
    if (!any)
        return;
    // The records are examined on the page as it was before erasing.
    localizer_->RefreshStemData(0);
    localizer_->RefreshStemData(1);
    for (int s = 0; s < static_cast<int>(lists_.size()); ++s)
        for (CLocStem& stem : lists_[s]) {
            try {
                stem.OrderNotes();
                stem.OrderNoteList();
                if (localizer_->IsInGuitarTablature(stem.notesBox))
                    continue;
                localizer_->CheckNoteHeads(stem, s, 0);
                if (stem.NoteCount() == 0)
                    continue;
                localizer_->RefineHeads(stem, s);
                localizer_->RecomputeStemRect(stem, 1);
                CLocStave* record = localizer_->GetStave(s);
                stem.FindDots(record->Params());
                stem.CountDots();
                localizer_->RecomputeStemRect(stem, 1);
                if (record->StemCount() > CLocStave::kMaxStems - 2)
                    continue; // a full stave takes no more
                int at = 0;
                while (at < record->StemCount() && record->Stem(at).stemBox.left >= stem.stemBox.left)
                    ++at;
                record->InsertStemSorted(stem);
                // A whole note belongs to its own stave only; beams keep naming their stems.
                record->GetStem(at).copied = 0;
                localizer_->RenumberForInsertedStem(s, at, 0);
            } catch (CLocExc* e) {
                delete e;
            }
        }
    localizer_->RefreshStemData(0);
    localizer_->RefreshStemData(1);
    localizer_->RefreshStemData(2);
    (void)page_;
}

} // namespace recognition
