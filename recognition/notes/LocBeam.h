#pragma once
// Beams found on a page while it is recognised: a straight, possibly slanted line with the stems it joins
// (CLocBeamPage), and the manager that builds them from the stems' traced beam ends, checks every stem
// against its beam, erases them as taken and emits each with the notes of its stems (CLocMgrBeam).
// Coordinates are page-image pixels, y downward.
#include "recognition/control/LocStem.h"
#include "recognition/symbols/LocMgr.h"

#include <cstdint>
#include <vector>

class CBeamChunkData;

namespace recognition {

class CLocalizer;
class CRleImage;

// The line of a beam: its two end points (y of the line's edge), the thickness of one line (negative when
// the band extends upward) and the slope, first fitted and later taken from the end points.
struct TLocBeamSegment {
    int32_t found = 0;
    int32_t leftX = 0;
    int32_t leftY = 0;
    int32_t rightX = 0;
    int32_t rightY = 0;
    int32_t thickness = 0;
    int32_t lineCount = 0;
    double slope = 0.0;
    double intercept = 0.0;

    // A stem end's traced piece, which runs left to right with its band below its edge.
    static TLocBeamSegment FromStemEnd(const TBeamSegment& s);

    int YAtX(int x) const;
    int YAtXOf(int x, const TLocBeamSegment& other) const { return other.YAtX(x); }
    // The y of an end is recomputed only when its x changed.
    void SetEnds(int x1, int x2);
    void UpdateSlope();
    // Slope and intercept weighted by the two extents.
    void MixSlopes(const TLocBeamSegment& other);
    static int DistanceToLine(int px, int py, int ox, int oy, double slope);
    bool SlopesClose(const TLocBeamSegment& other) const;
    // Whether the gap rectangle (edges inclusive) is inked enough to join two pieces: thin rectangles
    // always are; else five eighths of its pixels must be black.
    static bool IsGapFilled(const CRleImage& rle, int left, int top, int right, int bottom);
    // Joins `b` into this line when it lies within `gap` horizontally, in the same band, of a like
    // thickness and slope and on one line, with any gap between them inked; true when joined.
    bool JoinSegment(const TLocBeamSegment& b, int gap, const CRleImage& rle);
};

// One beam of the page with the stems it joins.
class CLocBeamPage : public TLocBeamSegment {
public:
    static constexpr int kMaxEntries = 32;
    struct TEntry {
        int32_t stave = -1;
        int32_t stem = -1;
        int32_t end = 0; // 0 the stem's upper end, 1 its lower end
    };

    void Init();
    int EntryCount() const { return entryCount_; }
    // The index guards throw CLocExc_BadNumStem with the index.
    TEntry GetEntry(int i) const;
    void SetEntry(int i, int stave, int stem, int end);
    // 0, nothing stored, when the beam already holds 32 stems.
    int AddStem(int stave, int stem, int end);
    // The index of the first entry equal in all three fields, or the entry count.
    bool FindEntry(int stave, int stem, int end, int* index) const;
    // Whether the beam holds the stem at either end.
    bool HoldsStem(int stave, int stem) const;
    void RemoveEntry(int i);
    // By stave, then by decreasing stem number (the rightmost stem first).
    void SortEntries();
    // Adds the other beam's stems not yet held; a full beam ignores the rest.
    void MergeEntries(const CLocBeamPage& other);
    // The stave held by most entries (the first met on a tie) and end 1 unless more entries have end 0.
    // Throws CLocExc_NoStemsInBeam on an empty beam.
    void GetMajority(int* stave, int* end) const;
    // Whether the stem with this box (edges inclusive) is joined by the beam, and at which end; `reach` how
    // far beyond the beam's ends a stem may stand, `h` the staff height.
    bool TestStem(const TLocRect& stem, int reach, int h, const CRleImage& rle, int* end) const;

    int32_t foundStems = 0; // the entry count before the crossing stems were attached
    CBeamChunkData* emittedBeam = nullptr;

private:
    int32_t entryCount_ = 0;
    TEntry entries_[kMaxEntries];
};

class CLocMgrBeam : public CLocMgr {
public:
    explicit CLocMgrBeam(CLocalizer* localizer = nullptr) : localizer_(localizer) {}

    int GetCount() const override { return GetBeamCount(); }
    void RemoveAll() override { beams_.clear(); }
    // Builds the page's beams from the stems' beam ends.
    void Sort() override { BuildBeams(); }
    void EmitAll(IPageScoreEmitter& builder, int cursor) override;
    void MarkTaken(CTakenAreaEraser& eraser) override;

    void BuildBeams();
    // The stems whose end is not the beam's majority end count their lines at that end again.
    void AssembleBeams();
    // A stem record was removed: its entries go, the later stems of its stave move down by one.
    void RemoveStem(int stave, int stem);
    // A stem record was inserted at `stem`; with `split` the stem divided there hands only its lower-end
    // entries to the new record.
    void RenumberForInsertedStem(int stave, int stem, int split);

    int GetBeamCount() const { return static_cast<int>(beams_.size()); }
    int GetStemCount(int beam) const;
    // -1 outside the array.
    int GetMajority(int beam, int* stave, int* end) const;
    int GetLeftEnd(int beam, int* x, int* y) const;
    int GetRightEnd(int beam, int* x, int* y) const;
    // Beam i for the readers (the tests, the tuplet and marks checks).
    const CLocBeamPage& Beam(int i) const { return beams_.at(static_cast<size_t>(i)); }
    // Whether a beam's box, spanned by its two end points, overlaps the rectangle (edges inclusive); the
    // first such box then replaces the rectangle.
    bool FindBeam(TLocBox* r) const;

    // The building steps, public for the tests.
    void AddBeamEnd(int stave, int stem);
    void AttachCrossingStems();
    void JoinCollinearBeams();
    void ClipBeamsToStems();
    void DropShortAndStackedBeams();
    void UnifyBeamThickness();
    void UpdateStemBeamLines();
    void VerifyBeamStems();
    bool IsContainedBeam(int a, int b);
    // 0 no merge; 1 beam a absorbed; 2 beam b absorbed.
    int MergeStacked(int a, int b);
    void UpdateExtents(CLocBeamPage& beam);
    void ResortBeam(int i);
    // A beam made by hand (the tests).
    void AppendBeam(const CLocBeamPage& beam) {
        beams_.push_back(beam);
        ResortBeam(GetBeamCount() - 1);
    }

private:
    CLocStem& StemOf(const CLocBeamPage::TEntry& e) const;
    CStaveParams& ParamsOf(int stave) const;
    int HeightOf(int stave) const;
    void RemoveBeam(int i) { beams_.erase(beams_.begin() + i); }

    CLocalizer* localizer_;
    std::vector<CLocBeamPage> beams_; // by left x, ascending
};

} // namespace recognition
