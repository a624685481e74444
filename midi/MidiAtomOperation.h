#pragma once
// MIDI atom operations find their target by a path of MIDI object ids.
#include "undo/Operation.h"

#include <array>
#include <cstdint>

class CMidi;
class CMidiObject;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiTrackEvent;

class CMidiAtomOperation : public CAtomOperation {
public:
    // Path levels: MIDI part, column, track, MIDI measure, event.
    enum Level : int { kPart = 0, kSystem, kTrack, kMeasure, kEvent, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CMidiObject*, kLevelCount>;

    void SetContext(IUndoDocument* document) override;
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
