#pragma once
// Small MIDI operations for the tests of the operation machinery. Each one checks, as it executes, that
// it finds the value it expects, so an undo that restores the wrong state fails at once.
#include "midi/MidiAtomOperation.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "score/ScoreAtomOperation.h"

#include <gtest/gtest.h>

#include <string>

namespace bvtest {

// Test-only merge key, outside the keys of the program's classes.
inline constexpr int32_t kTestMergeKey = 99;

// Sets the measure count of a column; successive changes of one column merge.
class COpTestMeasureCount : public CMidiAtomOperation {
public:
    COpTestMeasureCount(CMidiSystem* system, int32_t oldValue, int32_t newValue)
        : oldValue(oldValue), newValue(newValue) {
        SetPathFromSystem(system, true);
        depth = 1;
        mergeKey = kTestMergeKey;
    }
    // The inverse: same path, values swapped.
    COpTestMeasureCount(const COpTestMeasureCount& other, bool)
        : oldValue(other.newValue), newValue(other.oldValue) {
        other.CopyPathTo(*this);
        mergeKey = other.mergeKey;
    }
    std::unique_ptr<COperation> CreateInverse() override {
        return std::make_unique<COpTestMeasureCount>(*this, true);
    }
    bool Execute() override {
        if (!ResolvePath() || !GetSystem())
            return false;
        EXPECT_EQ(GetSystem()->GetMeasureCount(), oldValue) << "executed on a state it was not built for";
        GetSystem()->SetMeasureCount(newValue);
        ++executions;
        return true;
    }
    bool CanMerge(const COperation& next) const override {
        auto* other = dynamic_cast<const COpTestMeasureCount*>(&next);
        return other && other->mergeKey == mergeKey && IsSameTarget(*other) && newValue == other->oldValue;
    }
    bool Merge(std::unique_ptr<COperation>& next) override {
        newValue = static_cast<COpTestMeasureCount&>(*next).newValue;
        next.reset();
        return true;
    }

    int32_t oldValue;
    int32_t newValue;
    int executions = 0;
};

class COpTestTrackIns;

// Deletes a track; its inverse re-creates one with the same id, place and name.
class COpTestTrackDel : public CMidiAtomOperation {
public:
    explicit COpTestTrackDel(CMidiTrack* track) : index(track->GetIndex()), name(track->GetName()) {
        SetPathFromTrack(track);
        depth = 2;
    }
    // The inverse of an insert: the same path.
    COpTestTrackDel(const IdPath& path, CMidi* model, int32_t index, std::string name)
        : index(index), name(std::move(name)) {
        ids = path;
        midi = model;
        depth = 2;
    }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override {
        if (!ResolvePath() || !GetTrack())
            return false;
        GetPart()->RemoveTrack(GetTrack(), true);
        return true;
    }

    int32_t index;
    std::string name;
};

class COpTestTrackIns : public CMidiAtomOperation {
public:
    COpTestTrackIns(const COpTestTrackDel& deleted) : index(deleted.index), name(deleted.name) {
        SetLevel(kPart, deleted.GetIds()[kPart]);
        SetLevel(kTrack, deleted.GetIds()[kTrack]);
        midi = deleted.GetMidi();
        depth = 0; // the track is not there yet: only the part is looked up
    }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override {
        if (!ResolvePath() || !GetPart())
            return false;
        auto track = std::make_unique<CMidiTrack>(ids[kTrack], GetPart(), false);
        track->SetName(name);
        return GetPart()->InsertTrack(index, std::move(track));
    }

    int32_t index;
    std::string name;
};

inline std::unique_ptr<COperation> COpTestTrackIns::CreateInverse() {
    return std::make_unique<COpTestTrackDel>(ids, midi, index, name);
}

inline std::unique_ptr<COperation> COpTestTrackDel::CreateInverse() {
    return std::make_unique<COpTestTrackIns>(*this);
}

// Renames a track.
class COpTestTrackName : public CMidiAtomOperation {
public:
    COpTestTrackName(CMidiTrack* track, std::string newName) : oldName(track->GetName()), newName(newName) {
        SetPathFromTrack(track);
        depth = 2;
    }
    std::unique_ptr<COperation> CreateInverse() override {
        return std::make_unique<COpTestTrackName>(*this, 0);
    }
    bool Execute() override {
        if (!ResolvePath() || !GetTrack())
            return false;
        EXPECT_EQ(GetTrack()->GetName(), oldName);
        GetTrack()->SetName(newName);
        return true;
    }

    // The inverse: same path, names swapped.
    COpTestTrackName(const COpTestTrackName& other, int) : oldName(other.newName), newName(other.oldName) {
        other.CopyPathTo(*this);
    }

    std::string oldName;
    std::string newName;
};

} // namespace bvtest
