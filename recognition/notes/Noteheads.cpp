// The notehead stage: for every stem, the staff and ledger-line rows beside it, candidate boxes on each
// line and in each space on both sides, the shape tests, the conflicts between accepted heads, then the
// accidentals, dots, direction and flags of the stem.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kMaxLineRows = 32; // rows one column search stores
constexpr int kMaxTakenNotes = 15;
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

const CRleImage& RleOf(const CLocStem& stem) {
    if (!stem.localizer || !stem.localizer->Rle())
        throw CLocExc_BadStaveParams();
    return *stem.localizer->Rle();
}

} // namespace

// --- the passes over the page ---------------------------------------------------------------------------

void CLocalizer::RecognizeNoteheads() {
    try {
        for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
            staves_[s]->RecognizeNoteheads();
    } catch (const CLocExc&) {
    }
}

void CLocStave::RecognizeNoteheads() {
    for (int i = 0; i < count_; ++i) {
        try {
            stems_[i].RecognizeNoteheads(params_);
        } catch (const CLocExc&) {
        }
    }
}

void CLocalizer::FindMarks() {
    for (int s = 0; s < kMaxStaves && staves_[s]; ++s)
        staves_[s]->FindMarks();
}

void CLocStave::FindMarks() {
    for (int i = 0; i < count_; ++i) {
        if (!stems_[i].valid || stems_[i].NoteCount() == 0)
            continue;
        try {
            stems_[i].FindMarks(params_);
        } catch (const CLocExc&) {
        }
    }
}

int CLocalizer::FindLedgerLines(CLocStem& scratch, const TShortRect& box, const int32_t lines[6],
                                int expected, int stave) {
    int32_t rows[kMaxLineRows];
    int count = 0, label = 0;
    TLocRect found;
    try {
        CLocStave* S = GetStave(stave);
        scratch.Reset(this);
        return scratch.CountLineRows({box.left, box.top, box.right, box.bottom}, lines, rows, &count, &label,
                                     &found, std::clamp(expected, 0, kMaxLineRows), TLocRect(), S->Params());
    } catch (const CLocExc&) {
        return 0;
    }
}

// --- one stem -------------------------------------------------------------------------------------------

int CLocStem::RecognizeNoteheads(CStaveParams& P) {
    if (stemBox.IsEmpty())
        throw CLocExc_BadRect(stemBox.left, stemBox.top, stemBox.right, stemBox.bottom);
    const CRleImage& rle = RleOf(*this);
    valid = 0;
    FindBeamLinesAtEnd(0, P, rle);
    FindBeamLinesAtEnd(1, P, rle);
    if (TakeNoteheads(P) == 0)
        return 0;
    FindAccidentals(P, 0);
    FindDots(P);
    if (noteCount_ == 0)
        return 0;
    UpdateDirection();
    // Heads at the end a stem of this direction leaves free belong to no such stem.
    const int d = noteBox.top - stemBox.top;
    const int e = stemBox.bottom - noteBox.bottom;
    if ((direction == 0 && d <= 0 && e > 0) || (direction == 1 && d > 0 && e <= 0)) {
        for (int i = 0; i < noteCount_; ++i)
            ResetNote(i);
        noteCount_ = 0;
        leftNotes = rightNotes = 0;
        OrderNoteList();
        return 0;
    }
    const bool beamed = endBeams[0].leftLines > 0 || endBeams[0].rightLines > 0 ||
                        endBeams[1].leftLines > 0 || endBeams[1].rightLines > 0;
    if (black && !beamed) {
        flagBox = TLocRect();
        const CPageRecognizer* recognizer = localizer ? localizer->Recognizer() : nullptr;
        int count = 0;
        if (recognizer)
            count = recognizer->NoteOptions().hymnalFonts
                        ? recognizer->CountHymnalFlags(stemBox, direction == 0, &flagBox, P)
                        : recognizer->CountFlags(stemBox, direction == 0, &flagBox, P);
        flagCount = count;
        if (count > 0) {
            flagMark = 1;
            if (direction == 0)
                flagBox.top = stemBox.top;
            else
                flagBox.bottom = stemBox.bottom;
        }
    }
    UpdateFullBox(true);
    valid = 1;
    return 1;
}

