// The transposition engine: the interval a key change or a shift gives, how a note is spelt in the new key
// (every key change from six keys and their minors, up and down), chord symbols, ties, the range, the
// score's MIDI, and one undo step that gives the score's bytes back.
#include "editing/Transposer.h"
#include "notation/GuitarChordChunk.h"
#include "notation/TieChunk.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace transpose;
using midifix::kOwn;

// The own-staff position word of a treble-clef diatonic step (37: the bottom line, E of octave 4).
constexpr int32_t Word(int step) {
    return kOwn | (0x7F80 + 91 + step);
}
constexpr int StepOfWord(int32_t word) {
    return (word & 0xFFFF) - 0x7F80 - 91;
}
constexpr int kQuarter = 4;
constexpr int32_t kCaptionTranspose = 44184;
constexpr uint8_t kNo = accidental::kNone, kNat = accidental::kNatural, kSh = accidental::kSharp,
                  kFl = accidental::kFlat, kDSh = accidental::kDoubleSharp, kDFl = accidental::kDoubleFlat;

// Music theory kept apart from the engine: the key signature's alteration of a letter (0 = C .. 6 = B).
int SignatureAlteration(int fifths, int letter) {
    const std::string sharps = "3041526", flats = "6251403";
    const std::string& order = fifths > 0 ? sharps : flats;
    const auto at = order.find(char('0' + letter));
    return int(at) < (fifths > 0 ? fifths : -fifths) ? (fifths > 0 ? 1 : -1) : 0;
}
// The tonic letter of the major key of `fifths`.
int TonicLetter(int fifths) {
    return ((4 * fifths) % 7 + 7) % 7;
}
int Pitch(int step, int alteration) {
    const int semis[7] = {0, 2, 4, 5, 7, 9, 11};
    return 12 * (step / 7) + semis[step % 7] + alteration;
}
uint8_t Written(int alteration) {
    const uint8_t codes[5] = {kDFl, kFl, kNat, kSh, kDSh};
    return codes[alteration + 2];
}

class Transposing : public ::testing::Test {
protected:
    // One treble staff of `systems` measures in the key.
    CPart* Make(int systems, int key) {
        docHolder = std::make_unique<midifix::MidiDocument>();
        part = doc().MakePart(1, systems, 4, 4, key);
        return part;
    }
    midifix::MidiDocument& doc() { return *docHolder; }
    CMeasure* M(int system) { return doc().Measure(part, system); }
    // Notes of single heads, one event each from the measure's start.
    std::vector<CNoteChunk*> Notes(CMeasure* measure, const std::vector<std::pair<int, uint8_t>>& notes) {
        std::vector<CNoteChunk*> heads;
        int32_t x = 0x100;
        for (const auto& [step, code] : notes) {
            CNoteChunk* head = doc().Chord(measure, x, 0, kQuarter, {Word(step)})->GetNoteHeadAt(0);
            head->SetAccidental(code);
            heads.push_back(head);
            x += 0x700;
        }
        return heads;
    }
    std::vector<CMeasure*> AllMeasures() {
        std::vector<CMeasure*> all;
        for (int i = 0; i < part->GetSystemCount(); ++i)
            all.push_back(M(i));
        return all;
    }
    // One run as the sheet makes it: one undo step around the engine.
    void Run(std::vector<CMeasure*> measures, const CTransposer::Options& options, int x, int y) {
        CTransposer transposer(std::move(measures), options);
        doc().recorder.Begin(kCaptionTranspose);
        transposer.Run(doc().recorder, x, y, false);
        doc().recorder.End();
    }
    static CTransposer::Options KeyChange(int from, int to) {
        CTransposer::Options o;
        o.oldKey = from;
        o.newKey = to;
        o.mode = kModeKey;
        return o;
    }
    static CTransposer::Options Shift(int strategy, int key = 0) {
        CTransposer::Options o;
        o.oldKey = o.newKey = key;
        o.mode = kModePitch;
        o.strategy = strategy;
        return o;
    }
    static int KeyOf(const CMeasure* m) {
        const CKeySignatureChunk* k = m->GetKeySignature();
        return !k ? 0 : k->GetKind() == CKeySignatureChunk::kFlats ? -k->GetCount() : k->GetCount();
    }

    std::unique_ptr<midifix::MidiDocument> docHolder;
    CPart* part = nullptr;
};

