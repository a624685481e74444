#pragma once
// One track of a MIDI part (one staff of the score); owns its measures, one per column at most.
#include "midi/MidiObject.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CMidiPart;
class CMidiMeasure;
class CMidiSystem;
class CScoreSyncObject;

class CMidiTrack : public CMidiRangeSelectionObject {
public:
    CMidiTrack(int32_t id, CMidiPart* part, bool tempoTrack);
    ~CMidiTrack() override;

    CMidiPart* GetPart() const { return part; }
    void SetPart(CMidiPart* value) { part = value; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t value) { index = value; }
    bool IsTempoTrack() const { return tempoTrack; }
    bool IsDrumTrack() const;
    int32_t GetGlobalNumber() const;
    const std::string& GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }

    CMidiMeasure* GetFirstMeasure() const { return measures.empty() ? nullptr : measures.front().get(); }
    CMidiMeasure* GetLastMeasure() const { return measures.empty() ? nullptr : measures.back().get(); }
    CMidiMeasure* GetNextMeasure(const CMidiMeasure* measure) const;
    CMidiMeasure* GetPreviousMeasure(const CMidiMeasure* measure) const;
    int32_t GetMeasureCount() const { return int32_t(measures.size()); }
    CMidiMeasure* GetMeasureAt(int32_t n) const;
    int32_t GetMeasureIndex(const CMidiMeasure* measure) const;
    CMidiMeasure* FindMeasureByLink(const CScoreSyncObject* scoreObject) const;
    CMidiMeasure* FindMeasureById(int32_t id) const;
    CMidiMeasure* FindMeasureAtTick(int32_t tick, bool strict) const;
    bool InsertMeasure(int32_t measureIndex, std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system);
    bool AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system);
    // Takes the measure out; with `shift` the later columns' measures of this track move one column up.
    // Returns the measure unless `destroy` deleted it; null for a measure of another track.
    std::unique_ptr<CMidiMeasure> RemoveMeasure(CMidiMeasure* measure, bool shift, bool destroy);

    // Places the track's own measures into the part's columns after the track was inserted.
    void FillSlots();

private:
    std::vector<std::unique_ptr<CMidiMeasure>> measures;
    CMidiPart* part;
    std::string name;
    bool tempoTrack;
    int32_t index = -1;
};
