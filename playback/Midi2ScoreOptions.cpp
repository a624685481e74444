#include "playback/Midi2ScoreOptions.h"

#include "midi/Midi.h"

#include <algorithm>

namespace {
// The model's note-value codes: 2 whole, 3 half ... 5 eighth, 6 sixteenth, 7 32nd, 9 the 128th.
constexpr int32_t kCodeWhole = 2;
constexpr int32_t kCodeHalf = 3;
constexpr int32_t kCodeQuarter = 4;
constexpr int32_t kCodeEighth = 5;
constexpr int32_t kCodeSixteenth = 6;
constexpr int32_t kCode32nd = 7;
constexpr int32_t kCode128th = 9;

int32_t PlainGridTicks(const CMidi& model, int32_t grid) {
    using G = Midi2ScoreOptions;
    // A triplet grid is two thirds of its plain value.
    auto triplet = [&](int32_t code) { return model.GetNoteValueTicks(code) * 2 / 3; };
    switch (grid) {
    case G::kGridWhole:
        return model.GetNoteValueTicks(kCodeWhole);
    case G::kGridHalf:
        return model.GetNoteValueTicks(kCodeHalf);
    case G::kGridQuarter:
        return model.GetNoteValueTicks(kCodeQuarter);
    case G::kGridEighth:
        return model.GetNoteValueTicks(kCodeEighth);
    case G::kGridEighthTriplet:
        return triplet(kCodeEighth);
    case G::kGridSixteenth:
        return model.GetNoteValueTicks(kCodeSixteenth);
    case G::kGridSixteenthTriplet:
        return triplet(kCodeSixteenth);
    case G::kGrid32nd:
        return model.GetNoteValueTicks(kCode32nd);
    case G::kGrid32ndTriplet:
        return triplet(kCode32nd);
    default:
        return model.GetNoteValueTicks(kCode128th);
    }
}
} // namespace

int32_t Midi2ScoreOptions::GridTicks(const CMidi& model, int32_t grid) {
    // A coarse division leaves the finest grids under one tick: the snapper needs a step.
    return std::max(PlainGridTicks(model, grid), 1);
}

Midi2ScoreOptions& CurrentMidi2ScoreOptions() {
    static Midi2ScoreOptions options;
    return options;
}

void ResetMidi2ScoreOptions() {
    CurrentMidi2ScoreOptions() = Midi2ScoreOptions{};
}
