/*
 * Sorts a glyph cut-out into one of three classes with a linear model. Classify has Features
 * resample and measure the cut-out, Score normalises the values and sums them per class, and
 * Answer turns the winning index into its character. The two models are put together on first use
 * from the constants written here and the tables of GlyphModels.inc. A classifier keeps its last
 * features and scores in members, so each call overwrites the results before it.
 */
#include "recognition/control/GlyphClassifier.h"

#include <algorithm>
#include <iterator>

namespace recognition {

std::array<double, kGlyphFeatures> CGlyphClassifier::Features(const CImage& image) {
    // Attach fills the 64 x 64 grid, and normalised mode must be on before Compute, or it would
    // measure the raw pixels. FillVector then reads what Compute left behind.
    picture_.Attach(image);
    picture_.SetNormalizedMode(true);
    features_.Compute();
    features_.FillVector(kGlyphFeatures, rawFeatures_.data());
    return rawFeatures_;
}

char CGlyphClassifier::Classify(const CImage& image) {
    Features(image);
    return Answer(Score(rawFeatures_, nullptr, nullptr));
}

int CGlyphClassifier::Score(const std::array<double, kGlyphFeatures>& raw, double* bestScore, int* runnerUp) {
    for (int k = 0; k < kGlyphFeatures; ++k)
        normFeatures_[k] = raw[k] * model_.scale[k] + model_.offset[k];
    double best = 0.0;
    double second = 0.0;
    int result = -1;
    int runner = -1;
    for (int j = 0; j < kGlyphClasses; ++j) {
        double s = -model_.bias[j];
        for (int k = 0; k < kGlyphFeatures; ++k)
            s += normFeatures_[k] * model_.weights[k][j];
        // Both marks start at 0, so a class at or below 0 is neither winner nor runner-up. A new
        // best pushes the old one down: scores 0.5, 0.8, 0.3 give class 1 with runner-up 0.
        if (s > best) {
            runner = result;
            second = best;
            best = s;
            result = j;
        } else if (s > second) {
            runner = j;
            second = s;
        }
    }
    bestScore_ = best;
    runnerUp_ = runner;
    if (bestScore)
        *bestScore = best;
    if (runnerUp)
        *runnerUp = runner;
    return result;
}

namespace {

#include "recognition/control/GlyphModels.inc"

// The trained values over the fixed ones: scales and offsets from `fixedScales` on, weight rows from
// `fixedRows` on.
TGlyphModel WithTrained(TGlyphModel m, int fixedScales, int fixedRows, const double* scale,
                        const double* offset, const double* weights) {
    // The tables are indexed by the feature's own number, so their leading entries are passed over
    // where a fixed value stands.
    for (int k = fixedScales; k < kGlyphFeatures; ++k) {
        m.scale[k] = scale[k];
        m.offset[k] = offset[k];
    }
    for (int k = fixedRows; k < kGlyphFeatures; ++k)
        for (int j = 0; j < kGlyphClasses; ++j)
            m.weights[k][j] = weights[k * kGlyphClasses + j];
    m.trained = true;
    return m;
}

template <size_t N> void SetFirst(std::array<double, kGlyphFeatures>& to, const double (&from)[N]) {
    std::copy(std::begin(from), std::end(from), to.begin());
}

} // namespace

TGlyphModel UntrainedGraceNoteModel() {
    TGlyphModel m;
    m.codes = {'0', '1', '2'};
    m.noClass = ' ';
    m.bias = {-3.152806887, 0.507366622, 1.64544026};
    SetFirst(m.scale, {0.043478, 0.030303, 0.016667, 0.016667});
    SetFirst(m.offset, {-0.47826, -0.93939, -0.06667, -0.06667});
    m.weights[0] = {0.05782319, -0.113204601, 0.05538141};
    return m;
}

TGlyphModel UntrainedAreaModel() {
    TGlyphModel m;
    m.codes = {'C', 'S', '0'};
    m.noClass = '0';
    m.bias = {0.55335, 0.76774, -2.321};
    // An aspect of 99, the cap, normalises to 99 * 0.010417 - 0.03125, about 1. Features from 4 on
    // keep scale 0 and add nothing until trained.
    SetFirst(m.scale, {0.010417, 0.021739, 0.017241, 0.017241});
    SetFirst(m.offset, {-0.03125, -0.391304, -0.103448, -0.103448});
    m.weights[0] = {0.0555, 0.0094, -0.0649};
    m.weights[1] = {0.1105, -0.1096, -0.0008};
    return m;
}

const TGlyphModel& GraceNoteModel() {
    static const TGlyphModel model =
        WithTrained(UntrainedGraceNoteModel(), kGraceFixedScales, kGraceFixedWeightRows, kGraceNoteScale,
                    kGraceNoteOffset, kGraceNoteWeights);
    return model;
}

const TGlyphModel& AreaModel() {
    static const TGlyphModel model = WithTrained(UntrainedAreaModel(), kAreaFixedScales, kAreaFixedWeightRows,
                                                 kAreaScale, kAreaOffset, kAreaWeights);
    return model;
}

} // namespace recognition
