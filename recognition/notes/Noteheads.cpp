// The notehead stage: for every stem, the staff and ledger-line rows beside it, candidate boxes on each
// line and in each space on both sides, the shape tests, the conflicts between accepted heads, then the
// accidentals, dots, direction and flags of the stem.
#include "recognition/notes/NoteheadStage.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace recognition {

namespace {

constexpr int kMaxLineRows = 32; // rows one column search stores
constexpr int kMaxTakenNotes = 15;
// Words past the page's larger side in each profile buffer, as in the stave parameters' own buffers.
constexpr size_t kBufferMargin = 16;
// Scores closer than this are equal when the best head is chosen.
constexpr double kScoreTie = 0.001;

TLocRect ToLoc(const TShortRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

int PageWidth(const CStaveParams& P) {
    return P.image ? P.image->width : 0;
}
int PageHeight(const CStaveParams& P) {
    return P.image ? P.image->height : 0;
}

const CRleImage& RleOf(const CLocalizer& localizer) {
    if (!localizer.Rle())
        throw CLocExc_BadStaveParams();
    return *localizer.Rle();
}

} // namespace

// --- the passes over the page ---------------------------------------------------------------------------

int16_t* CNoteheadStage::Buffer(std::vector<int16_t>& buffer, const CStaveParams& P) {
    // A stave the stem stage did not take up has no working buffers (the parameters' check throws), and the
    // stage leaves it alone there as it always did.
    P.GetTrBuf(0);
    const CRleImage& rle = RleOf(localizer_);
    const size_t wanted = static_cast<size_t>(std::max(rle.Width(), rle.Height())) + kBufferMargin;
    if (buffer.size() < wanted) {
        try {
            buffer.assign(wanted, 0);
        } catch (const std::bad_alloc&) {
            throw CLocLostLocalizerAllocateError();
        }
    }
    return buffer.data();
}

void CNoteheadStage::RecognizeNoteheads() {
    try {
        for (int s = 0; s < CLocalizer::kMaxStaves; ++s) {
            CLocStave* stave = localizer_.FindStave(s);
            if (!stave)
                break;
            RecognizeStave(*stave);
        }
    } catch (const CLocExc&) {
    }
}

void CNoteheadStage::RecognizeStave(CLocStave& stave) {
    for (int i = 0; i < stave.StemCount(); ++i) {
        try {
            RecognizeStem(stave.GetStem(i), stave.Params());
        } catch (const CLocExc&) {
        }
    }
}

void CNoteheadStage::FindMarks() {
    for (int s = 0; s < CLocalizer::kMaxStaves; ++s) {
        CLocStave* stave = localizer_.FindStave(s);
        if (!stave)
            break;
        for (int i = 0; i < stave->StemCount(); ++i) {
            CLocStem& stem = stave->GetStem(i);
            if (!stem.valid || stem.NoteCount() == 0)
                continue;
            try {
                FindMarks(stem, stave->Params());
            } catch (const CLocExc&) {
            }
        }
    }
}

int CLocalizer::FindLedgerLines(const TShortRect& box, const int32_t lines[6], int expected, int stave) {
    int32_t rows[kMaxLineRows];
    int count = 0, label = 0;
    TLocRect found;
    try {
        CLocStave* S = GetStave(stave);
        return noteheadStage_.CountLineRows({box.left, box.top, box.right, box.bottom}, lines, rows, &count,
                                            &label, &found, std::clamp(expected, 0, kMaxLineRows), TLocRect(),
                                            S->Params());
    } catch (const CLocExc&) {
        return 0;
    }
}

// --- one stem -------------------------------------------------------------------------------------------

int CNoteheadStage::RecognizeStem(CLocStem& stem, CStaveParams& P) {
    const TLocRect& stemBox = stem.stemBox;
    if (stemBox.IsEmpty())
        throw CLocExc_BadRect(stemBox.left, stemBox.top, stemBox.right, stemBox.bottom);
    const CRleImage& rle = RleOf(localizer_);
    stem.valid = 0;
    stem.FindBeamLinesAtEnd(0, P, rle);
    stem.FindBeamLinesAtEnd(1, P, rle);
    if (TakeNoteheads(stem, P) == 0)
        return 0;
    FindAccidentals(stem, P, 0);
    FindDots(stem, P);
    if (stem.noteCount_ == 0)
        return 0;
    stem.UpdateDirection();
    if (DropHeadsAtFreeEnd(stem))
        return 0;
    const TStemEnd* ends = stem.endBeams;
    const bool beamed =
        ends[0].leftLines > 0 || ends[0].rightLines > 0 || ends[1].leftLines > 0 || ends[1].rightLines > 0;
    if (stem.black && !beamed)
        CountFlags(stem, P);
    stem.UpdateFullBox(true);
    stem.valid = 1;
    return 1;
}

// Heads at the end a stem of this direction leaves free belong to no such stem.
bool CNoteheadStage::DropHeadsAtFreeEnd(CLocStem& stem) {
    const int d = stem.noteBox.top - stem.stemBox.top;
    const int e = stem.stemBox.bottom - stem.noteBox.bottom;
    if (!((stem.direction == 0 && d <= 0 && e > 0) || (stem.direction == 1 && d > 0 && e <= 0)))
        return false;
    for (int i = 0; i < stem.noteCount_; ++i)
        stem.ResetNote(i);
    stem.noteCount_ = 0;
    stem.leftNotes = stem.rightNotes = 0;
    stem.OrderNoteList();
    return true;
}

void CNoteheadStage::CountFlags(CLocStem& stem, const CStaveParams& P) {
    stem.flagBox = TLocRect();
    const CSignStage* signs = localizer_.Signs();
    const bool up = stem.direction == 0;
    int count = 0;
    if (signs)
        count = localizer_.Options().hymnalFonts
                    ? signs->CountHymnalFlags(stem.stemBox, up, &stem.flagBox, P, Buffer(profile_, P))
                    : signs->CountFlags(stem.stemBox, up, &stem.flagBox, P, Buffer(profile_, P));
    stem.flagCount = count;
    if (count > 0) {
        stem.flagMark = 1;
        if (up)
            stem.flagBox.top = stem.stemBox.top;
        else
            stem.flagBox.bottom = stem.stemBox.bottom;
    }
}

int CNoteheadStage::TakeNoteheads(CLocStem& stem, CStaveParams& P) {
    for (int i = 0; i < stem.noteCount_; ++i)
        stem.ResetNote(i);
    stem.noteCount_ = 0;
    stem.leftNotes = stem.rightNotes = 0;
    if (SearchNoteheads(stem, P) == 0)
        return 0;
    bool complete = true;
    try {
        TestTries(stem, P);
    } catch (const CLocExc&) {
        complete = false;
    }
    if (complete && stem.noteCount_ > 0) {
        stem.ResolveNoteheads(P);
        stem.UpdateNoteBoxes();
    }
    stem.OrderNoteList();
    // Only heads on a stem of normal length teach the stave its head widths.
    if (stem.stemBox.bottom - stem.stemBox.top >= (3 * P.height + 2) / 4) {
        for (int i = 0; i < stem.noteCount_; ++i) {
            const TLocNote& note = stem.notes_[i];
            const int width = note.box.right - note.box.left;
            if (note.black)
                P.AddAvg1(width);
            else
                P.AddAvg2(width);
        }
    }
    return stem.noteCount_;
}

void CNoteheadStage::TestTries(CLocStem& stem, CStaveParams& P) {
    for (int t = 0; t < tryCount_; ++t) {
        if (stem.noteCount_ >= kMaxTakenNotes || stem.noteCount_ < 0)
            throw CLocExc_NoEmptyNote();
        stem.ResetNote(stem.noteCount_);
        TLocNote& note = stem.notes_[stem.noteCount_];
        ++stem.noteCount_;
        const TNoteTry& attempt = tries_[t];
        if (note.TestCandidate(attempt.side == 0, attempt.staffStep, attempt.box, P, Buffer(profile_, P),
                               Buffer(scratch_, P))) {
            if (attempt.side == 0)
                ++stem.leftNotes;
            else
                ++stem.rightNotes;
        } else {
            --stem.noteCount_;
            stem.ResetNote(stem.noteCount_);
        }
    }
}

void CNoteheadStage::AddTry(const TLocRect& box, int staffStep, int side) {
    if (tryCount_ >= kMaxTries || tryCount_ < 0)
        throw CLocExc_NoEmptyNoteTry();
    tries_[tryCount_++] = {box, staffStep, side};
}

namespace {

// The head search measures in pixels from the stave lines at the stem. A candidate box is one staff space
// high less this much, so that the lines above and below a head in a space stay out of it.
constexpr int kCandidateInsetPx = 2;
// A candidate is 9/8 of the stave's average black head wide: heads vary, and a box a little wider still
// holds the widest of them.
constexpr int kHeadWidthEighths = 9;
// Heads are looked for an eighth of the stave's height beyond each stem end: a head's middle sits at the
// end, half of it beyond.
constexpr int kStemEndMarginEighths = 1;

// The rows of the stem that the beams at its ends cover (an empty box, top below bottom, when no beam meets
// it): rows of beam lines hold no heads, so a line found there is no ledger line.
TLocRect BeamZone(const TStemEnd ends[2], int top, int bottom) {
    TLocRect zone{0, bottom, 0, top};
    for (int end = 0; end < 2; ++end) {
        const TStemEnd& b = ends[end];
        for (int side = 0; side < 2; ++side) {
            if ((side == 0 ? b.leftLines : b.rightLines) <= 0)
                continue;
            const int row = side == 0 ? b.leftRow : b.rightRow;
            const int from = end == 0 ? b.endRow : row;
            const int to = end == 0 ? row : b.endRow;
            zone.top = std::min(zone.top, from);
            zone.bottom = std::max(zone.bottom, to);
        }
    }
    return zone;
}

// The rows between which heads may stand: a head's middle lies at least half a beam line's step inside the
// innermost beam line at either end, since a head never overlaps the beams of its own stem.
void HeadRowLimits(const TStemEnd ends[2], int* upper, int* lower) {
    for (int side = 0; side < 2; ++side) {
        const TStemEnd& a = ends[0];
        if ((side == 0 ? a.leftLines : a.rightLines) > 0)
            *upper = std::max(*upper, (side == 0 ? a.leftRow : a.rightRow) + a.lineStep / 2);
        const TStemEnd& b = ends[1];
        if ((side == 0 ? b.leftLines : b.rightLines) > 0)
            *lower = std::min(*lower, (side == 0 ? b.leftRow : b.rightRow) + b.lineStep / 2);
    }
}

// The line rows found beside one side of the stem.
struct TSideRows {
    int32_t rows[kMaxLineRows];
    int count = 0;
    int topLabel = 0; // the staff step of the first row
    int ledgers = 0;  // ledger lines found outside the beam zone
    TLocRect found;   // their rows
};

// The line rows the candidates are placed on, and the rows they must stay between.
struct TTryRows {
    const int32_t* rows = nullptr;
    int count = 0;
    int topLabel = 0;
    int upper = 0;  // no head's middle above this row
    int lower = 0;  // nor below this one
    int space = 0;  // the staff space at the stem, used above the first row found
    int height = 0; // a candidate's height there
    int pageHeight = 0;
};

// Candidates on one side of the stem, walking down from the first line row below `upper`: one on every line
// and in every space until `lower`. Each gap between two rows gives the space and the height (7/8 of it,
// rounded) of the candidates that follow, so that ledger lines spaced unevenly still get boxes that fit.
void AddTriesBeside(CNoteheadStage& stage, int side, int left, int right, const TTryRows& t) {
    auto add = [&](int y, int height, int label) {
        const int from = y - height / 2;
        stage.AddTry({left, from, right, from + height}, label, side);
    };
    const int32_t* rows = t.rows;
    const int n = t.count;
    int step = t.topLabel;
    int at = 0; // the row the walk stands on
    while (at < n && rows[at] < t.upper) {
        step -= 2;
        ++at;
    }
    if (at >= n)
        return;
    int gap = t.space;
    int height = t.height;
    if (at > 0) {
        gap = rows[at] - rows[at - 1];
        height = gap - kCandidateInsetPx;
    }
    // The space above the first row, when there is room for most of a head.
    if (rows[at] - t.upper > 3 * gap / 4)
        add(rows[at] - gap / 2, height, step + 1);
    int y = rows[at];
    // A first row too close to the upper limit for a head on it: start in the space below it.
    if (rows[at] - gap / 4 <= t.upper) {
        --step;
        if (at + 1 < n) {
            gap = rows[at + 1] - rows[at];
            height = (7 * gap + 4) / 8;
        }
        y = rows[at] + gap / 2;
    }
    while (y < t.lower - height / 4 && y - height / 2 + height < t.pageHeight) {
        add(y, height, step);
        --step;
        // Even steps are lines: move on to the next row; odd ones are the spaces below them.
        if (step % 2 == 0) {
            if (++at >= n)
                break;
            y = rows[at];
            if (at + 1 < n) {
                gap = rows[at + 1] - rows[at];
                height = (7 * gap + 4) / 8;
            }
        } else {
            y = rows[at] + gap / 2;
        }
    }
}

} // namespace

int CNoteheadStage::SearchNoteheads(CLocStem& stem, const CStaveParams& P) {
    tryCount_ = 0;
    const TLocRect& stemBox = stem.stemBox;
    if (!P.stave)
        return 0;
    const int W = PageWidth(P);
    const int Hp = PageHeight(P);
    int32_t lines[6] = {(stemBox.left + stemBox.right + 1) / 2};
    CPageRecognizer::GetStaveLinesAtX(lines, P.stave);
    const int y1 = lines[1];
    const int y5 = lines[5];
    const int space = (y5 - y1) / 4;
    const int headWidth = kHeadWidthEighths * P.avg1 / 8;
    const int headHeight = (y5 - y1 + 2) / 4 - kCandidateInsetPx;
    if (headWidth <= 2 || headHeight <= 2)
        return 0;
    const int margin = (kStemEndMarginEighths * P.height + 4) / 8;
    const int top = std::max(0, stemBox.top - margin);
    const int bottom = std::min(stemBox.bottom + margin, Hp - 1);
    const TLocRect zone = BeamZone(stem.endBeams, top, bottom);

    // Each side's column reaches a head and a quarter out from the stem's middle, a quarter head across it:
    // a ledger line runs on past both edges of the head it crosses.
    const int x2 = (stemBox.left + stemBox.right) / 2;
    const int quarterHead = (headWidth + 2) / 4;
    const int outerReach = (5 * headWidth + 2) / 4;
    const TLocRect leftColumn{std::max(0, x2 - outerReach + 1), top, std::min(x2 + quarterHead - 2, W - 1),
                              bottom};
    const TLocRect rightColumn{std::max(0, x2 - quarterHead), top, std::min(x2 + outerReach, W - 1), bottom};
    TSideRows leftRows, rightRows;
    leftRows.ledgers = CountLineRows(leftColumn, lines, leftRows.rows, &leftRows.count, &leftRows.topLabel,
                                     &leftRows.found, kMaxLineRows, zone, P);
    rightRows.ledgers = CountLineRows(rightColumn, lines, rightRows.rows, &rightRows.count,
                                      &rightRows.topLabel, &rightRows.found, kMaxLineRows, zone, P);
    // The side that shows more ledger lines sees them best (a head on the other side hides them); on a tie,
    // the side with fewer rows has fewer false ones.
    const bool useLeft = leftRows.ledgers > rightRows.ledgers ||
                         (leftRows.ledgers == rightRows.ledgers && leftRows.count <= rightRows.count);
    const TSideRows& chosen = useLeft ? leftRows : rightRows;
    stem.ledgerLines = chosen.ledgers;
    stem.ledgerLineBox = chosen.found;
    if (chosen.count == 0)
        return 0;

    TTryRows t{chosen.rows, chosen.count, chosen.topLabel, top, bottom, space, headHeight, Hp};
    HeadRowLimits(stem.endBeams, &t.upper, &t.lower);
    try {
        AddTriesBeside(*this, 0, std::max(0, stemBox.left - headWidth), stemBox.left, t);
        AddTriesBeside(*this, 1, stemBox.right, std::min(stemBox.right + headWidth, W), t);
    } catch (const CLocExc&) {
    }
    return tryCount_;
}

namespace {

// Staff steps count half spaces up from the bottom line, so lines lie two steps apart.
constexpr int kStaveLineCount = 5;
constexpr int kTopLineStep = 136;
constexpr int kBottomLineStep = 128;
constexpr int kStepsPerLine = 2;
// The stave's own lines are taken down to this far below the bottom line.
constexpr int kBottomLineSlackPx = 2;
// A row belongs to a line when more than half the column is black across it (a head's rows are too), and a
// line's peak must cover 5/6 of the column: a head is narrower than its column, a ledger line wider.
constexpr int kLinePeakSixths = 5;
// A peak in a band of wide rows thinner than 2/5 of a stave line (plus rounding) may fall short by another
// sixth of the column: a band that thin is a line's own ink, which a scan breaks up, never a head's body.
constexpr int kThickBandFifths = 2;

// The next ledger line is looked for one staff space beyond the last line, in a window from 3/4 of a space
// (less a pixel) to 4/3 of it (and a pixel): ledger lines are spaced unevenly, but never so close that a
// head's edge one space out would pass for one.
int NearestLedgerReach(int space) {
    return (3 * space + 2) / 4 - 1;
}
int FarthestLedgerReach(int space) {
    return 4 * space / 3 + 1;
}

// The row profile of a column box, reduced to the peaks that can be lines.
struct TRowPeaks {
    int16_t* peaks = nullptr; // black pixels per row from `from`; 0 where no line can be
    int16_t* bands = nullptr; // per row, the height of the band of wide rows it lies in (0 none)
    int from = 0;             // the first profiled row
    int length = 0;
    int last = 0; // one past the last profiled row

