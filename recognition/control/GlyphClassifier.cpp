#include "recognition/control/GlyphClassifier.h"

namespace recognition {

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

TGlyphModel MakeGraceNoteModel() {
    TGlyphModel m;
    m.codes = {'0', '1', '2'};
    m.noClass = ' ';
    m.bias = {-3.152806887, 0.507366622, 1.64544026};
    const double scale[] = {0.043478, 0.030303, 0.016667, 0.016667};
    const double offset[] = {-0.47826, -0.93939, -0.06667, -0.06667};
    for (int k = 0; k < 4; ++k) {
        m.scale[k] = scale[k];
        m.offset[k] = offset[k];
    }
    m.weights[0] = {0.05782319, -0.113204601, 0.05538141};
    return m;
}

TGlyphModel MakeAreaModel() {
    TGlyphModel m;
    m.codes = {'C', 'S', '0'};
    m.noClass = '0';
    m.bias = {0.55335, 0.76774, -2.321};
    const double scale[] = {0.010417, 0.021739, 0.017241, 0.017241};
    const double offset[] = {-0.03125, -0.391304, -0.103448, -0.103448};
    for (int k = 0; k < 4; ++k) {
        m.scale[k] = scale[k];
        m.offset[k] = offset[k];
    }
    return m;
}

} // namespace

const TGlyphModel& GraceNoteModel() {
    static const TGlyphModel model = MakeGraceNoteModel();
    return model;
}

const TGlyphModel& AreaModel() {
    static const TGlyphModel model = MakeAreaModel();
    return model;
}

} // namespace recognition
