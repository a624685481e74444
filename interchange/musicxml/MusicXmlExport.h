#pragma once
// Writes a score as MusicXML 1.1 in the partwise layout, one file for each score part. The braced staves
// of a part (a piano's two staves) become one MusicXML part with several staves; every other staff is a
// part of its own. The writers are spread over files by concern: MusicXmlExport.cpp (document, part list,
// measures, attributes), MusicXmlNotes.cpp (notes, rests, notations, lyrics), MusicXmlDirections.cpp
// (directions and harmony), MusicXmlLayout.cpp (print layout and barlines).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBarlineChunk;
class CClefChunk;
class CDurationChunk;
class CKeySignatureChunk;
class CMeasure;
class CMeasureChunk;
class CNoteChunk;
class CProgressTracker;
class CRestChunk;
class CScore;
class CStaff;
class CStemChunk;
class CSystem;
class CSystemBlock;
class CVerticalEventChunk;
class CXmlTextBuilder;
class IPropertiesOwner;

// The four export options of the program preferences, taken once when a job starts.
struct CMusicXmlOptions {
    bool pageLayout = false;   // "page-layout" at the first system of every page
    bool systemLayout = false; // "staff-details", system and staff distances
    bool endOfSystem = true;   // "new-system" and system margins
    bool endOfPage = false;    // "new-page"
    static CMusicXmlOptions FromPreferences(const IPropertiesOwner* preferences);
};

class CMusicXmlExport {
public:
    // The "number" attribute of a spanner is the 1-based slot it holds in the table of its kind.
    static constexpr int kSpannerSlots = 6;
    enum SpannerKind : int {
        kTuplets = 0,
        kSlurs,
        kTies,
        kGlissandos,
        kWavyLines,
        kOctaveShifts,
        kWedges,
        kSpannerKindCount
    };
    // One tenth of the declared scaling (6 mm for 40 tenths) in layout units of 1/9144 inch.
    static constexpr int32_t kLayoutUnitsPerTenth = 54;
    static const char* const kSoftware; // "Brevisto" and the build's version
    static constexpr const char* kDoctype =
        "score-partwise PUBLIC \"-//Recordare//DTD MusicXML 1.1 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\"";

    // The score is laid out again first, so that the layout read later is current.
    CMusicXmlExport(CScore& score, std::string path, const CMusicXmlOptions& options = {});
    ~CMusicXmlExport();
    CMusicXmlExport(const CMusicXmlExport&) = delete;
    CMusicXmlExport& operator=(const CMusicXmlExport&) = delete;

    // Writes the file of score part `partIndex` (its own name when the score has several parts); false
    // when the file could not be written whole, leaving any earlier file of that name as it was.
    bool WritePart(CProgressTracker* progress, int partIndex);
    // Why the last WritePart failed, in the system's words.
    const std::string& GetWriteError() const { return writeError_; }
    // The whole text of part `partIndex`, without writing it.
    void BuildPart(CXmlTextBuilder& b, int partIndex);
    // The file of part i of a score of several parts: "_part" and the part's number before the last four
    // characters of the path (song.xml: song_part1.xml, song_part2.xml, ... song_part10.xml).
    static std::string MakePartFileName(const std::string& path, int partIndex);
    // The path part i is written to.
    std::string FileNameOfPart(int partIndex) const;

    // Spanner numbers: 0 when no slot is free (alloc) or none holds the id (free, find).
    int AllocSpannerNumber(SpannerKind kind, int32_t id);
    int FreeSpannerNumber(SpannerKind kind, int32_t id);
    int FindSpannerNumber(SpannerKind kind, int32_t id) const;

    // "1, 3" for the mask 0b101: the 1-based numbers of the set bits in ascending order.
    static std::string FormatEndingNumbers(uint32_t mask);
    // The divisions per quarter note the rests and stems of a score part need (1 when none).
    static int32_t ComputeDivisions(const CScore& score, int partIndex);
    int32_t GetDivisions() const { return divisions_; }
    // The date written as "encoding-date"; today's local date unless set (year 0 asks for today).
    void SetEncodingDate(int year, int month, int day) { date_ = {year, month, day}; }

