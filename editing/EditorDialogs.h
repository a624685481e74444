#pragma once
// The dialogs the editor runs while it inserts or edits a mark. They live above the editor, so the editor
// asks for them through this interface, which the program installs at start. Without one installed every
// dialog counts as cancelled and nothing changes.
#include "platform/FontDesc.h"
#include "score/PageFormat.h"
#include "score/Part.h"

#include <array>
#include <cstdint>
#include <string>

class CGuitarChordChunk;
class COperationRecorder;
class CScore;
class IPropertiesOwner;

// A metronome mark: the note-value code of the beat (3 half, 4 quarter, 5 eighth), its dots and the beats
// per minute.
struct CTempoValues {
    int beatCode = 4;
    int beatDots = 0;
    int tempo = 120;
};

// The value properties dialog: one or two sliders over one range, for the playback values of hairpins,
// crescendo and tempo lines, slurs, dynamic and tempo marks. The opening command fills the inputs; after
// OK it applies the values, to every object of the kind when apply to all is set, and writes the settings
// that future files and reset ask for.
struct CValueProperties {
    std::string caption;
    std::string firstLabel;
    std::string secondLabel;
    std::string applyAllText;
    std::string noneText; // empty: "None"
    int minimum = 0;
    int maximum = 0;
    int firstValue = 0;
    int secondValue = 0;
    int firstDefault = 0;
    int secondDefault = 0;
    int firstFactory = 0;
    int secondFactory = 0;
    bool none = false;
    bool noneDefault = false;
    bool noneFactory = false;
    bool hideNone = true;
    bool hideFirst = false;
    bool hideSecond = false;
    bool firstAtMostSecond = false;
    bool firstAtLeastSecond = false;
    bool showName = false;
    std::string name;
    bool showApplyAll = true;
    bool showFuture = true;
    bool showReset = true;
    // Out.
    bool applyToAll = false;
    bool futureFiles = false;
    bool resetPressed = false;
};

// The note and rest properties dialog. Without a notehead the head shape is not offered; without a stem
// (a rest) neither the half beam, the ornament accidentals nor the staccato, tenuto and accent amounts.
// Amount bytes hold a percentage in their low 7 bits and "don't use" in bit 7.
struct CNoteProperties {
    // The four amounts, in this order.
    enum Amount : int { kStaccato = 0, kTenuto = 1, kFermata = 2, kAccents = 3, kAmounts = 4 };
    // The settings behind "Back to default", "Reset defaults" and future files (the program's settings).
    IPropertiesOwner* settings = nullptr;
    bool hasNotehead = false;
    bool hasStem = false;
    bool hasDuration = false;
    int stemValueCode = 0;
    bool halfBeamAllowed = false;
    // Bytes 0 to 14 of the stem's articulation record: presence of each mark, amounts, ornament accidentals.
    std::array<uint8_t, 15> articulations{};
    bool fermata = false;
    uint8_t fermataAmount = 0;
    // In and out.
    int durationIndex = 0; // value code - 1
    int dots = 0;
    int headShape = 0;
    int halfBeam = 0; // 0 left, 1 right
    int upperAccidental = 0;
    int lowerAccidental = 0;
    // Out: each amount's byte and whether it goes to every object of the part with that articulation.
    std::array<uint8_t, kAmounts> amount{};
    std::array<bool, kAmounts> applyToAll{};
    std::array<bool, kAmounts> futureFiles{};
    // The Up and Down choices of an ornament's accidental (None, Sharp, Flat, Natural) and its record code.
    static int AccidentalIndex(uint8_t code) {
        return code == 0x80 ? 1 : code == 0x20 ? 2 : code == 0x08 ? 3 : 0;
    }
    static uint8_t AccidentalCode(int index) {
        constexpr uint8_t kCodes[] = {0, 0x80, 0x20, 0x08};
        return index >= 0 && index < 4 ? kCodes[index] : 0;
    }
};

// The symbol property dialogs. Levels, indexes and counts are the dialogs' own; the editor converts them
// from and to the objects.
struct CArpeggioProperties {
    IPropertiesOwner* settings = nullptr; // "Back to default" and "Reset Defaults"
    int level = 2;                        // 0 no arpeggio ... 4, the kinds 0, 32, 64, 96, 128
    bool applyToAll = false;              // out
    bool futureFiles = false;             // out
    static int LevelOfKind(int kind) {
        return kind == 0 ? 0 : kind == 32 ? 1 : kind == 96 ? 3 : kind == 128 ? 4 : 2;
    }
    static int KindOfLevel(int level) { return 32 * (level < 0 ? 0 : level > 4 ? 4 : level); }
};

struct CTrillProperties {
    IPropertiesOwner* settings = nullptr;
    int level = 4; // permutation level 1 to 32
    bool applyToAll = false;
    bool futureFiles = false;
};

struct CBarlineProperties {
    int playback = 0;   // 0 the current time signature, 1 as written
    int pageLayout = 0; // 0 default, 1 break the page, 2 never break the system
    bool invisible = false;
    int repeat = 0;            // the repeat count less 2
    bool splitSystems = false; // out
    bool enableSplit = true;
    bool enableRepeat = false;
    bool enablePlayback = true;
};

