// Key signatures: the sharps or flats after a stave's clef, walked along the staff positions the clef
// gives them, and key changes at measure starts with the naturals that cancel the previous key.
#include "recognition/control/Localizer.h"
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

using signs::AlignedColumns;
using signs::ColumnRunAt;

namespace {

// Accidental kinds of a signature record.
constexpr int kKindSharp = 16;
constexpr int kKindFlat = 1;

struct TStroke {
    int left, top, right, bottom; // right and bottom exclusive
};

// A key accidental is sought only on staves at least this high.
constexpr int kMinKeyStaveHeight = 8; // pixels
// The fewest columns a window must keep for a sign to be sought in it.
constexpr int kMinSignColumns = 3; // pixels
// A column this close to the stave's height is a stroke through the whole stave (barline, stem).
constexpr int kFullStrokeSlack = 3; // pixels
// The window ends this many columns before such a stroke.
constexpr int kStrokeClearance = 2; // pixels

// The right end of a sharp's window: an empty column or a stroke through the whole stave (barline, stem)
// ends it. `p` is a profile buffer.
int SharpWindowLimit(const CRleImage& rle, const TShortRect& box, const int32_t lines[6], int16_t* p) {
    const int H = lines[5] - lines[1];
    const int n = box.right - box.left;
    const probe::TProfileStats s = AlignedColumns(rle, box.left, lines[1], box.right, lines[5] + 1, p);
    for (int i = 0; i < n; ++i)
        if (p[i] == 0)
            return box.left + i - kStrokeClearance;
    if (s.maximum > H - kFullStrokeSlack) {
        const int peak = CSignStage::FindFirstPeak(p, s.maximum, 4);
        if (peak >= 3)
            return box.left + peak - kStrokeClearance;
    }
    return box.right;
}

// The sharp's edges, walked out from its left stroke at column C in both quarter bands about row y; each
// band's walk stops at the level between its mean and the smallest count on that side (the staff lines
// alone), so that the crossbars between the strokes carry the walk to the right stroke's end. False when
// the stroke lies outside [from, to).
bool WalkSharpEdges(const CRleImage& rle, int from, int to, int C, int y, int H, int position, int16_t* p,
                    int* left, int* right) {
    *left = -1, *right = -1;
    for (int band = 0; band < 2; ++band) {
        const probe::TProfileStats q = band == 0 ? AlignedColumns(rle, from, y - H / 4, to, y, p)
                                                 : AlignedColumns(rle, from, y, to, y + H / 4, p);
        const int c = C - from;
        if (c < 0 || c >= q.length)
            return false;
        const int leastLeft = c > 0 ? *std::min_element(p, p + c) : p[c];
        const int leastRight = c + 1 < q.length ? *std::min_element(p + c + 1, p + q.length) : p[c];
        const int leftLevel = (q.mean + leastLeft) / 2;
        const int rightLevel = position % 2 == 0 ? (q.mean + leastRight) / 2 : (q.mean + 3 * leastRight) / 4;
        int l = c, r = c;
        while (l > 0 && p[l - 1] > leftLevel)
            --l;
        while (r + 1 < q.length && p[r + 1] > rightLevel)
            ++r;
        *left = std::max(*left, from + l);
        *right = *right < 0 ? from + r + 1 : std::min(*right, from + r + 1);
    }
    return true;
}

// Whether something tall stands in columns [left, right) of one of the regions (rows [top, bottom), none
// lower than `lowest`): more than three quarters of the region's height, a note's stem.
bool TallInkIn(const CRleImage& rle, int left, int right, const int (&regions)[2][2], int lowest,
               int16_t* p) {
    for (const auto& r : regions) {
        const int height = r[1] - r[0];
        if (height < lowest)
            continue;
        const probe::TProfileStats q = AlignedColumns(rle, left, r[0], right, r[1], p);
        if (4 * q.maximum > 3 * height)
            return true;
    }
    return false;
}

// The right end of a flat's window: a stroke through the whole stave (barline, stem) ends it.
int FlatWindowLimit(const CRleImage& rle, int windowLeft, const TShortRect& box, const int32_t lines[6],
                    int16_t* p) {
    const int H = lines[5] - lines[1];
    int limit = box.right;
    const probe::TProfileStats s = AlignedColumns(rle, windowLeft, lines[1], box.right, lines[5] + 1, p);
    if (s.length > 0 && s.maximum > H - kFullStrokeSlack) {
        const int peak = CSignStage::FindFirstPeak(p, s.maximum, 4);
        limit = std::min(limit, windowLeft + peak - kStrokeClearance);
    }
    return limit;
}

// Whether column x holds, across the bowl's rows about y, a stroke reaching further from y than the bowl
// does: where the staff space is small, the next sign's stem touching the bowl.
bool IsForeignStroke(const CRleImage& rle, int x, int y, int H) {
    const int reach = 3 * H / 8;
    for (int r = y - H / 8; r < y + H / 8;) {
        const signs::TRun run = ColumnRunAt(rle, x, r);
        if (run.end <= r)
            break;
        if (run.ink && (run.start < y - reach || run.end > y + reach))
            return true;
        r = run.end;
    }
    return false;
}

// The width of a flat's bowl right of its stem at stemLeft (profile `p` of the bowl's rows from there,
// `q` its statistics): 0 when no bowl is found.
int FlatBowlWidth(const CRleImage& rle, const probe::TProfileStats& q, const int16_t* p, int stemLeft, int y,
                  int H) {
    const int from = H / 8;
    if (from >= q.length)
        return 0;
    // The walk starts inside the bowl, at its right side. Where the staff space is small the bowl's thin
    // left part reaches past an eighth of the stave height, so the start moves on over it (at most another
    // eighth) to the first column above the level.
    const int level = q.minimum + 2 * q.mean;
    const int startLimit = std::min(q.length, from + H / 8 + 1);
    int start = from;
    while (start < startLimit && 3 * p[start] <= level)
        ++start;
    if (start >= startLimit)
        return 0;
    int edge = start;
    while (edge < q.length && 3 * p[edge] > level && !IsForeignStroke(rle, stemLeft + edge, y, H))
        ++edge;
    return edge == start ? 0 : edge;
}

} // namespace

