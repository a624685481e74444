/*
 * Declares the document preferences as a sequence of calls on a properties owner: pages, groups on
 * a page, then values with the controls that show them. A control call names no value, so the
 * order of calls is what ties a kBindValue control to the value declared before it. Labels with
 * kBindNone may stand between the two. The strings are given as table ids, except for font names,
 * scale numbers and display labels. Moving a call can therefore attach a control to another value.
 */
#include "services/DocumentPreferences.h"

#include "platform/Font.h"
#include "platform/StringTable.h"
#include "services/PropertyStore.h"

#include <QGuiApplication>

namespace {

// Where a trailing comment gives a range, only the first id has a name and the code reaches the
// others by adding 1, 2 or 3, so those texts must stay consecutive in the string table.
enum : unsigned {
    kStrTextStylesButton = 46033,
    kStrChordSymbols = 53000,
    kStrScoreSymbols = 53001,
    kStrSystems = 53002,
    kStrPartNames = 53003,
    kStrNamesAndAbbreviations = 53005, // 53005-53008: the part-name choices
    kStrMeasureNumbers = 53010,
    kStrMeasureNumbersNone = 53013, // 53013-53015
    kStrPlayback = 53017,
    kStrGraceNotes = 53018,
    kStrOnTheBeat = 53019,
    kStrBeforeTheBeat = 53020,
    kStrTriplet = 54001,
    kStrRehearsalMarks = 54002,
    kStrOverlapMode = 54003,
    kStrTextSymbols = 54005,
    kStrDocumentPreferences = 54016,
    kStrPageNumbers = 54019,
    kStrAllPages = 54020, // 54020-54022
    kStrMiddle = 54023,
    kStrLeft = 54024,
    kStrRight = 54025,
    kStrInside = 54026,
    kStrOutside = 54027,
    kStrTop = 54030,
    kStrBottom = 54031,
    kStrLyric = 54033,
    kStrShowAndPrint = 54035,
    kStrDontShowOrPrint = 54036,
    kStrCrossStaffVoicing = 54037,
    kStrSolid = 54039,
    kStrDotted = 54049,
    kStrEditing = 54053,
    kStrChordNameAndFretboard = 55002, // 55002-55004
    kStrTripletFlat = 55008,           // 55008-55011
    kStrNumbers = 55013,
    kStrLetters = 55014,
    kStrTimeSignatureDefault = 61605,
    kStrPlayAsWritten = 61606,
    kStrTimeSignature = 61607,
    kStrChordNone = 63507,
    // A check box text the table does not have: the box shows no caption.
    kStrNoCaption = 49999,

    // The ids from here count up by themselves, from 59800 to 59825 for the last one. An entry put
    // in the middle would shift every id after it to another text; new ones belong at the end.
    kStrFontNameHeading = 59800,
    kStrBoldHeading,
    kStrItalicHeading,
    kStrUnderlineHeading,
    kStrSizeHeading,
    kStrShowPartNames,
    kStrNumberFirstMeasure,
    kStrStartingNumber,
    kStrAppearance,
    kStrLyricAppearance,
    kStrLineStyle,
    kStrMinimizeReformatting,
    kStrDisplayRhythmicErrors,
    kStrTripletAngle,
    kStrSymbolType,
    kStrOverlapNotes,
    kStrChordSymbolFont,
    kStrChordSymbolColor,
    kStrChordSymbolAppearance,
    kStrGuitarChordsScale,
    kStrLongTonality,
    kStrShow,
    kStrHorizontalPosition,
    kStrVerticalPosition,
    kStrSoundGraceNotes,
    kStrLockToTimeSignature,
};

// The label and the default formatting of one kind of text symbol. The size is a percentage, not a
// point size.
struct TextRow {
    unsigned labelId;
    bool bold;
    bool italic;
    bool underline;
    int32_t sizePercent;
};

// The position in this table is the row number passed to TextSymbol, so reordering the rows would
// give each kind another kind's defaults. The loop over the rows counts to 6 as well, and both
// must change together.
constexpr TextRow kTextRows[6] = {
    {54006, true, true, false, 175},  // multimeasure rests
    {54007, true, true, false, 100},  // tuplets
    {54008, true, true, false, 125},  // dynamics
    {54009, true, true, false, 100},  // coda markings
    {54010, true, true, false, 100},  // tempo
    {54018, false, true, false, 100}, // expression
};

constexpr const char* kTextSymbolFace = "Times New Roman";
// Text symbol rows start 30 pixels down (below the column headings) and are 30 apart.
constexpr int kTextRowTop = 30;
constexpr int kTextRowPitch = 30;
constexpr int kTextRowHeight = 20;
// The drop-down list's rectangle holds its dropped-down height.
constexpr int kFaceListDropHeight = 200;
// Limits of the size boxes, in percent; the defaults in the table, 100 to 175, lie inside them.
constexpr int kSizeMin = 10;
constexpr int kSizeMax = 300;

} // namespace

