#pragma once
// The NIFF writer's walk over a laid-out part: its pages, the lines of music on each page (a NIFF
// "system"), and the staff rows of each line; for the row being written, its geometry and its objects in
// the order the file wants them, each with its x and rectangle.
//
// Units: layout units of 1/9144 inch throughout; the scaled forms multiply by `a` and divide by 9144
// (truncating), so a = 300 gives NIFF absolute units. Object x is measured from the row's left edge, y
// downward from the staff's top line.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class CBlockStaffRow;
class CChunk;
class CLongChunkEnd;
class CMeasure;
class CPageLayout;
class CPart;
class CScore;
class CSystemBlock;

namespace niff {

inline constexpr int32_t kLayoutUnitsPerInch = 9144;

// a x v / 9144, truncated toward zero, without overflow on the way.
inline int32_t ScaleLayout(int64_t v, int32_t a) {
    return static_cast<int32_t>(v * a / kLayoutUnitsPerInch);
}

// Row coordinates are kept within this many layout units either way (some 29,000 inches): sums of two stay
// inside 32 bits whatever a damaged score holds.
inline constexpr int32_t kMaxRowCoordinate = 1 << 28;
inline int32_t RowCoordinate(int64_t v) {
    return static_cast<int32_t>(v < -kMaxRowCoordinate  ? -kMaxRowCoordinate
                                : v > kMaxRowCoordinate ? kMaxRowCoordinate
                                                        : v);
}

struct CFinRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One object of a staff row. `kind` is the object's four-character kind tag; the start barline of a line
// and the end barline of each measure are entries of kind "brln".
struct CFinRowEntry {
    uint32_t kind = 0;
    CChunk* object = nullptr;
    int32_t x = 0;
    CFinRect rect;
    // Span markers: the curve's four points (start, two control points, end).
    std::array<std::pair<int32_t, int32_t>, 4> points{};
};

class CFinLayoutTracker {
public:
    CFinLayoutTracker() = default;
    // The part to walk; its pages must be laid out. Clears the selection below.
    void SetPart(CPart* part);
    // Each returns false past the end and then clears the selection below it.
    bool SelectPage(int i);
    bool SelectSystem(int i);
    bool SelectStaff(int i);

    CPart* Part() const { return part_; }
    CPageLayout* Page() const { return page_; }
    CSystemBlock* Block() const { return block_; }
    CBlockStaffRow* Row() const { return row_; }
    int RowCount() const;
    // The staff's index in the part's system manager; -1 for a missing row.
    int StaffIndex(int row) const;
    CBlockStaffRow* RowAt(int row) const;

    CFinRect StaffRect(int32_t a, int row) const;
    // Union of the first and the last staff rectangles of the line.
    CFinRect SystemRect(int32_t a) const;
    // The space below row i and above the next row (the next line's first row for a line's last row when
    // another line follows on the page).
    int32_t StaffGap(int32_t a, int row) const;
    // Staff height of the current row (its body: lines - 1 spaces).
    int32_t StaffHeight() const;

    // Rebuilds the objects of the current row.
    void BuildRow();
    const std::vector<CFinRowEntry>& Entries() const { return entries_; }
    uint32_t Kind(int i) const;
    // Index of the next entry of `kind` after i; -1 when none. Kind 0 matches any.
    int NextOfKind(int i, uint32_t kind) const;
    // Index of an object's entry; -1 when the row does not hold it.
    int IndexOf(const CChunk* object) const;

    // y below the top line of the current row for a height word (staff steps, 0x8000 the bottom line) or
    // a fine height (256 per step).
    int32_t YOfStep(int32_t heightWord) const;
    int32_t YOfFine(int32_t fineHeight) const;

private:
    void AddEntry(uint32_t kind, CChunk* object, int32_t x, const CFinRect& rect);
    void AddBarline(CChunk* barline, int32_t x);
    void AddMeasure(int k, int32_t offset);
    void AddEvent(CChunk* event, int32_t offset);
    // A begin or end marker of a line or arc: from the span's begin to its end, each taken at the row's
    // edge when it lies in another line; an arc's entries carry its curve.
    void AddSpanMarker(CLongChunkEnd* marker, int32_t x);
    // The marker's x in the row; `elsewhere` when its measure is not in the row.
    int32_t MarkerX(const CLongChunkEnd* marker, int32_t elsewhere) const;
    CFinRect RectOfHeights(int32_t x, int32_t width, int32_t top, int32_t bottom) const;

    CPart* part_ = nullptr;
    CPageLayout* page_ = nullptr;
    CSystemBlock* block_ = nullptr;
    CBlockStaffRow* row_ = nullptr;
    std::vector<CFinRowEntry> entries_;
    // The row's measures with their offsets from the row's left edge, and the row's width.
    std::vector<std::pair<const CMeasure*, int32_t>> measureX_;
    int32_t rowWidth_ = 0;
};

} // namespace niff
