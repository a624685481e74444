#pragma once
// Score to MIDI: builds a document's MIDI model from its score in one pass, adds the MIDI counterpart of
// parts, staves, systems and measures that join the score, and renders single events again from the
// score objects they come from. MIDI objects made for score objects take their ids and are linked to
// them; marks that change how notes sound get note groups (NoteGroups.h).
#include <cstdint>
#include <memory>
#include <vector>

class CChunk;
class CMeasure;
class CMidi;
class CMidiChunk;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;
class CNoteChunk;
class CPart;
class CScore;
class CStaff;
class CSystem;
class CVerticalEventChunk;
class IControlChange;

// Makes the conversion the one the MIDI models use; called once at start by the program, its tools and
// its tests.
void RegisterScoreToMidi();

bool BuildMidiFromScore(CScore* score, CMidi* midi);
bool ScoreToMidi(CScore* score, CMidi* midi);
bool PartToMidi(CPart* part, CMidiPart* midiPart);
bool StaffToMidiTrack(CStaff* staff, CMidiTrack* track);
void UpdateMidiSystemFromScore(CSystem* system, CMidiSystem* midiSystem);
bool MeasureToMidi(CMeasure* measure, CMidiMeasure* midiMeasure);
CMidiTrackEvent* ChunkToMidi(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event);
// Null while the conversion of notes is switched off (the given event is returned then).
CMidiNote* NoteChunkToMidi(CNoteChunk* head, CMidiMeasure* midiMeasure, CMidiNote* note);
CMidiTrackEvent* LyricsToMidi(CVerticalEventChunk* event, int verse, CMidiMeasure* midiMeasure,
                              CMidiTrackEvent* lyric);
CMidiTrackEvent* UpdateMidiEventFromChunk(CMidiTrackEvent* event);
// The controller events of a symbol's values (dynamics, pedal marks and steps), one per value; with
// `event` only that event's value is made again. Returns the event made or updated (the first one).
CMidiTrackEvent* ControlChunkToMidi(IControlChange* control, CMidiMeasure* midiMeasure,
                                    CMidiTrackEvent* event);
// The score's own MIDI events (pressures, pitch bends, program changes, meta and system-exclusive events),
// one event per chunk at its time; with `event` that event is updated. Null when none is made (a meta type
// the model keeps itself: end of track, tempo, time and key signature).
CMidiTrackEvent* ChannelPressureChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure,
                                            CMidiTrackEvent* event);
CMidiTrackEvent* KeyPressureChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event);
CMidiTrackEvent* PitchBendChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event);
CMidiTrackEvent* ProgramChangeChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure,
                                          CMidiTrackEvent* event);
CMidiTrackEvent* MetaChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event);
CMidiTrackEvent* SysExChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event);
// Takes every controller event of a controller, dynamics or pedal symbol out of its measure: deleted with
// `destroy`, otherwise handed back.
std::vector<std::unique_ptr<CMidiTrackEvent>> DetachControlChunkEvents(CChunk* chunk, bool destroy);
void ApplyKeySignatureToMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure);
// Whether a note ending at `end` in measure a is followed at once by one starting at `start` in b.
bool AreTicksAdjacent(const CMidiMeasure* a, int32_t end, const CMidiMeasure* b, int32_t start);
bool AreNotesAdjacent(const CMidiNote* a, const CMidiNote* b);
void LinkTiedMidiNotes(CNoteChunk* head, CNoteChunk* other);
void ClearMidiTiePrevious(CNoteChunk* head);

// Adding pieces to a converted model; null when the score object is not where it should be.
CMidiSystem* InsertLinkedMidiObject(CSystem* system, CMidiPart* midiPart);
CMidiMeasure* AddMidiMeasureForMeasure(CMeasure* measure, CMidiSystem* midiSystem);
CMidiTrack* AddMidiTrackForStaff(CStaff* staff, CMidiPart* midiPart);
CMidiPart* AddMidiPartForScorePart(CPart* part, CMidi* midi);

// The start and clipped length of a duration chunk in ticks of a MIDI measure.
void DurationChunkTicks(const CChunk* chunk, const CMidiMeasure* midiMeasure, int32_t& start,
                        int32_t& length);
