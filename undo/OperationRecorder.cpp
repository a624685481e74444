/*
 * Runs each atom on the model at once and collects the successful ones in a group. Inner Begin and
 * End pairs only move the nesting count; the outermost End passes the group to the history, while
 * Abort undoes it instead.
 */
#include "undo/OperationRecorder.h"

#include "undo/OperationHistory.h"
#include "undo/UndoDocument.h"

COperationRecorder::COperationRecorder(IUndoDocument* document, COperationHistory* history,
                                       CIdCounter* counter)
    : document(document), history(history), idCounter(counter) {
    if (!idCounter) {
        // NextObjectId dereferences the counter unchecked, so one must exist.
        ownCounter = std::make_unique<CIdCounter>(0);
        idCounter = ownCounter.get();
    }
}

COperationRecorder::~COperationRecorder() = default;

void COperationRecorder::Begin(int32_t captionId) {
    nesting += 1;
    if (nesting == 1)
        group = std::make_unique<CMultiOperation>(captionId);
}

bool COperationRecorder::Execute(std::unique_ptr<CAtomOperation> operation) {
    if (!group || !operation)
        return false;
    operation->SetContext(document);
    if (atomPreparer)
        atomPreparer(*operation);
    if (!operation->Execute())
        return false;
    // Added only after it has run, because Add may fold it into an earlier child and release it.
    group->Add(std::move(operation));
    return true;
}

void COperationRecorder::End() {
    // An End without its Begin would leave the nesting negative and the next step unrecorded.
    if (nesting <= 0)
        return;
    nesting -= 1;
    if (nesting != 0)
        return;
    if (group && group->GetCount() > 0 && history) {
        if (document)
            document->SetModifiedFlag(true);
        history->Push(std::move(group));
    }
    // An empty step, and every step of a recorder without a history, is dropped here.
    group.reset();
}

void COperationRecorder::Abort() {
    if (!group)
        return;
    if (std::unique_ptr<COperation> inverse = group->CreateInverse())
        inverse->Execute();
    group.reset();
    // Zero from any depth: the Ends still owed by enclosing Begins then return early.
    nesting = 0;
}

int32_t COperationRecorder::NextObjectId() {
    return TakeNextId(*idCounter);
}
