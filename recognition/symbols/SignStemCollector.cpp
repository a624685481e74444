#include "recognition/symbols/SignStemCollector.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PendingStems.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "recognition/symbols/LocExceptions.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Augmentation dots beside a whole note: at most this many, each a blob of this share of a staff space.
constexpr int kMaxDots = 3;
constexpr double kDotMinimum = 0.2;
constexpr double kDotMaximum = 0.7;
// The first dot is sought from this far right of the heads, up to this far; each next one as far again.
constexpr double kDotGap = 0.3;
constexpr double kDotReach = 1.2;

} // namespace

CSignStemCollector::CSignStemCollector(const TPageRecord* page, CLocalizer* localizer)
    : page_(page), localizer_(localizer), lists_(CLocalizer::kMaxStaves) {}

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
        throw new CLocExc_BadNumStave(stave);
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
    for (const THead& h : heads)
        stem.AddNoteFromBox(h.position, h.box);
    list.push_back(stem);
    return true;
}

int CSignStemCollector::CountDots(int stave, const CLocStem& stem) const {
    const double s = page_ && stave < page_->staveCount ? page_->staves[stave].spacing : 0;
    if (s <= 0)
        return 0;
    const TShortRect& notes = stem.notesBox;
    TShortRect box;
    box.left = static_cast<int16_t>(notes.right + static_cast<int>(kDotGap * s));
    box.top = static_cast<int16_t>(notes.top - static_cast<int>(kDotGap * s));
    box.right = static_cast<int16_t>(notes.right + static_cast<int>(kDotReach * s));
    box.bottom = notes.bottom;
    int dots = 0;
    while (dots < kMaxDots) {
        int x = 0;
        if (!localizer_->FindSmallBlob(stave, box, static_cast<int>(kDotMinimum * s),
                                       static_cast<int>(kDotMaximum * s), &x))
            break;
        ++dots;
        box.left = static_cast<int16_t>(x);
        box.right = static_cast<int16_t>(x + static_cast<int>(kDotReach * s));
    }
    return dots;
}

bool CSignStemCollector::Examine(int stave, CLocStem& stem) {
    CPendingStems::RemoveSeconds(stem);
    if (localizer_->IsInGuitarTablature(stem.notesBox))
        return false;
    stem.OrderNotes();
    stem.OrderNoteList();
    localizer_->CheckNoteHeads(stem, stave, 0);
    localizer_->RefineHeads(stem, stave);
    stem.dots = CountDots(stave, stem);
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
            } catch (CLocExc* e) {
                // The record is dropped; the others go on.
                LocExcHolder<CLocExc> caught(e);
            }
        }
    localizer_->RefreshStemData(0);
    localizer_->RefreshStemData(1);
    localizer_->RefreshStemData(2);
}

} // namespace recognition
