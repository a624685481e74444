#pragma once
// Three pieces written as NIFF files by the tests' own writer, with the notes a score must hold after their
// import: each note as MIDI key, onset and duration in quarter notes, sorted.
#include "tests/interchange/NiffScoreWriter.h"

#include <string>
#include <vector>

namespace nifftest {

// Treble steps from the bottom line (E4) and bass steps (G2).
inline constexpr int kF4 = 1, kG4 = 2, kA4 = 3, kB4 = 4, kC5 = 5, kD5 = 6, kE5 = 7, kF5 = 8;
inline constexpr int kC3 = 3, kG3 = 7;
inline constexpr int kSharp = 4, kNatural = 3;

inline NEvent Note(int x, int value, std::vector<int> steps, int dots = 0) {
    NEvent e;
    e.x = x;
    e.value = value;
    e.steps = std::move(steps);
    e.dots = dots;
    return e;
}

inline NEvent Rest(int x, int value) {
    NEvent e;
    e.x = x;
    e.value = value;
    e.rest = true;
    return e;
}

inline NMeasure Measure(std::vector<std::vector<NEvent>> staves, int key = -1, int top = 0, int bottom = 0) {
    NMeasure m;
    m.staves = std::move(staves);
    m.key = key;
    m.top = top;
    m.bottom = bottom;
    return m;
}

// A melody in G major, 4/4: beamed eighths, a dotted quarter on the key's F sharp, a tie over the barline,
// a rest, an accidental and lyrics.
inline NPiece Melody() {
    NEvent a = Note(200, 4, {kA4});
    a.lyric = "py";
    NEvent b1 = Note(300, 5, {kB4});
    b1.beamAfter = true;
    NEvent b2 = Note(350, 5, {kC5});
    b2.beamBefore = true;
    NEvent tied = Note(350, 3, {kD5});
    tied.tie = true;
    NEvent sharp = Note(350, 3, {kC5});
    sharp.accidentals = {kSharp};
    NEvent first = Note(100, 4, {kG4});
    first.lyric = "Hap";
    NPiece p;
    p.title = "Melody";
    p.lines = {{Measure({{first, a, b1, b2, Note(450, 4, {kD5})}}, 1, 4, 4),
                Measure({{Note(100, 4, {kF5}, 1), Note(250, 5, {kE5}), tied}}),
                Measure({{Note(100, 4, {kD5}), Rest(200, 4), sharp}})}};
    return p;
}
inline const std::vector<std::string> kMelodyNotes = {"67 0/1 1/1",  "69 1/1 1/1", "71 2/1 1/2", "72 5/2 1/2",
                                                      "73 10/1 2/1", "74 3/1 1/1", "74 6/1 2/1", "74 8/1 1/1",
                                                      "76 11/2 1/2", "78 4/1 3/2"};

// A piano piece in 3/4 on two lines: two voices and a chord in the treble, a slur, a tie from one line to
// the next, a rest and dotted halves in the bass.
inline NPiece Piano() {
    NEvent chord = Note(100, 4, {kC5, kE5});
    chord.voice = 0;
    chord.slurStart = 1;
    NEvent low = Note(100, 3, {kG4});
    low.voice = 1;
    low.up = false;
    NEvent d = Note(250, 4, {kD5});
    d.voice = 0;
    NEvent e = Note(400, 4, {kE5});
    e.voice = 0;
    e.slurEnd = 1;
    NEvent f = Note(400, 4, {kF4});
    f.voice = 1;
    f.up = false;
    NEvent tied = Note(250, 3, {kE5});
    tied.tie = true;
    NPiece p;
    p.clefs = {1, 2};
    p.lines = {{Measure({{chord, low, d, e, f}, {Note(100, 3, {kC3}, 1)}}, -1, 3, 4),
                Measure({{Note(100, 4, {kD5}), tied}, {Rest(100, 4), Note(250, 3, {kG3})}})},
               {Measure({{Note(100, 3, {kE5}), Note(400, 4, {kC5})}, {Note(100, 3, {kC3}, 1)}})}};
    return p;
}
inline const std::vector<std::string> kPianoNotes = {
    "48 0/1 3/1", "48 6/1 3/1", "55 4/1 2/1", "65 2/1 1/1", "67 0/1 2/1", "72 0/1 1/1", "72 8/1 1/1",
    "74 1/1 1/1", "74 3/1 1/1", "76 0/1 1/1", "76 2/1 1/1", "76 4/1 2/1", "76 6/1 2/1"};

// Key and time change: C major 4/4, then two flats in 3/4, then 6/8.
inline NPiece Changes() {
    NEvent natural = Note(100, 4, {kF4}, 1);
    natural.accidentals = {kNatural};
    NPiece p;
    p.lines = {{Measure({{Note(100, 2, {kC5})}}, 0, 4, 4), Measure({{Note(150, 3, {kB4}, 1)}}, 9, 3, 4),
                Measure({{Note(150, 4, {kE5}, 1), natural}}, -1, 6, 8)}};
    p.lines[0][2].staves[0][1].x = 350;
    return p;
}
inline const std::vector<std::string> kChangesNotes = {"65 17/2 3/2", "70 4/1 3/1", "72 0/1 4/1",
                                                       "75 7/1 3/2"};

} // namespace nifftest
