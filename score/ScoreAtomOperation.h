#pragma once
// Score atom operations find their target by a path of score object ids, so that an operation finds its
// object again after undo re-created it.
#include "undo/Operation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

class CMeasure;
class COperationRecorder;
class CPart;
class CScore;
class CScoreObject;
class CStaff;
class CSystem;

class CScoreAtomOperation : public CAtomOperation {
public:
    // Path levels, from the top: part, system, staff, measure, then up to three chunk levels below the
    // measure (a chunk in the measure, a chunk inside it, a chunk inside that).
    enum Level : int { kPart = 0, kSystem, kStaff, kMeasure, kChunk1, kChunk2, kChunk3, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CScoreObject*, kLevelCount>;

    void Reset() override;
    void SetContext(IUndoDocument* document) override;
    // Same merge key, also a score atom, and the same id path.
    bool IsSameTarget(const CAtomOperation& other) const override;
    // The merge bucket of a class whose CanMerge asks for the class `type`, the same `code` and
    // IsSameTarget: a hash of those and the path.
    size_t TargetMergeBucket(const std::type_info& type, int32_t code) const;

    // Level k from an object: its id and pointer, or 0 and null.
    void SetLevel(int k, CScoreObject* object);
    // Level k by id alone (an object an inverse will re-create or look up afresh).
    void SetLevelId(int k, int32_t id) {
        if (k >= 0 && k < kLevelCount) {
            ids[size_t(k)] = id;
            objects[size_t(k)] = nullptr;
            resolved = false;
        }
    }
    // Fill the levels of a container and those above it; the score is taken from the object when the
    // operation has none yet.
    void SetPathFromPart(CPart* part);
    void SetPathFromStaff(CStaff* staff);
    void SetPathFromSystem(CPart* part, CSystem* system);
    void SetPathFromMeasure(CMeasure* measure);

    // Looks the path up in `score`; true when it is complete. A zero id below a used level ends the path
    // successfully; a non-zero id that is not found fails it.
    bool Resolve(CScore* inScore, const IdPath& path, ObjectPath& found) const;

    CScore* GetScore() const { return score; }
    void SetScore(CScore* value) { score = value; }
    int32_t GetDepth() const { return depth; }
    // How many chunk levels below the measure the path holds (0 to 3).
    void SetDepth(int32_t value) { depth = value; }
    const IdPath& GetIds() const { return ids; }
    bool IsResolved() const { return resolved; }

protected:
    // False for a change the MIDI model never reads (a system's laid-out width), so that it does not make
    // the part's MIDI again.
    virtual bool ReachesMidi() const { return true; }
    // Runs Resolve when the cached pointers may be stale; false when the target is gone.
    bool EnsureResolved();
    CScoreObject* GetObject(int k) const { return objects[size_t(k)]; }
    // An inverse addresses the same path in the same score and looks it up afresh.
    void CopyPathTo(CScoreAtomOperation& other) const;

    IdPath ids{};
    ObjectPath objects{};
    bool resolved = false;
    CScore* score = nullptr;
    // How many chunk levels below the measure Resolve looks up (0 to 3).
    int32_t depth = 0;
};

// Makes the recorder resolve its score atoms in `score` instead of the document's score (a recognised
// page's score, a score being laid out or merged); null restores the document's score.
void SetScoreOverride(COperationRecorder& recorder, CScore* score);
CScore* GetScoreOverride(const COperationRecorder& recorder);
