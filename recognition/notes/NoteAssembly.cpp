// The note and beam assembly: the page's stem records become the stems that are emitted. Stems without
// notes go, stems that carry two voices are split, two stems claiming one notehead or one stroke settle
// it, the beams re-count their lines, and every stem is cleaned (note layout, length, dots, flags, marks).
// Removing a stem always tells the beam manager first, so that beam entries keep naming the right stems.
#include "recognition/notes/NoteAssemblyStage.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocExceptions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace recognition {

namespace {

TLocRect ToLoc(const TShortRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
// Integer division drops the half: a box from 10 to 13 has its centre at 11. Split rows and
// positions are compared with this value, so heads must be placed by the same rounding throughout.
int CentreY(const TLocNote& n) {
    return (n.box.top + n.box.bottom) / 2;
}
// Whether two rectangles overlap by at least w across and h down.
bool OverlapsBy(const TLocRect& a, const TLocRect& b, int w, int h) {
    const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // The tests against zero are needed because w and h can be zero: a head four pixels wide gives
    // w = 4 / 5 = 0, and boxes that merely touch would otherwise count as overlapping.
    return across > 0 && down > 0 && across >= w && down >= h;
}

// The y of the stave's top line at x, from its first sample along its slope.
int TopLineAt(const CStaveParams& params, int x) {
    const TStaveRecord* s = params.stave;
    // A stave without samples answers 0 instead of reading a first sample that is not there.
    if (!s || s->sampleCount < 1)
        return 0;
    // Only the first sample and the one slope are used, so a bend along the stave is not followed.
    // To the right of the stave's left edge a rise of 2.6 becomes 3.1 and truncates to 3.
    return s->samples[0].y[0] + static_cast<int>(std::trunc((x - s->left) * params.slope + 0.5));
}

// Which of two copies of one stroke keeps it: true for the copy `a` in the lower stave, false for the copy
// `b` in the upper one. yUb is the upper stave's bottom line and yLt the lower stave's top line at a's stem.
bool LowerStaveKeeps(const CLocStem& a, const CLocStem& b, const CStaveParams& U, const CStaveParams& L) {
    // The tests run from the plainest evidence to the weakest, and the first that applies decides,
    // so their order matters. Everything is judged mainly from copy a; copy b contributes only its
    // ledger lines.
    const int x = (a.fullBox.left + a.fullBox.right) / 2;
    const int c = (a.noteBox.top + a.noteBox.bottom) / 2;
    const int xUb = TopLineAt(U, x) + U.height;
    const int xLt = TopLineAt(L, x);
    // With the upper stave ending at 100 and the lower one starting at 180, a box from 90 to 200
    // reaches 10 into the upper and 20 into the lower, so the lower keeps it. Equal reaches go to
    // the upper stave.
    if (a.fullBox.top <= xUb || a.fullBox.bottom > xLt) {
        // Reaching into a stave: the one it reaches into farther keeps it.
        return xUb - a.fullBox.top < a.fullBox.bottom - xLt;
    }
    const int yUb = TopLineAt(U, a.stemBox.left) + U.height;
    const int yLt = TopLineAt(L, a.stemBox.left);
    // Between the staves: a quarter of the gap next to a stave decides at once.
    const int quarter = (xLt - xUb) / 4;
    // For a gap from 100 to 180 the quarter is 20: heads centred above 120 go to the upper stave,
    // heads centred below 160 to the lower, and those between go on to the ledger lines.
    if (c < xUb + quarter)
        return false;
    if (c > xLt - quarter)
        return true;
    const int middle = (yUb + yLt + 1) / 2;
    const bool aLines = a.ledgerLines > 0;
    const bool bLines = b.ledgerLines > 0;
    // When only one copy has ledger lines, that copy keeps the stroke; when neither has, the half
    // of the gap the heads lie in decides.
    if (aLines != bLines)
        return aLines;
    if (!aLines)
        return c > middle;
    // Both copies saw ledger lines: whose lines they are decides.
    const int hL = L.height / 2;
    const TLocRect& la = a.ledgerLineBox;
    const TLocRect& lb = b.ledgerLineBox;
    TLocRect z = la;
    z.Unite(lb);
    // The two copies' lines are taken together first: a group ending more than half a stave height
    // above the lower stave belongs to the upper one, and the next test mirrors this for the
    // lower.
    if (z.bottom < yLt - hL)
        return false;
    if (z.top > yUb + hL)
        return true;
    // Each copy's lines are measured to that copy's own stave, and one side must be nearer by at
    // least hL / 2. With hL = 20, a distance of 5 for a against 16 for b passes, since 5 <= 16 -
    // 10, and the lower stave keeps the stroke. The next test is the same for the upper stave.
    if (yLt - la.bottom <= lb.top - hL / 2 - yUb)
        return true;
    if (lb.top - yUb <= yLt - hL / 2 - la.bottom)
        return false;
    // A stem lying wholly in one half of the gap goes to the stave on that side. A stem crossing
    // the middle falls through to the comparisons of line position and count.
    const int half = (yLt - yUb + 1) / 2;
    if (a.stemBox.bottom < yUb + half)
        return false;
    if (a.stemBox.top > yLt - half)
        return true;
    if (la.bottom > lb.bottom + hL / 4 && c > middle)
        return true;
    if (lb.top < la.top - hL / 4 && c < middle)
        return false;
    // One line each gives no spacing to compare, so the heads' distance to each stave decides;
    // equal distances go to the lower stave.
    if (a.ledgerLines == 1 && b.ledgerLines == 1)
        return !(a.noteBox.top - yUb < yLt - a.noteBox.bottom);
    // The counts differ here, because one line on both sides has already been answered. The copy
    // that found more lines keeps the stroke.
    if (a.ledgerLines == 1 || b.ledgerLines == 1)
        return a.ledgerLines > b.ledgerLines;
    // Lines drawn closer together are those of the stave the notes hang from.
    const double spaceA = double(la.Height()) / (a.ledgerLines - 1);
    // Both counts are at least two by now, so neither divisor is zero. Three lines in a box 20
    // high are 10 apart.
    const double spaceB = double(lb.Height()) / (b.ledgerLines - 1);
    return spaceA < spaceB;
}

} // namespace

// --- one stem -----------------------------------------------------------------------------------------

bool CLocStem::IsDoubleEnded(const CStaveParams& P) const {
    // A split must leave a note in each part, so a stem with one note or none does not qualify,
    // whatever its beams look like.
    if (noteCount_ <= 1)
        return false;
    auto lines = [](const TStemEnd& e) { return e.leftLines > 0 || e.rightLines > 0; };
    if (lines(endBeams[0]) && lines(endBeams[1]))
        return true;
    // Without beams at both ends, the stem must have heads on both sides and stick out beyond them
    // at both ends by three eighths of the stave height: 12 pixels for a stave 32 high.
    const int m = 3 * P.height / 8;
    return leftNotes > 0 && rightNotes > 0 && noteBox.top - stemBox.top >= m &&
           stemBox.bottom - noteBox.bottom >= m;
}

// Cuts the stem in two and gives N the lower piece, still without notes. N is cleared here, so
// MoveNotesTo may run only afterwards. The note boxes and directions stay out of date until
// FinishSplit.
void CLocStem::StartLowerPart(CLocStem& N, int sBottom, int nTop) {
    N.Clear();
    N.valid = 1;
    N.copied = copied;
    // N takes the whole stroke before this stem's bottom is cut, and so keeps the old bottom; only
    // its top is then replaced.
    N.stemBox = stemBox;
    N.fullBox = stemBox;
    N.stemBox.top = nTop;
    stemBox.bottom = sBottom;
    // The lower end's beam goes with the lower part.
    N.endBeams[1] = endBeams[1];
    // The line counts are cleared only after N has copied them. Left in place, they would have
    // both parts claiming the one beam at the lower end.
    endBeams[1].leftLines = 0;
    endBeams[1].rightLines = 0;
    N.endSegments[1] = endSegments[1];
    endSegments[1] = TBeamSegment();
}

// Moves the notes flagged in `moving` to the end of N's list and closes the gaps here, so that
// both lists keep their relative order. `moving` needs one entry for each note of this stem.
void CLocStem::MoveNotesTo(CLocStem& N, const std::vector<bool>& moving) {
    int kept = 0;
    for (int i = 0; i < noteCount_; ++i) {
        if (!moving[static_cast<size_t>(i)]) {
            notes_[kept++] = notes_[i];
            continue;
        }
        // The throw can leave this stem half compacted. SplitDoubleStems calls the split on
        // copies, so the stem in the stave keeps all its notes.
        if (N.noteCount_ >= kMaxNotes - 1)
            throw CLocExc_NoEmptyNote();
        N.notes_[N.noteCount_++] = notes_[i];
    }
    // The slots behind the kept notes still hold copies of notes that have moved, and are reset so
    // that nothing stale lies beyond the count.
    for (int i = kept; i < noteCount_; ++i)
        ResetNote(i);
    noteCount_ = kept;
}

// After a split the upper part is a stem up (0) and the lower part a stem down (1), whatever
// direction the joined stem had. Both boxes and both orderings are rebuilt, because moving notes
// has changed the indexes.
void CLocStem::FinishSplit(CLocStem& N) {
    UpdateNoteBoxes();
    N.UpdateNoteBoxes();
    direction = 0;
    N.direction = 1;
    OrderNoteList();
    N.OrderNoteList();
}

// Splits a stem that carries black and open heads so that each kind gets a part of its own.
// Returning early leaves N without notes, which SplitDoubleStems reads as no split.
void CLocStem::SplitByKind(CLocStem& N) {
    TLocRect Bk, Op;
    int blackLeft = 0, blackRight = 0, left = 0, right = 0, heights = 0;
    for (int i = 0; i < noteCount_; ++i) {
        const TLocNote& n = notes_[i];
        (n.black ? Bk : Op).Unite(ToLoc(n.box));
        heights += n.box.bottom - n.box.top;
        (n.leftOfStem ? left : right) += 1;
        if (n.black)
            (n.leftOfStem ? blackLeft : blackRight) += 1;
    }
    if (heights == 0 || Bk.IsEmpty() || Op.IsEmpty())
        return;
    const int n = (heights + noteCount_ / 2) / noteCount_;
    // Heads hang left of a stem up and right of a stem down. So if no black head is on the right,
    // or the left side holds nothing but black ones, the open heads go to the lower part; the
    // opposite case moves the black ones. If both sides are mixed, the kind reaching lower goes
    // down.
    bool moveOpen = false;
    if (blackRight == 0 || blackLeft == left)
        moveOpen = true;
    else if (blackLeft == 0 || blackRight == right)
        moveOpen = false;
    else
        moveOpen = Bk.bottom < Op.bottom;
    // Each part ends about half a head inside its outermost head. With the black heads ending at
    // 60, the open ones starting at 50 and a mean height of 10, the upper stem stops at 55 and the
    // lower starts at 55.
    if (moveOpen)
        StartLowerPart(N, Bk.bottom - n / 2, Op.top + n / 2);
    else
        StartLowerPart(N, Op.bottom - n / 2, Bk.top + n / 2);
    std::vector<bool> moving(static_cast<size_t>(noteCount_));
    for (int i = 0; i < noteCount_; ++i)
        moving[static_cast<size_t>(i)] = (notes_[i].black == 0) == moveOpen;
    MoveNotesTo(N, moving);
    FinishSplit(N);
}

// Divides the notes between this stem, which becomes the upper voice, and N, the lower one. Mixed
// kinds are parted by kind. Otherwise a row y is chosen, from two heads on one step, a gap in the
// stroke or the head centres, and heads centred below y move to N.
void CLocStem::SplitStem(CLocStem& N) {
    bool black = false, open = false;
    for (int i = 0; i < noteCount_; ++i)
        (notes_[i].black ? black : open) = true;
    if (black && open) {
        SplitByKind(N);
        return;
    }
    int y = 0;
    // -1 means that no step holds two heads. Two heads on one step are a unison of the two voices
    // and take precedence over a gap in the stroke.
    int doubled = -1;
    for (int j = 1; j < noteCount_ && doubled < 0; ++j)
        for (int i = 0; i < j; ++i)
            if (notes_[i].position == notes_[j].position) {
                y = (CentreY(notes_[i]) + 1 + CentreY(notes_[j])) / 2;
                doubled = notes_[i].position;
                break;
            }
    std::vector<int> centres;
    for (int i = 0; i < noteCount_; ++i)
        centres.push_back(CentreY(notes_[i]));
    std::sort(centres.begin(), centres.end());
    if (doubled < 0) {
        int first = 0, last = 0;
        if (FindGapInStem(noteBox.top, noteBox.bottom, &first, &last)) {
            // A gap outside the head centres would leave one part empty, so y is pulled in. With
            // centres 40 and 60 and a gap around 30, y becomes 41: the head at 40 stays and the
            // one at 60 moves.
            y = (first + last) / 2;
            if (centres.front() > y)
                y = centres.front() + 1;
            else if (centres.back() <= y)
                y = centres.back() - 1;
        } else if (noteCount_ == 2) {
            // The cut falls midway between two heads: centres 40 and 61 give (40 + 1 + 61) / 2 =
            // 51.
            y = (CentreY(notes_[0]) + 1 + CentreY(notes_[1])) / 2;
        } else {
            size_t best = 0;
            for (size_t k = 1; k + 1 < centres.size(); ++k)
                if (centres[k + 1] - centres[k] < centres[best + 1] - centres[best])
                    best = k;
            y = (centres[best] + centres[best + 1]) / 2;
        }
    }
    StartLowerPart(N, y, y + 1);
    std::vector<bool> moving(static_cast<size_t>(noteCount_));
    bool doubledMoved = false;
    for (int i = 0; i < noteCount_; ++i) {
        bool move = CentreY(notes_[i]) > y;
        // The centres alone cannot part a unison: two heads both centred at 50 give y = 50, and
        // neither lies below it. The first doubled head right of the stem is therefore sent down,
        // as that is the side of a stem down, and only one is forced so.
        if (!doubledMoved && notes_[i].position == doubled && !notes_[i].leftOfStem) {
            move = true;
            doubledMoved = true;
        }
        moving[static_cast<size_t>(i)] = move;
    }
    MoveNotesTo(N, moving);
    FinishSplit(N);
}

bool CLocStem::FindGapInStem(int from, int to, int* first, int* last) const {
    return ScanStemForGap(from, to, 1, first, last);
}

// Side 0 removes the heads left of the stem, side 1 those on its right. The stem can end up empty,
// so DropWrongSide checks first that the other side has notes.
void CLocStem::RemoveNotesOfSide(int side) {
    int kept = 0;
    for (int i = 0; i < noteCount_; ++i)
        if ((notes_[i].leftOfStem != 0) != (side == 0))
            notes_[kept++] = notes_[i];
    for (int i = kept; i < noteCount_; ++i)
        ResetNote(i);
    noteCount_ = kept;
    OrderNoteList();
    UpdateFullBox(true);
}

// Carries out the decision left in the `accepted` flags, so a caller must first set the flag on
// every note; an old value would decide otherwise. Compacting shifts the note indexes, so marks or
// orderings taken earlier no longer fit. The answer tells whether a note went.
bool CLocStem::RemoveUnaccepted() {
    int kept = 0;
    for (int i = 0; i < noteCount_; ++i)
        if (notes_[i].accepted)
            notes_[kept++] = notes_[i];
    const bool changed = kept != noteCount_;
    for (int i = kept; i < noteCount_; ++i)
        ResetNote(i);
    noteCount_ = kept;
    if (changed) {
        OrderNoteList();
        if (noteCount_ > 0)
            UpdateFullBox(true);
    }
    return changed;
}

// Drops heads that one stem of this direction could not carry. With `marks` from FindSharedNotes
// only claimed heads can go; with null every head is judged. The stem may be left empty, which the
// caller must check.
bool CLocStem::DropMisplacedNotes(const int* marks) {
    if (noteCount_ == 0)
        return false;
    const bool normalLeft = direction == 0;
    for (int i = 0; i < noteCount_; ++i)
        notes_[i].accepted = 1;
    if (noteCount_ == 1) {
        if ((notes_[0].leftOfStem != 0) != normalLeft)
            notes_[0].accepted = 0;
    } else {
        OrderNoteList();
        std::vector<int> walk;
        for (int k = 0; k < kMaxNotes && orderedNotes[k] >= 0; ++k)
            walk.push_back(orderedNotes[k]);
        // The walk starts at the stem's note end.
        if (direction == 0)
            std::reverse(walk.begin(), walk.end());
        int last = -1;
        for (int i : walk) {
            TLocNote& n = notes_[i];
            const bool left = n.leftOfStem != 0;
            bool ok = false;
            if (last < 0) {
                ok = left == normalLeft;
            } else {
                const TLocNote& p = notes_[last];
                // The comparison is with the last accepted head, so a rejected one does not affect
                // those after it. On a stem up with 10 accepted on the left, 11 must be on the
                // right; then 12 must be on the left again, and so must 14, being two steps on. A
                // second head on an accepted step goes.
                const int apart = std::abs(n.position - p.position);
                if (apart == 0)
                    ok = false;
                else if (apart == 1)
                    ok = left != (p.leftOfStem != 0);
                else
                    ok = left == normalLeft;
            }
            if (ok)
                last = i;
            else
                n.accepted = 0;
        }
    }
    // Unclaimed heads are restored after the walk, not skipped in it, so they still take part in
    // judging their neighbours. The marks are kept by note index and must be read before anything
    // is removed.
    if (marks)
        for (int i = 0; i < noteCount_; ++i)
            if (marks[i] == 0)
                notes_[i].accepted = 1;
    return RemoveUnaccepted();
}

// Only ever shortens: limits beyond the present ends have no effect. The answer is true when a
// note was lost, not when the stem merely became shorter.
bool CLocStem::ShrinkStem(int top, int bottom) {
    const int newTop = std::max<int>(stemBox.top, top);
    const int newBottom = std::min<int>(stemBox.bottom, bottom);
    if (newTop == stemBox.top && newBottom == stemBox.bottom)
        return false;
    stemBox.top = newTop;
    stemBox.bottom = newBottom;
    for (int i = 0; i < noteCount_; ++i) {
        const TLocNote& n = notes_[i];
        // A head must reach into the remaining stem by more than about a sixth of its height. For
        // a head 12 high q is 2: with a new bottom of 50, one starting at 48 goes and one starting
        // at 47 stays.
        const int q = (n.box.bottom - n.box.top + 3) / 6;
        notes_[i].accepted = !(n.box.top + q >= newBottom || n.box.bottom - q <= newTop);
    }
    const bool removed = RemoveUnaccepted();
    if (removed && noteCount_ > 0)
        UpdateFullBox(true);
    return removed;
}

// Compares this stem's heads inside `rect` with the heads of `other`. Heads overlapping on one
// step are shared, marked 1; overlapping at different steps is a conflict, marked 2. Both mark
// arrays need room for kMaxNotes entries, and they follow the note indexes as these stand now.
CLocStem::TShared CLocStem::FindSharedNotes(CLocStem& other, const TLocRect& rect, int* marks,
                                            int* otherMarks) {
    TShared r;
    std::fill(marks, marks + kMaxNotes, 0);
    std::fill(otherMarks, otherMarks + kMaxNotes, 0);
    bool copiedAccidental = false, otherCopiedAccidental = false;
    for (int i = 0; i < noteCount_; ++i) {
        TLocNote& a = notes_[i];
        const TLocRect boxA = ToLoc(a.box);
        if (!boxA.Intersects(rect))
            continue;
        // Grazing boxes do not count: a head 15 wide and 12 high must be overlapped by at least 3
        // across and 2 down.
        const int w = boxA.Width() / 5;
        const int h = boxA.Height() / 6;
        bool conflict = false;
        for (int j = 0; j < other.noteCount_; ++j) {
            TLocNote& b = other.notes_[j];
            if (!OverlapsBy(boxA, ToLoc(b.box), w, h))
                continue;
            if (a.position == b.position) {
                marks[i] = otherMarks[j] = 1;
                ++r.shared;
                r.lowest = std::min(r.lowest, a.position);
                r.highest = std::max(r.highest, a.position);
                // An accidental seen by one stem only is given to the other as well, so that it
                // survives whichever stem gives up the head. The full boxes are refreshed below
                // because the accidental box has been added.
                if ((a.accidental != -1) != (b.accidental != -1)) {
                    if (a.accidental == -1) {
                        a.accidental = b.accidental;
                        a.accidentalBox = b.accidentalBox;
                        copiedAccidental = true;
                    } else {
                        b.accidental = a.accidental;
                        b.accidentalBox = a.accidentalBox;
                        otherCopiedAccidental = true;
                    }
                }
                conflict = false;
                break;
            }
            otherMarks[j] = 2;
            if (marks[i] != 1)
                marks[i] = 2;
            conflict = true;
        }
        // A head counts as one conflict however many heads it overlaps, and as none once a head on
        // its own step has been found.
        if (conflict && marks[i] == 2)
            ++r.conflicts;
    }
    if (copiedAccidental)
        UpdateFullBox(true);
    if (otherCopiedAccidental)
        other.UpdateFullBox(true);
    r.found = r.shared > 0 || r.conflicts > 0;
    return r;
}

// Rates from 0 to 2 how convincingly the stem owns its heads: one point for length, and one for a
// shape that fits a stem with heads at one end. The scores mean something only when compared with
// the other stem's.
int CLocStem::OwnershipScore(const CStaveParams& P, const CLocStem& O) const {
    const int H = P.height;
    // The length point needs more than four sevenths of the stave height: at 32 the limit is 134 /
    // 7 = 19, so a stem of 20 earns it.
    const int base = stemBox.Height() > (4 * H + 6) / 7 ? 1 : 0;
    const int q = (H + 2) / 4;
    const int above = noteBox.top - stemBox.top;
    const int below = stemBox.bottom - noteBox.bottom;
    // The stroke must run on past the heads at one end only, by more than a quarter of the stave
    // height, with at least as many heads on the side belonging to that direction. The next test
    // mirrors this for heads at the top.
    if (above > q && below < q && leftNotes >= rightNotes)
        return base + 1;
    if (above < q && below > q && rightNotes >= leftNotes)
        return base + 1;
    // A stem up that crosses the flag of a stem down also earns the point when it runs on well
    // below its own heads.
    if (direction == 0 && O.direction == 1 && O.flagCount > 0 && stemBox.Intersects(O.flagBox) && below > q)
        return base + 1;
    return base;
}

namespace {

// What a step of the shared-note settlement answers: both stems stay, one goes (`which` 1 for this stem, 0
// for the other), or the next step decides.
constexpr int kBothStay = 0;
constexpr int kOneGoes = 1;
constexpr int kUndecided = -1;

// Sets `which` and gives the answer in one expression. The kBothStay returns leave `which` alone,
// so a caller may read it only when the answer is kOneGoes.
int StemGoes(int* which, bool thisStem) {
    *which = thisStem ? 1 : 0;
    return kOneGoes;
}

// The notes both stems claim, as FindSharedNotes marks them: 1 one head, 2 overlapping at another step.
struct TClaim {
    CLocStem::TShared shared;
    // Indexed by note number, so the marks fit only until either stem loses a note.
    int thisMarks[CLocStem::kMaxNotes];
    int otherMarks[CLocStem::kMaxNotes];
};

TLocRect NoteOverlap(const CLocStem& s, const CLocStem& q) {
    return {std::max(s.noteBox.left, q.noteBox.left), std::max(s.noteBox.top, q.noteBox.top),
            std::min(s.noteBox.right, q.noteBox.right), std::min(s.noteBox.bottom, q.noteBox.bottom)};
}

// Two stems of one direction: the one that owns its notes less surely reached across to the other's. On a
// tie, heads hang left of a stem up, so of two stems up the left one is reaching across; of two stems down,
// the right one.
bool SameDirectionLoserIsThis(const CLocStem& s, const CLocStem& q, int thisScore, int otherScore) {
    if (otherScore < thisScore)
        return false;
    if (thisScore < otherScore)
        return true;
    // With equal left edges this stem loses in both directions, so a tie still has exactly one
    // loser.
    if (s.direction == 0)
        return !(q.stemBox.left < s.stemBox.left);
    return !(s.stemBox.left < q.stemBox.left);
}

// The losing stem gives up the notes on the wrong side for its direction; with none there, or nothing else,
// it is no stem of its own and goes.
int DropWrongSide(CLocStem& loser, bool loserIsThis, CLocStem& s, int* which) {
    // Heads right of a stem up, or left of a stem down, are on the wrong side.
    const int wrongSide = loser.direction == 0 ? 1 : 0;
    const int n = wrongSide == 1 ? loser.rightNotes : loser.leftNotes;
    if (n == 0 || n == loser.NoteCount())
        return StemGoes(which, loserIsThis);
    loser.RemoveNotesOfSide(wrongSide);
    s.UpdateFullBox(true);
    return kBothStay;
}

// A stem up and a stem down with one head each, owned equally: one shared head is a unison of two voices,
// and both stay; heads at two steps cannot both be read, and the left stem yields so that the answer does
// not depend on which stem asks.
int SingleHeadsRule(const CLocStem::TShared& shared, const CLocStem& s, const CLocStem& q, int* which) {
    if (shared.shared == 1)
        return kBothStay;
    return StemGoes(which, s.stemBox.left < q.stemBox.left);
}

// A stem up and a stem down that overlap along their length are often one stroke read twice, or two stems
// touching end to end: each is cut at a white gap near the other's end (a quarter of the stave height
// beyond it), until they no longer overlap or no gap is left. After each cut the claim is read again.
int PartAtStemGaps(CLocStem& s, CLocStem& q, TClaim& claim, const CStaveParams& P, int* which) {
    CLocStem& up = s.direction == 0 ? s : q;
    CLocStem& down = s.direction == 0 ? q : s;
    const bool upIsThis = &up == &s;
    const int reach = (P.height + 2) / 4;
    // Without an image the height is left unbounded; the gap scans then find nothing and the loop
    // stops at its first pass.
    const int pageHeight = s.localizer && s.localizer->Rle() ? s.localizer->Rle()->Height() : INT_MAX;
    // Every pass that goes on has cut at least one stem strictly inside its old end, so the loop
    // comes to an end.
    while (up.stemBox.bottom > down.stemBox.top) {
        int uf = 0, ul = 0, df = 0, dl = 0;
        const bool upGap =
            up.FindGapInStemBackward(up.stemBox.bottom, std::max(0, down.stemBox.top - reach), &uf, &ul);
        const bool downGap = down.FindGapInStem(
            down.stemBox.top, std::min(up.stemBox.bottom + reach, pageHeight - 1), &df, &dl);
        if (!upGap && !downGap)
            break;
        // The upward walk meets the gap's lowest row first, so `ul` is its top row; the downward
        // walk makes `dl` its bottom row. Either way the stem loses the whole gap together with
        // the ink beyond it.
        if (upGap)
            up.ShrinkStem(up.stemBox.top, ul);
        if (downGap)
            down.ShrinkStem(dl, down.stemBox.bottom);
        if (up.NoteCount() == 0)
            return StemGoes(which, upIsThis);
        if (down.NoteCount() == 0)
            return StemGoes(which, !upIsThis);
        // The cuts may have removed heads and so shifted the note indexes; the old marks would
        // point at the wrong notes.
        claim.shared = s.FindSharedNotes(q, NoteOverlap(s, q), claim.thisMarks, claim.otherMarks);
        if (!claim.shared.found)
            return kBothStay;
        s.DropMisplacedNotes(nullptr);
        if (s.NoteCount() == 0)
            return StemGoes(which, true);
        q.DropMisplacedNotes(nullptr);
        if (q.NoteCount() == 0)
            return StemGoes(which, false);
        if (s.NoteCount() == 1 && q.NoteCount() == 1)
            return SingleHeadsRule(claim.shared, s, q, which);
    }
    return kUndecided;
}

// The shared heads of a stem up and a stem down that still overlap are split between them. The stem that
// yields (the stem down when the other has several notes, else the one with a lone note) gives up the
// shared notes but the one at its own note end, which the other stem gives up. With one shared step the
// yielding stem gives that up too and the other keeps it: a lone head left to it goes with the stem when the
// stem is cleaned (a head of the marks page is lost so). Marks the notes each stem keeps; the yielding stem.
CLocStem& MarkSharedHeads(CLocStem& s, CLocStem& q, const TClaim& claim) {
    CLocStem& x = (q.direction == 1 && s.NoteCount() > 1) || q.NoteCount() == 1 ? q : s;
    CLocStem& y = &x == &q ? s : q;
    const int* xm = &x == &q ? claim.otherMarks : claim.thisMarks;
    const int* ym = &x == &q ? claim.thisMarks : claim.otherMarks;
    // Positions grow upwards, and the heads of a stem down sit at its top, so its own end is the
    // highest shared step. With 130, 132 and 134 shared, a yielding stem down keeps 134 and gives
    // up 130 and 132, while the other stem gives up 134.
    const int ownEnd = x.direction == 1 ? claim.shared.highest : claim.shared.lowest;
    int lastAtEnd = -1;
    for (int i = 0; i < y.NoteCount(); ++i)
        if (ym[i] == 1 && y.GetNote(i).position == ownEnd)
            lastAtEnd = i;
    const bool oneStep = claim.shared.lowest == claim.shared.highest;
    for (int i = 0; i < y.NoteCount(); ++i)
        y.GetNote(i).accepted = oneStep || i != lastAtEnd;
    for (int i = 0; i < x.NoteCount(); ++i)
        x.GetNote(i).accepted = !(xm[i] == 1 && (oneStep || x.GetNote(i).position != ownEnd));
    return x;
}

} // namespace

// Settles two stems of one stave whose heads overlap: misplaced heads go first, then the ownership
// scores decide, then gaps in the strokes, and last the shared heads are divided. Answers 1 when a
// stem must go, naming it in `which`, and 0 when both stay. Either stem may have lost heads even
// when both stay.
int CLocStem::ResolveSharedNotes(CLocStem& Q, int* which, const CStaveParams& P) {
    CLocStem& S = *this;
    // This must come before NoteOverlap, which would give an inverted rectangle for boxes that lie
    // apart.
    if (!S.noteBox.Intersects(Q.noteBox))
        return kBothStay;
    try {
        TClaim claim;
        claim.shared = S.FindSharedNotes(Q, NoteOverlap(S, Q), claim.thisMarks, claim.otherMarks);
        if (!claim.shared.found)
            return kBothStay;
        // Notes out of place for a stem's layout go first; when that settles the claim, it is settled.
        const bool pRemoved = S.DropMisplacedNotes(claim.thisMarks);
        if (S.noteCount_ == 0)
            return StemGoes(which, true);
        const bool qRemoved = Q.DropMisplacedNotes(claim.otherMarks);
        if (Q.noteCount_ == 0)
            return StemGoes(which, false);
        // Going on only when nothing was removed also keeps the claim's marks valid for the steps
        // below, since the note indexes have not moved.
        if (pRemoved || qRemoved)
            return kBothStay;
        const int c = S.OwnershipScore(P, Q);
        const int d = Q.OwnershipScore(P, S);
        if (S.direction == Q.direction) {
            const bool loserIsThis = SameDirectionLoserIsThis(S, Q, c, d);
            return DropWrongSide(loserIsThis ? S : Q, loserIsThis, S, which);
        }
        if (c == d) {
            if (S.noteCount_ == 1 && Q.noteCount_ == 1)
                return SingleHeadsRule(claim.shared, S, Q, which);
            // Conflicts alone, between stems of opposite direction and equal score, are left
            // standing; the steps below divide heads on a common step.
            if (claim.shared.shared == 0)
                return kBothStay;
            const int parted = PartAtStemGaps(S, Q, claim, P, which);
            if (parted != kUndecided)
                return parted;
            CLocStem& yielding = MarkSharedHeads(S, Q, claim);
            CLocStem& keeping = &yielding == &Q ? S : Q;
            keeping.RemoveUnaccepted();
            yielding.RemoveUnaccepted();
            S.UpdateFullBox(true);
            return kBothStay;
        }
        // The stem that owns its notes less surely gives up every shared head.
        CLocStem& low = c < d ? S : Q;
        // Only heads marked 1 are given up; heads that merely overlap at another step stay with
        // this stem. If nothing else is left, the stem itself goes.
        const int* lm = c < d ? claim.thisMarks : claim.otherMarks;
        for (int i = 0; i < low.noteCount_; ++i)
            low.notes_[i].accepted = lm[i] != 1;
        low.RemoveUnaccepted();
        if (low.noteCount_ == 0)
            return StemGoes(which, &low == &S);
        low.UpdateFullBox(true);
        return kBothStay;
    } catch (const CLocExc&) {
        // A failure halfway counts as both staying: neither stem is removed, but changes already
        // made to their notes remain.
        return kBothStay;
    }
}

// Here `from` is the lower row, with the greater y, and `to` the upper one, and `first` comes out
// below `last`.
bool CLocStem::FindGapInStemBackward(int from, int to, int* first, int* last) const {
    return ScanStemForGap(from, to, -1, first, last);
}

// Rows strictly between `from` and `to`, walked by `step` (1 down, -1 up): the first run of two or more rows
// clear across the stem's width that comes after some ink, as its first and last row.
bool CLocStem::ScanStemForGap(int from, int to, int step, int* first, int* last) const {
    *first = *last = -1;
    const CRleImage* rle = localizer ? localizer->Rle() : nullptr;
    if (!rle || (to - from) * step < 2 || stemBox.left >= stemBox.right)
        return false;
    bool seenStroke = false;
    int gapRows = 0, gapFirst = -1;
    // Both ends are kept within the image: the start is the row next to `from`, and `stop` is the
    // first row not to be read.
    const int start = step > 0 ? std::max(from + 1, 0) : std::min(from - 1, rle->Height() - 1);
    const int stop = step > 0 ? std::min(to, rle->Height()) : std::max(to, -1);
    for (int y = start; y != stop && (y - stop) * step < 0; y += step) {
        int16_t x = static_cast<int16_t>(stemBox.left);
        int16_t end = 0;
        const bool ink = rle->GetRunInRow(&x, &end, y) == kRunInk && end > x;
        // A row is clear only when its run without ink spans the whole stem width; ink touching
        // any part of the width breaks the gap.
        if (!ink && x <= stemBox.left && end >= stemBox.right) {
            if (gapRows++ == 0)
                gapFirst = y;
            continue;
        }
        // The gap is reported on reaching the ink behind it, so blank rows running up to the end
        // of the range are no gap. Walking down with ink to 12, clear rows 13 to 15 and ink at 16
        // gives 13 and 15; a single clear row is passed over.
        if (gapRows > 1 && seenStroke) {
            *first = gapFirst;
            *last = y - step;
            return true;
        }
        gapRows = 0;
        seenStroke = true;
    }
    return false;
}

// An accidental stands left of its head, so one belonging to the right stem A can lie on the
// stroke of the left stem B. B's stroke is cut back to leave the accidental out, and only B can be
// answered as going. Stems that overlap across the page are not judged here.
int CLocStem::AccidentalOnStem(CLocStem& Q, int* which, const CStaveParams& P) {
    if (stemBox.left < Q.stemBox.right && Q.stemBox.left < stemBox.right)
        return 0;
    const int H = P.height;
    CLocStem& A = stemBox.left > Q.stemBox.left ? *this : Q;
    CLocStem& B = &A == this ? Q : *this;
    *which = &B == this ? 1 : 0;
    for (int i = 0; i < A.noteCount_; ++i) {
        const TLocNote& n = A.notes_[i];
        if (n.accidental == -1 || !n.accidentalBox.Intersects(B.stemBox))
            continue;
        const TLocRect acc = n.accidentalBox;
        // An accidental reaching B's top or above cuts the top away; any other cuts off everything
        // from the accidental's top downwards.
        if (acc.top <= B.stemBox.top)
            B.stemBox.top = acc.bottom;
        else
            B.stemBox.bottom = acc.top;
        // What remains must be three quarters of the stave height: at 32 a rest of 24 stays and
        // one of 23 goes.
        if (B.stemBox.Height() < (3 * H + 2) / 4)
            return 1;
        const int m = (H + 4) / 8;
        // B loses the heads outside the shortened stroke and those overlapping the accidental by
        // an eighth of the stave height both ways, as that ink has been read as the accidental.
        for (int k = 0; k < B.noteCount_; ++k) {
            const TLocNote& b = B.notes_[k];
            B.notes_[k].accepted = !(b.box.bottom < B.stemBox.top || b.box.top > B.stemBox.bottom ||
                                     OverlapsBy(ToLoc(b.box), acc, m, m));
        }
        B.RemoveUnaccepted();
        if (B.noteCount_ == 0)
            return 1;
    }
    return 0;
}

// Each stem in turn is taken as the owner of a flag that the other may have been read from.
// `which` may be set even when the answer is 0, so it counts only together with an answer of 1.
int CLocStem::FlagConflict(CLocStem& Q, int* which, const CStaveParams& P) {
    const int H = P.height;
    for (int pass = 0; pass < 2; ++pass) {
        CLocStem& A = pass == 0 ? *this : Q;
        CLocStem& B = pass == 0 ? Q : *this;
        if (A.flagCount <= 0 || !B.noteBox.Intersects(A.stemBox))
            continue;
        *which = &B == this ? 1 : 0;
        // B stands close on the right of the flagged stem, where the flag hangs, and has no head
        // on its own right. For a stave 32 high, close means fewer than 10 pixels.
        if (A.direction == B.direction && B.stemBox.left > A.stemBox.right &&
            B.stemBox.left - A.stemBox.right < H / 3 && B.rightNotes == 0)
            return 1;
        // Only open heads touching the flag go; black ones stay whatever they overlap.
        for (int k = 0; k < B.noteCount_; ++k)
            B.notes_[k].accepted = !(B.notes_[k].black == 0 && ToLoc(B.notes_[k].box).Intersects(A.flagBox));
        B.RemoveUnaccepted();
        if (B.noteCount_ == 0)
            return 1;
    }
    return 0;
}

// Brings one stem into its final form and answers 1 when it should be removed. The steps build on
// each other: direction before layout, the surviving notes before the length tests, and the
// trimmed stroke before the marks are looked for.
int CLocStem::FinishStem(CStaveParams& P) {
    const int H = P.height;
    // DropMisplacedNotes judges the sides by the direction, so this has to be brought up to date
    // first.
    UpdateDirection();
    DropMisplacedNotes(nullptr);
    if (noteCount_ == 0)
        return 1;
    bool anyBlack = false, anyOpen = false;
    for (int i = 0; i < noteCount_; ++i)
        (notes_[i].black ? anyBlack : anyOpen) = true;
    if (anyBlack && anyOpen)
        RemoveNotesOfKind(1);
    OrderNoteList();
    const TLocNote& first = notes_[orderedNotes[0]];
    const TLocNote& last = notes_[orderedNotes[std::max(noteCount_ - 1, 0)]];
    // A stem under three quarters of the stave height must at least stick out more at its free
    // end. A short stem up with 5 pixels above its heads and 9 below contradicts its direction and
    // goes.
    if (stemBox.Height() < (3 * H + 2) / 4) {
        const int atTop = first.box.top - stemBox.top;
        const int atBottom = stemBox.bottom - last.box.bottom;
        if (direction == 0 ? atTop < atBottom : atBottom < atTop)
            return 1;
    }
    if (noteCount_ == 1) {
        // A lone head must have a quarter of the stave height of stem beyond it, 8 pixels at 32,
        // whatever the stem's total length.
        const int q = (H + 2) / 4;
        if (direction == 0 ? first.box.top - stemBox.top < q : stemBox.bottom - first.box.bottom < q)
            return 1;
    }
    black = anyBlack ? 1 : 0;
    // The last length limit holds for chords as well: at a stave height of 32 a stem of 12 pixels
    // or less goes.
    if (stemBox.Height() <= (3 * H + 4) / 8)
        return 1;
    CountDots();
    int blackCount = 0;
    for (int i = 0; i < noteCount_; ++i)
        blackCount += notes_[i].black != 0;
    if (blackCount > 1 && flagCount > 0) {
        // The index stays put after a removal so that the note moving into the slot is examined
        // too, and the loop stops at one note so that the stem is not emptied here.
        for (int i = 0; i < noteCount_ && noteCount_ > 1;) {
            const TLocNote& n = notes_[i];
            const int h = n.box.bottom - n.box.top;
            // The rows shared with the flag must be more than half the head: of a head 10 high, 6
            // rows are enough and 5 are not.
            const int meet =
                std::min<int>(n.box.bottom, flagBox.bottom) - std::max<int>(n.box.top, flagBox.top);
            const bool inFlag = n.black && ToLoc(n.box).Intersects(flagBox) && 2 * meet > h;
            // The head must also lie within one and a half head heights of the stem's free end, 15
            // pixels for a head 10 high; heads farther down the stem stay even if the flag covers
            // them.
            const bool nearEnd = direction == 0 ? n.box.top - stemBox.top <= 3 * h / 2
                                                : stemBox.bottom - n.box.bottom <= 3 * h / 2;
            if (inFlag && nearEnd)
                RemoveNote(i);
            else
                ++i;
        }
        OrderNoteList();
        UpdateNoteBoxes();
    }
    // The stroke is cut off where the last head ends, so that nothing sticks out at the note end.
    // UpdateFullBox comes after this so that it works from the trimmed stem.
    if (direction == 0 && stemBox.bottom > noteBox.bottom)
        stemBox.bottom = noteBox.bottom;
    if (direction == 1 && stemBox.top < noteBox.top)
        stemBox.top = noteBox.top;
    UpdateFullBox(false);
    if (localizer)
        localizer->NoteheadStage().FindMarks(*this, P);
    else
        ClearMarks();
    // FindMarks has just run, so this check belongs after it; a ledger line of the stem's own can
    // be mistaken for a mark.
    if ((marks & 0x300) && !ledgerLineBox.IsEmpty())
        ClearMarksMeeting(ledgerLineBox, P);
    return 0;
}

// --- the page's stems -----------------------------------------------------------------------------------

void CLocStem::AssignStaffOffsets(const CStaveParams&, const CLocStem& other, const CStaveParams& otherParams,
                                  bool fromTop) {
    // The stem now belongs to one stave. With the flag cleared, ResolveCopiedStems will not pair
    // it again when this stave is compared with the next.
    copied = 0;
    if (noteCount_ < 2)
        return;
    OrderNoteList();
    const int yT = TopLineAt(otherParams, stemBox.left);
    const int yB = yT + otherParams.height;
    // One step is an eighth of the stave height, rounded: 4 pixels at 32. The minimum of 1
    // prevents a division by zero below.
    const int t = std::max(1, (otherParams.height + 4) / 8);
    // The note at the stem's own stave's far end stays there: all but the lowest from the top, all but the
    // highest from the bottom.
    for (int k = 0; k < noteCount_ - 1; ++k) {
        const int index = orderedNotes[fromTop ? k : noteCount_ - 1 - k];
        if (index < 0)
            break;
        TLocNote& note = notes_[index];
        const int centre = CentreY(note);
        const int h = (note.box.bottom - note.box.top) / 2;
        // Heads centred more than half a head height outside the other stave stay with the stem's
        // own stave and keep their position.
        if (centre < yT - h || centre > yB + h)
            continue;
        // -1 puts the note in the stave above, 1 in the stave below.
        note.staffOffset = fromTop ? -1 : 1;
        const TLocRect box = ToLoc(note.box);
        int best = -1, bestOverlap = 0;
        for (int j = 0; j < other.noteCount_ - 1; ++j) {
            const TLocRect o = ToLoc(other.notes_[j].box);
            const int across = std::min(box.right, o.right) - std::max(box.left, o.left);
            const int down = std::min(box.bottom, o.bottom) - std::max(box.top, o.top);
            if (across <= 0 || down <= 0)
                continue;
            // The removed copy read the head against the other stave, so its position is
            // preferred; among several overlapping heads the one with the largest sum of width and
            // height in common is taken.
            if (best < 0 || across + down > bestOverlap) {
                best = j;
                bestOverlap = across + down;
            }
        }
        // Without a matching head the step is counted up from the other stave's bottom line, which
        // is 128. With t = 4, a centre on that line gives 2 / 4 + 128 = 128, and one 4 pixels
        // higher gives 6 / 4 + 128 = 129.
        note.position = best >= 0 ? other.notes_[best].position : (t / 2 + yB - centre) / t + 128;
    }
}

// Goes through the staves in neighbouring pairs, the lower one as L. The copies are settled first,
// so that the second pass meets only the overlaps that remain. An index moves on only if its stem
// was not removed, because the next stem then slides into its place.
void CNoteAssemblyStage::ResolveCopiedStems() {
    const int count = localizer_.CountStaves();
    for (int l = 1; l < count; ++l) {
        CLocStave& L = *localizer_.FindStave(l);
        CLocStave& U = *localizer_.FindStave(l - 1);
        // 1. The two copies of one stroke: one stave keeps it.
        int from = 0;
        for (int i = 0; i < L.StemCount();) {
            bool aRemoved = false;
            try {
                if (L.GetStem(i).copied) {
                    // The search resumes one stem before the place where the previous one stopped,
                    // as neighbouring stems of L can meet the same stem of U.
                    int j = std::max(0, from - 1);
                    for (; j < U.StemCount(); ++j) {
                        CLocStem& a = L.GetStem(i);
                        CLocStem& b = U.GetStem(j);
                        // This stop relies on the stems of a stave running from right to left:
                        // once b lies wholly left of a, the later ones do too.
                        if (b.stemBox.right < a.stemBox.left)
                            break;
                        if (!b.copied || !b.stemBox.Intersects(a.stemBox))
                            continue;
                        // Each copy's marks are checked against the other copy's ledger lines
                        // while both still exist, as one of them is about to go.
                        if ((a.marks & 0x300) && !b.ledgerLineBox.IsEmpty())
                            a.ClearMarksMeeting(b.ledgerLineBox, L.Params());
                        if ((b.marks & 0x300) && !a.ledgerLineBox.IsEmpty())
                            b.ClearMarksMeeting(a.ledgerLineBox, U.Params());
                        if (LowerStaveKeeps(a, b, U.Params(), L.Params())) {
                            // The heads' positions are read from the losing copy, so this must
                            // happen before that copy is removed.
                            a.AssignStaffOffsets(L.Params(), b, U.Params(), true);
                            RemoveStemEverywhere(l - 1, j);
                        } else {
                            b.AssignStaffOffsets(U.Params(), a, L.Params(), false);
                            RemoveStemEverywhere(l, i);
                            aRemoved = true;
                        }
                        break;
                    }
                    from = j;
                }
            } catch (const CLocExc&) {
            }
            if (!aRemoved)
                ++i;
        }
        // 2. What is left of one stave overlapping the other's stems.
        from = 0;
        for (int i = 0; i < L.StemCount();) {
            bool cRemoved = false;
            try {
                int j = std::max(0, from - 2);
                for (; j < U.StemCount();) {
                    // The references are fetched anew on each round, because a removal shifts the
                    // stems behind it.
                    CLocStem& c = L.GetStem(i);
                    CLocStem& d = U.GetStem(j);
                    if (d.fullBox.right < c.fullBox.left)
                        break;
                    int which = 0;
                    if (c.AccidentalOnStem(d, &which, L.Params())) {
                        if (which == 1) {
                            RemoveStemEverywhere(l, i);
                            cRemoved = true;
                            break;
                        }
                        // The stem of the upper stave goes and j stays, since the next stem now
                        // has that index.
                        RemoveStemEverywhere(l - 1, j);
                        continue;
                    }
                    // If heads still meet heads or a stroke of the other stave, it is the lower
                    // stave's stem that goes.
                    if (c.noteBox.Intersects(d.noteBox) || c.stemBox.Intersects(d.noteBox) ||
                        c.noteBox.Intersects(d.stemBox)) {
                        RemoveStemEverywhere(l, i);
                        cRemoved = true;
                        break;
                    }
                    ++j;
                }
                from = j;
            } catch (const CLocExc&) {
            }
            if (!cRemoved)
                ++i;
        }
    }
}

// Both indexes are those from before the removal. Afterwards later stems of the stave have moved
// down by one, so callers try the same index again and no longer use references they took earlier.
void CNoteAssemblyStage::RemoveStemEverywhere(int stave, int stem) {
    localizer_.beams.RemoveStem(stave, stem);
    localizer_.GetStave(stave)->RemoveStem(stem);
}

void CNoteAssemblyStage::RemoveEmptyStems() {
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        const CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount();) {
            try {
                // The count is read again on each round. If an exception is thrown, the loop still
                // moves on to the next stem and cannot hang on one record.
                if (stave.Stem(i).NoteCount() <= 0) {
                    RemoveStemEverywhere(s, i);
                    continue;
                }
            } catch (const CLocExc&) {
            }
            ++i;
        }
    }
}

