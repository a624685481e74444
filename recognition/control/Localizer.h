#pragma once
// What the stages after the symbol stages use of the localizer, the holder of a page's located symbols:
// its staves with their stem lists, its guitar-tablature areas and the note and beam work on stems.
#include "recognition/control/ArpeggioCollector.h"
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/ShortRect.h"
#include "recognition/control/StaveParams.h"
#include "recognition/notes/LocArcs.h"
#include "recognition/notes/LocBeam.h"
#include "recognition/notes/NoteAssemblyStage.h"
#include "recognition/notes/NoteheadStage.h"
#include "recognition/notes/StemStage.h"
#include "recognition/symbols/LocMgr.h"
#include "recognition/symbols/TakenAreaEraser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recognition {

// A stem index outside 0 to 255, or a stem inserted into a full stave; no stage catches it.
class CLocExc_BadNumStem : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override;
};

// One stave of the localizer: its record in the page record, its stems and its parameters. The symbol
// stages keep the stems by decreasing left edge (the rightmost first).
class CLocStave {
public:
    static constexpr int kMaxStems = 256;

    explicit CLocStave(const TStaveRecord* record = nullptr) : record_(record) {}

    const TStaveRecord* Record() const { return record_; }
    void SetRecord(const TStaveRecord* record) { record_ = record; }
    CStaveParams& Params() { return params_; }
    const CStaveParams& Params() const { return params_; }
    int StemCount() const { return count_; }
    bool IsFull() const { return StemCount() >= kMaxStems; }
    const CLocStem& Stem(int i) const {
        if (i < 0 || i >= StemCount())
            throw CLocExc_BadNumStem(i);
        return stems_[i];
    }
    // Shifts the stems from `index` on by one and copies the record in. Throws CLocExc_BadNumStem for an
    // index outside 0 to the stem count, or when the stave already holds 256 stems.
    void InsertStem(int index, const CLocStem& stem) {
        if (index < 0 || index > StemCount() || IsFull())
            throw CLocExc_BadNumStem(index);
        InsertStemAt(index, stem);
    }

    // The stave-record operations of the stem passes.
    // Binds the stave and its stems to the localizer with every stem cleared.
    void Bind(CLocalizer* localizer);
    // Stem i for 0 to 255, also beyond the count (a cleared record); CLocExc_BadNumStem otherwise.
    CLocStem& GetStem(int i);
    // The first unused stem, counted; CLocExc_NoEmptyStem unless the count lies in 0 to 254.
    CLocStem& NewStem();
    // For 0 <= i <= min(count, 255): moves the stems from i up and stores a copy at i.
    void InsertStemAt(int i, const CLocStem& stem);
    // Keeps the order of decreasing left edge (after stems with an equal left); marks the copy and the
    // given record as copied. Does nothing on a full stave.
    void InsertStemSorted(CLocStem& stem);
    void RemoveStem(int i);
    bool HasFermataAround(int x1, int y1, int x2, int y2) const;
    // Stem records from the candidate pass's table, each with its beam ends sought at once.
    void AddStemsFromCandidates(int16_t** buffers, const class CStemCandidatePass& pass,
                                const CRleImage& rle);
    // The beam ends of every stem; a CLocExc of one stem abandons that stem only.
    void FindBeamEnds(const CRleImage& rle);
    // The taken-area stage (TakenAreas.cpp): each stem's areas erased; the accidentals sought again on the
    // erased image (the number found); overlapping accidentals of neighbouring stems settled.
    void MarkTaken(CTakenAreaEraser& eraser, bool accidentalsOnly);
    int FindLateAccidentals();
    void DropOverlappingAccidentals();

private:
    CLocStem& Slot(int i);
    const TStaveRecord* record_;
    CStaveParams params_{};
    CLocalizer* localizer_ = nullptr;
    int count_ = 0;
    std::vector<CLocStem> stems_; // at least count_ records; grows on demand up to 256
};

class CPageStage;
class CSignStage;
struct TPageRecord;

