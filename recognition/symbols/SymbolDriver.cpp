// The symbol recognition driver: the stages of one page in their fixed order over the page's localizer,
// with 12 progress steps and a cancel test between stages; at the end the located symbols go to the page
// score and the localizer is emptied.
#include "platform/StringTable.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/PageScoreEmitter.h"
#include "recognition/symbols/Signatures.h"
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
// Staves a column of the signs block holds.
constexpr int kSignsStaves = 100;
// A list buffer: used length and last insertion in words 0 and 1, boxes of four words from word 4.
constexpr int16_t kEmptyList = 4;
constexpr int kListWords = 1004;
constexpr int kRegionListWords = 1024;

// What the signature stages keep per stave and measure column.
struct TStaveSigns {
    int16_t clef = 0;
    int16_t key = 0;
    int16_t time = 0;
    // Box 0 where the signatures start, boxes 1-8 the key's accidentals; box 8's right edge also the
    // end of the signatures.
    TShortRect boxes[9] = {};
};
static_assert(sizeof(TStaveSigns) == 78);
struct TSignsColumn {
    TStaveSigns staves[kSignsStaves];
    TStaveSigns& operator[](int s) { return staves[s]; }
};

int16_t* Entry(int16_t* record, int e) {
    return record + e * kBarlineEntryWords;
}

void ClearList(int16_t* list) {
    list[0] = kEmptyList;
    list[1] = kEmptyList;
}

