// MIDI to notation speed: the 1 MB, 115,000-note sample file read, snapped and converted into a score as
// "Convert MIDI to ZAZ..." does with its dialog's starting settings (goal: under 1 s), and two hostile
// files that must convert in bounded time: 100,000 notes on one tick, and one note 10^7 ticks long.
// Run by hand from a Release build: build-release/bench/bench_midi_to_score_bench
#include "bench/BriefRun.h"
#include "bench/SampleMidiFile.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiInstrument.h"
#include "notation/NotationKinds.h"
#include "playback/MidiToScore.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using benchmidi::VarLen;

// A format 0 file of one track holding `body`.
std::vector<uint8_t> OneTrackFile(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, benchmidi::kDivision >> 8, benchmidi::kDivision & 0xFF};
    const uint32_t length = uint32_t(body.size() + 4);
    out.insert(out.end(), {'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16),
                           uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {0, 0xFF, 0x2F, 0});
    return out;
}

// 100,000 quarter notes that all start at tick 0, pitches going round.
const std::vector<uint8_t>& PileFile() {
    static const std::vector<uint8_t> file = [] {
        const int kNotes = int(BenchSize(100000, 2000));
        std::vector<uint8_t> body;
        for (int i = 0; i < kNotes; ++i) {
            VarLen(body, 0);
            body.insert(body.end(), {0x90, uint8_t(36 + i % 48), 80});
        }
        for (int i = 0; i < kNotes; ++i) {
            VarLen(body, i == 0 ? benchmidi::kDivision : 0);
            body.insert(body.end(), {0x80, uint8_t(36 + i % 48), 64});
        }
        return OneTrackFile(body);
    }();
    return file;
}

// One note ten million ticks long: over five thousand measures.
const std::vector<uint8_t>& LongNoteFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> body;
        VarLen(body, 0);
        body.insert(body.end(), {0x90, 60, 80});
        VarLen(body, 10000000);
        body.insert(body.end(), {0x80, 60, 64});
        return OneTrackFile(body);
    }();
    return file;
}

// Reads, snaps and converts the file once per iteration.
void Convert(benchmark::State& state, const std::vector<uint8_t>& file) {
    static const bool registered = [] {
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    int64_t notes = 0;
    for (auto _ : state) {
        CMidiInstrumentSet instruments;
        CMidi model;
        instruments.SetModel(&model);
        model.SetOwnInstrumentSet(&instruments);
        CMidiFileReader reader(int32_t(file.size()), file.data());
        if (!reader.Read(model)) {
            // A refusal with a message is an answer too.
            state.SetLabel("refused: " + reader.GetErrorMessage());
            continue;
        }
        const Midi2ScoreOptions options;
        PrepareMidiForScore(model, options);
        CScore score;
        if (!ConvertMidiToScore(model, score, options))
            state.SkipWithError("the file does not convert");
        notes += score.GetPartCount();
    }
    benchmark::DoNotOptimize(notes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The brief run converts a file of the same kind with a thousand notes.
constexpr int64_t kBriefSampleNotes = 1000;

void BM_ConvertSample(benchmark::State& state) {
    static const std::vector<uint8_t> brief = benchmidi::SampleFileOfNotes(kBriefSampleNotes);
    Convert(state, BenchBrief() ? brief : benchmidi::SampleFile());
}
BENCHMARK(BM_ConvertSample)->Unit(benchmark::kMillisecond);

void BM_ConvertNotesOnOneTick(benchmark::State& state) {
    Convert(state, PileFile());
}
BENCHMARK(BM_ConvertNotesOnOneTick)->Unit(benchmark::kMillisecond);

void BM_ConvertOneLongNote(benchmark::State& state) {
    Convert(state, LongNoteFile());
}
BENCHMARK(BM_ConvertOneLongNote)->Unit(benchmark::kMillisecond);

} // namespace
