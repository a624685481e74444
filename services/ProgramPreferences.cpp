/*
 * Declares the program's preferences and settings to an IPropertiesOwner, which receives them as a
 * sequence of calls. Preferences are values with dialog controls, laid out as pages, then groups,
 * then each value followed by its controls. Settings are values alone, with an id, a profile flag
 * and a default. The tables at the top supply the colour rows, channel colours and percussion keys
 * that the loops turn into such calls. Since the owner is filled call by call, the order of the
 * calls is part of the definition.
 */
#include "services/ProgramPreferences.h"

#include "platform/StringTable.h"
#include "services/PropertyStore.h"
#include "services/Units.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

using platform::Rect;

// Texts of the pages, groups and controls.
enum : unsigned {
    kStrUnitsZoom = 50000,
    kStrColorSettings = 50001,
    kStrUserInterface = 50002,
    kStrScoreEditing = 50003,
    kStrNotifications = 50004,
    kStrMidiChannelColors = 50005,
    kStrMidiWriting = 50007,
    kStrAutosave = 50020,
    kStrSaveRule = 50021,
    kStrScoreStructure = 50027,
    kStrPageType = 50028,
    kStrPageTypeDefaults = 50029,
    kStrMusicXml = 50030,
    kStrMusicXmlOptions = 50031,
    kStrDisplayUnits = 51000,
    kStrZoomCalibration = 51001,
    kStrScoreColors = 51002,
    kStrPalettesOptions = 51003,
    kStrSystemManagerLinking = 51004,
    kStrChannelColors = 51005,
    kStrChannelLabel = 51006,
    kStrCalibrationHelp = 52003,
    kStrChange = 52004,
    kStrScoreEdition = 52029,
    kStrStartingProgram = 52035,
    kStrProgramPreferences = 54017,
    kStrRecognition = 54050,

    // From here the ids count up by one, ending with kStrXmlEndOfPage at 59638. A name inserted in
    // the middle shifts every later one in this run to a different text of the string table, and a
    // run two names longer would reach the colour names at 59640.
    kStrRecycle = 59600,
    kStrShowActiveStaff,
    kStrShowMargins,
    kStrShowTaskWindow,
    kStrShowSummary,
    kStrShowSaveAs,
    kStrLaunchUnify,
    kStrLetter,
    kStrA4,
    kStrLegal,
    kStrDefaultPageType,
    kStrPortrait,
    kStrLandscape,
    kStrDefaultOrientation,
    kStrInches,
    kStrCm,
    kStrPageUnits,
    kStrEvery,
    kStrWhatIsFirst,
    kStrNever,
    kStrMins,
    kStrActions,
    kStrAskApply,
    kStrApplyChanges,
    kStrDiscardChanges,
    kStrPrevNextLabel,
    kStrDataLossWarning,
    kStrPasteOptions,
    kStrHiddenSymbolsNotice,
    kStrStaffPropertiesWarning,
    kStrMidiWithout,
    kStrMidiWith,
    kStrWriteMidi,
    kStrAskMidiFormat,
    kStrWarnMoveVoice,
    kStrXmlPageLayout,
    kStrXmlSystemLayout,
    kStrXmlEndOfSystem,
    kStrXmlEndOfPage,

    kStrColorNameFirst = 59640, // the score colour names, in the order of kScoreColors
};

// Two columns of colour rows, 28 pixels apart and 20 high.
constexpr int kRowPitch = 28;
constexpr int kRowHeight = 20;

// Where each score colour's row sits on its page, in the order of ProgPref::kScoreColors.
struct ColorRow {
    bool right; // column
    int row;
    int labelRight; // 0: the column's usual label width
};

// Eight rows on the left and ten on the right. The lowest, row 9, spans 252 to 272 and so fits the
// 308-pixel group that holds them.
constexpr ColorRow kScoreColorRows[] = {
    {false, 0, 0}, {false, 1, 200}, {false, 2, 0}, {false, 3, 0}, {false, 4, 0},  {false, 5, 0},
    {false, 6, 0}, {false, 7, 0},   {true, 0, 0},  {true, 1, 0},  {true, 2, 0},   {true, 3, 0},
    {true, 4, 0},  {true, 5, 0},    {true, 6, 0},  {true, 7, 0},  {true, 8, 380}, {true, 9, 0},
};
// The page loop uses one index for both tables, so a colour added to only one of them stops the
// build. Only the lengths are compared; keeping the same order in both is up to whoever edits
// them.
static_assert(std::size(kScoreColorRows) == std::size(ProgPref::kScoreColors));