int CLocStem::TakeNoteheads(CStaveParams& P) {
    for (int i = 0; i < noteCount_; ++i)
        ResetNote(i);
    noteCount_ = 0;
    leftNotes = rightNotes = 0;
    if (SearchNoteheads(P) == 0)
        return 0;
    bool complete = true;
    try {
        for (int t = 0; t < tryCount; ++t) {
            if (noteCount_ >= kMaxTakenNotes || noteCount_ < 0)
                throw CLocExc_NoEmptyNote();
            ResetNote(noteCount_);
            TLocNote& note = notes_[noteCount_];
            ++noteCount_;
            const TNoteTry& attempt = tries[t];
            if (note.TestCandidate(attempt.side == 0, attempt.staffStep, attempt.box, stemBox, P)) {
                if (attempt.side == 0)
                    ++leftNotes;
                else
                    ++rightNotes;
            } else {
                --noteCount_;
                ResetNote(noteCount_);
            }
        }
    } catch (const CLocExc&) {
        complete = false;
    }
    if (complete && noteCount_ > 0) {
        ResolveNoteheads(P);
        UpdateNoteBoxes();
    }
    OrderNoteList();
    // Only heads on a stem of normal length teach the stave its head widths.
    if (stemBox.bottom - stemBox.top >= (3 * P.height + 2) / 4) {
        for (int i = 0; i < noteCount_; ++i) {
            const int width = notes_[i].box.right - notes_[i].box.left;
            if (notes_[i].black)
                P.AddAvg1(width);
            else
                P.AddAvg2(width);
        }
    }
    return noteCount_;
}

void CLocStem::AddTry(const TLocRect& box, int staffStep, int side) {
    if (tryCount >= kMaxTries || tryCount < 0)
        throw CLocExc_NoEmptyNoteTry();
    tries[tryCount++] = {box, staffStep, side};
}

