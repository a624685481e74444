// Systems and measures: the barline tables become barlines of the page score's lines. The lines that make
// one barline (double, final, repeat) merge into one entry with a style, every inner barline cuts its
// line's measure column, and each stave's block is rewritten so that entry k is the k-th barline.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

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

int CBarlineStage::BuildSystemsAndMeasures(IRecogLines& lines, int endingsOption) {
    (void)endingsOption;
    if (!page_)
        return 0;
    HarmonizeSystemBarlines(&lines);
    const int U = lineUnit_;
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    int code = 128; // the code of the previous examination; none yet gives a single barline
    for (int g = 0; g < lines.CountLines(); ++g) {
        const int N = lines.CountLineStaves(g);
        std::vector<const TRecogStave*> located;
        std::vector<int16_t*> blocks;
        for (int k = 0; k < N; ++k) {
            const TRecogStave* rs = lines.GetLineStave(g, k);
            if (!rs || rs->staveIndex < 0 || rs->staveIndex >= staves)
                continue;
            located.push_back(rs);
            blocks.push_back(barlines.Block(rs->staveIndex));
        }
        if (located.empty())
            continue;
        const int n = static_cast<int>(located.size());
        auto count = [](const int16_t* b) { return std::clamp<int>(b[0], 0, kBarlineEntries); };
        auto E = [](int16_t* b, int e) { return BlockEntry(b, e); };
        auto leftEnd = [&](int k) { return page_->staves[located[k]->staveIndex].left; };
        const int c = count(blocks[0]);

        // The first inner barline: the first entry that no stave has wholly left of its start.
        int e = 1;
        while (e < c) {
            bool before = false;
            for (int k = 0; k < n; ++k)
                before |= leftEnd(k) - E(blocks[k], e)[2] > 2 * U;
            if (!before)
                break;
            ++e;
        }
        for (int16_t* b : blocks)
            b[2] = static_cast<int16_t>(e);

        int j = e;
        if (c > 1 && E(blocks[0], 1)[0] - leftEnd(0) < 4 * U) {
            // The opening barline.
            for (int k = 0; k < n; ++k) {
                int16_t* b = blocks[k];
                if (count(b) <= std::max(1, e))
                    continue;
                const int s = located[k]->left;
                int w = E(b, e)[2] - E(b, e)[0] + 1;
                int o = 0;
                if (w < 2 * U) {
                    const int d = (2 * U - w + 1) >> 1;
                    o = -(U + d);
                    w += d;
                }
                int16_t* entry = E(b, e);
                const int16_t top = E(b, 1)[1];
                const int16_t bottom = E(b, 1)[3];
                entry[0] = static_cast<int16_t>(s + o);
                entry[1] = top;
                entry[2] = static_cast<int16_t>(s + w);
                entry[3] = bottom;
            }
            j = e + 1;
        }

        // Lines close after the opening barline belong to it.
        while (j < c && j >= 2) {
            int largest = -32768;
            int wide = 0;
            for (int k = 0; k < n; ++k) {
                if (count(blocks[k]) <= j)
                    continue;
                const int gap = E(blocks[k], j)[0] - E(blocks[k], j - 1)[2];
                largest = std::max(largest, gap);
                wide += gap >= 3 * U;
            }
            if (largest >= 5 * U || (largest >= 3 * U && wide > ((n + 2) >> 2)))
                break;
            ++j;
        }

        int f = j + 1;
        while (f < c) {
            bool pair = false;
            for (int k = 0; k < n; ++k) {
                int16_t* b = blocks[k];
                const int bc = count(b);
                if (bc <= f)
                    continue;
                const int s = located[k]->left;
                if (f >= 3 && f + 1 < bc && E(b, f)[0] - E(b, f - 1)[0] < 8 * U &&
                    E(b, f + 1)[0] - E(b, f)[0] < 8 * U)
                    ++f;
                if (f >= bc)
                    continue;
                auto thick = [](int kind) { return (kind & kBarThick) != 0; };
                auto thin = [](int kind) { return !(kind & kBarThick) && (kind & kBarThin); };
                auto dots = [](int kind) { return (kind & kBarDots) != 0; };
                int bl, br;
                if (f > 2 && E(b, f - 1)[0] - E(b, f - 2)[0] < 8 * U && E(b, f)[0] - E(b, f - 1)[0] < 8 * U) {
                    bl = E(b, f - 2)[0];
                    br = E(b, f)[2];
                    if ((E(b, f - 2)[4] & 6) == kBarThin && (E(b, f - 1)[4] & 6) == kBarThick &&
                        (E(b, f)[4] & 6) == kBarThin)
                        code = 140;
                    pair = true;
                } else if (E(b, f)[0] - E(b, f - 1)[0] < 8 * U) {
                    bl = E(b, f - 1)[0];
                    br = E(b, f)[2];
                    const int P = E(b, f - 1)[4];
                    const int C = E(b, f)[4];
                    if (thick(P) && thin(C))
                        code = dots(C) ? 136 : 131;
                    else if (thin(P) && thick(C))
                        code = dots(P) ? 137 : 132;
                    else if (thick(P) && thick(C))
                        code = dots(P) && dots(C) ? 145 : dots(P) ? 144 : dots(C) ? 143 : 131;
                    else if (thin(P) && thin(C) && E(b, f)[0] - E(b, f - 1)[2] < (U >> 1) + 4 * U)
                        code = dots(P) && dots(C) ? 139 : 131;
                    pair = true;
                } else {
                    bl = E(b, f - 1)[0];
                    br = E(b, f - 1)[2];
                    code = (E(b, f - 1)[4] & 6) ? 129 : 128;
                }
                if (k == 0) {
                    const int barline = lines.SplitColumnAt(g, bl - s);
                    const int style = BarlineStyleOfCode(code);
                    if (barline >= 0 && style != kStyleSingle)
                        lines.SetBarlineStyle(g, barline, style);
                }
                int l = bl - s;
                int r = br - s;
                if (r - l < 2 * U) {
                    const int v = (2 * U - (r - l) + 1) >> 1;
                    l -= U + v;
                    r += v;
                }
                const int16_t top = E(b, f - 1)[1];
                const int16_t bottom = E(b, f - 1)[3];
                const int16_t kind = E(b, f - 1)[4];
                int16_t* entry = E(b, j);
                entry[0] = static_cast<int16_t>(s + l);
                entry[1] = top;
                entry[2] = static_cast<int16_t>(s + r);
                entry[3] = bottom;
                entry[4] = kind;
            }
            ++j;
            f += pair ? 2 : 1;
        }

        if (f == c && c >= 2) {
            // The closing barline, centred on the stave's end when it stands there. A system may end
            // without one (the next begins with a repeat, or the line breaks inside a measure): then the
            // last line is an inner barline, and the cut answers the column's own end where it is not.
            if (count(blocks[0]) > c - 1) {
                const int16_t* last = E(blocks[0], c - 1);
                const int barline = lines.SplitColumnAt(g, last[0] - located[0]->left);
                const int style = BarlineStyleOfCode((last[4] & 6) ? 129 : 128);
                if (barline >= 0 && style != kStyleSingle)
                    lines.SetBarlineStyle(g, barline, style);
            }
            for (int k = 0; k < n; ++k) {
                int16_t* b = blocks[k];
                if (count(b) <= c - 1)
                    continue;
                const int h = c - 1;
                const TRecogStave& rs = *located[k];
                int16_t* last = E(b, h);
                if (std::abs(rs.right - last[2]) < ((rs.bottom - rs.top) >> 3)) {
                    const int halfWidth = (last[2] - last[0]) >> 1;
                    last[0] = static_cast<int16_t>(rs.right - halfWidth);
                    last[2] = static_cast<int16_t>(rs.right + halfWidth);
                }
                if (j != h)
                    std::copy(last, last + kBarlineEntryWords, E(b, j));
            }
            ++j;
        }
        for (int16_t* b : blocks)
            b[0] = static_cast<int16_t>(std::min(j, kBarlineEntries));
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
