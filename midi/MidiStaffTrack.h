#pragma once
// A new track of a MIDI part: with a score part, a new staff whose track the score's link makes; without,
// a bare track with a measure in every column.
#include <cstdint>
#include <string>

class CMidiPart;
class CMidiTrack;
class COperationRecorder;

// One step ("Create staff" with a score part, "Add midi track" without) that makes a track at `index` of
// the part's tracks, named `name`; null when nothing could be made.
CMidiTrack* CreateStaffTrack(COperationRecorder& recorder, CMidiPart& part, int32_t index,
                             const std::string& name);