    // The highest peak in rows a to b, the first of equals; -1 when none.
    int HighestIn(int a, int b) const {
        int best = -1;
        for (int y = a; y <= b; ++y)
            if (peaks[y - from] > 0 && (best < 0 || peaks[y - from] > peaks[best - from]))
                best = y;
        return best;
    }
};

// Bands of wide rows (more than half the column black): every row of a band holds the band's height. A band
// the profile's end cuts off is left at 0, since its height is unknown.
void MarkWideBands(TRowPeaks& r, int width) {
    std::fill(r.bands, r.bands + r.length, 0);
    const int16_t* p = r.peaks;
    const int n = r.length;
    for (int i = 0; i < n;) {
        if (p[i] <= width / 2) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && p[j] > width / 2)
            ++j;
        if (j < n)
            std::fill(r.bands + i, r.bands + j, static_cast<int16_t>(j - i));
        i = j;
    }
}

// Keeps only the middle of every plateau that a rise leads to and a fall leaves, since a line is one peak
// however thick it is printed; the last row stays as it is.
void KeepPlateauPeaks(TRowPeaks& r) {
    int16_t* p = r.peaks;
    const int n = r.length;
    int previous = p[0];
    p[0] = 0;
    int i = 1;
    while (i <= n - 2) {
        const int v = p[i];
        int b = i;
        while (b + 1 <= n - 2 && p[b + 1] == v)
            ++b;
        const bool peak = previous < v && p[b + 1] < v;
        std::fill(p + i, p + b + 1, 0);
        if (peak)
            p[(i + b) / 2] = static_cast<int16_t>(v);
        previous = v;
        i = b + 1;
    }
}

void DropShortPeaks(TRowPeaks& r, int width, int lineWeight) {
    const int thick = (kThickBandFifths * lineWeight + 6) / 5;
    const int needed = (kLinePeakSixths * width + 3) / 6;
    for (int i = 0; i < r.length; ++i) {
        if (r.peaks[i] <= 0)
            continue;
        const int bonus = r.bands[i] >= thick ? 0 : (width + 3) / 6;
        if (r.peaks[i] + bonus < needed)
            r.peaks[i] = 0;
    }
}

// What the walks from the stave outward collect: the rows top to bottom, the highest staff step stored, and
// the ledger lines outside the beam zone with their rows' box.
struct TLineRowList {
    int32_t* rows = nullptr;
    int capacity = 0;
    int count = 0;
    int topLabel = 0;
    int ledgers = 0;
    TLocRect found;
};

// The line in the window a to b, else the row one space on (`guess`): a missing ledger line still keeps the
// walk in step. A line outside the beam zone counts as a ledger line.
int NextLineRow(const TRowPeaks& r, int a, int b, int guess, const TLocRect& box, const TLocRect& zone,
                TLineRowList& list) {
    const int peak = r.HighestIn(a, b);
    if (peak < 0)
        return guess;
    const bool outsideZone = zone.top >= zone.bottom || peak < zone.top || peak >= zone.bottom;
    if (outsideZone) {
        ++list.ledgers;
        const TLocRect row{box.left, peak, box.right, peak + 1};
        if (list.found.IsEmpty())
            list.found = row;
        else
            list.found.Unite(row);
    }
    return peak;
}

// Upward from the top line; the rows are stored from the array's end, then moved to its front in order.
void WalkLedgersAbove(const TRowPeaks& r, const TLocRect& box, const TLocRect& zone, int topLine, int space,
                      TLineRowList& list) {
    int stored = 0;
    int u = topLine;
    for (int step = kTopLineStep + kStepsPerLine; stored < list.capacity; step += kStepsPerLine) {
        if (u - space < r.from)
            break;
        const int a = std::max(r.from, u - FarthestLedgerReach(space));
        const int b = std::min(r.last - 1, u - NearestLedgerReach(space));
        if (a > b)
            break;
        const int row = NextLineRow(r, a, b, u - space, box, zone, list);
        if (row >= box.top && row < box.bottom) {
            list.rows[list.capacity - 1 - stored] = row;
            ++stored;
            list.topLabel = std::max(list.topLabel, step);
        }
        u = row;
    }
    std::copy(list.rows + list.capacity - stored, list.rows + list.capacity, list.rows);
    list.count = stored;
}

// The stave's own lines inside the column, each while the one above it lies within the column.
void AddStaveLines(const int32_t lines[6], const TLocRect& box, TLineRowList& list) {
    const int limit = std::min(lines[5] + kBottomLineSlackPx, box.bottom - 1);
    for (int k = 1; k <= kStaveLineCount && list.count < list.capacity; ++k) {
        const int before = k == 1 ? lines[1] : lines[k - 1];
        if (before > limit)
            break;
        if (lines[k] >= box.top) {
            list.rows[list.count++] = lines[k];
            list.topLabel = std::max(list.topLabel, kTopLineStep - kStepsPerLine * (k - 1));
        }
    }
}

// Downward from the bottom line.
void WalkLedgersBelow(const TRowPeaks& r, const TLocRect& box, const TLocRect& zone, int bottomLine,
                      int space, TLineRowList& list) {
    int u = bottomLine;
    for (int step = kBottomLineStep - kStepsPerLine; list.count < list.capacity; step -= kStepsPerLine) {
        if (u + space >= r.last)
            break;
        const int a = std::max(r.from, u + NearestLedgerReach(space));
        const int b = std::min(r.last - 1, u + FarthestLedgerReach(space));
        if (a > b)
            break;
        const int row = NextLineRow(r, a, b, u + space, box, zone, list);
        if (row >= box.top && row < box.bottom) {
            list.rows[list.count++] = row;
            list.topLabel = std::max(list.topLabel, step);
        }
        u = row;
    }
}

} // namespace

