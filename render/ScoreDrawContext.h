#pragma once
// The one object through which a score is drawn: the device context, the zoom, the fonts, the colour
// table, stacks of pens, brushes, text colours and raster operations, and the horizontal drawing origin.
//
// Units: page geometry is in 1/9144 inch; a page length L becomes the device length trunc(L x zoom x
// 0.01). Detached (no device context) every drawing call, push and pop returns at once; geometry keeps
// working. User-interface thread only.
#include "platform/DeviceContext.h"
#include "render/ScoreFontSet.h"
#include "render/ScorePrefs.h"
#include "score/PageArrangement.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class IPropertiesOwner;
class CETextStyleMgr;

// State flags of a draw request.
enum ScoreDrawFlags : unsigned {
    kDrawSelected = 0x01,
    kDrawHighlighted = 0x02,
    kDrawHighlightedEvent = 0x04,
    kDrawActiveStaff = 0x08,
    kDrawHidden = 0x10,
    kDrawErase = 0x20,
    kDrawKeepColor = 0x40,
    kDrawBlack = 0x80,
};

// Colour table slots with a fixed meaning.
enum ScoreColorSlot : int {
    kSlotHidden = 4,
    kSlotHiddenVoice = 5,
    kSlotSelected = 9,
    kSlotHighlighted = 10,
    kSlotHighlightedEvent = 11,
    kSlotPageBackground = 12,
    kSlotImagePageBackground = 13,
    kSlotError = 14,
    kSlotSelectedMeasure = 15,
    kSlotMargins = 16,
};

// One staff row registered with the page arrangement: its vertical geometry in device units at the zoom
// of the registration.
struct CStaffRecord {
    // Flags.
    static constexpr unsigned kFirstOfBlock = 1;
    static constexpr unsigned kLastOfBlock = 2;
    static constexpr unsigned kJoinsAbove = 4;
    static constexpr unsigned kMayPass = 8;

    int32_t topLine = 0;
    int32_t lineSpacing = 2;
    double exactLineSpacing = 2.0;
    int32_t lines = 5;
    int32_t left = 0; // page units
    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;
    int32_t stavesInLine = 0;
    bool ossia = false;
    CShownRanges shownRanges;
    unsigned flags = 0;
    int32_t staffNumber = 0;
};

// One placed page: its staff records and its rectangle in the arrangement plane (page units).
struct CPageSlot {
    std::vector<CStaffRecord> staves;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t topMargin = 0;
    int32_t leftMargin = 0;
    int32_t bottomMargin = 0;
    int32_t rightMargin = 0;
};

struct CDeviceRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const CDeviceRect&, const CDeviceRect&) = default;
};

class CScoreDrawContext : public IPageArrangement {
public:
    // The text-style table is the score's; it is not owned.
    explicit CScoreDrawContext(const CETextStyleMgr* textStyles = nullptr);
    ~CScoreDrawContext();
    CScoreDrawContext(const CScoreDrawContext&) = delete;
    CScoreDrawContext& operator=(const CScoreDrawContext&) = delete;

    // --- fields the drawing code reads and writes directly ---------------------------------------
    CScoreFontSet fontSet;
    double zoom = 100.0;           // percent
    int32_t arrangementHeight = 0; // extent of the placed pages, page units
    int32_t arrangementWidth = 0;
    int32_t lineWidth = 1;    // max(1, trunc(zoom x 0.6)), set by BeginDraw
    int32_t pageShadow = 457; // page units
    bool alternateRehearsalGlyphs = false;
    bool voiceColouring = true;
    int32_t origin = 0; // horizontal drawing origin, page units
    std::vector<int32_t> originStack;
    int32_t currentPageSlot = 0;
    int32_t currentStaffRecord = -1;

    // --- life ---------------------------------------------------------------------------------
    void SetDocument(const IPropertiesOwner* document) { fontSet.SetDocument(document); }
    // Attaches the device context, loads the colour table, sets the line width from the zoom, and drops
    // the cached fonts so that they are made for this device and scale.
    void BeginDraw(platform::DeviceContext* dc, bool printing);
    void EndDraw();
    platform::DeviceContext* DC() const { return dc_; }
    bool IsPrinting() const { return printing_; }
    const CETextStyleMgr* TextStyles() const { return textStyles_; }

    // --- colours --------------------------------------------------------------------------------
    platform::ColorRef GetColor(int voice, unsigned flags, platform::ColorRef color = 0) const;
    // The page background mixed 7:1 with the default colour.
    platform::ColorRef GetTintColor() const;
    platform::ColorRef DefaultColor() const { return colors_.defaultColor; }
    platform::ColorRef SlotColor(int slot) const;
    const CScoreColorTable& ColorTable() const { return colors_; }
    void SetColorTable(const CScoreColorTable& table) { colors_ = table; }