std::vector<std::string> InstalledFaceNames() {
    return platform::InstalledFontFamilies();
}

// The caller supplies the face names, so the same definitions can be made with a list other than
// the installed fonts.
void DefineDocumentPreferences(IPropertiesOwner& o, const std::vector<std::string>& faceNames) {
    using namespace DocPref;
    constexpr bool P = false; // document preferences come from the file or the defaults, never the profile
    o.BeginPreferences();
    o.SetPreferencesTitle(platform::LoadString(kStrDocumentPreferences));

    // Page 0: text symbols, one row per kind: face, bold, italic, underline, size.
    o.AddPage(kStrTextSymbols);
    // A group takes left, top, right and bottom on the page. The rectangles of its controls start
    // again near 0 in each group, so they are measured from the group and move with it.
    o.AddGroup(kStrTextSymbols, 0, 0, 500, 260);
    for (int row = 0; row < 6; ++row) {
        const TextRow& r = kTextRows[row];
        // Row 2, for example, has its top at 30 + 30 x 2 = 90 and its bottom at 110, which leaves
        // 10 pixels before row 3 at 120.
        const int top = kTextRowTop + kTextRowPitch * row, bottom = top + kTextRowHeight;
        o.AddString(TextSymbol(row, kFontName), P, kTextSymbolFace);
        // The headings are needed once and fill the 30 pixels kept free above the first row. They
        // come after the row's font name is declared, but with kBindNone they leave it to the list
        // that follows.
        if (row == 0) {
            o.AddLabel(kStrFontNameHeading, {120, 0, 280, 20}, kBindNone);
            o.AddLabel(kStrBoldHeading, {280, 0, 330, 20}, kBindNone);
            o.AddLabel(kStrItalicHeading, {330, 0, 370, 20}, kBindNone);
            o.AddLabel(kStrUnderlineHeading, {370, 0, 430, 20}, kBindNone);
            o.AddLabel(kStrSizeHeading, {430, 0, 490, 20}, kBindNone);
        }
        o.AddLabel(r.labelId, {0, top, 120, bottom}, kBindNone);
        o.AddComboBoxTexts(faceNames, {120, top, 280, top + kFaceListDropHeight}, kBindValue, true);
        o.AddBool(TextSymbol(row, kBold), P, r.bold);
        // The column headings above say what each box is for, so the three boxes of a row have no
        // text of their own.
        o.AddCheckBox(kStrNoCaption, {290, top, 330, bottom}, kBindValue);
        o.AddBool(TextSymbol(row, kItalic), P, r.italic);
        o.AddCheckBox(kStrNoCaption, {340, top, 380, bottom}, kBindValue);
        o.AddBool(TextSymbol(row, kUnderline), P, r.underline);
        o.AddCheckBox(kStrNoCaption, {390, top, 430, bottom}, kBindValue);
        o.AddInt(TextSymbol(row, kSizePercent), P, r.sizePercent);
        // The flag and the two bounds hold the size to 10 to 300 percent.
        o.AddEditBox({430, top, 490, bottom}, kBindValue, true, kSizeMin, kSizeMax);
    }
    // A command takes the place of a value here, so that the button after it has something to bind
    // to.
    o.AddCommand(kTextStylesCommand, kCmdTextStyles);
    o.AddButton(kStrTextStylesButton, {330, 250, 490, 280}, kBindValue);

    // Page 1: systems.
    o.AddPage(kStrSystems);
    o.AddGroup(kStrPartNames, 0, 0, 500, 50);
    // Choices are numbered from 0, here and in the other lists of table texts: the default of 1 is
    // the second text, 53006.
    o.AddInt(kPartNames, P, 1);
    o.AddComboBox({kStrNamesAndAbbreviations, kStrNamesAndAbbreviations + 1, kStrNamesAndAbbreviations + 2,
                   kStrNamesAndAbbreviations + 3},
                  {210, 0, 480, 270}, kBindValue);
    o.AddLabel(kStrShowPartNames, {0, 0, 200, 20}, kBindNone);
    o.AddGroup(kStrMeasureNumbers, 0, 55, 500, 155);
    o.AddBool(kNumberFirstMeasure, P, true);
    o.AddCheckBox(kStrNumberFirstMeasure, {0, 0, 300, 20}, kBindValue);
    o.AddInt(kFirstMeasureNumber, P, 1);
    o.AddLabel(kStrStartingNumber, {0, 25, 200, 40}, kBindNone);
    // The two zeros are not limits, since the default of 1 already lies outside them; the flag
    // that goes with the range is false.
    o.AddEditBox({160, 20, 200, 40}, kBindValue, false, 0, 0);
    // The last of the three choices, 53015.
    o.AddInt(kMeasureNumbers, P, 2);
    o.AddLabel(kStrAppearance, {0, 45, 200, 60}, kBindNone);
    o.AddComboBox({kStrMeasureNumbersNone, kStrMeasureNumbersNone + 1, kStrMeasureNumbersNone + 2},
                  {160, 45, 330, 270}, kBindValue);
    o.AddGroup(kStrLyric, 0, 160, 500, 210);
    // Choice 0 is to show and print the lyrics.
    o.AddInt(kLyricAppearance, P, 0);
    o.AddLabel(kStrLyricAppearance, {0, 0, 200, 15}, kBindNone);
    o.AddComboBox({kStrShowAndPrint, kStrDontShowOrPrint}, {160, 0, 330, 270}, kBindValue);
    o.AddGroup(kStrCrossStaffVoicing, 0, 215, 500, 265);
    o.AddInt(kCrossStaffLineStyle, P, 0);
    o.AddLabel(kStrLineStyle, {0, 0, 200, 15}, kBindNone);
    o.AddComboBox({kStrSolid, kStrDotted}, {160, 0, 330, 270}, kBindValue);
    o.AddGroup(kStrEditing, 0, 270, 500, 345);
    o.AddBool(kMinimizeReformatting, P, true);
    o.AddCheckBox(kStrMinimizeReformatting, {0, 0, 300, 20}, kBindValue);
    o.AddBool(kShowErrorMeasures, P, true);
    o.AddCheckBox(kStrDisplayRhythmicErrors, {0, 25, 300, 45}, kBindValue);

    // Page 2: score symbols.
    o.AddPage(kStrScoreSymbols);
    o.AddGroup(kStrTriplet, 0, 0, 250, 50);
    o.AddInt(kTupletStyle, P, 0);
    // The stored number is an offset from 55008, so a default of 0 selects that first text.
    o.AddComboBox({kStrTripletFlat, kStrTripletFlat + 1, kStrTripletFlat + 2, kStrTripletFlat + 3},
                  {110, 0, 230, 270}, kBindValue);
    o.AddLabel(kStrTripletAngle, {0, 0, 100, 20}, kBindNone);
    o.AddGroup(kStrRehearsalMarks, 0, 60, 250, 110);
    o.AddInt(kRehearsalMarkStyle, P, 0);
    o.AddComboBox({kStrNumbers, kStrLetters}, {110, 0, 230, 270}, kBindValue);
    o.AddLabel(kStrSymbolType, {0, 0, 100, 20}, kBindNone);
    o.AddGroup(kStrOverlapMode, 260, 0, 500, 50);
    o.AddBool(kOverlapNotes, P, true);
    o.AddCheckBox(kStrOverlapNotes, {0, 0, 200, 20}, kBindValue);

    // Page 3: chord symbols.
    o.AddPage(kStrChordSymbols);
    o.AddGroup(kStrChordSymbols, 0, 0, 500, 175);
    // This default is asked of the owner, unlike the others, which are constants here.
    o.AddFont(kChordFont, P, o.DefaultFont());
    o.AddButton(kStrChordSymbolFont, {0, 0, 190, 20}, kBindValue);
    // The font has two controls: the button bound to the value, and this label beside it, bound
    // for display. The color below is arranged the same way.
    o.AddLabelText("", {200, 0, 400, 20}, kBindDisplay);
    o.AddDword(kChordColor, P, 0x000000);
    o.AddButton(kStrChordSymbolColor, {0, 25, 190, 45}, kBindValue);
    o.AddLabelText("", {200, 25, 400, 45}, kBindDisplay);
    o.AddInt(kChordAppearance, P, 0);
    // The fourth choice has an id far from the other three, so it is listed by name instead of as
    // an offset.
    o.AddComboBox({kStrChordNameAndFretboard, kStrChordNameAndFretboard + 1, kStrChordNameAndFretboard + 2,
                   kStrChordNone},
                  {200, 50, 400, 270}, kBindValue);
    o.AddLabel(kStrChordSymbolAppearance, {0, 50, 190, 70}, kBindNone);
    o.AddInt(kChordScale, P, 2);
    // These are numbers and read the same in every language, so they are given as texts and need
    // no table ids.
    o.AddComboBoxTexts({"2", "1", "0", "-1", "-2", "-3", "-4", "-5", "-6"}, {200, 75, 400, 270}, kBindValue,
                       false);
    o.AddLabel(kStrGuitarChordsScale, {0, 75, 190, 95}, kBindNone);
    o.AddBool(kChordLongQuality, P, true);
    o.AddCheckBox(kStrLongTonality, {0, 100, 400, 120}, kBindValue);

    // Page 4: page numbers.
    o.AddPage(kStrPageNumbers);
    o.AddGroup(kStrPageNumbers, 0, 0, 350, 110);
    o.AddInt(kPageNumberPages, P, 2);
    o.AddComboBox({kStrAllPages, kStrAllPages + 1, kStrAllPages + 2}, {160, 0, 330, 270}, kBindValue);
    o.AddLabel(kStrShow, {0, 0, 150, 20}, kBindNone);
    o.AddInt(kPageNumberHorizontal, P, 2);
    // The order here, not the order of the ids, gives the stored number: the default of 2 is the
    // middle, although its id is the lowest of the five. Sorting the list would change what
    // existing documents mean.
    o.AddComboBox({kStrLeft, kStrRight, kStrMiddle, kStrInside, kStrOutside}, {160, 30, 330, 300},
                  kBindValue);
    o.AddLabel(kStrHorizontalPosition, {0, 30, 150, 50}, kBindNone);
    // Choice 1 is the bottom, so with the default above, page numbers stand at the bottom middle.
    o.AddInt(kPageNumberVertical, P, 1);
    o.AddComboBox({kStrTop, kStrBottom}, {160, 60, 330, 300}, kBindValue);
    o.AddLabel(kStrVerticalPosition, {0, 60, 150, 80}, kBindNone);

    // Page 5: playback.
    o.AddPage(kStrPlayback);
    o.AddGroup(kStrGraceNotes, 0, 0, 500, 50);
    // Stored as a choice but readable as a yes or no: 0 is on the beat, 1 before it.
    o.AddInt(kGraceNotesBeforeBeat, P, 1);
    o.AddComboBox({kStrOnTheBeat, kStrBeforeTheBeat}, {200, 0, 450, 300}, kBindValue);
    o.AddLabel(kStrSoundGraceNotes, {0, 0, 200, 20}, kBindNone);
    o.AddGroup(kStrTimeSignature, 0, 55, 500, 105);
    o.AddInt(kLockToTimeSignature, P, 0);
    o.AddComboBox({kStrTimeSignatureDefault, kStrPlayAsWritten}, {200, 0, 450, 300}, kBindValue);
    o.AddLabel(kStrLockToTimeSignature, {0, 0, 200, 20}, kBindNone);

    // A document keeps no settings of its own, but the set exists so the file block closes it.
    o.BeginSettings();
}

// Looks the installed fonts up afresh on each call, then defines the same preferences with them.
void DefineDocumentPreferences(IPropertiesOwner& owner) {
    DefineDocumentPreferences(owner, InstalledFaceNames());
}
