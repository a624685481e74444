#pragma once
// The score's default tempo as a quarter-note tempo (the beat tempo arithmetic lives with the tempo marks).
#include <cstdint>

class CScore;

int32_t DefaultQuarterTempo(const CScore& score);