// The Part's intervals: the keys give the interval when the notes move; the same key gives an octave up
// or down, or nothing.
TEST(TransposeInterval, FromTheKeysOrTheMode) {
    const struct {
        int mode, from, to, direction, amount, semitones, steps;
    } cases[] = {
        {kModeKey, 0, 2, kUp, 2, 2, 1},          {kModeKey, 0, 2, kClosest, 2, 2, 1},
        {kModeKey, 0, -2, kClosest, -2, -2, -1}, {kModeKey, 0, -2, kUp, -2, 10, 6},
        {kModeKey, 0, -2, kDown, -2, -2, -1},    {kModeKey, 0, 0, kUp, 0, 12, 7},
        {kModeKey, 0, 0, kDown, 0, -12, -7},     {kModeKey, 0, 0, kNone, 0, 0, 0},
        {kModeKey, 0, 7, kClosest, 7, 1, 0},     {kModeKey, 0, 7, kUp, 7, 13, 7},
        {kModeKey, 0, -7, kUp, -7, 11, 7},       {kModeKey, 0, -7, kClosest, -7, -1, 0},
        {kModeKey, 0, 1, kClosest, 1, -5, -3},   {kModeKey, -7, 5, kUp, 12, 12, 6},
        {kModeKey, 0, 2, kNone, 2, 0, 0},        {kModePitch, 0, 0, kNone, 1, 1, 0},
        {kModePitch, 0, 0, kNone, -12, -12, -7}, {kModePitch, 0, 0, kNone, 6, 6, 3},
        {kModeClef, 0, 0, kNone, -1, -12, -7},   {kModeClef, 0, 0, kNone, 2, 24, 14},
    };
    for (const auto& c : cases) {
        CTransposeContext target, source;
        for (CTransposeContext* ctx : {&target, &source}) {
            ctx->mode = c.mode;
            ctx->keyA = c.from;
            ctx->keyB = c.to;
        }
        CTransposeContext::ComputeInterval(target, source, c.direction, c.amount);
        EXPECT_EQ(target.semitones, c.semitones)
            << c.mode << " " << c.from << "->" << c.to << " " << c.direction;
        EXPECT_EQ(target.steps, c.steps) << c.mode << " " << c.from << "->" << c.to << " " << c.direction;
    }
}

// Single notes through MapPitch: the accidental the line or space needs, respelled with the key's link.
TEST(TransposeMapPitch, SpellingsOfTheParts) {
    const int E4 = 128, F4 = 129, B4 = 132, C5 = 133, C4 = 126;
    const struct {
        const char* what;
        int mode, from, to, direction, amount, strategy, byte;
        uint8_t code;
        int wantByte;
        uint8_t wantCode;
        int sourceClef = 1, targetClef = 1;
    } cases[] = {
        {"C to D: F becomes G", kModeKey, 0, 2, kUp, 2, 0, F4, kNo, F4 + 1, kNo},
        {"C to D: B becomes C sharp from the key", kModeKey, 0, 2, kUp, 2, 0, B4, kNo, C5, kNo},
        {"C to D: F sharp becomes G sharp", kModeKey, 0, 2, kUp, 2, 0, F4, kSh, F4 + 1, kSh},
        {"C to G, notes kept: F takes a natural", kModeKey, 0, 1, kNone, 1, 0, F4, kNo, F4, kNat},
        {"+1 keeping line and space: E sharp", kModePitch, 0, 0, kNone, 1, 0, E4, kNo, E4, kSh},
        {"+1 linked to the key: F", kModePitch, 0, 0, kNone, 1, 1, E4, kNo, F4, kNo},
        {"-1 linked to the key: C flat is B", kModePitch, 0, 0, kNone, -1, 1, C5, kNo, B4, kNo},
        {"-1 keeping line and space: C flat", kModePitch, 0, 0, kNone, -1, 0, C5, kNo, C5, kFl},
        {"+1 on E sharp linked to the key: F sharp", kModePitch, 0, 0, kNone, 1, 1, E4, kSh, F4, kSh},
        {"-1 on a flat: a double flat kept", kModePitch, 0, 0, kNone, -1, 0, B4, kFl, B4, kDFl},
        {"C to C sharp closest: C sharp", kModeKey, 0, 7, kClosest, 7, 0, C4, kNo, C4, kNo},
        {"treble to bass: E4 on the second ledger line", kModeClef, 0, 0, kNone, 0, 0, E4, kNo, 140, kNo, 1,
         2},
        {"treble to bass an octave down: E3", kModeClef, 0, 0, kNone, -1, 0, E4, kNo, 133, kNo, 1, 2},
    };
    for (const auto& c : cases) {
        CTransposeContext target, source;
        for (CTransposeContext* ctx : {&target, &source}) {
            ctx->mode = c.mode;
            ctx->keyA = c.from;
            ctx->keyB = c.to;
        }
        source.clef = c.sourceClef;
        target.clef = c.targetClef;
        CTransposeContext::ComputeInterval(target, source, c.direction, c.amount);
        source.FillAlterations(source.keyA);
        target.FillAlterations(target.keyB);
        const auto mapped = CTransposeContext::MapPitch(target, source, c.byte, c.code, c.strategy);
        ASSERT_TRUE(mapped) << c.what;
        EXPECT_EQ(mapped->positionByte, c.wantByte) << c.what;
        EXPECT_EQ(mapped->accidental, c.wantCode) << c.what;
    }
}

