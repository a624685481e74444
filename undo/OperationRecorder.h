#pragma once
// The transaction scope through which every change is made: Begin with a caption, Execute atom
// operations, End. Only the outermost End records the step, and only when a history is attached; a
// recorder without a history (loading, recognition, conversions) leaves its changes in the model.
#include "undo/IdCounter.h"
#include "undo/Operation.h"

#include <cstdint>
#include <functional>
#include <memory>

class CAtomOperation;
class COperationHistory;
class IUndoDocument;

class COperationRecorder {
public:
    // Without a counter the recorder keeps a private one starting at 0.
    COperationRecorder(IUndoDocument* document, COperationHistory* history, CIdCounter* idCounter);
    ~COperationRecorder();
    COperationRecorder(const COperationRecorder&) = delete;
    COperationRecorder& operator=(const COperationRecorder&) = delete;

    // Opens a step, or a nested part of one; the outermost caption names the step.
    void Begin(int32_t captionId);
    // Executes one atom operation inside the open step. On success the step owns it; on failure (no open
    // step, or the target cannot be found) it is deleted and nothing changed.
    bool Execute(std::unique_ptr<CAtomOperation> operation);
    // Closes what the matching Begin opened.
    void End();
    // Cancels the open step, taking back everything executed in it.
    void Abort();
    // The next free object id; safe when several threads share the counter.
    int32_t NextObjectId();

    // Model methods with undo build operations when this is set, else they may change the model directly.
    COperationHistory* GetHistory() const { return history; }
    bool HasHistory() const { return history != nullptr; }
    IUndoDocument* GetDocument() const { return document; }
    CIdCounter* GetIdCounter() const { return idCounter; }
    // Called with every atom after its context is set and before it executes, so that a model can
    // redirect its atoms (score atoms resolved in a page's score instead of the document's).
    using AtomPreparer = std::function<void(CAtomOperation&)>;
    void SetAtomPreparer(AtomPreparer preparer) { atomPreparer = std::move(preparer); }
    const AtomPreparer& GetAtomPreparer() const { return atomPreparer; }
    int32_t GetNesting() const { return nesting; }
    bool IsStepOpen() const { return group != nullptr; }

private:
    int32_t nesting = 0;
    IUndoDocument* document;
    AtomPreparer atomPreparer;
    std::unique_ptr<CMultiOperation> group;
    COperationHistory* history;
    CIdCounter* idCounter;
    std::unique_ptr<CIdCounter> ownCounter;
};

// A recorder that keeps a history records undo steps; without one (or without a recorder) the model is
// changed directly.
inline bool Records(const COperationRecorder* recorder) {
    return recorder != nullptr && recorder->HasHistory();
}