    // --- directions and harmony from the values of their symbols -------------------------------------
    // Each writes one "direction" placed by the height word of its symbol (or spanning object), with
    // "staff" = staffIndex + 1, or nothing at all where a spanner finds no number.
    // Placement rule: "below" up to six half-spaces above the bottom line of the own staff.
    static constexpr int32_t kHighestBelow = 0x8800600;
    static const char* PlacementOf(int32_t heightWord) {
        return heightWord <= kHighestBelow ? "below" : "above";
    }
    void WriteOctaveShift(CXmlTextBuilder& b, int32_t heightWord, int32_t spanId, bool start, int kind,
                          int staffIndex);
    void WriteWedge(CXmlTextBuilder& b, int32_t heightWord, int32_t spanId, bool start, int kind,
                    int staffIndex);
    void WriteDynamics(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex);
    // Expressions, and tempo words with a text of their own.
    void WriteBoldWords(CXmlTextBuilder& b, int32_t heightWord, const std::string& text, int staffIndex);
    // The standard word of a tempo word's kind (1 "Lento" .. 9 "a tempo"); empty for another kind.
    static std::string TempoWordOfKind(int kind);
    void WriteRehearsal(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex);
    void WritePedal(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex);
    void WriteMetronome(CXmlTextBuilder& b, int32_t heightWord, int noteValue, int dots, int perMinute,
                        int staffIndex);
    // A free text in the style at `styleIndex` of the score's text-style table (the standard style 0
    // when the index lies outside it), its lines joined by line feeds.
    void WriteText(CXmlTextBuilder& b, int32_t heightWord, const std::vector<std::string>& lines,
                   int styleIndex, int staffIndex);

    // A chord symbol's record, as far as "harmony" needs it.
    struct ChordSymbol {
        static constexpr uint8_t kLetterMask = 0x3F;
        static constexpr uint8_t kSharp = 0x40;
        static constexpr uint8_t kFlat = 0x80;
        // A string word's mark of a string not played.
        static constexpr uint16_t kMuted = 0x0020;
        uint8_t root = 0;                   // letter index 1 = C .. 7 = B, with the sharp and flat bits
        uint8_t bass = 0;                   // coded like the root; 0 without a bass note
        std::string tonality;               // "m", "min", "dim", "aug", anything else major
        std::string extension;              // "6", "7", "9", "11", "13"
        uint8_t grid = 0x65;                // strings in the high nibble, fret lines in the low one
        uint8_t position = 1;               // fret number at the top of the diagram (low nibble)
        std::array<uint16_t, 16> strings{}; // per string from the lowest: marker row in bits 0-3
    };
    // The MusicXML chord kind of a tonality and an extension.
    static const char* HarmonyKind(const std::string& tonality, const std::string& extension);
    void WriteHarmony(CXmlTextBuilder& b, const ChordSymbol& chord);

    // --- print layout ----------------------------------------------------------------------------------
    // What "print" needs of a line block of the layout, in layout units.
    struct LineBlock {
        bool firstOnPage = false;
        bool firstOfPart = false;
        int32_t leftMargin = 0, rightMargin = 0;
        int32_t topSpacing = 0, topMargin = 0;
        // Gap above and below each regular (not ossia) row, top to bottom.
        std::vector<std::pair<int32_t, int32_t>> rowGaps;
        // The page: size, margins and the two heights reserved above its first line.
        int32_t pageWidth = 0, pageHeight = 0;
        int32_t pageLeft = 0, pageRight = 0, pageTop = 0, pageBottom = 0;
        int32_t reservedAbove = 0;
        // The previous block on the page: its top spacing and the gap below its last row.
        int32_t previousTopSpacing = 0, previousGapBelow = 0;
    };
    // The full "print" at the first system of a line block (nothing when no option asks for any of it).
    void WritePrint(CXmlTextBuilder& b, const LineBlock& block);
    void WriteShortPrint(CXmlTextBuilder& b);
    void WriteBarline(CXmlTextBuilder& b, const CBarlineChunk& barline, bool left);

private:
    struct Group {
        std::vector<CStaff*> staves;
        std::string id;
    };
    // The MusicXML position while one staff's measure is written: p, and where each voice slot ends.
    // 64 bits, so that the lengths of a damaged score cannot overflow as they add up.
    struct Position {
        int64_t p = 0;
        std::array<int64_t, 4> v{};
    };

    // --- document, part list, measures, attributes (MusicXmlExport.cpp) ------------------------------
    void WriteIdentification(CXmlTextBuilder& b);
    void WriteDefaults(CXmlTextBuilder& b, int partIndex);
    void WriteDefaultPageLayout(CXmlTextBuilder& b, int partIndex);
    void CollectPartGroups(int partIndex);
    void AddStaffToGroup(CStaff* staff, bool newGroup);
    void WritePartList(CXmlTextBuilder& b);
    void WritePartElement(CXmlTextBuilder& b, const Group& group);
    void WriteMeasure(CXmlTextBuilder& b, const Group& group, int m);
    // Writes the chunks of one staff's measure; returns the position where the staff ended.
    int64_t WriteStaffMeasure(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex, int staffCount,
                              int m);
    void WriteFirstAttributes(CXmlTextBuilder& b, const Group& group, const CSystem& system);
    void WriteAttributes(CXmlTextBuilder& b, const Group& group, const CSystem& system, int m);
    void WriteRepeatEndAttributes(CXmlTextBuilder& b, const Group& group, int m);
    void WriteKey(CXmlTextBuilder& b, const CKeySignatureChunk* key, int staffIndex = -1);
    void WriteTime(CXmlTextBuilder& b, const CSystem& system);
    void WriteClef(CXmlTextBuilder& b, const CClefChunk* clef, int staffIndex);
    void WriteStaffDetails(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex);
    void WriteMeasureStyle(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex, bool start);
    int32_t MeasureLengthInDivisions(const CSystem& system) const;
    // What the measure numbers of the score add up to the MusicXML ones: full measures count from 1, a
    // pickup is numbered one before the first full measure.
    int64_t MeasureNumberShift(const Group& group) const;
    static bool IsWholeMeasureRest(const CMeasure& measure, const CVerticalEventChunk& event);

