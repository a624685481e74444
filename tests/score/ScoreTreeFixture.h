#pragma once
// A score document for the tree tests: it owns a score, an id counter and an undo history with its
// recorder, and builds parts of any size through the model's own commands.
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NotationKinds.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace treefix {

inline void RegisterKinds() {
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
}

class TreeDocument : public IScoreDocument {
public:
    TreeDocument() : recorder(this, &history, &counter) {
        score = std::make_unique<CScore>();
        score->SetDocument(this);
        history.SetDocument(this);
    }
    CScore* GetScore() override { return score.get(); }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return &recorder; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    // A new part of `staves` staves and `systems` systems at the end of the score, built without undo.
    CPart* AddPart(int staves, int systems) {
        CPartIds ids;
        for (auto& id : ids.all)
            id = TakeNextId(counter);
        CPart* part = score->InsertNewPart(score->GetPartCount(), ids.all[0],
                                           {ids.all[1], ids.all[2], ids.all[3], ids.all[4], ids.all[5]});
        COperationRecorder direct(this, nullptr, &counter);
        direct.Begin(0);
        for (int k = 1; k < staves; ++k)
            part->GetSystemManager()->InsertStaff(direct, CStaff::kRegular, k);
        for (int i = 1; i < systems; ++i)
            part->GetSystemManager()->InsertSystem(direct, i, 1);
        direct.End();
        // The new part was paginated with its first system alone; the tree tests place positions without
        // the line-start room that left behind (a test of the layout paginates the part itself).
        for (int i = 0; i < part->GetSystemCount(); ++i) {
            part->GetSystemManager()->GetSystem(i)->SetHeaderWidth(0);
            part->GetSystemManager()->GetSystem(i)->SetTrailerWidth(0);
        }
        return part;
    }
    struct CPartIds {
        std::array<int32_t, 6> all{};
    };

    // A clef in the first measure, a key signature starting at the first system and a time signature.
    void AddSignatures(CPart* part) {
        CSystemManager* m = part->GetSystemManager();
        auto clef = std::make_unique<CClefChunk>(TakeNextId(counter));
        clef->SetType(2);
        clef->SetPosition(0);
        m->GetSystem(0)->GetMeasure(0)->AddChunkDirect(std::move(clef));
        CKeySignatureChunk* key =
            m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(counter)));
        key->Set(3, CKeySignatureChunk::kSharps, true);
        key->AddMeasure(m->GetSystem(0)->GetMeasure(0));
        m->LinkAllKeySignatures();
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(counter)));
        time->Set(3, 4, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
    }

    std::vector<uint8_t> Save() const {
        CZazWriter w;
        score->WriteZAZ(w, false);
        return w.Bytes();
    }

    CIdCounter counter{0};
    COperationHistory history;
    COperationRecorder recorder;
    std::unique_ptr<CScore> score;
};

// Checks the invariants of a part's frame: indexes, shared barlines, staff and system measure slots.
inline ::testing::AssertionResult FrameIsConsistent(const CPart& part) {
    const CSystemManager* m = part.GetSystemManager();
    if (!m)
        return ::testing::AssertionFailure() << "no system manager";
    for (int k = 0; k < m->GetStaffCount(); ++k) {
        const CStaff* staff = m->GetStaff(k);
        if (!staff || staff->GetIndex() != k || staff->GetMeasureCount() != m->GetSystemCount())
            return ::testing::AssertionFailure() << "staff " << k;
    }
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        const CSystem* s = m->GetSystem(i);
        if (!s || s->GetIndex() != i || s->GetMeasureCount() != m->GetStaffCount())
            return ::testing::AssertionFailure() << "system " << i;
        for (int k = 0; k < m->GetStaffCount(); ++k) {
            const CMeasure* measure = s->GetMeasure(k);
            if (!measure || measure->GetSystem() != s || measure->GetStaff() != m->GetStaff(k) ||
                m->GetStaff(k)->GetMeasure(i) != measure)
                return ::testing::AssertionFailure() << "measure " << i << "/" << k;
        }
        const CBarlineChunk* start = s->GetStartBarline();
        const CBarlineChunk* end = s->GetEndBarline();
        if (!start || !end || start->GetSystemAfter() != s || end->GetSystemBefore() != s)
            return ::testing::AssertionFailure() << "barlines of system " << i;
        if (i > 0 && start != m->GetSystem(i - 1)->GetEndBarline())
            return ::testing::AssertionFailure() << "shared barline before system " << i;
        if (i == 0 && start->GetSystemBefore())
            return ::testing::AssertionFailure() << "first start barline has a system before";
    }
    if (const CSystem* last = m->GetLastSystem(); last && last->GetEndBarline()->GetSystemAfter())
        return ::testing::AssertionFailure() << "last end barline has a system after";
    return ::testing::AssertionSuccess();
}

// Every object of the part's tree, through the listing that also says what the tree owns.
inline std::vector<int32_t> TreeIds(CPart& part) {
    CScoreObjectList list;
    part.AddToList(list);
    std::vector<int32_t> ids;
    for (CScoreObject* o : list)
        ids.push_back(o->GetId());
    return ids;
}

} // namespace treefix
