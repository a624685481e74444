#include "tests/score/FixtureScores.h"

#include "notation/BeamChunk.h"
#include "notation/JumpChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/PageLayout.h"

namespace fixturescores {

using treefix::TreeDocument;

void BuildPiano(TreeDocument& doc) {
    // 20 measures of 4/4 for the two staves of a piano, two to a line: two pages.
    constexpr int kSystems = 20;
    Builder b(doc, 2, kSystems, 24000);
    doc.score->SetTitle("Little Piano Piece");
    doc.score->SetComposer("Brevisto fixtures");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    b.part->SetParamValue(CPart::kParamShowComposer, 1);
    // A grand staff: the piano's brace.
    b.Staff(0)->SetBracketing(0x1 | 0x2 | 0x100 | 0x200);
    b.Staff(1)->SetBracketing(0x1 | 0x4 | 0x100 | 0x400);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Clef(1, CClefChunk::kBassType);
    b.Key(0, 1);
    b.Key(10, 2); // the second half moves to D major
    b.Time(0, 4, 4);
    b.LinkSignatures();
    std::vector<CStemChunk*> wholes(kSystems), firsts(kSystems);
    for (int s = 0; s < kSystems; ++s) {
        const int lift = s % 4;
        // Right hand: two voices in the first half of the measure, chords in the second.
        std::vector<CStemChunk*> eighths;
        for (int e = 0; e < 4; ++e)
            eighths.push_back(b.Chord(s, 0, 0x0800 + e * 0x1000, 0, kNoteValueEighth, {4 + lift + e % 2}));
        b.Beam(0, {eighths[0], eighths[1]});
        b.Beam(0, {eighths[2], eighths[3]});
        b.Chord(s, 0, 0x0800, 1, kNoteValueHalf, {0 + lift}, true);
        b.Chord(s, 0, 0x5000, 0, kNoteValueHalf, {2 + lift, 4 + lift, 6 + lift});
        // Left hand: a whole chord, or a bass line of quarters every other measure.
        if (s % 2 == 0) {
            wholes[s] = b.Chord(s, 1, 0x1000, 0, kNoteValueWhole, {0, 2, 4});
        } else {
            for (int q = 0; q < 4; ++q) {
                CStemChunk* stem = b.Chord(s, 1, kBeat4[q], 0, kNoteValueQuarter, {q * 2});
                if (q == 0)
                    firsts[s] = stem;
            }
        }
    }
    // Ties over the bar from a whole chord's lowest note into the next measure's first quarter.
    for (int s = 0; s + 1 < kSystems; s += 4)
        b.Tie(wholes[s], firsts[s + 1]);
    // Phrase slurs over two measures each.
    for (int s = 0; s + 1 < kSystems; s += 2)
        b.Slur(s, 0x0800, s + 1, 0x3800);
    b.Finish();
}

void BuildQuartet(TreeDocument& doc) {
    // Eight measures of 3/4 for violins, viola and cello, four to a line: one page.
    constexpr int kSystems = 8;
    Builder b(doc, 4, kSystems, 15000);
    doc.score->SetTitle("Quartet Movement");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    const char* names[] = {"Violin I", "Violin II", "Viola", "Violoncello"};
    const int clefs[] = {CClefChunk::kTrebleType, CClefChunk::kTrebleType, 4, CClefChunk::kBassType};
    for (int k = 0; k < 4; ++k) {
        b.Staff(k)->SetName(names[k]);
        b.Staff(k)->SetBracketing(0x1 | (k == 0 ? 0x2 : 0) | (k == 3 ? 0x4 : 0));
        b.Clef(k, clefs[k]);
    }
    b.Key(0, -1);
    b.Time(0, 3, 4);
    b.LinkSignatures();
    for (int s = 0; s < kSystems; ++s) {
        for (int k = 0; k < 4; ++k) {
            if (k == 0) {
                for (int q = 0; q < 3; ++q)
                    b.Chord(s, k, kBeat3[q], 0, kNoteValueQuarter, {4 + (s + q) % 5});
            } else if (k == 3 && s % 4 == 3) {
                b.Rest(s, k, 0x4000, 0, kNoteValueHalf);
            } else {
                b.Chord(s, k, kBeat3[0], 0, kNoteValueHalf, {2 + (s + k) % 3});
                b.Chord(s, k, kBeat3[2], 0, kNoteValueQuarter, {3 + (s + k) % 3});
            }
        }
    }
    b.Slur(0, kBeat3[0], 1, kBeat3[2]);
    b.Finish();
}

void BuildSong(TreeDocument& doc) {
    // Eight measures of 4/4, three to a line: a melody with one verse of lyrics over a piano
    // accompaniment of two staves, on one page.
    constexpr int kSystems = 8;
    Builder b(doc, 3, kSystems, 20000);
    doc.score->SetTitle("A Song");
    doc.score->SetComposer("Brevisto fixtures");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    b.part->SetParamValue(CPart::kParamShowComposer, 1);
    b.Staff(0)->SetName("Voice");
    b.Staff(1)->SetBracketing(0x100 | 0x200 | 0x1 | 0x2);
    b.Staff(2)->SetBracketing(0x100 | 0x400 | 0x1 | 0x4);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Clef(1, CClefChunk::kTrebleType);
    b.Clef(2, CClefChunk::kBassType);
    b.Key(0, 0);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    const char* words[] = {"Sing", "a",   "song", "of",   "morn-", "ing",  "light", "and",
                           "the",  "day", "be-",  "gins", "a-",    "gain", "with",  "you"};
    int word = 0;
    for (int s = 0; s < kSystems; ++s) {
        for (int q = 0; q < 4; q += (s % 2 == 1 && q == 2) ? 2 : 1) {
            const int value = (s % 2 == 1 && q == 2) ? kNoteValueHalf : kNoteValueQuarter;
            CStemChunk* note = b.Chord(s, 0, kBeat4[q], 0, value, {2 + (s + q) % 6});
            // A word split at "-" is its syllable with a hyphen after it, which the lyrics line draws.
            std::string text = words[word++ % 16];
            const bool split = text.size() > 1 && text.back() == '-';
            if (split)
                text.pop_back();
            b.Lyric(note, text.c_str(), split ? '-' : ' ');
        }
        b.Chord(s, 1, kBeat4[0], 0, kNoteValueHalf, {2, 4, 6});
        b.Chord(s, 1, kBeat4[2], 0, kNoteValueHalf, {3, 5, 7});
        b.Chord(s, 2, kBeat4[0], 0, kNoteValueWhole, {0, 4});
    }
    b.Finish();
}

void BuildRepeats(TreeDocument& doc) {
    // A 12-measure melody: |: A (4) :| with first and second endings, then B ending on Fine, then a
    // D.C. al Fine.
    constexpr int kSystems = 12;
    Builder b(doc, 1, kSystems, 20000);
    doc.score->SetTitle("Melody with Repeats");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Key(0, 1);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    for (int s = 0; s < kSystems; ++s)
        for (int q = 0; q < 4; q += (s % 3 == 2 && q == 2) ? 2 : 1)
            b.Chord(s, 0, kBeat4[q], 0, (s % 3 == 2 && q == 2) ? kNoteValueHalf : kNoteValueQuarter,
                    {1 + (s * 2 + q) % 7});
    COperationRecorder& r = b.R();
    auto barline = [&b](int system, bool start) {
        return start ? b.System(system)->GetStartBarline() : b.System(system)->GetEndBarline();
    };
    barline(0, true)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    // First ending over measure 4 (index 3), closed by the right repeat; second ending over measure 5.
    barline(3, true)->SetAltRepeatNumberWithUndo(r, 0x1);
    barline(3, false)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kRightRepeat);
    barline(3, false)->SetAltRepeatEndWithUndo(r, true);
    barline(4, true)->SetAltRepeatNumberWithUndo(r, 0x2);
    barline(4, false)->SetAltRepeatEndWithUndo(r, true);
    // Fine at the end of measure 8, D.C. al Fine at the end of the last measure.
    barline(7, false)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kDouble);
    CJumpChunk::SetBarline(std::make_unique<CJumpChunk>(b.NextId(), CJumpChunk::kFine), barline(7, false));
    barline(kSystems - 1, false)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kDouble);
    CJumpChunk::SetBarline(std::make_unique<CJumpChunk>(b.NextId(), CJumpChunk::kDaCapoAlFine),
                           barline(kSystems - 1, false));
    b.Finish();
}

} // namespace fixturescores
