#include "tools/pagestruct/BarlineOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace recognition;

namespace pagestruct {

namespace {

struct TFoundBarline {
    int x = 0;
    int style = kStyleSingle;
};

// The barlines of a line: the rewritten entries of its first stave, each with the style of the column edge
// it made (edges lie within half a stave height of the line they were cut at).
std::vector<TFoundBarline> LineBarlines(CPageRecognizer& recognizer, const CPageMeasureLines::TLine& line) {
    std::vector<TFoundBarline> found;
    const TRecogStave& first = line.staves.front();
    int16_t* block = recognizer.Barlines().Block(first.staveIndex);
    const int count = std::clamp<int>(block[0], 0, kBarlineEntries);
    const int d = (first.bottom - first.top) / 2;
    // Every line's block starts with a barline at the staves' left end; it is printed only where a line
    // stands there on the page (a system's connecting line), not where the measures merely begin.
    const TStaveRecord& stave = recognizer.PageRecord().staves[first.staveIndex];
    const bool openingLine = (stave.connection & (kStaveLeftLine | kStaveJoinedBelow)) != 0;
    for (int e = 1; e < count; ++e) {
        const int16_t* entry = BlockEntry(block, e);
        if (e == 1 && !openingLine && std::abs(entry[0] - stave.left) <= 2 * recognizer.LineUnit())
            continue;
        TFoundBarline barline{entry[0], kStyleSingle};
        for (const auto& mark : line.barlines)
            if (std::abs(line.left + mark.x - entry[0]) <= d || std::abs(line.left + mark.x - entry[2]) <= d)
                barline.style = std::max(barline.style, mark.style);
        found.push_back(barline);
    }
    return found;
}

} // namespace

void PrintBarlinesAndMeasures(CPageRecognizer& recognizer, const CPageMeasureLines& lines) {
    for (int g = 0; g < lines.CountLines(); ++g) {
        const auto& line = lines.Line(g);
        const int firstStave = line.staves.front().staveIndex;
        const int lastStave = line.staves.back().staveIndex;
        for (const TFoundBarline& barline : LineBarlines(recognizer, line))
            std::printf("barline\t%d\t%d\t%s\t%d\t%d\n", g, barline.x, BarlineStyleName(barline.style),
                        firstStave, lastStave);
        for (size_t m = 0; m + 1 < line.barlines.size(); ++m)
            std::printf("measure\t%d\t%zu\t%d\t%d\n", g, m, line.left + line.barlines[m].x,
                        line.left + line.barlines[m + 1].x);
    }
}

void DrawBarlinesAndMeasures(CPageCanvas& canvas, CPageRecognizer& recognizer,
                             const CPageMeasureLines& lines) {
    const int pen = std::max(1, recognizer.LineUnit() / 2);
    const TPageRecord& record = recognizer.PageRecord();
    for (int g = 0; g < lines.CountLines(); ++g) {
        const auto& line = lines.Line(g);
        const TStaveRecord& top = record.staves[line.staves.front().staveIndex];
        const TStaveRecord& bottom = record.staves[line.staves.back().staveIndex];
        const int y0 = top.samples[0].y[0];
        const int y1 = bottom.samples[0].y[4];
        for (const TFoundBarline& barline : LineBarlines(recognizer, line)) {
            canvas.SetPen({220, 0, 220}, barline.style == kStyleSingle ? 2 * pen : 5 * pen);
            canvas.Line(barline.x, y0 - 3 * pen, barline.x, y1 + 3 * pen);
        }
        canvas.SetPen({255, 140, 0}, 2 * pen);
        for (size_t m = 0; m + 1 < line.barlines.size(); ++m) {
            const int from = line.left + line.barlines[m].x;
            const int to = line.left + line.barlines[m + 1].x;
            const int y = y0 - 6 * pen - static_cast<int>(m % 2) * 3 * pen;
            canvas.Line(from + pen, y, to - pen, y);
        }
    }
}

} // namespace pagestruct