int CLocStem::SearchNoteheads(CStaveParams& P) {
    tryCount = 0;
    if (!P.stave)
        return 0;
    const int W = PageWidth(P);
    const int Hp = PageHeight(P);
    const int H = P.height;
    int32_t lines[6] = {(stemBox.left + stemBox.right + 1) / 2};
    CPageRecognizer::GetStaveLinesAtX(lines, P.stave);
    const int y1 = lines[1];
    const int y5 = lines[5];
    const int s = (y5 - y1) / 4;
    const int w = 9 * P.avg1 / 8;
    const int e = (y5 - y1 + 2) / 4 - 2; // a candidate's height
    if (w <= 2 || e <= 2)
        return 0;
    const int f = (H + 4) / 8;
    const int top = std::max(0, stemBox.top - f);
    const int bottom = std::min(stemBox.bottom + f, Hp - 1);

    // Rows of the beams at the stem's ends hold no heads.
    TLocRect zone{0, bottom, 0, top};
    for (int end = 0; end < 2; ++end) {
        const TStemEnd& b = endBeams[end];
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

    const int x2 = (stemBox.left + stemBox.right) / 2;
    int leftFrom = x2 - (5 * w + 2) / 4 + 1;
    if (leftFrom < 1)
        leftFrom = 0;
    const TLocRect leftColumn{leftFrom, top, std::min(x2 + (w + 2) / 4 - 2, W - 1), bottom};
    const TLocRect rightColumn{std::max(0, x2 - (w + 2) / 4), top, std::min(x2 + (5 * w + 2) / 4, W - 1),
                               bottom};
    int32_t rowsL[kMaxLineRows], rowsR[kMaxLineRows];
    int countL = 0, countR = 0, labelL = 0, labelR = 0;
    TLocRect foundL, foundR;
    const int ledgersL =
        CountLineRows(leftColumn, lines, rowsL, &countL, &labelL, &foundL, kMaxLineRows, zone, P);
    const int ledgersR =
        CountLineRows(rightColumn, lines, rowsR, &countR, &labelR, &foundR, kMaxLineRows, zone, P);
    const bool useLeft = ledgersL > ledgersR || (ledgersL == ledgersR && countL <= countR);
    const int32_t* r = useLeft ? rowsL : rowsR;
    const int n = useLeft ? countL : countR;
    ledgerLines = useLeft ? ledgersL : ledgersR;
    ledgerLineBox = useLeft ? foundL : foundR;
    if (n == 0)
        return 0;

    int upper = top;
    int lower = bottom;
    for (int side = 0; side < 2; ++side) {
        const TStemEnd& a = endBeams[0];
        if ((side == 0 ? a.leftLines : a.rightLines) > 0)
            upper = std::max(upper, (side == 0 ? a.leftRow : a.rightRow) + a.lineStep / 2);
        const TStemEnd& b = endBeams[1];
        if ((side == 0 ? b.leftLines : b.rightLines) > 0)
            lower = std::min(lower, (side == 0 ? b.leftRow : b.rightRow) + b.lineStep / 2);
    }

    try {
        for (int side = 0; side < 2; ++side) {
            const int left = side == 0 ? std::max(0, stemBox.left - w) : stemBox.right;
            const int right = side == 0 ? stemBox.left : std::min(stemBox.right + w, W);
            auto add = [&](int y, int height, int label) {
                const int from = y - height / 2;
                AddTry({left, from, right, from + height}, label, side);
            };
            int k = useLeft ? labelL : labelR;
            int j = 0;
            while (j < n && r[j] < upper) {
                k -= 2;
                ++j;
            }
            if (j >= n)
                continue;
            int J = s;
            int E = e;
            if (j > 0) {
                J = r[j] - r[j - 1];
                E = J - 2;
            }
            if (r[j] - upper > 3 * J / 4)
                add(r[j] - J / 2, E, k + 1);
            int y = r[j];
            if (r[j] - J / 4 <= upper) {
                --k;
                if (j + 1 < n) {
                    J = r[j + 1] - r[j];
                    E = (7 * J + 4) / 8;
                }
                y = r[j] + J / 2;
            }
            while (y < lower - E / 4 && y - E / 2 + E < Hp) {
                add(y, E, k);
                --k;
                if (k % 2 == 0) {
                    if (++j >= n)
                        break;
                    y = r[j];
                    if (j + 1 < n) {
                        J = r[j + 1] - r[j];
                        E = (7 * J + 4) / 8;
                    }
                } else {
                    y = r[j] + J / 2;
                }
            }
        }
    } catch (const CLocExc&) {
    }
    return tryCount;
}

int CLocStem::CountLineRows(const TLocRect& box, const int32_t lines[6], int32_t* rows, int* count,
                            int* topLabel, TLocRect* found, int capacity, const TLocRect& Z,
                            const CStaveParams& P) {
    *count = 0;
    *found = TLocRect();
    if (box.right - box.left <= 3 || box.bottom - box.top <= 3)
        return 0;
    const CRleImage& rle = RleOf(*this);
    const int y1 = lines[1];
    const int y5 = lines[5];
    const int s = (y5 - y1 + 2) / 4;
    const int g = (y5 - y1 + 2) / 16;
    const int width = box.right - box.left;
    const int from = std::max(0, std::min<int>(box.top, y5 + g));
    const int to = std::min(rle.Height(), std::max<int>(box.bottom, y1 - g));
    if (to - from < 3 || s <= 0)
        return 0;
    int16_t* p = P.GetTrBuf(4);
    int16_t* runs = P.GetTrBuf(5);
    const probe::TProfileStats stats = probe::Rows(rle, box.left, from, box.right, to, p);
    const int n = stats.length;
    if (n < 3)
        return 0;
    const int last = from + n; // one past the profile's last row

    // Runs of wide rows (more than half the box black), their length at every row of the run.
    std::fill(runs, runs + n, 0);
    for (int i = 0; i < n;) {
        if (p[i] <= width / 2) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && p[j] > width / 2)
            ++j;
        if (j < n)
            std::fill(runs + i, runs + j, static_cast<int16_t>(j - i));
        i = j;
    }

    // Peaks: the middle of every plateau that a rise leads to and a fall leaves; the last entry stays.
    {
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
    const int thick = (2 * P.stave->lineWeight + 6) / 5;
    const int needed = (5 * width + 3) / 6;
    for (int i = 0; i < n; ++i) {
        if (p[i] <= 0)
            continue;
        const int bonus = runs[i] >= thick ? 0 : (width + 3) / 6;
        if (p[i] + bonus < needed)
            p[i] = 0;
    }

    int counted = 0;
    int label = 0;
    auto outside = [&](int y) { return Z.top >= Z.bottom || y < Z.top || y >= Z.bottom; };
    // The highest peak of the window, the first of equals; -1 when none.
    auto peakIn = [&](int a, int b) {
        int best = -1;
        for (int y = a; y <= b; ++y)
            if (p[y - from] > 0 && (best < 0 || p[y - from] > p[best - from]))
                best = y;
        return best;
    };
    auto note = [&](int y) {
        if (outside(y)) {
            ++counted;
            if (found->IsEmpty())
                *found = {box.left, y, box.right, y + 1};
            else
                found->Unite({box.left, y, box.right, y + 1});
        }
    };

    // Above the stave, stored from the end of the array.
    int stored = 0;
    int u = y1;
    for (int L = 138; stored + *count < capacity; L += 2) {
        if (u - s < from)
            break;
        const int a = std::max(from, u - (4 * s / 3 + 1));
        const int b = std::min(last - 1, u - ((3 * s + 2) / 4 - 1));
        if (a > b)
            break;
        const int peak = peakIn(a, b);
        if (peak >= 0)
            note(peak);
        const int row = peak >= 0 ? peak : u - s;
        if (row >= box.top && row < box.bottom) {
            rows[capacity - 1 - stored] = row;
            ++stored;
            label = std::max(label, L);
        }
        u = row;
    }
    std::copy(rows + capacity - stored, rows + capacity, rows);
    *count = stored;

    // The stave's own lines.
    const int limit = std::min(y5 + 2, box.bottom - 1);
    for (int k = 1; k <= 5 && *count < capacity; ++k) {
        const int before = k == 1 ? lines[1] : lines[k - 1];
        if (before > limit)
            break;
        if (lines[k] >= box.top) {
            rows[(*count)++] = lines[k];
            label = std::max(label, 138 - 2 * k);
        }
    }

    // Below the stave.
    u = y5;
    for (int L = 126; *count < capacity; L -= 2) {
        if (u + s >= last)
            break;
        const int a = std::max(from, u + (3 * s + 2) / 4 - 1);
        const int b = std::min(last - 1, u + 4 * s / 3 + 1);
        if (a > b)
            break;
        const int peak = peakIn(a, b);
        if (peak >= 0)
            note(peak);
        const int row = peak >= 0 ? peak : u + s;
        if (row >= box.top && row < box.bottom) {
            rows[(*count)++] = row;
            label = std::max(label, L);
        }
        u = row;
    }
    *topLabel = label;
    if (!found->IsEmpty()) {
        found->left = box.left;
        found->right = box.right;
    }
    return counted;
}

// --- conflicts between the heads of one stem --------------------------------------------------------------

void CLocStem::ResolveNoteheads(const CStaveParams& P) {
    const int H = P.height;
    UpdateNoteBoxes();
    UpdateDirection();
    for (int i = 0; i < noteCount_; ++i)
        notes_[i].accepted = 0;

    // One step found twice: near the stem's upper end the left head goes, near its lower end the right.
    for (int i = 0; i < noteCount_; ++i) {
        for (int j = i + 1; j < noteCount_;) {
            const TLocNote& a = notes_[i];
            const TLocNote& b = notes_[j];
            bool removedI = false;
            bool removedJ = false;
            if (a.position == b.position && (a.black != b.black || noteCount_ == 2)) {
                const int h = a.box.bottom - a.box.top;
                const int c = (a.box.top + a.box.bottom) / 2;
                if (c < stemBox.top + h) {
                    removedI = a.leftOfStem != 0;
                    removedJ = !removedI;
                } else if (c > stemBox.bottom - h) {
                    removedI = a.leftOfStem == 0;
                    removedJ = !removedI;
                }
            }
            if (removedI) {
                RemoveNote(i);
                j = i + 1;
                if (i >= noteCount_)
                    break;
                continue;
            }
            if (removedJ) {
                RemoveNote(j);
                continue;
            }
            ++j;
        }
    }

    // An open chord whose middle head came out black: the black heads are spaces between open ones.
    int blacks = 0;
    for (int i = 0; i < noteCount_; ++i)
        blacks += notes_[i].black ? 1 : 0;
    if (blacks <= noteCount_ - blacks && noteCount_ > 2) {
        for (int i = 0; i + 2 < noteCount_; ++i) {
            const TLocNote& a = notes_[i];
            const TLocNote& b = notes_[i + 1];
            const TLocNote& c = notes_[i + 2];
            if (!a.black && b.black && !c.black && a.leftOfStem == b.leftOfStem &&
                b.leftOfStem == c.leftOfStem && std::abs(a.position - b.position) == 1 &&
                std::abs(b.position - c.position) == 1) {
                RemoveNotesOfKind(0);
                break;
            }
        }
    }

    // The best heads first; a head too close to one already kept goes.
    blacks = 0;
    for (int i = 0; i < noteCount_; ++i)
        blacks += notes_[i].black ? 1 : 0;
    const int opens = noteCount_ - blacks;
    bool taken[kMaxNotes] = {};
    const bool shortStem = stemBox.bottom - stemBox.top < (7 * H + 2) / 4;
    for (int round = 0; round < noteCount_; ++round) {
        int best = -1;
        for (int i = 0; i < noteCount_; ++i) {
            if (taken[i])
                continue;
            if (best < 0) {
                best = i;
                continue;
            }
            const TLocNote& a = notes_[i];
            const TLocNote& b = notes_[best];
            if (a.score > b.score + kScoreTie) {
                best = i;
            } else if (std::abs(a.score - b.score) <= kScoreTie) {
                if (a.black && b.black) {
                    if (direction == 0 ? a.position > b.position : a.position < b.position)
                        best = i;
                } else if (a.black != b.black) {
                    const bool blackWins = blacks >= opens;
                    if ((a.black != 0) == blackWins)
                        best = i;
                }
            }
        }
        if (best < 0)
            break;
        taken[best] = true;
        const TLocNote& n = notes_[best];
        bool keep = true;
        for (int i = 0; i < noteCount_ && keep; ++i) {
            if (!notes_[i].accepted)
                continue;
            const TLocNote& k = notes_[i];
            if (k.leftOfStem == n.leftOfStem && std::abs(k.position - n.position) < 2)
                keep = false;
            else if (k.leftOfStem != n.leftOfStem && k.position == n.position && shortStem)
                keep = false;
        }
        notes_[best].accepted = keep ? 1 : 0;
    }
    for (int i = noteCount_ - 1; i >= 0; --i)
        if (!notes_[i].accepted)
            RemoveNote(i);

    black = 0;
    for (int i = 0; i < noteCount_; ++i)
        if (notes_[i].black)
            black = 1;

    // An open head at the stem's foot below black heads on the right side is the stem's own end.
    if (noteCount_ > 1) {
        int hi = 0, lo = 0;
        bool mixed = false;
        for (int i = 0; i < noteCount_; ++i) {
            if (notes_[i].position > notes_[hi].position)
                hi = i;
            if (notes_[i].position < notes_[lo].position)
                lo = i;
            mixed = mixed || notes_[i].black != notes_[0].black;
        }
        const TLocNote& T = notes_[hi];
        const TLocNote& L = notes_[lo];
        const int h = L.box.bottom - L.box.top;
        if (mixed && T.black && !L.black && !T.leftOfStem && !L.leftOfStem &&
            stemBox.bottom - L.box.bottom < std::min(2 * h, (stemBox.bottom - stemBox.top) / 2))
            RemoveNote(lo);
    }
}

// --- accidentals and dots ---------------------------------------------------------------------------------

int CLocStem::FindAccidentals(CStaveParams& P, int pass) {
    const CPageRecognizer* recognizer = localizer ? localizer->Recognizer() : nullptr;
    if (!recognizer || !P.stave)
        return 0;
    OrderNoteList();
    TShortRect boxes[kMaxNotes];
    int32_t steps[kMaxNotes];
    int count = 0;
    for (; count < kMaxNotes && orderedNotes[count] >= 0; ++count) {
        const TLocNote& note = notes_[orderedNotes[count]];
        boxes[count] = note.box;
        if (!note.leftOfStem)
            boxes[count].left = static_cast<int16_t>(stemBox.left);
        steps[count] = note.position;
    }
    if (count == 0 || !recognizer->RecognizeNoteAccidentals(boxes, steps, count, P.GetTrBuf(5), P.stave))
        return 0;
    int found = 0;
    for (int k = 0; k < count; ++k) {
        if (steps[k] == 0)
            continue;
        TLocNote& note = notes_[orderedNotes[k]];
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

void CLocStem::FindDots(CStaveParams& P) {
    const CPageRecognizer* recognizer = localizer ? localizer->Recognizer() : nullptr;
    if (!recognizer || !P.stave)
        return;
    const int z = black ? P.avg1 : P.avg2;
    const int T2 = P.stave->spacing;
    int d = noteBox.top - T2;
    int16_t* rowProfile = P.GetTrBuf(4);
    int16_t* edges = P.GetTrBuf(5);
    try {
        for (int k = 0; k < kMaxNotes && orderedNotes[k] >= 0; ++k) {
            TLocNote& note = notes_[orderedNotes[k]];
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
            int x = noteBox.right + z / 5;
            TLocRect dots;
            int found = 0;
            for (int attempt = 0; attempt < 3; ++attempt) {
                const TShortRect window = probe::Clip(*localizer->Rle(), x, top, x + 3 * z / 2, bottom);
                if (window.right <= window.left)
                    break;
                TShortRect dot;
                const int right =
                    recognizer->FindDot(window, rowProfile, edges, z / 5, 3 * z / 5 + 1, z / 5, &dot);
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

bool CLocStem::FindMarks(CStaveParams& P) {
    marks = 0;
    for (TLocRect& box : markBoxes)
        box = TLocRect();
    const CPageRecognizer* recognizer = localizer ? localizer->Recognizer() : nullptr;
    if (!recognizer || !P.stave)
        return false;
    TLocRect B = noteBox;
    B.Unite(stemBox);
    if (B.IsEmpty())
        return false;
    // The stave's top and bottom line at B's centre, from its first sample along its slope.
    const TStaveSample& first = P.stave->samples[0];
    const int dy = static_cast<int>(std::lround(((B.left + B.right) / 2 - P.stave->left) * P.slope));
    CPageRecognizer::TMarkContext c;
    c.s = P.stave->lineWeight;
    c.w = P.avg1;
    c.T = first.y[0] + dy;
    c.Bt = first.y[4] + dy;
    c.profile = P.GetTrBuf(4);
    c.scratch = P.GetTrBuf(5);
    auto store = [&](int bits, int bit, const TLocRect& box) {
        if (bits & (1 << bit)) {
            marks |= 1u << bit;
            markBoxes[bit] = box;
        }
    };
    TLocRect a, b;
    int bits = recognizer->DetectFermata(B, c, &a, &b);
    store(bits, 2, a);
    store(bits, 3, b);
    if (recognizer->NoteOptions().bowings) {
        bits = recognizer->DetectBowings(B, c, &a, &b);
        store(bits, 0, a);
        store(bits, 1, b);
    }
    bits = recognizer->DetectAccent(B, c, &a, &b);
    store(bits, 4, a);
    store(bits, 5, b);
    bits = recognizer->DetectStrongAccent(B, c, &a, &b);
    store(bits, 6, a);
    store(bits, 7, b);
    bits = recognizer->DetectTenuto(B, c, &a, &b);
    store(bits, 8, a);
    store(bits, 9, b);
    // A fermata's own dot would pass for a staccato.
    if (!(marks & 0xC)) {
        bits = recognizer->DetectStaccato(B, c, &a, &b);
        store(bits, 10, a);
        store(bits, 11, b);
    }
    return marks != 0;
}

} // namespace recognition
