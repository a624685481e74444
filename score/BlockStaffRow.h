#pragma once
// One staff shown in one line of music: the staff's measure in every system of the line, its vertical
// gaps and staff space, its bracket connections inside the line, and the hit rectangles and handles of
// what stands on it (built lazily, kept in the score's pools by index). Derived, never stored.
#include "score/PageArrangement.h"
#include "score/RecordPool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CChunk;
class CControllerHandlePool;
struct CHandleLine;
class CHandlePool;
class CHandleRecord;
struct CHandleKey;
class CHitRect;
class CHitRectPool;
class CScoreDrawContext;
struct CDeviceRect;
class CMeasure;
class CMeasureChunk;
class COperationRecorder;
class CSelectionRect;
class CStaff;
class CSystemBlock;
struct CBlockSystemEntry;

// The line a handle's drag acts in: the first and the last measure of the handle's row. False when the
// handle has no row.
bool ResolveHandleLineFromRow(const CHandleRecord& handle, CHandleLine& line);

// A velocity or tempo handle of a row: a rectangle (x in page units, y as height words), the vertical
// event it controls and the row it belongs to.
class CControllerHandle {
public:
    void Init(CControllerHandlePool* owner, int32_t ownIndex) {
        pool = owner;
        index = ownIndex;
        left = top = right = bottom = 0;
        event = nullptr;
        row = nullptr;
    }
    void Release() {
        event = nullptr;
        row = nullptr;
    }
    bool IsInUse() const { return pool != nullptr; }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    CMeasureChunk* event = nullptr;
    CBlockStaffRow* row = nullptr;
    CControllerHandlePool* pool = nullptr;
    int32_t index = -1;
};

class CControllerHandlePool : public CRecordPool<CControllerHandle, CControllerHandlePool> {
public:
    using CRecordPool::CRecordPool;
};

// The four pools a row takes its records from (all the score's).
struct CLayoutPools {
    CHitRectPool* hitRects = nullptr;
    CHandlePool* handles = nullptr;
    CControllerHandlePool* velocityHandles = nullptr;
    CControllerHandlePool* tempoHandles = nullptr;
};

// An x range of an ossia staff with the ossia that covers it.
struct COssiaRange {
    int32_t from = 0;
    int32_t to = 0;
    int32_t value = 0;
};

class CBlockStaffRow {
public:
    // Bracket grouping bits of a staff: member, first staff, last staff, for three groupings.
    static constexpr int32_t kGroupMember[3] = {0x1, 0x10, 0x100};
    static constexpr int32_t kGroupFirst[3] = {0x2, 0x20, 0x200};
    static constexpr int32_t kGroupLast[3] = {0x4, 0x40, 0x400};
    // Hit rectangle flags that sort a rectangle into the span or the bar list.
    static constexpr uint32_t kSpanRectFlag = 0x20;
    static constexpr uint32_t kBarRectFlag = 0x10;
    // A handle is "near" a point within this many units in x and y.
    static constexpr int32_t kHandleSlack = 3;
    // A side of a rectangle counts at most this much when rectangles are ordered by area.
    static constexpr int64_t kMaxSortSide = 65535;

    CBlockStaffRow(CStaff* staff, CSystemBlock* block, const CLayoutPools& pools);
    ~CBlockStaffRow();
    CBlockStaffRow(const CBlockStaffRow&) = delete;
    CBlockStaffRow& operator=(const CBlockStaffRow&) = delete;

    // --- structure --------------------------------------------------------------------------------
    void AddMeasure(CMeasure* measure);
    // Room for the measures of a line of `count` systems, taken at once.
    void ReserveMeasures(size_t count) { measures_.reserve(count); }
    const std::vector<CMeasure*>& Measures() const { return measures_; }
    CStaff* GetStaff() const { return staff_; }
    CSystemBlock* GetBlock() const { return block_; }
    bool IsOssia() const;
    int GetStaffIndex() const;
    int GetLineCount() const;
    // (line count - 1) x staff space.
    int32_t GetStaffBodyHeight() const;
    int32_t GetGapAbove() const { return gapAbove_; }
    int32_t GetGapBelow() const { return gapBelow_; }
    void SetGaps(int32_t above, int32_t below) {
        gapAbove_ = above;
        gapBelow_ = below;
    }
    int32_t GetStaffSpace() const { return staffSpace_; }
    int32_t GetConnections() const { return connections_; }
    void SetConnections(const CStaff* previousStaff, const CStaff* nextStaff);
    const std::vector<COssiaRange>& OssiaRanges() const { return ListsRead().ossiaRanges; }
    // An ossia row, once its rectangles are built: the x ranges of its ossias, and only the object
    // rectangles that meet one of them.
    void KeepOssiaRects();

    // --- horizontal geometry ----------------------------------------------------------------------
    // The measure at a row x and the offset into it; null when none (see the clamp rule in the .cpp).
    CMeasure* MeasureAtX(int32_t x, bool clamp, int32_t* offset) const;
    // x made relative to the measure's left edge.
    int32_t XOfMeasure(const CMeasure* measure, int32_t x) const;
    // The measure's left edge from the row's start (the displayed widths of the measures before it); -1
    // when the measure is not in the row.
    int32_t GetMeasureStart(const CMeasure* measure) const;
    // The displayed width of the row (the sum of its systems' widths).
    int32_t GetWidth() const;

