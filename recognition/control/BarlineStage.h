#pragma once
// The barline stage: the barlines of every stave and of the gaps between joined staves, the repeat signs,
// brackets and braces, and the systems and measures they make. It owns the two barline tables, which the
// symbol stages read after it, and its work areas: the column-run list of the stave at hand, scratch
// profiles and the wavy-line scratch. It reads the page's inputs and writes the staves' barline marks in
// the page record it is bound to. Its steps live in BarlineDetection, BarlineVerify, SpaceBarlines,
// SystemBarlines, InStaveLines, BarlineConsolidation, RepeatsAndBraces and Measures.
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"

#include <algorithm>
#include <vector>

namespace recognition {

class IRecogLines;

class CBarlineStage : public CPageStage {
public:
    // `page` is read at each call and must outlive the stage; `notices` receives what the stage leaves for
    // the page's owner.
    CBarlineStage(const TPageInputs& page, std::vector<TPageNotice>& notices)
        : CPageStage(page), notices_(notices) {}

    // The page record whose staves the stage reads and marks (none: every step finds nothing).
    void BindPage(TPageRecord* record) { page_ = record; }
    // The tables sized for a page's staves, emptied.
    void ResetTables();
    // Lets go of the tables.
    void ReleaseTables();

    // The barlines of every stave of the bound page: 1 when found, 0 without a page, run images or memory.
    int GetBarlines();
    int FindColumnRuns(int threshold, const TShortRect& box, const int16_t* profile, int16_t* runs);
    int MeasureLineWidth(const TShortRect& box, const int16_t* profile, int t, int m, int a, int* x,
                         int* width, bool zeroWhenNone = false);
    int MeasureLineWidthOrZero(const TShortRect& box, const int16_t* profile, int t, int m, int a, int* x,
                               int* width);
    int MeasureThroughLine(const TShortRect& box, const int16_t* profile, int t, int m, int* x, int* width);
    int ClassifyLineWidth(const TShortRect& box, const int16_t* profile, int t, int m);
    int MeasureSystemLine(const TShortRect& box, int16_t* profile, int t, int* x, int* width);
    int VerifyBarline(int k, int n, int q, int16_t* entry, bool loneStave = false);
    int VerifyLoneStaveBarline(int k, int n, int q, int16_t* entry);
    // The kind of gap run `run` of the current stave's column-run list; the entry it fills gets the line's
    // box once the run passes the connecting and wavy-line tests.
    int VerifySpaceBarline(int run, int16_t* entry);
    void AlignSystemSpaceBarlines();
    void FindSystemBarlines();
    void TraceSystemBarlines(int first, int end, int settle);
    void TraceBarlineThroughSystem(int n, int first, int end, int referenceY, int settle);
    int VerifySystemLineInStave(const TStaveRecord* stave, const TShortRect& r, int limit);
    int IsFreeStandingLine(const TStaveRecord* stave, const TShortRect& r, int K);
    int LineEndsAtStaveTop(const TShortRect& r);
    int LineEndsAtStaveBottom(const TShortRect& r);
    int HarmonizeSystemBarlines(const IRecogLines* lines = nullptr);
    void ConsolidateBarlineWidths(int first, int end);
    int AdjustFirstBarlines(const IRecogLines& lines);
    void FindRepeatSigns();
    int FindRepeatDots(int16_t* entry, int side, int flags);
    int FindBracketsAndBraces();
    int BuildSystemsAndMeasures(IRecogLines& lines, int endingsOption = 0);
    // The wavy-line test on a barline candidate, with s a fifth of its height and the stage's own buffer.
    int IsWavyBarlineCandidate(const TShortRect& box);

    // What the stage found, which the symbol stages read.
    TBarlineTable barlines;
    TBarlineTable spaceBarlines;

private:
    void AddNotice(unsigned stringId, const std::string& text, const char* caption) {
        notices_.push_back({stringId, text, caption});
    }
    // The bound record's current stave, which the steps move through.
    void SetCurrentStave(int index);
    int GetCurrentStaveLinesAtX(int32_t points[6]) const;
    int16_t* BarProfile(int k) { return barProfiles.data() + k * (std::max<int>(Width(), Height()) + 16); }
    void AllocateBarlineWork();
    // Steps of GetBarlines.
    TShortRect StaveBarlineBox(const TStaveRecord& s) const;
    void MeasureLineWeights(int16_t* profile, int16_t* histogram);
    TShortRect SpaceBarlineBox(int i, int16_t* profile, int* mean);
    void FindSpaceBarlines(int i, int16_t* profile, int16_t* runs);
    void FindStaveBarlines(int i, int16_t* profile, int16_t* runs);
    // Steps of FindRepeatDots.
    bool IsClearBesideLine(int x, bool right, const int32_t lines[6]);
    bool HasDotsInMiddleSpaces(int boxLeft, int boxRight, const int32_t lines[6]);
    bool StandsAtBlockEdge(int boxLeft, int boxRight, const int32_t lines[6]);
    // Steps of FindBracketsAndBraces, over a strip left of a stave's start or in the gap above it: its
    // column intervals (pairs stored downward from word 8, word 0 the first used) and whether a brace's
    // curve was seen there.
    struct TCurveStrip {
        int16_t intervals[10] = {};
        bool curve = false;
    };
    bool IsConnectorCurveIn(const TShortRect& box, int16_t* table, bool gap);
    void MeasureLeftEndCurves(TCurveStrip* left, TCurveStrip* gap, int staves);
    void MarkBrackets(const TCurveStrip* gap, int staves);
    friend class CBarlineVerifier;
    friend class CSystemLineTracer;
    // A column (row) profile of a box clipped to the page into `profile`; an empty box gives zeros.
    TShortRect ProfileBox(int left, int top, int right, int bottom, int* minimum, int* maximum, int* mean,
                          int16_t* profile) const;
    TShortRect RowProfileBox(int left, int top, int right, int bottom, int* minimum, int* maximum, int* mean,
                             int16_t* profile) const;

    std::vector<TPageNotice>& notices_;
    TPageRecord* page_ = nullptr;
    // Work areas: the column-run list of the stave at hand (with its histogram), scratch profiles, and the
    // wavy-line scratch (twice the page height).
    std::vector<int16_t> columnRuns;
    std::vector<int16_t> barProfiles;
    std::vector<int16_t> wavyBuffer;
};

} // namespace recognition
