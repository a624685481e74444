// Accidentals in front of the noteheads of one stem. The signs of a chord stand side by side and can be
// claimed by the wrong head, so all heads are searched together: each head's candidates are resolved,
// overlapping claims are settled, and heads next to a found sign look again further left, until a round
// finds nothing new.
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kNatural = 8, kFlat = 32, kDoubleFlat = 48, kSharp = 128, kDoubleSharp = 192;
// A sharp less sure than this loses to any natural.
constexpr int kLeastSharp = 150;
// Claims overlapping by more than this (per mille of the first box) are one sign.
constexpr int kSameSign = 500;
constexpr int kMaxHeads = 16;

struct TSlot {
    TShortRect box{};
    int code = 0;
    int y = 0;
    int confidence = 0;
};

int BoxWidth(const TShortRect& r) {
    return r.right - r.left;
}

TShortRect Union(const TShortRect& a, const TShortRect& b) {
    TShortRect out;
    UnionShortRect(&out, &a, &b);
    return out;
}

bool VariesEither(const probe::TProfileStats& s) {
    return s.length > 0 && (s.minimum < s.mean - 1 || s.mean + 1 < s.maximum);
}

// One head's working record: its search start and its candidates.
struct TAccidentalRecord {
    int start = 0; // the search start x
    TSlot main, flat, doubleSharp, secondFlat;
};

// The edges of a sharp or natural, walked out from its right stroke at column A in the bands above and
// below its centre row y, inside [left, right) (they narrow *edgeLeft and *edgeRight). A band whose
// profile is flat, or a stroke outside the window, is no sign: false.
bool WalkEdgesFromRightStroke(const CRleImage& rle, int left, int right, int A, int y, int H, bool onLine,
                              int16_t* p, int* edgeLeft, int* edgeRight) {
    for (int band = 0; band < 2; ++band) {
        const probe::TProfileStats q = band == 0 ? probe::Columns(rle, left, y - H / 4, right, y, p)
                                                 : probe::Columns(rle, left, y, right, y + H / 4, p);
        if (!VariesEither(q))
            return false;
        const int a = A - left;
        if (a < 0 || a >= q.length)
            return false;
        int leastLeft = q.maximum, leastRight = q.maximum;
        for (int i = 0; i < a; ++i)
            leastLeft = std::min<int>(leastLeft, p[i]);
        for (int i = a + 1; i < q.length; ++i)
            leastRight = std::min<int>(leastRight, p[i]);
        const int tl = (q.mean + leastLeft) / 2;
        const int tr = onLine ? (q.mean + leastRight) / 2 : (q.mean + 3 * leastRight) / 4;
        int l = a;
        while (l > 0 && p[l - 1] > tl)
            --l;
        int r = a;
        while (r + 1 < q.length && p[r + 1] > tr)
            ++r;
        *edgeLeft = std::max(*edgeLeft, left + l);
        *edgeRight = std::min(*edgeRight, left + r + 1);
    }
    return true;
}

// Whether a profile of vertical runs (largest m) over a sign `width` columns wide holds two strokes, one in
// each half, with lower columns between them: the two upright strokes of a sharp or natural.
bool HasTwoStrokesApart(const int16_t* p, int m, int width) {
    const int f = CSignStage::FindFirstPeak(p, m, m / 4);
    const int l = CSignStage::FindLastPeak(p, width - 1, m, m / 4);
    if (f == l || f < 0 || l < 0 || f > width / 2 || l < width / 2)
        return false;
    for (int i = f + 1; i < l; ++i)
        if (p[i] < 3 * m / 4)
            return true;
    return false;
}

} // namespace

