// Clef recognition: the clef at the start of each stave (evaluate mode: the best of the three finders
// wins) and clef changes in the free stretch after a barline (search mode: every candidate scoring above
// the acceptance is filed). Each finder cuts candidate boxes from a column profile of the stave and
// scores them with its shape classifier; every threshold scales with the stave height.
#include "recognition/control/Localizer.h"
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

using signs::AlignedColumns;

namespace {

// The treble finder's first pass remembers at most this many accepted boxes.
constexpr int kMaxFirstPassBoxes = 40;

// Right edges are exclusive, so boxes that only touch, such as columns 10 to 20 and 20 to 30, do
// not overlap.
bool OverlapInX(const TShortRect& a, const TShortRect& b) {
    return a.left < b.right && b.left < a.right;
}

// The best candidate of evaluate mode, or the candidate held in search mode.
struct TPick {
    // Starts below zero so that even a candidate scoring 0 replaces the empty pick in evaluate
    // mode.
    double score = -1.0;
    TShortRect box{};
    int type = 0;
    bool held = false;
};

// One segment of a bass-clef walk over the smoothed profile `p` from walkStart: its start (where the profile
// settles) into *segStart and its end, where it rises again after a fall (or settles after one) at least
// `minimumLength` columns on; n - 1 when it runs to the end. Rises and falls are steps of 3 over two or
// three columns; `reference` is the previous segment's start, whose level a settled column stays near.
int WalkBassSegment(const int16_t* p, int n, int walkStart, int reference, int minimumLength, int* segStart) {
    *segStart = walkStart;
    // First column of the current level stretch, or -1 while the profile is moving; `state` keeps
    // the last direction through level columns.
    int marker = -1;
    int state = 0; // 0 none, 1 rising, 2 falling
    for (int x = walkStart; x < n; ++x) {
        // The look-back may reach columns before walkStart, so a step that straddles the end of
        // the previous segment still counts. A column that meets both tests is taken as rising.
        const bool rising = (x >= 2 && p[x] >= p[x - 2] + 3) || (x >= 3 && p[x] >= p[x - 3] + 3);
        const bool falling = (x >= 2 && p[x] <= p[x - 2] - 3) || (x >= 3 && p[x] <= p[x - 3] - 3);
        if (rising) {
            if (state == 2 && x - *segStart >= minimumLength)
                return x;
            state = 1;
            marker = -1;
            continue;
        }
        if (falling) {
            state = 2;
            marker = -1;
            continue;
        }
        // Until the start has moved more than two columns past walkStart, a level column 3 or more
        // above the reference cannot become the start or close the segment; it only sets the
        // marker.
        if (!(*segStart - walkStart > 2 || p[x] < p[reference] + 3)) {
            if (marker < 0)
                marker = x;
            continue;
        }
        // Before any step the start slides along with the level columns, so the segment begins at
        // the last level column before the profile moves.
        if (state == 0) {
            *segStart = x;
            marker = x;
        } else if (state == 2 && marker >= 0 && x - marker > 2 && x - 2 - *segStart >= minimumLength) {
            // With the marker at 20 this first fires at x = 23 and returns 21, just inside the
            // level stretch that follows the fall.
            return x - 2;
        } else if (marker >= 0 && x - marker > 2 && 3 * std::abs(p[x] - p[*segStart]) < x - marker) {
            *segStart = x;
            // A level stretch near the start's own height restarts the segment here. The tolerance
            // grows with its length: three columns past the marker the heights must be equal,
            // after four they may differ by 1.
            marker = x;
            state = 0;
        } else if (marker < 0) {
            marker = x;
        }
    }
    return n - 1;
}

} // namespace

