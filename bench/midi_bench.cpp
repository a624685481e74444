// Standard MIDI File speed: reading a 1 MB multi-track file into the MIDI model and writing it back, in
// MB/s, beside the same bytes read by libsmf (a C reader packaged by Debian) when it is installed. The
// files of 100,000 and 1,000,000 notes are read and torn down by each reader, the read and the teardown
// timed apart ("read_ms", "teardown_ms") and together (the iteration's time).
// Run by hand from a Release build: build-release/bench/bench_midi_bench
#include "bench/SampleMidiFile.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#ifdef BV_HAVE_LIBSMF
#include <smf.h>
#endif

namespace {
using benchmidi::SampleFile;
using Clock = std::chrono::steady_clock;

const std::vector<uint8_t>& FileOfNotes(int64_t notes) {
    static std::map<int64_t, std::vector<uint8_t>> files;
    auto found = files.find(notes);
    if (found == files.end())
        found = files.emplace(notes, benchmidi::SampleFileOfNotes(notes)).first;
    return found->second;
}

// A model read from the file, with the instruments it plays.
struct ReadModel {
    CMidiInstrumentSet instruments;
    CMidi model;
    bool Read(const std::vector<uint8_t>& file) {
        model.SetOwnInstrumentSet(&instruments);
        CMidiFileReader reader(int32_t(file.size()), file.data());
        return reader.Read(model);
    }
};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void ReportSplit(benchmark::State& state, double readMs, double teardownMs, size_t bytes) {
    state.counters["read_ms"] = benchmark::Counter(readMs, benchmark::Counter::kAvgIterations);
    state.counters["teardown_ms"] = benchmark::Counter(teardownMs, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The read alone: the teardown of each model is left out of the time.
void BM_ReadModel(benchmark::State& state) {
    const std::vector<uint8_t>& file = SampleFile();
    for (auto _ : state) {
        auto read = std::make_unique<ReadModel>();
        if (!read->Read(file))
            state.SkipWithError("the sample does not read");
        benchmark::DoNotOptimize(read->model.GetEndTick());
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

// Read and teardown of a file of state.range(0) notes, each timed apart.
void BM_ReadAndTeardownModel(benchmark::State& state) {
    const std::vector<uint8_t>& file = FileOfNotes(state.range(0));
    double readMs = 0, teardownMs = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        auto read = std::make_unique<ReadModel>();
        if (!read->Read(file))
            state.SkipWithError("the sample does not read");
        benchmark::DoNotOptimize(read->model.GetEndTick());
        Clock::time_point readEnd = Clock::now();
        read.reset();
        Clock::time_point end = Clock::now();
        readMs += Milliseconds(start, readEnd);
        teardownMs += Milliseconds(readEnd, end);
    }
    ReportSplit(state, readMs, teardownMs, file.size());
}
BENCHMARK(BM_ReadAndTeardownModel)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WriteModel(benchmark::State& state) {
    const std::vector<uint8_t>& file = SampleFile();
    CMidiInstrumentSet instruments;
    CMidi model;
    model.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(int32_t(file.size()), file.data());
    if (!reader.Read(model)) {
        state.SkipWithError("the sample does not read");
        return;
    }
    int64_t written = 0;
    for (auto _ : state) {
        CMidiFileWriter writer(model);
        if (!writer.Build(0))
            state.SkipWithError("the model does not write");
        written += writer.GetSize();
    }
    state.SetBytesProcessed(written);
}
BENCHMARK(BM_WriteModel)->Unit(benchmark::kMillisecond);

#ifdef BV_HAVE_LIBSMF
// The read alone, as BM_ReadModel: smf_delete is left out of the time.
void BM_ReadLibsmf(benchmark::State& state) {
    const std::vector<uint8_t>& file = SampleFile();
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        if (!smf)
            state.SkipWithError("libsmf does not read the sample");
        benchmark::DoNotOptimize(smf);
        state.PauseTiming();
        if (smf)
            smf_delete(smf);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadLibsmf)->Unit(benchmark::kMillisecond);

void BM_ReadAndTeardownLibsmf(benchmark::State& state) {
    const std::vector<uint8_t>& file = FileOfNotes(state.range(0));
    double readMs = 0, teardownMs = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        if (!smf)
            state.SkipWithError("libsmf does not read the sample");
        benchmark::DoNotOptimize(smf);
        Clock::time_point readEnd = Clock::now();
        if (smf)
            smf_delete(smf);
        Clock::time_point end = Clock::now();
        readMs += Milliseconds(start, readEnd);
        teardownMs += Milliseconds(readEnd, end);
    }
    ReportSplit(state, readMs, teardownMs, file.size());
}
BENCHMARK(BM_ReadAndTeardownLibsmf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

} // namespace
