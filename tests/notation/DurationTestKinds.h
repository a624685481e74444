/*
 * Supplies a duration chunk that answers the beam, tie, tremolo and layout queries with constants,
 * and a tuplet group with a ratio given at construction. The chunk's grace and tremolo flags are
 * plain public fields, and the matching virtual getters report whatever a test last put there. The
 * group lists the chunks handed to it in a public vector that tests can inspect; it holds bare
 * pointers and does not own them.
 */
#pragma once
// Stand-ins for the parts of the duration protocol that stems and tuplets supply.
#include "notation/DurationChunk.h"

#include <algorithm>
#include <vector>

class CTestDuration : public CDurationChunk {
public:
    static constexpr uint32_t kTag = 0x74647572; // 'tdur'
    CTestDuration(int32_t id, int noteValue, int dots) : CDurationChunk(kTag, id, noteValue, dots) {}

    bool grace = false;
    bool tremolo = false;

    void ClearMarksRecursive() override { Unhighlight(); }
    int GetAccidentalRoom() const override { return 0; }
    int GetWidth() const override { return 4; }
    void AddHitRects(CHitRectPool*, int32_t, int32_t, CHitRect*) override {}
    bool IsBeamed() const override { return false; }
    bool SetBeam(CBeamData*) override { return false; }
    CBeamData* GetBeam() const override { return nullptr; }
    bool IsFirstOfBeam() const override { return false; }
    CLongTremoloChunkData* GetTremolo() const override { return nullptr; }
    bool IsFirstOfTremolo() const override { return false; }
    CStemChunk* GetTiedStem(int) const override { return nullptr; }
    int32_t GetTopY(bool) const override { return 0; }
    int32_t GetBottomY(bool) const override { return 0; }
    int32_t GetTopHeight() const override { return 0; }
    int32_t GetBottomHeight() const override { return 0; }
    void ShiftWithUndo(COperationRecorder*, int, int) override {}
    bool IsOnStaffAbove() const override { return false; }
    bool IsOnStaffBelow() const override { return false; }
    bool IsOnOwnStaff() const override { return true; }
    bool IsGrace() const override { return grace; }
    bool IsInTremolo() const override { return tremolo; }
};

class CTestTuplet : public ITupletGroup {
public:
    CTestTuplet(int32_t actual, int32_t normal) : actual_(actual), normal_(normal) {}
    int32_t GetActualCount() const override { return actual_; }
    int32_t GetNormalCount() const override { return normal_; }
    // Duplicates are kept: a chunk added twice sits in the list twice, and one RemoveMember takes
    // out both.
    void AddMember(CDurationChunk* chunk) override { members.push_back(chunk); }
    void RemoveMember(CDurationChunk* chunk) override {
        // std::remove just shifts the kept pointers forward; the erase shortens the vector. A
        // chunk that is no member leaves it unchanged.
        members.erase(std::remove(members.begin(), members.end(), chunk), members.end());
    }
    std::vector<CDurationChunk*> members;

private:
    int32_t actual_;
    int32_t normal_;
};
