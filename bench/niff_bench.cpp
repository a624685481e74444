// NIFF export speed: the generated piano score the MusicXML benchmark writes, made long enough for 100
// laid-out pages, built as a NIFF file in memory, and built and written to a file. The goal is at least
// 50 MB/s of NIFF.
// Run by hand from a Release build: build-release/bench/bench_niff_bench
#include "bench/BriefRun.h"
#include "interchange/niff/NiffExport.h"

#include "bench/GeneratedPiano.h"
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Measure columns that fill 100 pages as the part is paginated.
const int kSystems = int(BenchSize(3600, 36));

BenchDocument& Score() {
    static BenchDocument& doc = []() -> BenchDocument& {
        BenchDocument& d = GeneratedPianoScore(kSystems);
        d.score->Repaginate(nullptr);
        // As the editor holds a score: every row with its hit rectangles and handles.
        d.score->RelayoutAllPages();
        return d;
    }();
    return doc;
}

void BM_NiffBuild(benchmark::State& state) {
    BenchDocument& doc = Score();
    size_t bytes = 0;
    for (auto _ : state) {
        niff::CZaz_FIN writer;
        const std::vector<uint8_t> file = writer.BuildNIFF(*doc.score, 0, true);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["pages"] = doc.score->GetPart(0)->GetPageCount();
}
BENCHMARK(BM_NiffBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NiffWriteFile(benchmark::State& state) {
    BenchDocument& doc = Score();
    const std::string path = QDir::tempPath().toStdString() + "/bench_niff.nif";
    size_t bytes = 0;
    for (auto _ : state) {
        niff::CZaz_FIN writer;
        if (writer.WriteParts(*doc.score, path, true, false, false, false) != niff::CZaz_FIN::kWritten) {
            state.SkipWithError("the file could not be written");
            return;
        }
        bytes = size_t(QFileInfo(QString::fromStdString(path)).size());
    }
    QDir().remove(QString::fromStdString(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_NiffWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
