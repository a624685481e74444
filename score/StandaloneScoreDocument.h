#pragma once
// A document that is only a score, for the tools that read, make or check score files without the program:
// nothing to undo, no MIDI model, no views.
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "undo/IdCounter.h"

class CStandaloneScoreDocument : public IScoreDocument {
public:
    CStandaloneScoreDocument() { score.SetDocument(this); }
    CScore* GetScore() override { return &score; }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    CIdCounter counter{0};
    CScore score;
};
