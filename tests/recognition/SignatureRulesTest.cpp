// The decisions of the clef, key and time signature stages, as tables of cases.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/Signatures.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace recognition;

namespace {

TEST(SignatureRules, StaveStartClefThresholdsAndOrder) {
    struct Case {
        double treble, bass, c;
        int cType, expected;
    } cases[] = {
        {0.70, 0.70, 0.0, kClefAlto, kClefTreble},  // a tie goes to the treble clef
        {0.60, 0.70, 0.70, kClefAlto, kClefBass},   // 0.70 >= 0.70
        {0.60, 0.70, 0.71, kClefTenor, kClefTenor}, // the C clef beats the bass
        {0.64, 0.66, 0.55, kClefAlto, -1},          // every score at its threshold: percussion test
        {0.641, 0.0, 0.0, kClefAlto, kClefTreble},  // just above the treble threshold
        {0.65, 0.70, 0.0, kClefAlto, kClefBass},    // treble passes but the bass scores higher
        {0.65, 0.60, 0.66, kClefMezzo, kClefMezzo}, // treble below C, bass below its threshold
        {0.0, 0.661, 0.0, kClefAlto, kClefBass},    //
        {0.0, 0.0, 0.551, kClefMezzo, kClefMezzo},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideStaveStartClef(c.treble, c.bass, c.c, c.cType), c.expected)
            << c.treble << " " << c.bass << " " << c.c;
    }
}

// A clef inside a measure is filed only above 0.86; a key signature's sharp is 7v/16 to 2v wide.
TEST(SignatureRules, ClefChangeAcceptanceAndKeySharpWidthLimits) {
    const std::pair<double, bool> scores[] = {{0.86, false}, {0.8601, true}, {0.0, false}, {1.0, true}};
    for (const auto& [score, accepted] : scores)
        EXPECT_EQ(AcceptsClefInMeasure(score), accepted) << score;
    const int v = 32; // a stave 80 rows high: 7v/16 = 14, 2v = 64
    const std::pair<int, bool> widths[] = {{13, false}, {14, true}, {64, true}, {65, false}};
    for (const auto& [width, fits] : widths)
        EXPECT_EQ(KeySharpWidthFits(width, v), fits) << width;
    EXPECT_TRUE(KeySharpWidthFits(6, 15)); // 7 * 15 / 16 truncates to 6
    EXPECT_FALSE(KeySharpWidthFits(5, 15));
}

// A clef change is sought from a stave height before the measure's end (not before the end widened by
// 3H/8): a clef printed before the barline, a glyph of up to three quarters of a stave height with its gap
// to the line, lies whole in the area.
TEST(SignatureRules, ClefChangeColumnsStartAStaveHeightBeforeTheMeasuresEnd) {
    constexpr int H = 84, kWidth = 2550;
    struct Case {
        int left, right; // the signatures' end and the measure's end
        int areaLeft, areaRight;
    } cases[] = {
        {0, 1000, 916, 1031},   // H before the end, 3H/8 past it
        {916, 1000, 916, 1031}, // signatures ending at that column leave it
        {917, 1000, 917, 1031}, // ... one later, the area starts after them
        {0, 2517, 2433, 2548},  // 3H/8 past the end is the page's last column but one
        {0, 2518, 2434, 2549},  // ... the last column
        {0, 2519, 2435, 2549},  // ... beyond it: the page's last column ends the area
        {0, 2550, 2465, 2549},  // an end at the page's edge: H before the last column
    };
    for (const Case& c : cases) {
        int areaLeft = -1, areaRight = -1;
        ClefChangeColumns(c.left, c.right, H, kWidth, &areaLeft, &areaRight);
        EXPECT_EQ(areaLeft, c.areaLeft) << c.left << " " << c.right;
        EXPECT_EQ(areaRight, c.areaRight) << c.left << " " << c.right;
    }
}

