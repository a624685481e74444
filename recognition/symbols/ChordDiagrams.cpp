// Guitar chord diagrams above the first stave of a system: a grid of string lines (vertical) and fret
// lines (horizontal), with finger dots in its cells, rings above open strings and sometimes a barre. The
// string lines are found first, grouped into grids of the configured number of strings, and each grid
// is read into a guitar-chord record.
#include "notation/GuitarChordData.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

// The chord-diagram list: its header words, then one word per stave (the list's length after the
// stave's system was searched), then the diagram boxes.
constexpr int kDiagramListStart = 104;
constexpr int kDiagramListWords = kDiagramListStart + 4 * 225;
// The line list holds fewer than this many words (four per line, after a four-word header).
constexpr int kLineListWords = 1000;
constexpr int kMaxLineEntries = (kLineListWords - 4) / 4;
// A grid has at most this many fret lines and string lines.
constexpr int kMaxGridLines = 18;
// The record's size byte has a nibble for each count.
constexpr int kMaxRecordCount = 15;
// The spacing estimate keeps at most this many clusters of gaps.
constexpr int kMaxClusters = 20;
// A found-box list refuses boxes once it is this long (words).
constexpr int kFoundBoxListLimit = 3000;

// One fret or string line of a grid: its first row (column) and one past its last.
struct TGridLine {
    int start = 0;
    int end = 0;
    int Centre() const { return (start + end) / 2; }
};

struct TCluster {
    int value = 0;
    int members = 0;
};

// A gap joins the first cluster within `near` of it, moving its value to the rounded weighted mean, or
// opens a new one.
void AddToClusters(std::vector<TCluster>& clusters, int gap, int near) {
    for (TCluster& c : clusters)
        if (std::abs(gap - c.value) <= near) {
            c.value = (gap + c.value * c.members + (c.members + 1) / 2) / (c.members + 1);
            ++c.members;
            return;
        }
    if (static_cast<int>(clusters.size()) < kMaxClusters)
        clusters.push_back({gap, 1});
}

// The lines of a profile whose counts reach `threshold` (or exceed it, `strictly`): runs of such
// entries, at most kMaxGridLines, in page coordinates from `origin`.
std::vector<TGridLine> GridLinesOf(const int16_t* profile, int n, int origin, int threshold, bool strictly) {
    std::vector<TGridLine> lines;
    for (int i = 0; i < n;) {
        auto in = [&](int k) { return strictly ? profile[k] > threshold : profile[k] >= threshold; };
        if (!in(i)) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < n && in(i))
            ++i;
        if (static_cast<int>(lines.size()) < kMaxGridLines)
            lines.push_back({origin + first, origin + i});
    }
    return lines;
}

// The grid's line spacing: the neighbours' centre gaps, and the gaps over two lines when they are below
// `twoStepLimit`, clustered; the value of the largest cluster, on a tie the larger value.
int GridSpacing(const std::vector<TGridLine>& lines, int twoStepLimit, int u) {
    std::vector<TCluster> clusters;
    for (size_t k = 1; k < lines.size(); ++k) {
        AddToClusters(clusters, lines[k].Centre() - lines[k - 1].Centre(), u);
        if (k >= 2 && lines[k].Centre() - lines[k - 2].Centre() < twoStepLimit)
            AddToClusters(clusters, lines[k].Centre() - lines[k - 2].Centre(), u);
    }
    TCluster best;
    for (const TCluster& c : clusters)
        if (c.members > best.members || (c.members == best.members && c.value > best.value))
            best = c;
    return best.value;
}

