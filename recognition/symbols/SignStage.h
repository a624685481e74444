#pragma once
// The sign stage: the signs at the stave starts and measure starts (clefs, key and time signatures, the
// column segments of a measure's start) and the marks beside the notes that the note stage asks it for
// (accidentals, flags, articulations, dots), with the image-analysis primitives they share. It reads the
// page's inputs and the staves of the page record it is bound to, moves that record's current stave, and
// files what it finds with the managers of the localizer it is handed. Its own state is the hint of the
// column searches. Its steps live in Clefs, ClefShapes*, KeySignatures, TimeSignatures, TimeDigits,
// AccidentalScores, NoteAccidentals, Flags, Articulations, ImageAnalysis and ColumnSegments.
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace recognition {

class CLocalizer;
struct TStaveSignsView;
struct TTimeVote;

class CSignStage : public CPageStage {
public:
    // `page` is read at each call and must outlive the stage.
    explicit CSignStage(const TPageInputs& page) : CPageStage(page) {}

    // The page record whose staves the stage reads (none: no stave lines are found).
    void BindPage(TPageRecord* record) { page_ = record; }
    // The localizer whose clef, key, time-signature and trash managers receive what the stage files, asked
    // for at the moment of filing (the page recogniser makes its localizer on first use).
    void BindLocalizer(std::function<CLocalizer&()> localizer) { localizer_ = std::move(localizer); }

    // The stave entries of one stave and its neighbours (none at the page's edges): previous, current, next.
    using TStaveTriple = const TStaveRecord* [3];

    // The page's queries the steps and their helpers share.
    const CRleImage& Rle() const { return rle_; }
    int GetCurrentStaveLinesAtX(int32_t points[6]) const;
    void SetCurrentStave(int index);
    int ClipRectToPage(TShortRect* out, const TShortRect* r) const;

    // The measure-start column segments of one measure and the chord check on them (see ColumnSegments).
    int FindMeasureColumnSegments(const TStaveTriple& staves, int16_t* const buffers[10],
                                  TShortRect boxes[4]);
    void MergeColumnSegments(int16_t* const lists[3], int16_t* merged);
    void SplitMeasureColumnSegments(const TStaveRecord* stave, int16_t* segments, const int16_t* knownAbove,
                                    const int16_t* knownBelow, int16_t* profile, int16_t* scratch,
                                    const TShortRect boxes[4]);

    // Image analysis primitives over the run images.
    static int CountEmptyEntries(const TShortRect& box, const int16_t* profile);
    static int FindFirstPeak(const int16_t* profile, int maximum, int depth);
    static int FindLastPeak(const int16_t* profile, int last, int maximum, int depth);
    static int MinOfProfile(const int16_t* profile, int from, int to);
    static bool HasOneFall(const int16_t* profile, int n);
    static int OverlapPerMille(const TShortRect& a, const TShortRect& b);
    int FindRowReachingLeft(int x, int y0, int y1, int mode, int limit) const;
    int FindRowReachingRight(int x, int y0, int y1, int mode, int limit) const;
    int FindColumnReachingDown(int x0, int x1, int y, int mode, int limit) const;
    int FindColumnReachingUp(int x0, int x1, int y, int mode, int limit) const;
    void ProfileVerticalRuns(int x0, int x1, int y, int16_t* out, int* largest, int* smallest) const;
    void ProfileVerticalRunsBridged(int x0, int x1, int y, int gap, int reach, int16_t* out, int* largest,
                                    int* smallest) const;
    void ProfileSlantedRuns(const TShortRect& box, int direction, int16_t* out, int* largest,
                            int* smallest) const;
    // The right edge of the first small round filled blob in the box (> 0) with its box; 0 when none.
    int FindDot(const TShortRect& box, int16_t* rowProfile, int16_t* edges, int lo, int hi, int rightMargin,
                TShortRect* out) const;

    // Accidental sign scores over a box (right and bottom exclusive) whose sign is centred on row y: 0
    // when rejected, else a confidence in per mille. H is the stave height; the box is 2e columns wide
    // for the natural and the sharp, v the sign's expected half-height. `out` receives the accepted box.
    int ScoreNatural(const TShortRect& box, int y, int e, int v, int H, int16_t* profile,
                     TShortRect* out) const;
    int ScoreSharp(const TShortRect& box, int y, int e, int v, int H, int16_t* profile,
                   TShortRect* out) const;
    int ScoreFlat(const TShortRect& box, int y, int H, int16_t* profile, TShortRect* out) const;
    // The double sharp just left of column x, centred on row y.
    int ScoreDoubleSharp(int x, int y, int H, int16_t* profile, TShortRect* out) const;

    // Accidentals left of the noteheads of one stem (at most 16). In: each notehead's search box and staff
    // step; out: the accidental's box and code (0 none). True when some notehead got an accidental.
    bool RecognizeNoteAccidentals(TShortRect* boxes, int32_t* steps, int count, int16_t* profile,
                                  const TStaveRecord* model) const;
    int FindSharpOrNaturalBeforeNote(int x, int step, int y, int H, int T, int B, int16_t* profile,
                                     TShortRect* out, int* code) const;
    int FindFlatBeforeNote(int x, int step, int y, int H, int T, int B, int16_t* profile,
                           TShortRect* out) const;

    // Flags beside an unbeamed stem: the count (0 none) and the box they cover. `profile` holds the stem's
    // height.
    static void CleanProfile(int16_t* profile, int n, int limit, bool clean);
    int CountFlags(const TLocRect& stem, bool notesAtLowerEnd, TLocRect* flagBox, const CStaveParams& P,
                   int16_t* profile) const;
    int CountHymnalFlags(const TLocRect& stem, bool notesAtLowerEnd, TLocRect* flagBox, const CStaveParams& P,
                         int16_t* profile) const;

    // Articulation and fermata detectors over the box B of a stem with its notes: flag bits, one for the
    // mark above and one for the mark below; the marks' boxes go to `above` and `below`. s is the stave's
    // line ink, w its mean notehead width, T and Bt the top and bottom staff line at B's centre; the two
    // buffers are profile buffers as long as the page's larger side.
    struct TMarkContext {
        int s = 0;
        int w = 0;
        int T = 0;
        int Bt = 0;
        int16_t* profile = nullptr;
        int16_t* scratch = nullptr;
    };
    int DetectFermata(const TLocRect& B, const TMarkContext& c, TLocRect* above, TLocRect* below) const;
    int DetectAccent(const TLocRect& B, const TMarkContext& c, TLocRect* above, TLocRect* below) const;
    int DetectStrongAccent(const TLocRect& B, const TMarkContext& c, TLocRect* above, TLocRect* below) const;
    // Up-bow (0x1) into `up`, down-bow (0x2) into `down`; both are looked for above the notes only.
    int DetectBowings(const TLocRect& B, const TMarkContext& c, TLocRect* up, TLocRect* down) const;
    int DetectTenuto(const TLocRect& B, const TMarkContext& c, TLocRect* above, TLocRect* below) const;
    int DetectStaccato(const TLocRect& B, const TMarkContext& c, TLocRect* above, TLocRect* below) const;
    // The shape finders: whether the box holds the mark, with its box. The arc and wedge finders report
    // their arms' thickness (-1 when the arms are one blob); pointUp: the shape opens downward.
    bool FindFermata(const TLocRect& box, const TMarkContext& c, bool pointUp, TLocRect* out,
                     int* thickness) const;
    bool FindWedge(const TLocRect& box, const TMarkContext& c, bool pointUp, TLocRect* out,
                   int* thickness) const;
    bool FindAccent(const TLocRect& box, const TMarkContext& c, TLocRect* out) const;
    bool FindTenutoLine(const TLocRect& box, const TMarkContext& c, const TLocRect& B, bool upward,
                        TLocRect* out) const;
    bool FindDownBow(const TLocRect& box, const TMarkContext& c, TLocRect* out) const;

    // Clefs (Clefs, ClefShapes). The classifiers score a candidate box between the staff lines in 0..1 and
    // may tighten it to the glyph; `scratch` holds a few profiles of the page's larger side.
    double ScoreBassClef(TShortRect* box, int16_t* scratch, bool staveStart) const;
    double ScoreTrebleClef(TShortRect* box, int16_t* scratch, bool staveStart) const;
    double ScoreCClef(TShortRect* box, int16_t* scratch) const;
    // The first and last row of each staff space inside the box, relative to its top, one unit clear of
    // the lines.
    void GetStaffSpaceRows(const TShortRect& box, int rows[8]) const;
    // The clef at a stave's start: its type (0 none) and box. `buffers`: two profiles of the page's
    // larger side plus 16, then the classifiers' scratch (four more).
    int ClassifyStaveStartClef(const TStaveRecord& stave, int staveNumber, int16_t* buffers, TShortRect* box);
    // Clef changes in a free stretch of the current stave, filed with the clef manager (and their boxes
    // appended to `filed` when given): the type of the last one filed, 0 when none.
    int FindClefChanges(const TShortRect& area, int staveNumber, int16_t* buffers,
                        std::vector<TShortRect>* filed = nullptr);

    // Key signatures (KeySignatures). Key words: count | 0x100 sharps, count | 0x200 flats.
    int DetectKeySignature(bool atStaveStart, int clefType, TShortRect boxes[9], int16_t* buffer);
    int TraceKeySignature(TShortRect boxes[9], int kind, const uint8_t* positions, bool octaveRetries,
                          bool inMeasure, int16_t* buffer);
    int FindKeyAccidentalAt(int kind, TShortRect* box, int position, int16_t* buffer) const;
    int FindKeySharpAt(TShortRect* box, int position, int16_t* buffer) const;
    int FindKeyFlatAt(TShortRect* box, int position, int16_t* buffer) const;
    // Naturals right of `area` that cancel the previous key; `area` grows over them. The vertical strokes
    // are sought in the image (the stroke list of the measure-start stage is not kept).
    int FindKeyCancellation(int clefType, int previousKey, TShortRect* area, int16_t* buffer) const;
    // The key change (and the time signature after it) at a measure start: 1 when either was found.
    int RecognizeKeyChange(int stave, int x, int clefType, int previousKey, int16_t* keyWord,
                           int16_t* timeWord, TShortRect boxes[9], int16_t* buffer);
    // The y of staff position p (128 bottom line) at the current stave's lines `lines` (points form).
    static int StaffPositionY(const int32_t lines[6], int p);

    // Time signatures (TimeSignatures, TimeDigits). The vote over the staves of each system of one
    // measure column: reads every stave's time word, files the winners with the time-signature manager.
    int RecognizeTimeSignatures(struct TStaveSignsView* staves, int count, int16_t* buffer);
    int ReadTimeSignature(TShortRect* box, int16_t* buffer) const;
    int CheckStackedDigits(const TShortRect& box, int16_t* buffer) const;
    int VerifyCommonTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const;
    int VerifyCutTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const;
    int CheckTimeSignatureAt(TShortRect* box, int16_t* buffer) const;
    int ReadTimeSignatureDigits(const TShortRect& box, int16_t* buffer, int* numerator,
                                int* denominator) const;
    void SplitTimeSignatureBox(const TShortRect& box, TShortRect* upper, TShortRect* lower,
                               int lines[5]) const;
    int ReadDigitNumber(TShortRect box, int16_t* buffer, int topLine, int middleLine, int bottomLine) const;
    int ReadDigit(const TShortRect& box, int16_t* buffer, int topLine, int middleLine, int bottomLine) const;
    int TraceDigitHole(const TShortRect& half, int a, bool upper) const;
    int ClassifyDigitHoles(const TShortRect& box, bool* strong) const;
    int TestDigitFour(const TShortRect& box, int m) const;

private:
    struct TClefSearch;
    TShortRect ClefCandidate(int left, int right) const;
    void OfferClef(TClefSearch& s, const TShortRect& box, double score, int type);
    void FlushClef(TClefSearch& s);
    void CutPeakCandidates(TClefSearch& s, int n, int T, const std::function<void(int, int)>& score);
    void FindBassClefs(TClefSearch& s);
    void FindTrebleClefs(TClefSearch& s, int baseline);
    void FindCClefs(TClefSearch& s);
    double TestPercussionClef(const TShortRect& area, const int16_t* profile, TShortRect* box) const;
    // Steps of the time signatures (TimeSignatures).
    struct TTimeWindow;
    void ReadSystemTimeWords(TStaveSignsView* staves, int first, int last, int16_t* words, int* positions,
                             int16_t* buffer);
    void CheckSystemTimeSign(const TTimeVote& vote, TStaveSignsView* staves, int first, int last,
                             const int* positions, int16_t* buffer);
    void FileSystemTime(const TTimeVote& vote, TStaveSignsView* staves, int first, int last,
                        const int* positions, int reference);
    int ReadTimeSign(const TTimeWindow& w, TShortRect* box) const;
    int ReadCutTimeSign(const TTimeWindow& w, int length, int maximum, int top, int bottom,
                        TShortRect* box) const;
    int ReadCommonTimeSign(const TTimeWindow& w, TShortRect* box) const;
    int ReadStackedTimeDigits(const TTimeWindow& w, TShortRect* box) const;
    bool DigitsGlyphAt(const TTimeWindow& w, int xc, TShortRect* digits) const;
    CLocalizer& Localizer() const;

    TPageRecord* page_ = nullptr;
    std::function<CLocalizer&()> localizer_;
    // Where the last FindColumnReaching search in a column ended: the arms of a mark are followed row by
    // row over neighbouring columns, which cross the same strokes.
    mutable int reachingHint_ = 0;
};

} // namespace recognition
