#pragma once
// Writes a score as NIFF (one file per score part, version "6a" or "6b") or as FFIN (the whole score in
// one file, version "1.0"). The file is built whole as a chunk tree in memory (NiffChunkTree.h) and saved
// in one atomic write, so a failed save leaves any older file of that name as it was.
//
// The writer is spread over three files: NiffExport.cpp (entry points, setup section, pages, systems and
// staff headers), NiffStaffObjects.cpp (what each object of a staff becomes) and NiffSpanObjects.cpp (the
// objects that reach over a stretch of the staff, and chord symbols).
#include "interchange/niff/NiffChunkTree.h"
#include "interchange/niff/NiffFraction.h"
#include "interchange/niff/NiffLayoutTracker.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChunk;
class CDurationChunk;
class CNoteChunk;
class CPart;
class CScore;
class CStaff;
class CStemChunk;
class CVerticalEventChunk;

namespace niff {

// Musical time of one staff (by its index in the part's system manager).
struct CFinTimeTracker {
    CFinFraction measureLength{4, 4};
    CFinFraction current{0, 1};      // the duration written into 'note' and 'rest'
    CFinFraction lastRecorded{0, 1}; // the duration recorded last since the last advance
    CFinFraction minimum = kFinNoDuration;
    bool recordedSinceAdvance = false;
    CFinFraction eventTime{0, 1}; // within the measure
    CFinFraction measureStart{0, 1};
    int32_t measureNumber = 0;
    bool started = false;          // a measure number was taken
    CFinFraction savedStart{0, 1}; // alternate endings all start here
    CFinFraction endingsMax{0, 1}; // and the music after them goes on from the latest

    void Record(const CFinFraction& duration);
    void Advance();
    void NewMeasure(int32_t number, int32_t ending, bool endingEnds);
};

class CZaz_FIN {
public:
    // Results of the entry points.
    enum Result : int { kWritten = 0, kBuildFailed = 1, kWriteFailed = 2 };
    static constexpr int kTimeTrackers = 100;
    static constexpr int kLyricVerses = 8;
    // Absolute units per inch.
    static constexpr int32_t kUnits = kAbsoluteUnitsPerInch;

    CZaz_FIN() = default;
    CZaz_FIN(const CZaz_FIN&) = delete;
    CZaz_FIN& operator=(const CZaz_FIN&) = delete;

    // The whole score in one FFIN file.
    int WriteFFIN(CScore& score, const std::string& path);
    // Every part to its own NIFF file: the path itself for one part, MakePartFileName's for several.
    // Stops at the first part whose file fails.
    int WriteParts(CScore& score, const std::string& path, bool longLayout, bool optionA, bool optionB,
                   bool optionC);
    // One part to one NIFF file.
    int WriteNIFF(CScore& score, int partIndex, const std::string& path, bool longLayout, bool optionA,
                  bool optionB, bool optionC);
    // Part i's file among several: numbered as the MusicXML export numbers them ("_part1" ...).
    static std::string MakePartFileName(const std::string& path, int partIndex);

    // The bytes of one file without writing it: FFIN (partIndex -1) or NIFF of one part. Empty when the
    // tree could not be built.
    std::vector<uint8_t> BuildFFIN(CScore& score);
    std::vector<uint8_t> BuildNIFF(CScore& score, int partIndex, bool longLayout, bool optionA = false,
                                   bool optionB = false, bool optionC = false);

    // After a result 2: the file and the system's words for the cause.
    const std::string& FailedPath() const { return failedPath_; }
    const std::string& WriteError() const { return writeError_; }
    // Message texts the export showed (the parts-per-instrument note of option A), for the caller.
    bool SplitInstrumentsNoted() const { return splitNoted_; }

private:
    // --- NiffExport.cpp ------------------------------------------------------------------------------
    void Clear();
    std::unique_ptr<finscore> Build(const char* version);
    int WriteTree(const std::string& path);
    bool BuildGroupingTable();
    int PartIdOf(int templateId);
    bool BuildSetup(const char* version);
    bool BuildPartDescriptions(finlist* parts);
    bool BuildFonts();
    bool BuildInfo();
    bool BuildPart(int partIndex);
    bool BuildSystem();
    // `offset` (absolute units) moves the staff down, for the staves option B inserts above it.
    bool BuildStaffHeader(int row, int32_t offset = 0);
    // The staff header chunk with its place, size, part and staff number; false when out of memory.
    bool NewStaffHeader(int row, int32_t offset, const CStaff* staff, int32_t staffIndex);
    // Option B: the staves of a line in the order written, each present one with its row, each inserted
    // one with the row whose geometry it takes, and the offset it is written at. `offset` grows by what
    // the insertions add; `height` is the line's height with them.
    struct StaffSlot {
        int staff = -1;
        int row = -1;
        bool present = false;
        int32_t offset = 0;
    };
    std::vector<StaffSlot> PlanStaves(int32_t& offset, int32_t& height) const;
    // An inserted staff: its header, then the time-slices and barlines of the row `sourceRow`.
    bool BuildEmptyStaff(const StaffSlot& slot, int sourceRow);
    bool BuildGroups(finlist* system);
    int32_t Str(const std::string& text);