// Evens out a grid's lines: a doubled line at the start and lines between two close neighbours go, a
// line missing from a gap twice the spacing comes back.
void RegulariseGridLines(std::vector<TGridLine>& lines, int boxHeight, int u) {
    const int a = (boxHeight + 2) / 4;
    const int d = GridSpacing(lines, a + a / 2, u);
    auto s = [&](size_t k) { return lines[k].start; };
    if (lines.size() >= 3 && s(1) - s(0) <= d / 2 && s(2) - s(1) <= d / 2 && s(2) - s(0) <= 3 * d / 4)
        lines.erase(lines.begin(), lines.begin() + 2);
    for (size_t k = 1; k + 1 < lines.size();) {
        const int g1 = s(k) - s(k - 1);
        const int g2 = s(k + 1) - s(k);
        const int delta = std::abs(s(k + 1) - s(k - 1) - d);
        if ((g1 < d - u && g2 < d - u && delta < u) ||
            (g1 < d && g2 < d && delta <= d - g1 && delta <= d - g2))
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    }
    for (size_t k = 0; k + 1 < lines.size() && lines.size() < kMaxGridLines; ++k)
        if (std::abs(s(k + 1) - s(k) - 2 * d) < std::min((d + 1) / 2, 2 * u))
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                         {(s(k) + s(k + 1)) / 2, (lines[k].end + lines[k + 1].end) / 2});
}

} // namespace

int CPageRecognizer::InsertFoundBox(const TShortRect& box, int16_t* list) {
    const int used = list[0];
    if (used >= kFoundBoxListLimit || used < 4)
        return 0;
    int at = 4;
    while (at < used && (list[at] < box.left || (list[at] == box.left && list[at + 1] <= box.top)))
        at += 4;
    std::copy_backward(list + at, list + used, list + used + 4);
    list[at] = box.left;
    list[at + 1] = box.top;
    list[at + 2] = box.right;
    list[at + 3] = box.bottom;
    list[0] = static_cast<int16_t>(used + 4);
    list[1] = static_cast<int16_t>(at);
    return 1;
}

