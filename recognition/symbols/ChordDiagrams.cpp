// Guitar chord diagrams above the first stave of a system: a grid of string lines (vertical) and fret
// lines (horizontal), with finger dots in its cells, rings above open strings and sometimes a barre. The
// string lines are found first, grouped into grids of the configured number of strings, and each grid
// is read into a guitar-chord record.
#include "notation/GuitarChordData.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/ChordDiagramStage.h"

#include <algorithm>
#include <array>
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

using TChordLine = CChordDiagramStage::TChordLine;

// What the chord-diagram steps read of the page: its run image, its size and the line unit (pixels, at
// least 1).
struct TChordPage {
    const CRleImage& rle;
    int width = 0, height = 0;
    int u = 1;
    // The box cut to the page (as the recogniser's own), possibly empty.
    TShortRect Clip(int left, int top, int right, int bottom) const {
        TShortRect r;
        SetShortRect(&r, std::clamp(left, 0, width), std::clamp(top, 0, height), std::clamp(right, 0, width),
                     std::clamp(bottom, 0, height));
        return r;
    }
};

bool IsEmptyBox(const TShortRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// A column profile read by page column.
struct TColumnCounts {
    const int16_t* P = nullptr;
    int left = 0;
    int operator()(int c) const { return P[c - left]; }
};

// The search box above a stave: from its top line less a line unit up to twice the stave's height
// above it (or the top of the stave's boxes, if lower), never into the stave above.
TShortRect ChordSearchBox(const TChordPage& page, const TStaveRecord& stave, const TStaveRecord* previous,
                          int boxesTop, const int32_t left[6], const int32_t right[6], int s) {
    const int bottom = (left[1] + right[1]) / 2 - page.u;
    int floor = 0;
    if (previous && previous->sampleCount > 0)
        floor = std::max(previous->samples[0].y[4], previous->samples[previous->sampleCount - 1].y[4]);
    const int top = std::max(std::min<int>(boxesTop, bottom - 2 * (left[5] - left[1])), floor);
    return page.Clip(stave.left, top, std::min(page.width, stave.right + s), bottom);
}

// The stretches of columns whose counts reach `tall`, with their highest count.
std::vector<TChordLine> TallStretches(const TColumnCounts& column, const TShortRect& search, int tall) {
    std::vector<TChordLine> stretches;
    for (int c = search.left; c < search.right;) {
        if (column(c) < tall) {
            ++c;
            continue;
        }
        const int first = c;
        int largest = 0;
        while (c < search.right && column(c) >= tall)
            largest = std::max(largest, column(c++));
        if (static_cast<int>(stretches.size()) < kMaxLineEntries)
            stretches.push_back({first, c - first, largest, 0});
    }
    return stretches;
}

// The next line of a stretch ending before column E, searched from column *c on: it starts where the
// counts rise by more than `steep` over two columns (at the steeper step) and ends where they fall so
// (taking the steeper step and the fall that follows). *c is left where the search stopped; false when
// no line starts.
bool NextSteepLine(const TColumnCounts& column, int E, int steep, int* c, int* start, int* n) {
    *n = 0;
    *start = -1;
    for (; *c < E; ++*c)
        if (column(*c) - column(*c - 2) > steep) {
            const bool steepLast = column(*c) - column(*c - 1) > column(*c - 1) - column(*c - 2);
            *start = steepLast ? *c : *c - 1;
            *n = steepLast ? 0 : 1;
            break;
        }
    if (*start < 0)
        return false;
    for (*c += 1; *c < E;) {
        if (column(*c - 2) - column(*c) > steep) {
            if (column(*c - 1) - column(*c) > column(*c - 2) - column(*c - 1))
                ++*n;
            while (*c < E && column(*c - 1) - column(*c) > steep) {
                ++*n;
                ++*c;
            }
            break;
        }
        ++*n;
        ++*c;
    }
    return true;
}

// A wide line [start, start + n) keeps the columns around its highest one that are within an eighth of
// it, one more either side, and at least half a line unit (two columns) wide: a string line with a
// finger dot's or a label's ink beside it.
TChordLine NarrowToPeak(const TColumnCounts& column, const TShortRect& search, int start, int n, int u) {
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
    return {l, r - l, 0, 0};
}

// The string lines of the stretches: each cut into its lines where the counts rise and fall by more
// than `steep` over two columns; a line wider than half that step (or a line unit) is narrowed to its
// peak.
std::vector<TChordLine> CutIntoLines(const TColumnCounts& column, const TShortRect& search,
                                     const std::vector<TChordLine>& stretches, int steep, int u) {
    std::vector<TChordLine> cut;
    for (const TChordLine& stretch : stretches) {
        const int E = stretch.x + stretch.width;
        int c = std::max<int>(search.left, stretch.x - 2);
        for (;;) {
            c += 2;
            int start = 0, n = 0;
            if (!NextSteepLine(column, E, steep, &c, &start, &n) || n < 1)
                break;
            TChordLine line{start, n, 0, 0};
            if (n > std::max(steep / 2, u))
                line = NarrowToPeak(column, search, start, n, u);
            if (static_cast<int>(cut.size()) < kMaxLineEntries)
                cut.push_back(line);
            if (c + n >= E)
                break;
        }
    }
    return cut;
}

// A line's rows from the longest vertical ink line in its columns (gaps up to a line unit bridged); its
// columns widened over the neighbours (up to four line units off) whose counts are within a sixteenth of
// the fullest.
void FitLineToInk(const TChordPage& page, const TShortRect& search, int16_t* P, TChordLine* line) {
    const int u = page.u;
    TShortRect strip = {static_cast<int16_t>(line->x), search.top,
                        static_cast<int16_t>(line->x + line->width), search.bottom};
    TLinePoint a, b;
    page.rle.TraceLongestVerticalLine(strip, u, &a, &b);
    line->top = a.y;
    line->height = std::max(0, b.y - a.y);
    const TShortRect around =
        page.Clip(line->x - 4 * u, line->top - u / 2, line->x + line->width + 4 * u, line->Bottom() + u / 2);
    if (IsEmptyBox(around))
        return;
    int minimum = 0, maximum = 0, mean = 0;
    page.rle.ProfileColumns(around, &minimum, &maximum, &mean, P);
    const int limit = maximum - (maximum + 8) / 16;
    const TColumnCounts count{P, around.left};
    while (line->x - 1 >= around.left && count(line->x - 1) > limit) {
        --line->x;
        ++line->width;
    }
    while (line->x + line->width < around.right && count(line->x + line->width) > limit)
        ++line->width;
}

// Files every diagram of the list as a guitar area, so that the stem search leaves it alone.
void FileDiagramAreas(const int16_t* diagrams, CLocalizer& localizer) {
    for (int at = std::min<int>(diagrams[0], kDiagramListWords) - 4; at >= kDiagramListStart; at -= 4)
        localizer.guitarAreas.AddAreaUnlessNear(
            -1, {diagrams[at], diagrams[at + 1], diagrams[at + 2], diagrams[at + 3]});
}

// Two lines share rows.
bool ShareRows(const TChordLine& a, const TChordLine& b) {
    return a.top < b.Bottom() && b.top < a.Bottom();
}

// The walk over the string lines of one grid: `a` the last line taken, `b` the line looked at next, `n`
// the gaps taken, [lowestTop, highestBottom] the rows of the lines taken. Lines passed over are dropped
// (emptied), so that the grid's box leaves them out. `J` is the grid's string spacing and `G` its gaps
// (the configured strings less one; negative for any number).
struct TGridWalk {
    std::vector<TChordLine>& lines;
    const TChordPage& page;
    int16_t* profile;
    int J = 0;
    int G = 0;
    size_t a = 0, b = 0;
    int n = 0;
    int lowestTop = 32767;
    int highestBottom = 0;

    size_t Count() const { return lines.size(); }
    int Dx(size_t k) const { return lines[k].Centre() - lines[a].Centre(); }
    void DropNext() {
        lines[b].width = lines[b].height = 0;
        ++b;
    }
    // Within the rows of the lines taken, give or take a line unit.
    bool InsideRows(const TChordLine& l) const {
        return std::max(0, lowestTop - page.u) < l.top &&
               l.Bottom() < std::min(highestBottom + page.u, page.height);
    }

    void Run() {
        while (b < Count()) {
            if (n == 0 || n > G)
                SkipStrayLines();
            SkipWorseNeighbours();
            if (!TakeNext())
                break;
            a = b;
            ++b;
        }
    }

    // Before the grid has begun (or once it has too many strings), a line too close to the last one is
    // dropped unless it is a spacing or more away, a spacing give or take a line unit, shares the last
    // one's rows, or both lie within the grid's rows; the search stops two spacings and two units on.
    void SkipStrayLines() {
        const int u = page.u;
        for (;;) {
            bool keep = false;
            if (Dx(b) < J - std::max(u, J / 2))
                keep = false;
            else if (Dx(b) >= 2 * J || std::abs(Dx(b) - J) < u || ShareRows(lines[a], lines[b]))
                keep = true;
            else
                keep = n >= 2 && InsideRows(lines[a]) && InsideRows(lines[b]);
            if (keep || b + 1 >= Count())
                break;
            DropNext();
            if (Dx(b) - 2 * J > 2 * u)
                break;
        }
    }

    // The next line gives way to the one after it when that one lies above the grid (a label), when the
    // one after sits closer to a spacing away, or as close and nearer the last line's height.
    void SkipWorseNeighbours() {
        const int u = page.u;
        if (n >= 2 && lines[b].Bottom() + u < lines[a].top && b + 1 < Count())
            DropNext();
        if (b + 1 < Count()) {
            const int offB = std::abs(Dx(b) - J);
            const int offC = std::abs(Dx(b + 1) - J);
            if (offC < offB && offC < std::min(J / 2, 2 * u))
                DropNext();
        }
        if (b + 1 < Count()) {
            const int offB = std::abs(Dx(b) - J);
            const int offC = std::abs(Dx(b + 1) - J);
            const int ha = lines[a].height;
            if (offC <= offB && std::abs(lines[b + 1].height - ha) < std::abs(lines[b].height - ha))
                DropNext();
        }
    }

    // Takes the next line: false when the grid ends before it. Two spacings away, early in the grid, it
    // counts the missing line between; a gap too wide at the grid's ends, or an uneven one in a long grid,
    // ends it; from six gaps on the grid ends where the gap to the next line is narrow or white.
    bool TakeNext() {
        const int u = page.u;
        bool take = false;
        if (n < 4 && std::abs(Dx(b) - 2 * J) < u) {
            ++n; // the missing line counts
            take = true;
        }
        if (!take) {
            const bool wideGap = (n == G || G < 0 || n == 0) && Dx(b) - J > std::max((J + 1) / 3, u);
            const bool uneven = n >= 5 && std::abs(Dx(b) - J) > std::max((J + 2) / 4, u);
            if (wideGap || uneven)
                return false;
        }
        ++n;
        lowestTop = std::min(lowestTop, lines[a].top);
        highestBottom = std::max(highestBottom, lines[a].Bottom());
        if (n >= 6 && EndsBeforeNext()) {
            --n;
            return false;
        }
        return true;
    }

    // The grid ends before the next line when the gap to it is narrower than a grid's (a spacing less a
    // line unit, or two thirds of it), or when columns of the gap are white over both lines' rows.
    bool EndsBeforeNext() const {
        const int u = page.u;
        const TChordLine& la = lines[a];
        const TChordLine& lb = lines[b];
        const int gapLeft = la.x + la.width;
        const int w = lb.x - gapLeft;
        if (w <= std::min(J - u, 2 * J / 3))
            return true;
        const TShortRect span =
            page.Clip(la.x, std::min(la.top, lb.top), lb.x + lb.width, std::max(la.Bottom(), lb.Bottom()));
        int f = 0;
        if (span.right > span.left && span.bottom > span.top) {
            int mn = 0, mx = 0, me = 0;
            page.rle.ProfileColumns(span, &mn, &mx, &me, profile);
            for (int c = std::max<int>(gapLeft, span.left); c < lb.x && c < span.right; ++c)
                if (profile[c - span.left] == 0)
                    ++f;
        }
        return (f > 0 && std::abs(Dx(b) - J) >= (u + 1) / 4) || f >= (w - f) / 2;
    }
};

// The box of a grid's lines [first, last] that stayed, its bottom kept a line unit and a half above the
// stave's top line.
TShortRect GridBox(const std::vector<TChordLine>& lines, size_t first, size_t last, const TStaveRecord* stave,
                   int u) {
    int gridTop = 32767;
    int gridBottom = 0;
    for (size_t k = first; k <= last; ++k)
        if (lines[k].width > 0 || lines[k].height > 0) {
            gridTop = std::min(gridTop, lines[k].top);
            gridBottom = std::max(gridBottom, lines[k].Bottom());
        }
    int32_t at[6] = {lines[first].x};
    CPageRecognizer::GetStaveLinesAtX(at, stave);
    gridBottom = std::min<int>(gridBottom, at[1] - u / 2 - u);
    TShortRect box;
    SetShortRect(&box, lines[first].x, gridTop, lines[last].x + lines[last].width, gridBottom);
    return box;
}

// Appends a diagram's box to the chord-diagram list: false when the list is full.
bool AppendDiagram(int16_t* diagrams, const TShortRect& box) {
    if (diagrams[0] + 4 > kDiagramListWords)
        return false;
    int16_t* entry = diagrams + diagrams[0];
    entry[0] = box.left;
    entry[1] = box.top;
    entry[2] = box.right;
    entry[3] = box.bottom;
    diagrams[0] = static_cast<int16_t>(diagrams[0] + 4);
    return true;
}

// A fret line is a row mostly ink: five eighths of the grid's width, or a quarter of the way from the
// mean count to the fullest when that is more. A string line is a column over five eighths of its height.
int FretRowThreshold(int width, int mean, int maximum) {
    return std::max(width - width / 8 - width / 4, mean + (maximum - mean) / 4);
}
int StringColumnThreshold(int height) {
    return height - height / 8 - height / 4;
}

// What cannot be a diagram: fewer than four frets or frets reaching into the stave's second line; a
// top fret inside the stave above; seven or more strings spanning two staves' height (a barline group);
// four strings of uneven spacing; three strings or fewer.
bool CouldBeDiagram(const std::vector<TGridLine>& frets, const std::vector<TGridLine>& strings,
                    const TStaveRecord& stave, const TStaveRecord* previous, int S) {
    const int staveHeight = stave.samples[0].y[4] - stave.samples[0].y[0];
    if (frets.size() < 4 || frets.back().start > stave.samples[0].y[1])
        return false;
    if (previous && previous->sampleCount > 0 && frets.front().start < previous->samples[0].y[3])
        return false;
    if (strings.size() >= 7 && strings.back().end - strings.front().start >= 2 * staveHeight)
        return false;
    if (strings.size() == 4 &&
        (strings[2].Centre() - strings[1].Centre()) - (strings[1].Centre() - strings[0].Centre()) >= S / 2)
        return false;
    return strings.size() > 3;
}

// A grid drawn open at the bottom gets its last fret line where most strings end: all but a quarter of
// them run on by half a fret or more below the last fret line, and the new line lies at their mean end.
void CloseOpenBottom(const TChordPage& page, const std::vector<TGridLine>& strings,
                     std::vector<TGridLine>* frets) {
    const int meanFret =
        (frets->back().Centre() - frets->front().Centre()) / static_cast<int>(frets->size() - 1);
    const int middle = frets->back().Centre();
    int reaching = 0;
    int reach = 0;
    for (const TGridLine& string : strings) {
        int16_t y = static_cast<int16_t>(middle);
        int16_t end = 0;
        if (page.rle.GetRunInColumn(string.Centre(), &y, &end) == kRunInk && end - middle >= meanFret / 2) {
            ++reaching;
            reach += end - middle;
        }
    }
    const int n = static_cast<int>(strings.size());
    if (reaching > 0 && reaching >= (n + 1) - (n + 2) / 4 && frets->size() < kMaxGridLines) {
        const int row = middle + (reach + reaching / 2) / reaching;
        frets->push_back({row, row + 1});
    }
}

// The longest ink row across a string's columns in rows [top, bottom): its width, its ends in *l, *r.
int InkAcross(const TChordPage& page, const TGridLine& string, int top, int bottom, int* l, int* r) {
    const TShortRect cell = page.Clip(string.start, top, string.end, bottom);
    if (IsEmptyBox(cell))
        return 0;
    TLinePoint a, b;
    page.rle.TraceLongestHorizontalLine(cell, 0, &a, &b);
    *l = a.x;
    *r = b.x;
    return b.x - a.x;
}

// The rows of cell k (between frets k and k + 1) where a finger dot is measured, a quarter of the cell
// (at least half a line unit) in from both frets; false for a cell two line units high or less.
bool OpenCellRows(const std::vector<TGridLine>& frets, int k, int u, int* top, int* bottom) {
    const int h = frets[k + 1].start - frets[k].end;
    if (h <= 2 * u)
        return false;
    const int m = std::max((h + 2) / 4, (u + 1) / 2);
    *top = frets[k].end + m;
    *bottom = frets[k + 1].start - m;
    return true;
}

// The rows a finger dot of cell k is looked for in: the open cell's; for a cell the dot fills (its frets
// hidden under it) the rows from fret k to the fret after next, a quarter in from both; none for a cell
// of frets a line unit apart, one line drawn twice.
bool DotRows(const std::vector<TGridLine>& frets, int k, int u, int* top, int* bottom) {
    if (OpenCellRows(frets, k, u, top, bottom))
        return true;
    const int h = frets[k + 1].start - frets[k].end;
    if (h <= u && std::abs(frets[k + 1].start - frets[k].start) <= 2 * u)
        return false;
    *top = frets[k].start;
    *bottom = k + 2 < static_cast<int>(frets.size()) ? frets[k + 2].start : frets[k + 1].end;
    const int m = std::max((*bottom - *top + 2) / 4, u);
    *top += m;
    *bottom -= m;
    return true;
}

// The width a finger dot exceeds: half as much again as the strings' mean width, or a third of the
// mean of the ink found across the strings in the open cells that is wider than that and narrower than
// the string spacing `spread` (two or more of them).
int DotWidthFloor(const TChordPage& page, const std::vector<TGridLine>& strings,
                  const std::vector<TGridLine>& frets, int spread) {
    const int n = static_cast<int>(strings.size());
    int w = 0;
    for (const TGridLine& string : strings)
        w += string.end - string.start;
    w = (w + (n + 2) / 2) / n;
    int sum = 0;
    int counted = 0;
    for (const TGridLine& string : strings)
        for (int k = 0; k + 1 < static_cast<int>(frets.size()); ++k) {
            int top = 0, bottom = 0;
            if (!OpenCellRows(frets, k, page.u, &top, &bottom))
                continue;
            int l = 0, r = 0;
            const int e = InkAcross(page, string, top, bottom, &l, &r);
            if (e < spread && e >= w + (w + 1) / 2) {
                sum += e;
                ++counted;
            }
        }
    if (counted >= 2)
        w = std::max(w, (sum + (counted + 1) / 2) / (3 * counted));
    return w;
}

// Finger dots: each string's widest ink in a cell that is wider than a dot's floor `w` and reaches less
// than three quarters of the spacing `spread` beyond the string on either side marks the string played
// at that fret.
void ReadFingerDots(const TChordPage& page, const std::vector<TGridLine>& strings,
                    const std::vector<TGridLine>& frets, int w, int spread, CGuitarChordData* record) {
    const int cells = static_cast<int>(frets.size()) - 1;
    for (int j = 0; j < static_cast<int>(strings.size()); ++j) {
        const TGridLine& string = strings[j];
        int widest = 0;
        for (int k = 0; k < cells; ++k) {
            int top = 0, bottom = 0;
            if (!DotRows(frets, k, page.u, &top, &bottom))
                continue;
            int l = 0, r = 0;
            const int e = InkAcross(page, string, top, bottom, &l, &r);
            if (e > w + (w + 1) / 2 + 1 && string.start - l < 3 * spread / 4 &&
                r - string.end < 3 * spread / 4 && e > widest) {
                widest = e;
                record->strings[j] =
                    static_cast<uint16_t>(CGuitarChordData::kMarkPlayed | std::min(k + 1, 15));
            }
        }
    }
}

// A barre: a straight stroke at least seven eighths of a spacing `S` long, in the band of a spacing and
// a half above the nut, no thicker than two line units, whose ends turn down by half a unit or more;
// it runs from the string nearest its left end to the one nearest its right end.
void ReadBarre(const TChordPage& page, const TShortRect& grid, int nut, int S,
               const std::vector<TGridLine>& strings, CGuitarChordData* record) {
    const int u = page.u;
    const TShortRect band = page.Clip(grid.left, nut - u - S - S / 2, grid.right, nut - u);
    if (IsEmptyBox(band))
        return;
    TLinePoint a, b;
    page.rle.TraceLongestHorizontalLine(band, 0, &a, &b);
    auto runBelow = [&](int x, int y) {
        int16_t top = static_cast<int16_t>(y);
        int16_t end = 0;
        return page.rle.GetRunInColumn(x, &top, &end) == kRunInk ? end - y : 0;
    };
    auto thickness = [&](int x, int y) {
        int16_t start = static_cast<int16_t>(y);
        int16_t end = 0;
        return page.rle.GetRunInColumn(x, &start, &end) == kRunInk ? end - start : 0;
    };
    const int length = b.x - a.x;
    const int middle = (a.x + b.x) / 2;
    if (length < S - S / 8 || thickness(middle, (a.y + b.y) / 2) > 2 * u ||
        runBelow(a.x, a.y) < (u + 1) / 2 || runBelow(b.x - 1, b.y) < (u + 1) / 2)
        return;
    int first = 0;
    int last = 0;
    for (int j = 1; j < static_cast<int>(strings.size()); ++j) {
        if (std::abs(strings[j].end - a.x) < std::abs(strings[first].end - a.x))
            first = j;
        if (std::abs(strings[j].start - b.x) < std::abs(strings[last].start - b.x))
            last = j;
    }
    if (last > first)
        record->strings[first] =
            static_cast<uint16_t>(record->strings[first] | CGuitarChordData::kBarreStart |
                                  (last << CGuitarChordData::kBarreEndShift));
}

} // namespace

