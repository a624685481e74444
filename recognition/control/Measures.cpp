// Systems and measures: the barline tables become barlines of the page score's lines. The lines that make
// one barline (double, final, repeat) merge into one entry with a style, every inner barline cuts its
// line's measure column, and each stave's block is rewritten so that entry k is the k-th barline.
#include "recognition/control/BarlineMergeRules.h"
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace recognition {

CPageMeasureLines::CPageMeasureLines(const TPageRecord& page) {
    const int staves = std::clamp(page.staveCount, 0, kMaxStaves);
    for (int s = 0; s < staves;) {
        int n = 1;
        while (s + n - 1 < staves - 1 && (page.staves[s + n - 1].connection & kStaveJoinedBelow))
            ++n;
        TLine line;
        int minLeft = 32767;
        for (int i = 0; i < n; ++i) {
            const TStaveRecord& st = page.staves[s + i];
            const TStaveSample& first = st.samples[0];
            const TStaveSample& last = st.samples[std::max(st.sampleCount - 1, 0)];
            TRecogStave rs;
            rs.left = static_cast<int16_t>(first.x);
            rs.top = static_cast<int16_t>(first.y[0]);
            rs.right = static_cast<int16_t>(last.x);
            rs.bottom = static_cast<int16_t>(first.y[4]);
            rs.staveIndex = static_cast<int16_t>(s + i);
            line.staves.push_back(rs);
            minLeft = std::min<int>(minLeft, rs.left);
            line.width = last.x - first.x;
        }
        line.left = line.staves.front().left;
        (void)minLeft;
        line.barlines.push_back({0, kStyleSingle});
        line.barlines.push_back({std::max(line.width, 1), kStyleSingle});
        lines_.push_back(std::move(line));
        s += n;
    }
}

int CPageMeasureLines::CountLineStaves(int line) const {
    if (line < 0 || line >= CountLines())
        return 0;
    return static_cast<int>(lines_[line].staves.size());
}

const TRecogStave* CPageMeasureLines::GetLineStave(int line, int item) const {
    if (item < 0 || item >= CountLineStaves(line))
        return nullptr;
    return &lines_[line].staves[item];
}

int CPageMeasureLines::SplitColumnAt(int line, int x) {
    if (line < 0 || line >= CountLines())
        return -1;
    TLine& l = lines_[line];
    const TRecogStave& first = l.staves.front();
    const int d = (first.bottom - first.top) / 2;
    for (size_t c = 0; c + 1 < l.barlines.size(); ++c) {
        const int from = l.barlines[c].x;
        const int to = l.barlines[c + 1].x;
        if (x < from || x >= to)
            continue;
        if (x - from < d)
            return from;
        if (to - x < d)
            return to;
        l.barlines.insert(l.barlines.begin() + static_cast<long>(c) + 1, {x, kStyleSingle});
        return x;
    }
    return -1;
}

void CPageMeasureLines::SetBarlineStyle(int line, int barline, int style) {
    if (line < 0 || line >= CountLines())
        return;
    for (TBarlineMark& mark : lines_[line].barlines)
        if (mark.x == barline)
            mark.style = style;
}

namespace {

// Lines of one barline stand closer than this many U apart (left edge to left edge).
constexpr int kBarlineGroupUnits = 8;
// An entry whose right edge lies more than this many U left of a stave's start stands before the stave.
constexpr int kBeforeStaveUnits = 2;
// The first entry within this many U of the first stave's start is the opening barline.
constexpr int kOpeningBarlineUnits = 4;
// A gap this many U wide after the opening barline ends it outright; one of kWideGapUnits ends it when
// enough staves show it.
constexpr int kOpeningEndGapUnits = 5;
constexpr int kWideGapUnits = 3;
// One stave of a line as the walk sees it: where the page score locates it, where its stave record starts
// and its block of the barline table.
struct TLineStave {
    const TRecogStave* located = nullptr;
    int recordLeft = 0;
    int16_t* block = nullptr;
    int Count() const { return std::clamp<int>(block[kHeaderCount], 0, kBarlineEntries); }
    int16_t* Entry(int index) const { return BlockEntry(block, index); }
    TBarlineEntry Read(int index) const { return ReadEntry(Entry(index)); }
};

// A merged barline's span on one stave, and whether it took two lines.
struct TMergedSpan {
    int left = 0;
    int right = 0;
    bool pair = false;
};

// Walks one line's staves through their barline blocks, merging the lines of each barline into one entry
// and cutting the line's measure columns. `code` carries the last code across barlines and lines: a pair of
// lines that matches no rule keeps the code before it.
class CMeasureWalk {
public:
    CMeasureWalk(IRecogLines& lines, int line, std::vector<TLineStave> staves, int unit, int& code)
        : lines_(lines), line_(line), staves_(std::move(staves)), U_(unit), code_(code),
          count_(staves_.front().Count()) {}

    void Run() {
        const int firstInner = FirstInnerEntry();
        for (const TLineStave& stave : staves_)
            stave.block[kHeaderFirstInner] = static_cast<int16_t>(firstInner);
        int written = firstInner;
        if (HasOpeningBarline()) {
            WriteOpeningBarline(firstInner);
            written = firstInner + 1;
        }
        written = SkipLinesOfOpening(written);
        int next = written + 1;
        while (next < count_)
            MergeNextBarline(written, next);
        if (next == count_ && count_ >= 2)
            WriteClosingBarline(written++);
        for (const TLineStave& stave : staves_)
            stave.block[kHeaderCount] = static_cast<int16_t>(std::min(written, kBarlineEntries));
    }

private:
    // The first entry that no stave has wholly left of its start: entries before it are brackets and the
    // like drawn ahead of the system.
    int FirstInnerEntry() const {
        int entry = 1;
        for (; entry < count_; ++entry) {
            bool before = false;
            for (const TLineStave& stave : staves_)
                before |= stave.recordLeft - stave.Read(entry).right > kBeforeStaveUnits * U_;
            if (!before)
                break;
        }
        return entry;
    }

    bool HasOpeningBarline() const {
        const TLineStave& first = staves_.front();
        return count_ > 1 && first.Read(1).left - first.recordLeft < kOpeningBarlineUnits * U_;
    }

    // The opening barline moves onto the located stave's left end, keeping its width and the first line's
    // height.
    void WriteOpeningBarline(int entry) {
        for (const TLineStave& stave : staves_) {
            if (stave.Count() <= std::max(1, entry))
                continue;
            const TBarlineEntry line = stave.Read(entry);
            const TBarlineEntry first = stave.Read(1);
            const int start = stave.located->left;
            const TWidened span = WidenToLeast(0, line.right - line.left + 1, U_);
            SetEntryBox(stave.Entry(entry), start + span.left, first.top, start + span.right, first.bottom);
        }
    }

    // Lines close after the opening barline belong to it: the walk starts after them. A wide gap on any
    // stave, or a fairly wide one on over a quarter of them, ends the opening.
    int SkipLinesOfOpening(int entry) const {
        const int staveCount = static_cast<int>(staves_.size());
        for (; entry < count_ && entry >= 2; ++entry) {
            int largest = -32768;
            int wide = 0;
            for (const TLineStave& stave : staves_) {
                if (stave.Count() <= entry)
                    continue;
                const int gap = stave.Read(entry).left - stave.Read(entry - 1).right;
                largest = std::max(largest, gap);
                wide += gap >= kWideGapUnits * U_;
            }
            if (largest >= kOpeningEndGapUnits * U_ ||
                (largest >= kWideGapUnits * U_ && wide > ((staveCount + 2) >> 2)))
                break;
        }
        return entry;
    }

    bool Close(const TBarlineEntry& earlier, const TBarlineEntry& later) const {
        return later.left - earlier.left < kBarlineGroupUnits * U_;
    }

    // One barline of every stave: the lines at `next - 1` (and `next`, when they stand close) merge into
    // entry `written`. A stave where three close lines follow moves `next` on for the staves after it too.
    void MergeNextBarline(int& written, int& next) {
        bool pair = false;
        for (size_t k = 0; k < staves_.size(); ++k) {
            const TLineStave& stave = staves_[k];
            const int count = stave.Count();
            if (count <= next)
                continue;
            if (next >= 3 && next + 1 < count && Close(stave.Read(next - 1), stave.Read(next)) &&
                Close(stave.Read(next), stave.Read(next + 1)))
                ++next;
            if (next >= count)
                continue;
            const TMergedSpan merged = MergeAt(stave, next);
            pair |= merged.pair;
            if (k == 0)
                CutColumn(merged.left - stave.located->left, code_);
            WriteMerged(stave, written, next, merged);
        }
        ++written;
        next += pair ? 2 : 1;
    }

    // The span of the barline whose last line is entry `at` (or `at - 1` when it stands alone), setting the
    // code from the kinds of its lines.
    TMergedSpan MergeAt(const TLineStave& stave, int at) {
        const TBarlineEntry current = stave.Read(at);
        const TBarlineEntry previous = stave.Read(at - 1);
        if (at > 2 && Close(stave.Read(at - 2), previous) && Close(previous, current)) {
            const TBarlineEntry first = stave.Read(at - 2);
            if (BarWeightOf(first.kind) == kBarThin && BarWeightOf(previous.kind) == kBarThick &&
                BarWeightOf(current.kind) == kBarThin)
                code_ = kCodeThinThickThin;
            return {first.left, current.right, true};
        }
        if (Close(previous, current)) {
            const int code = PairBarlineCode(previous.kind, current.kind, current.left - previous.right, U_);
            if (code != 0)
                code_ = code;
            return {previous.left, current.right, true};
        }
        code_ = IsMeasuredBar(previous.kind) ? kCodeMeasured : kCodePlain;
        return {previous.left, previous.right, false};
    }

    // Cuts the line's column at x (from the first stave's left end) and gives the barline there its style.
    void CutColumn(int x, int code) {
        const int barline = lines_.SplitColumnAt(line_, x);
        const int style = BarlineStyleOfCode(code);
        if (barline >= 0 && style != kStyleSingle)
            lines_.SetBarlineStyle(line_, barline, style);
    }

    // The merged barline takes the first line's height and kind and at least the least width.
    void WriteMerged(const TLineStave& stave, int written, int at, const TMergedSpan& merged) {
        const int start = stave.located->left;
        const TBarlineEntry first = stave.Read(at - 1);
        const TWidened span = WidenToLeast(merged.left - start, merged.right - start, U_);
        WriteEntry(stave.Entry(written),
                   {start + span.left, first.top, start + span.right, first.bottom, first.kind});
    }

    // The closing barline, centred on the stave's end when it stands there (within an eighth of the stave's
    // height). A system may end without one (the next begins with a repeat, or the line breaks inside a
    // measure): then the last line is an inner barline, and the cut answers the column's own end where it
    // is not.
    void WriteClosingBarline(int written) {
        const int last = count_ - 1;
        const TLineStave& front = staves_.front();
        if (front.Count() > last) {
            const TBarlineEntry line = front.Read(last);
            CutColumn(line.left - front.located->left, IsMeasuredBar(line.kind) ? kCodeMeasured : kCodePlain);
        }
        for (const TLineStave& stave : staves_) {
            if (stave.Count() <= last)
                continue;
            const TRecogStave& located = *stave.located;
            int16_t* entry = stave.Entry(last);
            if (std::abs(located.right - entry[kEntryRight]) < ((located.bottom - located.top) >> 3)) {
                const int halfWidth = (entry[kEntryRight] - entry[kEntryLeft]) >> 1;
                entry[kEntryLeft] = static_cast<int16_t>(located.right - halfWidth);
                entry[kEntryRight] = static_cast<int16_t>(located.right + halfWidth);
            }
            if (written != last)
                std::copy(entry, entry + kBarlineEntryWords, stave.Entry(written));
        }
    }

    IRecogLines& lines_;
    const int line_;
    const std::vector<TLineStave> staves_;
    const int U_;
    int& code_;
    const int count_; // entries of the first stave's block, which every stave's walk follows
};

// The staves of one line that the page record holds, each with its barline block.
std::vector<TLineStave> CollectLineStaves(const IRecogLines& lines, int line, const TPageRecord& page,
                                          TBarlineTable& table) {
    const int staves = std::clamp(page.staveCount, 0, kMaxStaves);
    std::vector<TLineStave> found;
    for (int item = 0; item < lines.CountLineStaves(line); ++item) {
        const TRecogStave* located = lines.GetLineStave(line, item);
        if (!located || located->staveIndex < 0 || located->staveIndex >= staves)
            continue;
        found.push_back({located, page.staves[located->staveIndex].left, table.Block(located->staveIndex)});
    }
    return found;
}

} // namespace

int CBarlineStage::BuildSystemsAndMeasures(IRecogLines& lines, int endingsOption) {
    (void)endingsOption;
    if (!page_)
        return 0;
    HarmonizeSystemBarlines(&lines);
    int code = kCodePlain; // no barline examined yet: a single one
    for (int line = 0; line < lines.CountLines(); ++line) {
        std::vector<TLineStave> staves = CollectLineStaves(lines, line, *page_, barlines);
        if (!staves.empty())
            CMeasureWalk(lines, line, std::move(staves), lineUnit_, code).Run();
    }
    AdjustFirstBarlines(lines);
    return 1;
}

int FindBarlinesAndMeasures(CPageRecognizer& recognizer, IRecogLines& lines) {
    if (!recognizer.GetBarlines())
        return 0;
    return recognizer.BuildSystemsAndMeasures(lines) ? 1 : 0;
}

} // namespace recognition
