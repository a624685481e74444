#pragma once
// The program's preferences (the "Program Preferences" pages) and settings (remembered dialog choices,
// counters, folders, recognition and MIDI options), owned by the application object. Ids are what the
// profile stores them under ("%x").
#include <cstdint>

class IPropertiesOwner;

// Defines the program preference set and then the program settings set on the application's owner;
// persistent items take their stored values from the profile.
void DefineProgramProperties(IPropertiesOwner& owner);
void DefineProgramPreferences(IPropertiesOwner& owner);
void DefineProgramSettings(IPropertiesOwner& owner);

// Command of the "Program Preferences" dialog.
constexpr uint32_t kCmdProgramPreferences = 35023;

namespace ProgPref {
constexpr uint32_t kDisplayUnits = 48;    // 0 inches, 1 cm
constexpr uint32_t kZoomCalibration = 49; // double: length of the 440-pixel bar in display units
constexpr uint32_t kDefaultPageType = 50; // 0 Letter, 1 A4, 2 Legal
constexpr uint32_t kDefaultPageOrientation = 51;
constexpr uint32_t kRecyclePalettes = 64;
constexpr uint32_t kShowActiveStaff = 65;
constexpr uint32_t kShowMargins = 66;
constexpr uint32_t kShowTaskWindowOnStart = 67;
constexpr uint32_t kPasteOptionsDialog = 80;
constexpr uint32_t kWarnMoveVoiceBetweenParts = 81;
constexpr uint32_t kAutosaveRule = 112; // 0 minutes, 1 actions, 2 whichever first, 3 never
constexpr uint32_t kAutosaveMinutes = 116;
constexpr uint32_t kAutosaveActions = 118;
constexpr uint32_t kUnifyAfterRecognition = 530;
constexpr uint32_t kSystemManagerPendingChanges = 769; // 0 ask, 1 apply, 2 discard
constexpr uint32_t kSystemManagerDataLossWarning = 770;
constexpr uint32_t kHiddenSymbolsNotice = 1061;
constexpr uint32_t kStaffPropertiesWarning = 1063;
constexpr uint32_t kMidiWriteKind = 1442; // 0 without articulations, 1 with
constexpr uint32_t kAskMidiWriteKind = 1443;
constexpr uint32_t kXmlExportPageLayout = 1792;
constexpr uint32_t kXmlExportSystemLayout = 1793;
constexpr uint32_t kXmlExportEndOfSystem = 1794;
constexpr uint32_t kXmlExportEndOfPage = 1795;
constexpr uint32_t kShowRecognitionSummary = 8249;
constexpr uint32_t kSaveAsAfterRecognition = 8250;

// Score colours (0x00BBGGRR).
constexpr uint32_t kColorDefault = 1552;
constexpr uint32_t kColorError = 1553;
constexpr uint32_t kColorVoice1 = 1554; // voices 1-4: 1554-1557
constexpr uint32_t kColorHiddenSymbol = 1558;
constexpr uint32_t kColorHiddenVoice1 = 1559;
constexpr uint32_t kColorHiddenVoice2 = 1560;
constexpr uint32_t kColorImagePageBackground = 1561;
constexpr uint32_t kColorHiddenVoice3 = 1562;
constexpr uint32_t kColorHiddenVoice4 = 1563;
constexpr uint32_t kColorSelected = 1564;
constexpr uint32_t kColorHighlighted = 1565;
constexpr uint32_t kColorZazPageBackground = 1566;
constexpr uint32_t kColorHighlightedVertEvent = 1567;
constexpr uint32_t kColorSelectedMeasure = 1568;
constexpr uint32_t kColorMargins = 1569;
// Voice 0-3.
constexpr uint32_t ColorVoice(int voice) {
    return kColorVoice1 + static_cast<uint32_t>(voice & 3);
}
constexpr uint32_t ColorHiddenVoice(int voice) {
    constexpr uint32_t ids[4] = {kColorHiddenVoice1, kColorHiddenVoice2, kColorHiddenVoice3,
                                 kColorHiddenVoice4};
    return ids[voice & 3];
}

// The score colours with their defaults (0x00BBGGRR), in the order of the preference page.
struct ScoreColor {
    uint32_t id;
    uint32_t def;
};
inline constexpr ScoreColor kScoreColors[] = {
    {kColorDefault, 0x000000},           {kColorError, 0xFFAAFF},
    {ColorVoice(0), 0x000000},           {ColorVoice(1), 0x0000CC},
    {ColorVoice(2), 0x00CC00},           {ColorVoice(3), 0xCC0000},
    {kColorHiddenSymbol, 0x999999},      {kColorMargins, 0x808080},
    {kColorHiddenVoice1, 0x999999},      {kColorHiddenVoice2, 0x9999FF},
    {kColorHiddenVoice3, 0x99FF99},      {kColorHiddenVoice4, 0xFF9999},
    {kColorSelected, 0x408080},          {kColorSelectedMeasure, 0xF9EDD7},
    {kColorHighlighted, 0x00FFFF},       {kColorHighlightedVertEvent, 0xFFD639},
    {kColorZazPageBackground, 0xFFFFFF}, {kColorImagePageBackground, 0xC0FFFF},
};
// The default of score colour `id` (0 for an id that is not a score colour).
constexpr uint32_t ScoreColorDefault(uint32_t id) {
    for (const ScoreColor& c : kScoreColors)
        if (c.id == id)
            return c.def;
    return 0;
}

// MIDI channel colours, channels counted from 0.
constexpr uint32_t kChannelColorFirst = 1284;
constexpr uint32_t ChannelColor(int channel) {
    return kChannelColorFirst + static_cast<uint32_t>(channel % 16);
}
} // namespace ProgPref

