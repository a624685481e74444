#pragma once
// A document with one part of one staff and a few systems of known geometry, for the span tests.
#include "notation/LongChunk.h"
#include "notation/LongChunkOperations.h"
#include "tests/score/ScoreTreeFixture.h"

#include <map>

namespace spanfix {

// Every system 16384 wide with no indents before layout: a position p stands at x = p / 2.
inline constexpr int32_t kSystemWidth = 0x4000;

inline int32_t XOf(int32_t position) {
    return position / 2;
}

class SpanDocument : public treefix::TreeDocument {
public:
    explicit SpanDocument(int systems = 4, int staves = 1) {
        treefix::RegisterKinds();
        part = AddPart(staves, systems);
        AddSignatures(part);
        for (int i = 0; i < systems; ++i)
            part->GetSystemManager()->GetSystem(i)->SetWidth(kSystemWidth);
        // Changes through the direct recorder still run inside a step; without a history it keeps none.
        direct.Begin(0);
    }
    ~SpanDocument() { direct.End(); }
    CMeasure* Measure(int system, int staff = 0) const {
        return part->GetSystemManager()->GetSystem(system)->GetMeasure(staff);
    }
    CStaff* Staff(int k = 0) const { return part->GetSystemManager()->GetStaff(k); }
    // A recorder that keeps no history changes the model directly.
    COperationRecorder& Direct() { return direct; }

    CPart* part = nullptr;

private:
    COperationRecorder direct{this, nullptr, &counter};
};

// The clipboard's association: each source measure id to a target measure.
class MeasurePasteMap : public IPasteMap {
public:
    CMeasure* MapMeasure(int32_t sourceMeasureId, int32_t) const override {
        auto it = measures.find(sourceMeasureId);
        return it == measures.end() ? nullptr : it->second;
    }
    CChunk* MapChunk(int32_t) const override { return nullptr; }
    std::map<int32_t, CMeasure*> measures;
};

} // namespace spanfix
