/*
 * Transposes the music of a list of measures by key, by half steps or into another clef, with
 * every change going through the undo recorder. Run sets up a source and a target context,
 * WalkMeasure carries the clef, keys and accidentals of both through each measure, and MapPitch
 * turns one staff position into another. Signatures and clefs are rewritten only after the walk,
 * because the walk reads the old ones. The contexts keep state from one measure to the next, so
 * the measures must come in playing order within a staff.
 */
#include "editing/Transposer.h"

#include "midi/MidiMeasure.h"
#include "notation/ArcChunk.h"
#include "notation/ClefChunk.h"
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace {

// Position words: the staff's bottom line is 0x8000, so byte 128 of (word - 0x7F80).
constexpr int32_t kPositionBase = 0x7F80;
// A step byte of 128 (the bottom line) under the treble clef is step 37, the E of octave 4.
constexpr int kByteToStep = 91;
// Staff flags of a notehead or rest position word, and of a height word (shifted by a fraction byte).
constexpr int32_t kPositionFlags = 0x2F0000;
constexpr int32_t kHeightFlags = 0x2F000000;
// The lowest byte of a height word is finer than a staff step; HeightWord carries it over
// unchanged.
constexpr int32_t kHeightFraction = 0xFF;
// Ties curve below for heads at or below the middle line.
constexpr int32_t kMiddleLineWord = 0x8004;
// The mapping gives up after this many steps toward the wanted pitch.
constexpr int kMaxSearchSteps = 12;
// Half steps above C of the letters C to B, indexed by degree 0 to 6.
constexpr int kDegreeSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// Degrees in the order sharps and flats join a key signature.
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
// The sharp order read backwards: the first flat falls on degree 6 (B), the last on degree 3 (F).
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};
// Diatonic steps of a chromatic shift of 0..12 half steps.
constexpr int kStepsOfHalfSteps[13] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};

// Division in C++ rounds toward zero, but steps below octave 0 need rounding down: step -1 by 7
// gives -1 here, not 0, and FloorMod then gives degree 6. The divisor must be positive.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int FloorMod(int a, int b) {
    return a - b * FloorDiv(a, b);
}
int Degree(int step) {
    return FloorMod(step, 7);
}

} // namespace

