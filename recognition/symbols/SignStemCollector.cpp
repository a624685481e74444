#include "recognition/symbols/SignStemCollector.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PendingStems.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "recognition/symbols/LocExceptions.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

CSignStemCollector::CSignStemCollector(const TPageRecord*, CLocalizer* localizer)
    : localizer_(localizer), lists_(CLocalizer::kMaxStaves) {}

int CSignStemCollector::CountStems(int stave) const {
    return stave >= 0 && stave < static_cast<int>(lists_.size()) ? static_cast<int>(lists_[stave].size()) : 0;
}

bool CSignStemCollector::AddStems(int stave, const CWholeNoteRecognizer& notes) {
    std::vector<THead> heads;
    for (int i = 0; i < notes.GetCount(); ++i)
        heads.push_back({notes.Box(i), notes.Position(i)});
    return AddHeads(stave, heads);
}

bool CSignStemCollector::AddHeads(int stave, const std::vector<THead>& heads) {
    if (heads.empty())
        return false;
    if (stave < 0 || stave >= static_cast<int>(lists_.size()))
        throw CLocExc_BadNumStave(stave);
    std::vector<CLocStem>& list = lists_[stave];
    const TLocRect& head = heads.front().box;
    const int middle = (head.left + head.right) / 2;
    const int reach = 2 * head.Width();
    for (CLocStem& stem : list) {
        if (std::abs((stem.stemBox.left + stem.stemBox.right) / 2 - middle) > reach)
            continue;
        for (const THead& h : heads)
            if (!stem.HasPosition(h.position))
                stem.AddNoteFromBox(h.position, h.box);
        return true;
    }
    CLocStem stem;
    stem.Reset(localizer_);
    // Open heads: the note stage seeks their dots by the stave's open-head width.
    stem.black = 0;
    for (const THead& h : heads)
        stem.AddNoteFromBox(h.position, h.box);
    list.push_back(stem);
    return true;
}

bool CSignStemCollector::Examine(int stave, CLocStem& stem) {
    CPendingStems::RemoveSeconds(stem);
    if (localizer_->IsInGuitarTablature(stem.notesBox))
        return false;
    stem.OrderNotes();
    stem.OrderNoteList();
    localizer_->CheckNoteHeads(stem, stave, 0);
    localizer_->RefineHeads(stem, stave);
    stem.FindDots(localizer_->GetStave(stave)->Params());
    stem.CountDots();
    if (stem.flags & (CLocStem::kTestTopEnd | CLocStem::kTestBottomEnd))
        localizer_->TestEndBoxes(stem, stem.headBox);
    localizer_->RecomputeStemRect(stem, 1);
    return stem.NoteCount() > 0;
}

void CSignStemCollector::Insert(int stave, const CLocStem& stem) {
    CLocStave* record = localizer_->GetStave(stave);
    if (record->IsFull())
        return;
    // The stave keeps its stems by decreasing left edge; the beams refer to stems by their place.
    int i = 0;
    while (i < record->StemCount() && record->Stem(i).stemBox.left >= stem.stemBox.left)
        ++i;
    record->InsertStemAt(i, stem);
    // A whole note belongs to its own stave only.
    record->GetStem(i).copied = 0;
    localizer_->RenumberForInsertedStem(stave, i, 0);
}

void CSignStemCollector::Merge() {
    if (!localizer_)
        return;
    bool any = false;
    for (const std::vector<CLocStem>& list : lists_)
        any = any || !list.empty();
    if (!any)
        return;
    // The records are examined on the page as it was before erasing (refresh steps 0 and 1) and the erased
    // page comes back after them, with the new heads painted out (steps 0 to 2).
    localizer_->RefreshStemData(0);
    localizer_->RefreshStemData(1);
    for (int s = 0; s < static_cast<int>(lists_.size()); ++s)
        for (CLocStem& stem : lists_[s]) {
            try {
                if (Examine(s, stem))
                    Insert(s, stem);
            } catch (const CLocExc&) {
                // The record is dropped; the others go on.
            }
        }
    localizer_->RefreshStemData(0);
    localizer_->RefreshStemData(1);
    localizer_->RefreshStemData(2);
}

} // namespace recognition
