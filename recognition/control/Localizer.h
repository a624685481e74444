#pragma once
// What the stages after the symbol stages use of the localizer, the holder of a page's located symbols:
// its staves with their stem lists, its guitar-tablature areas and the note and beam work on stems.
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/ShortRect.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace recognition {

// A stem index outside 0 to 255, or a stem inserted into a full stave; no stage catches it.
class CLocExc_BadNumStem : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override { return "CLocExc_BadNumStem"; }
};

// One stave of the localizer: its record in the page record, its stems left to right and its parameters.
class CLocStave {
public:
    static constexpr int kMaxStems = 256;

    explicit CLocStave(const TStaveRecord* record = nullptr) : record_(record) {}

    const TStaveRecord* Record() const { return record_; }
    CStaveParams& Params() { return params_; }
    int StemCount() const { return static_cast<int>(stems_.size()); }
    bool IsFull() const { return StemCount() >= kMaxStems; }
    const CLocStem& Stem(int i) const {
        if (i < 0 || i >= StemCount())
            throw new CLocExc_BadNumStem(i);
        return stems_[i];
    }
    // Shifts the stems from `index` on by one and copies the record in. Throws CLocExc_BadNumStem for an
    // index outside 0 to the stem count, or when the stave already holds 256 stems.
    void InsertStem(int index, const CLocStem& stem) {
        if (index < 0 || index > StemCount() || IsFull())
            throw new CLocExc_BadNumStem(index);
        stems_.insert(stems_.begin() + index, stem);
    }

private:
    const TStaveRecord* record_;
    CStaveParams params_{};
    std::vector<CLocStem> stems_;
};

class CLocalizer {
public:
    virtual ~CLocalizer() = default;

    // The page's staves: the leading ones of up to 64 stave references.
    virtual int CountStaves() const = 0;
    virtual CLocStave* GetStave(int index) = 0;
    // Whether the box lies inside one of the guitar-tablature areas found on the page.
    virtual bool IsInGuitarTablature(const TShortRect& box) const = 0;

    // TODO: the symbol stages' localizer builds what follows; until then only test doubles answer it.
    // The refresh of the data derived from the staves' stems: steps 0 and 1 run before stems are added
    // by a pass, all three after it.
    virtual void RefreshStemData(int step) = 0;
    // The stem record's ledger-line finder: the number of ledger lines found in the box, given the stave's
    // five line ys (`lines[1]` to `lines[5]`, top to bottom) and the number expected.
    virtual int FindLedgerLines(CLocStem& scratch, const TShortRect& box, const int32_t lines[6],
                                int expected, int stave) = 0;
    // The note stage's check of the stem's heads against the stave (flag as the note stage defines it)
    // and its head refinement.
    virtual void CheckNoteHeads(CLocStem& stem, int stave, int flag) = 0;
    virtual void RefineHeads(CLocStem& stem, int stave) = 0;
    // Clears the end-box flags of the ends that meet the rectangle widened by a tenth of a staff space.
    virtual void TestEndBoxes(CLocStem& stem, const TShortRect& rect) = 0;
    // Rebuilds the stem's rectangle from its parts.
    virtual void RecomputeStemRect(CLocStem& stem, int flag) = 0;
    // The stave's small-blob test with its working buffers 4 and 5: whether a blob between the two sizes
    // lies in the box, and its x.
    virtual bool FindSmallBlob(int stave, const TShortRect& box, int minimum, int maximum, int* x) = 0;
    // The beam manager's renumbering after a stem was inserted at `index`.
    virtual void RenumberForInsertedStem(int stave, int index, int flag) = 0;
};

} // namespace recognition
