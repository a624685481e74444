#pragma once
// Notes drawn on synthetic stave pages with exact truth: tilted elliptic heads (filled or with a hole),
// stems, ledger lines, flags and dots, and what the note stage found on each stem.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bvtest {

struct SynthHead {
    int step;    // 128 the bottom line
    bool filled; // else open
};

struct PlacedHead {
    int step;
    bool filled;
    bool leftOfStem;
};

class NoteCanvas {
public:
    NoteCanvas(const SynthPage& layout, images::TPageImage* page) : layout_(layout), page_(page) {}

    double Space() const { return layout_.spacing; }
    double StepY(int stave, int step, double x) const {
        return layout_.LineY(stave, 0, x) + (136 - step) * layout_.spacing / 2.0;
    }
    void Ink(int x, int y) {
        if (x >= 0 && y >= 0 && x < layout_.width && y < layout_.height)
            images::GetImageRow(page_, y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    void Rect(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                Ink(x, y);
    }
    // Half the width of a head.
    double HalfWidth() const { return 0.6 * Space(); }
    // A head centred at (cx, cy): an ellipse rising to the right; an open head has a tilted hole.
    void Head(double cx, double cy, bool filled) {
        const double s = Space();
        const double a = 0.62 * s, b = 0.42 * s, tilt = 20 * M_PI / 180;
        const double ai = 0.46 * s, bi = 0.2 * s, tiltIn = 35 * M_PI / 180;
        for (int y = int(cy - s); y <= int(cy + s); ++y)
            for (int x = int(cx - s); x <= int(cx + s); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * std::cos(tilt) - dy * std::sin(tilt);
                const double v = dx * std::sin(tilt) + dy * std::cos(tilt);
                if ((u * u) / (a * a) + (v * v) / (b * b) > 1)
                    continue;
                if (!filled) {
                    const double ui = dx * std::cos(tiltIn) - dy * std::sin(tiltIn);
                    const double vi = dx * std::sin(tiltIn) + dy * std::cos(tiltIn);
                    if ((ui * ui) / (ai * ai) + (vi * vi) / (bi * bi) <= 1)
                        continue;
                }
                Ink(x, y);
            }
    }
    // A stemmed chord with its stem's left column at x: heads on the normal side of the stem, the upper
    // (stem up) or lower (stem down) head of a second on the other side; ledger lines as needed. Answers
    // where each head went.
    std::vector<PlacedHead> Chord(int stave, int x, bool up, std::vector<SynthHead> heads, int stemWidth = 3,
                                  double stemLength = 3.5) {
        std::sort(heads.begin(), heads.end(), [&](const SynthHead& p, const SynthHead& q) {
            return up ? p.step < q.step : p.step > q.step;
        });
        std::vector<PlacedHead> placed;
        for (const SynthHead& h : heads) {
            bool normal = true;
            if (!placed.empty() && std::abs(h.step - placed.back().step) == 1)
                normal = placed.back().leftOfStem != up;
            placed.push_back({h.step, h.filled, normal ? up : !up});
        }
        const double w = HalfWidth();
        const int lowest = std::min_element(heads.begin(), heads.end(), [](auto& p, auto& q) {
                               return p.step < q.step;
                           })->step;
        const int highest = std::max_element(heads.begin(), heads.end(), [](auto& p, auto& q) {
                                return p.step < q.step;
                            })->step;
        // Ledger lines over both sides of the stem.
        const int t = ledgerThickness_ > 0 ? ledgerThickness_ : layout_.thickness;
        for (int step = 126; step >= lowest; step -= 2)
            LedgerAt(stave, x, step, w, t, stemWidth);
        for (int step = 138; step <= highest; step += 2)
            LedgerAt(stave, x, step, w, t, stemWidth);
        for (const PlacedHead& h : placed) {
            const double cx = h.leftOfStem ? x + stemWidth - w : x + w;
            Head(cx, StepY(stave, h.step, cx), h.filled);
        }
        const double len = stemLength * Space();
        if (up) {
            const int bottom = int(StepY(stave, lowest, x));
            const int top = int(StepY(stave, highest, x) - len);
            Rect(x, top, x + stemWidth, bottom);
            stemTop_ = top;
            stemBottom_ = bottom;
        } else {
            const int top = int(StepY(stave, highest, x));
            const int bottom = int(StepY(stave, lowest, x) + len);
            Rect(x, top, x + stemWidth, bottom);
            stemTop_ = top;
            stemBottom_ = bottom;
        }
        return placed;
    }
    // Ledger lines of their own thickness (0: the staff lines'), as engravers draw them a little heavier.
    void SetLedgerThickness(int t) { ledgerThickness_ = t; }
    int StemTop() const { return stemTop_; }
    int StemBottom() const { return stemBottom_; }

    // A round dot of diameter d centred at (cx, cy).
    void Dot(double cx, double cy, double d) {
        for (int y = int(cy - d); y <= int(cy + d); ++y)
            for (int x = int(cx - d); x <= int(cx + d); ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= d * d / 4)
                    Ink(x, y);
    }

private:
    void LedgerAt(int stave, int x, int step, double w, int t, int stemWidth) {
        const int y = int(std::lround(StepY(stave, step, x) - (t - 1) / 2.0));
        Rect(int(x - 2 * w - 0.3 * Space()), y, int(x + stemWidth + 2 * w + 0.3 * Space()), y + t);
    }

    const SynthPage& layout_;
    images::TPageImage* page_;
    int stemTop_ = 0, stemBottom_ = 0;
    int ledgerThickness_ = 0;
};

// Two lone staves, each closed by a barline, on a 300-dpi page.
inline SynthPage NoteStaves() {
    SynthPage layout;
    layout.staves = {{300, 150, 2400, false}, {1000, 150, 2400, false}};
    layout.systems = {{0, 0, Connector::None, true}, {1, 1, Connector::None, true}};
    return layout;
}

struct FoundHead {
    int step;
    bool filled;
    bool leftOfStem;
    int accidental;
};
struct FoundNoteStem {
    int stave, left, right;
    std::vector<FoundHead> heads; // top to bottom
    int flags = 0;
    uint32_t marks = 0;
};

// Every page stage through the note stage; the stems that kept notes.
inline std::vector<FoundNoteStem>
NoteStemsOf(const images::TPageImage* page, const recognition::CPageRecognizer::TNoteOptions& options = {}) {
    int staves = 0;
    auto recognizer = Recognise(page, &staves);
    recognizer->SetNoteOptions(options);
    recognition::CPageMeasureLines lines(recognizer->PageRecord());
    if (staves > 0)
        recognition::FindBarlinesAndMeasures(*recognizer, lines);
    std::vector<FoundNoteStem> stems;
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const recognition::CLocalizer& localizer) {
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const recognition::CLocStave& stave = *localizer.FindStave(s);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const recognition::CLocStem& stem = stave.Stem(i);
                if (!stem.valid || stem.NoteCount() == 0 || (stem.copied && s > 0))
                    continue;
                FoundNoteStem f{s, stem.stemBox.left, stem.stemBox.right, {}, stem.flagCount, stem.marks};
                for (int k = 0; k < recognition::CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k) {
                    const recognition::TLocNote& n = stem.Note(stem.orderedNotes[k]);
                    f.heads.push_back(
                        {n.position, n.black != 0, n.leftOfStem != 0, std::max(n.accidental, 0)});
                }
                stems.push_back(f);
            }
        }
    });
    return stems;
}

inline const FoundNoteStem* NoteStemAt(const std::vector<FoundNoteStem>& stems, int left) {
    for (const FoundNoteStem& stem : stems)
        if (std::abs(stem.left - left) <= 2)
            return &stem;
    return nullptr;
}

} // namespace bvtest
