#pragma once
// Byte-level facts shared by the NIFF/FFIN writer and the NIFF reader: four-character codes, the two
// chunk-length tables, tag numbers, the chunk kinds the reader knows, and the identity texts we write.
//
// Every multi-byte number in these files is big-endian, in the RIFF headers as well as in chunk and tag
// data ("RIFX" rather than "RIFF").
#include <cstddef>
#include <cstdint>
#include <string>

namespace niff {

// A four-character code as a number whose bytes, most significant first, are the characters.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
std::string FourCCText(uint32_t code);

// Big-endian access to raw bytes; callers guarantee the bytes exist.
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline int16_t GetI16(const uint8_t* p) {
    return static_cast<int16_t>(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline int32_t GetI32(const uint8_t* p) {
    return static_cast<int32_t>(GetU32(p));
}
inline void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Container codes.
inline constexpr uint32_t kRIFX = FourCC("RIFX");
inline constexpr uint32_t kLIST = FourCC("LIST");
inline constexpr uint32_t kFormNIFF = FourCC("NIFF");
inline constexpr uint32_t kFormFFIN = FourCC("FFIN");

// List types.
inline constexpr uint32_t kListSetup = FourCC("setp");
inline constexpr uint32_t kListData = FourCC("data");
inline constexpr uint32_t kListParts = FourCC("prts");
inline constexpr uint32_t kListFonts = FourCC("fnts");
inline constexpr uint32_t kListInfo = FourCC("INFO");
inline constexpr uint32_t kListGroup = FourCC("grup");
inline constexpr uint32_t kListPage = FourCC("page");
inline constexpr uint32_t kListSystem = FourCC("syst");
inline constexpr uint32_t kListStaff = FourCC("staf");

// Chunk types of the setup section.
inline constexpr uint32_t kChunkLengthTable = FourCC("clt ");
inline constexpr uint32_t kChunkInfo = FourCC("nnfo");
inline constexpr uint32_t kChunkPart = FourCC("part");
inline constexpr uint32_t kChunkStringTable = FourCC("stbl");
inline constexpr uint32_t kChunkFont = FourCC("fntd");
inline constexpr uint32_t kChunkISFT = FourCC("ISFT");

// Size of every RIFF chunk or list header (type and size).
inline constexpr uint32_t kHeaderSize = 8;
// 'clt ' holds 41 entries of type and fixed length.
inline constexpr int kLengthTableEntries = 41;
inline constexpr uint32_t kLengthTableSize = kLengthTableEntries * 8;
// Fixed length of 'nnfo': version text (8), program type, standard units, absolute units, MIDI clocks.
inline constexpr uint32_t kInfoChunkSize = 14;
inline constexpr size_t kVersionTextSize = 8;

// One row of the chunk length table: fixed-part length in the short (2-byte string offset) and the long
// (4-byte string offset) layout; -1 means the chunk has no fixed part length ("variable").
struct LengthEntry {
    uint32_t type;
    int32_t shortLength;
    int32_t longLength;
};
// The 41 rows, in the order they are written.
extern const LengthEntry kLengthTable[kLengthTableEntries];

// Tag numbers.
enum TagNumber : uint8_t {
    kTagAbsPlace = 1,
    kTagAlterEnd = 2,
    kTagAnchorOvr = 3,
    kTagBezierIn = 5,
    kTagBezierOut = 6,
    kTagFontID = 13,
    kTagGraceNote = 14,
    kTagHeight = 17,
    kTagID = 18,
    kTagInvisible = 19,
    kTagLogPlace = 22,
    kTagLyricVOff = 23,
    kTagMEndSys = 25,
    kTagMStartSys = 26,
    kTagNumFlags = 27,
    kTagNumNodes = 28,
    kTagNumStaffLines = 29,
    kTagPartID = 32,
    kTagRefPointOvr = 33,
    kTagMultiMeasureRest = 35,
    kTagSlashed = 37,
    kTagSmallSize = 38,
    kTagStaffName = 41,
    kTagTieDir = 44,
    kTagTupletDes = 45,
    kTagVoiceID = 47,
    kTagWidth = 48,
    kTagMultiSPart = 160,
    kTagSPartID = 161,
};

// The chunk kinds the reader and the importer tell apart, by their index in one fixed table of 41 types;
// a type not in the table is kNiffNone.
enum NiffChunkIndex : int {
    kNiffNone = 0,
    kNiffPageHeader,   // 'pghd'
    kNiffSystemHeader, // 'syhd'
    kNiffStaffHeader,  // 'sthd'
    kNiffBarline,      // 'barl'
    kNiffClef,         // 'clef'
    kNiffTimeSig,      // 'time'
    kNiffKeySig,       // 'keys'
    kNiffStem,         // 'stem'
    kNiffNotehead,     // 'note'
    kNiffTimeSlice,    // 'tmsl' (10)
    kNiffRest,         // 'rest'
    kNiffBeam,         // 'beam'
    kNiffSlur,         // 'slur'
    kNiffTie,          // 'tie '
    kNiffAccidental,   // 'acdl'
    kNiffAugDot,       // 'augd'
    kNiffArticulation, // 'artc'
    kNiffOrnament,     // 'ornm'
    kNiffRepeatSign,   // 'rept'
    kNiffDynamic,      // 'dynm' (20)
    kNiffHairpin,      // 'hrpn'
    kNiffTremolo,      // 'tmlo'
    kNiffTuplet,       // 'tupl'
    kNiffArpeggio,     // 'arpg'
    kNiffFingering,    // 'fing'
    kNiffGlissando,    // 'glis'
    kNiffGuitarTab,    // 'gttb'
    kNiffPortamento,   // 'port'
    kNiffChordSymbol,  // 'chrd'
    kNiffFiguredBass,  // 'figb' (30)
    kNiffParenthesis,  // 'pren'
    kNiffPedalOrgan,   // 'pdlo'
    kNiffText,         // 'text'
    kNiffTempo,        // 'tmpo'
    kNiffAltEnding,    // 'altg'
    kNiffPedalPiano,   // 'pdlp'
    kNiffLyric,        // 'lyrc'
    kNiffOctaveSign,   // 'octv'
    kNiffGuitarGrid,   // 'gtgr'
    kNiffUser,         // 'user' (40)
    kNiffChunkKinds
};
NiffChunkIndex GetNiffChunkIndex(uint32_t type);

// The three kinds of file written and their version texts in 'nnfo'.
inline constexpr char kVersion6a[] = "6a";
inline constexpr char kVersion6b[] = "6b";
inline constexpr char kVersionFFIN[] = "1.0";
// 'nnfo' values we always write: program type, standard units (inches), absolute units per inch, and
// "no MIDI clock rate".
inline constexpr uint8_t kProgramType = 2;
inline constexpr uint8_t kUnitsInches = 1;
inline constexpr int16_t kAbsoluteUnitsPerInch = 300;
inline constexpr int16_t kNoMidiClocks = -1;

// Identity texts of the 'INFO' list. They name this program and its version.
std::string CopyrightText(bool ffin); // "ICOP"
std::string EngineerText();           // "IENG"
std::string SoftwareText();           // "ISFT"
// This program's version as written into files.
const char* ProgramVersion();

} // namespace niff
