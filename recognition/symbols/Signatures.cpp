// The decisions of the signature stages: which clef wins at a stave start, which key change is believed,
// which time signature a system's staves agree on.
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Scores a classifier must pass at a stave start.
constexpr double kTrebleThreshold = 0.64;
constexpr double kBassThreshold = 0.66;
constexpr double kCThreshold = 0.55;
// A clef inside a measure is filed scoring above this.
constexpr double kClefChangeAcceptance = 0.86;

// Staff positions of the signs, in writing order (128 the bottom line, 136 the top line).
constexpr uint8_t kTrebleSharps[7] = {136, 133, 137, 134, 131, 135, 132};
constexpr uint8_t kTrebleFlats[7] = {132, 135, 131, 134, 130, 133, 129};
constexpr uint8_t kBassSharps[7] = {134, 131, 135, 132, 129, 133, 130};
constexpr uint8_t kBassFlats[7] = {130, 133, 129, 132, 128, 131, 127};
constexpr uint8_t kMezzoSharps[7] = {133, 130, 134, 131, 135, 132, 136};
constexpr uint8_t kMezzoFlats[7] = {129, 132, 128, 131, 134, 137, 133};
constexpr uint8_t kAltoSharps[7] = {135, 132, 136, 133, 137, 134, 131};
constexpr uint8_t kAltoFlats[7] = {131, 134, 130, 133, 129, 132, 128};
constexpr uint8_t kTenorSharps[7] = {130, 134, 131, 135, 132, 136, 133};
constexpr uint8_t kTenorFlats[7] = {133, 136, 132, 135, 131, 134, 130};

// Vote tables hold indices 0 to 19.
constexpr int kVoteIndices = 20;

// The index with the most votes among 1 .. 19, a tie going to the larger index; 8 and 9 tied with 3
// give 3 (a 3 is the digit most often misread as those).
int Winner(const int* votes) {
    int best = 1;
    for (int i = 2; i < kVoteIndices; ++i)
        if (votes[i] >= votes[best])
            best = i;
    if ((best == 8 || best == 9) && votes[best] == votes[3])
        best = 3;
    return best;
}

} // namespace

int DecideStaveStartClef(double treble, double bass, double cScore, int cType) {
    if (treble <= kTrebleThreshold && bass <= kBassThreshold && cScore <= kCThreshold)
        return -1;
    if (treble > kTrebleThreshold && treble >= bass && treble >= cScore)
        return kClefTreble;
    if (bass > kBassThreshold && bass >= cScore)
        return kClefBass;
    if (cScore > kCThreshold)
        return cType;
    return kClefNone;
}

bool AcceptsClefInMeasure(double score) {
    return score > kClefChangeAcceptance;
}

void ClefChangeColumns(int left, int right, int H, int width, int* areaLeft, int* areaRight) {
    *areaRight = std::min(right + 3 * H / 8, width - 1);
    // A stave height before the given end, not before the widened one: a clef standing before the barline
    // (a glyph of half to three quarters of a stave height and its gap to the line) then lies whole in the
    // area; a stave height back from the widened end cuts it off at five eighths.
    *areaLeft = std::max(left, std::min(right, *areaRight) - H);
}

bool ReadsTimeChangesInColumn(int m) {
    return m > 1;
}

bool KeySharpWidthFits(int width, int v) {
    return width >= 7 * v / 16 && width <= 2 * v;
}

int CClefTypeFromGaps(int H, int topGap, int bottomGap) {
    if (std::abs(topGap - bottomGap) < (H + 2) / 4)
        return kClefAlto;
    return topGap < bottomGap ? kClefTenor : kClefMezzo;
}

const uint8_t* KeySignaturePositions(int clefType, bool flats) {
    switch (clefType) {
    case 1:
    case 7:
        return flats ? kTrebleFlats : kTrebleSharps;
    case 2:
    case 8:
        return flats ? kBassFlats : kBassSharps;
    case 3:
        return flats ? kMezzoFlats : kMezzoSharps;
    case 4:
        return flats ? kAltoFlats : kAltoSharps;
    case 5:
        return flats ? kTenorFlats : kTenorSharps;
    default:
        return nullptr;
    }
}

bool DecideKeyChange(int previous, int found, int naturals, int* word) {
    const int previousCount = previous > 0 ? previous & 0xFF : 0;
    const int previousKind = previous > 0 ? previous & (kKeySharps | kKeyFlats) : 0;
    const int kind = found > 0 ? found & (kKeySharps | kKeyFlats) : 0;
    const int count = found > 0 ? found & 0xFF : 0;
    bool accept = false;
    if (naturals > 0) {
        if (found != 0 && kind == previousKind)
            accept = naturals <= previousCount;
        else
            accept = naturals == previousCount;
    } else if (found != 0 && !(previousKind != 0 && kind != previousKind)) {
        accept = count > previousCount;
    }
    if (accept)
        *word = found != 0 ? found : -naturals;
    return accept;
}

int CheckTimeNumerator(int n) {
    switch (n) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 12:
        return n;
    default:
        return 0;
    }
}

int CheckTimeDenominator(int d) {
    if (d == 3 || d == 6)
        return 8;
    return d == 2 || d == 4 || d == 8 || d == 16 ? d : 0;
}

TTimeVote VoteSystemTime(const int16_t* words, int staves) {
    int numerators[kVoteIndices] = {};
    int denominators[kVoteIndices] = {};
    int signs[kVoteIndices] = {};
    for (int s = 0; s < staves; ++s) {
        const int t = words[s] & 0xFFFF;
        if (t > 255) {
            if (t / 256 < kVoteIndices)
                ++numerators[t / 256];
            if (t % 256 < kVoteIndices)
                ++denominators[t % 256];
        } else if (t < kVoteIndices) {
            ++signs[t];
        }
    }
    const int n = Winner(numerators);
    const int d = Winner(denominators);
    const int sign = Winner(signs);
    TTimeVote vote;
    if (signs[sign] > numerators[n] || signs[sign] > denominators[d]) {
        if (signs[sign] >= 1 && signs[sign] >= (staves + 1) / 2) {
            vote.found = vote.sign = true;
            vote.denominator = sign;
        }
        return vote;
    }
    if (numerators[n] < 1 || denominators[d] < 1)
        return vote;
    if (n == 8 && numerators[n] + denominators[d] <= std::min(std::max(staves, 1), 2))
        return vote;
    vote.found = true;
    vote.numerator = n;
    vote.denominator = d;
    return vote;
}

bool TimeWordMatches(const TTimeVote& vote, int word, bool both) {
    if (!vote.found)
        return false;
    if (vote.sign)
        return (word & 0xFF) == vote.denominator && word <= 255;
    if (word <= 255)
        return false;
    const bool n = word / 256 == vote.numerator;
    const bool d = word % 256 == vote.denominator;
    return both ? n && d : n || d;
}

} // namespace recognition
