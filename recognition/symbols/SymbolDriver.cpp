// The symbol recognition driver: the stages of one page in their fixed order over the page's localizer,
// with 12 progress steps and a cancel test between stages; at the end the located symbols go to the page
// score and the localizer is emptied. The stages before the notes (SymbolDriver.h) are handed what they
// read; the page recogniser hands them its own page stage, page record, sign stage and options.
#include "recognition/symbols/SymbolDriver.h"
#include "platform/StringTable.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/symbols/ChordDiagramStage.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/PageScoreEmitter.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"
#include "recognition/symbols/SignsBetweenStavesStage.h"
#include "services/ProgressTracker.h"

#include <algorithm>
#include <new>
#include <vector>

namespace recognition {

namespace {

constexpr unsigned kIdsSignsNoMemory = 24657;  // "RecognizeSigns: Not enough memory."
constexpr unsigned kIdsChordsNoMemory = 24656; // "RecognizeChords: Not enough memory."
constexpr unsigned kIdsErrorCaption = 24642;   // "ERROR"

constexpr int kProgressSteps = 12;
// A list buffer: used length and last insertion in words 0 and 1, boxes of four words from word 4.
constexpr int16_t kEmptyList = 4;
constexpr int kListWords = 1004;
constexpr int kRegionListWords = 1024;

int16_t* Entry(int16_t* record, int e) {
    return record + e * kBarlineEntryWords;
}

void ClearList(int16_t* list) {
    list[0] = kEmptyList;
    list[1] = kEmptyList;
}

// Empties the localizer and closes the progress range when the run ends, also through an exception.
class CRunScope {
public:
    CRunScope(CLocalizer& localizer, CProgressTracker* progress)
        : localizer_(localizer), progress_(progress) {
        if (progress_)
            progress_->PushRange(kProgressSteps);
    }
    ~CRunScope() {
        localizer_.Reset();
        if (progress_)
            progress_->PopRange();
    }
    CRunScope(const CRunScope&) = delete;
    CRunScope& operator=(const CRunScope&) = delete;

private:
    CLocalizer& localizer_;
    CProgressTracker* progress_;
};

} // namespace

CLocalizer& CPageRecognizer::Localizer() {
    if (!symbolStage_.localizer)
        symbolStage_.localizer = std::make_unique<CLocalizer>(&rle_, page_.get(), NoteStageInputs());
    symbolStage_.localizer->BindPage(&rle_, page_.get());
    return *symbolStage_.localizer;
}

// An exception that no stage catches ends the page: the run's scope has emptied the localizer, and the
// caller gets the one error kind of the recognition layer with the exception's own text.
int CPageRecognizer::RecognizeSymbols(CProgressTracker* progress, IPageScoreEmitter* builder,
                                      const std::function<void(const CLocalizer&)>& inspect) {
    std::string text;
    try {
        return RunSymbolStages(progress, builder, inspect);
    } catch (const CLocExc& e) {
        text = e.Text();
    } catch (const CLocExc_BadNum& e) {
        text = e.Text();
    } catch (const CLocLostLocalizerAllocateError&) {
        text = "CLocLostLocalizerAllocateError";
    }
    throw RecognitionError(0, "Symbol recognition failed: " + text, kCaptionError);
}

CSymbolStages::CSymbolStages(const TSymbolStageInputs& inputs, CLocalizer& localizer, TDriverBuffers& buffers,
                             int staves, int columns)
    : pageStage_(*inputs.page), signs_(*inputs.signs), options_(*inputs.options), localizer_(localizer),
      buffers_(buffers), page_(*inputs.record), N_(staves), M_(columns),
      u_(std::max<int>(inputs.page->Inputs().lineUnit, 1)) {
    for (int b = 0; b < 10; ++b)
        chord_[b] = buffers_.chord[b].data();
    for (int s = 0; s < N_; ++s)
        chord_[8][s * kRegionListWords] = kEmptyList;
    for (int s = 0; s <= N_; ++s)
        chord_[9][s * kRegionListWords] = kEmptyList;
}

int CSymbolStages::EntryRight(int s, int e) {
    return Entry(Record(s), e)[2];
}

void CSymbolStages::SetCurrentStave(int s) {
    page_.currentIndex = s;
    page_.currentStave = &page_.staves[s];
}

void CSymbolStages::Triple(int s, const TStaveRecord* staves[3]) const {
    staves[0] = s > 0 ? &page_.staves[s - 1] : nullptr;
    staves[1] = &page_.staves[s];
    staves[2] = s + 1 < N_ ? &page_.staves[s + 1] : nullptr;
}

void CSymbolStages::TripleOverOssias(int s, const TStaveRecord* staves[3]) const {
    staves[0] = nullptr;
    for (int k = s - 1; k >= 0 && !staves[0]; --k)
        staves[0] = page_.staves[k].ossiaLink == 0 ? &page_.staves[k] : nullptr;
    staves[1] = &page_.staves[s];
    staves[2] = nullptr;
    for (int k = s + 1; k < N_ && !staves[2]; ++k)
        staves[2] = page_.staves[k].ossiaLink == 0 ? &page_.staves[k] : nullptr;
}

void CSymbolStages::ClearLists(int from, int to) {
    for (int b = from; b < to; ++b)
        ClearList(chord_[b]);
}

void CSymbolStages::TimeSignatures(TSignsColumn& column) {
    TStaveSignsView views[kSignsStaves];
    for (int s = 0; s < N_ && s < kSignsStaves; ++s)
        views[s] = {&column[s].key, &column[s].time, column[s].boxes};
    signs_.RecognizeTimeSignatures(views, std::min(N_, kSignsStaves), buffers_.signatureWork.data());
}

void CSymbolStages::StaveStarts() {
    for (int s = 0; s < N_; ++s) {
        SetCurrentStave(s);
        TStaveSigns& start = buffers_.signs[0][s];
        TShortRect clefBox{};
        start.clef = static_cast<int16_t>(
            signs_.ClassifyStaveStartClef(page_.staves[s], s, buffers_.signatureWork.data(), &clefBox));
        const TStaveSample& first = page_.staves[s].samples[0];
        start.boxes[0] = {static_cast<int16_t>(first.x), static_cast<int16_t>(first.y[0]),
                          static_cast<int16_t>(first.x), static_cast<int16_t>(first.y[4])};
        if (start.clef != 0) {
            start.boxes[0] = clefBox;
            localizer_.clefs.AddItem(s, {clefBox.left, clefBox.top, clefBox.right, clefBox.bottom},
                                     start.clef);
        }
        start.boxes[1] = start.boxes[0];
        start.key =
            static_cast<int16_t>(start.clef != 0 ? signs_.DetectKeySignature(true, start.clef, start.boxes,
                                                                             buffers_.signatureWork.data())
                                                 : 0);
        if (start.key != 0)
            localizer_.keySignatures.AddKeySignature(s, (start.key & 0x200) ? 1 : 0, start.key & 0xFF,
                                                     &start.boxes[1]);
    }
    TimeSignatures(buffers_.signs[0]);
}

void CSymbolStages::OpeningBarlines() {
    for (const TSystemSpan& system : CollectSystems(page_)) {
        int end = 0;
        for (int s = system.first; s <= system.last; ++s) {
            const TStaveSigns& start = buffers_.signs[0][s];
            int e = start.boxes[0].right;
            if (start.boxes[8].right > 0)
                e = start.boxes[8].right;
            else if ((start.key & 0xFF) != 0)
                e = start.boxes[std::clamp(start.key & 0xFF, 1, 8)].right;
            end = std::max(end, e);
        }
        for (int s = system.first; s <= system.last; ++s)
            Entry(Record(s), 1)[2] = static_cast<int16_t>(end);
    }
    for (int s = 0; s < N_; ++s)
        Record(s)[3] = static_cast<int16_t>(Record(s)[2] + 1);
}

void CSymbolStages::MeasureColumns() {
    for (int s = 0; s < N_; ++s) {
        SetCurrentStave(s);
        ColumnSegments(s);
        ColumnSigns(s);
    }
}

// The column segments of every measure of stave s from the one after the signatures, each measure's bands
// cut off two stave heights right of its start.
void CSymbolStages::ColumnSegments(int s) {
    const TStaveRecord& stave = page_.staves[s];
    const TStaveRecord* staves[3];
    TripleOverOssias(s, staves);
    const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
    const int c = Count(s);
    ClearLists(0, 4);
    const int w3 = std::clamp<int>(Record(s)[3], 0, kBarlineEntries - 1);
    TStaveSigns& start = buffers_.signs[0][s];
    if (EntryRight(s, w3) - stave.left < h / 8)
        Entry(Record(s), w3)[2] =
            std::max({start.boxes[0].right, start.boxes[7].right, start.boxes[8].right});
    for (int k = w3; k <= c; ++k) {
        boxes_[0] = start.boxes[8];
        if (!pageStage_.GetMeasureBoxes(k, staves, lines_, boxes_, Record(s)))
            break;
        for (int b = 1; b <= 3; ++b)
            boxes_[b].right = static_cast<int16_t>(std::min<int>(boxes_[b].right, boxes_[1].left + 2 * h));
        signs_.FindMeasureColumnSegments(staves, chord_, boxes_);
    }
    Record(s)[3] = static_cast<int16_t>(Entry(Record(s), 1)[0] - stave.left <= stave.spacing ? 2 : 1);
}

// The signs of every measure column of stave s: the key carried over, clef changes in a free stretch of
// the measure, key and time changes at its start.
void CSymbolStages::ColumnSigns(int s) {
    const TStaveRecord& stave = page_.staves[s];
    const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
    const int c = Count(s);
    const int16_t top = static_cast<int16_t>(stave.samples[0].y[0]);
    const int16_t bottom = static_cast<int16_t>(stave.samples[0].y[4]);
    for (int m = 1; m <= c && m < M_ + 3; ++m) {
        TStaveSigns& column = buffers_.signs[m][s];
        column = buffers_.signs[m - 1][s];
        column.key = 0;
        for (int back = m - 1; back >= 0; --back)
            if (buffers_.signs[back][s].key != 0) {
                column.key = std::max<int16_t>(buffers_.signs[back][s].key, 0);
                break;
            }
        int xSig = column.boxes[8].right;
        if (xSig < -1)
            xSig = -xSig;
        int xBar = 0;
        if (m < c) {
            xBar = EntryRight(s, m);
        } else {
            if (stave.right - EntryRight(s, c) < h / 4)
                break;
            xBar = stave.right;
        }
        if (xBar - xSig > h / 4 + h / 2) {
            const TShortRect area = {static_cast<int16_t>(xSig), top, static_cast<int16_t>(xBar), bottom};
            if (const int clef = signs_.FindClefChanges(area, s, buffers_.signatureWork.data()))
                column.clef = static_cast<int16_t>(clef);
        }
        column.boxes[0] = {static_cast<int16_t>(xBar), top, static_cast<int16_t>(xBar + u_), bottom};
        if (xBar - xSig < 0) {
            column.key = 0;
            column.time = 0;
        } else if (m > 1) {
            const int previous = column.key;
            if (!signs_.RecognizeKeyChange(s, xBar, column.clef, previous, &column.key, &column.time,
                                           column.boxes, buffers_.signatureWork.data())) {
                column.key = 0;
                column.time = 0;
            }
        }
    }
}

void CSymbolStages::TimeSignatureChanges() {
    for (int m = 1; m < M_ && m < M_ + 3; ++m) {
        if (ReadsTimeChangesInColumn(m))
            TimeSignatures(buffers_.signs[m]);
        for (int s = 0; s < N_; ++s) {
            const int end = buffers_.signs[m][s].boxes[8].right;
            const int e = Record(s)[2] + m;
            if (end > 0 && e >= 0 && e < kBarlineEntries && EntryRight(s, e) < end)
                Entry(Record(s), e)[2] = static_cast<int16_t>(end);
        }
    }
}

void CSymbolStages::ChordDiagrams() {
    ClearList(chord_[6]);
    ClearList(chord_[7]);
    chord_[6][0] = chord_[6][1] = 104;
    CChordDiagramStage diagrams(pageStage_.Inputs(), options_.fretboardStrings, localizer_);
    for (const TSystemSpan& system : CollectSystems(page_)) {
        ClearLists(0, 4);
        const int s = system.first;
        const TStaveRecord* staves[3];
        Triple(s, staves);
        SetCurrentStave(s);
        pageStage_.GetStaveBoxes(staves, lines_, boxes_);
        diagrams.RecognizeChordDiagrams(s, staves, chord_, boxes_);
        for (int k = system.first; k <= system.last && 4 + k < kListWords; ++k)
            chord_[6][4 + k] = chord_[6][0];
    }
    ClearLists(0, 4);
}

void CSymbolStages::Stems() {
    for (int s = 0; s < N_; ++s)
        StaveStems(s);
    localizer_.StemStage().ShareStemsBetweenStaves();
    localizer_.StemStage().FindBeamEnds();
    localizer_.beams.Sort();
    if (localizer_.afterStems)
        localizer_.afterStems(localizer_);
}

// The stem candidates and multi-measure rests of every measure of stave s, its jump signs, then its stems.
// A stave without barlines gets a closing barline at its right end.
void CSymbolStages::StaveStems(int s) {
    const TStaveRecord& stave = page_.staves[s];
    const TStaveRecord* staves[3];
    TripleOverOssias(s, staves);
    SetCurrentStave(s);
    const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
    // The stave's first mean notehead widths, black and open.
    const int black = static_cast<uint8_t>((h + 2) / 4 + (h + 16) / 32);
    const int open = static_cast<uint8_t>((h + 8) / 16 + (h + 2) / 4);
    ClearLists(0, 4);
    int16_t* r = Record(s);
    const int first = Entry(r, 1)[0] - stave.left <= stave.spacing ? 2 : 1;
    const int measures = Count(s);
    r[4] = static_cast<int16_t>(measures);
    if (measures <= 1) {
        int16_t* closing = Entry(r, 2);
        std::copy(Entry(r, 1), Entry(r, 1) + kBarlineEntryWords, closing);
        closing[0] = static_cast<int16_t>(stave.right - 2 * u_);
        closing[2] = static_cast<int16_t>(stave.right);
        r[4] = static_cast<int16_t>(measures + 1);
    }
    const int w2 = std::clamp<int>(r[2], 0, kBarlineEntries - 1);
    const int last = std::clamp<int>(r[4], 0, kBarlineEntries - 1);
    auto measureBoxes = [&](int k) {
        boxes_[0] = buffers_.signs[0][s].boxes[8];
        boxes_[0].left = Entry(r, w2)[0];
        boxes_[0].right = Entry(r, w2)[2];
        return pageStage_.GetMeasureBoxes(k, staves, lines_, boxes_, r) != 0;
    };
    for (int k = first; k <= last && measureBoxes(k); ++k)
        localizer_.StemStage().FindCandidates(staves[0], staves[1], staves[2], chord_[4], chord_[5], boxes_,
                                              s);
    for (int k = first; k <= last && measureBoxes(k); ++k)
        localizer_.FindMultiMeasureRests(&stave, chord_[4], boxes_[2], s);
    ClearLists(1, 4);
    // From the stave's first measure, as the passes above: with the opening barline at the stave's start
    // there is no measure 1, and the box made for it (from the record's header words) would carry the
    // running x past the first measure's band, losing a sign at the line's start.
    int runningX = 0;
    for (int k = first; k <= measures; ++k) {
        if (!pageStage_.GetMeasureBoxes(k, staves, lines_, boxes_, r))
            break;
        localizer_.FindJumpSigns(&stave, boxes_[1], chord_[4], chord_[5], &runningX, s);
    }
    ClearList(chord_[2]);
    localizer_.StemStage().SetUpStave(s, &stave, pageStage_.Inputs().header, black, open,
                                      options_.heavyBeams);
    localizer_.StemStage().AddStemsFromCandidates(s, buffers_.workingPointers);
}

int SignsColumns(const TBarlineTable& barlines, int staves) {
    int columns = 0;
    for (int s = 0; s < staves; ++s)
        columns = std::max<int>(columns, std::clamp<int>(barlines.Block(s)[0], 0, kBarlineEntries - 1));
    return columns;
}

unsigned AllocateDriverBuffers(TDriverBuffers& buffers, int columns, int L, const TBarlineTable& barlines) {
    try {
        buffers.signs.resize(static_cast<size_t>(columns) + 3);
    } catch (const std::bad_alloc&) {
        return kIdsSignsNoMemory;
    }
    try {
        const size_t words[10] = {kListWords,
                                  kListWords,
                                  kListWords,
                                  kListWords,
                                  static_cast<size_t>(4 * L + 16),
                                  static_cast<size_t>(4 * L + 16),
                                  kListWords,
                                  kListWords,
                                  100 * kRegionListWords,
                                  101 * kRegionListWords};
        for (int b = 0; b < 10; ++b)
            buffers.chord[b].assign(words[b], 0);
        buffers.signatureWork.assign(static_cast<size_t>(kSignatureBuffers) * (L + 16), 0);
        for (int b = 0; b < kStaveParamsBuffers; ++b) {
            buffers.working[b].assign(static_cast<size_t>(L) + 16, 0);
            buffers.workingPointers[b] = buffers.working[b].data();
        }
        // A page whose barlines were not sought has no table: its staves then have no barlines.
        buffers.barlines = barlines.words;
        buffers.barlines.resize(static_cast<size_t>(kMaxStaves) * kBarlineEntries * kBarlineEntryWords, 0);
    } catch (const std::bad_alloc&) {
        return kIdsChordsNoMemory;
    }
    return 0;
}

// Steps 8 to 11 work on what the localizer holds: each ends with a progress step, and the run stops at
// the first one after which it was cancelled, so a cancelled page emits nothing.
bool CPageRecognizer::RunNoteAndArcStages(CLocalizer& localizer, const std::function<bool()>& stepDone) {
    // 8. Noteheads.
    localizer.NoteheadStage().RecognizeNoteheads();
    localizer.NoteAssembly().AssembleNotesAndBeams();
    localizer.RecognizeGraceNotes();
    if (stepDone())
        return false;

    // 9. What the stages explained is erased from a working copy of the page.
    localizer.MarkTakenAreas();
    if (stepDone())
        return false;
    // 10. The second sign pass and its clean-ups.
    localizer.RecognizeSignsAgain();
    if (stepDone())
        return false;
    // 11. Slurs, ties, hairpins, tuplets and endings, on the page with the notes and signs painted out.
    localizer.RecognizeArcs({symbolStage_.noteOptions.endings, symbolStage_.noteOptions.triplets,
                             symbolStage_.noteOptions.impliedTriplets});
    return !stepDone();
}

int CPageRecognizer::RunSymbolStages(CProgressTracker* progress, IPageScoreEmitter* builder,
                                     const std::function<void(const CLocalizer&)>& inspect) {
    const int N = page_ ? std::clamp(page_->staveCount, 0, kMaxStaves) : 0;
    if (N == 0)
        return 0;
    CLocalizer& localizer = Localizer();
    CRunScope scope(localizer, progress);
    auto advance = [&] {
        if (progress)
            progress->Advance(1);
    };
    auto cancelled = [&] { return progress && progress->IsCancelled(); };
    // A stage's progress step: true when the run was cancelled meanwhile.
    auto stepDone = [&] {
        advance();
        return cancelled();
    };
    advance();

    // 1. Systems and columns.
    const int M = SignsColumns(barlineStage_.barlines, N);
    TDriverBuffers buffers;
    if (const unsigned failed =
            AllocateDriverBuffers(buffers, M, std::max(Width(), Height()), barlineStage_.barlines)) {
        AddNotice(failed, platform::LoadString(failed), kCaptionError);
        return 0;
    }
    const TSymbolStageInputs inputs{&pageStage_, page_.get(), &signStage_, &symbolStage_.noteOptions};
    CSymbolStages stages(inputs, localizer, buffers, N, M);
    advance();

    stages.StaveStarts();
    if (stepDone())
        return 0;
    stages.OpeningBarlines();
    stages.MeasureColumns();
    if (stepDone())
        return 0;
    stages.TimeSignatureChanges();
    if (stepDone())
        return 0;
    // 6. Chord diagrams and signs between staves.
    stages.ChordDiagrams();
    if (cancelled())
        return 0;
    CSignsBetweenStavesStage(rle_, pageStage_, *page_, localizer).RecognizeSigns();
    if (stepDone())
        return 0;
    stages.Stems();
    if (stepDone())
        return 0;

    if (!RunNoteAndArcStages(localizer, stepDone))
        return 0;

    // 12. Emission.
    if (inspect)
        inspect(localizer);
    if (builder) {
        builder->ResetCursor(0);
        localizer.EmitToScore(*builder, 0);
    }
    advance();
    return 1;
}

} // namespace recognition
