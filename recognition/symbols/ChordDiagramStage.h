#pragma once
// The chord-diagram stage: guitar chord diagrams above the first stave of a system (ChordDiagrams.cpp). It
// reads the page's inputs and the stave entries it is handed, and files each grid it reads as a guitar chord,
// and each diagram's area as a guitar area, with the localizer it is handed. It owns no state of its own.
#include "recognition/control/PageStage.h"

#include <cstdint>
#include <vector>

namespace recognition {

class CLocalizer;

class CChordDiagramStage : public CPageStage {
public:
    // `page` and `localizer` are read at each call and must outlive the stage; a grid has exactly
    // `fretboardStrings` strings (the "Fretboard Strings" option).
    CChordDiagramStage(const TPageInputs& page, int fretboardStrings, CLocalizer& localizer)
        : CPageStage(page), fretboardStrings_(fretboardStrings), localizer_(localizer) {}

    // A string-line candidate: its columns and the rows of its longest vertical ink line.
    struct TChordLine {
        int x = 0;
        int width = 0;
        int top = 0;
        int height = 0;
        int Bottom() const { return top + height; }
        int Centre() const { return x + (width + 1) / 2; }
    };
    // One system, `staves` its first stave with its neighbours and `boxes` that stave's boxes; the grids
    // read are appended to the chord-diagram list (chord buffer 6) and filed as guitar chords under
    // `staveNumber`, and every listed diagram's area as a guitar area. Chord buffer 4 holds a column
    // profile of the page's larger side. Returns 1.
    int RecognizeChordDiagrams(int staveNumber, const TStaveTriple& staves, int16_t* const chord[10],
                               const TShortRect boxes[4]);
    // The string lines grouped into grids of the configured string count; each grid read is appended to
    // `diagrams`. Dropped lines keep their place with no width and height. The number of grids read.
    int GroupChordDiagramLines(int staveNumber, const TStaveTriple& staves, std::vector<TChordLine>& lines,
                               int16_t* diagrams);
    // The centre spacing of the lines from `from` on that most gaps share; 0 when none is clear.
    int ChordLineSpacing(const std::vector<TChordLine>& lines, size_t from, int s) const;
    // Reads the grid in `box` (its top may rise over the rings of open strings) with string spacing
    // `spacing` and files it as a guitar chord: non-zero when read.
    int ReadChordDiagram(int staveNumber, TShortRect* box, int spacing, const TStaveTriple& staves);
    // Whether a ring (or ink touching the nut) stands over the string in columns [start, end); `r1` its
    // top row.
    bool IsOpenStringMark(int start, int end, int nut, int S, bool outer, int* r1) const;
    // Inserts a box into a found-box list ordered by left edge, then top: 1, or 0 when the list is full.
    static int InsertFoundBox(const TShortRect& box, int16_t* list);

private:
    const int fretboardStrings_;
    CLocalizer& localizer_;
};

} // namespace recognition