// Every key change up and down from C, G, F, B flat, F sharp and C flat major: the measure's key
// signature is the new key; the major scale is spelt in the new key without accidentals; the relative
// minor's tonic lies in it too, and its raised seventh and the major's lowered second keep an explicit
// accidental (double sharps and double flats where the new key needs them); every note sounds the
// interval between the tonics higher or lower.
TEST_F(Transposing, EveryKeyChangeUpAndDownFromSixKeys) {
    for (int from : {0, 1, -1, -2, 6, -7}) {
        for (int to = -7; to <= 7; ++to) {
            for (int direction : {kUp, kDown}) {
                Make(1, from);
                const int tonicS = TonicLetter(from), tonicT = TonicLetter(to);
                const int eS = 35 + tonicS;
                std::vector<std::pair<int, uint8_t>> notes;
                for (int i = 0; i < 7; ++i)
                    notes.push_back({eS + i, kNo});
                // The relative minor's leading tone (degree 4 an octave up, raised) and the lowered 2nd.
                const int leading = eS + 11, lowered = eS + 8;
                notes.push_back({leading, Written(SignatureAlteration(from, leading % 7) + 1)});
                notes.push_back({lowered, Written(SignatureAlteration(from, lowered % 7) - 1)});
                std::vector<CNoteChunk*> heads = Notes(M(0), notes);
                doc().Finish();
                std::vector<int> keysBefore;
                for (CNoteChunk* h : heads)
                    keysBefore.push_back(h->GetMidiKey());

                Run({M(0)}, KeyChange(from, to), to - from, direction);

                const int up = ((tonicT - tonicS) % 7 + 7) % 7;
                const int steps = direction == kUp ? (up == 0 ? 7 : up) : -(up == 0 ? 7 : 7 - up);
                const int eT = eS + steps;
                const int shift =
                    Pitch(eT, SignatureAlteration(to, tonicT)) - Pitch(eS, SignatureAlteration(from, tonicS));
                const std::string what =
                    std::to_string(from) + " to " + std::to_string(to) + (direction == kUp ? " up" : " down");
                EXPECT_EQ(KeyOf(M(0)), to) << what;
                for (int i = 0; i < 9; ++i) {
                    const int wantStep = i < 7 ? eT + i : i == 7 ? eT + 11 : eT + 8;
                    uint8_t wantCode = kNo;
                    if (i == 7)
                        wantCode = Written(SignatureAlteration(to, wantStep % 7) + 1);
                    else if (i == 8)
                        wantCode = Written(SignatureAlteration(to, wantStep % 7) - 1);
                    EXPECT_EQ(StepOfWord(heads[size_t(i)]->GetHeight()), wantStep) << what << " note " << i;
                    EXPECT_EQ(heads[size_t(i)]->GetAccidental(), wantCode) << what << " note " << i;
                    EXPECT_EQ(heads[size_t(i)]->GetMidiKey(), keysBefore[size_t(i)] + shift)
                        << what << " note " << i;
                }
            }
        }
    }
}