TEST(SignatureRules, CClefTypeFromItsGapsToTheOuterLines) {
    const int H = 40; // gaps closer than (H + 2) / 4 = 10 make an alto clef
    EXPECT_EQ(CClefTypeFromGaps(H, 5, 14), kClefAlto);
    EXPECT_EQ(CClefTypeFromGaps(H, 14, 5), kClefAlto);
    EXPECT_EQ(CClefTypeFromGaps(H, 0, 10), kClefTenor);
    EXPECT_EQ(CClefTypeFromGaps(H, -10, 10), kClefTenor);
    EXPECT_EQ(CClefTypeFromGaps(H, 10, 0), kClefMezzo);
}

TEST(SignatureRules, KeyPositionTablesPerClef) {
    const uint8_t* treble = KeySignaturePositions(kClefTreble, false);
    ASSERT_NE(treble, nullptr);
    EXPECT_EQ(std::vector<int>(treble, treble + 3), (std::vector<int>{136, 133, 137}));
    EXPECT_EQ(KeySignaturePositions(7, false), treble); // the octave treble shares the table
    EXPECT_EQ(KeySignaturePositions(8, true), KeySignaturePositions(kClefBass, true));
    EXPECT_EQ(KeySignaturePositions(kClefTenor, true)[0], 133);
    for (int none : {0, 6, 9, int(kClefPercussion)})
        EXPECT_EQ(KeySignaturePositions(none, false), nullptr) << none;
}

// The seventh flat is the F a fourth below the sixth flat's C, as the sharps' F leads them from the top:
// F4 (the first space) after a treble clef, F2 (just under the stave) after a bass clef.
TEST(SignatureRules, FlatRowsOfTrebleAndBassEndOnTheLowF) {
    struct Case {
        int clef;
        bool flats;
        std::array<int, 7> positions;
    } cases[] = {
        {kClefTreble, true, {132, 135, 131, 134, 130, 133, 129}},
        {kClefTreble, false, {136, 133, 137, 134, 131, 135, 132}},
        {kClefBass, true, {130, 133, 129, 132, 128, 131, 127}},
        {kClefBass, false, {134, 131, 135, 132, 129, 133, 130}},
    };
    for (const Case& c : cases) {
        const uint8_t* table = KeySignaturePositions(c.clef, c.flats);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(std::vector<int>(table, table + 7),
                  std::vector<int>(c.positions.begin(), c.positions.end()))
            << c.clef << (c.flats ? " flats" : " sharps");
    }
}

TEST(SignatureRules, KeyChangeDecisionTable) {
    const int sharps = kKeySharps, flats = kKeyFlats;
    struct Case {
        int previous, found, naturals;
        bool accepted;
        int word;
    } cases[] = {
        {sharps | 2, sharps | 1, 1, true, sharps | 1}, // 2 sharps -> 1 sharp and a natural
        {sharps | 2, sharps | 1, 3, false, 0},         // more naturals than the old key had
        {flats | 3, 0, 3, true, -3},                   // 3 flats -> 3 naturals: no accidentals
        {flats | 3, 0, 2, false, 0},                   // 3 flats -> 2 naturals only: refused
        {flats | 3, sharps | 2, 3, true, sharps | 2},  // every flat cancelled, then sharps
        {flats | 3, sharps | 2, 2, false, 0},          //
        {sharps | 1, sharps | 2, 0, true, sharps | 2}, // more of the same kind without naturals
        {sharps | 2, sharps | 2, 0, false, 0},         // the same key again is no change
        {sharps | 1, flats | 2, 0, false, 0},          // the other kind without naturals
        {0, flats | 4, 0, true, flats | 4},            // no previous key
        {0, 0, 0, false, 0},                           //
    };
    for (const Case& c : cases) {
        int word = 0;
        EXPECT_EQ(DecideKeyChange(c.previous, c.found, c.naturals, &word), c.accepted)
            << std::hex << c.previous << " " << c.found << " " << c.naturals;
        if (c.accepted) {
            EXPECT_EQ(word, c.word);
        }
    }
}

