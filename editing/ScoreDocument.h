#pragma once
// What the operations, the undo history and the MIDI model need of the score document that owns them.
// The document class of the application implements it; tests use small fakes.
#include <cstdint>

#include "score/IdAssigner.h"

class CScore;
class CMidi;
class CHint;
class COperationRecorder;

class IScoreDocument {
public:
    virtual ~IScoreDocument() = default;

    // The document's score, null until one is built or read.
    virtual CScore* GetScore() = 0;
    // The document's MIDI model.
    virtual CMidi* GetMidi() = 0;
    // True when the document owns a score of its own.
    virtual bool HasScore() = 0;
    virtual void SetModifiedFlag(bool modified) = 0;
    // Counts one change of the undo history for autosave.
    virtual void OnOperation() = 0;
    // The document's recorder, over its history and its id counter.
    virtual COperationRecorder* GetUndoRecorder() = 0;
    // The document's object-id counter.
    virtual CIdCounter* GetIdCounter() = 0;
    // Passes an update to the document's MIDI views (and the console when it shows this model).
    virtual void UpdateMidiViews(int32_t hint, CHint* object) = 0;
};
