// Score-to-MIDI conversion speed: a 100-page score of 4 staves (3 lines of 4 measures a page, so 1200
// measure columns) with 16 sixteenth notes in every measure, converted whole into its MIDI model, and
// one note changed through an operation and carried over into the model. Goals: the whole conversion
// under 100 ms, one change under 1 ms. Run by hand from a Release build:
// build-release/bench/bench_score_midi_bench
#include "bench/BriefRun.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "playback/ScoreToMidi.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds a score with its MIDI model in one document and times two ways of bringing the model up
// to date: converting the whole score, and moving one note inside a recorded operation. MakeScore
// fills the score through a recorder without a history; the benchmarks attach the model before
// their loops start. MidiBenchDocument ties score, model, recorder and id counter together, and
// its OnOperation flushes pending score changes into the model.
const int kPages = int(BenchSize(100, 2));
constexpr int kColumnsPerPage = 12;
constexpr int kStaves = 4;
constexpr int kEventsPerMeasure = 16;
constexpr int kSixteenth = 6;
// Treble staff positions from C4 up.
constexpr int32_t kOwnStaff = 0x80000;
// This is 0x87FFE. The heads add 0 to 7 to it, reaching 0x88005 at most, so the sum never disturbs
// the kOwnStaff bit.
constexpr int32_t kC4 = kOwnStaff | 0x7FFE;

class MidiBenchDocument : public IScoreDocument {
public:
    MidiBenchDocument() : recorder(this, &history, &counter) {
        score->SetDocument(this);
        history.SetDocument(this);
        instruments.SetModel(&midi);
        midi.SetOwnInstrumentSet(&instruments);
        midi.SetDocument(this);
    }
    // Members die in reverse order, which would take instruments and midi before score. The score
    // is therefore freed here by hand, while the model that the benchmarks attached to it still
    // exists.
    ~MidiBenchDocument() override {
        midi.SetDocument(nullptr);
        score.reset();
    }
    CScore* GetScore() override { return score.get(); }
    CMidi* GetMidi() override { return &midi; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override { midi.FlushScoreChanges(); }
    COperationRecorder* GetUndoRecorder() override { return &recorder; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    CIdCounter counter{0};
    COperationHistory history;
    COperationRecorder recorder;
    std::unique_ptr<CScore> score = std::make_unique<CScore>();
    CMidi midi;
    CMidiInstrumentSet instruments;
};

std::unique_ptr<MidiBenchDocument> MakeScore() {
    App();
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    RegisterScoreToMidi();
    auto doc = std::make_unique<MidiBenchDocument>();
    // The null stands in place of doc->history, so the building steps leave nothing there to undo.
    COperationRecorder direct(doc.get(), nullptr, &doc->counter);
    const int32_t partId = TakeNextId(doc->counter);
    std::array<int32_t, 5> frameIds{};
    for (auto& id : frameIds)
        id = TakeNextId(doc->counter);
    CSystemManager* manager = doc->score->InsertNewPart(0, partId, frameIds)->GetSystemManager();
    direct.Begin(0);
    // This loop and the next start at 1: the new part already has one system with one staff.
    for (int k = 1; k < kStaves; ++k)
        manager->InsertStaff(direct, 0, k);
    for (int i = 1; i < kPages * kColumnsPerPage; ++i)
        manager->InsertSystem(direct, i, 1);
    for (int i = 0; i < manager->GetSystemCount(); ++i) {
        for (int k = 0; k < kStaves; ++k) {
            CMeasure* measure = manager->GetSystem(i)->GetMeasure(k);
            for (int e = 0; e < kEventsPerMeasure; ++e) {
                // Dividing by 17 rather than 16 leaves room at both ends of the measure: 0x8000 /
                // 17 is 1927, so the events stand at 1927, 3854 and so on up to 30832, below
                // 0x8000.
                CVerticalEventChunk* event = CreateVerticalEventWithUndo(
                    &direct, measure, (e + 1) * (0x8000 / (kEventsPerMeasure + 1)));
                CStemChunk* stem = CreateStemWithUndo(&direct, event, 0, kSixteenth);
                CreateNoteHeadWithUndo(&direct, stem, kC4 + (e + k) % 8);
            }
        }
    }
    direct.End();
    for (int i = 0; i < manager->GetSystemCount(); ++i)
        manager->GetSystem(i)->ComputeEventTimes();
    return doc;
}

void BM_ConvertWholeScore(benchmark::State& state) {
    std::unique_ptr<MidiBenchDocument> doc = MakeScore();
    doc->score->AttachMidi(&doc->midi, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildMidiFromScore(doc->score.get(), &doc->midi));
    }
    // 100 pages give 100 * 12 * 4 * 16 = 76,800 notes, the 2 pages of the brief run 1,536.
    state.counters["notes"] = double(kPages * kColumnsPerPage * kStaves * kEventsPerMeasure);
}
BENCHMARK(BM_ConvertWholeScore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneNoteChanged(benchmark::State& state) {
    std::unique_ptr<MidiBenchDocument> doc = MakeScore();
    doc->score->AttachMidi(&doc->midi, true);
    CSystemManager* manager = doc->score->GetPart(0)->GetSystemManager();
    CMeasure* measure = manager->GetSystem(manager->GetSystemCount() / 2)->GetMeasure(2);
    CNoteChunk* head = nullptr;
    // Takes the first event of the third staff in the middle system. Casting its voice 0 without a
    // check holds because MakeScore puts a stem with one head there in every event.
    for (const auto& chunk : measure->Chunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get()); event && !head)
            head = static_cast<CStemChunk*>(event->GetVoiceChunk(0))->GetNoteHeadAt(0);
    int step = 0;
    for (auto _ : state) {
        doc->recorder.Begin(0);
        // The position alternates between kC4 + 1 and kC4, so no iteration sets the value the one
        // before it left.
        head->SetPositionWithUndo(&doc->recorder, kC4 + (++step % 2));
        doc->recorder.End();
    }
}
BENCHMARK(BM_OneNoteChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