int CPageRecognizer::RecognizeChordDiagrams(int staveNumber, const TStaveTriple& staves,
                                            int16_t* const chord[10], const TShortRect boxes[4]) {
    const TStaveRecord* previous = staves[0];
    const TStaveRecord* stave = staves[1];
    if (!stave || stave->sampleCount <= 0)
        return 1;
    const int s = std::max<int>(stave->spacing, 1);
    const int u = std::max<int>(lineUnit_, 1);
    int32_t left[6] = {stave->left};
    int32_t right[6] = {stave->right};
    GetStaveLinesAtX(left, stave);
    GetStaveLinesAtX(right, stave);

    // 1. The search box above the stave, below the stave above.
    int bottom = (left[1] + right[1]) / 2 - u;
    int floor = 0;
    if (previous && previous->sampleCount > 0)
        floor = std::max(previous->samples[0].y[4], previous->samples[previous->sampleCount - 1].y[4]);
    const int top = std::max(std::min<int>(boxes[1].top, bottom - 2 * (left[5] - left[1])), floor);
    TShortRect search = ClippedBox(stave->left, top, std::min(Width(), stave->right + s), bottom);
    if (search.right - search.left < 3 || search.bottom <= search.top)
        return 1;

    // 2a. Vertical line candidates: stretches of tall columns, cut into their lines where the counts rise
    // and fall steeply.
    int16_t* P = chord[4];
    int minimum = 0, maximum = 0, mean = 0;
    ProfileColumnsOf(search, &minimum, &maximum, &mean, P);
    auto column = [&](int c) { return static_cast<int>(P[c - search.left]); };
    const int tall = s / 4 + 2 * s;
    std::vector<TChordLine> lines;
    for (int c = search.left; c < search.right;) {
        if (column(c) < tall) {
            ++c;
            continue;
        }
        const int first = c;
        int largest = 0;
        while (c < search.right && column(c) >= tall)
            largest = std::max(largest, column(c++));
        if (static_cast<int>(lines.size()) < kMaxLineEntries)
            lines.push_back({first, c - first, largest, 0});
    }
    const int T = 2 * s / 3;
    std::vector<TChordLine> cut;
    for (const TChordLine& stretch : lines) {
        const int E = stretch.x + stretch.width;
        int c = std::max<int>(search.left, stretch.x - 2);
        for (;;) {
            c += 2;
            int n = 0;
            int start = -1;
            for (; c < E; ++c)
                if (column(c) - column(c - 2) > T) {
                    const bool steepLast = column(c) - column(c - 1) > column(c - 1) - column(c - 2);
                    start = steepLast ? c : c - 1;
                    n = steepLast ? 0 : 1;
                    break;
                }
            if (start < 0)
                break;
            for (c += 1; c < E;) {
                if (column(c - 2) - column(c) > T) {
                    if (column(c - 1) - column(c) > column(c - 2) - column(c - 1))
                        ++n;
                    while (c < E && column(c - 1) - column(c) > T) {
                        ++n;
                        ++c;
                    }
                    break;
                }
                ++n;
                ++c;
            }
            if (n < 1)
                break;
            TChordLine line{start, n, 0, 0};
            // 2a.3: a wide line keeps the columns around its highest one.
            if (n > std::max(T / 2, u)) {
                int peak = start;
                for (int k = start; k < start + n && k < search.right; ++k)
                    if (column(k) > column(peak))
                        peak = k;
                const int M = column(peak);
                const int near = (M + 4) / 8;
                int l = peak;
                int r = peak + 1;
                while (l > start && column(l - 1) >= M - near)
                    --l;
                while (r < start + n && r < search.right && column(r) >= M - near)
                    ++r;
                l = std::max(start, l - 1);
                r = std::min({start + n, r + 1, static_cast<int>(search.right)});
                const int least = std::max(2, (u + 1) / 2);
                if (r - l < least)
                    r = std::min<int>(l + least, search.right);
                line = {l, r - l, 0, 0};
            }
            if (static_cast<int>(cut.size()) < kMaxLineEntries)
                cut.push_back(line);
            if (c + n >= E)
                break;
        }
    }
    lines.swap(cut);

    // 2b, 2c. Each line's rows from the longest vertical ink line in its columns; its columns widened
    // over the neighbours that are nearly as full.
    search.bottom = static_cast<int16_t>(std::min<int>(search.bottom, std::min(left[1], right[1]) - u));
    for (TChordLine& line : lines) {
        TShortRect strip = {static_cast<int16_t>(line.x), search.top,
                            static_cast<int16_t>(line.x + line.width), search.bottom};
        TLinePoint a, b;
        Rle().TraceLongestVerticalLine(strip, u, &a, &b);
        line.top = a.y;
        line.height = std::max(0, b.y - a.y);
        const TShortRect around =
            ClippedBox(line.x - 4 * u, line.top - u / 2, line.x + line.width + 4 * u, line.Bottom() + u / 2);
        if (around.right <= around.left || around.bottom <= around.top)
            continue;
        ProfileColumnsOf(around, &minimum, &maximum, &mean, P);
        const int limit = maximum - (maximum + 8) / 16;
        auto count = [&](int c) { return static_cast<int>(P[c - around.left]); };
        while (line.x - 1 >= around.left && count(line.x - 1) > limit) {
            --line.x;
            ++line.width;
        }
        while (line.x + line.width < around.right && count(line.x + line.width) > limit)
            ++line.width;
    }

    // 3. Grids from the lines; 4. every diagram's area is kept from the stem search.
    int16_t* diagrams = chord[6];
    diagrams[1] = diagrams[0];
    GroupChordDiagramLines(staveNumber, staves, lines, diagrams);
    // The localizer of the run (binding it again would renew its stages' state).
    if (symbolStage_.localizer)
        for (int at = std::min<int>(diagrams[0], kDiagramListWords) - 4; at >= kDiagramListStart; at -= 4)
            symbolStage_.localizer->guitarAreas.AddAreaUnlessNear(
                -1, {diagrams[at], diagrams[at + 1], diagrams[at + 2], diagrams[at + 3]});
    return 1;
}

int CPageRecognizer::ChordLineSpacing(const std::vector<TChordLine>& lines, size_t from, int s) const {
    const int u = std::max<int>(lineUnit_, 1);
    std::vector<TCluster> clusters;
    int twoStep = 0;
    for (size_t k = from; k + 1 < lines.size(); ++k) {
        const int gap = lines[k + 1].Centre() - lines[k].Centre();
        if (gap > 2 * s)
            break;
        if (gap > 0)
            AddToClusters(clusters, gap, (u + 1) / 2);
        if (k > from) {
            const int over = lines[k + 1].Centre() - lines[k - 1].Centre();
            if (over > 0 && over < s + s / 2) {
                AddToClusters(clusters, over, (u + 1) / 2);
                ++twoStep;
            }
        }
    }
    if (clusters.empty())
        return 0;
    TCluster best = clusters[0];
    for (size_t k = 1; k < clusters.size(); ++k) {
        const TCluster& c = clusters[k];
        if ((c.members > best.members && c.value > 2 * u) ||
            (c.members == best.members && c.value > best.value && twoStep < best.members) ||
            (c.members >= best.members - 1 && c.value > 2 * u && best.value < 2 * u))
            best = c;
    }
    return best.members < 2 || best.value < 2 * u ? 0 : best.value;
}

