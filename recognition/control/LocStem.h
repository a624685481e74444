#pragma once
// The record of one stem found by the note stages: its box, its notes (at most 16, each a head box and a
// staff position) and what the later stages add to it. Staff positions count half spaces upwards with
// 128 on the bottom line, so 136 is the top line.
#include "recognition/control/ShortRect.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>

class CBeamChunkData;
#include <string>
#include <vector>

namespace recognition {

// A note index outside 0 to 15; no stage catches it.
class CLocExc_BadNumNote : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override;
};

class CLocalizer;
class CTakenAreaEraser;
class IPageScoreEmitter;

// A rectangle of the stem records: 32-bit edges, right and bottom exclusive; empty unless left < right
// and top < bottom.
struct TLocRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return left >= right || top >= bottom; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // A union with an empty rectangle leaves the other unchanged.
    void Unite(const TLocRect& r);
    bool Intersects(const TLocRect& r) const;
};

// The beam lines that meet one end of a stem.
struct TStemEnd {
    int32_t leftLines = 0;  // beam lines leaving the stem to the left
    int32_t rightLines = 0; // and to the right
    int32_t endRow = 0;     // where the outermost line meets the stem
    int32_t leftRow = 0;    // the innermost line found so far on each side
    int32_t rightRow = 0;
    int32_t lineStep = 0; // from one line to the next: positive at the upper end, negative at the lower
    double slope = 0.0;
};

// A beam piece traced from a stem end.
struct TBeamSegment {
    int32_t found = 0;
    int32_t startX = 0; // the stem-side end
    int32_t startY = 0;
    int32_t farX = 0;
    int32_t farY = 0;
    int32_t thickness = 0; // per line; negative while traced upward from a lower end
    int32_t lineCount = 0; // stacked lines, 1 to 4
    double slope = 0.0;
    double intercept = 0.0;
};

// A band of ink found along a slope beside a stem: its first and last rows and its far edge.
struct TBeamBand {
    int32_t start = 0;
    int32_t end = 0;
    int32_t edge = 0;
    bool found = false;
};
// The beam band between rows u and v over the columns from `xFrom` toward `xTo`, followed along the slope.
TBeamBand FindNextBeamBand(const class CRleImage& rle, int u, int v, int xFrom, int xTo, double slope);
// Black pixels per column of a band of `height` rows starting at row + round(slope * i) in column x + i;
// the smallest, the largest and the rounded mean.
void SlantedBandProfile(const class CRleImage& rle, int x, int row, int columns, int height, double slope,
                        int16_t* out, int* smallest, int* largest, int* mean);
// How far a run at least (3 * thickness + 2) / 4 thick goes on from x along the slope.
int MeasureAlongSlope(const class CRleImage& rle, int x, int row, int thickness, double slope, int direction);

struct TLocNote {
    TShortRect box;
    int32_t position = 0; // the staff step
    int32_t accepted = 0;
    int32_t leftOfStem = 0;
    int32_t black = 0;
    double score = 0.0;
    TLocRect accidentalBox;
    int32_t accidental = -1; // -1 none, else 8, 32, 48, 128 or 192
    int32_t accidentalPass = 0;
    int32_t dotCount = 0;
    TLocRect dotsBox;
    int32_t staffOffset = 0; // -1 the stave above, +1 the stave below
    CLocalizer* localizer = nullptr;

    // Decides whether the candidate box holds a notehead on the given side of the stem: estimates its
    // width from a column profile and runs the open and the black shape tests. On acceptance the box,
    // kind and score are set. Reads the page through the localizer; `profile` and `work` are the notehead
    // stage's buffers, each as long as the page's larger side.
    int TestCandidate(bool leftOfStem, int staffStep, const TLocRect& candidate, CStaveParams& params,
                      int16_t* profile, int16_t* work);
};

// The notehead width estimates over a column profile read from the stem side (exposed for the tests).
int NoteheadBlackWidth(const int16_t* profile, int n, int expected, int height);
int NoteheadOpenWidth(const int16_t* profile, int n, int expected);

class CLocStem {
public:
    static constexpr int kMaxNotes = 16;
    // Flags of end boxes that still have to be tested against the head box.
    static constexpr uint32_t kTestTopEnd = 0x100;
    static constexpr uint32_t kTestBottomEnd = 0x200;

