#pragma once
// Tempo arithmetic of note values: a beat tempo of any note value as a quarter-note tempo and back.
#include <cstdint>

class CScore;

// Tempo lengths of a note value: 0x4000 a quarter (code 4; code 0 counts as 4), doubled per code below 4
// and halved per code above; dot i adds the base length shifted right by i.
int32_t TempoNoteLength(int32_t code, int32_t dots);
// bpm x length(code, dots) / length(quarter), and the reverse; integer division.
int32_t BeatTempoToQuarterTempo(int32_t code, int32_t dots, int32_t bpm);
int32_t QuarterTempoToBeatTempo(int32_t bpm, int32_t code, int32_t dots);
// The score's default tempo in quarter notes per minute.
int32_t DefaultQuarterTempo(const CScore& score);
