#pragma once
// What a measure written again from its sounding notes takes back from a copy of the measure it was.
class CMeasure;
class COperationRecorder;

// Each main event of `measure` takes what the other measure's event of the same time held: its lyric
// syllables and, slot by slot, the fermata and voice order of its rest or stem, and a stem's articulations
// and stem length.
void CopyEventPropertiesFrom(CMeasure& measure, COperationRecorder& recorder, const CMeasure& other);
// Each voice slot in which the other measure holds stems is beamed again over the other's beam spans.
void CopyVoiceBeamsFrom(CMeasure& measure, COperationRecorder& recorder, const CMeasure& other);
