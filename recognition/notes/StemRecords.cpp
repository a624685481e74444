// The stave and stem records of the note stages: the stems of a stave by decreasing left edge, and what
// one stem record does with its notes, dots, marks and direction.
#include "recognition/control/LocStem.h"
#include "recognition/control/Localizer.h"
#include "recognition/symbols/LocExceptions.h"

#include <algorithm>

namespace recognition {

// Keeps a stave's stems in a list of which the first count_ records are in use, and keeps each
// stem's boxes, counts and note order in step with its notes. Records are created on demand by
// Slot and carry the localizer given to Bind, which is why clearing and resetting put that pointer
// back. Within a stem, the note entries are the source: OrderNoteList derives the side counts and
// reading order, CountDots the dot count, and UpdateNoteBoxes and UpdateFullBox the outlines. Code
// that edits notes directly has to run the matching step before the derived fields are read.
std::string CLocExc_BadNumStem::Text() const {
    return LocExcIndexText("CLocExc_BadNumStem", Index());
}

std::string CLocExc_BadNumNote::Text() const {
    return LocExcIndexText("CLocExc_BadNumNote", Index());
}

// An empty rectangle adds nothing and an empty receiver is simply replaced, so an unset box never
// drags the union towards its own coordinates.
void TLocRect::Unite(const TLocRect& r) {
    if (r.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = r;
        return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
}

// The comparisons are strict, so rectangles that only share an edge do not meet: a right edge of
// 10 against a left edge of 10 gives false. A rectangle without width or height meets nothing.
bool TLocRect::Intersects(const TLocRect& r) const {
    return std::max(left, r.left) < std::min(right, r.right) &&
           std::max(top, r.top) < std::min(bottom, r.bottom);
}

// --- the stave record ---------------------------------------------------------------------------------

void CLocStave::Bind(CLocalizer* localizer) {
    localizer_ = localizer;
    params_.Init();
    count_ = 0;
    for (CLocStem& stem : stems_)
        stem.Reset(localizer);
}

// Does no range check, so callers must pass a non-negative index within their own limit. Growing
// leaves count_ alone, and each added record is Reset so that it and its notes know the localizer.
CLocStem& CLocStave::Slot(int i) {
    if (static_cast<int>(stems_.size()) <= i) {
        const size_t old = stems_.size();
        stems_.resize(static_cast<size_t>(i) + 1);
        for (size_t k = old; k < stems_.size(); ++k)
            stems_[k].Reset(localizer_);
    }
    return stems_[i];
}

// The limit is kMaxStems, not count_: an index past the stems in use yields a record that is not
// counted as one. Do not rely on an earlier reference after a call that grows the list.
CLocStem& CLocStave::GetStem(int i) {
    if (i < 0 || i >= kMaxStems)
        throw CLocExc_BadNumStem(i);
    return Slot(i);
}

CLocStem& CLocStave::NewStem() {
    // Stops one short of the capacity: the last stem this hands out has index kMaxStems - 2.
    if (count_ < 0 || count_ > kMaxStems - 2)
        throw CLocExc_NoEmptyStem();
    CLocStem& stem = Slot(count_);
    ++count_;
    return stem;
}

// An index equal to count_ appends. The caller chooses the place, so keeping the left-edge order
// is up to it. The argument must not be one of this stave's own records, since the shift could
// overwrite it before it is copied.
void CLocStave::InsertStemAt(int i, const CLocStem& stem) {
    if (i < 0 || i > std::min(count_, kMaxStems - 1))
        throw CLocExc_BadNumStem(i);
    Slot(count_);
    // A full stave drops its last record to make room.
    const int last = std::min(count_, kMaxStems - 1);
    // Runs from the end downwards so that each record is moved before its place is overwritten.
    for (int k = last; k > i; --k)
        stems_[k] = stems_[k - 1];
    stems_[i] = stem;
    count_ = std::min(count_ + 1, kMaxStems);
}

// Without room the stem is silently left out, unlike NewStem, which throws. The copied flag is set
// on the caller's record as well as on the one stored.
void CLocStave::InsertStemSorted(CLocStem& stem) {
    if (count_ < 0 || count_ > kMaxStems - 2)
        return;
    stem.copied = 1;
    Slot(count_);
    int k = count_;
    // The strict test puts a stem behind those with the same left edge: 50 inserted into 90, 50,
    // 20 becomes the third record.
    while (k > 0 && stems_[k - 1].stemBox.left < stem.stemBox.left) {
        stems_[k] = stems_[k - 1];
        --k;
    }
    stems_[k] = stem;
    ++count_;
}

void CLocStave::RemoveStem(int i) {
    if (i < 0 || i >= count_)
        throw CLocExc_BadNumStem(i);
    for (int k = i; k + 1 < count_; ++k)
        stems_[k] = stems_[k + 1];
    --count_;
    // The vacated record still holds the old last stem, and NewStem hands out records without
    // clearing them.
    stems_[count_].Clear();
}

bool CLocStave::HasFermataAround(int x1, int y1, int x2, int y2) const {
    for (int i = 0; i < count_; ++i)
        if (stems_[i].ContainsInFermataArea(x1, y1, x2, y2))
            return true;
    return false;
}

// --- the stem record ----------------------------------------------------------------------------------

void CLocStem::Reset(CLocalizer* owner) {
    localizer = owner;
    Clear();
}

// Assigning a fresh record wipes the localizer too, so it is saved first and then given back to
// the stem and every note.
void CLocStem::Clear() {
    CLocalizer* owner = localizer;
    *this = CLocStem();
    localizer = owner;
    for (TLocNote& note : notes_)
        note.localizer = owner;
}

TLocNote& CLocStem::GetNote(int i) {
    if (i < 0 || i >= kMaxNotes)
        throw CLocExc_BadNumNote(i);
    return notes_[i];
}

void CLocStem::InitNote(int i) {
    CLocalizer* owner = GetNote(i).localizer;
    notes_[i] = TLocNote();
    notes_[i].localizer = owner;
}

// Unlike InitNote, which keeps the note's own localizer, this takes the stem's.
void CLocStem::ResetNote(int i) {
    InitNote(i);
    notes_[i].localizer = localizer;
}

namespace {

TShortRect ToShort(const TLocRect& r) {
    return {static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
            static_cast<int16_t>(r.bottom)};
}
TLocRect ToLoc(const TShortRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

// Builds a chord that has no stroke, so the stem, note and full boxes all become the union of the
// heads. The first note replaces whatever fullBox held. Coordinates must fit 16 bits for the short
// copies. Side counts and orderedNotes are not touched here.
void CLocStem::AddNoteFromBox(int staffStep, const TLocRect& box) {
    if (noteCount_ >= kMaxNotes)
        throw CLocExc_NoEmptyNote();
    ResetNote(noteCount_);
    TLocNote& note = notes_[noteCount_];
    note.accepted = 1;
    note.box = ToShort(box);
    note.position = staffStep;
    ++noteCount_;
    stemless = 1;
    if (noteCount_ == 1)
        fullBox = box;
    else
        fullBox.Unite(box);
    noteBox = fullBox;
    stemBox = fullBox;
    rect = ToShort(fullBox);
    notesBox = rect;
    valid = 1;
}

// Zero drops the notes with black set, any other value those without it. Survivors close up in
// their old order, which OrderNoteList depends on.
void CLocStem::RemoveNotesOfKind(int open) {
    int kept = 0;
    bool removed = false;
    for (int i = 0; i < noteCount_; ++i) {
        const bool drop = open == 0 ? notes_[i].black != 0 : notes_[i].black == 0;
        if (drop) {
            removed = true;
            if (notes_[i].leftOfStem)
                --leftNotes;
            else
                --rightNotes;
            continue;
        }
        notes_[kept++] = notes_[i];
    }
    // Entries past the survivors still hold stale copies after the closing up.
    for (int i = kept; i < noteCount_; ++i)
        ResetNote(i);
    noteCount_ = kept;
    leftNotes = std::max(leftNotes, 0);
    rightNotes = std::max(rightNotes, 0);
    if (removed) {
        OrderNoteList();
        UpdateFullBox(true);
    }
}

// Needs the left notes stored first and both groups sorted by falling position. On equal positions
// the right note goes first: left 134, 130 and right 132, 130 in entries 0 to 3 give the order 0,
// 2, 3, 1. The -1 that fills the rest ends the list for readers such as TrimDotsBy.
void CLocStem::OrderNoteList() {
    leftNotes = 0;
    for (int i = 0; i < noteCount_; ++i)
        if (notes_[i].leftOfStem)
            ++leftNotes;
    rightNotes = noteCount_ - leftNotes;
    // The left group comes first in the entries, each group by decreasing step; merge the two.
    int a = 0;
    int b = leftNotes;
    int k = 0;
    while (a < leftNotes || b < noteCount_) {
        const bool takeRight = b < noteCount_ && (a >= leftNotes || notes_[b].position >= notes_[a].position);
        orderedNotes[k++] = static_cast<int8_t>(takeRight ? b++ : a++);
    }
    for (; k < kMaxNotes; ++k)
        orderedNotes[k] = -1;
}

void CLocStem::UpdateNoteBoxes() {
    noteBox = TLocRect();
    for (int i = 0; i < noteCount_; ++i)
        noteBox.Unite(ToLoc(notes_[i].box));
    noteAndAccidentalBox = noteBox;
    for (int i = 0; i < noteCount_; ++i)
        if (notes_[i].accidental != -1)
            noteAndAccidentalBox.Unite(notes_[i].accidentalBox);
    // Here fullBox can only grow; UpdateFullBox is what rebuilds it from the stem box and so lets
    // it shrink.
    fullBox.left = std::min(fullBox.left, noteAndAccidentalBox.left);
    fullBox.top = std::min(fullBox.top, noteAndAccidentalBox.top);
    fullBox.right = std::max(fullBox.right, noteAndAccidentalBox.right);
    fullBox.bottom = std::max(fullBox.bottom, noteAndAccidentalBox.bottom);
}

// With withNotes false, the note and accidental box from the last UpdateNoteBoxes is used as it
// stands.
void CLocStem::UpdateFullBox(bool withNotes) {
    if (withNotes && noteCount_ > 0)
        UpdateNoteBoxes();
    fullBox = stemBox;
    fullBox.Unite(noteAndAccidentalBox);
    if (dots > 0)
        fullBox.right = std::max(fullBox.right, dotsRight);
    fullBox.Unite(markBoxes[0]);
    if (flagCount > 0)
        fullBox.Unite(flagBox);
}

// A beam at the upper end gives 0, otherwise one at the lower end gives 1. Without beams, notes on
// one side decide: left only gives 0, no left notes gives 1. With both sides, the nearer stem end
// decides and a tie gives 1: a stem from 100 to 200 with heads from 105 to 140 compares 5 with 60
// and gets 1.
void CLocStem::UpdateDirection() {
    const TStemEnd& upper = endBeams[0];
    const TStemEnd& lower = endBeams[1];
    if (upper.leftLines < 1 && upper.rightLines < 1) {
        if (lower.leftLines > 0 || lower.rightLines > 0 || leftNotes == 0)
            direction = 1;
        else if (rightNotes > 0)
            direction = noteBox.top - stemBox.top <= stemBox.bottom - noteBox.bottom ? 1 : 0;
        else
            direction = 0;
    } else {
        direction = 0;
    }
}

// Both points must fall in the area of the same mark. The area is the mark's box widened by half
// its size on each side, edges included: 100 to 120 accepts x from 90 to 130.
bool CLocStem::ContainsInFermataArea(int x1, int y1, int x2, int y2) const {
    // Fermata above and below: mark bits 0x4 and 0x8, boxes 2 and 3.
    for (int bit = 2; bit <= 3; ++bit) {
        if (!(marks & (1u << bit)))
            continue;
        const TLocRect& m = markBoxes[bit];
        const int dx = m.Width() / 2;
        const int dy = m.Height() / 2;
        auto inside = [&](int x, int y) {
            return x >= m.left - dx && x <= m.right + dx && y >= m.top - dy && y <= m.bottom + dy;
        };
        if (inside(x1, y1) && inside(x2, y2))
            return true;
    }
    return false;
}

bool CLocStem::ClearMarksMeeting(const TLocRect& r, const CStaveParams& params) {
    // Tenuto above and below: bits 0x100 and 0x200, boxes 8 and 9.
    if (!(marks & 0x300))
        return false;
    // A tenth of the height, rounded: 84 gives 8 and 85 gives 9. Only the vertical reach is
    // widened.
    const int grow = (params.height + 5) / 10;
    const TLocRect area{r.left, r.top - grow, r.right, r.bottom + grow};
    bool cleared = false;
    for (int bit = 8; bit <= 9; ++bit)
        if ((marks & (1u << bit)) && markBoxes[bit].Intersects(area)) {
            marks &= ~(1u << bit);
            markBoxes[bit] = TLocRect();
            cleared = true;
        }
    return cleared;
}

// Returns 1 both for a drop and for a conflict, so the caller must read the flag to tell them
// apart. A conflict ends the scan, but accidentals dropped before it stay dropped.
int CLocStem::DropAccidentalsIn(const TLocRect& r, bool* conflict) {
    int result = 0;
    *conflict = false;
    for (int i = 0; i < noteCount_; ++i) {
        TLocNote& note = notes_[i];
        if (note.accidental == -1 || !note.accidentalBox.Intersects(r))
            continue;
        // An accidental closer to its head than the head's width is kept and reported: with a head
        // from 50 to 70, one ending at 40 conflicts, while one ending at 25 is dropped.
        if (note.box.left - note.accidentalBox.right < note.box.right - note.box.left) {
            *conflict = true;
            return 1;
        }
        note.accidentalBox = TLocRect();
        note.accidental = -1;
        note.accidentalPass = 0;
        result = 1;
    }
    return result;
}

// Walks orderedNotes, so OrderNoteList must have run since the notes last changed.
int CLocStem::TrimDotsBy(const TLocRect& r) {
    bool changed = false;
    for (int k = 0; k < kMaxNotes && orderedNotes[k] >= 0; ++k) {
        TLocNote& note = notes_[orderedNotes[k]];
        if (note.dotCount <= 0 || !note.dotsBox.Intersects(r))
            continue;
        const int overlap = std::min(note.dotsBox.right, r.right) - std::max(note.dotsBox.left, r.left);
        // A single dot goes at any overlap, several only when more than three quarters is covered:
        // of a width of 20, 15 is trimmed and 16 removes them all.
        if (note.dotCount == 1 || overlap * 4 > note.dotsBox.Width() * 3) {
            note.dotCount = 0;
            note.dotsBox = TLocRect();
            changed = true;
            continue;
        }
        // The part outside the rectangle, on the side that is left.
        if (r.left > note.dotsBox.left)
            note.dotsBox.right = std::min(note.dotsBox.right, r.left);
        else
            note.dotsBox.left = std::max(note.dotsBox.left, r.right);
        const int w = note.dotsBox.Width();
        const int h = note.dotsBox.Height();
        // Estimates how many dots fit the remaining width, taking the height as a dot's size and
        // one and a half heights as the pitch: 25 wide and 10 high gives 27 / 5 = 5, then 7 / 3 =
        // 2. The estimate can only lower the count.
        const int count = ((w + h / 4) / std::max((h + 1) / 2, 1) + 2) / 3;
        if (count < note.dotCount)
            note.dotCount = count;
        changed = true;
    }
    if (changed)
        CountDots();
    return changed ? 1 : 0;
}

// The stem takes the commonest dot count among its notes, with counts above 3 taken as 3. A tie
// goes to the smaller count: 1, 1, 0, 0 gives no dots.
void CLocStem::CountDots() {
    int counts[4] = {};
    for (int i = 0; i < noteCount_; ++i)
        ++counts[std::clamp(notes_[i].dotCount, 0, 3)];
    int best = 0;
    for (int k = 1; k <= 3; ++k)
        if (counts[k] > counts[best])
            best = k;
    dots = best;
    if (dots > 0) {
        dotsRight = noteBox.right;
        for (int i = 0; i < noteCount_; ++i)
            if (notes_[i].dotCount == dots)
                dotsRight = std::max(dotsRight, notes_[i].dotsBox.right);
        fullBox.right = std::max(fullBox.right, dotsRight);
    }
}

} // namespace recognition
