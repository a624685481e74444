#pragma once
// Writing the notes of one voice of one MIDI measure as notation: each note's notated start and length
// become plain or dotted values, tied where one value cannot hold the length, and the gaps become rests.
// Positions and lengths inside a measure are grid units of 1/512 of a whole note (a quarter is 128).
#include "services/SmallPool.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CMeasure;
class CMidiMeasure;
class CMidiNote;
class CMidiTrackEvent;
class CNoteChunk;
class COperationRecorder;

namespace transcribe {

// A whole note in grid units.
inline constexpr int32_t kWhole = 512;

// True when the length is one run of ones followed only by zeros (128, 192, 224); 0 counts as true.
bool IsDottedValue(int32_t length);
struct Span {
    int32_t start, end;
};
// Start and end with every bit below the unit (a power of two) cleared.
Span AlignToGrid(int32_t start, int32_t length, int32_t unit);
// The position itself when on the unit, else the next multiple.
int32_t RoundUpToGrid(int32_t position, int32_t unit);

// The first and last notehead written for each MIDI note by the latest transcription, so that the pieces
// of a note cut at a barline can be tied to each other afterwards.
struct WrittenNote {
    CNoteChunk* first = nullptr;
    CNoteChunk* last = nullptr;
};
// A track's conversion makes an entry for every note: the nodes come from the small-object pool.
using WrittenNotes = std::unordered_map<const CMidiNote*, WrittenNote, std::hash<const CMidiNote*>,
                                        std::equal_to<const CMidiNote*>,
                                        smallpool::Allocator<std::pair<const CMidiNote* const, WrittenNote>>>;

// The notes whose noteheads a caller looks up afterwards.
using NoteSet = std::unordered_set<const CMidiNote*>;

// Writes one voice (events in notated-time order: note-ons and note-offs of the voice, meta events
// skipped) into the score measure, whose time signature matches the MIDI measure's. A voice that writes
// nothing gets a whole-measure rest. The noteheads of every note go into `written`, or with `only` those
// of the notes it holds.
void TranscribeVoice(const std::vector<CMidiTrackEvent*>& events, const CMidiMeasure& midiMeasure,
                     CMeasure& measure, COperationRecorder& recorder, int32_t voice, int32_t keyOffset,
                     WrittenNotes& written, const NoteSet* only = nullptr);

} // namespace transcribe
