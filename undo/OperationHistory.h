#pragma once
// A document's undo history: the recorded steps, oldest first, with the position of the newest step
// that is done. There is no limit on the number of steps.
#include "platform/CommandIds.h"
#include "undo/Operation.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class IUndoDocument;

// Command ids of Undo ("&Undo\tCtrl+Z") and Redo ("&Redo\tCtrl+Y").
inline constexpr int32_t kCommandUndo = platform::ids::ID_EDIT_UNDO;
inline constexpr int32_t kCommandRedo = platform::ids::ID_EDIT_REDO;

class COperationHistory {
public:
    COperationHistory() = default;
    ~COperationHistory();
    COperationHistory(const COperationHistory&) = delete;
    COperationHistory& operator=(const COperationHistory&) = delete;

    void SetDocument(IUndoDocument* owner) { document = owner; }

    // Called by the recorder's outermost End: cuts the redo tail and appends the step.
    void Push(std::unique_ptr<CMultiOperation> step);
    bool Undo();
    // The newest `count` steps become one, under the caption of the oldest of them (an in-place entry that
    // walks from note to note is taken back at once); false when fewer steps are done or a redo tail
    // would be cut.
    bool JoinNewest(int32_t count);
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    int32_t GetUndoCount() const;
    int32_t GetRedoCount() const;
    // The captions of the undo steps (newest first) or of the redo steps (next first), at most 1000
    // rows; nothing for any other command.
    void FillList(std::vector<std::string>& rows, int32_t commandId) const;

    int32_t GetCount() const { return int32_t(steps.size()); }
    // The newest done step, or null when none is done.
    const CMultiOperation* GetCurrent() const;

private:
    using StepList = std::list<std::unique_ptr<CMultiOperation>>;
    // Counts one change for autosave while the document has a score of its own.
    void CountForAutoSave();

    StepList steps;
    // The newest done step; steps.end() when none is done.
    StepList::iterator current = steps.end();
    IUndoDocument* document = nullptr;
};
