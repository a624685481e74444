#pragma once
// The symbol driver's stages before the notes: the signs at the stave and measure starts, the chord
// diagrams and the stems of one page, run in order by the page recogniser (SymbolDriver.cpp) and alone by a
// test. They read the page's own queries (size, units, image header, the bands of a measure), the staves
// of the page record (whose current stave they move), the sign stage bound to that record and the
// recognition options; they write what they find to the localizer they are handed, and the opening
// barline and measure-column ends to the run's working copy of the barline table.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"
#include "recognition/control/StaveParams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace recognition {

class CSignStage;

// Staves a column of the signs block holds.
inline constexpr int kSignsStaves = 100;

// What the signature stages keep per stave and measure column.
struct TStaveSigns {
    int16_t clef = 0;
    int16_t key = 0;
    int16_t time = 0;
    // Box 0 where the signatures start, boxes 1-8 the key's accidentals; box 8's right edge also the
    // end of the signatures.
    TShortRect boxes[9] = {};
};
static_assert(sizeof(TStaveSigns) == 78);
struct TSignsColumn {
    TStaveSigns staves[kSignsStaves];
    TStaveSigns& operator[](int s) { return staves[s]; }
};

// The page's buffers of one run, freed when the run ends however it ends.
struct TDriverBuffers {
    std::vector<TSignsColumn> signs;
    std::vector<int16_t> chord[10];
    std::vector<int16_t> working[kStaveParamsBuffers];
    int16_t* workingPointers[kStaveParamsBuffers] = {};
    std::vector<int16_t> barlines;      // the run's working copy of the barline table
    std::vector<int16_t> signatureWork; // profiles of the clef, key and time signature stages
};

// The measure columns of the signs block: every stave's own entry count sizes it, so that no column pass
// runs past it.
int SignsColumns(const TBarlineTable& barlines, int staves);
// The run's buffers for a signs block of `columns` measure columns on a page whose larger side is L, the
// barline table copied from `barlines`: 0, or the string id of the allocation that failed.
unsigned AllocateDriverBuffers(TDriverBuffers& buffers, int columns, int L, const TBarlineTable& barlines);

// What the driver's stages read besides the localizer they file into; each must outlive the stages.
struct TSymbolStageInputs {
    const CPageStage* page = nullptr; // the page's size, units and image header, and the measure bands
    TPageRecord* record = nullptr;    // the staves found; the stages move its current stave
    CSignStage* signs = nullptr;      // bound to `record` and to the localizer the stages are handed
    const TNoteOptions* options = nullptr;
};

// One run of the stages over a page whose staves and barlines were found. Each stage reads and writes the
// run's working copy of the barline table and the signature columns; the measure boxes and stave lines of
// the last call carry over from stage to stage, as the box-finding calls read their start box.
class CSymbolStages {
public:
    // `staves` of the page record, `columns` measure columns of the signs block (SignsColumns).
    CSymbolStages(const TSymbolStageInputs& inputs, CLocalizer& localizer, TDriverBuffers& buffers,
                  int staves, int columns);

    // 2. Stave start: clefs, key signatures, time signatures.
    void StaveStarts();
    // 3. Opening barline: entry 1 of every stave of a system ends where the system's signatures end.
    void OpeningBarlines();
    // 4. Measure columns: the column segments of each measure, then clef and key changes column by column.
    void MeasureColumns();
    // 5. Time signature changes.
    void TimeSignatureChanges();
    // 6. Chord diagrams above each system's first stave.
    void ChordDiagrams();
    // 7. Stems, with the multi-measure rests and jump signs of each stave, then beams.
    void Stems();

private:
    int16_t* Record(int s) { return buffers_.barlines.data() + s * kBarlineEntries * kBarlineEntryWords; }
    int Count(int s) { return std::clamp<int>(Record(s)[0], 0, kBarlineEntries - 2); }
    int EntryRight(int s, int e);
    void SetCurrentStave(int s);
    // Stave s with its neighbours, none past the page's first and last stave.
    void Triple(int s, const TStaveRecord* staves[3]) const;
    // The same with ossia entries stepped over: an ossia is no neighbour of the staves around it.
    void TripleOverOssias(int s, const TStaveRecord* staves[3]) const;
    void ClearLists(int from, int to);
    // The time signatures of one measure column, voted per system.
    void TimeSignatures(TSignsColumn& column);
    void ColumnSegments(int s);
    void ColumnSigns(int s);
    void StaveStems(int s);

    const CPageStage& pageStage_;
    CSignStage& signs_;
    const TNoteOptions& options_;
    CLocalizer& localizer_;
    TDriverBuffers& buffers_;
    TPageRecord& page_;
    const int N_; // staves
    const int M_; // measure columns of the signs block, less its spare ones
    const int u_; // the line unit, at least 1
    int16_t* chord_[10] = {};
    TShortRect boxes_[4] = {};
    int32_t lines_[2][6] = {};
};

} // namespace recognition