int CSignStage::FindSharpOrNaturalBeforeNote(int x, int step, int y, int H, int T, int B, int16_t* p,
                                             TShortRect* out, int* code) const {
    *code = 0;
    if (H < 8 || x < 4)
        return 0;
    // A stroke through the whole stave left of the head bounds the search.
    int barrier = std::max(0, x - 3 * H / 4);
    {
        const probe::TProfileStats s = probe::Columns(rle_, x - 3 * H / 4, T, x - 3, B, p);
        if (s.length > 0 && s.maximum > H - 1) {
            const int first = std::max(0, x - 3 * H / 4);
            barrier = first + FindLastPeak(p, s.length - 1, s.maximum, 1) + 2;
        }
    }
    const int c = 2 * H / 5;
    const probe::TProfileStats s = probe::Columns(rle_, barrier, y - c, x, y + c, p);
    if (s.length < 3 || !(s.minimum < s.mean - 2 && s.mean + 2 < s.maximum))
        return 0;
    const int A = barrier + FindLastPeak(p, s.length - 1, s.maximum, H / 8);
    const int left = std::max(A - c, barrier);
    const int right = std::min(A + c, x);
    if (right - left < 3)
        return 0;

    int edgeLeft = left, edgeRight = right;
    if (!WalkEdgesFromRightStroke(rle_, left, right, A, y, H, step % 2 == 0, p, &edgeLeft, &edgeRight))
        return 0;
    edgeRight = std::min(edgeRight, x);
    if (edgeLeft >= A)
        return 0;
    const int width = edgeRight - edgeLeft;
    if (width < 7 * c / 16 || width > 2 * c)
        return 0;
    for (int half = 0; half < 2; ++half) {
        const probe::TProfileStats q = half == 0 ? probe::Columns(rle_, edgeLeft, y - c, edgeRight, y, p)
                                                 : probe::Columns(rle_, edgeLeft, y, edgeRight, y + c, p);
        if (q.maximum < c / 2)
            return 0;
    }
    {
        int m = 0, least = 0;
        ProfileVerticalRunsBridged(edgeLeft, edgeRight, y, H / 8, H / 8, p, &m, &least);
        if (m < H / 4 || m > 15 * H / 16)
            return 0;
        if (!HasTwoStrokesApart(p, m, width))
            return 0;
    }
    const TShortRect box = {static_cast<int16_t>(edgeLeft), static_cast<int16_t>(std::max(0, y - c)),
                            static_cast<int16_t>(edgeRight), static_cast<int16_t>(std::min(Height(), y + c))};
    TShortRect sharpBox{}, naturalBox{};
    int sharp = ScoreSharp(box, y, width / 2, c, H, p, &sharpBox);
    const int natural = ScoreNatural(box, y, width / 2, c, H, p, &naturalBox);
    if (sharp < kLeastSharp)
        sharp = 0;
    if (sharp == 0 && natural == 0)
        return 0;
    *code = sharp < natural ? kNatural : kSharp;
    *out = box;
    return std::max(sharp, natural);
}

int CSignStage::FindFlatBeforeNote(int x, int step, int y, int H, int T, int B, int16_t* p,
                                   TShortRect* out) const {
    if (H < 8 || x < 4)
        return 0;
    int barrier = std::max(0, x - H / 2);
    {
        const probe::TProfileStats s = probe::Columns(rle_, x - H / 2, T, x - 2, B, p);
        if (s.length > 0 && s.maximum >= H - 2) {
            int i = FindLastPeak(p, s.length - 1, s.maximum, 2);
            while (i + 1 < s.length && p[i + 1] > s.mean)
                ++i;
            barrier = std::max(0, x - H / 2) + i + 1;
        }
    }
    // The flat's stem: the last tall stroke left of the head.
    const probe::TProfileStats s = probe::Columns(rle_, barrier, y - H / 2, x - 3, y + H / 4, p);
    if (s.length < 2 || s.maximum <= 0)
        return 0;
    int i = FindLastPeak(p, s.length - 1, s.maximum, H / 8);
    while (i > 0 && p[i - 1] >= s.mean)
        --i;
    // The walk stops at the first column below the mean; the stem starts right of it.
    const int stemLeft = barrier + (i > 0 ? i : 0);
    const int right = std::min(stemLeft + H / 2 + H / 8, x);
    if (right - stemLeft < 3)
        return 0;
    const probe::TProfileStats q = probe::Columns(rle_, stemLeft, y - H / 4, right, y + H / 4, p);
    if (!(q.minimum + 1 < q.mean && q.mean < q.maximum - 1))
        return 0;
    const int t = step > 127 ? (q.minimum + q.mean) / 2 : (q.mean + 3 * q.minimum) / 4;
    const int from = H / 8 + H / 32;
    if (from >= q.length)
        return 0;
    int edge = from;
    while (edge < q.length && p[edge] > t)
        ++edge;
    if (edge == from)
        return 0;
    const int width = edge;
    if (width < H / 16 || width > H / 8 + H / 4)
        return 0;
    const TShortRect box = {static_cast<int16_t>(stemLeft), static_cast<int16_t>(std::max(0, y - H / 4)),
                            static_cast<int16_t>(stemLeft + width),
                            static_cast<int16_t>(std::min(Height(), y + H / 4))};
    if (probe::Columns(rle_, box.left, box.top, box.right, box.bottom, p).maximum <= H / 4)
        return 0;
    {
        int m = 0, least = 0;
        ProfileVerticalRunsBridged(box.left, box.right, y, 3, H / 8, p, &m, &least);
        if (m < H / 4 || m > 3 * H / 4)
            return 0;
        int most = 0;
        ProfileVerticalRuns(box.left, box.right, y, p, &most, &least);
        long sum = 0;
        for (int k = 0; k < width; ++k)
            sum += p[k];
        const int mean = static_cast<int>(sum / std::max(width, 1));
        bool tall = false, bowl = false;
        for (int k = width / 2; k < width; ++k)
            tall = tall || p[k] >= 3 * most / 4;
        for (int k = width - width / 4; k < width; ++k)
            bowl = bowl || p[k] > (mean + least) / 2;
        if (tall || !bowl)
            return 0;
    }
    return ScoreFlat(box, y, H, p, out);
}

