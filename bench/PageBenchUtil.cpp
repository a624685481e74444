/*
 * Gives one page image to a recognizer, builds the page model, and only then makes the line record
 * from the resulting page record for the barline search to fill.
 */
#include "bench/PageBenchUtil.h"

namespace bvbench {

std::optional<recognition::CPageMeasureLines> RunPageThroughMeasures(benchmark::State& state,
                                                                     recognition::CPageRecognizer& recognizer,
                                                                     const images::TPageImage* page,
                                                                     bool* measured) {
    recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
    if (recognizer.BuildPageModel(page->bits) <= 0) {
        state.SkipWithError("no staves");
        return std::nullopt;
    }
    std::optional<recognition::CPageMeasureLines> lines(std::in_place, recognizer.PageRecord());
    const bool found = recognition::FindBarlinesAndMeasures(recognizer, *lines) != 0;
    // Lines are returned even when the search fails; the no-staves return above leaves this flag
    // unwritten.
    if (measured)
        *measured = found;
    return lines;
}

} // namespace bvbench