namespace transpose {

// Diatonic steps between what a staff position means under this clef and under the treble clef.
// The bottom line is step 37 in treble and 37 - 12 = 25, a G, in bass.
int ClefOffset(int clefKind) {
    switch (clefKind) {
    case 2:
        return -12; // bass
    case 3:
        return -4; // mezzo-soprano
    case 4:
        return -6; // alto
    case 5:
        return -8; // tenor
    case 6:
        return 7; // treble an octave higher
    case 7:
        return -7; // treble an octave lower
    case 8:
        return -5; // bass an octave higher
    case 9:
        return -19; // bass an octave lower
    default:
        return 0; // treble, percussion, none
    }
}

int StepOfByte(int positionByte, int clefKind) {
    return positionByte - kByteToStep + ClefOffset(clefKind);
}

// Step 37 gives 12 * 5 + 4 = 64, the MIDI number of the E above middle C; the alteration adds its
// half steps on top.
int StepPitch(int step, int alteration) {
    return 12 * FloorDiv(step, 7) + kDegreeSemitones[Degree(step)] + alteration;
}

// With two sharps the first two entries of the order, degrees 3 and 0, give 1 and the other
// degrees 0. Counts beyond seven are treated as seven.
int KeyAlteration(int fifths, int degree) {
    const int count = std::min(std::abs(fifths), 7);
    const int* order = fifths > 0 ? kSharpOrder : kFlatOrder;
    for (int i = 0; i < count; ++i)
        if (order[i] == degree)
            return fifths > 0 ? 1 : -1;
    return 0;
}

// Only the sharp side is wrapped: 8 becomes -4, while -9 stays -9. FoldFifths brings both sides
// into -7 to 7.
int WrapFifths(int fifths) {
    return fifths > 7 ? FloorMod(fifths + 7, 12) - 7 : fifths;
}

int FoldFifths(int fifths) {
    while (fifths > 7)
        fifths -= 12;
    while (fifths < -7)
        fifths += 12;
    return fifths;
}

// Zero and values outside -2 to 2 both come out as a natural, so the caller must keep the
// alteration in range.
uint8_t AccidentalOfAlteration(int alteration) {
    switch (alteration) {
    case -2:
        return accidental::kDoubleFlat;
    case -1:
        return accidental::kFlat;
    case 1:
        return accidental::kSharp;
    case 2:
        return accidental::kDoubleSharp;
    default:
        return accidental::kNatural;
    }
}

// Keys, mode, spelling and the alteration table are left as they were; Run and WalkMeasure set
// them.
void CTransposeContext::Reset() {
    clef = CClefChunk::kTrebleType;
    semitones = 0;
    steps = 0;
}

// Overwrites accidentals noted earlier too, which is how a new measure starts with the key
// signature alone.
void CTransposeContext::FillAlterations(int fifths) {
    for (int step = 0; step < kTableSteps; ++step)
        alterations[size_t(step)] = static_cast<int8_t>(KeyAlteration(fifths, Degree(step)));
}

// Steps outside the table read as unaltered, and SetAlterationAt ignores them, so extreme
// positions do no harm to the array.
int CTransposeContext::AlterationAt(int step) const {
    return step >= 0 && step < kTableSteps ? alterations[size_t(step)] : 0;
}

void CTransposeContext::SetAlterationAt(int step, int alteration) {
    if (step >= 0 && step < kTableSteps)
        alterations[size_t(step)] = static_cast<int8_t>(alteration);
}

// Works out the interval in half steps and diatonic steps and stores it in both contexts.
// Different keys with a direction take precedence over the mode; otherwise the amount decides, or
// a direction alone means a whole octave.
void CTransposeContext::ComputeInterval(CTransposeContext& target, CTransposeContext& source, int direction,
                                        int amount) {
    // Folding replaces a key of more than seven accidentals by its enharmonic twin, for example 8
    // sharps by 4 flats. The spelling moves by the same 12 fifths so that chord names follow the
    // folded key.
    const int folded = FoldFifths(target.keyB);
    target.spelling += folded - target.keyB;
    target.keyB = folded;
    source.keyB = FoldFifths(source.keyB);
    int s = 0;
    int d = 0;
    if (direction != kNone && target.keyB != target.keyA) {
        // Each fifth is four steps and seven half steps; the keys give the interval between the tonics.
        const int fifths = target.keyB - target.keyA;
        // From C to G is one fifth: d = 4 and s = 7. Upward it stays so, while downward and
        // closest both take off an octave and give s = -5, d = -3.
        d = FloorMod(4 * fifths, 7);
        s = FloorMod(7 * fifths, 12);
        // The two remainders are taken apart and can land an octave from each other. C to C flat
        // is -7 fifths: d = 0 and s = 11, which must become -1.
        if (d == 0 && s > 9)
            s -= 12;
        // The opposite case: D flat to C sharp is 12 fifths, with d = 6 and s = 0. Six steps up
        // that sound the same as an octave need s = 12.
        if (d > 5 && s <= 2)
            s += 12;
        if (direction == kDown) {
            s -= 12;
            d -= 7;
        } else if (direction == kClosest) {
            if (d < 4) {
                if (s > 6)
                    s -= 12;
            } else {
                s -= 12;
                d -= 7;
            }
        } else if (direction == kUp && d == 0) {
            // The same letter would otherwise stay in its octave, so an upward move is made a full
            // seven steps.
            s += 12;
            d = 7;
        }
    } else if (target.mode == kModePitch) {
        // More than an octave is cut to an octave, which also keeps the index into the 13-entry
        // step table valid.
        const int halfSteps = std::clamp(amount, -12, 12);
        s = halfSteps;
        d = kStepsOfHalfSteps[std::abs(halfSteps)] * (halfSteps < 0 ? -1 : 1);
        target.spelling = halfSteps;
    } else if (target.mode == kModeClef) {
        const int octaves = std::clamp(amount, -2, 2);
        s = 12 * octaves;
        d = 7 * octaves;
    } else if (direction == kDown) {
        s = -12;
        d = -7;
    } else if (direction == kUp) {
        s = 12;
        d = 7;
    }
    target.semitones = source.semitones = s;
    target.steps = source.steps = d;
}

// Finds the staff position and accidental in the target for one source position. It turns the
// position into a sounding pitch, shifts it by the interval, then looks for a letter near the
// expected step that gives this pitch. The result is empty when no letter is found or the position
// does not fit in a byte. Both contexts remember accidentals as a side effect, so notes must be
// passed in the order they are read.
std::optional<CTransposeContext::Mapped> CTransposeContext::MapPitch(CTransposeContext& target,
                                                                     CTransposeContext& source,
                                                                     int positionByte, uint8_t code,
                                                                     int strategy) {
    const int e = StepOfByte(positionByte, source.clef);
    // A note's own accidental stays in force for the rest of the measure.
    if (code != 0)
        source.SetAlterationAt(e, accidental::Alteration(code));
    const int f = StepPitch(e, source.AlterationAt(e)) + target.semitones;
    const auto result = [&target](int step, uint8_t written) -> std::optional<Mapped> {
        // The reverse of StepOfByte under the target clef: step 37 gives byte 128 in treble and 37
        // + 91 + 6 = 134 in alto.
        const int byte = step + kByteToStep - ClefOffset(target.clef);
        if (byte < 0 || byte > 255)
            return std::nullopt;
        return Mapped{byte, written};
    };
    // The accidental is entered in the target table first, so a later note on the same step in
    // this measure needs no second sign.
    const auto write = [&target, &result](int step, int alteration) {
        target.SetAlterationAt(step, alteration);
        return result(step, AccidentalOfAlteration(alteration));
    };
    int m = e + target.steps;
    int n = 0;
    bool near = false;
    for (int i = 0; i < kMaxSearchSteps && !near; ++i) {
        // No sign is needed when the key or an earlier accidental already gives the pitch. From C
        // to D major, E (64) must become 66; the next step F has its sharp from the key and
        // matches at once.
        if (StepPitch(m, target.AlterationAt(m)) == f)
            return result(m, accidental::kNone);
        // n is the alteration the plain letter would need. Beyond a double accidental the search
        // moves one letter toward the pitch and tries again.
        n = f - StepPitch(m, 0);
        if (n >= -2 && n <= 2)
            near = true;
        else
            m += n > 2 ? 1 : -1;
    }
    if (!near)
        return std::nullopt;
    // With n at 0 the letter is right but the target table alters it, so a natural is written.
    // Keeping line and space forbids changing the letter, whatever accidental that takes.
    if (n == 0 || strategy == kKeepLineSpace)
        return write(m, n);
    // Linking accidentals to the key: a double accidental, or a single one against the key or on a
    // letter that has a neighbour a half step away, goes to the neighbouring letter when that fits.
    const int degree = Degree(m);
    const bool upperOfHalfStep = degree == 0 || degree == 3; // C, F
    const bool lowerOfHalfStep = degree == 2 || degree == 6; // E, B
    const int keyB = target.keyB;
    // In a key with flats an F that needs a sharp (n = 1) tries G instead.
    int other = m;
    if (n == 2 || (n == 1 && (keyB < 0 || lowerOfHalfStep)))
        other = m + 1;
    else if (n == -2 || (n == -1 && (keyB > 0 || upperOfHalfStep)))
        other = m - 1;
    if (other != m) {
        if (StepPitch(other, target.AlterationAt(other)) == f)
            return result(other, accidental::kNone);
        const int n2 = f - StepPitch(other, 0);
        // The neighbour is taken when it needs no sign or one that suits the key, or when the
        // first letter sat on a half step. For F sharp in F major, G gives n2 = -1 with keyB = -1,
        // so G flat is written.
        const bool take = n2 == 0 || (n2 == 1 && keyB >= 0) || (n2 == -1 && keyB <= 0) ||
                          (n == -1 && upperOfHalfStep) || (n == 1 && lowerOfHalfStep);
        if (take && n2 >= -2 && n2 <= 2)
            return write(other, n2);
    }
    return write(m, n);
}

// Moves a chord letter by half steps and names the result from a sharp or flat table, chosen by
// the sign of the spelling. B flat is 10; two half steps up make 12, which wraps to 0, a C. A byte
// without a letter from 1 to 7 comes back unchanged.
uint8_t TransposeLetter(uint8_t note, int semitones, int spelling) {
    const int letter = note & CGuitarChordData::kLetterMask;
    if (letter < 1 || letter > 7)
        return note;
    int v = kDegreeSemitones[letter - 1];
    const uint8_t marks = note & (CGuitarChordData::kSharp | CGuitarChordData::kFlat);
    if (marks == CGuitarChordData::kSharp)
        ++v;
    else if (marks == CGuitarChordData::kFlat)
        --v;
    v = FloorMod(v + semitones, 12);
    // Letter (1 = C) and accidental of each pitch class, in sharps and in flats.
    static constexpr uint8_t kS = CGuitarChordData::kSharp;
    static constexpr uint8_t kF = CGuitarChordData::kFlat;
    static constexpr uint8_t kSharpNames[12] = {1, 1 | kS, 2, 2 | kS, 3, 4, 4 | kS, 5, 5 | kS, 6, 6 | kS, 7};
    static constexpr uint8_t kFlatNames[12] = {1, 2 | kF, 2, 3 | kF, 3, 4, 5 | kF, 5, 6 | kF, 6, 7 | kF, 7};
    return spelling >= 0 ? kSharpNames[v] : kFlatNames[v];
}

// Reports whether the record differs from before, so that the caller can skip an undo step for a
// chord that kept its name.
bool TransposeChord(CGuitarChordData& chord, int semitones, int spelling) {
    const CGuitarChordData before = chord;
    if (chord.root != 0)
        chord.root = TransposeLetter(chord.root, semitones, spelling);
    if (chord.bass != 0)
        chord.bass = TransposeLetter(chord.bass, semitones, spelling);
    return !(chord == before);
}

} // namespace transpose