// Puts the lower part directly behind the upper one, which must already stand at `stem`, and then
// has the beam entries renumbered. Answers 0 when the stave is full or the insertion throws.
int CNoteAssemblyStage::InsertSplitStem(int stave, int stem, const CLocStem& record) {
    try {
        if (localizer_.GetStave(stave)->IsFull())
            return 0;
        localizer_.GetStave(stave)->InsertStemAt(stem + 1, record);
        localizer_.beams.RenumberForInsertedStem(stave, stem, 1);
        return 1;
    } catch (const CLocExc&) {
        return 0;
    }
}

void CNoteAssemblyStage::SplitDoubleStems() {
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount(); ++i) {
            try {
                if (!stave.Stem(i).IsDoubleEnded(stave.Params()))
                    continue;
                // The split works on a copy, so that a split that fails leaves the stem as it was.
                CLocStem upper = stave.Stem(i);
                CLocStem lower;
                lower.Reset(&localizer_);
                upper.SplitStem(lower);
                // A split that leaves either part without notes is dropped, and the stem in the
                // stave stays whole.
                if (lower.NoteCount() == 0 || upper.NoteCount() == 0)
                    continue;
                // Tested before the upper part replaces the original; otherwise the lower voice's
                // notes would be lost when there is no slot for them.
                if (stave.IsFull())
                    continue;
                stave.GetStem(i) = upper;
                // Skips the part just inserted, so that it is not tested for splitting again.
                if (InsertSplitStem(s, i, lower))
                    ++i;
            } catch (const CLocExc&) {
            }
        }
    }
}