// Indexed by the channel counted from 0, so channel 10 starts with entry 9, 0x000080.
constexpr platform::ColorRef kChannelColorDefaults[16] = {
    0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x0080FF,
    0x808080, 0x000080, 0x008000, 0x800000, 0x808000, 0x800080, 0x008080, 0xC0C0C0,
};

// Percussion notes with a computer key of their own: the virtual-key code of the letter on a US layout,
// no shift state (letters are their upper-case code, ',' is the OEM comma key 0xBC).
struct NoteKey {
    int note;
    uint32_t key;
};
// The note is searched for, not used as an index, so the order of the entries does not matter. A
// note may appear once; with two entries the later one would win.
constexpr NoteKey kPercussionKeys[] = {
    {35, 'Z'},  {36, 'X'}, {38, 'C'}, {40, 'V'}, {41, 'A'}, {42, 'N'}, {44, 'M'}, {45, 'S'},
    {46, 0xBC}, {48, 'D'}, {49, 'J'}, {51, 'H'}, {54, 'B'}, {63, 'G'}, {64, 'F'}, {81, 'K'},
};

// The channel label's "%1" is the channel number, right-aligned in two places.
std::string ChannelLabel(const std::string& format, int channel) {
    char number[8];
    // Channel 3 becomes " 3" and channel 12 becomes "12", so the labels have equal numbers of
    // characters.
    std::snprintf(number, sizeof number, "%2u", static_cast<unsigned>(channel));
    return platform::FormatText(format, {number});
}

} // namespace

