/*
 * Runs the symbol stages and reduces the stems they find to plain records, which are then printed
 * as tab-separated lines or drawn over the page. The stems, and the heads if wanted, are copied
 * inside the callback that receives the localizer.
 */
#include "tools/pagestruct/StemOutput.h"

#include <cstdio>

using namespace recognition;

namespace pagestruct {

std::vector<TFoundStem> FindStems(CPageRecognizer& recognizer, std::vector<TFoundHead>* heads) {
    std::vector<TFoundStem> stems;
    recognizer.RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const CLocStave& stave = *localizer.FindStave(s);
            // No stem is filtered out, so a head's stem index is also the position of its stem
            // among this stave's records.
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.Stem(i);
                const TLocRect& box = stem.stemBox;
                // The box's right and bottom lie one past the stem: left 10 and right 13 give
                // middle column 11.
                stems.push_back({s, (box.left + box.right - 1) / 2, box.top, box.bottom - 1,
                                 (stem.endSegments[0].found ? 1 : 0) | (stem.endSegments[1].found ? 2 : 0)});
            }
        }
        if (heads)
            CollectHeads(localizer, heads);
    });
    return stems;
}

void PrintStems(const std::vector<TFoundStem>& stems) {
    static const char* const kSides[] = {"none", "top", "bottom", "both"};
    for (const TFoundStem& stem : stems)
        std::printf("stem\t%d\t%d\t%d\t%d\t%s\n", stem.stave, stem.x, stem.top, stem.bottom,
                    kSides[stem.beamEnds & 3]);
}

void DrawStems(CPageCanvas& canvas, const std::vector<TFoundStem>& stems, int pen) {
    for (const TFoundStem& stem : stems) {
        // Set again for each stem, because the beam ticks below change the pen.
        canvas.SetPen({0, 160, 200}, 2 * pen);
        canvas.Line(stem.x, stem.top, stem.x, stem.bottom);
        canvas.SetPen({230, 120, 0}, 3 * pen);
        if (stem.beamEnds & 1)
            canvas.Line(stem.x - 3 * pen, stem.top, stem.x + 3 * pen, stem.top);
        if (stem.beamEnds & 2)
            canvas.Line(stem.x - 3 * pen, stem.bottom, stem.x + 3 * pen, stem.bottom);
    }
}

} // namespace pagestruct
