#pragma once
// The notehead stage: beside every stem the stem stage left, the staff and ledger-line rows, a candidate
// head box on each line and in each space on both sides, the shape tests and the conflicts between the
// accepted heads, then the stem's accidentals, dots, direction and flags; and, once the assembly has cleaned
// a stem, the articulation and fermata marks above and below its notes. It owns the candidate boxes of the
// stem in hand and two profile buffers as long as the page's larger side, which the shape tests and the sign
// stage's searches it calls also work in. It reads the run images of the localizer it is handed, its
// staves' stems and parameters, and the sign stage and recognition options handed to that localizer; it
// writes each stem's note entries, beam lines at the ends, ledger lines, direction, flags and marks, and each
// stave's average head widths. Its steps live in Noteheads.cpp, the shape tests of one candidate in
// NoteheadShapes.cpp.
#include "recognition/control/LocStem.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>
#include <vector>

namespace recognition {

class CLocalizer;
class CLocStave;

// A candidate head box of the head search: the staff step it stands for and its side of the stem.
struct TNoteTry {
    TLocRect box;
    int32_t staffStep = 0;
    int32_t side = 0; // 0 left of the stem, 1 right
};

class CNoteheadStage {
public:
    // The candidate boxes the search keeps for one stem, both sides together.
    static constexpr int kMaxTries = 56;

    // `localizer` must outlive the stage.
    explicit CNoteheadStage(CLocalizer& localizer) : localizer_(localizer) {}
    CNoteheadStage(const CNoteheadStage&) = delete;
    CNoteheadStage& operator=(const CNoteheadStage&) = delete;

    // The noteheads of every stave present; a CLocExc of one stem abandons that stem only, one that escapes
    // a stave ends the pass.
    void RecognizeNoteheads();
    // The noteheads of every stem of one stave.
    void RecognizeStave(CLocStave& stave);
    // The marks of every stem that kept notes, stave by stave.
    void FindMarks();

    // One stem: heads on both sides with their accidentals and dots, the stem's direction and its flags; 1
    // when the stem keeps notes. Throws CLocExc_BadRect for an empty stem box.
    int RecognizeStem(CLocStem& stem, CStaveParams& params);
    // Search, test and conflict resolution; the note count.
    int TakeNoteheads(CLocStem& stem, CStaveParams& params);
    // Candidate boxes on every line and in every space beside the stem; the try count.
    int SearchNoteheads(CLocStem& stem, const CStaveParams& params);
    // The staff and ledger-line rows crossing a column box, top to bottom, with the label (staff step) of
    // the first; answers the ledger-line rows found outside the beam zone. Throws CLocExc_BadStaveParams
    // without run images.
    int CountLineRows(const TLocRect& column, const int32_t lines[6], int32_t* rows, int* count,
                      int* topLabel, TLocRect* found, int capacity, const TLocRect& beamZone,
                      const CStaveParams& params);
    // The accidentals left of the stem's ordered notes, filed with `pass` (0 the first, 1 the search on the
    // erased page); the number found.
    int FindAccidentals(CLocStem& stem, CStaveParams& params, int pass);
    // The augmentation dots right of the stem's notes.
    void FindDots(CLocStem& stem, CStaveParams& params);
    // The articulation and fermata marks above and below the stem's notes; whether any is set.
    bool FindMarks(CLocStem& stem, CStaveParams& params);

    // Throws CLocExc_NoEmptyNoteTry when 56 tries are held.
    void AddTry(const TLocRect& box, int staffStep, int side);
    // The candidates of the last stem searched.
    int TryCount() const { return tryCount_; }
    const TNoteTry& Try(int i) const { return tries_[i]; }

private:
    // Tests each candidate; the note entries of the heads that pass, counted on their side.
    void TestTries(CLocStem& stem, CStaveParams& params);
    // A stem whose heads lie at the end its direction leaves free loses them; whether it did.
    bool DropHeadsAtFreeEnd(CLocStem& stem);
    // The flags of a black stem that meets no beam.
    void CountFlags(CLocStem& stem, const CStaveParams& params);
    // One of the stage's buffers, grown to the larger side of the localizer's page (plus a margin the
    // profile scans read past the end), for work on a stave with parameters `params`. Throws
    // CLocExc_BadStaveParamsTrBuf for a stave the stem stage did not take up (no working buffers),
    // CLocExc_BadStaveParams without run images and CLocLostLocalizerAllocateError when memory is short.
    int16_t* Buffer(std::vector<int16_t>& buffer, const CStaveParams& params);

    CLocalizer& localizer_;
    TNoteTry tries_[kMaxTries];
    int tryCount_ = 0;
    // A row or column profile of the box in hand, and the work beside it (its bands, edges or scratch).
    std::vector<int16_t> profile_;
    std::vector<int16_t> scratch_;
};

} // namespace recognition