int CPageRecognizer::GroupChordDiagramLines(int staveNumber, const TStaveTriple& staves,
                                            std::vector<TChordLine>& lines, int16_t* diagrams) {
    const int s = std::max<int>(staves[1]->spacing, 1);
    const int u = std::max<int>(lineUnit_, 1);
    const int G = symbolStage_.noteOptions.fretboardStrings - 1;
    const size_t count = lines.size();
    int found = 0;
    auto drop = [&](size_t k) { lines[k].width = lines[k].height = 0; };
    auto shareRows = [&](const TChordLine& a, const TChordLine& b) {
        return a.top < b.Bottom() && b.top < a.Bottom();
    };
    for (size_t i = 0; i + 1 < count;) {
        int J = ChordLineSpacing(lines, i, s);
        if (!(J > 0 && J < s + s / 4 + s / 2))
            J = s;
        size_t a = i;
        size_t b = i + 1;
        int n = 0;
        int lowestTop = 32767;
        int highestBottom = 0;
        auto dx = [&](size_t k) { return lines[k].Centre() - lines[a].Centre(); };
        auto insideRows = [&](const TChordLine& l) {
            return std::max(0, lowestTop - u) < l.top && l.Bottom() < std::min(highestBottom + u, Height());
        };
        while (b < count) {
            if (n == 0 || n > G) {
                for (;;) {
                    bool keep = false;
                    if (dx(b) < J - std::max(u, J / 2))
                        keep = false;
                    else if (dx(b) >= 2 * J || std::abs(dx(b) - J) < u || shareRows(lines[a], lines[b]))
                        keep = true;
                    else
                        keep = n >= 2 && insideRows(lines[a]) && insideRows(lines[b]);
                    if (keep || b + 1 >= count)
                        break;
                    drop(b);
                    ++b;
                    if (dx(b) - 2 * J > 2 * u)
                        break;
                }
            }
            if (n >= 2 && lines[b].Bottom() + u < lines[a].top && b + 1 < count) {
                drop(b);
                ++b;
            }
            if (b + 1 < count) {
                const int offB = std::abs(dx(b) - J);
                const int offC = std::abs(dx(b + 1) - J);
                if (offC < offB && offC < std::min(J / 2, 2 * u)) {
                    drop(b);
                    ++b;
                }
            }
            if (b + 1 < count) {
                const int offB = std::abs(dx(b) - J);
                const int offC = std::abs(dx(b + 1) - J);
                const int ha = lines[a].height;
                if (offC <= offB && std::abs(lines[b + 1].height - ha) < std::abs(lines[b].height - ha)) {
                    drop(b);
                    ++b;
                }
            }
            bool take = false;
            if (n < 4 && std::abs(dx(b) - 2 * J) < u) {
                ++n; // the missing line counts
                take = true;
            }
            if (!take) {
                const bool wideGap = (n == G || G < 0 || n == 0) && dx(b) - J > std::max((J + 1) / 3, u);
                const bool uneven = n >= 5 && std::abs(dx(b) - J) > std::max((J + 2) / 4, u);
                if (wideGap || uneven)
                    break;
            }
            ++n;
            lowestTop = std::min(lowestTop, lines[a].top);
            highestBottom = std::max(highestBottom, lines[a].Bottom());
            if (n >= 6) {
                const TChordLine& la = lines[a];
                const TChordLine& lb = lines[b];
                const int gapLeft = la.x + la.width;
                const int w = lb.x - gapLeft;
                bool ends = w <= std::min(J - u, 2 * J / 3);
                if (!ends) {
                    const TShortRect span = ClippedBox(la.x, std::min(la.top, lb.top), lb.x + lb.width,
                                                       std::max(la.Bottom(), lb.Bottom()));
                    int f = 0;
                    if (span.right > span.left && span.bottom > span.top) {
                        int mn = 0, mx = 0, me = 0;
                        ProfileColumnsOf(span, &mn, &mx, &me, profile_.data());
                        for (int c = std::max<int>(gapLeft, span.left); c < lb.x && c < span.right; ++c)
                            if (profile_[c - span.left] == 0)
                                ++f;
                    }
                    ends = (f > 0 && std::abs(dx(b) - J) >= (u + 1) / 4) || f >= (w - f) / 2;
                }
                if (ends) {
                    --n;
                    break;
                }
            }
            a = b;
            ++b;
        }
        if (n != G && G >= 0) {
            ++i;
            continue;
        }
        // The grid's box over the lines that stayed.
        TShortRect box;
        int gridTop = 32767;
        int gridBottom = 0;
        for (size_t k = i; k <= a; ++k)
            if (lines[k].width > 0 || lines[k].height > 0) {
                gridTop = std::min(gridTop, lines[k].top);
                gridBottom = std::max(gridBottom, lines[k].Bottom());
            }
        int32_t at[6] = {lines[i].x};
        GetStaveLinesAtX(at, staves[1]);
        gridBottom = std::min<int>(gridBottom, at[1] - u / 2 - u);
        SetShortRect(&box, lines[i].x, gridTop, lines[a].x + lines[a].width, gridBottom);
        if (box.bottom > box.top && ReadChordDiagram(staveNumber, &box, J, staves) &&
            diagrams[0] + 4 <= kDiagramListWords) {
            int16_t* entry = diagrams + diagrams[0];
            entry[0] = box.left;
            entry[1] = box.top;
            entry[2] = box.right;
            entry[3] = box.bottom;
            diagrams[0] = static_cast<int16_t>(diagrams[0] + 4);
            ++found;
        }
        i = a + 1;
    }
    return found;
}

