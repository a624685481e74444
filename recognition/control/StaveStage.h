#pragma once
// The stave stage: from the page's run images to the stave records and systems of its page record. It
// owns the long-run list and the projection buffer, which live only while it runs, and writes the page
// record and the notices it is handed. Its steps live in LongRuns, StaveFinding, Systems and
// StaveRefinement.
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"

#include <memory>
#include <vector>

namespace recognition {

class CStaveStage : public CPageStage {
public:
    // `record` receives the staves and systems found; `notices` what the stage leaves for the page's owner.
    CStaveStage(const TPageInputs& page, TPageRecord& record, std::vector<TPageNotice>& notices)
        : CPageStage(page), page_(&record), notices_(notices) {}

    // Finds the long runs, then the staves and systems: 1 when long runs were found (the record's stave
    // count says how many staves), 0 when none. Throws RecognitionError when memory is short.
    int FindLongRuns();

    // Long runs.
    int CollectLongRuns(TLongRunList* list);
    int TrackLongRun(int firstRow, TLongRunList* list, int c, int b, int capacity = kMaxLongRuns);
    int InkRunLengthAt(RleRecord row, int x, int* end) const;
    int BridgedInkRunLength(RleRecord row, int x, int* end) const;
    int ExtendLongRunEnd(TLongRun* run, int side);
    // How a line's end is followed outward through the rows beside its own: long runs and stave lines
    // follow the ink with rules of their own.
    struct TFollowProbe {
        int offset;  // beyond the end
        int minimum; // the ink run met there must be longer than this
    };
    struct TFollowRule {
        int rows;         // rows tried, from the end's own row away from it
        int inset;        // the first probe's distance inside the end
        int firstMinimum; // the ink run there must be longer than this
        TFollowProbe probes[3];
        int probeCount;
        bool bridged;       // the probes beyond the end read runs across small gaps
        int margin;         // a step must carry the end out by more than this
        bool eachMustReach; // a probe whose run does not carry the end out gives way to the next one
    };
    // The end moved out as far as the ink of the rows above (direction -1) or below (1) carries it.
    TLinePoint FollowLineEnd(TLinePoint end, bool right, int direction, const TFollowRule& rule) const;
    int ExtendLongRunEnds(TLongRunList* list, int which);
    void DropShortLongRuns(TLongRunList* list, int minimumLength);
    int EstimateStaffSpace(const TLongRunList* list) const;
    int MergeCloseLongRuns(TLongRunList* list);
    int ClusterLineSpacings(TLongRunList* list);

    // Stave finding.
    int FindStaves(TLongRunList* list);
    int BuildStaveCandidate(int first, TStaveCandidate* candidate, TLongRunList* list);
    int ScanForLine(int y, int rows, int halfWindow, int windowLeft, TLongRunList* scratch);
    void CollectEndModes(TStaveCandidate* candidate, int side);
    int TrimAndPadLines(TStaveCandidate* candidate, bool pad);
    void ExtendLinesOutward(TStaveCandidate* candidate, int side);
    void RetryStaveEnd(TStaveCandidate* candidate, int side, int probe, bool extend);
    bool MoveLineEnd(const TCandidateLine& line, int side, TLinePoint* moved) const;
    int ReachStaveEnds(TStaveCandidate* candidate, int probe, int side);
    int ImproveEnds(TStaveCandidate* candidate, TShortRect* box, int* x, int side);
    static int FindBandNear(int* position, int* bandMaximum, int v, int profileMaximum, int threshold,
                            const int16_t* profile, int profileLength, int lineUnit);
    static int FindInkGap(int* position, int count, int direction, const int16_t* profile, int threshold,
                          int length);
    static int LineYAt(int x, const TCandidateLine& line);
    int StoreStave(TPageRecord* page, const TStaveCandidate* candidate);
    TCandidateLine MakeLine(const TLongRun& run, int runIndex, int extension) const;

    // Systems of staves.
    int GetSystems();
    void PairStaves();