// Recognition options the note and arc stages read (program settings 520 "Hymnal Fonts", 523 "Bowings" and
// the others below).
struct TNoteOptions {
    bool hymnalFonts = false;
    bool bowings = false;
    bool pedals = false;          // program setting 522 "Pedals": pedal marks are recognised
    bool endings = false;         // 514 "&Endings"
    bool triplets = false;        // 517 "Tri&plets"
    bool impliedTriplets = false; // 518 "Implied": every three-stem beam is a triplet
    int fretboardStrings = 6;     // 513 "Fretboard Strings": the strings of a chord diagram's grid
    bool heavyBeams = false;      // 521 "Heavy &beams": each stave's beam thickness starts 13/10 thicker
};

// What the note stages read of the rest of the page, handed to the localizer by its owner and read at each
// call: the page's own queries with the bitmap its run images were built from (the taken-area stage erases
// a copy of it; the second sign pass tests wavy lines), the sign stage that finds the marks beside the
// notes (flags, accidentals, dots, articulations, a rest's fermata), and the recognition options. A
// localizer without them (a test's own) finds none of those marks, erases nothing and reads the default
// options.
struct TNoteStageInputs {
    const CPageStage* page = nullptr;
    const CSignStage* signs = nullptr;
    const TNoteOptions* options = nullptr;
};

// The holder of everything located on one page while its symbols are recognised: the stave records with
// their stems, one manager per kind of symbol, the dynamic and pedal marks, and the stem, notehead and note
// assembly stages. Each page recogniser owns one and so each recognition thread; it is emptied by Reset after
// every page.
class CLocalizer {
public:
    static constexpr int kMaxStaves = 64;

    CLocalizer();
    CLocalizer(CRleImage* rle, TPageRecord* page, const TNoteStageInputs& inputs = {});
    virtual ~CLocalizer();
    CLocalizer(const CLocalizer&) = delete;
    CLocalizer& operator=(const CLocalizer&) = delete;

    // The page's staves: the leading ones of up to 64 stave records.
    virtual int CountStaves() const;
    // Stave record i, made on first use; CLocExc_BadNumStave outside 0 to 63, CLocExc_NoMemory when it
    // cannot be made.
    virtual CLocStave* GetStave(int index);
    // Whether the box lies inside one of the chord-diagram areas found on the page.
    virtual bool IsInGuitarTablature(const TShortRect& box) const;

    // The checks of the stem records a sign pass adds (SecondPassStems.cpp). The refresh around them: step 0
    // exchanges the erased working copy and the page as it was before erasing, step 1 rebuilds the runs
    // from the image now in use (steps 0 and 1 before the records are examined, to read the page as it
    // was, and again after); step 2, last, erases the added heads from the working copy.
    virtual void RefreshStemData(int step);
    // The ledger-line finder of the second sign pass: the number of ledger lines found in the box, given the
    // stave's five line ys (`lines[1]` to `lines[5]`, top to bottom) and the number expected. The notehead
    // stage's line search.
    virtual int FindLedgerLines(const TShortRect& box, const int32_t lines[6], int expected, int stave);
    // Drops the heads whose centre lies more than one step from their staff step at the stave's lines and,
    // with flag 0, those a stem of the stave already holds. Throws CLocExc_BadStaveParams without a stave.
    virtual void CheckNoteHeads(CLocStem& stem, int stave, int flag);
    // Fits each head box across to its own ink, the staff lines beside it left out.
    virtual void RefineHeads(CLocStem& stem, int stave);
    // Clears the end-box flags of the ends that meet the rectangle widened by a tenth of a staff space.
    virtual void TestEndBoxes(CLocStem& stem, const TShortRect& rect);
    // Rebuilds the stem's rectangle from its parts (flag 1: its note boxes too); a stemless record's
    // stroke is its heads.
    virtual void RecomputeStemRect(CLocStem& stem, int flag);
    // The stave's small-blob test with the stave parameters' working buffers 4 and 5: whether a blob between
    // the two sizes lies in the box, and the right edge of the first.
    virtual bool FindSmallBlob(int stave, const TShortRect& box, int minimum, int maximum, int* x);
    // The beam manager's renumbering after a stem was inserted at `index`.
    virtual void RenumberForInsertedStem(int stave, int index, int flag);