int CPageRecognizer::ReadChordDiagram(int staveNumber, TShortRect* box, int spacing,
                                      const TStaveTriple& staves) {
    const TStaveRecord* stave = staves[1];
    const TStaveRecord* previous = staves[0];
    if (!stave || stave->sampleCount <= 0)
        return 0;
    const int u = std::max<int>(lineUnit_, 1);
    const int S = std::max(spacing, 1);
    const TShortRect grid = ClippedBox(box->left, box->top, box->right, box->bottom);
    const int width = grid.right - grid.left;
    const int height = grid.bottom - grid.top;
    if (width <= 0 || height <= 0)
        return 0;
    int16_t* P = profile_.data();
    int minimum = 0, maximum = 0, mean = 0;

    // 1, 2. Fret lines are rows, string lines columns, that are mostly ink.
    ProfileRowsOf(grid, &minimum, &maximum, &mean, P);
    const int rowThreshold = std::max(width - width / 8 - width / 4, mean + (maximum - mean) / 4);
    std::vector<TGridLine> frets = GridLinesOf(P, height, grid.top, rowThreshold, false);
    ProfileColumnsOf(grid, &minimum, &maximum, &mean, P);
    std::vector<TGridLine> strings = GridLinesOf(P, width, grid.left, height - height / 8 - height / 4, true);

    // 3. What cannot be a diagram.
    const int staveHeight = stave->samples[0].y[4] - stave->samples[0].y[0];
    if (frets.size() < 4 || frets.back().start > stave->samples[0].y[1])
        return 0;
    if (previous && previous->sampleCount > 0 && frets.front().start < previous->samples[0].y[3])
        return 0;
    if (strings.size() >= 7 && strings.back().end - strings.front().start >= 2 * staveHeight)
        return 0;
    if (strings.size() == 4 &&
        (strings[2].Centre() - strings[1].Centre()) - (strings[1].Centre() - strings[0].Centre()) >= S / 2)
        return 0;
    if (strings.size() <= 3)
        return 0;

    // 4. A grid drawn open at the bottom gets its last fret line where most strings end.
    {
        const int meanFret =
            (frets.back().Centre() - frets.front().Centre()) / static_cast<int>(frets.size() - 1);
        const int middle = frets.back().Centre();
        int reaching = 0;
        int reach = 0;
        for (const TGridLine& string : strings) {
            int16_t y = static_cast<int16_t>(middle);
            int16_t end = 0;
            if (Rle().GetRunInColumn(string.Centre(), &y, &end) == kRunInk && end - middle >= meanFret / 2) {
                ++reaching;
                reach += end - middle;
            }
        }
        const int n = static_cast<int>(strings.size());
        if (reaching > 0 && reaching >= (n + 1) - (n + 2) / 4 && frets.size() < kMaxGridLines) {
            const int row = middle + (reach + reaching / 2) / reaching;
            frets.push_back({row, row + 1});
        }
    }
    RegulariseGridLines(frets, height, u);
    RegulariseGridLines(strings, height, u);
    const int n = static_cast<int>(strings.size());
    if (n < 2 || n > kMaxRecordCount || frets.size() < 2 || static_cast<int>(frets.size()) > kMaxRecordCount)
        return 0;

    // 5. Finger dots: ink across a string in a cell, wider than the string and narrower than the gap
    // to the next one.
    int w = 0;
    for (const TGridLine& string : strings)
        w += string.end - string.start;
    w = (w + (n + 2) / 2) / n;
    const int spread = (strings.back().end - strings.front().start + (n + 2) / 2) / (n - 1);
    auto extent = [&](const TGridLine& string, int top, int bottom, int* l, int* r) {
        const TShortRect cell = ClippedBox(string.start, top, string.end, bottom);
        if (cell.right <= cell.left || cell.bottom <= cell.top)
            return 0;
        TLinePoint a, b;
        Rle().TraceLongestHorizontalLine(cell, 0, &a, &b);
        *l = a.x;
        *r = b.x;
        return b.x - a.x;
    };
    const int cells = static_cast<int>(frets.size()) - 1;
    int sum = 0;
    int counted = 0;
    for (const TGridLine& string : strings)
        for (int k = 0; k < cells; ++k) {
            const int h = frets[k + 1].start - frets[k].end;
            if (h <= 2 * u)
                continue;
            const int m = std::max((h + 2) / 4, (u + 1) / 2);
            int l = 0, r = 0;
            const int e = extent(string, frets[k].end + m, frets[k + 1].start - m, &l, &r);
            if (e < spread && e >= w + (w + 1) / 2) {
                sum += e;
                ++counted;
            }
        }
    if (counted >= 2)
        w = std::max(w, (sum + (counted + 1) / 2) / (3 * counted));
    CGuitarChordData record;
    for (int j = 0; j < n; ++j) {
        const TGridLine& string = strings[j];
        int widest = 0;
        for (int k = 0; k < cells; ++k) {
            const int h = frets[k + 1].start - frets[k].end;
            int top = 0;
            int bottom = 0;
            if (h > 2 * u) {
                const int m = std::max((h + 2) / 4, (u + 1) / 2);
                top = frets[k].end + m;
                bottom = frets[k + 1].start - m;
            } else if (h <= u && std::abs(frets[k + 1].start - frets[k].start) <= 2 * u) {
                continue;
            } else {
                top = frets[k].start;
                bottom = k + 2 < static_cast<int>(frets.size()) ? frets[k + 2].start : frets[k + 1].end;
                const int m = std::max((bottom - top + 2) / 4, u);
                top += m;
                bottom -= m;
            }
            int l = 0, r = 0;
            const int e = extent(string, top, bottom, &l, &r);
            if (e > w + (w + 1) / 2 + 1 && string.start - l < 3 * spread / 4 &&
                r - string.end < 3 * spread / 4 && e > widest) {
                widest = e;
                record.strings[j] =
                    static_cast<uint16_t>(CGuitarChordData::kMarkPlayed | std::min(k + 1, 15));
            }
        }
    }

    // 6. Rings over the open strings.
    const int nut = frets.front().start;
    for (int j = 0; j < n; ++j) {
        if (record.strings[j] != 0)
            continue;
        int r1 = 0;
        if (IsOpenStringMark(strings[j].start, strings[j].end, nut, S, j == 0 || j == n - 1, &r1)) {
            record.strings[j] = CGuitarChordData::kMarkPlayed;
            if (r1 >= 0 && r1 < box->top)
                box->top = static_cast<int16_t>(r1);
        }
    }

    // 7. A barre: a short straight stroke above the grid whose ends turn down.
    {
        const TShortRect band = ClippedBox(grid.left, nut - u - S - S / 2, grid.right, nut - u);
        if (band.right > band.left && band.bottom > band.top) {
            TLinePoint a, b;
            Rle().TraceLongestHorizontalLine(band, 0, &a, &b);
            auto runBelow = [&](int x, int y) {
                int16_t top = static_cast<int16_t>(y);
                int16_t end = 0;
                return Rle().GetRunInColumn(x, &top, &end) == kRunInk ? end - y : 0;
            };
            auto thickness = [&](int x, int y) {
                int16_t start = static_cast<int16_t>(y);
                int16_t end = 0;
                return Rle().GetRunInColumn(x, &start, &end) == kRunInk ? end - start : 0;
            };
            const int length = b.x - a.x;
            const int middle = (a.x + b.x) / 2;
            if (length >= S - S / 8 && thickness(middle, (a.y + b.y) / 2) <= 2 * u &&
                runBelow(a.x, a.y) >= (u + 1) / 2 && runBelow(b.x - 1, b.y) >= (u + 1) / 2) {
                int first = 0;
                int last = 0;
                for (int j = 1; j < n; ++j) {
                    if (std::abs(strings[j].end - a.x) < std::abs(strings[first].end - a.x))
                        first = j;
                    if (std::abs(strings[j].start - b.x) < std::abs(strings[last].start - b.x))
                        last = j;
                }
                if (last > first)
                    record.strings[first] =
                        static_cast<uint16_t>(record.strings[first] | CGuitarChordData::kBarreStart |
                                              (last << CGuitarChordData::kBarreEndShift));
            }
        }
    }

    // 8. The record goes to the guitar-chord manager.
    record.SetCounts(n, static_cast<int>(frets.size()));
    const std::array<uint8_t, CGuitarChordData::kSize> bytes = record.ToBytes();
    TGuitarChordRecord out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    if (!symbolStage_.localizer)
        return 0;
    symbolStage_.localizer->guitarChords.AddChord(staveNumber, {box->left, box->top, box->right, box->bottom},
                                                  out);
    return 1;
}

