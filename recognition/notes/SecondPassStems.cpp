// The stem records that the second sign pass adds (whole notes and other heads without a stem of their
// own). The pass looks at the erased page, so each record is examined again on the page as it was before
// erasing: its heads must sit on their staff step and must not be heads a stem of the stave already holds,
// their boxes are fitted to their ink, their dots are counted, and only then the record joins its stave.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

TShortRect ToShort(const TLocRect& r) {
    TShortRect s;
    s.left = static_cast<int16_t>(r.left);
    s.top = static_cast<int16_t>(r.top);
    s.right = static_cast<int16_t>(r.right);
    s.bottom = static_cast<int16_t>(r.bottom);
    return s;
}

TLocRect ToLoc(const TShortRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// A head box overlapping another by more than half of the smaller one's area is the same head.
bool SameHead(const TShortRect& a, const TShortRect& b) {
    const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (across <= 0 || down <= 0)
        return false;
    const int areaA = (a.right - a.left) * (a.bottom - a.top);
    const int areaB = (b.right - b.left) * (b.bottom - b.top);
    return 2 * across * down > std::min(areaA, areaB);
}

// Whether row y lies on one of the five lines (within half a line's ink either side).
bool OnStaffLine(const int32_t lines[6], int y, int halfInk) {
    for (int k = 1; k <= 5; ++k)
        if (std::abs(y - lines[k]) <= halfInk)
            return true;
    return false;
}

} // namespace

void CLocalizer::RefreshStemData(int step) {
    if (!rle_ || !inputs_.page)
        return;
    const TPageInputs& pageInputs = inputs_.page->Inputs();
    switch (step) {
    case 0:
        // The other image: the page before erasing, or back to the erased working copy.
        if (HasSavedPageImage())
            SwapPageImage();
        break;
    case 1: {
        if (!HasSavedPageImage())
            break;
        const uint8_t* bits = pageImage_.data();
        try {
            rle_->Rebuild(*pageInputs.header, bits);
        } catch (...) {
            // Out of memory: the runs of the page itself are the best left to read.
            if (pageInputs.bits)
                rle_->Rebuild(*pageInputs.header, pageInputs.bits);
        }
        break;
    }
    case 2: {
        // The heads the pass added are explained now: they leave the working copy as the other stems did.
        if (!HasSavedPageImage() || !erased_)
            break;
        bool any = false;
        for (int s = 0; s < kMaxStaves && staves_[s]; ++s) {
            CLocStave& stave = *staves_[s];
            for (int i = 0; i < stave.StemCount(); ++i) {
                CLocStem& stem = stave.GetStem(i);
                if (!stem.stemless || stem.NoteCount() == 0)
                    continue;
                try {
                    stem.MarkTaken(eraser_, false, stave.Params());
                    any = true;
                } catch (const CLocExc&) {
                }
            }
        }
        if (any) {
            eraser_.RedrawStaffLines();
            eraser_.RebuildRuns();
        }
        break;
    }
    default:
        break;
    }
}

void CLocalizer::CheckNoteHeads(CLocStem& stem, int staveIndex, int flag) {
    CLocStave* stave = GetStave(staveIndex);
    const TStaveRecord* record = stave ? stave->Record() : nullptr;
    if (!record)
        throw CLocExc_BadStaveParams();
    for (int i = 0; i < stem.NoteCount();) {
        const TLocNote& note = stem.Note(i);
        const int cx = (note.box.left + note.box.right) / 2;
        const int cy = (note.box.top + note.box.bottom) / 2;
        int32_t lines[6] = {cx, 0, 0, 0, 0, 0};
        CPageRecognizer::GetStaveLinesAtX(lines, record);
        const double half = (lines[5] - lines[1]) / 8.0;
        bool keep = half > 0;
        if (keep) {
            // The step the head's centre stands on; a head more than one step away from its own is not
            // the head the pass meant.
            const double measured = 128 + (lines[5] - cy) / half;
            keep = std::abs(measured - note.position) <= 1.0;
        }
        if (keep && flag == 0) {
            // A head a stem of the stave already holds was only partly erased.
            for (int k = 0; keep && k < stave->StemCount(); ++k) {
                const CLocStem& other = stave->Stem(k);
                if (!other.valid || &other == &stem)
                    continue;
                for (int n = 0; n < other.NoteCount(); ++n)
                    if (SameHead(other.Note(n).box, note.box)) {
                        keep = false;
                        break;
                    }
            }
        }
        if (keep) {
            ++i;
            continue;
        }
        stem.RemoveNote(i);
    }
    stem.OrderNoteList();
}