// A chord symbol's root and bass move with the key: up a whole tone in sharps, down in flats.
TEST_F(Transposing, ChordSymbolMovesWithItsBassNote) {
    const struct {
        int to, direction;
        const char* want;
    } cases[] = {
        {2, kUp, "G#m7b5/D"}, {-2, kDown, "Em7b5/Bb"}, {-5, kUp, "Gm7b5/Db"}, {0, kNone, "F#m7b5/C"}};
    for (const auto& c : cases) {
        Make(1, 0);
        auto made = std::make_unique<CGuitarChordChunk>(TakeNextId(doc().counter));
        CGuitarChordData chord;
        chord.root = 4 | CGuitarChordData::kSharp; // F sharp
        chord.bass = 1;                            // C
        chord.SetQuality("m");
        chord.SetExtension1("7");
        chord.SetExtension2("b5");
        made->SetChordData(chord);
        made->SetPosition(0x100);
        CGuitarChordChunk* symbol = made.get();
        M(0)->AddChunkDirect(std::move(made));
        ASSERT_EQ(FormatChordName(symbol->Chord(), false), "F#m7b5/C");
        doc().Finish();
        Run({M(0)}, KeyChange(0, c.to), c.to, c.direction);
        EXPECT_EQ(FormatChordName(symbol->Chord(), false), c.want) << c.to;
    }
    // The letters alone: F sharp up a whole tone is A flat in flats, G sharp in sharps.
    EXPECT_EQ(TransposeLetter(4 | CGuitarChordData::kSharp, 2, -1), 6 | CGuitarChordData::kFlat);
    EXPECT_EQ(TransposeLetter(4 | CGuitarChordData::kSharp, 2, 0), 5 | CGuitarChordData::kSharp);
    EXPECT_EQ(TransposeLetter(0, 2, 0), 0) << "no bass";
}

// A small G major piece: a chord, accidentals, a tie across the barline, a rest.
class TransposingPiece : public Transposing {
protected:
    void SetUp() override {
        Make(3, 1);
        doc().Chord(M(0), 0x100, 0, kQuarter, {Word(37), Word(39), Word(41)});                     // E G B
        doc().Chord(M(0), 0x1000, 0, kQuarter, {Word(38)})->GetNoteHeadAt(0)->SetAccidental(kNat); // F
        doc().Chord(M(0), 0x2000, 0, kQuarter, {Word(40)})->GetNoteHeadAt(0)->SetAccidental(kFl);  // A flat
        tiedFrom = doc().Chord(M(0), 0x6000, 0, kQuarter, {Word(36)});
        tiedTo = doc().Chord(M(1), 0x100, 0, kQuarter, {Word(36)});
        doc().Rest(M(1), 0x2000, 0, kQuarter);
        outside = doc().Chord(M(2), 0x100, 0, kQuarter, {Word(38)})->GetNoteHeadAt(0);
        doc().Tie(tiedFrom, tiedTo);
        doc().Finish();
    }
    // The MIDI model takes the score's changes, as the document has it do after each step.
    std::vector<int32_t> Pitches() {
        doc().midi.FlushScoreChanges();
        return doc().SortedPitches();
    }
    CStemChunk* tiedFrom = nullptr;
    CStemChunk* tiedTo = nullptr;
    CNoteChunk* outside = nullptr;
};

// Up a major second (G to A major) and down again (A to G major) gives the score's bytes back; the
// one undo step of each run restores the bytes before it; the MIDI sounds every note a whole tone higher.
TEST_F(TransposingPiece, UpAndDownAWholeToneGivesTheBytesBackAndEachRunIsOneUndoStep) {
    const auto original = doc().Save();
    const std::vector<int32_t> before = Pitches();
    Run(AllMeasures(), KeyChange(1, 3), 2, kUp);
    const auto up = doc().Save();
    EXPECT_NE(up, original);
    EXPECT_EQ(KeyOf(M(0)), 3);
    std::vector<int32_t> moved = before;
    for (int32_t& p : moved)
        p += 2;
    EXPECT_EQ(Pitches(), moved) << "the MIDI follows";
    EXPECT_EQ(tiedFrom->GetNoteHeadAt(0)->GetHeight(), tiedTo->GetNoteHeadAt(0)->GetHeight())
        << "the tied note follows the note it is tied to";
    EXPECT_FALSE(M(1)->GetOwnKeySignature()) << "the measures after the first keep taking its key";

    Run(AllMeasures(), KeyChange(3, 1), -2, kDown);
    EXPECT_EQ(doc().Save(), original);
    EXPECT_EQ(Pitches(), before);

    ASSERT_TRUE(doc().history.Undo());
    EXPECT_EQ(doc().Save(), up);
    ASSERT_TRUE(doc().history.Undo());
    EXPECT_EQ(doc().Save(), original);
    EXPECT_EQ(Pitches(), before);
    ASSERT_TRUE(doc().history.Redo());
    EXPECT_EQ(doc().Save(), up);
}