    // --- hit rectangles and handles ---------------------------------------------------------------
    void BuildHitRects(const std::vector<CBlockSystemEntry>& entries, bool partial);
    // The offsets of CMeasure::AddHitRects for a system entry of the line; `a` is the line's largest
    // staff space.
    static void LineOffsets(const CBlockSystemEntry& entry, int32_t a, int32_t* offsets);
    void ClearHitRects(bool all);
    void BuildHandles();
    void ClearHandles();
    void ClearTempoHandles();
    void ClearVelocityHandles();
    // One velocity handle per vertical event with notes, just left of the event's rectangle.
    void BuildVelocityHandles();
    // The events whose handles lie between x1 and x2 take the velocity of the straight line from (x1, h1)
    // to (x2, h2) (height words of the velocity band), with undo; true when any velocity changed.
    bool DragVelocities(COperationRecorder* recorder, int32_t x1, int32_t h1, int32_t x2, int32_t h2);
    // The velocity band: 128 steps of 44 height units from its bottom.
    static constexpr int32_t kVelocityBandBottom = 0x7FF900;
    static constexpr int32_t kVelocityBandTop = 0x800F00;
    static constexpr int32_t kVelocityStep = 44;
    // The display height of each event with notes, by the index of its object rectangle: the event's
    // velocity, or for a default velocity under a crescendo or hairpin, the span's value at its time.
    std::vector<std::pair<int32_t, int32_t>> ComputeVelocityHeights();
    // The velocity strokes (with the drawing context); nothing for an ossia row.
    void DrawVelocities(CScoreDrawContext& context);
    // The tempo line: handles sorted by x (tempo handles of the row), each at the height of a tempo.
    static constexpr int32_t kTempoHeightBase = 0x7FF522;
    static constexpr int32_t kTempoHeightStep = 33;
    static constexpr int kDefaultTempo = 120;
    static int32_t TempoHeight(int tempo);
    void BuildTempoLine();
    bool TempoLineBuilt() const { return tempoHandlesBuilt_; }
    // Deletes, with undo, the tempo marks whose x lies after `from` up to and including `to` (either way
    // round) and builds the line again; true when one went.
    bool DeleteTempoMarksBetween(COperationRecorder* recorder, int32_t from, int32_t to);
    // The tempo line runs flat at `height` (a height word of the tempo band) after x0 up to and including
    // x1 (either way round): hidden tempo marks there are deleted and shown marks and tempo words take
    // the tempo, with undo; true when anything changed.
    bool EditTempoLine(COperationRecorder* recorder, int32_t x0, int32_t height, int32_t x1);
    // Steps from the line's start tempo through the handles to the row's end (with the drawing context);
    // nothing for an ossia row.
    void DrawTempoLine(CScoreDrawContext& context);
    bool HitRectsBuilt() const { return hitRectsBuilt_; }
    bool HandlesBuilt() const { return handlesBuilt_; }
    const std::vector<int32_t>& ObjectRects() const { return ListsRead().objectRects; }
    const std::vector<int32_t>& SpanRects() const { return ListsRead().spanRects; }
    const std::vector<int32_t>& BarRects() const { return ListsRead().barRects; }
    const std::vector<int32_t>& HandleIndices() const { return ListsRead().handleIndices; }
    std::vector<int32_t>& VelocityHandles() { return Lists().velocityHandles; }
    std::vector<int32_t>& TempoHandles() { return Lists().tempoHandles; }
    std::array<int32_t, 2> GetTempoRange() const { return tempoRange_; }
    void SetTempoRange(int32_t from, int32_t to) { tempoRange_ = {from, to}; }
    // A hit rectangle of this row gave its index back to the pool.
    void ForgetHitRect(int32_t index);
    void ForgetHandle(int32_t index);
    // Files a rectangle the row's objects added into the object, span or bar list by its flags.
    void FileHitRect(int32_t index);

    // First object rectangle, then span rectangle, containing the point and accepted by the filter (null:
    // any). x relative to the row; height a staff position shifted left by 8 bits.
    using HitFilter = bool (*)(const CHitRect& rect, void* data);
    CHitRect* HitTestObject(int32_t x, int32_t height, HitFilter filter = nullptr, void* data = nullptr);
    CHandleRecord* FindHandleNear(int32_t x, int32_t y);
    CHandleRecord* FindHandle(CChunk* chunk, int32_t kind, int32_t subKind);
    // The handle with this key (the chunk's id, kind and sub-kind); null when none.
    CHandleRecord* FindHandle(const CHandleKey& key);
    // Moves by (dx, dy) every handle of the row with the key's kind and sub-kind whose chunk is selected:
    // dragging one handle of a selection drags the whole selection.
    void MoveHandlesByKey(COperationRecorder* recorder, int32_t dx, int32_t dy, const CHandleKey& key);
    CMeasureChunk* FindVerticalEvent() const;
    // The next chunk of a kind after `after` (from the first measure when null), continuing into the
    // row's following measures. A tag of 0 matches any chunk.
    CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const;
    int IndexOfControllerEvent(const CMeasureChunk* event) const;
    bool HasLyrics() const;
    int32_t GetLyricsHeight() const;