// What a finder needs of its call.
struct CSignStage::TClefSearch {
    int mode = 0; // 1 evaluate, 0 search
    int stave = 0;
    TShortRect area{}; // top and bottom: the staff lines
    int H = 0;
    int16_t* profile = nullptr;
    int16_t* scratch = nullptr;
    // Owned by the caller. Evaluate mode gives each finder its own pick so the scores can be
    // compared afterwards; search mode reuses one and flushes it between finders.
    TPick* best = nullptr;
    std::vector<TShortRect>* filed = nullptr;
    int lastFiled = 0; // the type of the last clef filed
};

// The candidate box between the staff lines at its columns.
TShortRect CSignStage::ClefCandidate(int left, int right) const {
    // Element 0 carries the column in; elements 1 to 5 come back as the rows of the five lines,
    // top to bottom.
    int32_t a[6] = {left};
    int32_t b[6] = {right};
    GetCurrentStaveLinesAtX(a);
    GetCurrentStaveLinesAtX(b);
    TShortRect box;
    box.left = static_cast<int16_t>(left);
    box.right = static_cast<int16_t>(right);
    // Averaging the line rows at both edges fits the box to a slanted stave, with halves rounded
    // up: rows 100 and 103 give 102.
    box.top = static_cast<int16_t>((a[1] + b[1] + 1) / 2);
    box.bottom = static_cast<int16_t>((a[5] + b[5] + 1) / 2);
    return box;
}

// Evaluate mode keeps the best; search mode holds the current accepted candidate and files it when a
// later one does not overlap it.
void CSignStage::OfferClef(TClefSearch& s, const TShortRect& box, double score, int type) {
    TPick& p = *s.best;
    if (s.mode == 1) {
        // The strict test leaves a tie with the earlier candidate, whereas search mode below gives
        // it to the later one.
        if (score > p.score) {
            p.score = score;
            p.box = box;
            p.type = type;
        }
        return;
    }
    if (!AcceptsClefInMeasure(score))
        return;
    // Only the held box is compared. A better overlapping candidate replaces it, and later
    // candidates are then tested against the new box.
    if (p.held && OverlapInX(p.box, box)) {
        if (score >= p.score) {
            p.score = score;
            p.box = box;
            p.type = type;
        }
        return;
    }
    FlushClef(s);
    p.held = true;
    p.score = score;
    p.box = box;
    p.type = type;
}

// Files the held candidate and empties the pick. A finder leaves its last candidate held, so the
// search must flush after each finder or lose it; in evaluate mode this does nothing.
void CSignStage::FlushClef(TClefSearch& s) {
    TPick& p = *s.best;
    if (s.mode != 0 || !p.held)
        return;
    const TShortRect& b = p.box;
    Localizer().clefs.AddItem(s.stave, TLocBox{b.left, b.top, b.right, b.bottom}, kClefInMeasure | p.type);
    if (s.filed)
        s.filed->push_back(b);
    // Kept without the kClefInMeasure flag that goes into the filed item.
    s.lastFiled = p.type;
    p.held = false;
    p.score = -1.0;
}

// Treble and C candidates: stretches of the profile above T, alone and joined with the two before them.
void CSignStage::CutPeakCandidates(TClefSearch& s, int n, int T, const std::function<void(int, int)>& score) {
    const int16_t* p = s.profile;
    const int H = s.H;
    struct TSeg {
        int start, end;
    };
    TSeg remembered[2] = {{-1, -1}, {-1, -1}};
    int i = 0;
    while (i < n) {
        // Columns count from the area's left edge here; `offer` adds s.area.left before calling
        // `score`. The callback must leave s.profile alone, as the scan is still reading it, which
        // is why the scorers get s.scratch.
        if (p[i] <= T) {
            ++i;
            continue;
        }
        const int start = i;
        int last = i, dips = 0;
        int j = i + 1;
        for (; j < n; ++j) {
            if (p[j] > T) {
                // Recovering above T forgives most of the dips spent so far. With T = 16, columns
                // of 14 to 16 are bridged, at most four in a row at first; after four, one stays
                // on the count and three more are allowed.
                dips /= 4;
                last = j;
            } else if (6 * p[j] > 5 * T && dips + 1 <= T / 4) {
                ++dips;
            } else {
                break;
            }
        }
        // Ends after the last column above T, so trailing dips stay out of the box.
        const int end = last + 1;
        i = j;
        auto offer = [&](int a, int e) {
            const int width = e - a;
            // With H = 40, only widths of 10 to 40 columns are scored. Narrower stretches are
            // still remembered below, since they may form a clef once joined.
            if (width >= H / 4 && width <= H)
                score(s.area.left + a, s.area.left + e);
        };
        offer(start, end);
        int following = start;
        for (const TSeg& before : remembered) {
            // Stops instead of skipping: the older stretch lies further left, so joining it would
            // span the same excess width or gap.
            if (before.start < 0 || end - before.start > H || following - before.end > H / 2)
                break;
            offer(before.start, end);
            following = before.start;
        }
        remembered[1] = remembered[0];
        remembered[0] = {start, end};
    }
}

