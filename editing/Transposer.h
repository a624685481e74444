#pragma once
// Transposition of a set of measures: noteheads (position and accidental), rests, chord symbols (root,
// bass and height), the end heights of slurs and the direction of stems, then the key signatures (key
// mode) or the clefs (clef mode). Every change goes through the recorder; the caller opens and closes the
// one undo step around Run.
//
// Pitch arithmetic: a staff-position byte is (position word - 0x7F80) mod 256, so the staff's bottom
// line is 128 and each half space adds one. A diatonic step is byte - 91 + the clef's offset, step 35
// being the C of octave 4 (MIDI 60). Keys are counted in fifths, -7 (seven flats) to 7 (seven sharps).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CGuchLibrary;
class CMeasure;
class CStemChunk;
class COperationRecorder;
struct CGuitarChordData;

namespace transpose {

// What the run changes.
enum Mode : int { kModeClef = 0, kModeKey = 1, kModePitch = 2 };
// How the notes move: not at all, up, down or to the closest transposition.
enum Direction : int { kNone = 0, kUp = 1, kDown = -1, kClosest = 2 };
// Accidentals: written only where the line or space needs them, or respelled to follow the key.
enum Strategy : int { kKeepLineSpace = 0, kLinkAccidentalsToKey = 1 };

// Diatonic steps the alteration tables cover: ten octaves.
constexpr int kTableSteps = 70;

// The step of a clef's bottom line relative to the treble clef's (0 and unknown kinds count as treble).
int ClefOffset(int clefKind);
// Diatonic step of a position byte under a clef.
int StepOfByte(int positionByte, int clefKind);
// MIDI pitch of a diatonic step with an alteration.
int StepPitch(int step, int alteration);
// The alteration a key of `fifths` gives the degree (0 = C .. 6 = B).
int KeyAlteration(int fifths, int degree);
// Brings a fifths count above 7 back by twelve (a key of 9 sharps is 3 flats).
int WrapFifths(int fifths);
// A fifths count brought into -7..7 by steps of 12.
int FoldFifths(int fifths);
// The accidental code writing an alteration -2..2 (the natural sign for 0).
uint8_t AccidentalOfAlteration(int alteration);

// One side of a transposition: the music read (source) or written (target).
struct CTransposeContext {
    int clef = 1;
    // Only the sign counts: chord symbols are spelt with flats when it is negative.
    int spelling = 0;
    int semitones = 0;
    int steps = 0;
    int keyA = 0;
    int keyB = 0;
    int mode = kModeKey;
    // The alteration in force at each step in the current measure.
    std::array<int8_t, kTableSteps> alterations{};

    void Reset();
    void FillAlterations(int fifths);
    int AlterationAt(int step) const;
    void SetAlterationAt(int step, int alteration);

    // The interval into the target from the keys (when the notes move and the key changes) or the mode.
    static void ComputeInterval(CTransposeContext& target, CTransposeContext& source, int direction,
                                int amount);
    // The new position byte and accidental code of a note at `positionByte` written with `accidental`
    // (0 none); nullopt when the result falls outside the staff-position bytes.
    struct Mapped {
        int positionByte = 0;
        uint8_t accidental = 0;
    };
    static std::optional<Mapped> MapPitch(CTransposeContext& target, CTransposeContext& source,
                                          int positionByte, uint8_t accidental, int strategy);
};

// A chord symbol's note byte (letter 1..7 with the sharp or flat bit) moved by `semitones`, spelt with
// flats when `spelling` is negative; 0 stays 0.
uint8_t TransposeLetter(uint8_t note, int semitones, int spelling);
// Root and bass of a chord record moved; true when either changed.
bool TransposeChord(CGuitarChordData& chord, int semitones, int spelling);

} // namespace transpose

class CTransposer {
public:
    struct Options {
        int oldKey = 0;
        int newKey = 0;
        // Voice slot 0..3, or -1 for every voice (rests move in every voice).
        int voice = -1;
        bool adjustStems = false;
        bool transposeSymbols = true;
        bool moveRests = false;
        int mode = transpose::kModeKey;
        int strategy = transpose::kKeepLineSpace;
        int oldClef = 1;
    };

    CTransposer(std::vector<CMeasure*> measures, const Options& options);
    ~CTransposer();

    // Clef mode: x the new clef kind, y the octaves (-2..2). Key mode: x new key - old key, y the
    // direction. Pitch mode: x the half steps (-12..12), y the direction. `ask`: a chord symbol whose new
    // name has no diagram in the library opens the chord dialog.
    int Run(COperationRecorder& recorder, int x, int y, bool ask);

private:
    void WalkMeasure(COperationRecorder& recorder, CMeasure& measure, int direction, int amount, bool ask);
    void SetSpellings(int amount);
    void MapStem(COperationRecorder& recorder, CStemChunk& stem, bool adjustNow);
    void ShiftKeySignatures(COperationRecorder& recorder, int amount);
    void SetClefs(COperationRecorder& recorder, int clef);

    std::vector<CMeasure*> measures_;
    Options options_;
    transpose::CTransposeContext source_;
    transpose::CTransposeContext target_;
    std::vector<CStemChunk*> stemsToAdjust_;
    std::set<const CMeasure*> selected_;
    // The chord library, loaded at the first chord symbol that changes.
    std::unique_ptr<CGuchLibrary> library_;
};
