// Opening a large score: the generated piano score saved at 10, 100 and 1000 pages and loaded back as the
// program opens a score (the load worker, the passes, the layout), in-process. bench/load.sh times the same
// files loaded by a whole process (zazdump --load); the goal is 100 MB/s, linear in the pages, with at most
// 4 bytes of memory per byte of file.
// Run by hand from a Release build: build-release/bench/bench_load_bench
//   bench_load_bench --write PAGES FILE   saves the generated score of PAGES pages as FILE (for load.sh)
#include "bench/GeneratedPiano.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Measure columns a page holds as the generated part is paginated.
constexpr int kSystemsPerPage = 36;
// A staff's record lists every measure and span of its staff, and a record's length is 16 bits: a generated
// part of more than about 120 pages cannot be saved. A longer score is made of parts of 100 pages.
constexpr int kPagesPerPart = 100;

// The generated score of `pages` pages as the program saves it; empty when it cannot be saved.
const std::vector<uint8_t>& SavedPianoScore(int pages) {
    static std::map<int, std::vector<uint8_t>> saved;
    std::vector<uint8_t>& bytes = saved[pages];
    if (bytes.empty()) {
        const int parts = std::max(1, pages / kPagesPerPart);
        BenchDocument& doc = GeneratedPianoScore(pages / parts * kSystemsPerPage, parts);
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        if (writer.Failed())
            std::fprintf(stderr, "bench_load_bench: %d pages cannot be saved: %s\n", pages,
                         writer.Error().c_str());
        else
            bytes = writer.Bytes();
    }
    return bytes;
}

// The whole open of a score file's bytes: the header, the worker reading the records, the passes and the
// layout. A new document and its teardown are not part of it.
void BM_OpenPianoScore(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedPianoScore(int(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("the score cannot be saved");
        return;
    }
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<BenchDocument>();
        state.ResumeTiming();
        CZazReader reader(bytes);
        if (!doc->score->LoadZAZ(doc.get(), reader, false)) {
            state.SkipWithError("the score did not load");
            return;
        }
        pages = doc->score->GetPageCount();
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["pages"] = pages;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_OpenPianoScore)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The records and passes alone, without the worker and the layout.
void BM_ReadPianoScore(benchmark::State& state) {
    RunScoreLoad(state, SavedPianoScore(int(state.range(0))));
}
BENCHMARK(BM_ReadPianoScore)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

int WriteScore(const char* pagesText, const char* path) {
    const int pages = std::atoi(pagesText);
    if (pages <= 0) {
        std::fprintf(stderr, "bench_load_bench: not a page count: %s\n", pagesText);
        return 2;
    }
    const std::vector<uint8_t>& bytes = SavedPianoScore(pages);
    if (bytes.empty())
        return 2;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "bench_load_bench: cannot write %s\n", path);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return WriteScore(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