int CChordDiagramStage::InsertFoundBox(const TShortRect& box, int16_t* list) {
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

int CChordDiagramStage::RecognizeChordDiagrams(int staveNumber, const TStaveTriple& staves,
                                               int16_t* const chord[10], const TShortRect boxes[4]) {
    const TStaveRecord* previous = staves[0];
    const TStaveRecord* stave = staves[1];
    if (!stave || stave->sampleCount <= 0)
        return 1;
    const int s = std::max<int>(stave->spacing, 1);
    const TChordPage page{rle_, Width(), Height(), std::max<int>(lineUnit_, 1)};
    int32_t left[6] = {stave->left};
    int32_t right[6] = {stave->right};
    CPageRecognizer::GetStaveLinesAtX(left, stave);
    CPageRecognizer::GetStaveLinesAtX(right, stave);

    // 1. The search box above the stave, below the stave above.
    TShortRect search = ChordSearchBox(page, *stave, previous, boxes[1].top, left, right, s);
    if (search.right - search.left < 3 || search.bottom <= search.top)
        return 1;

    // 2a. Vertical line candidates: stretches of columns over two spaces tall, cut into their lines where
    // the counts rise and fall by more than two thirds of a space.
    int16_t* P = chord[4];
    int minimum = 0, maximum = 0, mean = 0;
    ProfileColumnsOf(search, &minimum, &maximum, &mean, P);
    const TColumnCounts column{P, search.left};
    std::vector<TChordLine> lines =
        CutIntoLines(column, search, TallStretches(column, search, s / 4 + 2 * s), 2 * s / 3, page.u);

    // 2b, 2c. Each line's rows and columns from its ink, above the stave's top line.
    search.bottom = static_cast<int16_t>(std::min<int>(search.bottom, std::min(left[1], right[1]) - page.u));
    for (TChordLine& line : lines)
        FitLineToInk(page, search, P, &line);

    // 3. Grids from the lines; 4. every diagram's area is kept from the stem search.
    int16_t* diagrams = chord[6];
    diagrams[1] = diagrams[0];
    GroupChordDiagramLines(staveNumber, staves, lines, diagrams);
    FileDiagramAreas(diagrams, localizer_);
    return 1;
}

int CChordDiagramStage::ChordLineSpacing(const std::vector<TChordLine>& lines, size_t from, int s) const {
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

int CChordDiagramStage::GroupChordDiagramLines(int staveNumber, const TStaveTriple& staves,
                                               std::vector<TChordLine>& lines, int16_t* diagrams) {
    const int s = std::max<int>(staves[1]->spacing, 1);
    const TChordPage page{rle_, Width(), Height(), std::max<int>(lineUnit_, 1)};
    const int G = fretboardStrings_ - 1;
    int found = 0;
    for (size_t i = 0; i + 1 < lines.size();) {
        int J = ChordLineSpacing(lines, i, s);
        // Without a clear spacing under one and three quarter spaces, the stave's spacing stands in.
        if (!(J > 0 && J < s + s / 4 + s / 2))
            J = s;
        TGridWalk walk{lines, page, profile_, J, G, i, i + 1};
        walk.Run();
        // A grid has exactly the configured number of strings.
        if (walk.n != G && G >= 0) {
            ++i;
            continue;
        }
        TShortRect box = GridBox(lines, i, walk.a, staves[1], page.u);
        if (box.bottom > box.top && ReadChordDiagram(staveNumber, &box, J, staves) &&
            AppendDiagram(diagrams, box))
            ++found;
        i = walk.a + 1;
    }
    return found;
}

int CChordDiagramStage::ReadChordDiagram(int staveNumber, TShortRect* box, int spacing,
                                         const TStaveTriple& staves) {
    const TStaveRecord* stave = staves[1];
    const TStaveRecord* previous = staves[0];
    if (!stave || stave->sampleCount <= 0)
        return 0;
    const TChordPage page{rle_, Width(), Height(), std::max<int>(lineUnit_, 1)};
    const int u = page.u;
    const int S = std::max(spacing, 1);
    const TShortRect grid = ClippedBox(box->left, box->top, box->right, box->bottom);
    const int width = grid.right - grid.left;
    const int height = grid.bottom - grid.top;
    if (width <= 0 || height <= 0)
        return 0;
    int16_t* P = profile_;
    int minimum = 0, maximum = 0, mean = 0;

    // 1, 2. Fret lines are rows, string lines columns, that are mostly ink.
    ProfileRowsOf(grid, &minimum, &maximum, &mean, P);
    std::vector<TGridLine> frets =
        GridLinesOf(P, height, grid.top, FretRowThreshold(width, mean, maximum), false);
    ProfileColumnsOf(grid, &minimum, &maximum, &mean, P);
    std::vector<TGridLine> strings = GridLinesOf(P, width, grid.left, StringColumnThreshold(height), true);

    // 3. What cannot be a diagram; 4. a grid open at the bottom closed, the lines evened out.
    if (!CouldBeDiagram(frets, strings, *stave, previous, S))
        return 0;
    CloseOpenBottom(page, strings, &frets);
    RegulariseGridLines(frets, height, u);
    RegulariseGridLines(strings, height, u);
    const int n = static_cast<int>(strings.size());
    // The record holds at most kMaxRecordCount strings and frets.
    if (n < 2 || n > kMaxRecordCount || frets.size() < 2 || static_cast<int>(frets.size()) > kMaxRecordCount)
        return 0;

    // 5. Finger dots: ink across a string in a cell, wider than the string and narrower than the gap
    // to the next one.
    const int spread = (strings.back().end - strings.front().start + (n + 2) / 2) / (n - 1);
    CGuitarChordData record;
    ReadFingerDots(page, strings, frets, DotWidthFloor(page, strings, frets, spread), spread, &record);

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
    ReadBarre(page, grid, nut, S, strings, &record);

    // 8. The record goes to the guitar-chord manager.
    record.SetCounts(n, static_cast<int>(frets.size()));
    const std::array<uint8_t, CGuitarChordData::kSize> bytes = record.ToBytes();
    TGuitarChordRecord out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    localizer_.guitarChords.AddChord(staveNumber, {box->left, box->top, box->right, box->bottom}, out);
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
bool CChordDiagramStage::IsOpenStringMark(int start, int end, int nut, int S, bool outer, int* r1Out) const {
    const int u = std::max<int>(lineUnit_, 1);
    const TShortRect band = ClippedBox(start - u, nut - u - S, end + u, nut);
    const int rows = band.bottom - band.top;
    if (rows <= 0 || band.right <= band.left)
        return false;
    int16_t* P = profile_;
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
    if (!FindRingBottomRun(rle_, band, lowest, (start + end) / 2, &l, &e))
        return false;
    TRingOutline ring;
    // A ring is no wider than one and a half string spacings and no taller than two.
    if (!TraceRing(rle_, lowest, l, e, std::max(0, lowest - 2 * S), 3 * S / 2, &ring) ||
        !RingFitsString(ring, start, end, nut, S, outer))
        return false;
    *r1Out = ring.r1;
    return true;
}

} // namespace recognition