int CNoteheadStage::CountLineRows(const TLocRect& box, const int32_t lines[6], int32_t* rows, int* count,
                                  int* topLabel, TLocRect* found, int capacity, const TLocRect& Z,
                                  const CStaveParams& P) {
    *count = 0;
    *found = TLocRect();
    if (box.right - box.left <= 3 || box.bottom - box.top <= 3)
        return 0;
    const CRleImage& rle = RleOf(localizer_);
    const int y1 = lines[1];
    const int y5 = lines[5];
    const int space = (y5 - y1 + 2) / 4;
    const int quarterSpace = (y5 - y1 + 2) / 16;
    const int width = box.right - box.left;
    // The profile reaches at least a quarter space into the stave, so the walks start from its lines even
    // when the column lies wholly above or below it.
    const int from = std::max(0, std::min<int>(box.top, y5 + quarterSpace));
    const int to = std::min(rle.Height(), std::max<int>(box.bottom, y1 - quarterSpace));
    if (to - from < 3 || space <= 0)
        return 0;
    TRowPeaks r;
    r.peaks = Buffer(profile_, P);
    r.bands = Buffer(scratch_, P);
    r.length = probe::Rows(rle, box.left, from, box.right, to, r.peaks).length;
    if (r.length < 3)
        return 0;
    r.from = from;
    r.last = from + r.length;
    MarkWideBands(r, width);
    KeepPlateauPeaks(r);
    DropShortPeaks(r, width, P.stave->lineWeight);

    TLineRowList list;
    list.rows = rows;
    list.capacity = capacity;
    WalkLedgersAbove(r, box, Z, y1, space, list);
    AddStaveLines(lines, box, list);
    WalkLedgersBelow(r, box, Z, y5, space, list);
    *count = list.count;
    *topLabel = list.topLabel;
    *found = list.found;
    if (!found->IsEmpty()) {
        found->left = box.left;
        found->right = box.right;
    }
    return list.ledgers;
}