    void PushPen(platform::ColorRef color, int width, platform::PenStyle style = platform::PenStyle::Solid);
    void PushBrush(platform::ColorRef color);
    void PushTextColor(platform::ColorRef color);
    void PushSolidColor(platform::ColorRef color);
    void PushRasterOp(platform::RasterOp op);
    void PushColors(unsigned flags, int voice, platform::ColorRef color = 0);
    void PopPens(int n);
    void PopBrushes(int n);
    void PopTextColors(int n);
    void PopRasterOps(int n);
    void PopColors(int n);

    // --- glyph drawers (device coordinates; s is the font set's scale) --------------------------
    void DrawNoteheadGlyph(int x, int y, int shape, bool rightSide, bool hollow, int lineWidth);
    void DrawLongNoteheadGlyph(int x, int y, int value, bool rightSide);
    void DrawSmallNoteheadGlyph(int x, int y, bool rightSide, int width);
    void DrawFlagGlyph(int x, int y, int count, bool stemDown);
    void DrawSmallFlagGlyph(int x, int y, int count, bool stemDown);
    void DrawTremoloGlyph(int x, int y, int strokes, bool stemDown);
    void DrawClefGlyph(int kind, bool small, int x, int y);
    void DrawDotGlyph(int x, int y);
    void DrawAccidentalGlyph(int x, int y, unsigned code, bool rightAligned);
    void DrawSmallAccidentalGlyph(int x, int y, unsigned code, bool rightAligned);
    void DrawRestGlyph(int x, int y, int kind);
    void DrawArticulationGlyph(int x, int y, int kind, bool above);
    void DrawTrillGlyph(int x, int y, unsigned accidental);
    void DrawTrillWave(int x, int y, int length);
    void DrawBreathGlyph(int x, int y);
    void DrawPedalGlyph(int x, int y, int kind);
    void DrawRehearsalGlyph(int x, int y, int n, bool alternate);
    void DrawSegnoGlyph(int x, int y);
    void DrawCodaGlyph(int x, int y);
    void DrawMultiRestGlyph(int x, int y);
    void DrawMeasureSignGlyph(int x, int y);
    void DrawBracketHookGlyph(bool top, int x, int y);
    void DrawArpeggioWave(int x, int top, int bottom, bool arrow);
    void DrawMetronomeMark(int x, int y, int value, int dots, int tempo);
    void DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator);

    // --- text drawers (y is the baseline point) --------------------------------------------------
    void DrawDynamicText(int x, int y, int kind);
    void DrawDynamicString(int x, int y, const std::string& text);
    void DrawHairpinWord(int x, int y, bool crescendo);
    void DrawTempoChangeWord(int x, int y, int kind);
    void DrawTempoWord(int x, int y, int kind);
    void DrawTempoString(int x, int y, const std::string& text);
    void DrawExpressionString(int x, int y, const std::string& text);
    void DrawOttavaText(int x, int y, bool above);
    void DrawTextCentred(int x, int y, int font, const std::string& text);
    void DrawTextLeft(int x, int y, int font, const std::string& text);
    void DrawTextRight(int x, int y, int font, const std::string& text);
    void DrawToCoda(int x, int y);

    // --- page arrangement and staff geometry (ScoreDrawContextPages.cpp) ---------------------------
    // Page-view modes of the arrangement.
    static constexpr int32_t kArrangeRow = 0;
    static constexpr int32_t kArrangeColumn = 1;
    static constexpr int32_t kArrangeFacing = 2;
    static constexpr int32_t kArrangeEndless = 3;
    static constexpr int32_t kArrangePrinting = 4;
    // Where the first page is placed (page units), and the gap between pages: three page shadows.
    static constexpr int32_t kArrangeStart = 3600;
    static constexpr int32_t kPageGap = 1371;

    void ResetPageLayout(int32_t mode);
    void PlacePage(const CPageLayout* page, int32_t width, int32_t height, int32_t leftMargin,
                   int32_t topMargin, int32_t rightMargin, int32_t bottomMargin, int32_t titleHeight,
                   int32_t subtitleHeight, bool endsRow) override;
    void RegisterStaff(int staffNumber, const CBlockStaffRow* row, int32_t xOffset, int32_t spaceAbove,
                       int lines, int32_t spacing, int32_t spaceBelow, int stavesInLine, bool joinsAbove,
                       bool mayPass, bool first, bool last, bool ossia,
                       const CShownRanges& shownRanges) override;
    void AdvanceStaffCursor(int32_t height) override { staffCursor_ += height; }
    int32_t GetPageViewMode() const { return pageViewMode_; }
    int GetPageSlotCount() const { return static_cast<int>(pageSlots_.size()); }
    const CPageSlot* GetPageSlot(int slot) const;
    // The slot of a placed page; -1 when the page was not placed.
    int FindPageSlot(const CPageLayout* page) const;
    // Slot whose rectangle holds the point (page units; right and bottom edges excluded), or -1.
    int FindPageAt(int32_t x, int32_t y) const;
    int PageSlotAt(int32_t x, int32_t y) const { return FindPageAt(x, y); }
    std::pair<int32_t, int32_t> GetPageDeviceOrigin(int slot) const;
    std::pair<int32_t, int32_t> GetPageDeviceOriginUnchecked(int slot) const;
    std::pair<int32_t, int32_t> GetPageOrigin(int slot) const;
    CDeviceRect GetPageDeviceBounds(int slot) const;
    // The device rectangle with the page's shadow; the part's drawing skips pages outside the clip box.
    CDeviceRect GetPageDeviceRect(int slot) const;
    CDeviceRect GetPageDeviceRect(const CPageLayout* page) const {
        return GetPageDeviceRect(FindPageSlot(page));
    }

    // Current staff.
    void SelectStaff(const CBlockStaffRow* row) override;
    const CBlockStaffRow* GetCurrentStaff() const { return currentStaff_; }
    // origin = the current staff's left; returns it.
    int32_t LoadStaffOrigin();
    int32_t GetStaffLineSpacing() const;
    int32_t GetStaffHeight(const CBlockStaffRow* row);
    std::pair<int32_t, int32_t> GetStaffCorner(const CBlockStaffRow* row);
    CDeviceRect GetCurrentStaffRect() const;
    const CStaffRecord* GetCurrentStaffRecord() const;
    CStaffGeometry GetCurrentStaffGeometry() const override;
    void SetStaffShownRanges(const CShownRanges& ranges);
    static bool IsOutsideShownRanges(const CStaffRecord& record, int32_t x);

    // Clipping.
    void ClipToShownRanges(const CShownRanges& ranges);
    void ResetClip();
    // Whether an object's x extent (page units from the origin) can reach the clip rectangle's x range;
    // true when either is missing.
    bool OverlapsClipX(const CDeviceRect* extent, const CDeviceRect* clip) const;

    // Conversions on the current page slot and staff record.
    int32_t StaffPositionToY(int32_t position) const;
    int32_t StaffPositionToYFine(int32_t position) const;
    double StaffPositionToYExact(int32_t position) const;
    double StaffPositionToYFineExact(int32_t position) const;
    int32_t YToStaffPosition(int32_t y, bool considerNeighbours, int32_t preferred) override;
    int32_t YToStaffPositionFine(int32_t y, bool considerNeighbours, int32_t preferred);
    double GetZoomPercent() const override { return zoom; }
    // A page length at the zoom: trunc(length x zoom x 0.01).
    int32_t ToDevice(int32_t length) const;

    // The word each kind writes, empty for kinds without one.
    static const char* DynamicWord(int kind);
    static const char* TempoWord(int kind);
    static const char* TempoChangeWord(int kind);