namespace {

// The outline of a ring over an open string. Rows from the top: r1 the top stroke's top, r2 the row
// above the branches, r3 the bottom stroke's top, r4 one past the lowest ink. Columns from the left: x1
// the outer left, [x2, x3) the white middle, x4 the outer right.
struct TRingOutline {
    int r1 = -1, r2 = -1, r3 = -1, r4 = 0;
    int x1 = 0, x2 = 0, x3 = 0, x4 = 0;
};

// The ink run of row `y` that holds column `x`, in [*l, *e).
bool InkRunAt(const CRleImage& rle, int y, int x, int16_t* l, int16_t* e) {
    *l = static_cast<int16_t>(x);
    return rle.GetRunInRow(l, e, y) == kRunInk && *e > *l;
}

// The ring's bottom stroke starts at the ink of its lowest row nearest the string's middle.
bool FindRingBottomRun(const CRleImage& rle, const TShortRect& band, int lowest, int mid, int16_t* l,
                       int16_t* e) {
    for (int d = 0; d <= (band.right - band.left); ++d)
        for (int x : {mid - d, mid + d})
            if (x >= band.left && x < band.right && InkRunAt(rle, lowest, x, l, e))
                return true;
    return false;
}

// Walks a ring up from the run [l, e) of its lowest row: the bottom stroke (single runs, each at the
// middle of the previous one, never narrowing), the branches (white at the middle, ink either side)
// and the top stroke. Every row is at most `wideLimit` wide and the walk stops at row `top`. False when
// the rows are not a ring.
bool TraceRing(const CRleImage& rle, int lowest, int16_t l, int16_t e, int top, int wideLimit,
               TRingOutline* ring) {
    ring->x1 = l, ring->x4 = e;
    int spanL = l, spanR = e;
    int mid = (l + e) / 2;
    int y = lowest - 1;
    for (; y >= top; --y) {
        if (!InkRunAt(rle, y, mid, &l, &e))
            break;
        if (e - l > wideLimit || l > spanL || e < spanR)
            break;
        spanL = l, spanR = e;
        ring->x1 = std::min<int>(ring->x1, l), ring->x4 = std::max<int>(ring->x4, e);
        mid = (l + e) / 2;
    }
    ring->r3 = y + 1;
    bool gap = false;
    for (; y >= top; --y) {
        int16_t gl = static_cast<int16_t>(mid), ge = 0;
        if (rle.GetRunInRow(&gl, &ge, y) != kRunBackground)
            break;
        int16_t ll = static_cast<int16_t>(gl - 1), le = 0, rl = ge, re = 0;
        if (!InkRunAt(rle, y, gl - 1, &ll, &le) || !InkRunAt(rle, y, ge, &rl, &re) || re - ll > wideLimit)
            return false;
        ring->x2 = gap ? std::min<int>(ring->x2, gl) : gl;
        ring->x3 = gap ? std::max<int>(ring->x3, ge) : ge;
        ring->x1 = std::min<int>(ring->x1, ll);
        ring->x4 = std::max<int>(ring->x4, re);
        mid = (gl + ge) / 2;
        gap = true;
    }
    if (!gap)
        return false;
    ring->r2 = y;
    for (; y >= top && InkRunAt(rle, y, mid, &l, &e); --y)
        ring->r1 = y;
    ring->r4 = lowest + 1;
    return ring->r1 >= 0;
}

// A ring's parts lie in order, it is smaller than one and a half string spacings `S` both ways, it does
// not reach the nut, and it meets the string in columns [start, end) (an inner string's ring covers the
// string's whole width).
bool RingFitsString(const TRingOutline& g, int start, int end, int nut, int S, bool outer) {
    if (!(g.r1 < g.r2 && g.r2 < g.r3 && g.r3 < g.r4 && g.x1 < g.x2 && g.x2 < g.x3 && g.x3 < g.x4))
        return false;
    if (g.r4 - g.r1 >= S + S / 2 || g.x4 - g.x1 >= S + S / 2 || g.r4 == nut)
        return false;
    auto within = [&](int v) { return g.x1 <= v && v < g.x4; };
    const bool meets =
        within(start) || within(end) || (start <= g.x1 && g.x1 < end) || (start <= g.x4 && g.x4 < end);
    return meets && (outer || (within(start) && within(end)));
}

} // namespace