namespace {

// Keeps the better of a head's candidates in its main slot; true when the head has an accidental.
bool Resolve(const CRleImage& rle, TAccidentalRecord& r, int16_t* p) {
    if (r.main.confidence > 0 && r.flat.code == kFlat && r.flat.confidence > 0) {
        // A flat found inside a sharp or natural is one of its strokes.
        const int left = std::min(r.main.box.left, r.flat.box.left);
        const int right = std::max(r.main.box.right, r.flat.box.right);
        const int top = r.flat.box.bottom - (r.flat.box.bottom - r.flat.box.top) / 4;
        const int bottom = r.main.box.bottom;
        if (bottom > top) {
            const probe::TProfileStats s = probe::Columns(rle, left, top, right, bottom, p);
            if (s.length > 0 && s.maximum >= 3 * (bottom - top) / 4)
                r.flat.confidence = 0;
        }
    }
    if (r.doubleSharp.confidence > 0)
        r.main = r.doubleSharp;
    else if (r.flat.confidence > r.main.confidence)
        r.main = r.flat;
    return r.main.confidence > 0;
}

// One sign claimed by two heads goes to the surer claim (on a tie, the one with the taller ink); the other
// head looks further left, from the sign's left edge.
void SettleSharedClaims(const CRleImage& rle, TAccidentalRecord* records, int count, int16_t* p) {
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            TAccidentalRecord& a = records[i];
            TAccidentalRecord& b = records[j];
            if (a.main.confidence <= 0 || b.main.confidence <= 0 ||
                CSignStage::OverlapPerMille(a.main.box, b.main.box) <= kSameSign)
                continue;
            bool iWins = a.main.confidence > b.main.confidence;
            if (a.main.confidence == b.main.confidence) {
                const probe::TProfileStats pa = probe::Columns(rle, a.main.box.left, a.main.box.top,
                                                               a.main.box.right, a.main.box.bottom, p);
                const probe::TProfileStats pb = probe::Columns(rle, b.main.box.left, b.main.box.top,
                                                               b.main.box.right, b.main.box.bottom, p);
                iWins = pa.maximum > pb.maximum;
            }
            TAccidentalRecord& winner = iWins ? a : b;
            TAccidentalRecord& loser = iWins ? b : a;
            loser.main = TSlot();
            loser.start = winner.main.box.left;
        }
    }
}

// Heads of the same chord within this many staff steps of each other share where their searches start.
constexpr int kNeighbourSteps = 5; // staff steps
// ... among the heads at most this many places away in the chord's order.
constexpr int kNeighbourPlaces = 2;

