// Measure-start column segments: the columns of a measure where long vertical ink stands (stems, stacked
// noteheads) in the bands above, on and below the stave once the ink of known boxes is taken out; the
// three lists are merged and each merged segment is cut into the runs of rows that hold ink.
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <vector>

namespace recognition {

namespace {

// A list of the driver: word 0 the used length, word 1 where the latest call's entries begin, entries
// of four words from word 4. At most this many words are used.
constexpr int kListLimit = 1000;
constexpr int kHeader = 4;

struct TSegment {
    int x, width, count, y;
};

std::vector<TSegment> CurrentSegments(const int16_t* list) {
    std::vector<TSegment> out;
    const int used = std::clamp<int>(list[0], kHeader, kListLimit);
    for (int w = std::max<int>(list[1], kHeader); w + 4 <= used; w += 4)
        out.push_back({list[w], list[w + 1], list[w + 2], list[w + 3]});
    return out;
}

// Replaces the latest call's entries of the list by `segments`, as many as fit.
void StoreSegments(int16_t* list, const std::vector<TSegment>& segments) {
    int w = std::clamp<int>(list[1], kHeader, kListLimit);
    list[1] = static_cast<int16_t>(w);
    for (const TSegment& s : segments) {
        if (w + 4 > kListLimit)
            break;
        list[w] = static_cast<int16_t>(s.x);
        list[w + 1] = static_cast<int16_t>(s.width);
        list[w + 2] = static_cast<int16_t>(s.count);
        list[w + 3] = static_cast<int16_t>(s.y);
        w += 4;
    }
    list[0] = static_cast<int16_t>(w);
}

TShortRect KnownBox(const int16_t* list, int w) {
    return {list[w], list[w + 1], list[w + 2], list[w + 3]};
}

bool Meets(const TShortRect& a, const TShortRect& b) {
    TShortRect out;
    return IntersectShortRect(&out, &a, &b) != 0;
}

// The rows of `columnsBox` between the lowest known box above it (list 0) and the highest below it (list 1)
// that share its columns.
TShortRect RowsBetweenKnownBoxes(const int16_t* const known[2], const TShortRect& columnsBox) {
    int top = columnsBox.top;
    int bottom = columnsBox.bottom;
    bool aboveFound = false;
    bool belowFound = false;
    for (int l = 0; l < 2; ++l) {
        const int used = std::clamp<int>(known[l][0], kHeader, kListLimit);
        for (int w = kHeader; w + 4 <= used; w += 4) {
            const TShortRect box = KnownBox(known[l], w);
            if (!ShortRectsOverlapInX(&box, &columnsBox))
                continue;
            if (l == 0) {
                top = aboveFound ? std::max<int>(top, box.bottom) : box.bottom;
                aboveFound = true;
            } else {
                bottom = belowFound ? std::min<int>(bottom, box.top) : box.top;
                belowFound = true;
            }
        }
    }
    return {columnsBox.left, static_cast<int16_t>(top), columnsBox.right, static_cast<int16_t>(bottom)};
}

// The runs of inked rows of a segment's row profile longer than `shortest`, as pieces of the segment; a
// single empty row inside a run does not end it.
void AppendInkedRuns(const TSegment& segment, const TShortRect& rowsBox, const int16_t* rowProfile,
                     int shortest, std::vector<TSegment>& pieces) {
    const int rows = rowsBox.bottom - rowsBox.top;
    for (int i = 0; i < rows;) {
        if (rowProfile[i] == 0) {
            ++i;
            continue;
        }
        const int from = i;
        while (i < rows && (rowProfile[i] > 0 || (i + 1 < rows && rowProfile[i + 1] > 0 && i > from)))
            ++i;
        const int length = i - from;
        if (length > shortest)
            pieces.push_back({segment.x, segment.width, length, rowsBox.top + from + length / 2});
    }
}

} // namespace

// Subtracts the column profiles of the known boxes that meet `band` from the band's profile. Each box is
// widened by s, kept s right of the previous box taken out, and cut to the band.
static void SubtractKnownBoxes(const CRleImage& rle, const TShortRect& band, int s,
                               const int16_t* const* lists, int listCount, int16_t* profile,
                               int16_t* scratch) {
    int previousRight = -1;
    for (int l = 0; l < listCount; ++l) {
        const int16_t* list = lists[l];
        const int used = std::clamp<int>(list[0], kHeader, kListLimit);
        for (int w = kHeader; w + 4 <= used; w += 4) {
            TShortRect box = KnownBox(list, w);
            if (!Meets(box, band))
                continue;
            box.left = static_cast<int16_t>(std::max(0, box.left - s));
            box.right = static_cast<int16_t>(std::min(rle.Width(), box.right + s));
            if (previousRight >= 0)
                box.left = static_cast<int16_t>(std::max(box.left, static_cast<int16_t>(previousRight + s)));
            TShortRect cut;
            if (!IntersectShortRect(&cut, &box, &band))
                continue;
            cut.top = band.top;
            int minimum = 0, maximum = 0, mean = 0;
            rle.ProfileColumns(cut, &minimum, &maximum, &mean, scratch);
            for (int x = cut.left; x < cut.right; ++x)
                profile[x - band.left] = static_cast<int16_t>(profile[x - band.left] - scratch[x - cut.left]);
            previousRight = cut.right;
        }
    }
}

int CSignStage::FindMeasureColumnSegments(const TStaveTriple& staves, int16_t* const buffers[10],
                                          TShortRect boxes[4]) {
    if (IsShortRectEmpty(&boxes[1]))
        return 0;
    const TStaveRecord* stave = staves[1];
    const int s = stave->spacing;
    const int t = stave->lineWeight;
    int16_t* profile = buffers[4];
    int16_t* scratch = buffers[5];
    struct TBand {
        int box;
        const int16_t* known;
        int16_t* segments;
    };
    const TBand bands[3] = {
        {1, buffers[0], buffers[2]}, {2, buffers[0], buffers[3]}, {3, buffers[1], buffers[6]}};
    for (const TBand& band : bands) {
        int16_t* list = band.segments;
        if (list[0] < kHeader)
            list[0] = kHeader;
        list[1] = list[0];
        TShortRect r;
        const TShortRect page{0, 0, static_cast<int16_t>(Width()), static_cast<int16_t>(Height())};
        if (!IntersectShortRect(&r, &boxes[band.box], &page))
            continue;
        int minimum = 0, maximum = 0, mean = 0;
        rle_.ProfileColumns(r, &minimum, &maximum, &mean, profile);
        SubtractKnownBoxes(rle_, r, s, &band.known, 1, profile, scratch);
        const int columns = r.right - r.left;
        // The histogram of the remaining column counts.
        const int rows = r.bottom - r.top;
        std::fill(scratch, scratch + rows + 1, 0);
        for (int i = 0; i < columns; ++i)
            ++scratch[std::clamp<int>(profile[i], 0, rows)];
        // Ink of a stem or stacked heads beyond the band's mean (or the staff lines) by one and a half
        // spaces.
        const int T = band.box == 2 ? t + s / 2 + s : mean + s / 2 + s;
        std::vector<TSegment> found;
        for (int i = 0; i < columns;) {
            if (profile[i] < T) {
                ++i;
                continue;
            }
            const int from = i;
            int highest = 0;
            while (i < columns && profile[i] >= T)
                highest = std::max<int>(highest, profile[i++]);
            found.push_back({r.left + from, i - from, highest, (r.top + r.bottom) / 2});
        }
        StoreSegments(list, found);
    }
    int16_t* const lists[3] = {buffers[2], buffers[3], buffers[6]};
    MergeColumnSegments(lists, buffers[7]);
    SplitMeasureColumnSegments(stave, buffers[7], buffers[0], buffers[1], profile, scratch, boxes);
    return 1;
}

void CSignStage::MergeColumnSegments(int16_t* const lists[3], int16_t* merged) {
    const int u = std::max<int>(lineUnit_, 1);
    std::vector<TSegment> taken;
    for (int l = 0; l < 3; ++l)
        for (const TSegment& segment : CurrentSegments(lists[l]))
            taken.push_back(segment);
    std::stable_sort(taken.begin(), taken.end(),
                     [](const TSegment& a, const TSegment& b) { return a.x < b.x; });
    std::vector<TSegment> out;
    for (const TSegment& segment : taken) {
        if (out.empty() || segment.x - (out.back().x + out.back().width) + u > std::max(2, u / 2)) {
            out.push_back(
                {segment.x - u / 2, segment.width + (u & ~1), std::max(segment.count / 4, 2 * u), segment.y});
            continue;
        }
        TSegment& last = out.back();
        const int end = std::max(last.x + last.width, segment.x + segment.width);
        last.x = std::min(last.x, segment.x - u / 2);
        last.width = end - last.x;
        last.count = std::max(last.count, segment.count / 4);
    }
    if (merged[0] < kHeader)
        merged[0] = kHeader;
    merged[1] = merged[0];
    StoreSegments(merged, out);
}

void CSignStage::SplitMeasureColumnSegments(const TStaveRecord* stave, int16_t* segments,
                                            const int16_t* knownAbove, const int16_t* knownBelow,
                                            int16_t* profile, int16_t* scratch, const TShortRect boxes[4]) {
    const int s = stave->spacing;
    const int t = stave->lineWeight;
    TShortRect unionBox{boxes[1].left, boxes[1].top, boxes[3].right, boxes[3].bottom};
    const TShortRect page{0, 0, static_cast<int16_t>(Width()), static_cast<int16_t>(Height())};
    if (!IntersectShortRect(&unionBox, &unionBox, &page))
        return;
    int minimum = 0, maximum = 0, mean = 0;
    rle_.ProfileColumns(unionBox, &minimum, &maximum, &mean, profile);
    const int16_t* known[2] = {knownAbove, knownBelow};
    SubtractKnownBoxes(rle_, unionBox, s, known, 2, profile, scratch);
    const int D = std::max(t + s, mean + (maximum - mean) / 4);
    auto at = [&](int x) {
        return x >= unionBox.left && x < unionBox.right ? profile[x - unionBox.left] : 0;
    };

    // Widen each segment over the strong columns beside it; one that then meets the previous joins it.
    std::vector<TSegment> widened;
    for (TSegment segment : CurrentSegments(segments)) {
        int left = std::max<int>(segment.x, unionBox.left);
        int right = std::min<int>(segment.x + segment.width, unionBox.right);
        while (right < unionBox.right && at(right) >= D)
            ++right;
        while (left > unionBox.left && at(left - 1) >= D)
            --left;
        if (!widened.empty() && left <= widened.back().x + widened.back().width) {
            TSegment& previous = widened.back();
            const int end = std::max(previous.x + previous.width, right);
            previous.x = std::min(previous.x, left);
            previous.width = end - previous.x;
            continue;
        }
        widened.push_back({left, right - left, segment.count, segment.y});
    }

    // Cut each segment into its runs of inked rows between the known boxes above and below it.
    std::vector<TSegment> pieces;
    for (const TSegment& segment : widened) {
        if (segment.width <= 0)
            continue;
        const TShortRect columnsBox{static_cast<int16_t>(segment.x), unionBox.top,
                                    static_cast<int16_t>(segment.x + segment.width), unionBox.bottom};
        const TShortRect rowsBox = RowsBetweenKnownBoxes(known, columnsBox);
        if (IsShortRectEmpty(&rowsBox))
            continue;
        rle_.ProfileRows(rowsBox, &minimum, &maximum, &mean, scratch);
        AppendInkedRuns(segment, rowsBox, scratch, s - s / 2, pieces);
    }
    StoreSegments(segments, pieces);
}

} // namespace recognition