    // --- NiffStaffObjects.cpp ------------------------------------------------------------------------
    bool WriteStaffObjects();
    bool WriteEntry(int i);
    bool WriteBarline(int i, bool first);
    bool WriteClef(int i);
    bool WriteKeySignature(int i, bool empty);
    bool WriteTimeSignature(int i);
    bool WriteEventSlice(int i);
    bool WriteGraceSlice(int i);
    bool WriteStem(int i);
    bool WriteStemMarks(const CStemChunk& stem);
    bool WriteNotehead(int i);
    bool WriteRest(int i);
    bool WriteBeam(int i);
    // The glissandos ending and starting at a notehead and its arpeggio, each anchored on `lastType`.
    bool WriteNoteheadLinks(CNoteChunk& head, uint32_t lastType);
    bool WriteTies(CNoteChunk& head);
    bool WriteLyrics(CVerticalEventChunk& event);
    bool WriteDynamic(int i);
    bool WriteTuplet(int i, bool begin);
    bool WriteTempo(int i);
    // Rehearsal marks, pedal marks, breath marks and jump signs.
    bool WriteSimpleMark(int i);
    bool WriteText(int i);
    // Spans whose markers the row holds with their reach (NiffSpanObjects.cpp).
    bool WriteSpanMarker(int i);
    bool WriteHairpin(int i, bool begin);
    bool WriteCrescendoWord(int i);
    bool WriteOctaveSign(int i, bool begin);
    // A tempo-change word waits for the next event's slice when that event is nearer.
    bool QueueTempoChange(int i);
    bool WriteTempoChange(int i);
    bool WriteChordSymbol(int i);
    // Slur starts wait for the next stem; a slur end closes at the stem written last.
    bool WriteSlurEnd(int i);
    // A trill marker is written at the stem nearest to it: now, or after the next stem.
    bool QueueTrill(int i);
    bool WriteTrill(int i, int at);
    // The slur starts and trills waiting for the stem just written at entry `at`.
    bool WriteAfterStem(int at);
    int32_t Points(int i, int k, bool y) const;
    // A 'tmpo' or 'text' of the layout: the short or the long form.
    chunk* NewTempo(int32_t text, const CFinFraction& beat, int32_t perMinute);
    chunk* NewText(int32_t text);
    // A stem's or rest's duration, in a tuplet scaled by its normal / actual counts.
    CFinFraction PlayedDuration(const CDurationChunk& d, bool rest) const;
    bool WriteTimeSlice(int type, const CFinFraction& time, int32_t x);
    CFinFraction DurationOf(int noteValue, int dots, bool rest) const;
    // (x - reference x, y - staff height) in absolute units.
    void Place(chunk* c, int32_t x, int32_t y);
    int16_t NewId() { return ++idCounter_; }
    CFinTimeTracker& Tracker();
    template <class T> T* New() { return tree_->NewChunk<T>(staff_); }
    template <class T> T* Tag(chunk* c) { return tree_->NewTag<T>(c); }

    CScore* score_ = nullptr;
    CPart* part_ = nullptr;
    int partIndex_ = 0;
    std::unique_ptr<finscore> tree_;
    chk_StringTbl* strings_ = nullptr;
    bool ffin_ = false;
    bool long_ = false;
    bool optionA_ = false, optionB_ = false, optionC_ = false;
    int32_t verticalOffset_ = 0; // option B: absolute units the page's staves are moved down so far

    int16_t idCounter_ = -1;
    // Spanning objects (keyed by the object that holds them) to the IDs given in the file.
    std::map<const void*, int16_t> beamIds_, tieIds_, tupletIds_;
    std::map<const void*, int16_t> slurIds_, hairpinIds_, octaveIds_, trillIds_, glissIds_, arpeggioIds_;
    // Entries waiting on this staff: slur starts and trills for the next stem, tempo-change words for
    // the next event's slice.
    std::vector<int> pendingSlurs_, pendingTrills_, pendingWords_;
    std::array<CFinTimeTracker, kTimeTrackers> trackers_{};

    // Option A: per template id in use, its staff count and the part IDs given out in this round.
    struct Grouping {
        int templateId = -1;
        int count = 0;
        int given = 0;
    };
    std::vector<Grouping> groupings_;
    bool splitNoted_ = false;

    // Lyric chains per verse.
    std::array<int16_t, kLyricVerses> chainIds_{};
    std::array<bool, kLyricVerses> chained_{};
    int16_t chainCounter_ = -1;

    // The walk.
    CFinLayoutTracker layout_;
    finlist* staff_ = nullptr;
    int staffIndex_ = -1;
    int32_t staffHeight_ = 0; // layout units
    int32_t referenceX_ = 0;
    int32_t measureStartX_ = 0;
    bool graceGroup_ = false;
    CFinFraction graceScale_{1, 4};
    CFinFraction graceOffset_{0, 1};
    CStemChunk* lastStem_ = nullptr;
    int32_t lastStemEndX_ = 0;
    int32_t lastStemEndY_ = 0;
    std::string failedPath_;
    std::string writeError_;
};

} // namespace niff
