#pragma once
// The two addressing kinds of atom operations: score operations find their target by a path of score
// object ids, MIDI operations by a path of MIDI object ids.
#include "editing/Operation.h"

#include <array>
#include <cstdint>

class CScore;
class CScoreObject;
class CMidi;
class CMidiObject;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiTrackEvent;

class CScoreAtomOperation : public CAtomOperation {
public:
    // Path levels, from the top: part, system, staff, measure, then up to three chunk levels below the
    // measure (a chunk in the measure, a chunk inside it, a chunk inside that).
    enum Level : int { kPart = 0, kSystem, kStaff, kMeasure, kChunk1, kChunk2, kChunk3, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CScoreObject*, kLevelCount>;

    void Reset() override;
    void SetContext(IScoreDocument* document) override;
    // Same merge key, also a score atom, and the same id path.
    bool IsSameTarget(const CAtomOperation& other) const override;

    // Level k from an object: its id and pointer, or 0 and null.
    void SetLevel(int k, CScoreObject* object);
    // TODO: SetPathFromPart, SetPathFromStaff, SetPathFromSystem and SetPathFromMeasure take the score
    // tree's containers and fill their levels (score tree).

    // Looks the path up in `score`; true when it is complete. A zero id below a used level ends the path
    // successfully; a non-zero id that is not found fails it.
    bool Resolve(CScore* inScore, const IdPath& path, ObjectPath& found) const;

    CScore* GetScore() const { return score; }
    void SetScore(CScore* value) { score = value; }
    int32_t GetDepth() const { return depth; }
    const IdPath& GetIds() const { return ids; }
    bool IsResolved() const { return resolved; }

protected:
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

class CMidiAtomOperation : public CAtomOperation {
public:
    // Path levels: MIDI part, column, track, MIDI measure, event.
    enum Level : int { kPart = 0, kSystem, kTrack, kMeasure, kEvent, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CMidiObject*, kLevelCount>;

    void SetContext(IScoreDocument* document) override;
    bool IsSameTarget(const CAtomOperation& other) const override;

    void SetPathFromPart(CMidiPart* part);
    void SetPathFromTrack(CMidiTrack* track);
    void SetPathFromSystem(CMidiSystem* system, bool withPart);
    void SetPathFromMeasure(CMidiMeasure* measure);
    void SetLevel(int k, int32_t id) { ids[size_t(k)] = id; }

    // Looks the path up in `model`; true when it is complete.
    bool Resolve(CMidi* model, const IdPath& path, ObjectPath& found) const;

    CMidi* GetMidi() const { return midi; }
    void SetMidi(CMidi* value) { midi = value; }
    const IdPath& GetIds() const { return ids; }
    int32_t GetDepth() const { return depth; }
    void SetDepth(int32_t value) { depth = value; }

protected:
    // A MIDI atom looks its path up on every execution.
    bool ResolvePath() { return Resolve(midi, ids, objects); }
    CMidiPart* GetPart() const;
    CMidiSystem* GetSystem() const;
    CMidiTrack* GetTrack() const;
    CMidiMeasure* GetMeasure() const;
    CMidiTrackEvent* GetEvent() const;
    void CopyPathTo(CMidiAtomOperation& other) const;

    IdPath ids{};
    ObjectPath objects{};
    CMidi* midi = nullptr;
    // How far down Resolve goes: negative nothing, 0 part, 1 column, 2 track, 3 measure, 4 event.
    int32_t depth = 4;
};