using namespace transpose;

namespace {

// Tie chains longer than this are damaged (a loop); the walk stops.
constexpr int kMaxTieChain = 10000;

// 0x8000 - 0x7F80 is 128, the bottom line. The first mask removes the flag bits above the low 16,
// which HeightWord and the callers put back.
int PositionByte(int32_t word) {
    return static_cast<int>(static_cast<uint32_t>((word & 0xFFFF) - kPositionBase) & 0xFF);
}
// Height words hold the position word above a fraction byte.
int HeightByte(int32_t word) {
    return PositionByte(static_cast<int32_t>((static_cast<uint32_t>(word) >> 8) & 0xFFFF));
}
// Byte 130 gives 0x8002, shifted to 0x800200, with the flags and the fraction of the old word
// added.
int32_t HeightWord(int32_t oldWord, int positionByte) {
    return (oldWord & (kHeightFlags | kHeightFraction)) | ((kPositionBase + positionByte) << 8);
}

// The key in fifths a measure is in: negative for flats, 0 without a key signature.
int KeyOf(const CMeasure& measure) {
    const CKeySignatureChunk* key = measure.GetKeySignature();
    if (!key)
        return 0;
    return key->GetKind() == CKeySignatureChunk::kFlats ? -key->GetCount() : key->GetCount();
}

int ClefKindAtStart(const CMeasure& measure) {
    const CClefChunk* clef = measure.GetClefAt(0);
    return clef ? clef->GetType() : CClefChunk::kTrebleType;
}

// The key-signature chains of the staves the measures are on, linked again (the clefs stay as they are:
// relinking every staff's clefs costs more than the whole transposition of a long score).
void LinkKeySignatures(const std::vector<CMeasure*>& measures) {
    // Many measures share a staff; the set makes each staff relink once.
    std::set<CStaff*> staves;
    for (CMeasure* measure : measures)
        if (CStaff* staff = measure->GetStaff())
            staves.insert(staff);
    for (CStaff* staff : staves)
        staff->LinkKeySignatures();
}

// Flips a stem so that heads at or below the middle line have a positive length and higher ones a
// negative length. INT32_MIN is turned away first because it can't be negated.
void AdjustStem(COperationRecorder& recorder, CStemChunk& stem) {
    const int32_t middle = height::Step(stem.GetMiddleHeight());
    const int32_t length = stem.GetStemLength();
    if (length == INT32_MIN)
        return;
    if ((length < 0 && middle <= kMiddleLineWord) || (length > 0 && middle > kMiddleLineWord))
        stem.SetStemHeightWithUndo(&recorder, -length);
}

} // namespace