void CSignStage::FindTrebleClefs(TClefSearch& s, int baseline) {
    const int H = s.H;
    int T = (5 * H + 8) / 16 + (H < 30 ? 1 : 0);
    const int B = baseline;
    if (B > 2) {
        // `baseline` is the lowest column count of the area, so the threshold follows the ink
        // found in every column. With H = 40, T starts at 13; B = 10 raises it to 16, while B = 5
        // lets the next cap lower it to 12. (H - B) / 6 is a whole-number division, done before
        // the factor 1.5.
        T = std::max(T, B + (H + 4) / 7);
        T = std::min(T, (5 * B + 1) / 2 - 1);
        T = std::min(T, B + static_cast<int>(1.5 * ((H - B) / 6)));
    }
    std::vector<TShortRect> accepted;
    const int n = s.area.right - s.area.left;
    auto scoreAt = [&](int left, int right) {
        TShortRect box = ClefCandidate(left, right);
        const double v = ScoreTrebleClef(&box, s.scratch, s.mode == 1);
        // Boxes past the limit are still offered; they just do not block the second pass.
        if (s.mode == 0 && AcceptsClefInMeasure(v) && static_cast<int>(accepted.size()) < kMaxFirstPassBoxes)
            accepted.push_back(box);
        OfferClef(s, box, v, kClefTreble);
    };
    AlignedColumns(rle_, s.area.left, s.area.top, s.area.right, s.area.bottom, s.profile);
    CutPeakCandidates(s, n, T, scoreAt);
    // Second pass: the lower loop alone, for clefs whose upper part merges with what stands above.
    const int lowerTop = s.area.top + 5 * H / 8;
    // Overwrites the profile, so the first pass must be finished by now. The candidate boxes still
    // span the full stave height.
    const probe::TProfileStats lower =
        AlignedColumns(rle_, s.area.left, lowerTop, s.area.right, s.area.bottom, s.profile);
    int T2 = std::max((T - 1) / 2 - 2, (H + 5) / 10 + 1);
    // Keeps the threshold above the emptiest column, so there is always a column that can separate
    // stretches.
    T2 = std::max(T2, lower.minimum + 1);
    auto scoreLower = [&](int left, int right) {
        TShortRect box = ClefCandidate(left, right);
        // In search mode a lower-loop box never competes with an accepted first-pass box it
        // overlaps; in evaluate mode both passes compete on score.
        if (s.mode == 0)
            for (const TShortRect& a : accepted)
                if (OverlapInX(a, box))
                    return;
        const double v = ScoreTrebleClef(&box, s.scratch, s.mode == 1);
        OfferClef(s, box, v, kClefTreble);
    };
    CutPeakCandidates(s, n, T2, scoreLower);
}

