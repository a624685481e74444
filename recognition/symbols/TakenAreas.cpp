// The taken-area stage of the localizer: what the stages explained is painted out of a working copy of the
// page image, the staff lines are drawn back, and accidentals that only the cleaned image shows are sought
// once more. The page's run images follow the working copy until the localizer is reset.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/PageStage.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/TakenAreaEraser.h"

#include <algorithm>

namespace recognition {

namespace {

// Staff lines of a stave are cut into 2^3 pieces per stretch between two of its samples.
constexpr int kEraserHalvings = 3;

// The cast is unchecked: each manager may use it only for the item type that its own list holds.
template <class T> const T& As(const CLocMgr::TLocMgrData& item) {
    return static_cast<const T&>(item);
}

TLocRect ToLoc(const TShortRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

// The default for managers without their own version: the whole box of each item is painted out.
void CLocMgr::MarkTaken(CTakenAreaEraser& eraser) {
    for (const auto& item : items_)
        eraser.EraseRect(item->box);
}

void CLocMgrClef::MarkTaken(CTakenAreaEraser& eraser) {
    for (const auto& item : items_)
        eraser.EraseRect(TakenBox(As<TPlainItem>(*item)));
}

// Erases the single accidentals and not the box around the signature, so ink between them stays
// visible to the later search.
void CLocMgrKeySign::MarkTaken(CTakenAreaEraser& eraser) {
    for (const auto& item : items_) {
        const auto& key = As<TKeySignItem>(*item);
        // The clamp keeps k between 0 and 7 whatever count the item carries.
        for (int k = 0; k < std::clamp<int>(key.count, 0, 8); ++k)
            eraser.EraseRect(key.accidentals[k]);
    }
}

void CLocMgrTimeSign::MarkTaken(CTakenAreaEraser& eraser) {
    for (const auto& item : items_) {
        const auto& time = As<TTimeSignItem>(*item);
        for (int k = 0; k < std::clamp<int>(time.boxCount, 0, kMaxTimeBoxes); ++k)
            eraser.EraseRect(time.boxes[k]);
    }
}

// Runs in two modes. The full round erases stem, flags, heads and accidentals; the
// accidentals-only round, used after the late search, erases just those with a nonzero
// accidentalPass.
void CLocStem::MarkTaken(CTakenAreaEraser& eraser, bool accidentalsOnly, const CStaveParams& params) {
    const int space = params.stave ? params.stave->spacing : 0;
    if (!accidentalsOnly) {
        // A stem 3 columns wide is erased with 3 more on each side, and one narrower than 2 still
        // gets 2. With a spacing of 20 the box also grows by 5 rows at both ends; without a stave,
        // space is 0 and the height stays.
        const int grow = std::max(stemBox.Width(), 2);
        eraser.EraseRect(
            {stemBox.left - grow, stemBox.top - space / 4, stemBox.right + grow, stemBox.bottom + space / 4});
        if (flagCount > 0)
            eraser.EraseRect(flagBox);
    }
    for (int i = 0; i < noteCount_; ++i) {
        const TLocNote& note = notes_[i];
        const bool hasAccidental = note.accidental >= 0 && !note.accidentalBox.IsEmpty();
        if (accidentalsOnly) {
            if (hasAccidental && note.accidentalPass != 0)
                eraser.EraseRect(note.accidentalBox);
            continue;
        }
        // The growth is applied to a copy, so the note keeps its measured box.
        TLocRect box = ToLoc(note.box);
        const int h = box.Height();
        box.top -= h / 4;
        box.bottom += h / 4;
        if (params.stave) {
            // A grown head box that reaches just past a staff line stops at the line, so the line stays.
            int32_t lines[6] = {(box.left + box.right) / 2};
            // The column goes in through lines[0] and the rows of the five staff lines come back
            // in lines[1] to lines[5].
            CPageRecognizer::GetStaveLinesAtX(lines, params.stave);
            const int e = space / 4;
            for (int l = 1; l <= 5; ++l)
                if (lines[l] < box.bottom && box.bottom - lines[l] < e) {
                    // With a spacing of 20, e is 5: a bottom of 103 over a line at 100 is pulled
                    // back to 100, while a bottom of 106 stays.
                    box.bottom = lines[l];
                    break;
                }
            for (int l = 1; l <= 5; ++l)
                if (lines[l] > box.top && lines[l] - box.top < e) {
                    box.top = lines[l];
                    break;
                }
        }
        eraser.EraseRect(box);
        if (hasAccidental)
            eraser.EraseRect(note.accidentalBox);
    }
}

// Where two accidentals cover each other, this stem gives its own up and the other stem keeps its
// one. The result tells whether anything was dropped.
bool CLocStem::DropOverlappingAccidentals(const CLocStem& other, const CStaveParams& params) {
    const int H = params.height;
    bool changed = false;
    for (int j = 0; j < other.noteCount_; ++j) {
        const TLocNote& theirs = other.notes_[j];
        if (theirs.accidental < 0 || theirs.accidentalBox.IsEmpty())
            continue;
        for (int i = 0; i < noteCount_; ++i) {
            TLocNote& mine = notes_[i];
            if (mine.accidental < 0 || mine.accidentalBox.IsEmpty())
                continue;
            const TLocRect& a = mine.accidentalBox;
            const TLocRect& b = theirs.accidentalBox;
            const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
            const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            // Both overlaps must be large enough, so boxes that merely brush each other survive.
            // For H = 80 that means at least 10 columns and 20 rows.
            if (w >= H / 8 && h >= H / 4) {
                // The emptied box and the -1 also make the checks above skip this note for the
                // other stem's remaining accidentals.
                mine.accidentalBox = TLocRect();
                mine.accidental = -1;
                mine.accidentalPass = 0;
                changed = true;
            }
        }
    }
    // The full box is refreshed because the stave's pass over stem pairs selects them by it.
    if (changed)
        UpdateFullBox(true);
    return changed;
}

void CLocStave::MarkTaken(CTakenAreaEraser& eraser, bool accidentalsOnly) {
    for (int i = 0; i < count_; ++i) {
        if (!stems_[i].valid)
            continue;
        // The exception is caught per stem, so a failure in one leaves the others to be erased.
        try {
            stems_[i].MarkTaken(eraser, accidentalsOnly, params_);
        } catch (const CLocExc&) {
        }
    }
}

// Sums what the search reports for each valid stem with notes. It reads the page after erasing, so
// the run images must have been rebuilt before.
int CLocStave::FindLateAccidentals() {
    int found = 0;
    for (int i = 0; i < count_; ++i) {
        if (!stems_[i].valid || stems_[i].NoteCount() == 0)
            continue;
        try {
            // The accidental search orders the notes itself (its ordered list; the entries keep their
            // places).
            found += localizer_ ? localizer_->NoteheadStage().FindAccidentals(stems_[i], params_, 1) : 0;
        } catch (const CLocExc&) {
        }
    }
    return found;
}

void CLocStave::DropOverlappingAccidentals() {
    const int H = params_.height;
    for (int q = 0; q < count_; ++q) {
        try {
            for (int r = q + 1; r < count_; ++r) {
                // The early exit relies on the order of the stems: once one ends more than H left
                // of stem q, those after it are taken to do so too.
                if (stems_[r].fullBox.right < stems_[q].fullBox.left - H)
                    break;
                if (stems_[q].fullBox.Intersects(stems_[r].fullBox))
                    stems_[q].DropOverlappingAccidentals(stems_[r], params_);
            }
        } catch (const CLocExc&) {
        }
    }
}

// The order matters throughout: erase, redraw the lines, rebuild the runs, then search, because
// the search works on the runs. A second, smaller round follows only if the search found
// something.
void CLocalizer::MarkTakenAreas() {
    if (!inputs_.page || !rle_ || !page_)
        return;
    const uint8_t* original = inputs_.page->Inputs().bits;
    const TRleImageHeader& header = *inputs_.page->Inputs().header;
    if (!original || header.size == 0)
        return;
    // The erased image is a working copy: the caller's page stays as it was.
    savedPage_.assign(original, original + header.size);
    // savedPage_ keeps the unerased pixels for SwapPageImage, while the eraser paints in
    // pageImage_. The eraser holds a raw pointer into that buffer, so it must not be reallocated
    // while bound.
    pageImage_ = savedPage_;
    erased_ = true;
    eraser_.Init(header, pageImage_.data(), *page_, kEraserHalvings);
    // Set after Init, which clears it. Staff lines are now painted over along with the symbols,
    // and RedrawStaffLines brings them back.
    eraser_.SetPaintAll(true);
    // The loop ends at the first empty slot, so the staves must fill the array from the front.
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
        staves_[s]->MarkTaken(eraser_, false);
    for (CLocMgr* manager : std::initializer_list<CLocMgr*>{
             &trash,     &guitarAreas, &texts,    &beams,     &clefs,     &keySignatures, &timeSignatures,
             &barlines,  &rests,       &pedalPed, &pedalStar, &dynamicPP, &dynamicP,      &dynamicMP,
             &dynamicFP, &dynamicMF,   &dynamicF, &dynamicFF, &dynamicSF, &dynamicSFZ})
        manager->MarkTaken(eraser_);
    eraser_.RedrawStaffLines();
    eraser_.RebuildRuns();

    int late = 0;
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
        late += staves_[s]->FindLateAccidentals();
    // Nothing was changed since the last rebuild, so the runs already match the image.
    if (late <= 0)
        return;
    // Comes before the second erasing, so that an accidental given up here is no longer painted
    // out by it.
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
        staves_[s]->DropOverlappingAccidentals();
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
        staves_[s]->MarkTaken(eraser_, true);
    // The late accidentals were erased with paint-all still on, so staff lines crossing their
    // boxes have to be drawn again.
    eraser_.RedrawStaffLines();
    eraser_.RebuildRuns();
}

void CLocalizer::SwapPageImage() {
    if (!erased_ && pageImage_.empty())
        return;
    pageImage_.swap(savedPage_);
    // Swapping vectors exchanges their buffers, so without this the eraser would go on painting
    // the one now held by savedPage_. The runs are not rebuilt here.
    eraser_.SetBits(pageImage_.data());
}

void CLocalizer::RestoreOriginalRuns() {
    if (!erased_ || !inputs_.page || !rle_)
        return;
    // Cleared before the rebuild, so a second call does nothing even if this one fails.
    erased_ = false;
    const uint8_t* original = inputs_.page->Inputs().bits;
    if (!original)
        return;
    try {
        // Reads the caller's own bits, not savedPage_, which may hold the erased image after a
        // swap.
        rle_->RebuildUnchanged(*inputs_.page->Inputs().header, original);
    } catch (...) {
        // Out of memory while the page is let go: the runs are dropped with it.
        rle_->Release();
    }
}

} // namespace recognition