int CSignStage::StaffPositionY(const int32_t lines[6], int p) {
    const int H = lines[5] - lines[1];
    if (p < 128)
        return StaffPositionY(lines, p + 8) + H;
    if (p > 136)
        return StaffPositionY(lines, p - 8) - H;
    const int k = (p - 128) / 2; // lines from the bottom
    if ((p - 128) % 2 == 0)
        return lines[5 - k];
    return (lines[5 - k] + lines[4 - k]) / 2;
}

int CSignStage::FindKeySharpAt(TShortRect* box, int position, int16_t* buffer) const {
    int32_t lines[6] = {(box->left + box->right) / 2};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    if (H < kMinKeyStaveHeight || box->right - box->left < kMinSignColumns)
        return 0;
    const int v = 2 * H / 5;
    const int y = StaffPositionY(lines, position);
    int16_t* p = buffer;
    const int limit = SharpWindowLimit(rle_, *box, lines, p);
    if (limit - box->left < kMinSignColumns)
        return 0;
    const probe::TProfileStats s = AlignedColumns(rle_, box->left, y - v, limit, y + v, p);
    if (!(s.minimum < s.mean - 2 && s.mean + 2 < s.maximum))
        return 0;
    const int C = box->left + FindFirstPeak(p, s.maximum, 7);
    const int from = std::max<int>(C - v, box->left - v), to = std::min(C + v, limit);
    if (to - from < kMinSignColumns)
        return 0;
    int left = -1, right = -1;
    if (!WalkSharpEdges(rle_, from, to, C, y, H, position, p, &left, &right))
        return 0;
    const int width = right - left;
    if (!KeySharpWidthFits(width, v) || (left + right) / 2 < box->left)
        return 0;
    // Nothing tall between the sign and the outer staff lines (a stem there is a note's).
    const int regions[2][2] = {{y + v, lines[5]}, {lines[1], y - v}};
    if (TallInkIn(rle_, left, right, regions, H / 8, p))
        return 0;
    {
        const probe::TProfileStats q = AlignedColumns(rle_, left, y - v, right, y + v, p);
        if (HasOneFall(p, q.length) || 4 * width < 2 * v)
            return 0;
    }
    const TShortRect sign = {static_cast<int16_t>(left), static_cast<int16_t>(std::max(0, y - v)),
                             static_cast<int16_t>(right), static_cast<int16_t>(std::min(Height(), y + v))};
    TShortRect out = sign;
    const int score = ScoreSharp(sign, y, width / 2, v, H, p, &out);
    if (score > 0)
        *box = sign;
    return score;
}