// A head still without a sign passes its search start on to its neighbours without one that start further
// right, and a head with a sign moves theirs to the sign's left edge.
void MoveNeighbourSearches(TAccidentalRecord* records, int count, const int32_t* steps) {
    auto near = [&](int i, int k) {
        return k >= 0 && k < count && k != i && std::abs(steps[k] - steps[i]) <= kNeighbourSteps;
    };
    for (int i = 0; i < count; ++i) {
        if (records[i].main.confidence > 0)
            continue;
        for (int k = i - kNeighbourPlaces; k <= i + kNeighbourPlaces; ++k)
            if (near(i, k) && records[k].main.confidence <= 0 && records[k].start > records[i].start)
                records[k].start = records[i].start;
    }
    for (int i = 0; i < count; ++i) {
        if (records[i].main.confidence <= 0)
            continue;
        const int edge = records[i].main.box.left - 1;
        for (int k = i - kNeighbourPlaces; k <= i + kNeighbourPlaces; ++k)
            if (near(i, k) && records[k].main.confidence <= 0 && records[k].start > edge)
                records[k].start = edge;
    }
}

} // namespace

bool CSignStage::RecognizeNoteAccidentals(TShortRect* boxes, int32_t* steps, int count, int16_t* p,
                                          const TStaveRecord* model) const {
    count = std::clamp(count, 0, kMaxHeads);
    if (count == 0 || !model || model->sampleCount < 1)
        return false;
    const int T = model->samples[0].y[0];
    const int B = model->samples[0].y[4];
    const int H = B - T;
    if (H < 8)
        return false;
    TAccidentalRecord records[kMaxHeads];
    for (int i = 0; i < count; ++i)
        records[i].start = boxes[i].left;
    // Each productive round settles at least one head or moves a search left, so the rounds are few; the
    // bound keeps a pathological page from cycling.
    const int maxRounds = 4 * kMaxHeads;
    for (int round = 0; round < maxRounds; ++round) {
        bool productive = false;
        for (int i = 0; i < count; ++i) {
            TAccidentalRecord& r = records[i];
            if (r.main.confidence > 0)
                continue;
            const int y = (boxes[i].top + boxes[i].bottom) / 2;
            const int step = steps[i];
            r.flat = r.doubleSharp = r.secondFlat = TSlot();
            TShortRect box{};
            int confidence = ScoreDoubleSharp(r.start, y, H, p, &box);
            if (confidence > 0)
                r.doubleSharp = {box, kDoubleSharp, y, confidence};
            int code = 0;
            confidence = FindSharpOrNaturalBeforeNote(r.start, step, y, H, T, B, p, &box, &code);
            r.main = confidence > 0 ? TSlot{box, code, y, confidence} : TSlot();
            confidence = FindFlatBeforeNote(r.start, step, y, H, T, B, p, &box);
            if (confidence > 0) {
                r.flat = {box, kFlat, y, confidence};
                const int saved = r.start;
                r.start = box.left - 1;
                const int gapLimit = BoxWidth(r.flat.box) / 4;
                TShortRect second{};
                // The bowl of a double flat's left half runs into the right half's stem: the left half is
                // measured up to that stem.
                const int c2 = FindFlatBeforeNote(box.left, step, y, H, T, B, p, &second);
                if (c2 > 0 && r.flat.box.left - second.right <= gapLimit) {
                    r.secondFlat = {second, kFlat, y, c2};
                    r.flat = {Union(r.flat.box, second), kDoubleFlat, y, std::max(r.flat.confidence, c2)};
                } else {
                    int code2 = 0;
                    const int c3 =
                        FindSharpOrNaturalBeforeNote(r.start, step, y, H, T, B, p, &second, &code2);
                    if (c3 > 0 && r.flat.box.left - second.right <= gapLimit)
                        r.flat = {Union(r.flat.box, second), kFlat, y, (r.flat.confidence + c3) / 2};
                    else
                        r.start = saved;
                }
            }
            if (Resolve(rle_, r, p))
                productive = true;
        }
        SettleSharedClaims(rle_, records, count, p);
        MoveNeighbourSearches(records, count, steps);
        if (!productive)
            break;
    }
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (records[i].main.confidence > 0) {
            boxes[i] = records[i].main.box;
            steps[i] = records[i].main.code;
            any = true;
        } else {
            steps[i] = 0;
        }
    }
    return any;
}

} // namespace recognition
