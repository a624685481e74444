// The two sign passes: the first looks between the staves for dynamic and pedal marks before the stems are
// sought; the second looks again at what the erased page still holds (rests, whole notes, arpeggio lines)
// and then settles the conflicts between what the stages found.
#include "recognition/control/Localizer.h"
#include "recognition/control/PendingStems.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/SignRecognizer.h"
#include "recognition/symbols/SignsBetweenStavesStage.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

// The downcast is unchecked, so it holds only while the rest list stores nothing but TRestItem
// entries.
const CLocMgr::TRestItem& RestAt(const CLocMgrRest& rests, int i) {
    return static_cast<const CLocMgr::TRestItem&>(rests.GetItem(i));
}

int CentreX(const TLocRect& r) {
    return (r.left + r.right) / 2;
}
int CentreY(const TLocRect& r) {
    return (r.top + r.bottom) / 2;
}

} // namespace

// Runs with a null pending list, so RecognizeCandidate has nowhere to queue note results during
// this pass.
void CSignsBetweenStavesStage::RecognizeSigns() {
    CSignRecognizer signs(&rle_, &page_, &record_, &localizer_, nullptr);
    signs.SetFlags(CSignRecognizer::kFirstPass);
    signs.ScanStaveRegions();
}

// The order matters. The scan fills the lists, Commit hands over the note results queued
// meanwhile, the lists are sorted, and only then do the clean-up steps run, because they walk
// rests and stems in step and stop early on sorted positions.
void CLocalizer::RecognizeSignsAgain() {
    if (!rle_ || !page_)
        return;
    CPendingStems pending(*this);
    {
        CSignRecognizer signs(rle_, inputs_.page, page_, this, &pending);
        // Every flag bit is on except 0x20 and the dynamics one, so no dynamics recogniser is
        // created in this pass.
        signs.SetFlags(0xFFFFFFFFu & ~(0x20u | CSignRecognizer::kDynamics));
        signs.ScanStaveRegions();
    }
    pending.Commit();
    rests.Sort();
    keySignatures.Sort();
    clefs.Sort();
    ClearStemMarksNearRests();
    RemoveKeySignaturesCrossedByStems();
    CheckStemMarks();
    CheckStemMarksAgainstNextStave();
}

// Clears the marks of stems standing just left of a rest of kind 5 or 6 where they meet the rest's
// box. A stem qualifies when its left edge lies in [rest left - avg2 / 2, rest left). With avg2 20
// and a rest at 100, a stem at 95 is tested, one at 105 is skipped and one at 89 ends the walk.
void CLocalizer::ClearStemMarksNearRests() {
    std::vector<int> passed(kMaxStaves, 0);
    try {
        for (int i = 0; i < rests.GetCount(); ++i) {
            const CLocMgr::TRestItem& rest = RestAt(rests, i);
            const int low = rest.kind & 0x0F;
            if ((low != 5 && low != 6) || rest.key < 0 || rest.key >= kMaxStaves || !staves_[rest.key])
                continue;
            CLocStave& stave = *staves_[rest.key];
            const int reach = stave.Params().avg2 / 2;
            // The cursor is kept per stave and bound by reference, so the next rest resumes at the
            // stem that stopped this one. That needs rests and stems both running right to left; a
            // rest out of order would miss stems already passed.
            for (int& k = passed[rest.key]; k < stave.StemCount(); ++k) {
                CLocStem& stem = stave.GetStem(k);
                const int x = stem.stemBox.left;
                if (x < rest.box.left - reach)
                    break;
                if (x < rest.box.left)
                    stem.ClearMarksMeeting(rest.box, stave.Params());
            }
        }
    } catch (const CLocExc&) {
    }
}

// Drops a key signature when a stem crosses its right edge and DropAccidentalsIn reports a
// conflict. Stems without a conflict leave it in the list.
void CLocalizer::RemoveKeySignaturesCrossedByStems() {
    try {
        for (int i = 0; i < keySignatures.GetCount();) {
            const CLocMgr::TLocMgrData& key = keySignatures.GetItem(i);
            bool removed = false;
            if (key.key >= 0 && key.key < kMaxStaves && staves_[key.key]) {
                CLocStave& stave = *staves_[key.key];
                const int x = key.box.right;
                for (int k = 0; k < stave.StemCount(); ++k) {
                    CLocStem& stem = stave.GetStem(k);
                    // Stems run right to left, so once one ends before the edge the later ones are
                    // taken to do so too.
                    if (stem.stemBox.right < x)
                        break;
                    if (stem.stemBox.left < x && x <= stem.stemBox.right) {
                        bool conflict = false;
                        stem.DropAccidentalsIn(key.box, &conflict);
                        if (conflict) {
                            // The next item moves into slot i, so the index stays put after a
                            // removal. `key` refers into the list and must not be read past this
                            // point.
                            keySignatures.RemoveAt(i);
                            removed = true;
                            break;
                        }
                    }
                }
            }
            if (!removed)
                ++i;
        }
    } catch (const CLocExc&) {
    }
}

