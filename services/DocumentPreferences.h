#pragma once
// The preferences every score document owns (the "Document Preferences" pages): text-symbol fonts, part
// names, measure and page numbers, lyrics, chord symbols, tuplets and playback of grace notes. None is
// read from the profile: a document starts from these defaults and a loaded score takes its file's values.
#include <cstdint>
#include <string>
#include <vector>

class IPropertiesOwner;

// Defines the document preference set and an empty settings set. `faceNames` fills the six font-name
// lists (the installed faces of the Western character set; see InstalledFaceNames).
void DefineDocumentPreferences(IPropertiesOwner& owner, const std::vector<std::string>& faceNames);
// The same with the installed faces.
void DefineDocumentPreferences(IPropertiesOwner& owner);

// Face names of the installed fonts that cover the Western character set; needs the application's
// font database (a GUI application object).
std::vector<std::string> InstalledFaceNames();

// Command of the score view that opens the dialog on its document.
constexpr uint32_t kCmdDocumentPreferences = 35024;
// The "Text Styles..." command that the text-symbols page's button sends to the view.
constexpr uint32_t kCmdTextStyles = 33212;

namespace DocPref {
constexpr uint32_t kChordFont = 8192;
constexpr uint32_t kChordColor = 8193;
constexpr uint32_t kChordAppearance = 8194; // 0 name and fretboard, 1 fretboard, 2 name, 3 none
constexpr uint32_t kChordScale = 8195;      // list index; diagrams at 110 - 5 × index percent
constexpr uint32_t kChordLongQuality = 8196;
constexpr uint32_t kTupletStyle = 8208;        // 0 flat, 1 beamed, 2 round, 3 none
constexpr uint32_t kRehearsalMarkStyle = 8224; // 0 numbers, 1 letters
constexpr uint32_t kOverlapNotes = 8225;
constexpr uint32_t kPartNames = 8240; // 0 names and abbreviations, 1 names, 2 numbers, 3 none
constexpr uint32_t kNumberFirstMeasure = 8241;
constexpr uint32_t kFirstMeasureNumber = 8242;
constexpr uint32_t kMeasureNumbers = 8243;       // 0 none, 1 every staff, 2 every measure
constexpr uint32_t kPageNumberPages = 8244;      // 0 all, 1 without the first, 2 none
constexpr uint32_t kPageNumberHorizontal = 8245; // 0 left, 1 right, 2 middle, 3 inside, 4 outside
constexpr uint32_t kPageNumberVertical = 8246;   // 0 top, 1 bottom
constexpr uint32_t kLyricAppearance = 8247;      // 0 show and print, 1 neither
constexpr uint32_t kCrossStaffLineStyle = 8248;  // 0 solid, 1 dotted
constexpr uint32_t kMinimizeReformatting = 8251;
constexpr uint32_t kShowErrorMeasures = 8252;
constexpr uint32_t kTextStylesCommand = 8292;
constexpr uint32_t kGraceNotesBeforeBeat = 8320;
constexpr uint32_t kLockToTimeSignature = 8321;

// Text symbols: six kinds, each a row of five consecutive ids from 8256 + 6 × kind.
enum TextSymbolKind : int {
    kTextMultimeasureRests = 0,
    kTextTuplets = 1,
    kTextDynamics = 2,
    kTextCoda = 3,
    kTextTempo = 4,
    kTextExpression = 5,
};
enum TextSymbolField : int { kFontName = 0, kBold = 1, kItalic = 2, kUnderline = 3, kSizePercent = 4 };
constexpr uint32_t kTextSymbolFirst = 8256;
constexpr uint32_t TextSymbol(int kind, int field) {
    return kTextSymbolFirst + 6u * static_cast<uint32_t>(kind) + static_cast<uint32_t>(field);
}
} // namespace DocPref