    // --- commands on the row ----------------------------------------------------------------------
    // Texts, tempo marks and tempo words go to the other row's measures, position by position; nothing
    // when the rows have different measure counts.
    void MoveTextsAndTemposTo(COperationRecorder& recorder, const CBlockStaffRow& other);
    // Space above the staff, space below it, staff space of every measure of the row.
    void SetMeasureParam0(COperationRecorder& recorder, int32_t value) {
        SetMeasureParam(recorder, 0, value);
    }
    void SetMeasureParam1(COperationRecorder& recorder, int32_t value) {
        SetMeasureParam(recorder, 1, value);
    }
    void SetMeasureParam2(COperationRecorder& recorder, int32_t value) {
        SetMeasureParam(recorder, 2, value);
    }
    void ShiftSelected(COperationRecorder& recorder, int steps, int staffChange);
    // "Delete staff" for this line only: the staff stays in the part, its measures here are emptied and
    // hidden, its texts and tempos go to a neighbouring regular row.
    void DeleteStaff(COperationRecorder& recorder);
    // The rubber band in the row's terms (x from the row's left, heights as fine staff positions of the
    // row, turned by the drawing context), and the rectangles of the object and span lists, and of the bar
    // list with `withBars`, that overlap it.
    CHitRect CollectRectsInBand(CScoreDrawContext& context, const CSelectionRect& band, bool withBars,
                                std::vector<CHitRect*>& rects);
    // The rectangles under the rubber band whose objects accept the filter (the edit-mode word, the palette
    // tool and the flags).
    void SelectInRect(CScoreDrawContext& context, const CSelectionRect& band, uint32_t modeWord,
                      int paletteId, uint32_t flags, std::vector<CHitRect*>& touched);
    // The measures whose drawn extent meets the rubber band, each once.
    void CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect& band,
                               std::vector<CMeasure*>& measures);

    // --- the page arrangement ---------------------------------------------------------------------
    void Arrange(IPageArrangement& arrangement) const;
    // Takes the row's drawn geometry from the arrangement it was registered with.
    void Measure(IPageArrangement& arrangement);

    // --- drawing (with the drawing context), in this order by the line ------------------------------
    // The measures' staff lines, then the barlines and the symbols.
    void Draw(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip);
    // The spanning symbols over them (beams, slurs, ties, tuplets, lines) and the parts of chords that
    // stand on this staff from another.
    void DrawSecondPass(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip);
    void DrawLyrics(CScoreDrawContext& context);
    // The lines that join cross-staff voices, drawn once the whole line stands.
    void DrawClosingPass(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip);
    // The handles of the row's objects (the nudge mode).
    void DrawHandles(CScoreDrawContext& context);
    // Left x of the row in page units, its right end, the staff space and staff height in view units.
    int32_t x = 0;
    int32_t drawnSpace = 0;
    int32_t right = 0;
    int32_t drawnHeight = 0;

private:
    // The row x of a chunk: its rectangle's x, else its measure's x in the row plus its own; -1 when it is
    // not on the row.
    int32_t ChunkX(const CMeasureChunk* chunk) const;
    void AddTempoHandle(int32_t x, int32_t height, CMeasureChunk* object);
    void SetMeasureParam(COperationRecorder& recorder, int n, int32_t value);
    void AddMeasureHitRects(const std::vector<CBlockSystemEntry>& entries);
    std::vector<CMeasure*> measures_;
    CLayoutPools pools_;
    CStaff* staff_ = nullptr;
    int32_t gapAbove_ = 0;
    int32_t gapBelow_ = 0;
    int32_t staffSpace_ = 1;
    CSystemBlock* block_ = nullptr;
    int32_t connections_ = 1;
    bool hitRectsBuilt_ = false;
    bool handlesBuilt_ = false;
    bool tempoHandlesBuilt_ = false;
    bool velocityHandlesBuilt_ = false;
    std::array<int32_t, 2> tempoRange_{-1, -1};
    // What a row lists once it is shown, hit or edited. A large score lays out thousands of rows that are
    // never shown, so the lists come with the first use, not with the row.
    struct CLists {
        std::vector<COssiaRange> ossiaRanges;
        std::vector<int32_t> velocityHandles;
        std::vector<int32_t> tempoHandles;
        std::vector<int32_t> objectRects;
        std::vector<int32_t> spanRects;
        std::vector<int32_t> barRects;
        std::vector<int32_t> handleIndices;
    };
    std::unique_ptr<CLists> lists_;
    CLists& Lists() {
        if (!lists_)
            lists_ = std::make_unique<CLists>();
        return *lists_;
    }
    // Empty lists for a row that has made none.
    const CLists& ListsRead() const;
};