// The ring over an open string: from the lowest ink above the nut, a bottom stroke, two branches around
// a white middle and a top stroke, no larger than one and a half string spacings.
bool CPageRecognizer::IsOpenStringMark(int start, int end, int nut, int S, bool outer, int* r1Out) {
    const int u = std::max<int>(lineUnit_, 1);
    const TShortRect band = ClippedBox(start - u, nut - u - S, end + u, nut);
    const int rows = band.bottom - band.top;
    if (rows <= 0 || band.right <= band.left)
        return false;
    int16_t* P = profile_.data();
    int minimum = 0, maximum = 0, mean = 0;
    ProfileRowsOf(band, &minimum, &maximum, &mean, P);
    int r = rows - 1;
    int inkRows = 0;
    while (r >= 0 && P[r] > 0) {
        ++inkRows;
        --r;
    }
    // Ink standing on the nut for more than a line's thickness is a mark over the string.
    if (inkRows > u)
        return true;
    while (r >= 0 && P[r] == 0)
        --r;
    // The ring sits in the lower three quarters of the band.
    if (r < 0 || r < (rows + 2) / 4)
        return false;
    const int lowest = band.top + r;
    int16_t l = 0, e = 0;
    if (!FindRingBottomRun(Rle(), band, lowest, (start + end) / 2, &l, &e))
        return false;
    TRingOutline ring;
    // A ring is no wider than one and a half string spacings and no taller than two.
    if (!TraceRing(Rle(), lowest, l, e, std::max(0, lowest - 2 * S), 3 * S / 2, &ring) ||
        !RingFitsString(ring, start, end, nut, S, outer))
        return false;
    *r1Out = ring.r1;
    return true;
}

} // namespace recognition
