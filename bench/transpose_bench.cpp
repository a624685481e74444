// Transposition of a score of about 100 pages (900 systems of four staves, four quarter notes of two heads
// in every measure, a chord symbol in each first-staff measure): the whole score up a whole tone by key
// (C to D major), as one undo step. Each run is undone outside the timing.
#include "ScoreBench.h"
#include "bench/BriefRun.h"
#include "editing/Transposer.h"
#include "notation/ClefChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <array>
#include <benchmark/benchmark.h>

namespace {

// Times CTransposer on one large score kept for the whole process. Score() builds it on first use:
// staves and systems, then clefs and key signatures in the first system, then notes and chord
// symbols. The benchmark gathers the measures once, transposes them inside a recorded operation
// and undoes that operation with the clock stopped. UndoDocument supplies the history this needs,
// and the building steps stay out of it.
constexpr int kStaves = 4;
// Nine four-staff systems fill a page.
const int kSystems = int(BenchSize(900, 36));
// The middles of the four quarters of a measure 0x8000 wide: each quarter is 0x2000, so the first
// middle is 0x1000 and the last 0x7000.
constexpr int32_t kQuarterBeats[] = {0x1000, 0x3000, 0x5000, 0x7000};
constexpr int kQuarter = 4;
// A third and a fifth above the bottom line of the own staff.
constexpr int32_t kLowHead = 0x88001;
constexpr int32_t kHighHead = 0x88005;
constexpr int32_t kCaptionTranspose = 44184;

struct UndoDocument : BenchDocument {
    COperationRecorder* GetUndoRecorder() override { return &recorder; }
    // Declared before recorder, which is given its address; counter is already there, as a member
    // of the base class.
    COperationHistory history;
    COperationRecorder recorder{this, &history, &counter};
};

// The score, built once.
UndoDocument& Score() {
    // Held by a pointer that is never deleted, so no destructor runs for the score at process
    // exit.
    static UndoDocument* doc = [] {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        auto* d = new UndoDocument;
        CIdCounter& counter = d->counter;
        std::array<int32_t, 6> ids{};
        for (int32_t& id : ids)
            id = TakeNextId(counter);
        CPart* part = d->score->InsertNewPart(0, ids[0], {ids[1], ids[2], ids[3], ids[4], ids[5]});
        CSystemManager* m = part->GetSystemManager();
        // Writes to no history, so the transposition is the only step in d->history for the
        // benchmark's Undo to take back.
        COperationRecorder direct(d, nullptr, &counter);
        direct.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            m->InsertStaff(direct, 0, k);
        for (int i = 1; i < kSystems; ++i)
            m->InsertSystem(direct, i, 1);
        for (int k = 0; k < kStaves; ++k) {
            auto clef = std::make_unique<CClefChunk>(TakeNextId(counter));
            clef->SetType(1);
            m->GetSystem(0)->GetMeasure(k)->AddChunkDirect(std::move(clef));
            CKeySignatureChunk* key =
                m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(counter)));
            // No sharps: the C major that the benchmark states as oldKey 0.
            key->Set(0, CKeySignatureChunk::kSharps, true);
            key->AddMeasure(m->GetSystem(0)->GetMeasure(k));
        }
        m->LinkAllKeySignatures();
        for (int i = 0; i < kSystems; ++i) {
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* measure = m->GetSystem(i)->GetMeasure(k);
                for (int beat = 0; beat < 4; ++beat) {
                    CVerticalEventChunk* event =
                        CreateVerticalEventWithUndo(&direct, measure, kQuarterBeats[beat]);
                    CStemChunk* stem = CreateStemWithUndo(&direct, event, 0, kQuarter);
                    // Both heads climb one position per beat: the low one covers 0x88001 to
                    // 0x88004, the high one 0x88005 to 0x88008, so the pair stays four positions
                    // apart and a measure has eight different heads.
                    CreateNoteHeadWithUndo(&direct, stem, kLowHead + beat);
                    CreateNoteHeadWithUndo(&direct, stem, kHighHead + beat);
                }
                if (k == 0) {
                    auto chord = std::make_unique<CGuitarChordChunk>(TakeNextId(counter));
                    CGuitarChordData record;
                    record.root = 1;
                    record.SetQuality("maj");
                    chord->SetChordData(record);
                    chord->SetPosition(kQuarterBeats[0]);
                    measure->AddChunkDirect(std::move(chord));
                }
            }
        }
        direct.End();
        for (int k = 0; k < kStaves; ++k)
            m->GetStaff(k)->RelinkClefs();
        return d;
    }();
    return *doc;
}

void BM_TransposeScoreByKey(benchmark::State& state) {
    UndoDocument& doc = Score();
    CPart* part = doc.score->GetPart(0);
    std::vector<CMeasure*> measures;
    part->CollectMeasuresInRange(measures, 0, part->GetSystemCount() - 1, -1);
    CTransposer::Options options;
    options.oldKey = 0;
    options.newKey = 2;
    options.mode = transpose::kModeKey;
    for (auto _ : state) {
        CTransposer transposer(measures, options);
        doc.recorder.Begin(kCaptionTranspose);
        transposer.Run(doc.recorder, 2, transpose::kUp, false);
        doc.recorder.End();
        state.PauseTiming();
        // Brings the score back to C before the next run, whose options still say oldKey 0. Begin
        // and End wrap the whole Run, so one Undo is enough.
        doc.history.Undo();
        state.ResumeTiming();
    }
    state.counters["measures"] = double(measures.size());
}
BENCHMARK(BM_TransposeScoreByKey)->Unit(benchmark::kMillisecond);

} // namespace
