#pragma once
// What a recognised score holds, counted over every part: measure columns, measures, stems, noteheads,
// beams; and the notes of each staff in reading order, for comparing with a source.
#include <cstdint>
#include <vector>

class CScore;

namespace recognise {

struct TScoreCounts {
    int systems = 0;
    int measures = 0;
    int stems = 0;
    int notes = 0;
    int beams = 0;
};
TScoreCounts CountScore(const CScore& score);

} // namespace recognise