// Builds the preference pages in display order. The control calls carry no value id, so what ties
// a control to its value is its place after the Add call of that value; keep each value and its
// controls together when moving lines. kBindValue marks controls that edit the value, kBindDisplay
// those that show it, and kBindNone plain texts.
void DefineProgramPreferences(IPropertiesOwner& o) {
    constexpr bool P = true; // every preference is kept in the profile
    o.BeginPreferences();
    o.SetPreferencesTitle(platform::LoadString(kStrProgramPreferences));

    // Page 0: user interface.
    o.AddPage(kStrUserInterface);
    // Group rectangles are placed on the page, while the controls start again from 0 in each
    // group. The next group begins at 60, yet its first check box is again at 0.
    o.AddGroup(kStrPalettesOptions, 0, 0, 500, 50);
    o.AddBool(ProgPref::kRecyclePalettes, P, true);
    o.AddCheckBox(kStrRecycle, {0, 0, 230, 20}, kBindValue);
    o.AddGroup(kStrScoreEdition, 0, 60, 500, 130);
    o.AddBool(ProgPref::kShowActiveStaff, P, true);
    o.AddCheckBox(kStrShowActiveStaff, {0, 0, 230, 20}, kBindValue);
    o.AddBool(ProgPref::kShowMargins, P, false);
    o.AddCheckBox(kStrShowMargins, {0, 20, 230, 40}, kBindValue);
    o.AddGroup(kStrStartingProgram, 0, 140, 500, 190);
    o.AddBool(ProgPref::kShowTaskWindowOnStart, P, true);
    o.AddCheckBox(kStrShowTaskWindow, {0, 0, 430, 20}, kBindValue);
    o.AddGroup(kStrRecognition, 0, 200, 500, 290);
    o.AddBool(ProgPref::kShowRecognitionSummary, P, true);
    o.AddCheckBox(kStrShowSummary, {0, 0, 500, 20}, kBindValue);
    o.AddBool(ProgPref::kSaveAsAfterRecognition, P, true);
    o.AddCheckBox(kStrShowSaveAs, {0, 20, 500, 40}, kBindValue);
    o.AddBool(ProgPref::kUnifyAfterRecognition, P, true);
    o.AddCheckBox(kStrLaunchUnify, {0, 40, 500, 60}, kBindValue);

    // Page 1: page type.
    o.AddPage(kStrPageType);
    o.AddGroup(kStrPageTypeDefaults, 0, 0, 500, 80);
    o.AddInt(ProgPref::kDefaultPageType, P, 0);
    // The value is the position in this list, so 0 is Letter. Reordering the texts would change
    // the meaning of numbers already stored in profiles. The rectangle is 200 high although the
    // group has only 80, because it includes the opened list.
    o.AddComboBox({kStrLetter, kStrA4, kStrLegal}, {300, 0, 480, 200}, kBindValue);
    o.AddLabel(kStrDefaultPageType, {0, 0, 300, 20}, kBindNone);
    o.AddInt(ProgPref::kDefaultPageOrientation, P, 0);
    o.AddComboBox({kStrPortrait, kStrLandscape}, {300, 30, 480, 230}, kBindValue);
    o.AddLabel(kStrDefaultOrientation, {0, 30, 300, 50}, kBindNone);

    // Page 2: units and zoom.
    o.AddPage(kStrUnitsZoom);
    o.AddGroup(kStrDisplayUnits, 0, 0, 500, 50);
    // By the order of the list below, the default 0 selects inches.
    o.AddInt(ProgPref::kDisplayUnits, P, 0);
    o.AddComboBox({kStrInches, kStrCm}, {160, 0, 240, 200}, kBindValue);
    o.AddLabel(kStrPageUnits, {0, 0, 150, 20}, kBindNone);
    o.AddGroup(kStrZoomCalibration, 0, 50, 500, 160);
    o.AddDouble(ProgPref::kZoomCalibration, P, 4.3);
    o.AddLabelText("", {20, 0, 460, 3}, kBindDisplay, true, 0); // the bar the user measures
    o.AddLabel(kStrCalibrationHelp, {0, 10, 480, 58}, kBindNone);
    // Takes false and 0, 0 where the autosave boxes pass true with their limits 1 and 100, so no
    // range is given for the calibration.
    o.AddEditBox({0, 58, 50, 82}, kBindValue, false, 0, 0);

    // Page 3: score colours, each a name, a "Change" button and a swatch.
    o.AddPage(kStrColorSettings);
    o.AddGroup(kStrScoreColors, 0, 0, 500, 308);
    // Goes up once per row in either branch, so row i uses text 59640 + i. The first row of the
    // right column, i = 8, is named by 59648.
    unsigned nameId = kStrColorNameFirst;
    for (size_t i = 0; i < std::size(kScoreColorRows); ++i) {
        const ColorRow& c = kScoreColorRows[i];
        // Row 3, for example, spans 84 to 104, which leaves 8 pixels before row 4 at 112.
        const int top = c.row * kRowPitch, bottom = top + kRowHeight;
        o.AddDword(ProgPref::kScoreColors[i].id, P, ProgPref::kScoreColors[i].def);
        if (!c.right) {
            o.AddLabel(nameId++, {0, top, c.labelRight ? c.labelRight : 130, bottom}, kBindNone);
            // The button and the swatch both follow the colour's AddDword: the button edits that
            // value and the swatch displays it.
            o.AddButton(kStrChange, {130, top, 200, bottom}, kBindValue);
            o.AddLabelText("", {206, top, 233, bottom}, kBindDisplay);
        } else {
            o.AddLabel(nameId++, {242, top, c.labelRight ? c.labelRight : 375, bottom}, kBindNone);
            o.AddButton(kStrChange, {378, top, 448, bottom}, kBindValue);
            o.AddLabelText("", {453, top, 480, bottom}, kBindDisplay);
        }
    }

    // Page 4: MIDI channel colours, channels 1-8 left and 9-16 right.
    o.AddPage(kStrMidiChannelColors);
    o.AddGroup(kStrChannelColors, 0, 0, 500, 246);
    // Loaded once here, since the sixteen labels share the format.
    const std::string channelFormat = platform::LoadString(kStrChannelLabel);
    for (int c = 0; c < 16; ++c) {
        // The remainder restarts the rows for the right column: c = 9 is channel 10, in row 1 with
        // top 28.
        const int top = (c % 8) * kRowPitch, bottom = top + kRowHeight;
        const std::string label = ChannelLabel(channelFormat, c + 1);
        // The id and the default take the channel counted from 0, while the label above adds 1.
        o.AddDword(ProgPref::ChannelColor(c), P, kChannelColorDefaults[c]);
        if (c < 8) {
            o.AddLabelText(label, {0, top, c == 1 ? 200 : 130, bottom}, kBindNone);
            o.AddButton(kStrChange, {130, top, 200, bottom}, kBindValue);
            o.AddLabelText("", {206, top, 235, bottom}, kBindDisplay);
        } else {
            o.AddLabelText(label, {255, top, 375, bottom}, kBindNone);
            o.AddButton(kStrChange, {375, top, 445, bottom}, kBindValue);
            o.AddLabelText("", {451, top, 480, bottom}, kBindDisplay);
        }
    }

    // Page 5: autosave.
    o.AddPage(kStrAutosave);
    o.AddGroup(kStrSaveRule, 0, 0, 500, 120);
    // The last argument of each radio button is the number stored when it is chosen. The default 2
    // is the third button, which puts both the minutes and the actions below to use.
    o.AddInt(ProgPref::kAutosaveRule, P, 2);
    // Two buttons share this text; each is completed by the edit box and unit on its own line, as
    // in "every 10 minutes".
    o.AddRadioButton(kStrEvery, {0, 0, 50, 15}, kBindValue, 0);
    o.AddRadioButton(kStrEvery, {0, 25, 50, 40}, kBindValue, 1);
    o.AddRadioButton(kStrWhatIsFirst, {0, 50, 130, 65}, kBindValue, 2);
    o.AddRadioButton(kStrNever, {0, 75, 130, 90}, kBindValue, 3);
    o.AddInt(ProgPref::kAutosaveMinutes, P, 10);
    // The box is 21 high and the texts beside it 15, so it starts 3 above them to share their
    // middle at 7.5. The actions box does the same at 22 against 25.
    o.AddEditBox({55, -3, 120, 18}, kBindValue, true, 1, 100);
    o.AddLabel(kStrMins, {120, 0, 160, 15}, kBindNone);
    o.AddInt(ProgPref::kAutosaveActions, P, 30);
    o.AddEditBox({55, 22, 120, 43}, kBindValue, true, 1, 100);
    o.AddLabel(kStrActions, {120, 25, 160, 40}, kBindNone);

    // Page 6: notifications.
    o.AddPage(kStrNotifications);
    o.AddGroup(kStrSystemManagerLinking, 0, 0, 500, 70);
    // Default 0 is the first choice, to ask.
    o.AddInt(ProgPref::kSystemManagerPendingChanges, P, 0);
    o.AddComboBox({kStrAskApply, kStrApplyChanges, kStrDiscardChanges}, {300, 0, 480, 200}, kBindValue);
    o.AddLabel(kStrPrevNextLabel, {0, 0, 300, 20}, kBindNone);
    o.AddBool(ProgPref::kSystemManagerDataLossWarning, P, true);
    o.AddCheckBox(kStrDataLossWarning, {0, 25, 300, 45}, kBindValue);
    o.AddGroup(kStrScoreEditing, 0, 80, 500, 190);
    o.AddBool(ProgPref::kPasteOptionsDialog, P, true);
    o.AddCheckBox(kStrPasteOptions, {0, 0, 450, 20}, kBindValue);
    o.AddBool(ProgPref::kHiddenSymbolsNotice, P, true);
    o.AddCheckBox(kStrHiddenSymbolsNotice, {0, 20, 450, 40}, kBindValue);
    o.AddBool(ProgPref::kStaffPropertiesWarning, P, true);
    o.AddCheckBox(kStrStaffPropertiesWarning, {0, 40, 450, 80}, kBindValue);
    o.AddGroup(kStrMidiWriting, 0, 200, 500, 270);
    // Default 1 is the second list entry, kStrMidiWith.
    o.AddInt(ProgPref::kMidiWriteKind, P, 1);
    o.AddComboBox({kStrMidiWithout, kStrMidiWith}, {250, 0, 480, 200}, kBindValue);
    o.AddLabel(kStrWriteMidi, {0, 0, 250, 20}, kBindNone);
    o.AddBool(ProgPref::kAskMidiWriteKind, P, true);
    o.AddCheckBox(kStrAskMidiFormat, {0, 25, 300, 45}, kBindValue);
    o.AddGroup(kStrScoreStructure, 0, 280, 500, 330);
    o.AddBool(ProgPref::kWarnMoveVoiceBetweenParts, P, true);
    o.AddCheckBox(kStrWarnMoveVoice, {0, 0, 450, 20}, kBindValue);

    // Page 7: MusicXML.
    o.AddPage(kStrMusicXml);
    o.AddGroup(kStrMusicXmlOptions, 0, 0, 500, 120);
    // Of the four export options, only the end of system starts switched on.
    o.AddBool(ProgPref::kXmlExportPageLayout, P, false);
    o.AddCheckBox(kStrXmlPageLayout, {0, 0, 450, 20}, kBindValue);
    o.AddBool(ProgPref::kXmlExportSystemLayout, P, false);
    o.AddCheckBox(kStrXmlSystemLayout, {0, 20, 450, 40}, kBindValue);
    o.AddBool(ProgPref::kXmlExportEndOfSystem, P, true);
    o.AddCheckBox(kStrXmlEndOfSystem, {0, 40, 450, 60}, kBindValue);
    o.AddBool(ProgPref::kXmlExportEndOfPage, P, false);
    o.AddCheckBox(kStrXmlEndOfPage, {0, 60, 450, 80}, kBindValue);
}

