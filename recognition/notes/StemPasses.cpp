// The stem passes: the candidate strokes of each stave become stem records, stems that reach into a
// neighbouring stave are copied there, and both ends of every stem are searched for a beam.
#include "recognition/control/Localizer.h"
#include "recognition/notes/StemStage.h"
#include "recognition/symbols/LocExceptions.h"

#include <cmath>
#include <memory>

namespace recognition {

void CStemStage::FindCandidates(const TStaveRecord* previous, const TStaveRecord* current,
                                const TStaveRecord* next, int16_t* profile1, int16_t* profile2,
                                const TShortRect boxes[4], int stave) {
    candidates_.SelectStave(stave);
    candidates_.SetManagers(&localizer_.guitarAreas, &localizer_.clefs);
    candidates_.Run(previous, current, next, profile1, profile2, boxes);
}

void CStemStage::SetUpStave(int stave, const TStaveRecord* model, const TRleImageHeader* image,
                            int blackWidth, int openWidth, bool heavyBeams) {
    localizer_.GetStave(stave)->Params().SetFromStave(model, image, blackWidth, openWidth, heavyBeams);
}

void CStemStage::AddStemsFromCandidates(int stave, int16_t** buffers) {
    candidates_.RemoveContained();
    try {
        localizer_.GetStave(stave)->AddStemsFromCandidates(buffers, candidates_, *rle_);
    } catch (const CLocExc&) {
        // The stave's remaining candidates are dropped.
    }
}

void CLocStave::AddStemsFromCandidates(int16_t** buffers, const CStemCandidatePass& pass,
                                       const CRleImage& rle) {
    if (!params_.set)
        throw CLocExc_BadStaveParams();
    params_.AttachBuffers(buffers);
    for (int i = 0; i < pass.Count(); ++i) {
        const TShortRect& box = pass.Candidate(i);
        if (IsShortRectEmpty(&box))
            continue;
        CLocStem& stem = NewStem();
        stem.stemBox = {box.left, box.top, box.right, box.bottom};
        stem.fullBox = stem.stemBox;
        stem.rect = box;
        try {
            stem.FindBeamEnds(params_, rle);
        } catch (const CLocExc&) {
        }
    }
}

namespace {

// The y of the stave's top line at x, from its first sample along its slope.
int TopLineAt(const CStaveParams& params, int x) {
    const TStaveRecord* s = params.stave;
    if (!s || s->sampleCount < 1)
        return 0;
    return s->samples[0].y[0] + static_cast<int>(std::trunc((x - s->left) * params.slope + 0.5));
}

} // namespace

void CStemStage::ShareStemsBetweenStaves() {
    // The page model carries no link marks (an ossia's link is not one), so every stave is unlinked: the
    // neighbours tested are the stave just above and the stave just below, an ossia among them. The stave
    // under an ossia finds the ossia's stems too (its stem pass steps over the ossia), and only the copies
    // shared up let the assembly hand them back to the ossia.
    const int count = localizer_.CountStaves();
    for (int s = 0; s < count; ++s) {
        CLocStave& S = *localizer_.GetStave(s);
        const int HS = S.Params().height;
        for (int i = 0; i < S.StemCount(); ++i) {
            CLocStem& stem = S.GetStem(i);
            if (stem.copied)
                continue;
            const int x = stem.stemBox.left;
            const int yS = TopLineAt(S.Params(), x);
            if (s > 0) {
                CLocStave& U = *localizer_.GetStave(s - 1);
                const int HU = U.Params().height;
                const int yU = TopLineAt(U.Params(), x) + HU;
                if (stem.stemBox.top < (yS + yU + 1) / 2 &&
                    (stem.stemBox.bottom < yS + HS / 2 || stem.stemBox.top < yU + HU / 2)) {
                    U.InsertStemSorted(stem);
                    continue;
                }
            }
            if (s + 1 < count) {
                CLocStave& L = *localizer_.GetStave(s + 1);
                const int HL = L.Params().height;
                const int yL = TopLineAt(L.Params(), x);
                const int yB = yS + HS;
                if (stem.stemBox.bottom > yB + ((yL - yB) * 3 + 5) / 10 &&
                    (stem.stemBox.top > yB - HS / 2 || stem.stemBox.bottom > yL - HL / 2))
                    L.InsertStemSorted(stem);
            }
        }
    }
}

void CStemStage::FindBeamEnds() {
    try {
        for (int s = 0; s < localizer_.CountStaves(); ++s)
            localizer_.GetStave(s)->FindBeamEnds(*rle_);
    } catch (const CLocExc&) {
    }
}

void CLocStave::FindBeamEnds(const CRleImage& rle) {
    for (int i = 0; i < count_; ++i) {
        try {
            stems_[i].FindBeamEnds(params_, rle);
        } catch (const CLocExc&) {
        }
    }
}

} // namespace recognition
