#pragma once
// Runs a page benchmark on one of the engraved recognition fixture pages.
#include "images/Gear.h"

#include <benchmark/benchmark.h>
#include <string>

namespace bvbench {

// Loads tests/fixtures/recognition/<name>.tif and hands its first page to `run`; a missing page skips the
// benchmark with an error instead of timing nothing.
template <class RunPage> void RunOnFixturePage(benchmark::State& state, const char* name, RunPage run) {
    images::CGear gear;
    const std::string path = std::string(BV_FIXTURES_DIR) + "/recognition/" + name + ".tif";
    if (gear.LoadPage(path.c_str(), 1, false) != 0) {
        state.SkipWithError("fixture page missing");
        return;
    }
    run(state, gear.Image());
}

} // namespace bvbench
