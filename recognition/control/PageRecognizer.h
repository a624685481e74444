#pragma once
// The page recogniser: the page one recognition thread works on, and the stages that recognise it, run in
// order. One belongs to each recognition thread and recognises one page at a time; it owns the page's run
// images, page record, units, profile buffer and notices, so nothing of a page's analysis is shared between
// threads. Every stage has an object of its own, which owns the stage's state and is handed the page's
// inputs and the records it reads and writes: CStaveStage, CBarlineStage, COssiaStage and CSignStage here,
// the symbol driver's CSymbolStages, CChordDiagramStage and CSignsBetweenStavesStage for one run, and the
// localizer's stem, notehead and note assembly stages.
#include "images/PageImage.h"
#include "recognition/control/BarlineStage.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/OssiaStage.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CProgressTracker;

namespace recognition {

class IPageScoreEmitter;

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
    TBarlineTable& Barlines() { return barlineStage_.barlines; }
    TBarlineTable& SpaceBarlines() { return barlineStage_.spaceBarlines; }
    int Dpi() const { return dpi_; }
    int LineUnit() const { return lineUnit_; }
    int SixthInch() const { return sixthInch_; }
    int Width() const { return imageHeader_.width; }
    int Height() const { return imageHeader_.height; }
    // The page bitmap the run images were built from (the caller's; never written).
    const uint8_t* PageBits() const { return pageBits_; }
    const std::vector<TPageNotice>& Notices() const { return notices_; }
    void ClearNotices() { notices_.clear(); }

    // The barline stage over this page (BarlineStage.h) and its two entries that the recognition run calls.
    CBarlineStage& BarlineStage() { return barlineStage_; }
    int GetBarlines() { return barlineStage_.GetBarlines(); }
    int BuildSystemsAndMeasures(IRecogLines& lines, int endingsOption = 0) {
        return barlineStage_.BuildSystemsAndMeasures(lines, endingsOption);
    }
    // Hands the page's barlines to the localizer's barline manager, each with the space barlines standing
    // within 2 U of it, so that the symbol stages treat their areas as explained.
    void EmitBarlinesToLocalizer();

    // Symbol recognition (recognition/symbols, recognition/notes).
    // The page's localizer, bound to this page's run images and page record.
    CLocalizer& Localizer();
    // What a localizer of this page reads of its other stages (Localizer.h).
    TNoteStageInputs NoteStageInputs() const { return {&pageStage_, &signStage_, &symbolStage_.noteOptions}; }
    // The symbol stages over the page whose staves and barlines were found: 1 when the page ran to the
    // end, 0 without staves, without memory or when cancelled. `builder` receives the located symbols;
    // without one nothing is emitted. `inspect`, when given, sees the localizer just before the emission
    // (the page tools and tests read the stems there). The localizer is empty afterwards, also when a
    // stage throws; an exception of the stages that no stage catches arrives as a RecognitionError.
    int RecognizeSymbols(CProgressTracker* progress, IPageScoreEmitter* builder,
                         const std::function<void(const CLocalizer&)>& inspect = {});
    // The ossia stage over this page (OssiaStage.h): the ossias above the page's staves, measure by measure,
    // in page order, inserted into the page record and the barline tables.
    std::vector<TFoundOssia> RecognizeOssias() {
        if (!page_)
            return {};
        return ossiaStage_.RecognizeOssias(*page_, barlineStage_.barlines, barlineStage_.spaceBarlines);
    }
    // The stave entries of one stave and its neighbours (PageStage.h).
    using TStaveTriple = recognition::TStaveTriple;
    // The sign stage over this page (SignStage.h): clefs, key and time signatures, column segments, and the
    // marks beside the notes, which the note stages ask of it through the localizer.
    CSignStage& SignStage() { return signStage_; }
    const CSignStage& SignStage() const { return signStage_; }
    // The page's own queries (PageStage.h) over this page, the measure bands among them, for the tools and
    // tests that ask them.
    const CPageStage& PageStage() const { return pageStage_; }

    // The recognition options the note and arc stages read (Localizer.h); the page driver sets them from the
    // run's settings snapshot.
    using TNoteOptions = recognition::TNoteOptions;
    void SetNoteOptions(const TNoteOptions& options) { symbolStage_.noteOptions = options; }
    const TNoteOptions& NoteOptions() const { return symbolStage_.noteOptions; }

private:
    int RunSymbolStages(CProgressTracker* progress, IPageScoreEmitter* builder,
                        const std::function<void(const CLocalizer&)>& inspect);
    // Noteheads, taken areas, the second sign pass and arcs; false when cancelled after a step.
    bool RunNoteAndArcStages(CLocalizer& localizer, const std::function<bool()>& stepDone);
    void AddNotice(unsigned stringId, const std::string& text, const char* caption);

    // The page every stage reads: its units, its run images and page record, a profile buffer as long as
    // its larger side for the stages' boxes, and the notices left for its owner.
    int16_t dpi_ = 0;
    const uint8_t* pageBits_ = nullptr;
    int16_t lineUnit_ = 0;  // U
    int16_t sixthInch_ = 0; // S
    TRleImageHeader imageHeader_;
    CRleImage rle_;
    std::unique_ptr<TPageRecord> page_;
    std::vector<int16_t> profile_;
    std::vector<TPageNotice> notices_;

    // What each stage owns beside the page record, which holds the staves and systems found.
    // The symbol stages' localizer and the options they read.
    struct TSymbolStageState {
        std::unique_ptr<CLocalizer> localizer;
        TNoteOptions noteOptions;
    };
    // The page as the stages read it, over this recogniser's run images, units and profile buffer; brought
    // up to date whenever one of them changes.
    TPageInputs inputs_;
    void RefreshInputs();
    CPageStage pageStage_;
    CBarlineStage barlineStage_;
    CSignStage signStage_;
    COssiaStage ossiaStage_;
    // Declared last: the localizer holds the page's run images and record, and goes first.
    TSymbolStageState symbolStage_;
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
