#pragma once
// The sign recogniser: finds the small signs that stand apart from stems (rests, dynamic and pedal marks,
// arpeggio segments, whole notes). It cuts the page around and inside every stave into candidate boxes by
// projection profiles and offers each box to its sub-recognisers in a fixed order; the first that accepts
// files the sign with the localizer. Neighbouring candidates that failed alone are offered again joined.
// One is made for each sign pass and lives for that pass only.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocMgr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace recognition {

class CLocalizer;
class CPageStage;
class CRestRecognizer;
class CWholeNoteRecognizer;
class CDynamicsRecognizer;
class CPendingStems;

// A run of a profile: [start, end] with end the first index below the threshold (n - 1 when the run
// reaches the end), and where the search goes on. start is -1 (end n) when no run is left.
struct TProfileRun {
    int start = -1;
    int end = 0;
    int resume = 0;
};
TProfileRun FindProfileRun(int start, int n, int gap, int threshold, const int16_t* profile);

class CSignRecognizer {
public:
    // Flags: which regions are cut and which sub-recognisers run.
    static constexpr uint32_t kInsideStaves = 0x1;
    static constexpr uint32_t kBetweenStaves = 0x2;
    static constexpr uint32_t kRests = 0x4;
    static constexpr uint32_t kWholeNotes = 0x8;
    static constexpr uint32_t kArpeggios = 0x10;
    static constexpr uint32_t kDynamics = 0x40;
    static constexpr uint32_t kMergePass = 0x4000;
    // The first pass: outside the staves, dynamic and pedal marks, joined pairs.
    static constexpr uint32_t kFirstPass = 0xC042;

    // `pageStage` answers the wavy-line test of the arpeggios (none: no arpeggio is sought); `pending`
    // receives the whole notes (the second pass only). Throws CLocLostLocalizerAllocateError when its
    // buffers cannot be had.
    CSignRecognizer(CRleImage* rle, const CPageStage* pageStage, const TPageRecord* page,
                    CLocalizer* localizer, CPendingStems* pending);
    ~CSignRecognizer();
    CSignRecognizer(const CSignRecognizer&) = delete;
    CSignRecognizer& operator=(const CSignRecognizer&) = delete;

    void SetFlags(uint32_t flags) { flags_ = flags; }
    uint32_t Flags() const { return flags_; }

    // Cuts every active region into candidates, then offers them; 0.
    int ScanStaveRegions();
    // The regions, in page order: above the first stave, around each stave (2k + 1) and below or between
    // staves (2k). Region p with its column window; false when it is not active or empty on the page.
    int RegionCount() const;
    bool Region(int p, TShortRect* region, int* window) const;
    void RecognizeCandidates();
    bool TryCandidates();
    bool MergeAndTryCandidates(int meanSpace);
    // The box may be replaced by the recognised sign's box.
    bool RecognizeCandidate(TLocBox* box);

    // The cuts (exposed for the tests). A region is cut into columns, each column into bands of rows,
    // each band into boxes of columns, each box into candidates of rows.
    void SplitRegionColumns(const TShortRect& region, int window);
    void SplitColumnRows(const TShortRect& column);
    void SplitBandColumns(const TShortRect& band);
    void AddBoxCandidates(const TShortRect& box);
    // Appends the box, or joins it with a candidate it touches and adds the union again.
    void AddCandidate(TShortRect box);
    const std::vector<TShortRect>& Candidates() const { return candidates_; }
    // The stave nearest to the box's centre (the first one on ties).
    int NearestStave(const TLocBox& box) const;

private:
    bool IsTried(int i) const { return candidates_[i].left < 0; }
    void MarkTried(int i);
    int16_t* Buffer(std::vector<int16_t>& buffer, int length);

    CRleImage* rle_;
    const CPageStage* pageStage_;
    const TPageRecord* page_;
    CLocalizer* localizer_;
    CPendingStems* pending_;
    uint32_t flags_ = 0xFFFFFFFF;
    int width_ = 0;
    int height_ = 0;
    std::vector<int16_t> region_; // shared with the sub-recognisers: as long as the page's larger side
    std::vector<int> steps_;
    std::vector<int16_t> cut_[3];
    std::vector<TShortRect> candidates_;
    std::unique_ptr<CRestRecognizer> rests_;
    std::unique_ptr<CWholeNoteRecognizer> wholeNotes_;
    std::unique_ptr<CDynamicsRecognizer> dynamics_;
};

} // namespace recognition