    // --- notes, rests, notations, lyrics (MusicXmlNotes.cpp) --------------------------------------------
    void WriteVerticalEvent(CXmlTextBuilder& b, const CVerticalEventChunk& event, Position& pos,
                            int staffIndex, int staffCount);
    void WriteNote(CXmlTextBuilder& b, const CStemChunk& stem, int staffIndex, int staffCount,
                   bool firstVoice);
    void WriteRest(CXmlTextBuilder& b, const CRestChunk& rest, int staffIndex, bool firstVoice);
    void WriteForwardBackup(CXmlTextBuilder& b, int64_t amount);
    struct NoteBody {
        const CDurationChunk* duration = nullptr;
        bool tieStop = false;
        bool tieStart = false;
        uint8_t accidental = 0;
        int staffIndex = -1;
        bool grace = false;
    };
    void WriteNoteBody(CXmlTextBuilder& b, const NoteBody& body);
    // `firstHead`: the first head of its stem, which alone carries the stem's slurs, tuplets and trills.
    void WriteNotations(CXmlTextBuilder& b, const CNoteChunk* head, const CDurationChunk& duration,
                        bool firstHead = true);
    void WriteTied(CXmlTextBuilder& b, const CNoteChunk& head);
    void WriteSlurMarks(CXmlTextBuilder& b, const CStemChunk& stem);
    void WriteTupletMarks(CXmlTextBuilder& b, const CDurationChunk& duration);
    void WriteGlissando(CXmlTextBuilder& b, const CNoteChunk& head);
    void WriteOrnaments(CXmlTextBuilder& b, const CStemChunk& stem, bool firstHead);
    void WriteTrill(CXmlTextBuilder& b, const CStemChunk& stem);
    void WriteAccidentalMark(CXmlTextBuilder& b, uint8_t code, int placement);
    void WriteBeam(CXmlTextBuilder& b, const CStemChunk& stem);
    void WriteLyric(CXmlTextBuilder& b, const CVerticalEventChunk& event);

    // --- directions and harmony (MusicXmlDirections.cpp) ----------------------------------------------
    // Writes a measure symbol that is not a note; false for a chunk of no such kind.
    bool WriteDirectionChunk(CXmlTextBuilder& b, const CMeasureChunk& chunk, int staffIndex);
    void StartDirection(CXmlTextBuilder& b, int32_t heightWord);
    void EndDirection(CXmlTextBuilder& b, int staffIndex);

    // --- print layout and barlines (MusicXmlLayout.cpp) -----------------------------------------------
    void WriteSystemPrint(CXmlTextBuilder& b, const CSystem& system);
    static LineBlock DescribeLineBlock(const CSystemBlock& block);
    void WritePageLayout(CXmlTextBuilder& b, const LineBlock& block);
    void WriteBarlineJumps(CXmlTextBuilder& b, const CBarlineChunk& barline);
    void WriteJumpWords(CXmlTextBuilder& b, int jumpKind);

    CScore& score_;
    std::string path_;
    std::string writeError_;
    CMusicXmlOptions options_;
    int32_t divisions_ = 1;
    int64_t numberShift_ = 0;
    std::vector<Group> groups_;
    // Per verse: the last syllable written continues its word.
    std::map<int, bool> lyricState_;
    std::array<std::array<int32_t, kSpannerSlots>, kSpannerKindCount> spanners_{};
    struct Date {
        int year = 0, month = 0, day = 0;
    } date_;
};

// The work of the "MusicXML" Save As type: every score part to its file, in order, under one progress
// range. False when a file could not be written; `failedPath` then names the first such file and
// `reason` tells why. The files written before it stay.
bool ExportScoreAsMusicXml(CScore& score, const std::string& path, const CMusicXmlOptions& options,
                           CProgressTracker* progress, std::string* failedPath = nullptr,
                           std::string* reason = nullptr);