    // Clears the record and its note entries.
    void Reset();
    // Stores the note after the others and grows the notes' box; false (nothing changed) when the record
    // already holds 16 notes.
    bool AddNote(const TShortRect& box, int position);
    // Removes note i, keeping the others in order.
    void RemoveNote(int i);
    // Puts the notes left of the stem first, then those right of it, each by decreasing staff step, and
    // rebuilds the ordered list (highest step first).
    void OrderNotes();
    bool HasPosition(int position) const;

    // The grace-note stage (GraceNotes.cpp): whether a grace note stands just left of this stem, with its
    // box and the staff step of its small head. May throw CLocExc.
    bool FindGraceNote(const CRleImage& rle, const CStaveParams& params, TLocRect* box, int* step) const;
    // Narrows a candidate box to a grace note's stem and small head; false when it holds none.
    static bool RefineGraceBox(const CRleImage& rle, TLocRect* box, const CStaveParams& params);
    // The staff step of a small head whose box is given (128 the bottom line, one step per half space).
    static int GraceStaffStep(const CStaveParams& params, const TLocRect& box);

    int NoteCount() const { return noteCount_; }
    // Throws CLocExc_BadNumNote for an index outside 0 to 15.
    const TLocNote& Note(int i) const;

    // The stem-record operations of the stem and beam passes.
    // Clears everything and binds the record and its notes to the localizer.
    void Reset(CLocalizer* localizer);
    // Every field to its empty state, the binding kept.
    void Clear();
    // Note entry i (0 to 15); throws CLocExc_BadNumNote.
    TLocNote& GetNote(int i);
    // A stemless note (a whole note of the sign pass): a new entry with the box; the full box grows by it.
    void AddNoteFromBox(int staffStep, const TLocRect& box);
    // Removes the black notes (open 0) or the open ones (open != 0).
    void RemoveNotesOfKind(int open);
    // Notes by decreasing staff step into the ordered list; the right-of-stem note first on a tie.
    void OrderNoteList();
    void UpdateNoteBoxes();
    void UpdateFullBox(bool withNotes);
    void UpdateDirection();
    bool ContainsInFermataArea(int x1, int y1, int x2, int y2) const;
    bool ClearMarksMeeting(const TLocRect& r, const CStaveParams& params);
    int DropAccidentalsIn(const TLocRect& r, bool* conflict);
    int TrimDotsBy(const TLocRect& r);
    // Erases the stem, its flag, its notes and their accidentals (only the accidentals of a later pass with
    // `accidentalsOnly`) through the taken-area eraser (TakenAreas.cpp).
    void MarkTaken(CTakenAreaEraser& eraser, bool accidentalsOnly, const CStaveParams& params);
    // Clears this stem's accidentals that overlap one of the other stem's by H/8 across and H/4 down.
    bool DropOverlappingAccidentals(const CLocStem& other, const CStaveParams& params);
    void CountDots();
    void InitNote(int i);
    void ResetNote(int i);

    // The heads found by the notehead stage (NoteheadStage.h) settled: one head seen from both sides of
    // the stem, an open chord's black middle, heads a second apart on one side, the stem's foot.
    void ResolveNoteheads(const CStaveParams& params);
    // No articulation or fermata marks.
    void ClearMarks();

    // Emission into the page score: the stem chunk with its heads, articulations and length (end e's beam
    // lines count; `beam` the group's beam, none alone). Whether the stem was placed.
    bool EmitNotes(IPageScoreEmitter& builder, int cursor, int relation, int end, CBeamChunkData* beam);
    // The beam lines at end e: those the beam building counted, else the sides the traced piece reaches.
    TStemEnd BeamLinesAt(int end) const;
    // The note-value code: 2 stemless, 3 open heads, else 4 + the beam lines at end e or the flags.
    int NoteValueCode(int end) const;
    // Beam ends (the stem passes).
    int FindBeamEnds(CStaveParams& params, const class CRleImage& rle);
    int CheckAgainstBeam(int y, int beamLeft, int beamRight, int thickness, double slope, int end);
    TBeamSegment* ReestimateLineCount(int end, const CStaveParams& params);
    int GetBeamColumn(int end, int side, int* x, int* rowFrom, int* rowTo) const;
    CLocStem* ClearBeamLines(int end);
    // Recounts the stacked beam lines beside the stem at an end that has lines.
    void FindBeamLinesAtEnd(int end, const CStaveParams& params, const class CRleImage& rle);
    // Looks beyond the end row for further beam lines, up to four.
    void RemeasureBeamLines(int end, const CStaveParams& params, const class CRleImage& rle);
    // The end segment when found; throws CLocExc_NotRecognizedBeam otherwise.
    TBeamSegment& GetEndSegment(int end);

