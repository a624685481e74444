// Frames of the piano roll at 1920 x 1080 over a MIDI file of 10,000 notes: scrolling it from start to end
// one screen at a time, and zooming in and out about the middle. Each iteration is one frame: a scroll or
// zoom step and a full synchronous repaint. The slowest frame is reported beside the mean (goal: 16 ms).
#include "ProgramBench.h"
#include "app/ui/MidiViewFrames.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midiviews/ui/PianoRollView.h"

#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <vector>

namespace {

constexpr int kNotes = 10000;
constexpr int kTicksPerQuarter = 120;
// Sixteenth notes over two octaves and a half, rising and falling.
constexpr int kStep = kTicksPerQuarter / 4;
constexpr int kLowPitch = 48;
constexpr int kPitchSpan = 30;

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0)
        out.push_back(uint8_t(bytes[n] | (n ? 0x80 : 0)));
}

void PutChunk(std::vector<uint8_t>& file, const char* id, const std::vector<uint8_t>& body) {
    file.insert(file.end(), id, id + 4);
    const uint32_t size = uint32_t(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(uint8_t(size >> shift));
    file.insert(file.end(), body.begin(), body.end());
}

// A format 1 file: a tempo track and one track of the notes.
void WriteNotes(const std::string& path) {
    std::vector<uint8_t> file;
    PutChunk(file, "MThd", {0, 1, 0, 2, 0, kTicksPerQuarter});
    PutChunk(file, "MTrk",
             {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x58, 4, 4, 2, 24, 8, 0, 0xFF, 0x2F, 0});
    std::vector<uint8_t> notes;
    for (int i = 0; i < kNotes; ++i) {
        const int phase = i % (2 * kPitchSpan);
        const uint8_t pitch = uint8_t(kLowPitch + (phase < kPitchSpan ? phase : 2 * kPitchSpan - phase));
        notes.insert(notes.end(), {0, 0x90, pitch, 90});
        PutVarLen(notes, kStep);
        notes.insert(notes.end(), {0x80, pitch, 64});
    }
    notes.insert(notes.end(), {0, 0xFF, 0x2F, 0});
    PutChunk(file, "MTrk", notes);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

struct Program : BenchProgram {
    Program() : BenchProgram(WriteNotes, "notes.mid", app::CBrevisto4App::TEMPLATE_MIDI) {
        if (!doc || !doc->GetMidi() || !doc->GetMidi()->GetPart(0))
            return;
        CMidiPart* part = doc->GetMidi()->GetPart(0);
        roll = dynamic_cast<CPianoRollView*>(
            app::OpenMidiViewFrame(frame, *doc, app::MIDI_VIEW_PIANO_ROLL, part, part->GetTrack(1)));
        if (roll && roll->parentWidget())
            roll->parentWidget()->showMaximized();
        QCoreApplication::processEvents();
    }
    CPianoRollView* roll = nullptr;
};

Program& TheProgram() {
    static Program program;
    return program;
}

// One screen to the right per frame, back to the start at the end.
void BM_ScrollFrame(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.roll) {
        state.SkipWithError("the MIDI file did not open in a piano roll");
        return;
    }
    p.roll->ScrollTo(0, p.roll->GetScrollPosition().y);
    p.roll->repaint();
    const int step = p.roll->ClientSize().width() - p.roll->HeaderWidth();
    double slowest = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        if (!p.roll->OnScrollBy(step, 0, true))
            p.roll->ScrollTo(0, p.roll->GetScrollPosition().y);
        p.roll->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["width_px"] = p.roll->TotalSize(SB_HORZ);
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(400));

// Zoom steps in and out about the middle, four of each in turn, with the repaint at the new scale.
void BM_ZoomFrame(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.roll) {
        state.SkipWithError("the MIDI file did not open in a piano roll");
        return;
    }
    p.roll->repaint();
    double slowest = 0;
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        clock.start();
        if ((n++ / 4) % 2 == 0)
            p.roll->ZoomOut();
        else
            p.roll->ZoomIn();
        p.roll->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
    }
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(200));

} // namespace
