#pragma once
// The page score builder: one per recognised page, it turns the page's staves into staves and measure
// columns of one part of its own page score, lets the barline stage cut the columns, places the located
// symbols in the right measure and finishes the page's format. Pixels come in; lengths are stored in
// 1/9144 inch, horizontal positions in 1/32768 of a measure's width, heights in staff positions.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageModel.h"
#include "recognition/symbols/PageScoreEmitter.h"
#include "score/PageFormat.h"
#include "undo/IdCounter.h"
#include "undo/OperationRecorder.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CScore;
class CGuchLibrary;
class CGuitarChordChunk;
class CPart;
class CSystem;
class CMeasure;
class CStaff;
class CStemChunk;
class CArpeggioChunk;
class CBarlineChunk;
class CJumpChunk;
class CVerticalEventChunk;
class CSlurChunkData;
class CTieChunkData;
class COssiaChunkData;

namespace recognition {

// One located line (a system of the page): its box and its staves.
struct CRecogLine {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    std::vector<TRecogStave> staves;
};
using CRecogLineList = std::vector<CRecogLine>;

class CPageScoreBuilder : public IRecogLines, public IPageScoreEmitter {
public:
    static constexpr int kCursors = 4;
    static constexpr int kNextItem = 0x7fff;

    // The builder works on `score`; its ids come from the document's counter (or the score's own), one
    // atomic increment each, so builders of a run may share it across threads.
    explicit CPageScoreBuilder(CScore* score);
    ~CPageScoreBuilder() override;
    CPageScoreBuilder(const CPageScoreBuilder&) = delete;
    CPageScoreBuilder& operator=(const CPageScoreBuilder&) = delete;

    CScore* Score() const { return score_; }
    CPart* Part() const { return part_; }
    int State() const { return state_; }
    // "Add new parts to top" (false) or "to bottom" (true): where staves added for a larger line go.
    void SetAddPartsToBottom(bool bottom) { addToBottom_ = bottom; }
    bool NewPartFlag() const { return newPart_; }
    void SetNewPartFlag(bool value) { newPart_ = value; }

    // Page and part.
    void OpenPart();
    void ClosePart();
    void StartPage(const std::string& imagePath, int pageNumber, const CPageFormat& format, int dpi);
    void AddStavesAndMeasures(const TPageRecord& record);
    int AddStaveMeasures(const TPageRecord& record, int first);
    void FinishPage();
    int GetStaffCount() const;

    // Cursors: (line, stave) pairs, -1 none.
    void ResetCursor(int c) override;
    void ResetCursorItem(int c);
    void CopyCursor(int from, int to);
    bool SetCursorGroup(int c, int line);
    bool SetCursorItem(int c, int item);
    bool SeekCursor(int c, int stave) override;
    const CRecogLine* GetCursorLine(int c) const;
    const TRecogStave* GetCursorItem(int c) const;
    int GetCursorItemIndex(int c) const;
    int GetCursorStaveIndex(int c) const;
    int CountCursorLineStaves(int c) const;

    // Measures. x is in score units from the line's left edge (FindColumnAt) or from the page's left edge
    // (FindStaffMeasure); the offset inside the column is returned.
    CSystem* FindColumnAt(int c, int x, int* offset) const;
    CMeasure* FindStaffMeasure(int c, int x, int* offset) const;
    CMeasure* GetCursorFirstMeasure(int c) const;
    CStaff* GetCursorStaff(int c) const;
    // Where a measure's symbols start (score units from its column's left edge): the clefs and signatures
    // at the line's start stand before it, and horizontal positions divide the room after it.
    int32_t GetFirstFreePosition(const CMeasure* measure) const;
    // How far the staff's stave reached into the stave above it on the page (score units, negative), or 0
    // when it kept clear of it.
    int32_t GetStaffOverlap(const CStaff* staff) const;
    // Every vertical event of the cursor stave's measures in the cursor's line, left to right.
    void CollectStaveEvents(std::vector<CVerticalEventChunk*>& list, int c) const;

