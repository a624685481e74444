/*
 * Keeps executed steps in one list and moves a position through it. Undo executes an inverse built
 * from the current step and moves back; Redo executes the stored step itself again and moves
 * forward. Undone steps therefore stay after the position until Push erases them. An end position
 * means nothing is done, so a forward move then starts at the front.
 */
#include "undo/OperationHistory.h"

#include "platform/StringTable.h"
#include "undo/UndoDocument.h"

#include <iterator>

namespace {
// The drop-down lists show at most this many steps.
constexpr int32_t kMaxListRows = 1000;
} // namespace

COperationHistory::~COperationHistory() = default;

void COperationHistory::CountForAutoSave() {
    if (document && document->HasScore())
        document->OnOperation();
}

void COperationHistory::Push(std::unique_ptr<CMultiOperation> step) {
    if (!step)
        return;
    CountForAutoSave();
    // The redo tail goes: everything after the current step, or everything when none is done.
    auto firstCut = current == steps.end() ? steps.begin() : std::next(current);
    steps.erase(firstCut, steps.end());
    steps.push_back(std::move(step));
    current = std::prev(steps.end());
}

bool COperationHistory::Undo() {
    if (current == steps.end())
        return false;
    CountForAutoSave();
    // The inverse is built anew at each undo and dropped afterwards; the step itself stays in the
    // list for Redo.
    std::unique_ptr<COperation> inverse = (*current)->CreateInverse();
    if (!inverse)
        return false;
    inverse->Execute();
    // Undoing the first step leaves the end position, since nothing precedes the front.
    current = current == steps.begin() ? steps.end() : std::prev(current);
    return true;
}

bool COperationHistory::JoinNewest(int32_t count) {
    if (count < 2 || count > GetUndoCount() || GetRedoCount() != 0)
        return count == 1;
    auto first = std::prev(steps.end(), count);
    auto joined = std::make_unique<CMultiOperation>((*first)->captionId);
    joined->name = (*first)->name;
    // A step has merge key 0, so Add appends it whole as a child; the moved-from list entries are
    // null until the erase below.
    for (auto it = first; it != steps.end(); ++it)
        joined->Add(std::move(*it));
    steps.erase(first, steps.end());
    steps.push_back(std::move(joined));
    current = std::prev(steps.end());
    return true;
}

bool COperationHistory::Redo() {
    auto next = current == steps.end() ? steps.begin() : std::next(current);
    if (next == steps.end())
        return false;
    CountForAutoSave();
    current = next;
    (*current)->Execute();
    return true;
}

bool COperationHistory::CanUndo() const {
    return current != steps.end();
}

bool COperationHistory::CanRedo() const {
    return GetRedoCount() > 0;
}

int32_t COperationHistory::GetUndoCount() const {
    if (current == steps.end())
        return 0;
    // With three steps and the second one current, the distance is 1, so two are done and
    // GetRedoCount gives 3 - 2 = 1.
    return int32_t(std::distance(steps.begin(), StepList::const_iterator(current))) + 1;
}

int32_t COperationHistory::GetRedoCount() const {
    return GetCount() - GetUndoCount();
}

const CMultiOperation* COperationHistory::GetCurrent() const {
    return current == steps.end() ? nullptr : current->get();
}

void COperationHistory::FillList(std::vector<std::string>& rows, int32_t commandId) const {
    rows.clear();
    if (commandId == kCommandUndo) {
        if (current == steps.end())
            return;
        for (auto it = StepList::const_iterator(current);; --it) {
            rows.push_back(platform::LoadString(unsigned((*it)->captionId)));
            // Tested before the loop's decrement, because a list iterator must not step back from
            // the front.
            if (it == steps.begin() || int32_t(rows.size()) >= kMaxListRows)
                break;
        }
    } else if (commandId == kCommandRedo) {
        auto it = current == steps.end() ? steps.cbegin() : std::next(StepList::const_iterator(current));
        for (; it != steps.end() && int32_t(rows.size()) < kMaxListRows; ++it)
            rows.push_back(platform::LoadString(unsigned((*it)->captionId)));
    }
}
