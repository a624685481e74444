#pragma once
// Before a MIDI track is written as notation every note gets a score voice: notes that start and end
// together share one chord in one voice, notes that overlap otherwise go to different voices, and a
// chord may hand some of its notes to voices that are used elsewhere in the measure and silent during it.
// A note for which no voice is free keeps voice -1 and is left out of the notation.
#include <cstdint>
#include <memory>

class CMidiMeasure;
class CMidiTrack;

// The highest voice (0..3) that may be given.
void AssignTrackVoices(CMidiTrack& track, int32_t maxVoiceIndex);
// One measure; its events must stand in event order (note-offs before note-ons at one tick).
void AssignMeasureVoices(CMidiMeasure& measure, int32_t maxVoiceIndex);

// Measure after measure with the same working memory: a track's measures cost no allocation each.
class CVoiceAssigner {
public:
    // The highest voice (0..3) that may be given.
    explicit CVoiceAssigner(int32_t maxVoiceIndex);
    ~CVoiceAssigner();
    CVoiceAssigner(const CVoiceAssigner&) = delete;
    CVoiceAssigner& operator=(const CVoiceAssigner&) = delete;

    // As AssignMeasureVoices.
    void Assign(CMidiMeasure& measure);

private:
    struct Work;
    std::unique_ptr<Work> work_;
};
