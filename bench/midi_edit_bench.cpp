// MIDI editing speed: 10,000 selected quarter notes of a MIDI-only track moved later by one beat as one
// undo step, and that step undone. Goal: under 50 ms each way.
// Run by hand from a Release build: build-release/bench/bench_midi_edit_bench
#include "midi/MidiNote.h"
#include "tests/support/MidiGrid.h"
#include "undo/OperationHistory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kNotes = 10000;
constexpr int kQuarter = 120;
constexpr int kNotesPerMeasure = 4;
// The step that a view's move of the selection opens ("Move note pitch/time").
constexpr int32_t kIdsMoveNotePitchTime = 44154;

struct SelectedNotes : bvtest::MidiGrid {
    std::vector<CMidiNote*> notes;
    SelectedNotes() {
        // One column more than the notes fill, so that the last note's move needs no new column.
        while (part->GetSystemCount() < kNotes / kNotesPerMeasure + 1)
            part->AddSystem(true);
        for (int i = 0; i < kNotes; ++i) {
            CMidiMeasure* measure = Measure(i / kNotesPerMeasure);
            auto note = std::make_unique<CMidiNote>(doc.midi.NewObjectId(), 60 + i % 12, 80,
                                                    (i % kNotesPerMeasure) * kQuarter, kQuarter / 2);
            auto* added = static_cast<CMidiNote*>(measure->AddEvent(std::move(note)));
            added->Select();
            notes.push_back(added);
        }
        track->SetEndOfTrack(part->GetLastSystem()->GetEndTick());
    }
    void MoveSelection(int32_t by) {
        doc.recorder.Begin(kIdsMoveNotePitchTime);
        // From the last, so that no note passes one that has still to move.
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            (*it)->MoveTo(doc.recorder, (*it)->GetAbsoluteTime() + by);
        doc.recorder.End();
    }
};

void BM_MoveSelectedNotesByABeat(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<SelectedNotes>();
        state.ResumeTiming();
        model->MoveSelection(kQuarter);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveSelectedNotesByABeat)->Unit(benchmark::kMillisecond);

void BM_UndoMoveOfSelectedNotes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<SelectedNotes>();
        model->MoveSelection(kQuarter);
        state.ResumeTiming();
        model->doc.history.Undo();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoMoveOfSelectedNotes)->Unit(benchmark::kMillisecond);

} // namespace
