// pagestruct on a 300-dpi page: the whole process (start-up, reading the page, every stage up to stems and
// heads, printing), and the page stages alone on a loaded page. The goal is under 40 ms for the process.
// Run by hand from a Release build: build-release/bench/bench_pagestruct_bench
#include "bench/FixturePage.h"
#include "bench/PageBenchUtil.h"
#include "tools/pagestruct/StemOutput.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace recognition;

extern char** environ;

namespace {

// One run of the tool on a fixture page, its output thrown away: false when it could not run or failed.
bool RunTool(const std::string& page) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* tool = BV_PAGESTRUCT;
    char* const argv[] = {const_cast<char*>(tool), const_cast<char*>(page.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Process(benchmark::State& state, const char* name) {
    const std::string page = std::string(BV_FIXTURES_DIR) + "/recognition/" + name + ".tif";
    for (auto _ : state) {
        if (!RunTool(page)) {
            state.SkipWithError("pagestruct failed");
            return;
        }
    }
}

// The stages pagestruct runs, on a page that is already loaded and normalised.
void Stages(benchmark::State& state, const images::TPageImage* page) {
    CPageRecognizer recognizer;
    size_t heads = 0;
    for (auto _ : state) {
        bool measured = false;
        const auto lines = bvbench::RunPageThroughMeasures(state, recognizer, page, &measured);
        if (!lines)
            return;
        std::vector<pagestruct::TFoundHead> found;
        if (measured)
            pagestruct::FindStems(recognizer, &found);
        heads = found.size();
        benchmark::DoNotOptimize(heads);
    }
    state.counters["heads"] = static_cast<double>(heads);
}

void BM_PagestructProcess_Melody300(benchmark::State& state) {
    Process(state, "melody-300");
}
void BM_PagestructProcess_Piano300(benchmark::State& state) {
    Process(state, "piano-300");
}
void BM_PagestructStages_Melody300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "melody-300", Stages);
}
void BM_PagestructStages_Piano300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "piano-300", Stages);
}

} // namespace

BENCHMARK(BM_PagestructProcess_Melody300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagestructProcess_Piano300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagestructStages_Melody300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagestructStages_Piano300)->Unit(benchmark::kMillisecond);