int CSignStage::FindKeyFlatAt(TShortRect* box, int position, int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {(box->left + box->right) / 2};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    if (H < kMinKeyStaveHeight)
        return 0;
    const int y = StaffPositionY(lines, position);
    int16_t* p = buffer;
    const int windowLeft = std::max(box->left - u, 0);
    const int limit = FlatWindowLimit(rle_, windowLeft, *box, lines, p);
    if (limit - windowLeft < kMinSignColumns)
        return 0;
    // The stem: the first tall stroke around the bowl's rows.
    const probe::TProfileStats s = AlignedColumns(rle_, windowLeft, y - H / 4, limit, y + H / 4, p);
    if (s.maximum <= 0)
        return 0;
    int i = FindFirstPeak(p, s.maximum, H / 8);
    // Columns of staff lines alone end the walk too: at small staff spaces the window's mean falls to
    // their count, and the walk would run on into the previous sign's bowl.
    while (i > 0 && p[i - 1] >= s.mean && p[i - 1] > s.minimum)
        --i;
    const int stemLeft = windowLeft + i;
    const int right = std::min(stemLeft + H / 8 + H / 2, limit);
    if (right - stemLeft < kMinSignColumns)
        return 0;
    const probe::TProfileStats q = AlignedColumns(rle_, stemLeft, y - H / 8, right, y + H / 8, p);
    if (!(q.minimum + 1 < q.mean && q.mean < q.maximum - 1))
        return 0;
    const int width = FlatBowlWidth(rle_, q, p, stemLeft, y, H);
    if (width == 0 || width < H / 16 || width > 3 * H / 8)
        return 0;
    const TShortRect sign = {static_cast<int16_t>(stemLeft), static_cast<int16_t>(std::max(0, y - H / 2)),
                             static_cast<int16_t>(stemLeft + width),
                             static_cast<int16_t>(std::min(Height(), y + H / 4))};
    if (AlignedColumns(rle_, sign.left, sign.top, sign.right, sign.bottom, p).maximum <= H / 4)
        return 0;
    // Nothing tall above or below the sign in its right half (a note's stem).
    const int regions[2][2] = {{lines[1] - H / 4, sign.top}, {sign.bottom, lines[5] + H / 4}};
    if (TallInkIn(rle_, (sign.left + sign.right) / 2, sign.right, regions, H / 4, p))
        return 0;
    TShortRect out = sign;
    const TShortRect scored = {sign.left, static_cast<int16_t>(std::max(0, y - H / 4)), sign.right,
                               sign.bottom};
    const int score = ScoreFlat(scored, y, H, p, &out);
    if (score > 0)
        *box = sign;
    return score;
}

int CSignStage::FindKeyAccidentalAt(int kind, TShortRect* box, int position, int16_t* buffer) const {
    if (kind == kKindFlat)
        return FindKeyFlatAt(box, position, buffer);
    if (kind == kKindSharp)
        return FindKeySharpAt(box, position, buffer);
    return 0;
}

