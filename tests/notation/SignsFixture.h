#pragma once
// A score with one part for the tests of clefs, signatures, barlines and jumps, and the check that an
// undo step brings back the saved bytes.
#include "tests/score/ScoreTreeFixture.h"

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
        const auto before = doc.Save();
        doc.recorder.Begin(caption);
        edit(doc.recorder);
        doc.recorder.End();
        if (afterEach)
            afterEach();
        const auto after = doc.Save();
        EXPECT_NE(before, after) << what << ": the step changed nothing";
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(doc.history.Undo()) << what;
            if (afterEach)
                afterEach();
            if (doc.Save() != before) {
                std::ostringstream a, b;
                DumpZaz(before, a);
                DumpZaz(doc.Save(), b);
                ADD_FAILURE() << what << ": undo " << round << "\n" << a.str() << "\n----\n" << b.str();
            }
            ASSERT_TRUE(doc.history.Redo()) << what;
            if (afterEach)
                afterEach();
            EXPECT_EQ(doc.Save(), after) << what << ": redo " << round;
        }
        doc.history.Undo();
    }

    treefix::TreeDocument doc;
    CPart* part = nullptr;
    CSystemManager* manager = nullptr;
};

} // namespace signsfix
