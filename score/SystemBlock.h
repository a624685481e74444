#pragma once
// One line of music: one or more consecutive systems side by side, justified to the page's usable width,
// with one staff row per staff shown in the line and the widths of the line's start (clef, key, time)
// and end (courtesy signatures). Derived by pagination, never stored.
#include "score/BlockStaffRow.h"
#include "score/RecordPool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CBarlineChunk;
class CKeySignatureChunk;
class CMeasure;
class CTimeSignatureChunk;
class COperationRecorder;
class CStaff;
class CPageLayout;
class CScoreDrawContext;
class IPageDrawEditor;
struct CDeviceRect;
class CStaffLabelPool;
class CSystem;
class CScoreDrawContext;

// The horizontal layout of one system's line start and line end, relative to the system's left edge.
struct CBlockSystemEntry {
    CSystem* system = nullptr;
    int32_t startGap = 0;
    int32_t clefEnd = 0;
    int32_t keyEnd = 0;
    int32_t timeEnd = 0;
    int32_t headerEnd = 0;
    int32_t courtesyTimeWidth = 0;
    int32_t courtesyKeyEnd = 0;
    int32_t trailerEnd = 0;
    int32_t trailerWidth = 0;
};

// Where a staff's name stands in a line: its row (null when the staff has no row in the line), the y of
// its top line from the first row's top line, and its rectangle on screen once measured.
class CStaffLabelRecord {
public:
    void Init(CStaffLabelPool* owner, int32_t ownIndex) {
        pool = owner;
        index = ownIndex;
        staff = nullptr;
        row = nullptr;
        block = nullptr;
        y = 0;
        left = top = right = bottom = 0;
    }
    void Release() {
        staff = nullptr;
        row = nullptr;
        block = nullptr;
    }
    bool IsInUse() const { return pool != nullptr; }

    CStaff* staff = nullptr;
    CBlockStaffRow* row = nullptr;
    CSystemBlock* block = nullptr;
    int32_t y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    CStaffLabelPool* pool = nullptr;
    int32_t index = -1;
};

class CStaffLabelPool : public CRecordPool<CStaffLabelRecord, CStaffLabelPool> {
public:
    using CRecordPool::CRecordPool;
};

class CSystemBlock {
public:
    // A line's parameter 3 before its first system is added.
    static constexpr int32_t kNoParam3 = -100;
    // The courtesy signatures a line ending with `system` (or with `measure`, on its staff) shows for the
    // next line, or null. The trailer's room and the measure's drawing both ask here: a signature that
    // restates the one in effect is no change and gets neither.
    static CTimeSignatureChunk* CourtesyTimeSignature(const CSystem* system);
    static CKeySignatureChunk* CourtesyKeySignature(const CMeasure* measure, const CMeasure* next);

    explicit CSystemBlock(CStaffLabelPool* labelPool);
    ~CSystemBlock();
    CSystemBlock(const CSystemBlock&) = delete;
    CSystemBlock& operator=(const CSystemBlock&) = delete;

    // --- building ---------------------------------------------------------------------------------
    void AddSystem(CSystem* system);
    // Room for `count` systems taken at once.
    void ReserveSystems(size_t count) { entries_.reserve(count); }
    // Justifies the systems to the usable width less both indents.
    void SetWidth(int32_t usableWidth);
    void Layout(const CLayoutPools& pools);
    void ComputeHeader();
    void ComputeTrailer();
    // Header, trailer, then every row's hit rectangles and handles again.
    void Relayout(bool partial);
    void ClearRows();
    int32_t GetHeight();
    void ShrinkGaps(int32_t excess);
    bool StartsWithForcedBreak() const;
    bool IsFirstOfPart() const;

    // --- fields -----------------------------------------------------------------------------------
    const std::vector<std::unique_ptr<CBlockStaffRow>>& Rows() const { return rows_; }
    const std::vector<CBlockSystemEntry>& Entries() const { return entries_; }
    CPageLayout* GetPage() const { return page_; }
    void SetPage(CPageLayout* page) { page_ = page; }
    int32_t GetTotalWidth() const { return totalWidth_; }
    int32_t GetAvailableWidth() const { return availableWidth_; }
    int32_t GetLeftIndent() const { return leftIndent_; }
    int32_t GetRightIndent() const { return rightIndent_; }
    int32_t GetParam3() const { return param3_; }
    int32_t GetVerticalMargin() const { return verticalMargin_; }
    int32_t GetSpaceAbove() const { return spaceAbove_; }
    bool IsStaffShown(int staffIndex) const;
    const std::vector<int32_t>& StaffLabels() const { return staffLabels_; }
    CStaffLabelPool* GetLabelPool() const { return labelPool_; }

