// Flags beside an unbeamed stem. Flags always hang right of the stem; an ordinary flag is followed down
// its curve from its widest row, a hymnal flag is a short thick bar.
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kInvalid = -1;
constexpr int kMaxFlags = 6;
// Neighbouring profile entries further apart than this are a jump, not a flag's outline.
constexpr int kJump = 5;

// Away from the notes (toward -toNotes) a flag's profile falls off smoothly from its peak: no step down of
// more than half the width until it rises again or falls to half the peak value pv.
bool FallsOffSmoothly(const int16_t* p, int n, int peak, int pv, int toNotes) {
    for (int k = peak; k - toNotes >= 0 && k - toNotes < n; k -= toNotes) {
        const int c = p[k];
        const int next = p[k - toNotes];
        if (c - next > std::max(c / 2, 1))
            return false;
        if (next > c || next <= std::max(pv / 2, 1))
            break;
    }
    return true;
}

// A flag followed from its peak row toward the notes: the rows it covers, its largest reach right of the
// stem, and the rows where it was lost for a while.
struct TFlagTrace {
    int length = 1;
    int largest = 0;
    int interruptions = 0;
};

// The flag's run on row `next`, sought at the columns `tries` (the third, the flag's start g, only once the
// flag has been followed a row), or at the ends of the white run there when it lies inside [g, g + e).
bool NextFlagRun(const CRleImage& rle, const int tries[3], bool starting, int g, int e, int next, int* rs,
                 int* re) {
    for (int t = 0; t < 3; ++t) {
        if (t == 2 && starting)
            break;
        const int x = tries[t];
        int s = 0, f = 0;
        if (probe::RowRun(rle, x, next, &s, &f)) {
            *rs = s;
            *re = f;
            return true;
        }
        if (f > g && f < g + e && probe::RowRun(rle, f, next, rs, re))
            return true;
        if (s - 1 > g && s - 1 < g + e && probe::RowRun(rle, s - 1, next, rs, re))
            return true;
    }
    return false;
}

// Where the flag is sought on the next row: at its far end and its middle (on the first row, the one whose
// ink reaches further toward the notes first), then at its start.
void FlagTries(const CRleImage& rle, bool starting, bool notesAtLowerEnd, int g, int e, int row,
               int tries[3]) {
    tries[0] = g + e;
    tries[1] = g + e / 2;
    if (starting) {
        auto reach = [&](int x) {
            int s = 0, t = 0;
            if (!probe::ColumnRun(rle, x, row, &s, &t))
                return 0;
            return notesAtLowerEnd ? t - row : row - s + 1;
        };
        if (!(reach(g + e) > reach(g + e / 2))) {
            tries[0] = g + e / 2;
            tries[1] = g + e;
        }
    }
    tries[2] = g;
}

TFlagTrace FollowFlag(const CRleImage& rle, int pageHeight, const TLocRect& stem, int peak, int pv,
                      bool notesAtLowerEnd, int interruptionsAllowed) {
    const int toNotes = notesAtLowerEnd ? 1 : -1;
    const int x0 = stem.right;
    const int sw = std::max(stem.right - stem.left, 1);
    TFlagTrace trace;
    int g = x0;
    int e = pv;
    int m = x0 + e / 2;
    int drift = 0;
    int pending = 0;
    trace.largest = e;
    int row = stem.top + peak;
    bool starting = true;
    for (;;) {
        const int next = row + toNotes;
        if (next < 0 || next >= pageHeight)
            break;
        int tries[3];
        FlagTries(rle, starting, notesAtLowerEnd, g, e, row, tries);
        int rs = 0, re = 0;
        if (!NextFlagRun(rle, tries, starting, g, e, next, &rs, &re))
            break;
        const bool touches = rs < x0 + sw / 2;
        if (touches)
            rs = x0 + sw / 2;
        const int len = re - rs;
        if (touches || len > pv + 1 || 2 * len > 3 * e) {
            // Lost for a row: the flag's start drifts on, and every third row it is sought wider.
            ++pending;
            const bool last = trace.interruptions + pending > interruptionsAllowed;
            if (pending % 3 != 0)
                g += drift > 0 ? 1 : drift < 0 ? -1 : 0;
            else
                ++e;
            row = next;
            if (last)
                break;
            continue;
        }
        g = (g + 3 * rs) / 4;
        const int m2 = g + (3 * len + e) / 8;
        drift = drift / 2 + m2 - m;
        m = m2;
        trace.length += 1 + pending;
        trace.interruptions += pending;
        pending = 0;
        e = (3 * len + e) / 4;
        trace.largest = std::max(trace.largest, re - x0);
        starting = false;
        row = next;
    }
    return trace;
}

} // namespace