// --- conflicts between the heads of one stem --------------------------------------------------------------

namespace {

// A stem shorter than 7/4 of the stave's height is too short for a head on each side at one step: one of
// them is the other's shadow.
constexpr int kShortStemQuarters = 7;

// Which of two heads found at one step goes: 1 the first, 2 the second, 0 neither. Heads at one step
// are one head seen from both sides when they differ in kind or are the stem's only two. Near the stem's
// upper end a stem down carries its heads on the right, near its lower end a stem up on the left, so the
// head on the other side goes.
int DoubledStepLoser(const TLocNote& a, const TLocNote& b, int count, const TLocRect& stem) {
    if (a.position != b.position || (a.black == b.black && count != 2))
        return 0;
    const int h = a.box.bottom - a.box.top;
    const int c = (a.box.top + a.box.bottom) / 2;
    if (c < stem.top + h)
        return a.leftOfStem != 0 ? 1 : 2;
    if (c > stem.bottom - h)
        return a.leftOfStem == 0 ? 1 : 2;
    return 0;
}

int CountBlack(const TLocNote* notes, int count) {
    int blacks = 0;
    for (int i = 0; i < count; ++i)
        blacks += notes[i].black ? 1 : 0;
    return blacks;
}

// An open chord whose middle head came out black: three heads a step apart on one side, open, black, open.
// The black one is the white space between two open heads, so every black head goes.
bool HasBlackBetweenOpens(const TLocNote* notes, int count) {
    const int blacks = CountBlack(notes, count);
    if (blacks > count - blacks || count <= 2)
        return false;
    for (int i = 0; i + 2 < count; ++i) {
        const TLocNote& a = notes[i];
        const TLocNote& b = notes[i + 1];
        const TLocNote& c = notes[i + 2];
        if (!a.black && b.black && !c.black && a.leftOfStem == b.leftOfStem && b.leftOfStem == c.leftOfStem &&
            std::abs(a.position - b.position) == 1 && std::abs(b.position - c.position) == 1)
            return true;
    }
    return false;
}

// The best head not yet taken: the highest score. On a tie of two black heads the one farther along the stem
// from its head end (higher on a stem up, lower on a stem down); on a tie of kinds the kind most heads have,
// since a chord's heads are mostly of one kind.
int BestUntaken(const TLocNote* notes, int count, const bool* taken, int direction, bool blackWins) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (taken[i])
            continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const TLocNote& a = notes[i];
        const TLocNote& b = notes[best];
        if (a.score > b.score + kScoreTie) {
            best = i;
        } else if (std::abs(a.score - b.score) <= kScoreTie) {
            if (a.black && b.black) {
                if (direction == 0 ? a.position > b.position : a.position < b.position)
                    best = i;
            } else if (a.black != b.black) {
                if ((a.black != 0) == blackWins)
                    best = i;
            }
        }
    }
    return best;
}