    // --- look-ups ---------------------------------------------------------------------------------
    int CountRegularRows() const;
    CBlockStaffRow* GetRegularRow(int n) const;
    CBlockStaffRow* GetFirstRegularRow() const { return GetRegularRow(0); }
    CBlockStaffRow* GetFirstRow() const;
    CBlockStaffRow* GetLastRow() const;
    int IndexOfRow(const CBlockStaffRow* row) const;
    CBlockStaffRow* FindRowOfStaff(const CStaff* staff) const;
    bool HasStaff(const CStaff* staff) const { return FindRowOfStaff(staff) != nullptr; }
    CSystem* GetFirstSystem() const;
    CSystem* GetLastSystem() const;
    // The entry of a system of this line; null when the system is not in it.
    const CBlockSystemEntry* FindEntry(const CSystem* system) const;
    // The largest staff space of the rows (at least 1).
    int32_t GetLargestStaffSpace() const;
    // Page y of the row's top staff line area (after its gap above) and of the line's first row.
    int32_t GetRowTop(const CBlockStaffRow* row) const;
    int32_t GetRowTopOnPage() const;

    // --- editing the line's systems ---------------------------------------------------------------
    void CopyParamsToFollowing(COperationRecorder& recorder, CSystem* source);
    void CopyParamsFromFollowing(COperationRecorder& recorder);
    // Every system of the line grows by the same factor (a barline dragged by d on a line of width W
    // scales it by (W + d) / W), with undo.
    void ScaleSystemWidths(COperationRecorder& recorder, double factor);
    // Every system's displayed width becomes its stored layout width.
    void RecordSystemWidths(COperationRecorder& recorder);
    // Parameter 0 (vertical margin) on the line's systems, or onward to the part's last system; 3 and 4
    // (space above) on the line's systems; kFirstSpaceAbove the space above of the line's first system.
    static constexpr int kFirstSpaceAbove = 5;
    void SetSystemParam(COperationRecorder& recorder, int which, int32_t value, bool onward);
    // The line's parameters are first made the following line's, then its first system gets the indent.
    void SetLeftIndentFrom(COperationRecorder& recorder, int32_t value);
    void SetRightIndentFrom(COperationRecorder& recorder, int32_t value);
    // Splits the line at a barline, x from the end of the line's left indent: the system after the barline
    // starts a line of its own at the same place on the page. Nothing without both neighbours.
    void SplitLineAt(COperationRecorder& recorder, CBarlineChunk* barline, int32_t x);

    // --- editing the line's staves ----------------------------------------------------------------
    // Onward: from the line's first system to the part's end, instead of the line's systems only.
    std::vector<CSystem*> LineSystems() const;
    std::vector<CMeasure*> StaffMeasures(int staffIndex, bool onward) const;
    void SetMeasuresShown(COperationRecorder& recorder, int staffIndex, bool onward);
    // Empties and hides the staff with the ossia staves that belong to it.
    void ClearStaffRange(COperationRecorder& recorder, int staffIndex, bool onward);
    void ChangeRowMeasureParams(COperationRecorder& recorder, int rowIndex, int32_t gapAbove,
                                int32_t gapBelow, int32_t staffSpace, bool onward);
    // Voice tables: entry 4 x staff index + voice, for the first 100 staves.
    static constexpr int kVoiceTableStaves = 100;
    static constexpr size_t kVoiceTableSize = 4 * kVoiceTableStaves;
    void GetShownVoices(std::array<uint8_t, kVoiceTableSize>& table) const;
    // Deletes every voice whose entry is 0 from the rows' measures (onward: to the staff's end).
    void DeleteVoices(COperationRecorder& recorder, const std::array<uint8_t, kVoiceTableSize>& keep,
                      bool onward);
    // A staff above or below the row (kind: regular, ossia above, ossia below), or one that is there and
    // free at x; null when the row is not in this line.
    CStaff* InsertStaffNear(COperationRecorder& recorder, const CBlockStaffRow* row, bool below, int kind,
                            int32_t x);

    // --- the page arrangement ---------------------------------------------------------------------
    void Arrange(IPageArrangement& arrangement);
    // Draws brackets, braces and staff names, then the rows with their passes (with the drawing context).
    void Draw(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect* clip);
    void RebuildStaffLabels();
    void ReleaseStaffLabels();
    CStaffLabelRecord* FindStaffLabelAt(int32_t x, int32_t y) const;
    // Each label's screen rectangle (device units of the arrangement): the line's left indent beside its
    // staff, from half a line space above the top line to half a line space below the bottom line.
    void MeasureStaffLabels(IPageArrangement& arrangement);
    // Marks the line from its first to its last row, the way the editor shows its current line: a band
    // behind the rows, or bars along the edges of each row's room (drawn by the drawing layer).
    enum class CLineMark { Band, RowBars };
    void DrawStaffLabels(CScoreDrawContext& context, CLineMark mark) const;

private:
    std::vector<std::unique_ptr<CBlockStaffRow>> rows_;
    std::vector<CBlockSystemEntry> entries_;
    CPageLayout* page_ = nullptr;
    CStaffLabelPool* labelPool_ = nullptr;
    std::vector<int32_t> staffLabels_;
    int32_t height_ = 0;
    int32_t totalWidth_ = 0;
    // The part of totalWidth_ that a left repeat opening the line adds (0 when none).
    int32_t repeatRoom_ = 0;
    int32_t availableWidth_ = 0;
    int32_t leftIndent_ = 0;
    int32_t rightIndent_ = 0;
    int32_t param3_ = kNoParam3;
    int32_t verticalMargin_ = 0;
    int32_t spaceAbove_ = 0;
    std::vector<bool> shownStaves_;
};
