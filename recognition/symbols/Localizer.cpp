/*
 * Keeps what has been located on a page, staves in fixed slots and symbols in one list per kind,
 * and runs the operations that cut across them. GetStave creates a stave on first request, while
 * GetStem reaches only staves that already exist. The box searches walk the lists, and some
 * overwrite the caller's box with the one they matched. EmitToScore passes the lists to the
 * builder in a fixed order. The image and page are borrowed pointers that BindPage can swap; Reset
 * drops the findings but keeps both pointers.
 */
#include "recognition/control/Localizer.h"

#include "recognition/symbols/LocExceptions.h"

#include <new>

namespace recognition {

CLocalizer::CLocalizer() : CLocalizer(nullptr, nullptr) {}

CLocalizer::CLocalizer(CRleImage* rle, TPageRecord* page, const TNoteStageInputs& inputs)
    : beams(this), rests(this), inputs_(inputs), rle_(rle), page_(page), stemStage_(rle, page, *this),
      eraser_(rle) {
    // The adapter reads page_ through its owner on each call, so a later BindPage needs no second
    // Init.
    arpeggios_.Init(&arpeggioStaves_);
    arcs.Init(this);
}

void CLocalizer::RecognizeArcs(const TArcOptions& options) {
    if (!rle_ || !page_)
        return;
    arcs.Recognize(*rle_, page_->staves, CountStaves(), options);
}

CLocalizer::~CLocalizer() = default;

const TNoteOptions& CLocalizer::Options() const {
    // Shared by all instances and alive until the program ends, so the returned reference stays
    // valid when no options were supplied.
    static const TNoteOptions kDefaults;
    return inputs_.options ? *inputs_.options : kDefaults;
}

// Staves and symbol lists already filled are left as they are; emptying them is Reset's job.
void CLocalizer::BindPage(CRleImage* rle, TPageRecord* page) {
    rle_ = rle;
    page_ = page;
    eraser_ = CTakenAreaEraser(rle);
    stemStage_.BindPage(rle, page);
}

// Counts up to the first empty slot, not the staves in existence: with slots 0, 1 and 3 filled the
// result is 2.
int CLocalizer::CountStaves() const {
    int n = 0;
    while (n < kMaxStaves && staves_[n])
        ++n;
    return n;
}

CLocStave* CLocalizer::GetStave(int index) {
    if (index < 0 || index >= kMaxStaves)
        throw CLocExc_BadNumStave(index);
    if (!staves_[index]) {
        // An index past the page's staves, or a missing page, still yields a stave, built on a
        // null record. The nothrow form lets a failed allocation surface as CLocExc_NoMemory.
        auto* stave = new (std::nothrow)
            CLocStave(page_ && index < page_->staveCount ? &page_->staves[index] : nullptr);
        if (!stave)
            throw CLocExc_NoMemory();
        // The slot takes ownership before Bind runs, so an exception from there cannot leak the
        // stave.
        staves_[index].reset(stave);
        stave->Bind(this);
        ++staveCount_;
    }
    return staves_[index].get();
}

const TStaveRecord* CLocalizer::CArpeggioStaves::GetStave(int index) const {
    const TPageRecord* page = owner_->page_;
    return page && index >= 0 && index < page->staveCount ? &page->staves[index] : nullptr;
}

bool CLocalizer::IsInGuitarTablature(const TShortRect& box) const {
    for (int i = 0; i < guitarAreas.GetCount(); ++i) {
        // The box must lie wholly within one area, shared edges included; MatchGuitarArea is
        // content with an overlap.
        const TLocBox& area = guitarAreas.GetItem(i).box;
        if (box.left >= area.left && box.right <= area.right && box.top >= area.top &&
            box.bottom <= area.bottom)
            return true;
    }
    return false;
}

void CLocalizer::RenumberForInsertedStem(int stave, int index, int flag) {
    beams.RenumberForInsertedStem(stave, index, flag);
}

CLocStem& CLocalizer::GetStem(int stave, int stem) {
    if (stave < 0 || stave >= kMaxStaves || !staves_[stave])
        throw CLocExc_BadNumStave(stave);
    return staves_[stave]->GetStem(stem);
}

void CLocalizer::Reset() {
    trash.RemoveAll();
    guitarAreas.RemoveAll();
    texts.RemoveAll();
    beams.RemoveAll();
    clefs.RemoveAll();
    guitarChords.RemoveAll();
    keySignatures.RemoveAll();
    timeSignatures.RemoveAll();
    rests.RemoveAll();
    jumps.RemoveAll();
    multiMeasureRests.RemoveAll();
    graceNotes.RemoveAll();
    barlines.RemoveAll();
    arpeggios_.Reset();
    for (CSymbol* symbol : std::initializer_list<CSymbol*>{
             &pedalPed, &pedalStar, &dynamicPPPP, &dynamicPPP, &dynamicPP, &dynamicP, &dynamicMP, &dynamicFP,
             &dynamicMF, &dynamicF, &dynamicFF, &dynamicFFF, &dynamicFFFF, &dynamicSF, &dynamicSFZ})
        symbol->RemoveAll();
    stemStage_.Reset();
    arcs.Clear();
    for (auto& stave : staves_)
        stave.reset();
    staveCount_ = 0;
    // Runs while savedPage_ still has its contents, so the clearing below must stay after it.
    RestoreOriginalRuns();
    savedPage_.clear();
    // clear alone keeps the capacity; this asks for the page-sized memory to be given back.
    savedPage_.shrink_to_fit();
    pageImage_.clear();
    pageImage_.shrink_to_fit();
    eraser_.SetBits(nullptr);
}

void CLocalizer::EmitToScore(IPageScoreEmitter& builder, int cursor) {
    keySignatures.EmitAll(builder, cursor);
    timeSignatures.EmitAll(builder, cursor);
    clefs.EmitAll(builder, cursor);
    beams.EmitAll(builder, cursor);
    noteAssembly_.EmitNotes(builder, cursor);
    rests.EmitAll(builder, cursor);
    // Arpeggios attach to the chords emitted above.
    builder.AddArpeggios(cursor, arpeggios_);
    pedalPed.EmitAll(builder, cursor);
    pedalStar.EmitAll(builder, cursor);
    dynamicPP.EmitAll(builder, cursor);
    dynamicP.EmitAll(builder, cursor);
    dynamicMP.EmitAll(builder, cursor);
    dynamicFP.EmitAll(builder, cursor);
    dynamicMF.EmitAll(builder, cursor);
    dynamicF.EmitAll(builder, cursor);
    dynamicFF.EmitAll(builder, cursor);
    arcs.EmitToScore(builder, cursor);
    guitarChords.EmitAll(builder, cursor);
    jumps.EmitAll(builder, cursor);
    multiMeasureRests.EmitAll(builder, cursor);
    graceNotes.EmitAll(builder, cursor);
}

bool CLocalizer::MatchGuitarArea(TLocBox* r) const {
    for (int i = 0; i < guitarAreas.GetCount(); ++i) {
        // A copy, so the stored box keeps its size. With a Height() of 60 the top rises by 10, and
        // the caller receives the enlarged box.
        TLocBox area = guitarAreas.GetItem(i).box;
        // Diagrams carry their chord name above the grid.
        area.top -= area.Height() / 6;
        if (LocBoxesOverlap(area, *r)) {
            *r = area;
            return true;
        }
    }
    return false;
}

bool CLocalizer::FindDynamicOrPedal(TLocBox* r) const {
    // The fp mark is not consulted.
    for (const CSymbol* symbol : std::initializer_list<const CSymbol*>{
             &pedalPed, &pedalStar, &dynamicPPPP, &dynamicPPP, &dynamicPP, &dynamicP, &dynamicMP, &dynamicMF,
             &dynamicF, &dynamicFF, &dynamicFFF, &dynamicFFFF, &dynamicSF, &dynamicSFZ})
        if (symbol->FindOverlap(r))
            return true;
    return false;
}

bool CLocalizer::FindRestOfKind5(TLocBox* r) const {
    for (int i = 0; i < rests.GetCount(); ++i) {
        const auto& rest = static_cast<const CLocMgr::TRestItem&>(rests.GetItem(i));
        // Only the low four bits select the kind, so 0x15 matches as well as 5. On a miss the
        // caller's box is unchanged.
        if ((rest.kind & 0x0F) == 5 && LocBoxesOverlap(rest.box, *r)) {
            *r = rest.box;
            return true;
        }
    }
    return false;
}

bool CLocalizer::IsInsideStemOrRestFermata(const TLocBox& r) const {
    for (int i = 0; i < staveCount_ && i < kMaxStaves; ++i)
        if (staves_[i] && staves_[i]->HasFermataAround(r.left, r.top, r.right, r.bottom))
            return true;
    return rests.IsInRestFermataArea(r);
}

} // namespace recognition
