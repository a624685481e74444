#pragma once
// What the layout records need of a page arrangement: a plane in which pages are placed one after the
// other and staff rows register their vertical geometry, plus the conversions between device y and staff
// positions that hit tests use. The drawing context implements it; the model only sees this interface.
#include <cstdint>
#include <utility>
#include <vector>

class CBlockStaffRow;
class CPageLayout;

// x ranges (page units from the staff's left) in which an ossia staff is present.
using CShownRanges = std::vector<std::pair<int32_t, int32_t>>;

// Where a registered row stands, read back by the row when it is measured.
struct CStaffGeometry {
    int32_t left = 0;        // page units
    int32_t topLine = 0;     // device y of the top line
    int32_t lineSpacing = 0; // device units
    int lines = 0;
};

class IPageArrangement {
public:
    virtual ~IPageArrangement() = default;

    // Places one page; `endsRow` is set for pages of the right-hand kinds.
    virtual void PlacePage(const CPageLayout* page, int32_t width, int32_t height, int32_t leftMargin,
                           int32_t topMargin, int32_t rightMargin, int32_t bottomMargin, int32_t titleHeight,
                           int32_t subtitleHeight, bool endsRow) = 0;
    // Registers one staff row of the page placed last, top to bottom.
    virtual void RegisterStaff(int staffNumber, const CBlockStaffRow* row, int32_t xOffset,
                               int32_t spaceAbove, int lines, int32_t spacing, int32_t spaceBelow,
                               int stavesInLine, bool joinsAbove, bool mayPass, bool first, bool last,
                               bool ossia, const CShownRanges& shownRanges) = 0;
    // Moves the vertical cursor of the page placed last down by `height` page units.
    virtual void AdvanceStaffCursor(int32_t height) = 0;
    // Makes the row's staff current; the conversions below work on it.
    virtual void SelectStaff(const CBlockStaffRow* row) = 0;
    // Geometry of the current staff.
    virtual CStaffGeometry GetCurrentStaffGeometry() const = 0;
    // Device y to a staff position with its selector (0x80000 this staff, 0x200000 above, 0x10000 below).
    virtual int32_t YToStaffPosition(int32_t y, bool considerNeighbours, int32_t preferred) = 0;
    // Device units per 100 page units.
    virtual double GetZoomPercent() const = 0;
};