CTransposer::CTransposer(std::vector<CMeasure*> measures, const Options& options)
    : measures_(std::move(measures)), options_(options) {
    // Nulls go here because the walk and the signature passes dereference the entries without a
    // check.
    measures_.erase(std::remove(measures_.begin(), measures_.end(), nullptr), measures_.end());
}

CTransposer::~CTransposer() = default;

void CTransposer::SetSpellings(int amount) {
    source_.spelling = 0;
    target_.spelling = WrapFifths(amount);
}

// The meaning of x and y depends on the mode: for clefs x is the new clef and y the octaves,
// otherwise x is the amount and y the direction. The return value is 1 in every case.
int CTransposer::Run(COperationRecorder& recorder, int x, int y, bool ask) {
    const int mode = options_.mode;
    const int direction = mode == kModeClef ? kNone : y;
    const int amount = mode == kModeClef ? y : x;
    source_.Reset();
    target_.Reset();
    if (mode == kModeClef)
        target_.clef = x;
    target_.spelling = WrapFifths(amount);
    for (CTransposeContext* c : {&source_, &target_}) {
        c->keyA = options_.oldKey;
        c->keyB = options_.newKey;
        c->mode = mode;
    }
    source_.clef = options_.oldClef;
    // This may fold keyB, so the tables are filled after it. The source table holds the old key
    // and the target table the new one.
    CTransposeContext::ComputeInterval(target_, source_, direction, amount);
    source_.FillAlterations(source_.keyA);
    target_.FillAlterations(target_.keyB);
    stemsToAdjust_.clear();
    // MapStem looks up here whether the second note of a tie is being transposed too.
    selected_ = std::set<const CMeasure*>(measures_.begin(), measures_.end());
    for (CMeasure* measure : measures_)
        WalkMeasure(recorder, *measure, direction, amount, ask);
    if (mode == kModeKey)
        ShiftKeySignatures(recorder, amount);
    else if (mode == kModeClef)
        SetClefs(recorder, x);
    LinkKeySignatures(measures_);
    // Stems put aside by MapStem wait until all measures are walked, because a tied head may get
    // its final position from a note in a later measure.
    if (options_.adjustStems)
        for (CStemChunk* stem : stemsToAdjust_)
            AdjustStem(recorder, *stem);
    stemsToAdjust_.clear();
    return 1;
}

