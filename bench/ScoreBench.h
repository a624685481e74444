#pragma once
// What the score benchmarks share: a document with a score and nothing else, the application object Qt
// needs, and the save and load loops over a score's bytes.
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "services/ZazStream.h"
#include "undo/IdCounter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

class BenchDocument : public IScoreDocument {
public:
    BenchDocument() { score->SetDocument(this); }
    CScore* GetScore() override { return score.get(); }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    CIdCounter counter{0};
    std::unique_ptr<CScore> score = std::make_unique<CScore>();
};

// The application object: one a benchmark made for itself (a drawing one needs fonts) when there is one.
inline QCoreApplication& App() {
    if (QCoreApplication* made = QCoreApplication::instance())
        return *made;
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Saves the loaded score again and again; bytes processed are the file's.
inline void RunScoreSave(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    BenchDocument doc;
    CZazReader reader(bytes);
    if (!doc.score->LoadZAZ(&doc, reader, false)) {
        state.SkipWithError("the score did not load");
        return;
    }
    for (auto _ : state) {
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        benchmark::DoNotOptimize(writer.Length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The load's own work (records, links, fresh ids, the passes), without the progress worker it runs under
// interactively; a new document is not part of it.
inline void RunScoreLoad(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<BenchDocument>();
        state.ResumeTiming();
        CZazReader reader(bytes);
        reader.ReadHeader();
        const bool loaded = doc->score->ReadZAZ(nullptr, reader);
        benchmark::DoNotOptimize(loaded);
        if (!loaded) {
            state.SkipWithError("the score did not load");
            return;
        }
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
