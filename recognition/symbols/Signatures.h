#pragma once
// The decisions of the clef, key-signature and time-signature stages, apart from the image measures that
// feed them, so that a table of cases can drive each rule.
#include "recognition/control/ShortRect.h"

#include <cstdint>

namespace recognition {

// Profiles of the page's larger side (plus 16) that the signature stages need in their work buffer.
constexpr int kSignatureBuffers = 8;

// One stave's words and signature record in a measure column: box 0 where the signatures start, boxes
// 1-7 the key's accidentals, box 8 the end box.
struct TStaveSignsView {
    int16_t* key = nullptr;
    int16_t* time = nullptr;
    TShortRect* boxes = nullptr;
};

// Clef types that recognition produces (the clef chunk's types).
enum : int {
    kClefNone = 0,
    kClefTreble = 1,
    kClefBass = 2,
    kClefMezzo = 3,
    kClefAlto = 4,
    kClefTenor = 5,
    kClefPercussion = 10
};
// A clef found inside a measure carries this bit in its item kind.
constexpr int kClefInMeasure = 0x80;

// The stave-start choice between the three classifier scores: the clef type, kClefNone, or -1 when every
// score stays at or below its threshold and the percussion test decides.
int DecideStaveStartClef(double treble, double bass, double cScore, int cType);
// Whether a clef candidate inside a measure (search mode) scores enough to be filed: above 0.86.
bool AcceptsClefInMeasure(double score);
// The columns searched for a clef change before a measure's end at `right` (the signatures ending at
// `left`, H the stave height, the page `width` columns wide): from a stave height before `right`, not
// before `left`, to 3H/8 past it, within the page. A clef printed before the barline lies whole in them.
void ClefChangeColumns(int left, int right, int H, int width, int* areaLeft, int* areaRight);
// Whether a key signature's sharp found `width` columns wide has a sharp's width: 7v/16 to 2v, with v the
// sharp search's unit (2H/5 for a stave height H).
bool KeySharpWidthFits(int width, int v);
// The C clef's type from the gaps between the top staff line and the glyph's top, and between the glyph's
// bottom and the bottom staff line.
int CClefTypeFromGaps(int H, int topGap, int bottomGap);

// Key words: the low byte the count, with one of these bits; a negative word -n is a change to no
// accidentals made by n naturals.
constexpr int kKeySharps = 0x100;
constexpr int kKeyFlats = 0x200;
// The staff positions (128 bottom line, 136 top line) of the seven sharps or flats of a key signature in
// the order they are written, for a clef type; none for a type without a table.
const uint8_t* KeySignaturePositions(int clefType, bool flats);
// The rule that turns a key change's readings into a key word: `previous` the key in effect, `found` the
// signature read after the naturals, `naturals` the naturals found. True with `*word` set when accepted.
bool DecideKeyChange(int previous, int found, int naturals, int* word);

// Whether the time-signature changes are read in measure column m (m >= 1; column 0, the stave start,
// has its own pass). Column 1 begins where the stave start's signatures end and carries their key and
// boxes: read again from the key's last accidental, it would file the stave start's time signature twice.
bool ReadsTimeChangesInColumn(int m);

// The numbers a stacked time signature may use: the numerator checked, or 0; the denominator checked (3
// and 6 read as 8), or 0.
int CheckTimeNumerator(int n);
int CheckTimeDenominator(int d);

// Time words: 0 none, 4 common time, 2 cut time, else numerator * 256 + denominator.
constexpr int kTimeCommon = 4;
constexpr int kTimeCut = 2;
// The vote of one system's staves over their time words.
struct TTimeVote {
    bool found = false;
    bool sign = false;   // the common or cut sign won
    int numerator = 0;   // digits
    int denominator = 0; // digits; the sign's code when `sign`
};
TTimeVote VoteSystemTime(const int16_t* words, int staves);
// Whether a stave's word agrees with the vote (both numbers, or the sign).
bool TimeWordMatches(const TTimeVote& vote, int word, bool both);

} // namespace recognition