void CTransposer::WalkMeasure(COperationRecorder& recorder, CMeasure& measure, int direction, int amount,
                              bool ask) {
    const int mode = options_.mode;
    // Accidentals last only to the barline, so both tables return to the plain key for each
    // measure.
    source_.FillAlterations(source_.keyA);
    target_.FillAlterations(target_.keyB);
    const auto takeClef = [&](int clef) {
        source_.clef = clef;
        CTransposeContext::ComputeInterval(target_, source_, direction, amount);
        // Outside clef mode the music stays in the clef it is in, so the target follows the
        // source. In clef mode the target keeps the clef set by Run.
        if (mode != kModeClef)
            target_.clef = clef;
        SetSpellings(amount);
    };
    takeClef(ClefKindAtStart(measure));
    // The key signature starting here sets the keys for this measure and the ones after it.
    if (measure.GetOwnKeySignature()) {
        const int a = KeyOf(measure);
        for (CTransposeContext* c : {&source_, &target_}) {
            c->keyA = a;
            // In key mode 3 sharps and an amount of 6 give 9, which ComputeInterval folds to 3
            // flats. In the other modes the key stays the same.
            c->keyB = mode == kModeKey ? a + amount : a;
        }
        CTransposeContext::ComputeInterval(target_, source_, direction, amount);
        // Set again after ComputeInterval, which changes the spelling itself. Chords in a measure
        // with its own signature are spelled for the resulting key.
        target_.spelling = WrapFifths(mode == kModePitch ? a : a + amount);
        source_.FillAlterations(source_.keyA);
        target_.FillAlterations(target_.keyB);
    }
    // With several voices the stem direction keeps the voices apart, so stems are turned only
    // where one voice is used.
    const bool adjustHere = options_.adjustStems && measure.CountUsedVoices() == 1;
    const auto mapHeight = [&](int32_t word) -> std::optional<int32_t> {
        const auto mapped =
            CTransposeContext::MapPitch(target_, source_, HeightByte(word), 0, options_.strategy);
        if (!mapped)
            return std::nullopt;
        return HeightWord(word, mapped->positionByte);
    };
    // The loop runs over its own list of pointers, so a change to the measure's chunk list during
    // an edit does not upset the iteration.
    std::vector<CMeasureChunk*> chunks;
    chunks.reserve(measure.Chunks().size());
    for (const auto& chunk : measure.Chunks())
        chunks.push_back(chunk.get());
    for (CMeasureChunk* chunk : chunks) {
        const uint32_t tag = chunk->GetTag();
        if (tag == kTagClef) {
            takeClef(static_cast<CClefChunk*>(chunk)->GetType());
        } else if (tag == kTagGuitarChord) {
            auto* chord = static_cast<CGuitarChordChunk*>(chunk);
            if (mode == kModeKey && options_.transposeSymbols) {
                CGuitarChordData record = chord->Chord();
                if (TransposeChord(record, target_.semitones, target_.spelling)) {
                    chord->SetChordWithUndo(&recorder, record, chord->GetStyle());
                    // The chord library is loaded at the first chord that changes and kept for the
                    // later ones, so a score without such chords never pays for it.
                    if (!library_) {
                        library_ = std::make_unique<CGuchLibrary>();
                        library_->Load();
                    }
                    chord->FitFromLibrary(&recorder, ask ? CGuitarChordChunk::kFitAskWhenMissing : 0,
                                          *library_);
                }
            }
            if (const auto word = mapHeight(chord->GetHeight()); word && *word != chord->GetHeight())
                chord->SetHeightWithUndo(&recorder, *word);
        } else if (tag == kTagSlurBegin || tag == kTagSlurEnd) {
            // A slur's two ends share one data object, and each end is moved separately when its
            // own chunk is met. An end in a measure outside the range keeps its height.
            auto* arc = dynamic_cast<CArcChunkData*>(static_cast<CLongChunkEnd*>(chunk)->GetData());
            if (!arc)
                continue;
            const bool atStart = tag == kTagSlurBegin;
            const int32_t old = arc->GetEndHeight(atStart);
            if (const auto word = mapHeight(old); word && *word != old)
                arc->SetEndHeightWithUndo(&recorder, atStart, *word);
        } else if (tag == kTagVerticalEvent) {
            auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
            if (!event)
                continue;
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                CDurationChunk* voice = event->GetVoiceChunk(slot);
                if (auto* stem = dynamic_cast<CStemChunk*>(voice)) {
                    // -1 stands for every voice; otherwise only the stem in the matching slot
                    // moves.
                    if (options_.voice == -1 || options_.voice == slot)
                        MapStem(recorder, *stem, adjustHere);
                } else if (auto* rest = dynamic_cast<CRestChunk*>(voice); rest && options_.moveRests) {
                    const int32_t word = rest->GetHeight();
                    const auto mapped = CTransposeContext::MapPitch(target_, source_, PositionByte(word), 0,
                                                                    options_.strategy);
                    if (mapped)
                        rest->SetBasePitchWithUndo(&recorder, (word & kPositionFlags) |
                                                                  (kPositionBase + mapped->positionByte));
                }
            }
        }
    }
    if (auto* midi = dynamic_cast<CMidiMeasure*>(measure.GetMidiMeasure()))
        midi->QueueUpdate(true);
}