// Two heads on one side of a stem are at least a third apart (a second goes to the other side); on a short
// stem, heads on both sides at one step are one head.
bool ClashesWithAccepted(const TLocNote* notes, int count, const TLocNote& n, bool shortStem) {
    for (int i = 0; i < count; ++i) {
        if (!notes[i].accepted)
            continue;
        const TLocNote& k = notes[i];
        if (k.leftOfStem == n.leftOfStem && std::abs(k.position - n.position) < 2)
            return true;
        if (k.leftOfStem != n.leftOfStem && k.position == n.position && shortStem)
            return true;
    }
    return false;
}

// The lowest head, open, right of the stem, below a highest head that is black and right of it too, nearer
// the stem's foot than two heads' height and half the stem: the stem's own end read as a head. Its index,
// -1 when there is none.
int StemFootHead(const TLocNote* notes, int count, const TLocRect& stem) {
    if (count <= 1)
        return -1;
    int hi = 0, lo = 0;
    bool mixed = false;
    for (int i = 0; i < count; ++i) {
        if (notes[i].position > notes[hi].position)
            hi = i;
        if (notes[i].position < notes[lo].position)
            lo = i;
        mixed = mixed || notes[i].black != notes[0].black;
    }
    const TLocNote& T = notes[hi];
    const TLocNote& L = notes[lo];
    const int h = L.box.bottom - L.box.top;
    if (mixed && T.black && !L.black && !T.leftOfStem && !L.leftOfStem &&
        stem.bottom - L.box.bottom < std::min(2 * h, (stem.bottom - stem.top) / 2))
        return lo;
    return -1;
}

} // namespace

