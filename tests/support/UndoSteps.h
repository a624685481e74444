#pragma once

#include "tools/zazdump/ZazDump.h"
#include "undo/OperationRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>

namespace bvtest {

// Runs `edit` on `doc` (its Save(), recorder and history) as one undo step, then undoes and redoes it
// twice: the saved bytes before and after the step come back each time. `settle` runs after the step
// and after every undo and redo, before the bytes are taken (a pass the edit leaves to its caller, or a
// consistency check). The step is undone at the end, so the next case starts from the same tree.
template <class Doc>
void CheckUndoRedoStep(Doc& doc, const char* what, int32_t caption,
                       const std::function<void(COperationRecorder&)>& edit,
                       const std::function<void()>& settle = {}) {
    auto saved = [&] {
        if (settle)
            settle();
        return doc.Save();
    };
    const auto before = doc.Save();
    doc.recorder.Begin(caption);
    edit(doc.recorder);
    doc.recorder.End();
    const auto after = saved();
    EXPECT_NE(before, after) << what << ": the step changed nothing";
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.history.Undo()) << what;
        const auto undone = saved();
        if (undone != before) {
            std::ostringstream want, got;
            DumpZaz(before, want);
            DumpZaz(undone, got);
            ADD_FAILURE() << what << ": undo " << round << "\n" << want.str() << "\n----\n" << got.str();
        }
        ASSERT_TRUE(doc.history.Redo()) << what;
        EXPECT_EQ(saved(), after) << what << ": redo " << round;
    }
    doc.history.Undo();
}

} // namespace bvtest