struct CKeySignatureProperties {
    int index = 7; // 0 seven flats ... 7 none ... 14 seven sharps
    bool noCourtesy = false;
};

struct CTimeSignatureProperties {
    int numerator = 4;
    int denominator = 4; // 0: common or cut time
    bool noCourtesy = false;
};

struct CStaffProperties {
    std::string partName;
    int showStaff = 1; // 0 hide, 1 show
    bool applySpacing = false;
    bool enableSpacing = false;
    bool setMeasures = false;
    int measures = 4; // 1 to 20
    int applyTo = 3;  // all parts in all systems, entire part, system+, current staff line or system
};

struct CTupletProperties {
    int notes = 3;
    int normal = 2;
    bool hideNumber = false;
    bool hideSymbol = false;
    int numbersApplyTo = 0; // this symbol, all symbols
    int symbolApplyTo = 0;  // this symbol, all subsequent symbols
};

// "Add empty pages": how many lines to append to the part, and how many measures each holds.
struct CEmptyPagesValues {
    int systemCount = 3;
    int measuresPerSystem = 3;
};

// "Format Score": what to change, with the lengths in page units (1/3600 cm); the dialog shows them in
// the unit `metric` chooses.
struct CFormatScoreValues {
    bool metric = false;
    bool setMeasuresPerSystem = false;
    int measuresPerSystem = 0;
    bool applyPunctuation = false;
    bool setupIndents = false;
    int32_t firstSystemIndent = 0;
    bool setupSpacing = false;
    int32_t overStaff = 0;
    int32_t belowStaff = 0;
    int32_t betweenSystems = 0;
};

// "Header": the score's title and composer, the part's name and header flags, and the fonts and colours
// of the title's and the composer's text styles.
struct CScoreHeaderValues {
    bool showTitle = false;
    std::string title;
    bool showComposer = false;
    std::string composer;
    std::string partName;
    platform::FontDesc titleFont;
    uint32_t titleColour = 0;
    platform::FontDesc composerFont;
    uint32_t composerColour = 0;
};

// "Document Page Setup" over a copy of the part's page formats. The answer is OK, Apply (which leaves the
// preview open to try again) or Cancel.
struct CPageSetupValues {
    static constexpr int kOK = 1, kApply = 20900, kCancel = 2;
    CPageFormatList formats;
    int partCount = 1;
    bool applyToAllParts = false;
    bool minimizeReformatting = true;
};

// "Unify Score": what the part makes consistent, and whether the dialog comes up after the next
// recognition (the dialog's box decides that whatever the answer).
struct CUnifyScoreValues {
    CUnifyScoreOptions options;
    bool launchAfterRecognition = true;
};

class IScoreEditorDialogs {
public:
    virtual ~IScoreEditorDialogs() = default;
    // Each returns true when the user chose OK; the values are then changed in place.
    virtual bool EditTempo(CTempoValues& values) = 0;
    virtual bool EditExpression(std::string& text) = 0;
    // Bit k stands for ending k + 1 (eight endings).
    virtual bool EditEndingMask(int& mask) = 0;
    // The Guitar Chord dialog on a working chord (record, style and preference owner). The chord holds the
    // dialog's working chord afterwards whatever the answer; it becomes the last chord.
    virtual bool EditGuitarChord(CGuitarChordChunk& chord) {
        (void)chord;
        return false;
    }
    // The property dialogs; true for OK with the outputs set.
    virtual bool EditValueProperties(CValueProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditNoteProperties(CNoteProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditArpeggio(CArpeggioProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditTrill(CTrillProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditBarline(CBarlineProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditKeySignature(CKeySignatureProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditTimeSignature(CTimeSignatureProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditStaff(CStaffProperties& values) {
        (void)values;
        return false;
    }
    virtual bool EditTuplet(CTupletProperties& values) {
        (void)values;
        return false;
    }
    // The text-styles dialog over the score's styles with `style` chosen, as the Text Styles command runs
    // it (OK is its own undo step); `lyric` keeps the choice fixed. The style chosen, or -1.
    virtual int ChooseTextStyle(CScore& score, COperationRecorder& recorder, int style, bool lyric) {
        (void)score;
        (void)recorder;
        (void)style;
        (void)lyric;
        return -1;
    }
    // The score-wide commands' dialogs.
    virtual bool AskEmptyPages(CEmptyPagesValues& values) {
        (void)values;
        return false;
    }
    virtual int AskPageSetup(CPageSetupValues& values) {
        (void)values;
        return CPageSetupValues::kCancel;
    }
    virtual bool AskFormatScore(CFormatScoreValues& values) {
        (void)values;
        return false;
    }
    virtual bool EditScoreHeader(CScoreHeaderValues& values) {
        (void)values;
        return false;
    }
    // The dialog opens with its own choices and gives them back in `options` on OK (true);
    // `launchAfterRecognition` goes in and comes back as the box's answer on OK and on Cancel alike.
    virtual bool AskUnifyScore(CUnifyScoreValues& values) {
        (void)values;
        return false;
    }
};

IScoreEditorDialogs* GetScoreEditorDialogs();
// Not owned; null removes it.
void SetScoreEditorDialogs(IScoreEditorDialogs* dialogs);