int CSignStage::TraceKeySignature(TShortRect boxes[9], int kind, const uint8_t* positions, bool octaveRetries,
                                  bool inMeasure, int16_t* buffer) {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {boxes[0].right};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    if (H < 8)
        return 0;
    const int pageLimit = Width() - u;
    auto test = [&](TShortRect* window, int position) {
        TShortRect probe = *window;
        if (FindKeyAccidentalAt(kind, &probe, position, buffer) > 0) {
            *window = probe;
            return true;
        }
        if (!octaveRetries || (position > 130 && position < 134))
            return false;
        probe = *window;
        const int other = position <= 130 ? position + 7 : position - 7;
        if (FindKeyAccidentalAt(kind, &probe, other, buffer) > 0) {
            *window = probe;
            return true;
        }
        return false;
    };
    int count = 0;
    int x = boxes[0].right;
    for (int k = 0; k < 7; ++k) {
        int right =
            k == 0 ? (inMeasure ? x + (H + 2) / 4 + (H + 1) / 2 : x + H) : x + (H + 4) / 8 + (H + 2) / 4;
        right = std::min(right, pageLimit);
        if (right - x < 3)
            break;
        TShortRect window = {static_cast<int16_t>(x), static_cast<int16_t>(lines[1]),
                             static_cast<int16_t>(right), static_cast<int16_t>(lines[5])};
        if (!test(&window, positions[k]))
            break;
        // At a stave's start digits of a time signature may pass for accidentals.
        if (!inMeasure && (k == 0 || window.left - boxes[k].right > H / 4)) {
            TShortRect check = window;
            if (CheckTimeSignatureAt(&check, buffer) != 0)
                return 0;
        }
        boxes[k + 1] = window;
        x = window.right;
        ++count;
    }
    return count;
}

int CSignStage::DetectKeySignature(bool atStaveStart, int clefType, TShortRect boxes[9], int16_t* buffer) {
    const uint8_t* sharpPositions = KeySignaturePositions(clefType, false);
    const uint8_t* flatPositions = KeySignaturePositions(clefType, true);
    if (!sharpPositions || !flatPositions)
        return 0;
    const int u = std::max<int>(lineUnit_, 1);
    const bool retries = clefType >= 3 && clefType <= 5;
    TShortRect sharps[9] = {}, flats[9] = {};
    sharps[0] = boxes[1];
    flats[0] = boxes[1];
    if (atStaveStart) {
        if (clefType == 1)
            sharps[0].right = static_cast<int16_t>(sharps[0].right - u);
        if (clefType == 1 || clefType == 7 || clefType == 4 || clefType == 5)
            flats[0].right = static_cast<int16_t>(flats[0].right + u);
    }
    int ns = TraceKeySignature(sharps, kKindSharp, sharpPositions, retries, !atStaveStart, buffer);
    int nf = TraceKeySignature(flats, kKindFlat, flatPositions, retries, !atStaveStart, buffer);
    if (ns > 0 && nf > 0) {
        if (sharps[1].left < flats[1].left + u)
            nf = 0;
        else
            ns = 0;
    }
    if (ns == nf)
        return 0;
    const bool flat = nf > ns;
    const TShortRect* found = flat ? flats : sharps;
    for (int k = 1; k <= 8; ++k)
        boxes[k] = found[k];
    return (flat ? nf : ns) | (flat ? kKeyFlats : kKeySharps);
}