    // The lines as the barline stage walks them (cursor 0's view of the located lines).
    int CountLines() const override { return static_cast<int>(lines_.size()); }
    int CountLineStaves(int line) const override;
    const TRecogStave* GetLineStave(int line, int item) const override;
    // x in pixels from the line's left edge; answers a barline id (a column's start or its end), -1 none.
    int SplitColumnAt(int line, int x) override;
    void SetBarlineStyle(int line, int barline, int style) override;

    // Emitters.
    void AddClef(int cursor, const TLocRect& box, int kind) override;
    void AddKeySignature(int cursor, const TLocRect& box, int kind, int count) override;
    void AddTimeSignature(int cursor, const TLocRect& box, int first, int second) override;
    void AddRest(int cursor, int x, int kind, int dots, const TLocRect& box, int fermata) override;
    void AddJump(int cursor, const TLocRect& box, int kind) override;
    // The jump made or changed on the barline nearer the box's centre; none when nothing was added.
    CJumpChunk* AddJumpAt(int cursor, const TLocRect& box, int kind);
    void AddMultiMeasureRest(int cursor, const TLocRect& box, int kind) override;
    void AddGuitarChord(int cursor, const TLocRect& box, const TGuitarChordRecord& chord) override;
    // The chord symbol made; with `lookUp` its diagram is kept only when the chord library knows the chord.
    CGuitarChordChunk* AddGuitarChordAt(int cursor, const TLocRect& box, const TGuitarChordRecord& chord,
                                        bool lookUp);
    void AddGraceNote(int cursor, const TLocRect& box, int step) override;
    void AddDynamic(int cursor, const TLocRect& box, int kind) override;
    void AddPedal(int cursor, const TLocRect& box, int down) override;
    CBeamChunkData* AddBeam(int cursor, int startY, int endY) override;
    CStemChunk* AddNote(int cursor, int x, int code, int dots, bool stemUp, CBeamChunkData* beam) override;
    void SetStemMarks(int cursor, CStemChunk* stem, int hookSide, uint32_t marks) override;
    void AddNoteHead(int cursor, const TLocRect& box, int step, int accidental, int relation) override;
    void SetStemLength(int cursor, CStemChunk* stem, bool stemUp, const TLocRect& box) override;
    void AddArpeggios(int cursor, CArpeggioCollector& arpeggios) override;
    // An arpeggio beside `event` over the rows top..bottom (pixels) of the cursor stave, linked after
    // `previous` (the same wavy line on the stave above); null without a stave or an event.
    CArpeggioChunk* AddArpeggio(int cursor, CVerticalEventChunk* event, int top, int bottom,
                                CArpeggioChunk* previous);

    // Arcs (ArcEmitters.cpp).
    void AddHairpin(int cursor, const TLocRect& box, bool crescendo) override;
    bool AddSlurOrTie(int cursor, int leftX, int leftY, int rightX, int rightY, int shape,
                      const TLocRect& box, const TLocRect& extent, bool fallback, int* code) override;
    // A tie between the notes of one pitch at the two ends; false, nothing made, when the ends differ in
    // height by more than 3 staff spaces, the extent is taller than 5, or no such pair of notes is there.
    CTieChunkData* AddTie(int cursor, int leftX, int leftY, int rightX, int rightY, int shape,
                          const TLocRect& extent);
    CSlurChunkData* AddSlur(int cursor, int leftX, int leftY, int rightX, int rightY, int shape);
    void AddTuplet(int cursor, const TLocRect& rect) override;
    void AddEnding(int cursor, const TLocRect& box, bool leftHook, bool rightHook) override;
    // The page's ossias from the stave table with its ossia entries (which must be the table the lines
    // were made from, with the ossias inserted): each entry with an ossia link becomes an item of its
    // stave's line right above it, every item takes its entry's index, and each ossia is made over the
    // stave below it. Nothing changes for a table without ossias or one that does not fit the lines.
    void AddOssiaStaves(const TPageRecord& table);
    // An ossia over the cursor stave across the box's columns: the ossia staff above the stave's staff
    // (made when the part has none there yet) and an ossia span on it. The span made, none when the box
    // lies outside the stave's measures.
    COssiaChunkData* AddOssia(int cursor, const TLocRect& box);