    // Stave record i when it exists, else none; for readers of a finished pass.
    const CLocStave* FindStave(int index) const {
        return index >= 0 && index < kMaxStaves ? staves_[index].get() : nullptr;
    }
    // The same for the stages that fill it.
    CLocStave* FindStave(int index) {
        return index >= 0 && index < kMaxStaves ? staves_[index].get() : nullptr;
    }
    // The stem of a stave that has a record; CLocExc_BadNumStave, then the stave's own guard.
    CLocStem& GetStem(int stave, int stem);
    // Empties every manager, symbol and stave record and frees the saved page image.
    void Reset();
    // The symbol stages' emission, in the order the page score receives the symbols.
    void EmitToScore(IPageScoreEmitter& builder, int cursor);

    // Overlap queries: true with the rectangle (edges inclusive) replaced by the first held box meeting it.
    bool MatchGuitarArea(TLocBox* r) const;
    bool MatchClef(TLocBox* r) const { return clefs.FindOverlap(r); }
    bool MatchTimeSignature(TLocBox* r) const { return timeSignatures.FindOverlap(r); }
    bool FindDynamicOrPedal(TLocBox* r) const;
    bool FindRestOfKind5(TLocBox* r) const;
    bool FindBeam(TLocBox* r) const { return beams.FindBeam(r); }
    bool IsInsideStemOrRestFermata(const TLocBox& r) const;

    // Multi-measure rests in the stave band of one measure (box 2), filed with kind 2.
    void FindMultiMeasureRests(const TStaveRecord* stave, int16_t* profile, const TShortRect& band, int key);
    // Segno and coda signs in the band above a stave around the start of one measure (box 1); the running
    // x, kept by the caller per stave from 0, is where the last area judged ended. Answers 0.
    int FindJumpSigns(const TStaveRecord* stave, const TShortRect& aboveBox, int16_t* columnProfile,
                      int16_t* rowProfile, int* runningX, int key);
    // Judges one area of that band and files it when it is a sign.
    void ClassifyJumpArea(const TShortRect& area, const TStaveRecord* stave, int* runningX, int key);
    // The grace notes just left of every stem, filed in the grace-note manager (GraceNotes.cpp).
    void RecognizeGraceNotes();

    // Points the localizer at the page being recognised (the page record is made per page).
    void BindPage(CRleImage* rle, TPageRecord* page);
    // What the note stages read of the rest of the page (none when the owner handed nothing).
    const CPageStage* PageStage() const { return inputs_.page; }
    const CSignStage* Signs() const { return inputs_.signs; }
    const TNoteOptions& Options() const;
    CRleImage* Rle() const { return rle_; }
    TPageRecord* Page() const { return page_; }
    // The stem stage over this localizer's staves (StemStage.h).
    CStemStage& StemStage() { return stemStage_; }
    // The notehead stage over this localizer's staves (NoteheadStage.h).
    CNoteheadStage& NoteheadStage() { return noteheadStage_; }
    // The note assembly over this localizer's stems (NoteAssemblyStage.h).
    CNoteAssemblyStage& NoteAssembly() { return noteAssembly_; }
    CArpeggioCollector& Arpeggios() { return arpeggios_; }
    void AddArpeggioSegment(int stave, int left, int top, int right, int bottom) {
        arpeggios_.AddSegment(left, top, right, bottom, stave);
    }
    bool HasSavedPageImage() const { return !savedPage_.empty(); }