// Maps the heads of one stem, then settles its direction at once or puts it aside for the end of
// Run.
void CTransposer::MapStem(COperationRecorder& recorder, CStemChunk& stem, bool adjustNow) {
    bool marked = false;
    std::vector<CNoteChunk*> heads;
    for (const auto& head : stem.Noteheads())
        heads.push_back(head.get());
    for (CNoteChunk* head : heads) {
        // The first note of a tie takes the position of the note it is tied to when that one moves; the
        // accidental it needs in its own measure it takes here, since the tie sounds its pitch.
        if (head->GetOutgoingTie()) {
            marked = true;
            const CNoteChunk* next = head->GetTiedNext();
            const CStemChunk* nextStem = next ? next->GetStem() : nullptr;
            // When the tied note lies outside the range, neither note's pitch is touched here, so
            // the head keeps its accidental too.
            if (nextStem && selected_.count(nextStem->GetMeasure())) {
                const auto mapped =
                    CTransposeContext::MapPitch(target_, source_, PositionByte(head->GetHeight()),
                                                head->GetAccidental(), options_.strategy);
                if (mapped && mapped->accidental != head->GetAccidental())
                    head->SetAccidentalWithUndo(&recorder, mapped->accidental);
            }
            continue;
        }
        const int32_t word = head->GetHeight();
        const auto mapped = CTransposeContext::MapPitch(target_, source_, PositionByte(word),
                                                        head->GetAccidental(), options_.strategy);
        if (!mapped)
            continue;
        // The position is compared and stored with the old flag bits put back, while the tie test
        // below uses it without them, since flags would make it larger than the middle line.
        const int32_t position = kPositionBase + mapped->positionByte;
        if (const int32_t moved = (word & kPositionFlags) | position; moved != word)
            head->SetPositionWithUndo(&recorder, moved);
        if (mapped->accidental != head->GetAccidental())
            head->SetAccidentalWithUndo(&recorder, mapped->accidental);
        const int32_t below = position <= kMiddleLineWord ? 1 : 0;
        CTieChunkData* tie = head->GetIncomingTie();
        // Earlier heads of a chain were skipped above, so its last note sets the side for all
        // ties, walking back from each tie to its first note.
        for (int guard = 0; tie && guard < kMaxTieChain; ++guard) {
            if (tie->GetProperty(CTieChunkData::kPropertyBelow) != below)
                tie->ChangePropertyWithUndo(&recorder, CTieChunkData::kPropertyBelow, below);
            CNoteChunk* first = tie->GetFirstNote();
            tie = first ? first->GetIncomingTie() : nullptr;
        }
    }
    if (!adjustNow)
        return;
    if (marked)
        stemsToAdjust_.push_back(&stem);
    else
        AdjustStem(recorder, stem);
}