    int32_t valid = 0;
    int32_t copied = 0;
    TLocRect stemBox;
    TLocRect fullBox;
    int32_t direction = 0; // 0 stem up, 1 stem down
    CLocalizer* localizer = nullptr;
    TStemEnd endBeams[2]; // 0 the upper end, 1 the lower
    TBeamSegment endSegments[2];
    // Indexes into the note entries (-1 unused), so that a copied record stays sound.
    int8_t orderedNotes[kMaxNotes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    TLocRect noteBox;
    TLocRect noteAndAccidentalBox;
    int32_t black = 1;
    int32_t stemless = 0;
    int32_t leftNotes = 0;
    int32_t rightNotes = 0;
    TLocRect ledgerLineBox;
    int32_t dotsRight = 0;
    TLocRect markBoxes[12];
    uint32_t marks = 0;
    int32_t flagMark = 1;
    int32_t flagCount = 0;
    TLocRect flagBox;
    int32_t emitted = 0;

    TShortRect rect;     // the stem's rectangle
    TShortRect notesBox; // the union of the notes' boxes
    TShortRect headBox;  // the head the stem hangs on
    int32_t ledgerLines = 0;
    int32_t dots = 0;
    uint32_t flags = 0;

    // The note assembly (NoteAssembly.cpp).
    // More than one note with beam lines at both ends, or notes on both sides well inside the stem.
    bool IsDoubleEnded(const CStaveParams& params) const;
    // Divides a stem carrying two voices: the upper part stays, the lower part with its notes and its
    // lower end's beam goes to `lower`. Throws CLocExc_NoEmptyNote when `lower` fills up.
    void SplitStem(CLocStem& lower);
    // The same for black and open notes on one stem: one kind moves to the lower stem.
    void SplitByKind(CLocStem& lower);
    // The note layout: on the normal side of the stem, seconds on alternate sides. With `marks`, only notes
    // marked (shared or conflicting) may go. Whether a note was removed.
    bool DropMisplacedNotes(const int* marks);
    // Removes the notes of one side (0 left, 1 right).
    void RemoveNotesOfSide(int side);
    // Cuts the stem to the rows; notes beyond a cut end go. Whether a note was removed.
    bool ShrinkStem(int top, int bottom);
    struct TShared {
        bool found = false;
        int shared = 0;
        int conflicts = 0;
        int lowest = 255;
        int highest = 0;
    };
    // Notes of the two stems inside the rectangle that are one head (1) or overlap at another step (2).
    TShared FindSharedNotes(CLocStem& other, const TLocRect& rect, int* marks, int* otherMarks);
    // 0 to 2: how surely the notes belong to this stem rather than the other.
    int OwnershipScore(const CStaveParams& params, const CLocStem& other) const;
    // Settles notes both stems claim; 1 when a stem must go, `which` 1 this one, 0 the other.
    int ResolveSharedNotes(CLocStem& other, int* which, const CStaveParams& params);
    // A stroke of one stem that is part of the other's accidental; 1 when a stem must go.
    int AccidentalOnStem(CLocStem& other, int* which, const CStaveParams& params);
    // A stem's notes caught in the other's flag; 1 when a stem must go.
    int FlagConflict(CLocStem& other, int* which, const CStaveParams& params);
    // The kept copy of a stroke copied into two staves: its notes inside the other stave's lines (with half a
    // head to spare) get that stave's offset (-1 above when walked `fromTop`, +1 below) and the staff step
    // of the other copy's note that overlaps them most. Clears the copied mark.
    void AssignStaffOffsets(const CStaveParams& params, const CLocStem& other,
                            const CStaveParams& otherParams, bool fromTop);
    // The last cleaning of a stem; 1 when it must go.
    int FinishStem(CStaveParams& params);
    // A white gap across the stem's columns, walking down from `from` (up from `from` backward).
    bool FindGapInStem(int from, int to, int* first, int* last) const;
    bool FindGapInStemBackward(int from, int to, int* first, int* last) const;

private:
    // The notehead stage fills and empties the note entries.
    friend class CNoteheadStage;

    bool ScanStemForGap(int from, int to, int step, int* first, int* last) const;
    void StartLowerPart(CLocStem& lower, int upperBottom, int lowerTop);
    void MoveNotesTo(CLocStem& lower, const std::vector<bool>& moving);
    void FinishSplit(CLocStem& lower);
    // Removes the notes whose accepted flag is clear; whether any went.
    bool RemoveUnaccepted();

    int32_t noteCount_ = 0;
    TLocNote notes_[kMaxNotes];
};

} // namespace recognition
