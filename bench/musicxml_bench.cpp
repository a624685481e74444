// MusicXML export speed: a generated piano score of about 100 pages (1600 systems of two braced staves,
// eight beamed eighths over a held chord in every measure, a slur and a tie every few measures, lyrics),
// written as text in memory, and written to a file. The goal is at least 50 MB/s of XML.
// Run by hand from a Release build: build-release/bench/bench_musicxml_bench
#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/musicxml/XmlTextBuilder.h"

#include "bench/GeneratedPiano.h"
#include <benchmark/benchmark.h>

#include <QDir>

namespace {

BenchDocument& Score() {
    return GeneratedPianoScore();
}

void BM_MusicXmlBuildText(benchmark::State& state) {
    BenchDocument& doc = Score();
    size_t bytes = 0;
    for (auto _ : state) {
        CMusicXmlExport exporter(*doc.score, "bench.xml");
        CXmlTextBuilder b;
        exporter.BuildPart(b, 0);
        bytes = b.Length();
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MusicXmlBuildText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MusicXmlWriteFile(benchmark::State& state) {
    BenchDocument& doc = Score();
    const std::string path = QDir::tempPath().toStdString() + "/bench_musicxml.xml";
    size_t bytes = 0;
    for (auto _ : state) {
        CXmlTextBuilder b;
        CMusicXmlExport exporter(*doc.score, path);
        exporter.BuildPart(b, 0);
        bytes = b.Length();
        if (!b.WriteFile(path)) {
            state.SkipWithError("the file could not be written");
            return;
        }
    }
    QDir().remove(QString::fromStdString(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MusicXmlWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