void CLocStem::ResolveNoteheads(const CStaveParams& P) {
    UpdateNoteBoxes();
    UpdateDirection();
    for (int i = 0; i < noteCount_; ++i)
        notes_[i].accepted = 0;

    for (int i = 0; i < noteCount_; ++i) {
        for (int j = i + 1; j < noteCount_;) {
            const int loser = DoubledStepLoser(notes_[i], notes_[j], noteCount_, stemBox);
            if (loser == 1) {
                RemoveNote(i);
                j = i + 1;
                if (i >= noteCount_)
                    break;
                continue;
            }
            if (loser == 2) {
                RemoveNote(j);
                continue;
            }
            ++j;
        }
    }

    if (HasBlackBetweenOpens(notes_, noteCount_))
        RemoveNotesOfKind(0);

    // The best heads first; a head that clashes with one already kept goes.
    const int blacks = CountBlack(notes_, noteCount_);
    const bool blackWins = blacks >= noteCount_ - blacks;
    bool taken[kMaxNotes] = {};
    const bool shortStem = stemBox.bottom - stemBox.top < (kShortStemQuarters * P.height + 2) / 4;
    for (int round = 0; round < noteCount_; ++round) {
        const int best = BestUntaken(notes_, noteCount_, taken, direction, blackWins);
        if (best < 0)
            break;
        taken[best] = true;
        notes_[best].accepted = ClashesWithAccepted(notes_, noteCount_, notes_[best], shortStem) ? 0 : 1;
    }
    for (int i = noteCount_ - 1; i >= 0; --i)
        if (!notes_[i].accepted)
            RemoveNote(i);

    black = CountBlack(notes_, noteCount_) > 0 ? 1 : 0;

    const int foot = StemFootHead(notes_, noteCount_, stemBox);
    if (foot >= 0)
        RemoveNote(foot);
}

