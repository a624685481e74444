// MusicXML export speed: a generated piano score of about 100 pages (1600 systems of two braced staves,
// eight beamed eighths over a held chord in every measure, a slur and a tie every few measures, lyrics),
// written as text in memory, and written to a file. The goal is at least 50 MB/s of XML.
// Run by hand from a Release build: build-release/bench/bench_musicxml_bench
#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <QDir>

#include <memory>

namespace {

// Sixteen systems a page.
constexpr int kSystems = 1600;

BenchDocument& Score() {
    static BenchDocument* doc = [] {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        auto* d = new BenchDocument;
        COperationRecorder r(d, nullptr, &d->counter);
        std::array<int32_t, 5> ids{};
        const int32_t partId = TakeNextId(d->counter);
        for (auto& id : ids)
            id = TakeNextId(d->counter);
        CPart* part = d->score->InsertNewPart(0, partId, ids);
        CSystemManager* m = part->GetSystemManager();
        r.Begin(0);
        m->InsertStaff(r, 0, 1);
        for (int i = 1; i < kSystems; ++i)
            m->InsertSystem(r, i, 1);
        m->GetStaff(0)->SetBracketing(0x200 | 0x11);
        m->GetStaff(1)->SetBracketing(0x100 | 0x444);
        for (int k = 0; k < 2; ++k) {
            auto clef = std::make_unique<CClefChunk>(TakeNextId(d->counter));
            clef->SetType(k == 0 ? 1 : 2);
            m->GetSystem(0)->GetMeasure(k)->AddChunkDirect(std::move(clef));
        }
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(d->counter)));
        time->Set(4, 4, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        CStemChunk* previousLast = nullptr;
        for (int i = 0; i < kSystems; ++i) {
            CMeasure* upper = m->GetSystem(i)->GetMeasure(0);
            CMeasure* lower = m->GetSystem(i)->GetMeasure(1);
            CBeamChunkData* beam = nullptr;
            for (int n = 0; n < 8; ++n) {
                CVerticalEventChunk* e = CreateVerticalEventWithUndo(&r, upper, 0x400 + n * 0xF00);
                CStemChunk* stem = CreateStemWithUndo(&r, e, 0, kNoteValueEighth);
                CreateNoteHeadWithUndo(&r, stem, height::kOwnStaff | (0x8000 + (n + i) % 9));
                if (n % 4 == 0)
                    beam = CBeamChunkData::CreateBeamDataWithUndo(&r, m->GetStaff(0));
                beam->AssociateWithUndo(&r, stem);
                if (n == 0) {
                    e->SetSyllable(CLyricSyllable(i % 2 ? "la" : "Tra", i % 2 ? ' ' : '-', 0), 0);
                    if (previousLast && i % 4 == 1)
                        previousLast->GetNoteHeadAt(0)->TieToWithUndo(&r, stem->GetNoteHeadAt(0), false);
                }
                previousLast = stem;
            }
            if (i % 4 == 0)
                CreateSlurWithUndo(&r, upper, 0x300, upper, 0x7F00);
            CVerticalEventChunk* held = CreateVerticalEventWithUndo(&r, lower, 0x400);
            CStemChunk* chord = CreateStemWithUndo(&r, held, 0, kNoteValueWhole);
            for (int32_t step : {0x8000, 0x8002, 0x8004})
                CreateNoteHeadWithUndo(&r, chord, height::kOwnStaff | step);
        }
        r.End();
        m->LinkAllKeySignatures();
        for (int k = 0; k < 2; ++k)
            m->GetStaff(k)->RelinkClefs();
        d->score->ComputeAllEventTimes();
        d->score->NumberAllMeasures();
        return d;
    }();
    return *doc;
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
