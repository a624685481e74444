#pragma once
// Before a MIDI track is written as notation every note gets a score voice: notes that start and end
// together share one chord in one voice, notes that overlap otherwise go to different voices, and a
// chord may hand some of its notes to voices that are used elsewhere in the measure and silent during it.
// A note for which no voice is free keeps voice -1 and is left out of the notation.
#include <cstdint>

class CMidiMeasure;
class CMidiTrack;

// The highest voice (0..3) that may be given.
void AssignTrackVoices(CMidiTrack& track, int32_t maxVoiceIndex);
// One measure; its events must stand in event order (note-offs before note-ons at one tick).
void AssignMeasureVoices(CMidiMeasure& measure, int32_t maxVoiceIndex);
