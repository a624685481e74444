#pragma once
// The page recogniser: the shared context of every stage that recognises one page. One belongs to each
// recognition thread and recognises one page at a time; it owns the page's run images, page record,
// barline tables and the work buffers of the stages, so nothing of a page's analysis is shared between
// threads. Each stage lives in its own source file (PageModel, LongRuns, StaveFinding, Systems,
// ConnectingLine, StaveRefinement, ...) and works on this object.
#include "images/PageImage.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"

#include <memory>
#include <string>
#include <vector>

namespace recognition {

// A message a stage leaves for the owner of the page to show (the stages run on worker threads).
// TODO: the page driver shows the notices of a page, and the message of a RecognitionError that failed
// it, through the worker-request bridge of the recognition run.
struct TPageNotice {
    unsigned stringId = 0;
    std::string text;
    std::string caption;
};

class CPageRecognizer;

// Handed to the symbol stages: answers stave-line queries on the page record of its recogniser.
class CPageRecordAccess {
public:
    explicit CPageRecordAccess(const CPageRecognizer* owner) : owner_(owner) {}
    int GetCurrentStaveLinesAtX(int32_t points[6]) const;

private:
    const CPageRecognizer* owner_;
};

class CPageRecognizer {
public:
    CPageRecognizer();
    ~CPageRecognizer();
    CPageRecognizer(const CPageRecognizer&) = delete;
    CPageRecognizer& operator=(const CPageRecognizer&) = delete;

    // Page set-up: the units and image header from a packed 1-bit bitmap (ink as clear bits). Throws
    // RecognitionError for a page the stages cannot represent. `bits` is the bottom stored row.
    void SetPageImage(const images::TBitmapInfoHeader* header, const uint8_t* bits);
    // Builds the run images and the page record and finds the staves and systems: the number of staves
    // (0: none found, the page fails without a message). Throws RecognitionError when memory is short.
    int BuildPageModel(const uint8_t* bits);
    // Lets go of every block of the page.
    void ReleasePage();

    // Stave geometry.
    static int GetStaveLinesAtX(int32_t points[6], const TStaveRecord* stave);
    int GetCurrentStaveLinesAtX(int32_t points[6]) const;
    void SetCurrentStave(int index);
    int ClipRectToPage(TShortRect* out, const TShortRect* r) const;
    int InflateRectOnPage(TShortRect* r, int dx, int dy) const;

    // What the page holds.
    const TPageRecord& PageRecord() const { return *page_; }
    TPageRecord& PageRecord() { return *page_; }
    const CRleImage& Rle() const { return rle_; }
    CRleImage& Rle() { return rle_; }
    const TRleImageHeader& ImageHeader() const { return imageHeader_; }
    TBarlineTable& Barlines() { return barlines_; }
    TBarlineTable& SpaceBarlines() { return spaceBarlines_; }
    const CPageRecordAccess& RecordAccess() const { return recordAccess_; }
    int Dpi() const { return dpi_; }
    int LineUnit() const { return lineUnit_; }
    int SixthInch() const { return sixthInch_; }
    int Width() const { return imageHeader_.width; }
    int Height() const { return imageHeader_.height; }
    const std::vector<TPageNotice>& Notices() const { return notices_; }
    void ClearNotices() { notices_.clear(); }

    // Long runs.
    int FindLongRuns();
    int CollectLongRuns(TLongRunList* list);
    int TrackLongRun(int firstRow, TLongRunList* list, int c, int b, int capacity = kMaxLongRuns);
    int InkRunLengthAt(RleRecord row, int x, int* end) const;
    int BridgedInkRunLength(RleRecord row, int x, int* end) const;
    int ExtendLongRunEnd(TLongRun* run, int side);
    int ExtendLongRunEnds(TLongRunList* list, int which);
    void DropShortLongRuns(TLongRunList* list, int minimumLength);
    int EstimateStaffSpace(const TLongRunList* list) const;
    int MergeCloseLongRuns(TLongRunList* list);
    int ClusterLineSpacings(TLongRunList* list);

    // Stave finding.
    int FindStaves(TLongRunList* list);
    int BuildStaveCandidate(int mode, int first, TStaveCandidate* candidate, TLongRunList* list);
    int ScanForLine(int y, int rows, int halfWindow, int windowLeft, TLongRunList* scratch);
    void CollectEndModes(TStaveCandidate* candidate, int side);
    int TrimAndPadLines(TStaveCandidate* candidate, bool pad);
    void ExtendLinesOutward(TStaveCandidate* candidate, int side);
    int MoveLineEnd(int16_t* line, int end, int* newX, int* newY);
    int ReachStaveEnds(TStaveCandidate* candidate, int probe, int side);
    int ImproveEnds(TStaveCandidate* candidate, TShortRect* box, int* x, int probe, int side);
    static int FindBandNear(int* position, int* bandMaximum, int v, int profileMaximum, int threshold,
                            const int16_t* profile, int profileLength, int lineUnit);
    static int FindInkGap(int* position, int count, int direction, const int16_t* profile, int threshold,
                          int length);
    static int LineYAt(int x, const int16_t* line);
    int StoreStave(TPageRecord* page, TStaveCandidate* candidate);
    void MakeLineEntry(int16_t* line, const TLongRun& run, int extension) const;

    // Systems of staves.
    int GetSystems();
    void PairStaves();
    int IsConnectingLine(const TStaveRecord* stave, const TShortRect& box, int limit);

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

private:
    void AddNotice(unsigned stringId, const std::string& text, const char* caption);
    // Profiles into a buffer of the page's larger side; a box outside the page gives zeros.
    int ProfileRowsOf(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    int ProfileColumnsOf(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    TShortRect ClippedBox(int left, int top, int right, int bottom) const;

    int16_t dpi_ = 0;
    int16_t lineUnit_ = 0;  // U
    int16_t sixthInch_ = 0; // S
    TRleImageHeader imageHeader_;
    CRleImage rle_;
    std::unique_ptr<TPageRecord> page_;
    TBarlineTable barlines_;
    TBarlineTable spaceBarlines_;
    // Work buffers of staff finding; they live only while staves are found.
    std::vector<TStaveCandidate> staveTable_;
    std::unique_ptr<TLongRunList> longRuns_;
    std::vector<int16_t> projection_;
    // A profile buffer as long as the page's larger side, for the stages' boxes.
    std::vector<int16_t> profile_;
    CPageRecordAccess recordAccess_;
    std::vector<TPageNotice> notices_;
};

} // namespace recognition

namespace recognition {

// A system: the staves first to last, joined at their left ends.
struct TSystemSpan {
    int first = 0;
    int last = 0;
};
// The systems of a page record, top to bottom: runs of staves joined to the stave below.
std::vector<TSystemSpan> CollectSystems(const TPageRecord& page);

} // namespace recognition
