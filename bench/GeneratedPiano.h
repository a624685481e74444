#pragma once
// A generated piano score of about 100 pages for the export benchmarks: 1600 systems of two braced staves,
// eight beamed eighths over a held chord in every measure, a slur and a tie every few measures, lyrics.
// Built once per program.
#include "bench/BriefRun.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"

#include <array>
#include <map>
#include <memory>
#include <utility>

// A tie between two heads of one staff, made as the program's tie command makes it but without laying out
// every span of the staff again: the generator lays them out once at the end, so that a score of many
// pages is made in time proportional to its length.
inline void GeneratedTie(COperationRecorder& r, CStaff* staff, CNoteChunk* from, CNoteChunk* to) {
    r.Begin(0);
    const int32_t id = r.NextObjectId();
    r.Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTieData, id, 0));
    if (auto* tie = dynamic_cast<CTieChunkData*>(staff->FindAttachedObject(id))) {
        r.Execute(std::make_unique<COpLongChunkAssociate>(tie, from));
        r.Execute(std::make_unique<COpLongChunkAssociate>(tie, to));
        r.Execute(std::make_unique<COpHideLongChunk>(tie, false));
        tie->ChangePropertyWithUndo(&r, CTieChunkData::kPropertyBelow,
                                    from->GetStep() <= height::kMiddleLine ? 1 : 0);
    }
    r.End();
}

// Sixteen systems a page, as the MusicXML benchmark counts them.
inline const int kGeneratedPianoSystems = int(BenchSize(1600, 32));

// One part of the generated score: `systems` measure columns of two braced staves.
inline void AddGeneratedPianoPart(BenchDocument& d, int index, int systems) {
    COperationRecorder r(&d, nullptr, &d.counter);
    std::array<int32_t, 5> ids{};
    const int32_t partId = TakeNextId(d.counter);
    for (auto& id : ids)
        id = TakeNextId(d.counter);
    CPart* part = d.score->InsertNewPart(index, partId, ids);
    CSystemManager* m = part->GetSystemManager();
    r.Begin(0);
    m->InsertStaff(r, 0, 1);
    for (int i = 1; i < systems; ++i)
        m->InsertSystem(r, i, 1);
    m->GetStaff(0)->SetBracketing(0x200 | 0x11);
    m->GetStaff(1)->SetBracketing(0x100 | 0x444);
    for (int k = 0; k < 2; ++k) {
        auto clef = std::make_unique<CClefChunk>(TakeNextId(d.counter));
        clef->SetType(k == 0 ? 1 : 2);
        m->GetSystem(0)->GetMeasure(k)->AddChunkDirect(std::move(clef));
    }
    CTimeSignatureChunk* time =
        m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(d.counter)));
    time->Set(4, 4, true);
    time->AddSystem(m->GetSystem(0), true);
    m->LinkTimeSignatures();
    CStemChunk* previousLast = nullptr;
    for (int i = 0; i < systems; ++i) {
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
                    GeneratedTie(r, m->GetStaff(0), previousLast->GetNoteHeadAt(0), stem->GetNoteHeadAt(0));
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
    for (int k = 0; k < 2; ++k) {
        m->GetStaff(k)->RelinkClefs();
        m->GetStaff(k)->RebuildSpanSegments();
    }
}

// The score of `parts` parts of `systems` measure columns each, made on the first call for them and kept
// to the end of the process. The table is never destroyed, so the scores stay reachable (a score and its
// document point at each other) and the leak check does not take them for lost.
inline BenchDocument& GeneratedPianoScore(int systems = kGeneratedPianoSystems, int parts = 1) {
    static auto* made = new std::map<std::pair<int, int>, BenchDocument*>;
    BenchDocument*& doc = (*made)[{systems, parts}];
    if (doc)
        return *doc;
    App();
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    doc = new BenchDocument;
    for (int p = 0; p < parts; ++p)
        AddGeneratedPianoPart(*doc, p, systems);
    doc->score->ComputeAllEventTimes();
    doc->score->NumberAllMeasures();
    return *doc;
}