// A chromatic shift leaves the key signatures alone and moves the sounding pitches by the half steps.
TEST_F(TransposingPiece, AShiftMovesTheSoundingPitchesAndKeepsTheKey) {
    const std::vector<int32_t> before = Pitches();
    for (int halfSteps : {3, -1, 12, -12}) {
        Run(AllMeasures(), Shift(kKeepLineSpace, 1), halfSteps, kNone);
        std::vector<int32_t> want = before;
        for (int32_t& p : want)
            p += halfSteps;
        EXPECT_EQ(Pitches(), want) << halfSteps;
        EXPECT_EQ(KeyOf(M(0)), 1);
        ASSERT_TRUE(doc().history.Undo());
        EXPECT_EQ(Pitches(), before);
    }
}

// Only the chosen measures move; the measure after them keeps the key it had.
TEST_F(TransposingPiece, TheRangeEndsWhereItIsChosen) {
    const int32_t outsideHeight = outside->GetHeight();
    const int outsideKey = outside->GetMidiKey();
    Run({M(0)}, KeyChange(1, 4), 3, kUp);
    EXPECT_EQ(KeyOf(M(0)), 4);
    EXPECT_EQ(KeyOf(M(1)), 1) << "the next measure keeps G major";
    EXPECT_EQ(KeyOf(M(2)), 1);
    EXPECT_EQ(outside->GetHeight(), outsideHeight);
    EXPECT_EQ(outside->GetMidiKey(), outsideKey);
}

// Six sharps shifted by three fifths is three flats; a shift past seven flats wraps the other way.
TEST_F(Transposing, KeySignaturesWrapPastSevenAccidentals) {
    const struct { int from, amount, want; } cases[] = {{6, 3, -3}, {-6, -3, 3}, {7, 0, 7}, {-7, 14, 7}};
    for (const auto& c : cases) {
        Make(1, c.from);
        doc().Finish();
        Run({M(0)}, KeyChange(c.from, c.from + c.amount), c.amount, kNone);
        EXPECT_EQ(KeyOf(M(0)), c.want) << c.from << " + " << c.amount;
    }
}

// Clef mode, treble to bass: the notes keep their pitch, re-placed for the new clef set in every measure.
TEST_F(Transposing, ClefChangeKeepsThePitches) {
    Make(2, 0);
    CNoteChunk* e4 = doc().Chord(M(0), 0x100, 0, kQuarter, {Word(37)})->GetNoteHeadAt(0);
    CNoteChunk* c4 = doc().Chord(M(1), 0x100, 0, kQuarter, {Word(35)})->GetNoteHeadAt(0);
    doc().Finish();
    const int e4Key = e4->GetMidiKey(), c4Key = c4->GetMidiKey();
    CTransposer::Options o;
    o.mode = kModeClef;
    o.oldClef = 1;
    Run(AllMeasures(), o, CClefChunk::kBassType, 0);
    EXPECT_EQ(M(0)->GetClefAt(0)->GetType(), CClefChunk::kBassType);
    EXPECT_EQ(M(1)->GetClefAt(0)->GetType(), CClefChunk::kBassType);
    EXPECT_EQ(e4->GetHeight() & 0xFFFF, 0x8000 + 12) << "the second ledger line above the bass staff";
    EXPECT_EQ(e4->GetMidiKey(), e4Key);
    EXPECT_EQ(c4->GetMidiKey(), c4Key);
}

// With "Move rests" a rest moves with the music; with "Adjust Stems" a stem of a one-voice measure turns
// when its notes cross the middle line.
TEST_F(Transposing, RestsAndStemsFollowWhenAsked) {
    for (const bool asked : {false, true}) {
        Make(2, 0);
        CStemChunk* stem = doc().Chord(M(0), 0x100, 0, kQuarter, {Word(40)}); // A4, below the middle line
        stem->SetStemLength(CStemChunk::kDefaultStemLength);                  // up
        CRestChunk* rest = doc().Rest(M(0), 0x2000, 0, kQuarter);
        const int32_t restHeight = rest->GetHeight();
        doc().Finish();
        CTransposer::Options o = KeyChange(0, 0);
        o.moveRests = asked;
        o.adjustStems = asked;
        // The same key an octave up: every position moves seven steps.
        Run(AllMeasures(), o, 0, kUp);
        EXPECT_EQ(StepOfWord(stem->GetNoteHeadAt(0)->GetHeight()), 47);
        EXPECT_EQ(rest->GetHeight(), asked ? restHeight + 7 : restHeight) << asked;
        EXPECT_EQ(stem->GetStemLength() < 0, asked) << "the stem turns down only when asked";
    }
}

} // namespace