// Moves the signatures of the range by a number of fifths and gives the measure after it a
// signature where its key would otherwise change.
void CTransposer::ShiftKeySignatures(COperationRecorder& recorder, int amount) {
    const std::set<CMeasure*> selected(measures_.begin(), measures_.end());
    // A measure just after the range that takes its key from a measure in it keeps the key it had.
    struct Kept {
        CMeasure* measure;
        int key;
    };
    std::vector<Kept> kept;
    for (CMeasure* measure : measures_) {
        CMeasure* next = measure->GetNextSystemMeasure();
        // The key is noted before anything changes, since KeyOf would later return the shifted
        // one.
        if (next && !selected.count(next) && !next->GetOwnKeySignature())
            kept.push_back({next, KeyOf(*next)});
    }
    const auto setKey = [&recorder](CMeasure& measure, int key) {
        measure.SetKeySignature(recorder, std::abs(key),
                                key >= 0 ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, false);
    };
    // Going from last to first, each key is read before an entry earlier in the list is changed.
    for (auto it = measures_.rbegin(); it != measures_.rend(); ++it) {
        CMeasure* measure = *it;
        // A measure that takes its key from the one before it in the range follows that one's change;
        // a signature of its own would be drawn again.
        CMeasure* previous = measure->GetPreviousSystemMeasure();
        if (!measure->GetOwnKeySignature() && previous && selected.count(previous))
            continue;
        int b = KeyOf(*measure) + amount;
        // Brings the key back within seven accidentals: -8 becomes 4, and -20 gets 24 added and
        // also becomes 4. On the other side 8 becomes -4.
        if (b < -7)
            b += 12 + 12 * ((-8 - b) / 12);
        else if (b > 7)
            b -= 12 + 12 * ((b - 8) / 12);
        setKey(*measure, b);
    }
    // The links must be fresh before the keys are compared below. If the range went from 2 to 3
    // sharps, the measure after it now reads 3 and gets its own signature of 2.
    if (!kept.empty())
        LinkKeySignatures(measures_);
    for (const Kept& k : kept)
        if (KeyOf(*k.measure) != k.key)
            setKey(*k.measure, k.key);
}

