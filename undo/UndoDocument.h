#pragma once
// What the recorder and the history need of the document whose changes they record.

class IUndoDocument {
public:
    virtual ~IUndoDocument() = default;
    // True when the document owns a score of its own: only then do changes count for autosave.
    virtual bool HasScore() = 0;
    virtual void SetModifiedFlag(bool modified) = 0;
    // Counts one change of the undo history for autosave.
    virtual void OnOperation() = 0;
};