namespace {

// Short vertical strokes (longer than a third of the stave height, shorter than the stave) in the
// columns [x0, x1) between rows y0 and y1, left to right: columns whose runs overlap join one stroke.
int CollectStrokes(const CRleImage& rle, int x0, int x1, int y0, int y1, int H, int maxWidth, TStroke* out,
                   int capacity) {
    int n = 0;
    struct TOpen {
        TStroke s;
        int lastColumn;
    };
    TOpen open[8];
    int openCount = 0;
    auto close = [&](int k) {
        if (open[k].s.right - open[k].s.left <= maxWidth && n < capacity)
            out[n++] = open[k].s;
        open[k] = open[--openCount];
    };
    for (int x = std::max(x0, 0); x < std::min(x1, rle.Width()); ++x) {
        CRleImage::ForEachInkRun(
            rle.GetColumn(x), std::max(y0, 0), std::min(y1, rle.Height()), [&](int top, int bottom) {
                if (bottom - top <= H / 3 || bottom - top >= H)
                    return;
                bool joined = false;
                for (int k = 0; k < openCount && !joined; ++k) {
                    TStroke& s = open[k].s;
                    if (open[k].lastColumn == x - 1 && top < s.bottom && s.top < bottom) {
                        s.right = x + 1;
                        s.top = std::min(s.top, top);
                        s.bottom = std::max(s.bottom, bottom);
                        open[k].lastColumn = x;
                        joined = true;
                    }
                }
                if (!joined && openCount < 8)
                    open[openCount++] = {{x, top, x + 1, bottom}, x};
            });
        for (int k = openCount - 1; k >= 0; --k)
            if (open[k].lastColumn < x)
                close(k);
    }
    while (openCount > 0)
        close(openCount - 1);
    std::sort(out, out + n, [](const TStroke& a, const TStroke& b) { return a.left < b.left; });
    return n;
}

} // namespace

int CSignStage::FindKeyCancellation(int clefType, int previousKey, TShortRect* area, int16_t* buffer) const {
    (void)buffer;
    if (previousKey <= 0 || (previousKey & 0xFF) == 0)
        return 0;
    const uint8_t* positions = KeySignaturePositions(clefType, (previousKey & kKeyFlats) != 0);
    if (!positions)
        return 0;
    const int count = std::min(previousKey & 0xFF, 7);
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {area->right};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    if (H < 8)
        return 0;
    const int maxWidth = 2 * (u + (u + 1) / 2);
    // A natural: two short strokes side by side, the left one higher.
    auto natural = [&](const TStroke& a, const TStroke& b) {
        const bool overlap =
            (a.top >= b.top && a.top < b.bottom) || (a.bottom > b.top && a.bottom <= b.bottom);
        const int rise = a.bottom - b.top;
        return overlap && b.left - a.right < H / 4 && a.right - a.left < H / 2 && rise > H / 4 &&
               rise < H / 2 + H / 16 && b.top - a.top >= u && b.bottom - a.bottom >= u;
    };
    // The staff position of a natural's centre row, or 0.
    auto positionOf = [&](const TStroke& a, const TStroke& b) {
        const int centre = (a.bottom + b.top) / 2;
        if (centre < lines[1] - H - H / 8)
            return 0;
        int best = 0, bestDistance = H / 8 + 1;
        for (int p = 126; p <= 138; ++p) {
            const int d = std::abs(StaffPositionY(lines, p) - centre);
            if (d <= H / 8 && d < bestDistance) {
                best = p;
                bestDistance = d;
            }
        }
        return best;
    };
    constexpr int kStrokes = 32;
    TStroke strokes[kStrokes];
    const int reach = 2 * (lines[5] - lines[2]);
    int n = CollectStrokes(rle_, area->right + 1, area->right + reach + H / 2, lines[1] - H, lines[5] + H, H,
                           maxWidth, strokes, kStrokes);
    if (n < 2 || strokes[0].left - area->right > reach || !natural(strokes[0], strokes[1]))
        return 0;
    const int first = positionOf(strokes[0], strokes[1]);
    int d = -1;
    for (int k = 0; k < count; ++k)
        if (positions[k] == first)
            d = k;
    if (d < 0)
        return 0;
    int found = 1;
    int right = strokes[1].right;
    int top = std::min(strokes[0].top, strokes[1].top),
        bottom = std::max(strokes[0].bottom, strokes[1].bottom);
    for (int k = d + 1; k < count; ++k) {
        const int y = StaffPositionY(lines, positions[k]);
        TStroke more[kStrokes];
        const int m = CollectStrokes(rle_, right + 1, right + 1 + H / 2, y - H / 2, y + H / 2, H, maxWidth,
                                     more, kStrokes);
        if (m < 2 || !natural(more[0], more[1]) || positionOf(more[0], more[1]) != positions[k])
            break;
        ++found;
        right = more[1].right;
        top = std::min({top, more[0].top, more[1].top});
        bottom = std::max({bottom, more[0].bottom, more[1].bottom});
    }
    const int result = count - d;
    if (result >= 2 * found)
        return 0;
    area->left = static_cast<int16_t>(strokes[0].left);
    area->right = static_cast<int16_t>(right);
    area->top = static_cast<int16_t>(top);
    area->bottom = static_cast<int16_t>(bottom);
    return result;
}