    // The taken-area stage: a working copy of the page image with everything the stages explained painted
    // out and the staff lines drawn back; the page's run images are rebuilt from it.
    void MarkTakenAreas();
    // Exchanges the page image in use with the saved copy; the caller rebuilds the runs.
    void SwapPageImage();
    // The second sign pass over the erased image and the clean-ups after it (SignPasses.cpp).
    void RecognizeSignsAgain();
    // Tenuto marks that are really the flag of an eighth or sixteenth rest beside the stem.
    void ClearStemMarksNearRests();
    // Key signatures whose accidentals belong to a stem running through them.
    void RemoveKeySignaturesCrossedByStems();
    // Marks that belong to a chord diagram, a beam, a rest, a dynamic mark or a neighbouring stem.
    void CheckStemMarks();
    // Marks below a stem that belong to a stem of the stave below.
    void CheckStemMarksAgainstNextStave();
    // Of two neighbouring stems claiming one mark, the nearer keeps it.
    void ResolveNeighbourMarks(CLocStave& stave, int stem, uint32_t bit, int box);
    // Whether a stem of `stave` claims the mark box B as its mark `box`; a weaker claim there is dropped.
    bool FindMarkOwnerInStave(const TLocRect& B, uint32_t bit, int box, int stave, const CLocStem& S);
    CTakenAreaEraser& Eraser() { return eraser_; }
    const std::vector<uint8_t>& PageImage() const { return pageImage_; }

    // When set, sees the stems and beams as the stem stages leave them, before the noteheads and the note
    // assembly (the tests of the stem stages read them here).
    std::function<void(const CLocalizer&)> afterStems;

    // The managers, in the order they are built.
    CLocMgrTrash trash;
    CLocMgrGuitar guitarAreas;
    CLocMgrGuitarChord guitarChords;
    CLocMgrText texts;
    CLocMgrBeam beams;
    CLocMgrClef clefs;
    CLocMgrKeySign keySignatures;
    CLocMgrTimeSign timeSignatures;
    CLocMgrRest rests;
    CLocMgrBarline barlines;
    CLocMgrJumps jumps;
    CLocMgrMultiMeasureRests multiMeasureRests;
    CLocMgrGraceNotes graceNotes;
    CLocMgrOssia ossias;
    // The dynamic and pedal marks, in member order.
    CPedalPed pedalPed;
    CPedalStar pedalStar;
    CDynamicPPPP dynamicPPPP;
    CDynamicPPP dynamicPPP;
    CDynamicPP dynamicPP;
    CDynamicP dynamicP;
    CDynamicMP dynamicMP;
    CDynamicFP dynamicFP;
    CDynamicMF dynamicMF;
    CDynamicF dynamicF;
    CDynamicFF dynamicFF;
    CDynamicFFF dynamicFFF;
    CDynamicFFFF dynamicFFFF;
    CDynamicSF dynamicSF;
    CDynamicSFZ dynamicSFZ;
    // Slurs, ties, hairpins, tuplets and endings.
    CLocArcs arcs;
    // The arc stage: the arcs sought on the page as the note stages left it.
    void RecognizeArcs(const TArcOptions& options);

private:
    // What the arpeggio collector reads of the stave records.
    class CArpeggioStaves : public IArpeggioStaves {
    public:
        explicit CArpeggioStaves(const CLocalizer* owner) : owner_(owner) {}
        int CountStaves() const override { return owner_->CountStaves(); }
        const TStaveRecord* GetStave(int index) const override;

    private:
        const CLocalizer* owner_;
    };

    TNoteStageInputs inputs_;
    CRleImage* rle_ = nullptr;
    TPageRecord* page_ = nullptr;
    int staveCount_ = 0;
    std::unique_ptr<CLocStave> staves_[kMaxStaves];
    CStemStage stemStage_;
    CNoteheadStage noteheadStage_{*this};
    CNoteAssemblyStage noteAssembly_{*this};
    CArpeggioStaves arpeggioStaves_{this};
    CArpeggioCollector arpeggios_;
    std::vector<uint8_t> savedPage_; // the page image before the first erasing; empty between pages
    std::vector<uint8_t> pageImage_; // the erased working copy the run images are built from
    bool erased_ = false;            // the runs follow the working copy
    CTakenAreaEraser eraser_;
    // The runs built from the caller's page again, once the page is done.
    void RestoreOriginalRuns();
};

} // namespace recognition
