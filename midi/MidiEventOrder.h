#pragma once
// The orders in which MIDI objects are held: the event list of a measure, notes across columns,
// measures waiting for re-rendering. Each answers whether the first comes before the second; lists keep
// their relative order where both answers are true.
class CMidiTrackEvent;
class CMidiNote;
class CMidiMeasure;

// At one tick: note-offs first, a program change before what follows it, sustain-pedal changes by value,
// the end of track last.
bool CompareMidiEvents(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
// The same on the notated times, without the pedal rule.
bool CompareMidiEventsByAltTime(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
bool CompareNotesAcrossSystems(const CMidiNote* a, const CMidiNote* b);
bool CompareNotesByPitch(const CMidiNote* a, const CMidiNote* b);
// The earlier column first; in one column the larger global track number first.
bool CompareMidiMeasures(const CMidiMeasure* a, const CMidiMeasure* b);
// CompareNoteGroups lives with the note groups, CompareInstruments with the instruments.
