#pragma once
// What the operations, the undo history and the MIDI model need of the score document that owns them.
// The document class of the application implements it; tests use small fakes.
#include "undo/IdCounter.h"
#include "undo/UndoDocument.h"

#include <cstdint>

class CScore;
class CMidi;
class CHint;
class COperationRecorder;

class IScoreDocument : public IUndoDocument {
public:
    // The document's score, null until one is built or read.
    virtual CScore* GetScore() = 0;
    // The document's MIDI model.
    virtual CMidi* GetMidi() = 0;
    // The document's recorder, over its history and its id counter.
    virtual COperationRecorder* GetUndoRecorder() = 0;
    // The document's object-id counter.
    virtual CIdCounter* GetIdCounter() = 0;
    // Passes an update to the document's MIDI views (and the console when it shows this model).
    virtual void UpdateMidiViews(int32_t hint, CHint* object) = 0;
    // Passes an update to every view of the document (the play highlight reaches the score views so).
    virtual void UpdateViewsWithHint(int32_t /*hint*/, CHint* /*object*/) {}
    // Whether a per-track MIDI view of the document is the target of the armed recording.
    virtual bool HasRecordTargetView() { return false; }
};