void CSignStage::FindCClefs(TClefSearch& s) {
    const int H = s.H;
    const int T = (5 * H + 8) / 16;
    const int n = s.area.right - s.area.left;
    // Only the middle half of the stave is counted, but T comes from the full height: with H = 40
    // a column needs more than 13 of 20 rows inked.
    AlignedColumns(rle_, s.area.left, s.area.top + H / 4, s.area.right, s.area.bottom - H / 4, s.profile);
    auto scoreAt = [&](int left, int right) {
        TShortRect box = ClefCandidate(left, right);
        // The line rows are saved before scoring because the scorer can move the box; the gaps it
        // leaves at top and bottom decide which C clef this is.
        const int lineTop = box.top, lineBottom = box.bottom;
        const double v = ScoreCClef(&box, s.scratch);
        const int type = CClefTypeFromGaps(H, box.top - lineTop, lineBottom - box.bottom);
        OfferClef(s, box, v, type);
    };
    CutPeakCandidates(s, n, T, scoreAt);
}

void CSignStage::FindBassClefs(TClefSearch& s) {
    const int H = s.H;
    const int n = s.area.right - s.area.left;
    if (n < 4)
        return;
    int16_t* p = s.profile;
    AlignedColumns(rle_, s.area.left, s.area.top, s.area.right, s.area.bottom, p);
    // Smoothing runs in place, so p[i - 1] is already smoothed when p[i] is computed; the two end
    // columns keep their raw counts.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i + 1 < n; ++i)
            p[i] = static_cast<int16_t>((p[i - 1] + 2 * p[i] + p[i + 1] + 2) / 4);
    auto scoreAt = [&](int a, int e) {
        // A profile that stays level to the end yields a start and end both at n - 1, which is no
        // box.
        if (e <= a)
            return;
        TShortRect box = ClefCandidate(s.area.left + a, s.area.left + e);
        const double v = ScoreBassClef(&box, s.scratch, s.mode == 1);
        OfferClef(s, box, v, kClefBass);
    };
    int first = 0;
    // At the stave start, skips up to a third of the height of weak columns; a clef change is
    // walked from the first column.
    if (s.mode == 1)
        while (first < n && first < H / 3 && p[first] <= (H + 2) / 4)
            ++first;
    struct TSeg {
        int start, end;
    };
    TSeg segments[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int walkStart = std::min(first + 2, n - 1);
    int reference = first;
    // Both callers reject H below 8, so this cannot go negative.
    const int minimumLength = H / 8 - 1;
    while (walkStart < n - 1) {
        int segStart = walkStart;
        int end = WalkBassSegment(p, n, walkStart, reference, minimumLength, &segStart);
        if (end <= walkStart)
            break;
        if (end - segStart >= minimumLength && end < n - 1)
            end -= 1;
        segments[2] = segments[1];
        segments[1] = segments[0];
        segments[0] = {segStart, end};
        scoreAt(segStart, end);
        const int gap = (H + 8) / 16;
        // With H = 40, three segments join across gaps of up to 3 columns, and the last two across
        // up to 6.
        if (segments[2].start >= 0 && segments[1].start - segments[2].end <= gap &&
            segments[0].start - segments[1].end <= gap)
            scoreAt(segments[2].start, end);
        if (segments[1].start >= 0 && segments[0].start - segments[1].end <= H / 8 + 1)
            scoreAt(segments[1].start, end);
        reference = segStart;
        // Stepping the end back by one can land on walkStart; without this test the walk would
        // repeat forever.
        if (end <= walkStart)
            break;
        walkStart = end;
    }
}

// Two bars of the percussion clef: columns of about half the stave's height, a little apart.
double CSignStage::TestPercussionClef(const TShortRect& area, const int16_t* p, TShortRect* box) const {
    const int H = area.bottom - area.top;
    const int S = H / 4;
    const int n = area.right - area.left;
    int32_t lines[6] = {area.left};
    GetCurrentStaveLinesAtX(lines);
    auto passes = [&](int x) {
        const signs::TRun run = signs::ColumnRunAt(rle_, x, lines[1] + S);
        int start = run.start, end = run.end;
        if (!run.ink)
            return false;
        // Follow the bar up through the second line.
        while (start > 0) {
            const signs::TRun up = signs::ColumnRunAt(rle_, x, start - 1);
            if (!up.ink)
                break;
            start = up.start;
        }
        // The bar must run from about the second line to the fourth. With S = 10 it may start 4
        // rows above to 1 below the second line, and end 1 row above to 4 below the fourth.
        return start > lines[2] - S / 2 && start < lines[2] + S / 5 && end - 1 > lines[4] - S / 5 &&
               end - 1 < lines[4] + S / 2;
    };
    double score = 0.0;
    // At this distance the first tall column can never pair, so it only becomes `previous`.
    int previous = -S; // one space left of the box
    const int lo = static_cast<int>(1.8 * S), hi = static_cast<int>(2.2 * S);
    for (int i = 0; i < n; ++i) {
        if (!(p[i] > lo && p[i] < hi))
            continue;
        const int d = i - previous;
        if (d > 0.4 * S && d < S) {
            double v = passes(area.left + previous) ? 0.5 : 0.0;
            v += passes(area.left + i) ? 0.5 : 0.0;
            // Score and box come from the last pair tested, not the best one.
            score = v;
            box->left = static_cast<int16_t>(area.left + previous);
            box->right = static_cast<int16_t>(area.left + i + 1);
            box->top = static_cast<int16_t>(lines[2]);
            box->bottom = static_cast<int16_t>(lines[4]);
            if (v > 0)
                previous = i;
        } else {
            // Neighbouring columns of one bar move `previous` to its right edge, so the distance
            // is measured from there to the next bar.
            previous = i;
        }
    }
    return score;
}

// Runs the three finders over the stave's opening columns and lets their best scores decide, with
// the percussion test as fallback. `buffers` must hold two runs of max(Width(), Height()) + 16
// values; *clefBox is written only when a clef is returned.
int CSignStage::ClassifyStaveStartClef(const TStaveRecord& stave, int staveNumber, int16_t* buffers,
                                       TShortRect* clefBox) {
    const TStaveSample& first = stave.samples[0];
    const int H = first.y[4] - first.y[0];
    if (H < 8 || Width() < 2)
        return kClefNone;
    const int L = std::max(Width(), Height()) + 16;
    int16_t* profile = buffers;
    int16_t* scratch = buffers + L;
    TShortRect area;
    area.left = static_cast<int16_t>(std::max(stave.left - (H + 2) / 4, 0));
    area.right = static_cast<int16_t>(std::min(stave.left + 9 * H / 8, Width() - 1));
    area.top = static_cast<int16_t>(first.y[0]);
    area.bottom = static_cast<int16_t>(first.y[4]);
    if (area.right - area.left < 2)
        return kClefNone;
    AlignedColumns(rle_, area.left, area.top, area.right, area.bottom, profile);
    {
        const int n = area.right - area.left;
        int edge = -1, gap = 0;
        for (int i = 0; i + 1 < n; ++i) {
            if (profile[i] < 2) {
                ++gap;
                // A blank gap drops the edge found so far, so a mark standing apart before the
                // clef is left out. With H = 40, two blank columns suffice among the first 14,
                // three after that.
                if (gap >= 2 && edge >= 0 && (gap >= (H + 8) / 16 || i < (H + 2) / 3))
                    edge = -1;
            } else {
                gap = 0;
            }
            if (edge < 0 && profile[i] > (H + 4) / 8)
                edge = i;
        }
        if (edge > 0)
            area.left = static_cast<int16_t>(area.left + edge);
    }
    TClefSearch s;
    s.mode = 1;
    s.stave = staveNumber;
    s.area = area;
    s.H = H;
    s.profile = profile;
    s.scratch = scratch;
    TPick bass, treble, c;
    s.best = &bass;
    FindBassClefs(s);
    s.best = &treble;
    // Measured afresh because the bass finder smoothed the shared profile in place.
    const probe::TProfileStats base =
        AlignedColumns(rle_, area.left, area.top, area.right, area.bottom, profile);
    FindTrebleClefs(s, base.minimum);
    s.best = &c;
    FindCClefs(s);
    int type = DecideStaveStartClef(treble.score, bass.score, c.score, c.type);
    TShortRect box{};
    if (type < 0) {
        // The C finder left only the middle rows in the profile; the bar test needs full-height
        // counts.
        AlignedColumns(rle_, area.left, area.top, area.right, area.bottom, profile);
        type = TestPercussionClef(area, profile, &box) > 0 ? kClefPercussion : kClefNone;
    } else if (type == kClefTreble) {
        box = treble.box;
    } else if (type == kClefBass) {
        box = bass.box;
    } else if (type != kClefNone) {
        box = c.box;
    }
    if (type == kClefNone)
        return kClefNone;
    // The search area began up to a quarter of the height left of the stave, so the box is cut
    // back to the stave's edge.
    box.left = static_cast<int16_t>(std::max<int>(box.left, stave.left));
    *clefBox = box;
    return type;
}

int CSignStage::FindClefChanges(const TShortRect& given, int staveNumber, int16_t* buffers,
                                std::vector<TShortRect>* filed) {
    const int L = std::max(Width(), Height()) + 16;
    int16_t* profile = buffers;
    int16_t* scratch = buffers + L;
    const int left = std::max<int>(given.left, 0);
    const int right = std::min<int>(given.right, Width());
    if (right - left < 2)
        return 0;
    int32_t a[6] = {left};
    int32_t b[6] = {right};
    GetCurrentStaveLinesAtX(a);
    GetCurrentStaveLinesAtX(b);
    const int u = std::max<int>(lineUnit_, 1);
    // Mean stave height at the two ends plus about half a line unit: heights of 40 and 40 with u =
    // 3 give 42.
    const int H = ((a[5] - a[1]) + (b[5] - b[1]) + u + 1) / 2;
    if (H < 8)
        return 0;
    int areaLeft = 0, areaRight = 0;
    ClefChangeColumns(left, right, H, Width(), &areaLeft, &areaRight);
    TShortRect area;
    area.left = static_cast<int16_t>(areaLeft);
    area.right = static_cast<int16_t>(areaRight);
    area.top = static_cast<int16_t>((a[1] + b[1]) / 2);
    area.bottom = static_cast<int16_t>((a[5] + b[5]) / 2);
    int n = area.right - area.left;
    if (n < H / 4)
        return 0;
    AlignedColumns(rle_, area.left, area.top, area.right, area.bottom, profile);
    int last = n - 1;
    // Drops near-empty columns on the right; with H = 40 those hold at most 2 inked rows.
    while (last > 0 && profile[last] <= (H + 10) / 20)
        --last;
    area.right = static_cast<int16_t>(area.left + last + 1);
    n = area.right - area.left;
    if (n < H / 4)
        return 0;
    TClefSearch s;
    s.mode = 0;
    s.stave = staveNumber;
    s.area = area;
    s.H = H;
    s.profile = profile;
    s.scratch = scratch;
    s.filed = filed;
    TPick pick;
    s.best = &pick;
    FindBassClefs(s);
    // Flushing between finders means candidates of different finders never displace each other, so
    // overlapping clefs of two kinds can both be filed.
    FlushClef(s);
    const probe::TProfileStats base =
        AlignedColumns(rle_, area.left, area.top, area.right, area.bottom, profile);
    FindTrebleClefs(s, base.minimum);
    FlushClef(s);
    FindCClefs(s);
    FlushClef(s);
    // The last type filed in the order bass, treble, C, not the rightmost clef; 0 when nothing was
    // filed.
    return s.lastFiled;
}

} // namespace recognition