    // The fine staff position of pixel row y on a stave: 1/256 half space, 0x800000 the bottom line.
    static int32_t FineStaffPosition(const TRecogStave& stave, int y);
    // The step (0x8000 the bottom line) a rest of note-value code `code` found in `box` stands on.
    static int32_t RestStep(const TRecogStave& stave, int code, const TLocRect& box);

    struct TStatistics {
        int systems = 0;
        int pagesFinished = 0;
        int largestLine = 0;
        int largestCount = 0;
        int largestPage = 0;
        int smallestLine = 0x7fffffff;
        int smallestCount = 0;
        int smallestPage = 0;
        // The string spacings (pixels) of the chord diagrams emitted with more than one string.
        int chordSpacingSum = 0;
        int chordSpacingCount = 0;
    };
    const TStatistics& Statistics() const { return stats_; }

private:
    struct TCursor {
        int line = -1;
        int item = -1;
    };
    int32_t Units(int pixels) const;   // pixels to 1/9144 inch at the page's dpi
    int LineColumnEnd(int line) const; // one past the index of the line's last column
    void MarkCountedStaves(CSystem* column, int n);
    // Steps of AddStaveMeasures: the statistics of line sizes, and the measures of a new column placed.
    void CountLineSize(int n);
    void PlaceStaveMeasures(CSystem* column, const TPageRecord& record, int first, int n);
    bool IsCounted(const CMeasure* measure) const { return counted_.count(measure) != 0; }
    CMeasure* CountedMeasure(CSystem* column, int k) const;
    // The regular (not ossia) items among a line's first `end` items.
    static int RegularItems(const CRecogLine& line, int end);
    // The measure of the line's item in the column: a stave's counted measure, for an ossia item the
    // measure of the ossia staff above the staff of the stave below it.
    CMeasure* ItemMeasure(CSystem* column, const CRecogLine& line, int item) const;
    void ComputeStaffSpacing();
    void AppendStaffIfNeeded(int n);
    CSystem* AppendColumn();
    void ShowCountedMeasures(CSystem* column);
    // The cursor stave's measure at pixel x and x's offset in it (score units from the column's left edge).
    CMeasure* LocateX(int c, int x, int32_t* offset) const;
    // The horizontal fraction (1/32768) of an offset in the room after the measure's first free position,
    // truncated; negative left of that position.
    int32_t Fraction(const CMeasure* measure, int64_t offset) const;
    void RaiseFirstFreePosition(const CMeasure* measure, int32_t offset);
    CVerticalEventChunk* EventAt(CMeasure* measure, int32_t position);
    static CBarlineChunk* ColumnEndBarline(CSystem* column);
    // The measure at pixel x of the cursor's stave and x's place in it (0 .. 32767).
    CMeasure* PlaceAt(int c, int x, int32_t* position) const;
    // The barline nearer pixel x: its measure's start in the first half of the measure, else its end.
    CBarlineChunk* BarlineNear(int c, int x) const;

    CScore* score_ = nullptr;
    CIdCounter* counter_ = nullptr;
    std::unique_ptr<COperationRecorder> recorder_;
    CPart* part_ = nullptr;
    CStemChunk* currentStem_ = nullptr;
    int pageIndex_ = -1;
    int partPageIndex_ = -1;
    CPageFormat format_;
    int dpi_ = 300;
    std::vector<CSystem*> firstColumns_;
    CRecogLineList lines_;
    std::array<TCursor, kCursors> cursors_{};
    int state_ = 0;
    bool newPart_ = true;
    bool addToBottom_ = false;
    std::set<const CMeasure*> counted_;
    std::map<const CMeasure*, int32_t> firstFree_;
    std::map<const CStaff*, int32_t> overlaps_;
    std::unique_ptr<CGuchLibrary> chordLibrary_;
    TStatistics stats_;
};

} // namespace recognition