// The page's buffers of one run, freed when the run ends however it ends.
struct TDriverBuffers {
    std::vector<TSignsColumn> signs;
    std::vector<int16_t> chord[10];
    std::vector<int16_t> working[kStaveParamsBuffers];
    int16_t* workingPointers[kStaveParamsBuffers] = {};
    std::vector<int16_t> barlines;      // the run's working copy of the barline table
    std::vector<int16_t> signatureWork; // profiles of the clef, key and time signature stages
};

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
    if (!localizer_)
        localizer_ = std::make_unique<CLocalizer>(&rle_, page_.get(), this);
    localizer_->BindPage(&rle_, page_.get());
    return *localizer_;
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
    advance();

    // 1. Systems and columns. Every stave's own entry count sizes the signs block, so that no column pass
    // runs past it.
    int M = 0;
    for (int s = 0; s < N; ++s)
        M = std::max<int>(M, std::clamp<int>(barlines_.Block(s)[0], 0, kBarlineEntries - 1));
    const int L = std::max(Width(), Height());
    TDriverBuffers buffers;
    try {
        buffers.signs.resize(static_cast<size_t>(M) + 3);
    } catch (const std::bad_alloc&) {
        AddNotice(kIdsSignsNoMemory, platform::LoadString(kIdsSignsNoMemory), kCaptionError);
        return 0;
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
        buffers.barlines = barlines_.words;
        buffers.barlines.resize(static_cast<size_t>(kMaxStaves) * kBarlineEntries * kBarlineEntryWords, 0);
    } catch (const std::bad_alloc&) {
        AddNotice(kIdsChordsNoMemory, platform::LoadString(kIdsChordsNoMemory), kCaptionError);
        return 0;
    }
    int16_t* chord[10];
    for (int b = 0; b < 10; ++b)
        chord[b] = buffers.chord[b].data();
    for (int s = 0; s < N; ++s)
        chord[8][s * kRegionListWords] = kEmptyList;
    for (int s = 0; s <= N; ++s)
        chord[9][s * kRegionListWords] = kEmptyList;
    auto record = [&](int s) { return buffers.barlines.data() + s * kBarlineEntries * kBarlineEntryWords; };
    auto count = [&](int s) { return std::clamp<int>(record(s)[0], 0, kBarlineEntries - 2); };
    auto entryRight = [&](int s, int e) { return Entry(record(s), e)[2]; };
    const int u = std::max<int>(lineUnit_, 1);
    // The time signatures of one measure column, voted per system.
    auto timeSignatures = [&](TSignsColumn& column) {
        TStaveSignsView views[kSignsStaves];
        for (int s = 0; s < N && s < kSignsStaves; ++s)
            views[s] = {&column[s].key, &column[s].time, column[s].boxes};
        RecognizeTimeSignatures(views, std::min(N, kSignsStaves), buffers.signatureWork.data());
    };
    advance();

    // 2. Stave start: clefs, key signatures, time signatures.
    for (int s = 0; s < N; ++s) {
        SetCurrentStave(s);
        TStaveSigns& start = buffers.signs[0][s];
        TShortRect clefBox{};
        start.clef = static_cast<int16_t>(
            ClassifyStaveStartClef(page_->staves[s], s, buffers.signatureWork.data(), &clefBox));
        const TStaveSample& first = page_->staves[s].samples[0];
        start.boxes[0] = {static_cast<int16_t>(first.x), static_cast<int16_t>(first.y[0]),
                          static_cast<int16_t>(first.x), static_cast<int16_t>(first.y[4])};
        if (start.clef != 0) {
            start.boxes[0] = clefBox;
            localizer.clefs.AddItem(s, {clefBox.left, clefBox.top, clefBox.right, clefBox.bottom},
                                    start.clef);
        }
        start.boxes[1] = start.boxes[0];
        start.key = static_cast<int16_t>(
            start.clef != 0 ? DetectKeySignature(true, start.clef, start.boxes, buffers.signatureWork.data())
                            : 0);
        if (start.key != 0)
            localizer.keySignatures.AddKeySignature(s, (start.key & 0x200) ? 1 : 0, start.key & 0xFF,
                                                    &start.boxes[1]);
    }
    timeSignatures(buffers.signs[0]);
    advance();
    if (cancelled())
        return 0;

    // 3. Opening barline: entry 1 of every stave of a system ends where the system's signatures end.
    for (const TSystemSpan& system : CollectSystems(*page_)) {
        int end = 0;
        for (int s = system.first; s <= system.last; ++s) {
            const TStaveSigns& start = buffers.signs[0][s];
            int e = start.boxes[0].right;
            if (start.boxes[8].right > 0)
                e = start.boxes[8].right;
            else if ((start.key & 0xFF) != 0)
                e = start.boxes[std::clamp(start.key & 0xFF, 1, 8)].right;
            end = std::max(end, e);
        }
        for (int s = system.first; s <= system.last; ++s)
            Entry(record(s), 1)[2] = static_cast<int16_t>(end);
    }
    for (int s = 0; s < N; ++s)
        record(s)[3] = static_cast<int16_t>(record(s)[2] + 1);

    // 4. Measure columns.
    TShortRect boxes[4] = {};
    int32_t lines[2][6] = {};
    for (int s = 0; s < N; ++s) {
        const TStaveRecord& stave = page_->staves[s];
        const TStaveTriple staves = {s > 0 ? &page_->staves[s - 1] : nullptr, &stave,
                                     s + 1 < N ? &page_->staves[s + 1] : nullptr};
        SetCurrentStave(s);
        const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
        const int c = count(s);
        for (int b = 0; b < 4; ++b)
            ClearList(chord[b]);
        const int w3 = std::clamp<int>(record(s)[3], 0, kBarlineEntries - 1);
        TStaveSigns& start = buffers.signs[0][s];
        if (entryRight(s, w3) - stave.left < h / 8)
            Entry(record(s), w3)[2] =
                std::max({start.boxes[0].right, start.boxes[7].right, start.boxes[8].right});
        for (int k = w3; k <= c; ++k) {
            boxes[0] = start.boxes[8];
            if (!GetMeasureBoxes(k, staves, lines, boxes, record(s)))
                break;
            for (int b = 1; b <= 3; ++b)
                boxes[b].right = static_cast<int16_t>(std::min<int>(boxes[b].right, boxes[1].left + 2 * h));
            int16_t* const lists[10] = {chord[0], chord[1], chord[2], chord[3], chord[4],
                                        chord[5], chord[6], chord[7], chord[8], chord[9]};
            FindMeasureColumnSegments(staves, lists, boxes);
        }
        record(s)[3] = static_cast<int16_t>(Entry(record(s), 1)[0] - stave.left <= stave.spacing ? 2 : 1);
        for (int m = 1; m <= c && m < M + 3; ++m) {
            TStaveSigns& column = buffers.signs[m][s];
            column = buffers.signs[m - 1][s];
            column.key = 0;
            for (int back = m - 1; back >= 0; --back)
                if (buffers.signs[back][s].key != 0) {
                    column.key = std::max<int16_t>(buffers.signs[back][s].key, 0);
                    break;
                }
            int xSig = column.boxes[8].right;
            if (xSig < -1)
                xSig = -xSig;
            int xBar = 0;
            if (m < c) {
                xBar = entryRight(s, m);
            } else {
                if (stave.right - entryRight(s, c) < h / 4)
                    break;
                xBar = stave.right;
            }
            if (xBar - xSig > h / 4 + h / 2) {
                const TShortRect area = {
                    static_cast<int16_t>(xSig), static_cast<int16_t>(stave.samples[0].y[0]),
                    static_cast<int16_t>(xBar), static_cast<int16_t>(stave.samples[0].y[4])};
                if (const int clef = FindClefChanges(area, s, buffers.signatureWork.data()))
                    column.clef = static_cast<int16_t>(clef);
            }
            column.boxes[0] = {static_cast<int16_t>(xBar), static_cast<int16_t>(stave.samples[0].y[0]),
                               static_cast<int16_t>(xBar + u), static_cast<int16_t>(stave.samples[0].y[4])};
            if (xBar - xSig < 0) {
                column.key = 0;
                column.time = 0;
            } else if (m > 1) {
                const int previous = column.key;
                if (!RecognizeKeyChange(s, xBar, column.clef, previous, &column.key, &column.time,
                                        column.boxes, buffers.signatureWork.data())) {
                    column.key = 0;
                    column.time = 0;
                }
            }
        }
    }
    advance();
    if (cancelled())
        return 0;

    // 5. Time signature changes.
    for (int m = 1; m < M && m < M + 3; ++m) {
        if (ReadsTimeChangesInColumn(m))
            timeSignatures(buffers.signs[m]);
        for (int s = 0; s < N; ++s) {
            const int end = buffers.signs[m][s].boxes[8].right;
            const int e = record(s)[2] + m;
            if (end > 0 && e >= 0 && e < kBarlineEntries && entryRight(s, e) < end)
                Entry(record(s), e)[2] = static_cast<int16_t>(end);
        }
    }
    advance();
    if (cancelled())
        return 0;

    // 6. Chord diagrams and signs between staves.
    ClearList(chord[6]);
    ClearList(chord[7]);
    chord[6][0] = chord[6][1] = 104;
    for (const TSystemSpan& system : CollectSystems(*page_)) {
        for (int b = 0; b < 4; ++b)
            ClearList(chord[b]);
        const int s = system.first;
        const TStaveTriple staves = {s > 0 ? &page_->staves[s - 1] : nullptr, &page_->staves[s],
                                     s + 1 < N ? &page_->staves[s + 1] : nullptr};
        SetCurrentStave(s);
        GetStaveBoxes(staves, lines, boxes);
        RecognizeChordDiagrams(s, staves, chord, boxes);
        for (int k = system.first; k <= system.last && 4 + k < kListWords; ++k)
            chord[6][4 + k] = chord[6][0];
    }
    for (int b = 0; b < 4; ++b)
        ClearList(chord[b]);
    if (cancelled())
        return 0;
    RecognizeSignsBetweenStaves();
    advance();
    if (cancelled())
        return 0;

    // 7. Stems.
    for (int s = 0; s < N; ++s) {
        const TStaveRecord& stave = page_->staves[s];
        const TStaveTriple staves = {s > 0 ? &page_->staves[s - 1] : nullptr, &stave,
                                     s + 1 < N ? &page_->staves[s + 1] : nullptr};
        SetCurrentStave(s);
        const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
        // The stave's first mean notehead widths, black and open.
        const int black = static_cast<uint8_t>((h + 2) / 4 + (h + 16) / 32);
        const int open = static_cast<uint8_t>((h + 8) / 16 + (h + 2) / 4);
        for (int b = 0; b < 4; ++b)
            ClearList(chord[b]);
        int16_t* r = record(s);
        const int first = Entry(r, 1)[0] - stave.left <= stave.spacing ? 2 : 1;
        int c = count(s);
        const int measures = c;
        r[4] = static_cast<int16_t>(c);
        if (c <= 1) {
            // A stave without barlines gets a closing barline at its right end.
            int16_t* closing = Entry(r, 2);
            std::copy(Entry(r, 1), Entry(r, 1) + kBarlineEntryWords, closing);
            closing[0] = static_cast<int16_t>(stave.right - 2 * u);
            closing[2] = static_cast<int16_t>(stave.right);
            r[4] = static_cast<int16_t>(c + 1);
            c = c + 1;
        }
        const int w2 = std::clamp<int>(r[2], 0, kBarlineEntries - 1);
        const int last = std::clamp<int>(r[4], 0, kBarlineEntries - 1);
        for (int k = first; k <= last; ++k) {
            boxes[0] = buffers.signs[0][s].boxes[8];
            boxes[0].left = Entry(r, w2)[0];
            boxes[0].right = Entry(r, w2)[2];
            if (!GetMeasureBoxes(k, staves, lines, boxes, r))
                break;
            localizer.FindStemCandidates(staves[0], staves[1], staves[2], chord[4], chord[5], boxes, s);
        }
        for (int k = first; k <= last; ++k) {
            boxes[0] = buffers.signs[0][s].boxes[8];
            boxes[0].left = Entry(r, w2)[0];
            boxes[0].right = Entry(r, w2)[2];
            if (!GetMeasureBoxes(k, staves, lines, boxes, r))
                break;
            localizer.FindMultiMeasureRests(&stave, chord[4], boxes[2], s);
        }
        for (int b = 1; b < 4; ++b)
            ClearList(chord[b]);
        int runningX = 0;
        for (int k = 1; k <= measures; ++k) {
            if (!GetMeasureBoxes(k, staves, lines, boxes, r))
                break;
            localizer.FindJumpSigns(&stave, boxes[1], chord[4], chord[5], &runningX, s);
        }
        ClearList(chord[2]);
        localizer.SetUpStave(s, &stave, &imageHeader_, black, open, noteOptions_.heavyBeams);
        localizer.AddStemsFromCandidates(s, buffers.workingPointers);
    }
    localizer.ShareStemsBetweenStaves();
    localizer.FindBeamEnds();
    localizer.beams.Sort();
    if (localizer.afterStems)
        localizer.afterStems(localizer);
    advance();
    if (cancelled())
        return 0;

    // 8. Noteheads.
    localizer.RecognizeNoteheads();
    localizer.AssembleNotesAndBeams();
    localizer.RecognizeGraceNotes();
    advance();
    if (cancelled())
        return 0;

    // 9. What the stages explained is erased from a working copy of the page.
    localizer.MarkTakenAreas();
    advance();
    if (cancelled())
        return 0;
    // 10. The second sign pass and its clean-ups.
    localizer.RecognizeSignsAgain();
    advance();
    if (cancelled())
        return 0;
    // 11. Slurs, ties, hairpins, tuplets and endings, on the page with the notes and signs painted out.
    localizer.RecognizeArcs({noteOptions_.endings, noteOptions_.triplets, noteOptions_.impliedTriplets});
    advance();
    if (cancelled())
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