// Takes the page's flags to be of one sort by flagMark and strips them from the stems in the
// minority. It runs before the neighbours are resolved because FlagConflict and OwnershipScore
// both read the flags.
void CNoteAssemblyStage::FlagVote() {
    int set = 0, clear = 0;
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        const CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount(); ++i) {
            const CLocStem& stem = stave.Stem(i);
            if (stem.flagCount > 0)
                (stem.flagMark ? set : clear) += 1;
        }
    }
    if (set == 0 || clear == 0)
        return;
    // With seven stems marked and two not, the two lose their flags. A tie also goes against the
    // unmarked ones.
    const int rarer = set < clear ? 1 : 0;
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount(); ++i) {
            CLocStem& stem = stave.GetStem(i);
            if (stem.flagCount > 0 && (stem.flagMark != 0 ? 1 : 0) == rarer) {
                stem.flagCount = 0;
                stem.flagBox = TLocRect();
            }
        }
    }
}

// Compares every stem with those behind it in its stave as far as they can still meet. The tests
// alter the stems as they go, so a later pair sees the results of the earlier ones.
void CNoteAssemblyStage::ResolveNeighbouringStems() {
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        CLocStave& stave = *localizer_.FindStave(s);
        const CStaveParams& P = stave.Params();
        const int H = P.height;
        for (int n = 0; n < stave.StemCount();) {
            bool qRemoved = false;
            try {
                for (int m = n + 1; m < stave.StemCount();) {
                    CLocStem& q = stave.GetStem(n);
                    CLocStem& r = stave.GetStem(m);
                    // Stems run from right to left, so once one ends more than a stave height to
                    // the left, the search stops. The margin allows for an earlier stem whose box
                    // is narrower than those after it.
                    if (r.fullBox.right < q.fullBox.left - H)
                        break;
                    if ((q.marks & 0x300) && !r.ledgerLineBox.IsEmpty())
                        q.ClearMarksMeeting(r.ledgerLineBox, P);
                    if ((r.marks & 0x300) && !q.ledgerLineBox.IsEmpty())
                        r.ClearMarksMeeting(q.ledgerLineBox, P);
                    if (q.fullBox.Intersects(r.fullBox)) {
                        int which = 0;
                        // The tests run in turn, and the first to name a stem ends the pair.
                        // ResolveSharedNotes thus compares only the heads that the accidental and
                        // flag tests have left.
                        int answer = q.AccidentalOnStem(r, &which, P);
                        if (!answer)
                            answer = q.FlagConflict(r, &which, P);
                        if (!answer)
                            answer = q.ResolveSharedNotes(r, &which, P);
                        if (answer) {
                            if (which == 1) {
                                RemoveStemEverywhere(s, n);
                                qRemoved = true;
                                break;
                            }
                            // m stays where it is, because the next stem has taken that index.
                            RemoveStemEverywhere(s, m);
                            continue;
                        }
                        // Reached only when both stems stay; accidentals of a removed stem need no
                        // settling.
                        q.DropOverlappingAccidentals(r, P);
                    }
                    ++m;
                }
            } catch (const CLocExc&) {
            }
            if (!qRemoved)
                ++n;
        }
    }
}

// Runs after the beams have been assembled, so a stem rejected here must still be taken out
// through RemoveStemEverywhere to keep the beam entries in step.
void CNoteAssemblyStage::FinishStems() {
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount();) {
            try {
                if (stave.GetStem(i).FinishStem(stave.Params())) {
                    RemoveStemEverywhere(s, i);
                    continue;
                }
            } catch (const CLocExc&) {
            }
            ++i;
        }
    }
}

// The order matters: empty stems go before anything examines notes, double stems are split so that
// each voice meets its neighbours as a stem of its own, and conflicts are settled before the beams
// are assembled from the stems that remain.
void CNoteAssemblyStage::AssembleNotesAndBeams() {
    RemoveEmptyStems();
    SplitDoubleStems();
    FlagVote();
    ResolveNeighbouringStems();
    // Copies are settled between two neighbouring staves, so a single stave has nothing to
    // compare.
    if (localizer_.CountStaves() > 1)
        ResolveCopiedStems();
    localizer_.beams.AssembleBeams();
    FinishStems();
}

} // namespace recognition
