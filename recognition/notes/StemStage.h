#pragma once
// The stem stage: the thin vertical strokes of each stave's measures become the stave's stem records, stems
// that reach into a neighbouring stave are copied there, and both ends of every stem are searched for a
// beam. It owns the candidate pass, whose table holds the strokes of the stave in hand. It reads the run
// images, the staves of the page record, and the chord-diagram areas, clefs and dynamic and pedal marks
// already filed with the localizer it is handed; it writes that localizer's stave records (their stems and
// each stave's parameters). Its steps live in StemPasses and StemCandidatePass.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/control/ShortRect.h"
#include "recognition/symbols/StemCandidatePass.h"

#include <cstdint>

namespace recognition {

class CLocalizer;

class CStemStage {
public:
    // `localizer` must outlive the stage.
    CStemStage(const CRleImage* rle, const TPageRecord* page, CLocalizer& localizer)
        : rle_(rle), localizer_(localizer), candidates_(rle, page, &localizer) {}
    CStemStage(const CStemStage&) = delete;
    CStemStage& operator=(const CStemStage&) = delete;

    // Points the stage at the page being recognised, with an empty candidate table.
    void BindPage(const CRleImage* rle, const TPageRecord* page) {
        rle_ = rle;
        candidates_ = CStemCandidatePass(rle, page, &localizer_);
    }
    // Empties the candidate table between pages.
    void Reset() { candidates_.Reset(); }

    // The candidate strokes of one measure of stave `stave`, in its bands above (box 1), on (box 2) and
    // below (box 3), added to the table; a new stave number empties the table first. The profile buffers
    // are at least as long as the page's larger side.
    void FindCandidates(const TStaveRecord* previous, const TStaveRecord* current, const TStaveRecord* next,
                        int16_t* profile1, int16_t* profile2, const TShortRect boxes[4], int stave);
    // The stave's parameters for the stem and note stages; `heavyBeams` is the "Heavy beams" recognition
    // setting.
    void SetUpStave(int stave, const TStaveRecord* model, const TRleImageHeader* image, int blackWidth,
                    int openWidth, bool heavyBeams);
    // The table's strokes become the stem records of stave `stave`, each with its beam ends sought; the
    // stave keeps `buffers` as its working buffers. The stave's parameters are set up first.
    void AddStemsFromCandidates(int stave, int16_t** buffers);
    // Stems that reach far into the stave above or below are copied into it.
    void ShareStemsBetweenStaves();
    // The beam ends of every stem of every stave.
    void FindBeamEnds();

    const CStemCandidatePass& Candidates() const { return candidates_; }

private:
    const CRleImage* rle_;
    CLocalizer& localizer_;
    CStemCandidatePass candidates_;
};

} // namespace recognition