    // Stave refinement, skew and splitting.
    void RefineStaveEnds(TPageRecord* page);
    // The lines snapped to the ink, as a mask of bits 0 to 4.
    int AdjustSampleYs(const TShortRect& box, int profileMaximum, int spacing, TStaveSample* sample,
                       const int16_t* rowProfile);
    void RefineLeftEnd(const TShortRect& box, int profileMaximum, TStaveRecord* stave,
                       const int16_t* columnProfile);
    int RefineRightEnd(const TShortRect& box, int profileMaximum, TStaveRecord* stave,
                       const int16_t* columnProfile);
    int FindRightEndStructure(TStaveRecord* stave, int16_t* profile, int margin);
    void RemoveOutOfOrderSamples();
    int MeasureSkew();
    int SplitStavesAtGaps();
    // The first run of empty columns at least 2 U wide in a profile of n columns whose most is `high`, as
    // offsets [start, end) (start -1 when none); a heavy column soon after it draws the faint columns before
    // it into the gap.
    struct TColumnGap {
        int start = -1;
        int end = -1;
    };
    static TColumnGap FindFirstColumnGap(const int16_t* profile, int n, int high, int unit);

private:
    void AddNotice(unsigned stringId, const std::string& text, const char* caption) {
        notices_.push_back({stringId, text, caption});
    }
    // The record's current stave, which the system steps move through.
    void SetCurrentStave(int index);
    int GetCurrentStaveLinesAtX(int32_t points[6]) const;
    // Steps of BuildStaveCandidate: the lines followed down the long runs from a stave's first two.
    struct TLineWalk {
        TCandidateLine* entries = nullptr; // the candidate's lines
        int slope = 0;                     // the stave's, from its first two runs (1/1024)
        int lines = 2;                     // lines taken, from the first run's entry
        int listRuns = 2;                  // of them, lines made from the list's runs
        int lastY = 0;                     // the last line's widest row
        int lastCentre = 0;                // and its centre, as the sum of its ends
        int spacing = 0;                   // the spacing so far, averaged as lines come
    };
    void TakeLine(TLineWalk& walk, const TLongRun& run, int index) const;
    bool FollowRun(TLineWalk& walk, TLongRun& run, int index, int least);
    void AddMissedLines(TStaveCandidate* candidate, int least);
    // Steps of ReachStaveEnds: where a side's probe looks, the band of ink it finds for each line, and how
    // much of them there is.
    struct TEndProbe {
        int refIndex = 0; // the line probed from
        int x = 0;        // its end, moved where ImproveEnds finds a better one
        int y = 0;
        TShortRect box{};
        int foundY[kCandidateEntries] = {}; // per line, the band's row, or -1
        int bandMax[kCandidateEntries] = {};
    };
    struct TEndInk {
        int found = 0;
        bool few = false;
        int slack = 0;
    };
    bool PlaceEndProbe(TStaveCandidate* candidate, int probe, int side, TEndProbe& at);
    void FindEndBands(const TStaveCandidate& candidate, TEndProbe& at);
    bool MoveEndsOutward(TStaveCandidate* candidate, int probe, int side, const TEndProbe& at);
    void DropExtraBands(const TStaveCandidate& candidate, TEndProbe& at) const;
    int SetLeftEnds(TStaveCandidate* candidate, int probe, const TEndProbe& at, const TEndInk& ink);
    int SetRightEnds(TStaveCandidate* candidate, int probe, const TEndProbe& at, const TEndInk& ink);
    // Steps of SplitStavesAtGaps: a system's first wide gap, as page columns [start, end), within the
    // columns [left, right) that all its staves span.
    struct TSystemGap {
        int left = 0;
        int right = 0;
        int start = -1;
        int end = -1;
    };
    TSystemGap FindSystemGap(int first, int last);
    void SplitSystemAt(int first, int last, int gapStart, int gapEnd);
    // Steps of GetSystems.
    void FindLeftEndLines();
    void JoinStavesAtLeft();
    void FindPairRightEnd(int i);
    void MarkJoinedGroups();
    void SnapLeftEndToLine(TStaveRecord& s, int P, int top, int bottom);
    struct TPairEndProfiles {
        bool belowCounts, aboveCounts;
        int gapLow, gapHigh;
    };
    TPairEndProfiles MeasurePairEnd(const TStaveRecord& a, const TStaveRecord& b, int left, int right);
    void DelimitConnector(const TShortRect& gapBox, int level, int x, int spacing, int* left,
                          int* right) const;
    void MarkPairEndBarline(int i, int x, int connectorLeft, int connectorRight);
    void GrowRightEndTo(TStaveRecord& s, int x, int Mx);

    TPageRecord* const page_;
    std::vector<TPageNotice>& notices_;
    // The stage's work areas: they live only while FindLongRuns runs.
    std::unique_ptr<TLongRunList> longRuns_;
    std::vector<int16_t> projection_;
};

} // namespace recognition
