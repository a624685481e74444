#pragma once
// A score with one part for the tests of clefs, signatures, barlines and jumps, and the check that an
// undo step brings back the saved bytes.
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/UndoSteps.h"

#include <functional>
#include <sstream>

#include "tools/zazdump/ZazDump.h"

namespace signsfix {

class SignsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override {
        part = doc.AddPart(2, 4);
        doc.AddSignatures(part);
        manager = part->GetSystemManager();
        for (int k = 0; k < manager->GetStaffCount(); ++k)
            manager->GetStaff(k)->RelinkClefs();
    }

    CSystem* System(int i) { return manager->GetSystem(i); }
    CMeasure* Measure(int system, int staff) { return manager->GetSystem(system)->GetMeasure(staff); }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time. The step is undone at the end.
    void CheckStep(const char* what, int32_t caption, const std::function<void(COperationRecorder&)>& edit,
                   const std::function<void()>& afterEach = {}) {
        bvtest::CheckUndoRedoStep(doc, what, caption, edit, afterEach);
    }

    treefix::TreeDocument doc;
    CPart* part = nullptr;
    CSystemManager* manager = nullptr;
};

} // namespace signsfix