// --- accidentals and dots ---------------------------------------------------------------------------------

int CNoteheadStage::FindAccidentals(CLocStem& stem, CStaveParams& P, int pass) {
    const CSignStage* signs = localizer_.Signs();
    if (!signs || !P.stave)
        return 0;
    stem.OrderNoteList();
    TShortRect boxes[CLocStem::kMaxNotes];
    int32_t steps[CLocStem::kMaxNotes];
    int count = 0;
    for (; count < CLocStem::kMaxNotes && stem.orderedNotes[count] >= 0; ++count) {
        const TLocNote& note = stem.notes_[stem.orderedNotes[count]];
        boxes[count] = note.box;
        if (!note.leftOfStem)
            boxes[count].left = static_cast<int16_t>(stem.stemBox.left);
        steps[count] = note.position;
    }
    if (count == 0 || !signs->RecognizeNoteAccidentals(boxes, steps, count, Buffer(scratch_, P), P.stave))
        return 0;
    int found = 0;
    TLocRect& fullBox = stem.fullBox;
    for (int k = 0; k < count; ++k) {
        if (steps[k] == 0)
            continue;
        TLocNote& note = stem.notes_[stem.orderedNotes[k]];
        note.accidental = steps[k];
        note.accidentalBox = ToLoc(boxes[k]);
        note.accidentalPass = pass;
        fullBox.left = std::min(fullBox.left, note.accidentalBox.left);
        fullBox.top = std::min(fullBox.top, note.accidentalBox.top);
        fullBox.bottom = std::max(fullBox.bottom, note.accidentalBox.bottom);
        ++found;
    }
    return found;
}

