#pragma once
// Three-class linear glyph classifiers over the 183 shape features of a normalised cut-out: the grace-note
// pass asks whether a candidate is a grace note and of which kind, the area pass whether an unclaimed area
// is one of two shapes to ignore.
#include <array>

namespace recognition {

inline constexpr int kGlyphFeatures = 183;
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
    explicit CGlyphClassifier(const TGlyphModel& model) : model_(model) {}

    // The winning class 0..2, or -1 when no class scores above 0 (a score of exactly 0 never wins, and of
    // equal scores the earlier class wins); the best score and the runner-up class (-1 when none).
    int Score(const std::array<double, kGlyphFeatures>& raw, double* bestScore, int* runnerUp);
    // The character of a Score result.
    char Answer(int result) const { return result < 0 ? model_.noClass : model_.codes[result]; }
    // TODO: CGlyphClassifier::Classify(picture) attaches the picture to a CNormalizedPictureInterface
    // (Attach, Normalize), fills the 183 features with CGlyphFeatures::Compute and FillVector, Scores them
    // and answers the class's character. It comes with the glyph picture and its normalisation
    // (CPictureInterface, CNormalizedPictureInterface) and the glyph feature vector (CGlyphFeatures), which
    // the recognition of the glyph picture and classifier builds.

    const TGlyphModel& Model() const { return model_; }
    const std::array<double, kGlyphFeatures>& NormalisedFeatures() const { return normFeatures_; }
    double BestScore() const { return bestScore_; }
    int RunnerUp() const { return runnerUp_; }

private:
    TGlyphModel model_;
    std::array<double, kGlyphFeatures> normFeatures_{};
    double bestScore_ = 0;
    int runnerUp_ = -1;
};

// The grace-note pass's classifier: "0" no grace note, "1" and "2" its two kinds; a space when no class wins.
// The area pass's classifier: "C" and "S" shapes to ignore, "0" anything else (also when no class wins).
// TODO: both trained models are known only in part (the biases, the first scale and offset values and, for
// the grace-note kind, the first row of weights). Their other weights, scales and offsets are trained on
// CGlyphFeatures with the same class order and codes, by the training script that comes with the glyph
// picture and classifier. Until then their models say trained = false and the callers must not use them.
const TGlyphModel& GraceNoteModel();
const TGlyphModel& AreaModel();

class CGraceNoteClassifier : public CGlyphClassifier {
public:
    CGraceNoteClassifier() : CGlyphClassifier(GraceNoteModel()) {}
};

class CAreaClassifier : public CGlyphClassifier {
public:
    CAreaClassifier() : CGlyphClassifier(AreaModel()) {}
};

} // namespace recognition