int CSignStage::RecognizeKeyChange(int stave, int x, int clefType, int previousKey, int16_t* keyWord,
                                   int16_t* timeWord, TShortRect boxes[9], int16_t* buffer) {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {x};
    GetCurrentStaveLinesAtX(lines);
    boxes[0] = {static_cast<int16_t>(x), static_cast<int16_t>(lines[1]), static_cast<int16_t>(x),
                static_cast<int16_t>(lines[5])};
    boxes[1] = boxes[0];
    TShortRect naturals{};
    int n = FindKeyCancellation(clefType, previousKey, &boxes[1], buffer);
    if (n > 0) {
        naturals = {boxes[1].left, static_cast<int16_t>(lines[1]), boxes[1].right,
                    static_cast<int16_t>(lines[5])};
        boxes[0].left = boxes[1].left;
        boxes[0].top = boxes[1].top;
        boxes[0].bottom = boxes[1].bottom;
        boxes[1].right = static_cast<int16_t>(boxes[1].right + u);
        boxes[0].right = boxes[1].right;
    }
    const int k = DetectKeySignature(false, clefType, boxes, buffer);
    const int count = k & 0xFF;
    if (k != 0 && n == 0 && previousKey > 0 && (k & 0x300) == (previousKey & 0x300) &&
        count < (previousKey & 0xFF)) {
        TShortRect after = boxes[std::clamp(count, 1, 8)];
        n = FindKeyCancellation(clefType, previousKey, &after, buffer);
        if (n > 0)
            naturals = after;
    }
    int word = 0;
    const bool accepted = DecideKeyChange(previousKey, k, n, &word);
    if (accepted) {
        *keyWord = static_cast<int16_t>(word);
        boxes[8] = k != 0 ? boxes[std::clamp(count, 1, 8)] : boxes[0];
        CLocMgrKeySign& keys = Localizer().keySignatures;
        keys.AddKeySignature(stave, (k & kKeyFlats) ? 1 : 0, k != 0 ? count : 0, &boxes[1]);
        // A change to no accidentals has no sign of its own: it stands where its naturals stand.
        if (k == 0)
            keys.GetItem(keys.GetCount() - 1).box = {boxes[0].left, boxes[0].top, boxes[0].right,
                                                     boxes[0].bottom};
        if (n > 0)
            Localizer().trash.AddBox(stave, {naturals.left, naturals.top, naturals.right, naturals.bottom});
    } else {
        boxes[8] = boxes[0];
        *keyWord = 0;
    }
    TShortRect end = boxes[8];
    const int t = ReadTimeSignature(&end, buffer);
    *timeWord = static_cast<int16_t>(t);
    if (t != 0)
        boxes[8] = end;
    else if (accepted && k != 0 && count < 8)
        boxes[8] = boxes[std::clamp(count, 1, 8)];
    else
        boxes[8] = boxes[0];
    if (n > 0)
        boxes[1].left = boxes[0].left;
    return accepted || t != 0 ? 1 : 0;
}

} // namespace recognition
