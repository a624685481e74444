#pragma once
// A score document for model and operation tests: a MIDI model, an undo history with its recorder and
// the id counter, and a record of what the model told the document.
#include "midi/Midi.h"
#include "midi/MidiHints.h"
#include "score/ScoreDocument.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <memory>
#include <vector>

namespace bvtest {

class FakeDocument : public IScoreDocument {
public:
    FakeDocument() : recorder(this, &history, &idCounter) {
        history.SetDocument(this);
        midi.SetDocument(this);
    }

    CScore* GetScore() override { return nullptr; }
    CMidi* GetMidi() override { return &midi; }
    bool HasScore() override { return hasScore; }
    void SetModifiedFlag(bool value) override { modified = value; }
    void OnOperation() override { ++autoSaveCount; }
    COperationRecorder* GetUndoRecorder() override { return &recorder; }
    CIdCounter* GetIdCounter() override { return &idCounter; }
    void UpdateMidiViews(int32_t hint, CHint* object) override {
        int32_t id = -1;
        if (auto* partHint = dynamic_cast<CMidiPartRemoveHint*>(object))
            id = partHint->partId;
        if (auto* trackHint = dynamic_cast<CMidiTrackRemoveHint*>(object))
            id = trackHint->trackId;
        hints.push_back({hint, id});
    }

    struct SentHint {
        int32_t kind;
        int32_t id; // the object id a remove hint carried, else -1
        bool operator==(const SentHint&) const = default;
    };

    CIdCounter idCounter{0};
    COperationHistory history;
    CMidi midi;
    COperationRecorder recorder;
    bool hasScore = true;
    bool modified = false;
    int autoSaveCount = 0;
    std::vector<SentHint> hints;
};

} // namespace bvtest