void CSignStage::CleanProfile(int16_t* p, int n, int limit, bool clean) {
    if (n <= 0)
        return;
    if (clean) {
        for (int i = 0; i < n; ++i)
            if (p[i] > limit)
                p[i] = kInvalid;
        for (int i = 0; i + 1 < n; ++i) {
            if (p[i] == kInvalid || p[i + 1] == kInvalid)
                continue;
            if (std::abs(p[i] - p[i + 1]) > kJump) {
                p[i + 1] = kInvalid;
                ++i;
            }
        }
        // Isolated spikes beside an invalid stretch go too, walking forwards and then backwards.
        for (int i = 1; i + 1 < n; ++i)
            if (p[i] != kInvalid && p[i - 1] == kInvalid && (p[i + 1] == kInvalid || p[i + 1] < 2 * p[i] / 3))
                p[i] = kInvalid;
        for (int i = n - 2; i >= 1; --i)
            if (p[i] != kInvalid && p[i + 1] == kInvalid && (p[i - 1] == kInvalid || p[i - 1] < 2 * p[i] / 3))
                p[i] = kInvalid;
    }
    for (int i = 0; i < n;) {
        if (p[i] != kInvalid) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && p[j] == kInvalid)
            ++j;
        const int before = i > 0 ? p[i - 1] : 0;
        const int after = j < n ? p[j] : 0;
        const int span = j - i + 1;
        for (int k = i; k < j; ++k)
            p[k] = static_cast<int16_t>(before + (after - before) * (k - i + 1) / span);
        i = j;
    }
}

int CSignStage::CountFlags(const TLocRect& stem, bool notesAtLowerEnd, TLocRect* flagBox,
                           const CStaveParams& P, int16_t* p) const {
    const int H = P.height;
    const int n = stem.bottom - stem.top;
    if (n <= 2 || H <= 0 || stem.right <= 0)
        return 0;
    const int x0 = stem.right;
    for (int i = 0; i < n; ++i) {
        int s = 0, e = 0;
        p[i] = static_cast<int16_t>(probe::RowRun(rle_, x0 - 1, stem.top + i, &s, &e) ? e - x0 : 0);
    }
    CleanProfile(p, n, H / 5, true);

    const int toNotes = notesAtLowerEnd ? 1 : -1;
    const int interruptionsAllowed = P.avg2;
    int count = 0;
    int pos = 0;
    while (pos < n && count < kMaxFlags) {
        // The next peak and the stretch that falls from it.
        int i = pos;
        while (i + 1 < n && p[i + 1] >= p[i])
            ++i;
        if (i + 1 >= n)
            break;
        int peak = i;
        int pv = p[i];
        int j = i + 1;
        while (j < n && (p[j] < p[j - 1] || (p[j] > pv / 3 + 1 && p[j] > 1))) {
            if (p[j] > pv) {
                pv = p[j];
                peak = j;
            }
            ++j;
        }
        const int start = pos;
        pos = j;
        if (j <= start + 1 || peak == 0 || pv <= 0)
            continue;
        if (!FallsOffSmoothly(p, n, peak, pv, toNotes))
            continue;
        const TFlagTrace trace =
            FollowFlag(rle_, Height(), stem, peak, pv, notesAtLowerEnd, interruptionsAllowed);
        const int length = trace.length, largest = trace.largest, total = trace.interruptions;
        const int peakRow = stem.top + peak;
        const TLocRect box = notesAtLowerEnd ? TLocRect{x0, peakRow, x0 + largest, peakRow + length}
                                             : TLocRect{x0, peakRow - length + 1, x0 + largest, peakRow + 1};
        if (length > H / 5 && box.top >= stem.top - H / 4 && box.bottom <= stem.bottom + H / 4 &&
            total <= length / 2 && largest >= H / 8) {
            ++count;
            flagBox->Unite(box);
        }
    }
    return count;
}

int CSignStage::CountHymnalFlags(const TLocRect& stem, bool notesAtLowerEnd, TLocRect* flagBox,
                                 const CStaveParams& P, int16_t* p) const {
    const int H = P.height;
    const int w = P.avg1;
    if (H < 4 || w <= 0)
        return 0;
    const int top = notesAtLowerEnd ? stem.top : stem.top + H / 4;
    const int bottom = notesAtLowerEnd ? stem.bottom - H / 4 : stem.bottom;
    const TShortRect band = probe::Clip(rle_, stem.right, top, stem.right + w, bottom);
    const probe::TProfileStats st = probe::Rows(rle_, band.left, band.top, band.right, band.bottom, p);
    const int width = band.right - band.left;
    if (st.length <= 0 || width <= 0)
        return 0;
    int count = 0;
    for (int i = 0; i < st.length;) {
        if (p[i] < width / 3) {
            ++i;
            continue;
        }
        int j = i;
        long ink = 0;
        while (j < st.length && p[j] >= width / 3)
            ink += p[j++];
        const int height = j - i;
        // A bar: taller than an eighth of the stave, not a solid block (a notehead drawn in the band).
        if (height > H / 8 && ink <= 3L * height * w / 4) {
            flagBox->Unite({band.left, band.top + i, band.right, band.top + j});
            count += (height + H / 8) / (H / 4);
        }
        i = j;
    }
    return count;
}

} // namespace recognition