TEST(SignatureRules, TimeSignatureNumbers) {
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 12})
        EXPECT_EQ(CheckTimeNumerator(n), n);
    for (int n : {0, 7, 10, 11, 13, 16, 19})
        EXPECT_EQ(CheckTimeNumerator(n), 0) << n;
    EXPECT_EQ(CheckTimeDenominator(3), 8); // a lower 8 misread as 3 or 6
    EXPECT_EQ(CheckTimeDenominator(6), 8);
    for (int d : {2, 4, 8, 16})
        EXPECT_EQ(CheckTimeDenominator(d), d);
    for (int d : {1, 5, 9, 12, 0})
        EXPECT_EQ(CheckTimeDenominator(d), 0) << d;
}

TEST(SignatureRules, SystemVote) {
    constexpr int16_t t34 = 3 * 256 + 4, t84 = 8 * 256 + 4, t88 = 8 * 256 + 8, t38 = 3 * 256 + 8;
    struct Case {
        std::vector<int16_t> words;
        bool found, sign;
        int numerator, denominator;
    } cases[] = {
        {{t34, t34, t84}, true, false, 3, 4}, // 3 beats 8 by 2 votes to 1
        {{t88, t38}, true, false, 3, 8},      // 8 tied with 3 becomes 3
        {{t88, 0}, false, false, 0, 0},       // a lone 8 needs more than two votes in all
        {{t88}, true, false, 8, 8},           //
        {{4, 0, 0, 0}, false, false, 0, 0},   // common time on one stave of four
        {{4, 4, 0, 0}, true, true, 0, kTimeCommon},
        {{2, 2, t34}, true, true, 0, kTimeCut}, // the sign outvotes the digits
        {{0, 0}, false, false, 0, 0},           //
        {{12 * 256 + 8}, true, false, 12, 8},   //
    };
    for (const Case& c : cases) {
        const TTimeVote v = VoteSystemTime(c.words.data(), static_cast<int>(c.words.size()));
        EXPECT_EQ(v.found, c.found) << c.words.size() << " " << c.words[0];
        if (!c.found)
            continue;
        EXPECT_EQ(v.sign, c.sign);
        EXPECT_EQ(v.numerator, c.numerator);
        EXPECT_EQ(v.denominator, c.denominator);
    }
}

TEST(SignatureRules, StaffPositionRows) {
    const int32_t lines[6] = {0, 100, 110, 120, 130, 140};
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 136), 100);
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 135), 105);
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 128), 140);
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 129), 135);
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 127), 145); // below the stave: one stave height down
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 137), 95);
    EXPECT_EQ(CSignStage::StaffPositionY(lines, 138), 90);
}

// What stands where a key signature's first accidental was expected at a stave's start: a sign filling
// the middle of the stave between the outer lines is common time, a thin stroke through all of it is cut
// time, and the two thin strokes of a sharp are neither.
TEST(SignatureRules, TimeSignatureAtAWouldBeAccidental) {
    constexpr int L1 = 200, L2 = 221, L4 = 263; // lines 21 rows apart, 3 rows thick, at 300 dpi
    struct Case {
        std::vector<std::array<int, 4>> blocks;
        int expected;
    } cases[] = {
        {{{600, L2 + 2, 625, L4 - 1}}, kTimeCommon},
        {{{608, L1 - 15, 611, L4 + 37}}, kTimeCut},
        {{{602, L2, 605, L4 + 1}, {610, L2, 613, L4 + 1}}, 0},
    };
    for (const Case& c : cases) {
        bvtest::SynthPage layout = bvtest::LetterPage(300, 4, 1, bvtest::Connector::None);
        layout.blocks = c.blocks;
        const bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
        int staves = 0;
        const auto recognizer = bvtest::Recognise(page.get(), &staves);
        ASSERT_EQ(staves, 4);
        recognizer->SetCurrentStave(0);
        std::vector<int16_t> buffer(8192);
        TShortRect box = {600, L1, 684, L1 + 84};
        EXPECT_EQ(recognizer->SignStage().CheckTimeSignatureAt(&box, buffer.data()), c.expected)
            << c.blocks[0][0];
        EXPECT_EQ(box.top, L1 + 1);
        EXPECT_EQ(box.bottom, L1 + 83);
    }
}

} // namespace