// Lists values that the program remembers without a page in the dialog, which is why no control
// calls follow them. The second argument decides whether a value is kept in the profile, and the
// last is the value used until something else is stored.
void DefineProgramSettings(IPropertiesOwner& o) {
    using namespace ProgSetting;
    constexpr bool P = true;
    o.BeginSettings();
    o.AddInt(kStartCount, P, 0);
    o.AddString(kCustomInstrumentFile, P, "");
    o.AddDword(kScoreColoringMode, P, 0);
    o.AddDword(kUnused176, P, 0x400100);
    o.AddInt(kOpenFilterIndex, P, 0);
    o.AddDword(kRunningTime, P, 0);
    o.AddBool(kAssociatePreview, P, true);
    o.AddInt(kNewScoreEnsemble, P, 0);
    // The new-score defaults lie within the ranges noted in CNewScoreInfo: 3 systems of 1 to 32, 4
    // measures of 1 to 16, staff spacing 317 of 72 to 720, system spacing 400 of 120 to 1200 and
    // line spacing 50 of 18 to 180. Keep them inside if either side changes.
    o.AddInt(kNewScoreStavesPerSystem, P, 1);
    o.AddInt(kNewScoreSystems, P, 3);
    o.AddInt(kNewScoreMeasuresInSystem, P, 4);
    o.AddInt(kNewScoreStaffSpacing, P, 317);
    o.AddInt(kNewScoreSystemSpacing, P, 400);
    o.AddInt(kNewScoreLineSpacing, P, 50);
    o.AddInt(kImageInfoChoice, P, 0);
    o.AddInt(kImageTool, P, 1);
    o.AddInt(kImagePenWidth, P, 1);
    o.AddDword(kImageDrawColor, P, 0);
    o.AddDword(kImageBinaryDrawMode, P, 0xCC0020);
    o.AddDword(kScanOptions, P, 0x196);
    o.AddInt(kScanResolution, P, 350);
    o.AddInt(kScanBrightness, P, -15);
    o.AddInt(kScanDialogValue, P, 0);
    o.AddInt(kRecogFretboardStrings, P, 6);
    o.AddBool(kRecogEndings, P, false);
    o.AddInt(kRecogJoinOffsetVoices, P, 1);
    o.AddBool(kRecogPageOption, P, false);
    o.AddBool(kRecogLyricsOutsideSystems, P, false);
    o.AddBool(kRecogTriplets, P, true);
    o.AddBool(kRecogPedals, P, false);
    o.AddBool(kUnused519, P, false);
    // This value and the next pass false for the profile flag, unlike their neighbours, so a
    // choice made in one run is not carried to the next.
    o.AddBool(kRecogHymnalFonts, false, false);
    o.AddBool(kRecogHeavyBeams, false, false);
    o.AddBool(kRecogBowings, P, false);
    o.AddInt(kRecogPartLinking, P, 0);
    o.AddBool(kRecogImpliedTriplets, P, false);
    o.AddInt(kRecogListFilterIndex, P, 0);
    o.AddBool(kRecogChordNamesAsFrets, P, false);
    o.AddBool(kRecogOssias, P, false);
    o.AddInt(kCrescendoStartVelocity, P, 50);
    o.AddInt(kCrescendoEndVelocity, P, 105);
    o.AddInt(kSlurPlayback, P, 25);
    // This pair is named low and high, not start and end, so its numbers rise although a
    // decrescendo falls.
    o.AddInt(kDecrescendoDialogLow, P, 50);
    o.AddInt(kDecrescendoDialogHigh, P, 105);
    o.AddInt(kAccelerandoStart, P, 100);
    o.AddInt(kAccelerandoEnd, P, 150);
    o.AddInt(kDecelerandoStart, P, 100);
    o.AddInt(kDecelerandoEnd, P, 35);
    o.AddInt(kTrillPlayback, P, 5);
    // The id and the default come from the same kind k, 0 to 15, so DynamicsVelocity and
    // DefaultDynamicVelocity have to agree on the order of the kinds.
    for (int k = 0; k < 16; ++k)
        o.AddInt(DynamicsVelocity(k), P, DefaultDynamicVelocity(k));
    o.AddInt(kRitenutoStart, P, 100);
    o.AddInt(kRitenutoEnd, P, 35);
    // Tempo words Lento (kind 1) to Prestissimo (kind 8): 30 to 240 beats per minute.
    for (int n = 0; n < 8; ++n)
        o.AddInt(TempoWord(n + 1), P, 30 * (n + 1));
    // Stands outside the loop because its default does not follow the steps of 30.
    o.AddInt(kTempoWordATempo, P, 0);
    o.AddInt(kArpeggioPlayback, P, 32);
    o.AddInt(kStaccatoLength, P, 50);
    o.AddInt(kTenutoExtra, P, 30);
    o.AddInt(kAccentExtra, P, 25);
    o.AddInt(kFermataTempo, P, 50);
    o.AddInt(kMidiConsoleLeft, P, 100);
    o.AddInt(kMidiConsoleTop, P, 100);
    o.AddInt(kMidiTimeDisplay, P, 0);
    o.AddInt(kMidiVelocityDisplay, P, 1);
    // Every one of the 128 notes gets a value, whether or not it has a key. Note 35 finds 'Z' in
    // the table; note 37 has no entry and keeps 0.
    for (int note = 0; note < 128; ++note) {
        uint32_t key = 0;
        for (const NoteKey& k : kPercussionKeys)
            if (k.note == note)
                key = k.key;
        o.AddDword(KeyboardKey(note), P, key);
    }
    o.AddBool(kMidiEcho, P, true);
    o.AddBool(kExternalTimer, P, false);
    o.AddBool(kMetronomeWhileRecording, P, true);
    o.AddBool(kMetronomeFlag1, P, true);
    o.AddBool(kMetronomeFlag2, P, true);
    // Both metronome notes default to 42, so at first the two differ only in velocity, 120 against
    // 90.
    o.AddInt(kMetronomeNote, P, 42);
    o.AddInt(kMetronomeNote2, P, 42);
    o.AddInt(kMetronomeVelocity, P, 120);
    o.AddInt(kMetronomeVelocity2, P, 90);
    o.AddInt(kMetronomePort, P, 0);
    o.AddInt(kMetronomeChannel, P, 9);
    o.AddBool(kSynchronizedRecordStart, P, false);
    o.AddInt(kCountInMeasures, P, 2);
    o.AddBool(kMidiViewsSameRange, P, false);
    o.AddInt(kTransposeOptions, P, 4);
    // These values are numbered from 1, and only the first two start with something other than 0.
    o.AddInt(TransposeValue(1), P, 1);
    o.AddInt(TransposeValue(2), P, 2);
    o.AddInt(TransposeValue(3), P, 0);
    o.AddInt(TransposeValue(4), P, 0);
    o.AddInt(TransposeValue(5), P, 0);
    o.AddInt(kPageSetupTemplate, P, 0);
    o.AddInt(kLastRecoverFile, P, 0);
    o.AddInt(kRecognitionRuns, P, 0);
    o.AddString(kLastScorePath, P, "");
    o.AddString(kFolderZaz, P, "");
    o.AddString(kFolderMidi, P, "");
    o.AddString(kFolderImages, P, "");
    o.AddString(kFolderRecognitionImages, P, "");
    o.AddString(kHelpDocumentPath, P, "");
}

// Defines both sets in one call. Each function opens its own set with its Begin call before adding
// anything, so the settings do not end up among the preferences.
void DefineProgramProperties(IPropertiesOwner& owner) {
    DefineProgramPreferences(owner);
    DefineProgramSettings(owner);
}
