#pragma once
// The importer of ZAZ files older than version 512. Those files describe each page as it was recognised:
// its resolution, its lines of music, the staff rows of each line and per row a flat list of symbols with
// pixel rectangles. The importer builds the same object list and part-id list as the record reader, with
// the links written into the objects' pending rows, and leaves the joining to the common load steps.
#include "notation/GuitarChordData.h"
#include "score/ObjectFactory.h"
#include "undo/IdCounter.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBarlineChunk;
class CBeamChunkData;
class CLoadedObjects;
class CLongChunkData;
class CLongChunkEnd;
class CLongPedalChunkData;
class CArpeggioChunk;
class CMeasure;
class CMeasureChunk;
class CNoteChunk;
class CPart;
class CScore;
class CScoreObject;
class CStaff;
class CStemChunk;
class CSystem;
class CTieChunkData;
class CVerticalEventChunk;
class CZazReader;

// One symbol of a staff-row block, as the older layout stores it. Coordinates are layout units.
struct COldRecord {
    uint32_t tag = 0;
    int weight = 0;
    bool hidden = false;
    int32_t xOffset = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Filled by the measure numbering of a block.
    int measure = 0;
    bool barline = false;

    int group = 0;
    int kind = 0;
    int voice = -1;
    int step = 0;  // step count of a pedal line, step index of a pedal step
    int count = 0; // key signature accidentals
    int actual = 0, normal = 0;
    int arrow = 0, style = 0;
    int type = 0, ending = 0, endingCount = 0;
    int code = 0, dots = 0, stemFlags = 0;
    int articulation = 0, mordent = 0, invertedMordent = 0, turn = 0, fermata = 0, tremolo = 0;
    int height = 0, accidental = 0;
    int numerator = 0, denominator = 0;
    int poolOffset = 0;
    int noteValue = 0, bpm = 0;
    int32_t pedalX = 0;
    std::array<int32_t, 4> px{}, py{};
    CGuitarChordData chord;
};

class COldZazImporter {
public:
    COldZazImporter(CZazReader& reader, CScore& score, CLoadedObjects& objects,
                    std::vector<uint32_t>& partIds);
    ~COldZazImporter();
    COldZazImporter(const COldZazImporter&) = delete;
    COldZazImporter& operator=(const COldZazImporter&) = delete;

    // Reads the whole file. False when the data ends early or holds what no older file can hold.
    bool Import();
    // After the links are joined: every stem sorts its noteheads.
    static void PostPass(CLoadedObjects& objects);

    // Old tag as a big-endian four-character value.
    static constexpr uint32_t Tag(const char (&s)[5]) {
        return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
               (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
    }
    // The conversions of the older layout, exposed for their tests.
    static int BarlineType(int oldType);
    static int32_t EndingMask(int endingByte, int endingCount);
    static std::string TupletLabel(int actual, int normal);
    // Bezier control points of an arc stored with its ends only (x, y pairs; start/control1/control2/end).
    static void ComputeArcControlPoints(COldRecord& record, bool tie);

private:
    struct TupletEnd {
        CLongChunkEnd* marker = nullptr;
        CMeasure* measure = nullptr;
        int32_t position = 0;
    };
    struct PedalGroup {
        CLongPedalChunkData* line = nullptr;
        int steps = 0;
        int32_t leftX = 0;
    };

    int32_t NextId();
    // A new object with the next id, appended to the object list.
    template <class T, class... Args> T* Make(Args&&... args) {
        auto owned = std::make_unique<T>(NextId(), std::forward<Args>(args)...);
        T* made = owned.get();
        objects_.Append(std::move(owned));
        ++madeObjects_;
        return made;
    }
    int32_t Units(int32_t pixels) const;
    int32_t HeightWord(int32_t y) const;
    bool Fail();

    bool ReadTextStyles();
    bool ReadPart();
    bool ReadPage(CPart& part, int pageIndex);
    bool ReadLine(CPart& part);
    void SkipRunTable();
    std::string ReadCountedText(int capacity);

    // Reads a staff-row block into `records_` and the text pool; false when the data is damaged.
    bool ReadBlock();
    bool ReadRecord(COldRecord& record);
    int NumberMeasures();
    void BuildStructure(CPart& part, int measureCount);
    void ConvertRecords(int staffIndex);
    void ConvertRecord(COldRecord& record, int staffIndex);

    std::pair<int, int32_t> MeasureIndexAt(int32_t x) const;
    std::pair<CMeasure*, int32_t> PlaceAt(int staffIndex, int32_t x);
    void PlaceChunk(CMeasureChunk* chunk, int staffIndex, int32_t x);
    int32_t& HeaderEnd(CMeasure* measure) { return headerEnds_[measure]; }
    // A span marker (its constructor takes the tag first).
    CLongChunkEnd* MakeMarker(uint32_t tag);
    CLongChunkEnd* AddMarker(CLongChunkData* data, uint32_t tag, int staffIndex, int32_t x);
    void AddSpan(CLongChunkData* data, const COldRecord& record, int staffIndex, uint32_t beginTag,
                 uint32_t endTag, int32_t beginX, int32_t endX);
    void AddPedalStep(const PedalGroup& group, int staffIndex, int32_t x);
    // Pool entry at `offset` from the pool's end: its first byte index and the entry's k; false outside.
    bool PoolEntry(int offset, size_t& start, int& k, int& style) const;
    bool PoolText(int offset, std::string& text, int& style) const;
    void PoolLyrics(int offset, CVerticalEventChunk* event) const;
    void FileTupletEnd(const TupletEnd& end);
    std::string PoolEntry(int offset, int& style, bool lyric,
                          std::vector<std::pair<std::string, int>>* syllables);

    CZazReader& reader_;
    CScore& score_;
    CLoadedObjects& objects_;
    std::vector<uint32_t>& partIds_;
    CIdCounter* idCounter_ = nullptr;
    CIdCounter ownCounter_{0};
    uint16_t version_ = 0;

    std::vector<std::pair<int16_t, int16_t>> staffHeights_;
    std::vector<uint8_t> textPool_;
    std::vector<COldRecord> records_;
    int32_t resolution_ = 300;
    int32_t lineLeft_ = 0, lineTop_ = 0, lineRight_ = 0, lineBottom_ = 0;
    int32_t runningX_ = 0;
    int32_t staffSpace_ = 1;
    size_t madeObjects_ = 0;

    CPart* currentPart_ = nullptr;
    CBarlineChunk* currentBarline_ = nullptr;
    CVerticalEventChunk* currentEvent_ = nullptr;
    CStemChunk* currentStem_ = nullptr;
    COldRecord currentStemRecord_;
    CNoteChunk* currentNote_ = nullptr;
    CVerticalEventChunk* arpeggioEvent_ = nullptr;
    std::vector<CStaff*> staves_;
    std::vector<CSystem*> systems_;
    std::vector<std::pair<CBarlineChunk*, CBarlineChunk*>> systemBarlines_;
    std::vector<std::vector<CMeasure*>> rowMeasures_;
    std::map<CMeasure*, int32_t> headerEnds_;
    CMeasure* eventMeasure_ = nullptr;
    int32_t eventPosition_ = 0;
    CSystem* eventSystem_ = nullptr;

    std::map<int, CBeamChunkData*> beamMap_;
    std::map<int, CTieChunkData*> tieMap_;
    std::vector<TupletEnd> tupletEnds_;
    std::map<int, size_t> tupletEndMap_;
    std::map<int, CArpeggioChunk*> arpeggioMap_;
    std::map<int, PedalGroup> pedalMap_;
};
