// Standard MIDI File speed: reading a 1 MB multi-track file into the MIDI model and writing it back, in
// MB/s, beside the same bytes read by libsmf (a C reader packaged by Debian) when it is installed.
// Run by hand from a Release build: build-release/bench/bench_midi_bench
#include "bench/SampleMidiFile.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#ifdef BV_HAVE_LIBSMF
#include <smf.h>
#endif

namespace {
using benchmidi::SampleFile;

void BM_ReadModel(benchmark::State& state) {
    const std::vector<uint8_t>& file = SampleFile();
    for (auto _ : state) {
        CMidiInstrumentSet instruments;
        CMidi model;
        model.SetOwnInstrumentSet(&instruments);
        CMidiFileReader reader(int32_t(file.size()), file.data());
        if (!reader.Read(model))
            state.SkipWithError("the sample does not read");
        benchmark::DoNotOptimize(model.GetEndTick());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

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
void BM_ReadLibsmf(benchmark::State& state) {
    const std::vector<uint8_t>& file = SampleFile();
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        if (!smf)
            state.SkipWithError("libsmf does not read the sample");
        benchmark::DoNotOptimize(smf);
        if (smf)
            smf_delete(smf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadLibsmf)->Unit(benchmark::kMillisecond);
#endif

} // namespace
