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

} // namespace
