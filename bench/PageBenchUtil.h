#pragma once
// The stages the page benchmarks run on every pass before the ones they time for themselves.
#include "images/Gear.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <benchmark/benchmark.h>
#include <optional>

namespace bvbench {

// Sets `page` into `recognizer`, builds its page model and finds its barlines and measures. Empty, with the
// benchmark skipped, when the page has no staves; `measured` tells whether the barline stages ran through.
std::optional<recognition::CPageMeasureLines> RunPageThroughMeasures(benchmark::State& state,
                                                                     recognition::CPageRecognizer& recognizer,
                                                                     const images::TPageImage* page,
                                                                     bool* measured = nullptr);

} // namespace bvbench