void CLocalizer::RefineHeads(CLocStem& stem, int staveIndex) {
    CLocStave* stave = GetStave(staveIndex);
    const TStaveRecord* record = stave ? stave->Record() : nullptr;
    if (!record || !rle_ || !rle_->IsBuilt())
        throw CLocExc_BadStaveParams();
    // Half a line's ink and a pixel to spare (the line ink is the five lines' thicknesses together).
    const int halfInk = 1 + (record->lineWeight > 0 ? record->lineWeight / 10 : record->spacing / 20);
    const int width = rle_->Width();
    const int height = rle_->Height();
    for (int i = 0; i < stem.NoteCount(); ++i) {
        TLocNote& note = stem.GetNote(i);
        const int cx = (note.box.left + note.box.right) / 2;
        int32_t lines[6] = {cx, 0, 0, 0, 0, 0};
        CPageRecognizer::GetStaveLinesAtX(lines, record);
        const int top = std::max<int>(0, note.box.top);
        const int bottom = std::min<int>(height - 1, note.box.bottom - 1);
        // Ink of a column off the staff lines belongs to the head; a column whose only ink is a line's is
        // the line beside it.
        auto headColumn = [&](int x) {
            if (x < 0 || x >= width)
                return false;
            for (int y = top; y <= bottom; ++y)
                if (!OnStaffLine(lines, y, halfInk) && probe::Ink(*rle_, x, y))
                    return true;
            return false;
        };
        int left = note.box.left;
        int right = note.box.right - 1;
        while (left < right && !headColumn(left))
            ++left;
        while (right > left && !headColumn(right))
            --right;
        if (right - left + 1 < 2)
            continue;
        note.box.left = static_cast<int16_t>(left);
        note.box.right = static_cast<int16_t>(right + 1);
    }
    stem.UpdateNoteBoxes();
    stem.notesBox = ToShort(stem.noteBox);
}

void CLocalizer::TestEndBoxes(CLocStem& stem, const TShortRect& rect) {
    int spacing = 0;
    const int cy = (rect.top + rect.bottom) / 2;
    // The staff space of the stave nearest the rectangle.
    int nearest = -1;
    for (int s = 0; page_ && s < page_->staveCount && s < kMaxStaves; ++s) {
        const TStaveRecord& record = page_->staves[s];
        if (record.sampleCount < 1)
            continue;
        const int middle = record.samples[0].y[2];
        if (nearest < 0 || std::abs(middle - cy) < nearest) {
            nearest = std::abs(middle - cy);
            spacing = record.spacing;
        }
    }
    const int grow = spacing / 10;
    const TLocRect widened{rect.left - grow, rect.top - grow, rect.right + grow, rect.bottom + grow};
    const int w = std::max(1, stem.stemBox.Width());
    const TLocRect ends[2] = {
        {stem.stemBox.left, stem.stemBox.top, stem.stemBox.right, stem.stemBox.top + w},
        {stem.stemBox.left, stem.stemBox.bottom - w, stem.stemBox.right, stem.stemBox.bottom}};
    if (ends[0].Intersects(widened))
        stem.flags &= ~CLocStem::kTestTopEnd;
    if (ends[1].Intersects(widened))
        stem.flags &= ~CLocStem::kTestBottomEnd;
}

void CLocalizer::RecomputeStemRect(CLocStem& stem, int flag) {
    if (stem.stemless && stem.NoteCount() > 0) {
        // A stemless record's stroke is its heads.
        TLocRect heads;
        for (int i = 0; i < stem.NoteCount(); ++i)
            heads.Unite(ToLoc(stem.Note(i).box));
        stem.stemBox = heads;
    }
    stem.UpdateFullBox(flag != 0);
    if (stem.dots > 0)
        stem.fullBox.right = std::max(stem.fullBox.right, stem.dotsRight);
    stem.rect = ToShort(stem.stemless ? stem.fullBox : stem.stemBox);
    stem.notesBox = ToShort(stem.noteBox);
}

bool CLocalizer::FindSmallBlob(int staveIndex, const TShortRect& box, int minimum, int maximum, int* x) {
    CLocStave* stave = GetStave(staveIndex);
    if (!stave || !inputs_.signs || !rle_ || !rle_->IsBuilt())
        return false;
    int16_t* rowProfile = stave->Params().GetTrBuf(4);
    int16_t* edges = stave->Params().GetTrBuf(5);
    if (!rowProfile || !edges)
        return false;
    TShortRect clipped = box;
    clipped.left = static_cast<int16_t>(std::max<int>(0, clipped.left));
    clipped.top = static_cast<int16_t>(std::max<int>(0, clipped.top));
    clipped.right = static_cast<int16_t>(std::min<int>(rle_->Width(), clipped.right));
    clipped.bottom = static_cast<int16_t>(std::min<int>(rle_->Height(), clipped.bottom));
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
        return false;
    TShortRect dot;
    const int right = inputs_.signs->FindDot(clipped, rowProfile, edges, minimum, maximum, 0, &dot);
    if (right <= 0)
        return false;
    if (x)
        *x = right;
    return true;
}

} // namespace recognition