private:
    // Selects font 0, sets the alignment and writes one glyph.
    void WriteGlyph(int x, int y, unsigned align, int glyph);
    void WriteText(int x, int y, unsigned align, int font, const std::string& text);
    int S() const { return fontSet.Scale(); }

    // The record a selector points at, with the shift for a staff beyond the first or the last.
    const CStaffRecord* RecordFor(int32_t selector, int32_t* shift) const;
    static int32_t PositionInRecord(const CStaffRecord& record, int32_t y);

    std::vector<CPageSlot> pageSlots_;
    std::map<const CBlockStaffRow*, std::pair<int, int>> staffMap_;
    std::map<const CPageLayout*, int> pageMap_;
    const CBlockStaffRow* currentStaff_ = nullptr;
    int32_t pageViewMode_ = kArrangeColumn;
    int32_t cursorX_ = kArrangeStart;
    int32_t cursorY_ = kArrangeStart;
    int32_t staffCursor_ = 0;
    int32_t rowHeight_ = 0;
    int32_t pagesInRow_ = 0;

    platform::DeviceContext* dc_ = nullptr;
    bool printing_ = false;
    const CETextStyleMgr* textStyles_ = nullptr;
    CScoreColorTable colors_ = CScoreColorTable::Defaults();
    std::vector<platform::Pen> penStack_;
    std::vector<platform::Brush> brushStack_;
    std::vector<platform::ColorRef> textColorStack_;
    std::vector<platform::RasterOp> rasterOpStack_;
};