// Gives the measures of the range the new starting clef and restores the old clef just after it. A
// measure that starts with its own clef is not noted, since it doesn't depend on the range.
void CTransposer::SetClefs(COperationRecorder& recorder, int clef) {
    const std::set<CMeasure*> selected(measures_.begin(), measures_.end());
    struct Kept {
        CMeasure* measure;
        int clef;
    };
    std::vector<Kept> kept;
    for (CMeasure* measure : measures_) {
        CMeasure* next = measure->GetNextSystemMeasure();
        if (next && !selected.count(next) && !next->GetFirstClefAtStart())
            kept.push_back({next, ClefKindAtStart(*next)});
    }
    std::set<CStaff*> staves;
    const auto setClef = [&recorder, &staves](CMeasure& measure, int kind) {
        CStaff* staff = measure.GetStaff();
        if (staff)
            staves.insert(staff);
        // An existing start clef changes its kind in place. Without one, a new clef is made only
        // if the inherited kind differs, so of three plain measures in a row just the first gets a
        // clef.
        if (CClefChunk* own = measure.GetFirstClefAtStart()) {
            if (own->GetType() != kind)
                own->SetTypeWithUndo(recorder, kind);
        } else if (ClefKindAtStart(measure) != kind) {
            // A new clef: the measures after it must see it before they are looked at.
            measure.EnsureStartClefWithUndo(recorder, kind);
            if (staff)
                staff->RelinkClefs();
        }
    };
    for (CMeasure* measure : measures_)
        setClef(*measure, clef);
    // Runs after the whole range is done, when the inherited clef is the new one, and adds a clef
    // only where that differs from the one noted.
    for (const Kept& k : kept)
        setClef(*k.measure, k.clef);
    // Clefs changed in place were not linked again above, so each staff involved is relinked once
    // at the end.
    for (CStaff* staff : staves)
        staff->RelinkClefs();
}
