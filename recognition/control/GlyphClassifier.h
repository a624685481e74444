#pragma once
// Three-class linear glyph classifiers over the 183 shape features of a normalised cut-out: the grace-note
// pass asks whether a candidate is a grace note and of which kind, the jump sign search whether an area
// above a stave is a segno or a coda.
#include "recognition/control/GlyphFeatures.h"

#include <array>

namespace recognition {

inline constexpr int kGlyphFeatures = kGlyphFeatureCount;
inline constexpr int kGlyphClasses = 3;

// A trained model: features are normalised as raw * scale + offset, and class j scores
// -bias[j] + sum of normalised feature k * weights[k][j].
struct TGlyphModel {
    std::array<double, kGlyphFeatures> scale{};
    std::array<double, kGlyphFeatures> offset{};
    std::array<double, kGlyphClasses> bias{};
    std::array<std::array<double, kGlyphClasses>, kGlyphFeatures> weights{};
    std::array<char, kGlyphClasses> codes{};
    char noClass = ' ';   // the answer when no class scores above 0
    bool trained = false; // every value of the model is known
};

class CGlyphClassifier {
public:
    explicit CGlyphClassifier(const TGlyphModel& model) : model_(model), features_(picture_) {}
    CGlyphClassifier(const CGlyphClassifier&) = delete;
    CGlyphClassifier& operator=(const CGlyphClassifier&) = delete;

    // The character of the class the cut-out (ink set) scores best as, or the no-class character.
    char Classify(const CImage& image);
    // The features of the cut-out as Classify computes them (the training tool reads them too).
    std::array<double, kGlyphFeatures> Features(const CImage& image);

    // The winning class 0..2, or -1 when no class scores above 0 (a score of exactly 0 never wins, and of
    // equal scores the earlier class wins); the best score and the runner-up class (-1 when none).
    int Score(const std::array<double, kGlyphFeatures>& raw, double* bestScore, int* runnerUp);
    // The character of a Score result.
    char Answer(int result) const { return result < 0 ? model_.noClass : model_.codes[result]; }

    const TGlyphModel& Model() const { return model_; }
    const std::array<double, kGlyphFeatures>& NormalisedFeatures() const { return normFeatures_; }
    double BestScore() const { return bestScore_; }
    int RunnerUp() const { return runnerUp_; }

private:
    TGlyphModel model_;
    CNormalizedPictureInterface picture_;
    CGlyphFeatures features_;
    std::array<double, kGlyphFeatures> rawFeatures_{};
    std::array<double, kGlyphFeatures> normFeatures_{};
    double bestScore_ = 0;
    int runnerUp_ = -1;
};

// The grace-note pass's classifier: "0" no grace note, "1" and "2" its two kinds; a space when no class wins.
// The area pass's classifier: "C" coda, "S" segno, "0" anything else (also when no class wins).
// Their biases, first scales and offsets and first weight rows are fixed; the other values are trained on
// glyphs of our music font by tools/glyphtrain, which writes GlyphModels.inc.
const TGlyphModel& GraceNoteModel();
const TGlyphModel& AreaModel();
// The fixed values alone, with trained = false: what the training starts from.
TGlyphModel UntrainedGraceNoteModel();
TGlyphModel UntrainedAreaModel();
inline constexpr int kGraceFixedScales = 4;
inline constexpr int kGraceFixedWeightRows = 1;
inline constexpr int kAreaFixedScales = 4;
inline constexpr int kAreaFixedWeightRows = 2;

class CGraceNoteClassifier : public CGlyphClassifier {
public:
    CGraceNoteClassifier() : CGlyphClassifier(GraceNoteModel()) {}
};

class CAreaClassifier : public CGlyphClassifier {
public:
    CAreaClassifier() : CGlyphClassifier(AreaModel()) {}
};

} // namespace recognition