namespace ProgSetting {
constexpr uint32_t kAssociatePreview = 96;
constexpr uint32_t kStartCount = 146;
constexpr uint32_t kCustomInstrumentFile = 147;
constexpr uint32_t kScoreColoringMode = 160; // bits 0-1: 0 black, 1 by voice, 2 by part
constexpr uint32_t kUnused176 = 176;
constexpr uint32_t kOpenFilterIndex = 177; // 1 ZAZ, 2 MIDI, 3 images
constexpr uint32_t kRunningTime = 178;
constexpr uint32_t kImageInfoChoice = 193;
constexpr uint32_t kImageTool = 194;
constexpr uint32_t kImagePenWidth = 195;
constexpr uint32_t kImageBinaryDrawMode = 196; // raster operation: 0xCC0020 opaque, 0x8800C6 transparent
constexpr uint32_t kImageDrawColor = 197;
constexpr uint32_t kScanOptions = 208; // bit 3: use the scanner's own dialog
constexpr uint32_t kScanResolution = 209;
constexpr uint32_t kScanBrightness = 210;
constexpr uint32_t kScanDialogValue = 213;
constexpr uint32_t kNewScoreEnsemble = 224;
constexpr uint32_t kNewScoreStavesPerSystem = 225;
constexpr uint32_t kNewScoreSystems = 226;
constexpr uint32_t kNewScoreStaffSpacing = 227;
constexpr uint32_t kNewScoreSystemSpacing = 228;
constexpr uint32_t kNewScoreLineSpacing = 229;
constexpr uint32_t kNewScoreMeasuresInSystem = 230;
constexpr uint32_t kRecognitionRuns = 264;
constexpr uint32_t kLastScorePath = 265;
constexpr uint32_t kFolderZaz = 266;
constexpr uint32_t kFolderMidi = 267;
constexpr uint32_t kFolderImages = 268;
constexpr uint32_t kFolderRecognitionImages = 269;
constexpr uint32_t kRecogFretboardStrings = 513;
constexpr uint32_t kRecogEndings = 514;
constexpr uint32_t kRecogPageOption = 515;
constexpr uint32_t kRecogLyricsOutsideSystems = 516;
constexpr uint32_t kRecogTriplets = 517;
constexpr uint32_t kRecogImpliedTriplets = 518;
constexpr uint32_t kUnused519 = 519;
constexpr uint32_t kRecogHymnalFonts = 520; // not kept between runs of the program
constexpr uint32_t kRecogHeavyBeams = 521;  // not kept between runs of the program
constexpr uint32_t kRecogPedals = 522;
constexpr uint32_t kRecogBowings = 523;
constexpr uint32_t kRecogPartLinking = 524; // 0 new parts on top, 1 at the bottom
constexpr uint32_t kRecogJoinOffsetVoices = 525;
constexpr uint32_t kRecogListFilterIndex = 527;
constexpr uint32_t kRecogChordNamesAsFrets = 528;
constexpr uint32_t kRecogOssias = 529;
constexpr uint32_t kTransposeOptions = 784;
constexpr uint32_t kTransposeValue1 = 785; // values 1-5: 785-789
constexpr uint32_t kCrescendoStartVelocity = 1025;
constexpr uint32_t kCrescendoEndVelocity = 1026;
constexpr uint32_t kSlurPlayback = 1027;
constexpr uint32_t kDecrescendoDialogLow = 1028;
constexpr uint32_t kDecrescendoDialogHigh = 1029;
constexpr uint32_t kTrillPlayback = 1030;
constexpr uint32_t kDynamicsVelocityFirst = 1031; // + dynamic kind 0-15
constexpr uint32_t kAccelerandoStart = 1047;
constexpr uint32_t kAccelerandoEnd = 1048;
constexpr uint32_t kDecelerandoStart = 1049;
constexpr uint32_t kDecelerandoEnd = 1050;
constexpr uint32_t kRitenutoStart = 1051;
constexpr uint32_t kRitenutoEnd = 1052;
constexpr uint32_t kTempoWordFirst = 1053; // tempo word kinds 1-8: 1053-1060
constexpr uint32_t kArpeggioPlayback = 1062;
constexpr uint32_t kTenutoExtra = 1064;
constexpr uint32_t kAccentExtra = 1065;
constexpr uint32_t kFermataTempo = 1066;
constexpr uint32_t kTempoWordATempo = 1067; // tempo word kind 9
constexpr uint32_t kStaccatoLength = 1068;
constexpr uint32_t kMidiConsoleLeft = 1280;
constexpr uint32_t kMidiConsoleTop = 1281;
constexpr uint32_t kMidiTimeDisplay = 1282;     // 0 measure:beat:tick, 1 ticks
constexpr uint32_t kMidiVelocityDisplay = 1283; // 1 number, 0 percent
constexpr uint32_t kKeyboardKeyFirst = 1301;    // + MIDI note 0-127
constexpr uint32_t kMidiEcho = 1429;
constexpr uint32_t kExternalTimer = 1430;
constexpr uint32_t kMetronomeWhileRecording = 1431;
constexpr uint32_t kMetronomeFlag1 = 1432;
constexpr uint32_t kMetronomeFlag2 = 1433;
constexpr uint32_t kMetronomeNote = 1434;
constexpr uint32_t kMetronomeNote2 = 1435;
constexpr uint32_t kMetronomeVelocity = 1436;
constexpr uint32_t kMetronomeVelocity2 = 1437;
constexpr uint32_t kMetronomePort = 1438;
constexpr uint32_t kMetronomeChannel = 1439;
constexpr uint32_t kSynchronizedRecordStart = 1440;
constexpr uint32_t kCountInMeasures = 1441;
constexpr uint32_t kMidiViewsSameRange = 1444;
constexpr uint32_t kPageSetupTemplate = 1536;
constexpr uint32_t kLastRecoverFile = 1537;
constexpr uint32_t kHelpDocumentPath = 1538;

constexpr uint32_t DynamicsVelocity(int kind) {
    return kDynamicsVelocityFirst + static_cast<uint32_t>(kind & 15);
}
// Tempo word kinds 1-8 are 1053-1060, kind 9 ("a tempo") is 1067.
constexpr uint32_t TempoWord(int kind) {
    return kind == 9 ? kTempoWordATempo : kTempoWordFirst + static_cast<uint32_t>(kind - 1);
}
constexpr uint32_t KeyboardKey(int note) {
    return kKeyboardKeyFirst + static_cast<uint32_t>(note & 127);
}
constexpr uint32_t TransposeValue(int n) {
    return kTransposeValue1 + static_cast<uint32_t>(n - 1);
}
} // namespace ProgSetting