void CNoteheadStage::FindDots(CLocStem& stem, CStaveParams& P) {
    const CSignStage* signs = localizer_.Signs();
    if (!signs || !P.stave)
        return;
    const int z = stem.black ? P.avg1 : P.avg2;
    const int T2 = P.stave->spacing;
    int d = stem.noteBox.top - T2;
    int16_t* rowProfile = Buffer(profile_, P);
    int16_t* edges = Buffer(scratch_, P);
    try {
        for (int k = 0; k < CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k) {
            TLocNote& note = stem.notes_[stem.orderedNotes[k]];
            const int h = note.box.bottom - note.box.top;
            int top = note.box.top;
            int bottom = note.box.bottom;
            if (note.position % 2 == 0) {
                top = std::max(top - h / 2, d);
                bottom += h / 2;
            } else {
                if (note.position > 134)
                    top -= h / 2;
                if (note.position < 128)
                    bottom += h / 2;
            }
            int x = stem.noteBox.right + z / 5;
            TLocRect dots;
            int found = 0;
            for (int attempt = 0; attempt < 3; ++attempt) {
                const TShortRect window = probe::Clip(RleOf(localizer_), x, top, x + 3 * z / 2, bottom);
                if (window.right <= window.left)
                    break;
                TShortRect dot;
                const int right =
                    signs->FindDot(window, rowProfile, edges, z / 5, 3 * z / 5 + 1, z / 5, &dot);
                if (right <= 0)
                    break;
                dots.Unite(ToLoc(dot));
                ++found;
                x = std::max(x + 1, static_cast<int>(dot.right) + 1);
            }
            if (found > 0) {
                note.dotCount = found;
                note.dotsBox = dots;
                d = dots.bottom;
            }
        }
    } catch (const CLocExc&) {
    }
}

// --- marks ----------------------------------------------------------------------------------------------

void CLocStem::ClearMarks() {
    marks = 0;
    for (TLocRect& box : markBoxes)
        box = TLocRect();
}

bool CNoteheadStage::FindMarks(CLocStem& stem, CStaveParams& P) {
    stem.ClearMarks();
    const CSignStage* signs = localizer_.Signs();
    if (!signs || !P.stave)
        return false;
    TLocRect B = stem.noteBox;
    B.Unite(stem.stemBox);
    if (B.IsEmpty())
        return false;
    // The stave's top and bottom line at B's centre, from its first sample along its slope.
    const TStaveSample& first = P.stave->samples[0];
    const int dy = static_cast<int>(std::lround(((B.left + B.right) / 2 - P.stave->left) * P.slope));
    CSignStage::TMarkContext c;
    c.s = P.stave->lineWeight;
    c.w = P.avg1;
    c.T = first.y[0] + dy;
    c.Bt = first.y[4] + dy;
    c.profile = Buffer(profile_, P);
    c.scratch = Buffer(scratch_, P);
    auto store = [&](int bits, int bit, const TLocRect& box) {
        if (bits & (1 << bit)) {
            stem.marks |= 1u << bit;
            stem.markBoxes[bit] = box;
        }
    };
    TLocRect a, b;
    int bits = signs->DetectFermata(B, c, &a, &b);
    store(bits, 2, a);
    store(bits, 3, b);
    if (localizer_.Options().bowings) {
        bits = signs->DetectBowings(B, c, &a, &b);
        store(bits, 0, a);
        store(bits, 1, b);
    }
    bits = signs->DetectAccent(B, c, &a, &b);
    store(bits, 4, a);
    store(bits, 5, b);
    bits = signs->DetectStrongAccent(B, c, &a, &b);
    store(bits, 6, a);
    store(bits, 7, b);
    bits = signs->DetectTenuto(B, c, &a, &b);
    store(bits, 8, a);
    store(bits, 9, b);
    // A fermata's own dot would pass for a staccato.
    if (!(stem.marks & 0xC)) {
        bits = signs->DetectStaccato(B, c, &a, &b);
        store(bits, 10, a);
        store(bits, 11, b);
    }
    return stem.marks != 0;
}

} // namespace recognition