// Each stem's marks are first checked against other signs, then against the neighbouring stems,
// and bit 0x80 last, so that only a mark which survived its neighbours is tested there. The walk
// ends at the first empty stave slot.
void CLocalizer::CheckStemMarks() {
    // (mark bit, mark box) pairs whose claims by neighbouring stems are settled, in this order.
    static constexpr int kPairs[][2] = {{0x10, 4},  {0x20, 5},  {0x1, 0},    {0x2, 1},
                                        {0x4, 2},   {0x8, 3},   {0x40, 6},   {0x80, 7},
                                        {0x100, 8}, {0x200, 9}, {0x400, 10}, {0x800, 11}};
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s) {
        CLocStave& stave = *staves_[s];
        for (int q = 0; q < stave.StemCount(); ++q) {
            CLocStem& stem = stave.GetStem(q);
            if (!stem.marks)
                continue;
            // Bit and box go together: a cleared mark must also lose its box, or later overlap
            // tests would still see it.
            auto clear = [&](uint32_t bit, int box) {
                stem.marks &= ~bit;
                stem.markBoxes[box] = TLocRect();
            };
            TLocBox probe;
            if (stem.marks & 0x2) {
                probe = stem.markBoxes[1];
                if (MatchGuitarArea(&probe))
                    clear(0x2, 1);
                // Copied afresh because the previous call received a pointer to the probe and may
                // have changed it.
                probe = stem.markBoxes[1];
                if ((stem.marks & 0x2) && FindBeam(&probe))
                    clear(0x2, 1);
            }
            if (stem.marks & 0x4) {
                probe = stem.markBoxes[2];
                if (MatchGuitarArea(&probe))
                    clear(0x4, 2);
            }
            if (stem.marks & 0x1) {
                probe = stem.markBoxes[0];
                if (FindRestOfKind5(&probe))
                    clear(0x1, 0);
            }
            for (const auto& pair : kPairs)
                ResolveNeighbourMarks(stave, q, static_cast<uint32_t>(pair[0]), pair[1]);
            if (stem.marks & 0x80) {
                probe = stem.markBoxes[7];
                TLocBox other = stem.markBoxes[7];
                if (FindRestOfKind5(&probe) || FindDynamicOrPedal(&other))
                    clear(0x80, 7);
            }
        }
    }
}

// Settles one mark kind between stem q and the stems after it whose boxes overlap it sideways.
// Earlier stems need no look, since they were compared with q on their own turn.
void CLocalizer::ResolveNeighbourMarks(CLocStave& stave, int q, uint32_t bit, int k) {
    CLocStem& mine = stave.GetStem(q);
    if (!(mine.marks & bit))
        return;
    // Boxes 0, 1 and the even ones are measured upwards from the stem's top, boxes 3, 5, 7, 9 and
    // 11 downwards from its bottom.
    const bool above = k < 2 || k % 2 == 0;
    for (int p = q + 1; p < stave.StemCount(); ++p) {
        CLocStem& other = stave.GetStem(p);
        if (other.stemBox.right < mine.stemBox.left || other.stemBox.left > mine.stemBox.right)
            break;
        if (!(other.marks & bit) || !mine.markBoxes[k].Intersects(other.markBoxes[k]))
            continue;
        auto distance = [&](const CLocStem& s) {
            return above ? s.stemBox.top - s.markBoxes[k].top : s.markBoxes[k].bottom - s.stemBox.bottom;
        };
        // The stem nearer to the mark's far edge keeps it. With stem tops at 100 and 90 and both
        // marks starting at 80, the distances are 20 and 10, so the first loses. On a tie the
        // later stem loses.
        CLocStem& loser = distance(other) < distance(mine) ? mine : other;
        loser.marks &= ~bit;
        loser.markBoxes[k] = TLocRect();
        if (!(mine.marks & bit))
            return;
    }
}

// A mark below a stem may be the same ink as a mark above a stem of the next stave: 0x20 is
// matched with 0x10, and 0x80 with 0x1. Either this stem gives its mark up here, or the call has
// taken it from the other.
void CLocalizer::CheckStemMarksAgainstNextStave() {
    for (int s = 0; s + 1 < kMaxStaves && staves_[s] && staves_[s + 1]; ++s) {
        CLocStave& stave = *staves_[s];
        for (int q = 0; q < stave.StemCount(); ++q) {
            CLocStem& stem = stave.GetStem(q);
            if (!stem.marks)
                continue;
            if ((stem.marks & 0x20) && FindMarkOwnerInStave(stem.markBoxes[5], 0x10, 4, s + 1, stem)) {
                stem.marks &= ~0x20u;
                stem.markBoxes[5] = TLocRect();
            }
            if ((stem.marks & 0x80) && FindMarkOwnerInStave(stem.markBoxes[7], 0x1, 0, s + 1, stem)) {
                stem.marks &= ~0x80u;
                stem.markBoxes[7] = TLocRect();
            }
        }
    }
}

// Not a pure query: when S is strictly nearer to B, the other stem's mark is erased and the search
// goes on. True means another stem is as near or nearer, and the caller must drop its own mark.
bool CLocalizer::FindMarkOwnerInStave(const TLocRect& B, uint32_t bit, int k, int staveIndex,
                                      const CLocStem& S) {
    if (staveIndex < 0 || staveIndex >= kMaxStaves || !staves_[staveIndex])
        return false;
    CLocStave& stave = *staves_[staveIndex];
    const int o = stave.Params().avg2;
    const int bx = CentreX(B), by = CentreY(B);
    for (int p = 0; p < stave.StemCount(); ++p) {
        CLocStem& other = stave.GetStem(p);
        const TLocRect& mark = other.markBoxes[k];
        if (std::abs(CentreX(other.stemBox) - bx) < o && (other.marks & bit) && LocBoxesOverlap(mark, B)) {
            // Heights are compared from centre to centre. If S is 60 away from B and the other
            // stem 35 from its own mark, the other keeps it.
            if (std::abs(CentreY(S.stemBox) - by) >= std::abs(CentreY(other.stemBox) - CentreY(mark)))
                return true;
            other.marks &= ~bit;
            other.markBoxes[k] = TLocRect();
        }
        // The stems run right to left: past B the scan ends. A stem without the mark has no mark box, and
        // its own centre tells where it stands.
        const int reference = (other.marks & bit) ? CentreX(mark) : CentreX(other.stemBox);
        if (bx > reference + 2 * o)
            break;
    }
    return false;
}

} // namespace recognition
