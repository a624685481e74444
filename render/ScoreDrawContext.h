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
class CArticulationRecord;
class CETextStyleMgr;
class CGuitarChordChunkDrawer;
class CHandleRecord;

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
    void SetDocument(const IPropertiesOwner* document) {
        document_ = document;
        fontSet.SetDocument(document);
    }
    const IPropertiesOwner* Document() const { return document_; }
    // A document preference; 0 without a document.
    int32_t DocumentPref(uint32_t id) const;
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

    // --- renderers: x in page units from the origin, heights as (fine) staff positions of the current
    // staff; each converts, sets the font scale to the staff's line spacing and draws ---------------------
    // Notes, rests and signatures.
    void DrawNotehead(int32_t x, int value, int32_t position, bool rightSide, int shape);
    void DrawSmallNotehead(int32_t x, int32_t position, bool rightSide);
    void DrawAccidental(int32_t x, int32_t position, unsigned code);
    void DrawSmallAccidental(int32_t x, int32_t position, unsigned code);
    void DrawStem(int32_t x, int value, int32_t lowPosition, int32_t highPosition, int32_t length, bool small,
                  int tremoloStrokes);
    void DrawLedgerLines(int32_t x, int32_t lowestLeft, int32_t highestLeft, int32_t lowestRight,
                         int32_t highestRight, int headKind);
    void DrawDots(int32_t x, int count, int n, const int32_t* positions);
    // `record` may be null: then only the fermata (negative above, positive below) is drawn.
    void DrawArticulations(int32_t x, int32_t aboveStart, int32_t belowStart,
                           const CArticulationRecord* record, int fermata);
    void DrawRest(int32_t x, int kind, int32_t position);
    void DrawClef(int kind, int32_t x, int32_t position, bool small);
    void DrawKeySignature(int32_t x, unsigned code, int nCancel, const int32_t* cancelPositions, int nKeys,
                          const int32_t* keyPositions);
    void DrawTimeSignature(int32_t x, int numerator, int denominator);
    void DrawCrossStaffLine(int32_t x1, int32_t finePosition1, int32_t x2, int32_t finePosition2, bool dashed,
                            int voice, unsigned stateFlags);
    // Device coordinates; dash and gap are both `dash` long along the line's longer axis.
    void DrawDashedLine(int x1, int y1, int x2, int y2, int dash);
    void DrawNoteCircle(int32_t x, int32_t position);

    // Lines and curves; clip ranges are page-unit x values like the others.
    void DrawThickBezier(platform::DeviceContext* dc, const platform::Point points[4], int thickness,
                         bool fill);
    // Points as (x, fine position) pairs.
    void DrawSlur(const platform::Point points[4], int32_t clipFrom, int32_t clipTo);
    void DrawBeamSegment(int32_t length, int32_t rise, int32_t x, int32_t clipFrom, int32_t clipTo,
                         int32_t finePosition, bool small, bool partial);
    void DrawBeams(int count, int32_t rise, int32_t x, int32_t clipFrom, int32_t clipTo, int32_t finePosition,
                   bool upward, bool small, int32_t length);
    void DrawTremoloBeams(int count, int32_t rise, int32_t x, int32_t clipFrom, int32_t clipTo,
                          int32_t finePosition, bool upward, int32_t length);
    void DrawDashedHook(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX, int32_t linePosition,
                        int32_t hookPosition, int offset);
    // The dashed line of a word span (crescendo, tempo change) that goes on past its word, `offset` device
    // units from where the span starts, in the colour of hidden objects; the hook turns toward the staff.
    void DrawWordSpanHook(int32_t finePosition, unsigned stateFlags, int32_t startX, int32_t clipFrom,
                          int32_t clipTo, int32_t endX, int offset);
    void DrawOttava(bool showText, int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX, bool above,
                    int32_t finePosition);
    void DrawCrescendoWord(int32_t x, int32_t finePosition, bool crescendo, unsigned stateFlags,
                           bool continued, int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX);
    void DrawTempoChangeWordSpan(int32_t x, int32_t finePosition, int kind, unsigned stateFlags,
                                 bool continued, int32_t startX, int32_t clipFrom, int32_t clipTo,
                                 int32_t endX);
    void DrawTrill(bool showSign, int32_t x, int32_t clipFrom, int32_t clipTo, int32_t endX,
                   int32_t finePosition, unsigned accidental);
    void DrawHairpin(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX, bool opening,
                     int32_t finePosition1, int32_t finePosition2);
    void DrawGlissando(int32_t x1, int32_t finePosition1, int32_t x2, int32_t finePosition2, int32_t clipFrom,
                       int32_t clipTo);
    void DrawPedalLine(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX, int32_t linePosition,
                       int32_t hookPosition, const std::vector<int32_t>& changePoints);
    void DrawPedalRamp(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX, int32_t finePosition1,
                       int32_t finePosition2);
    void DrawTupletBracket(int32_t startX, int32_t finePosition, int32_t clipFrom, int32_t clipTo,
                           int32_t endX, int32_t endPosition, const std::string& number, int style);

    // Measures, barlines and text marks.
    void DrawStaffLines(int32_t width, bool measureSign, bool selected, bool error, bool clear);
    void DrawBarline(int kind, bool startsLine, bool endsLine);
    void DrawEndingMarks(bool atLineStart, bool atLineEnd, uint32_t numbers, bool endHook);
    void DrawEndingStart(int x, uint32_t numbers, int w);
    void DrawEndingEnd(int x, int w);
    void DrawMeasureNumber(int n);
    void DrawMultiRest(int32_t x, int count);
    void DrawJump(int32_t x, int32_t finePosition, int kind);
    // One wavy line from a fine position on the first row down to one on the last row (a chord rolled over
    // several staves), x from the origin at entry; the current staff stays current.
    void DrawArpeggio(int32_t x, const CBlockStaffRow* firstRow, int32_t firstPosition,
                      const CBlockStaffRow* lastRow, int32_t lastPosition, bool arrow);
    void DrawDynamicMark(int32_t x, int32_t finePosition, int kind);
    void DrawDynamicStringMark(int32_t x, int32_t finePosition, const std::string& text);
    void DrawTempoWordMark(int32_t x, int32_t finePosition, int kind);
    void DrawTempoStringMark(int32_t x, int32_t finePosition, const std::string& text);
    void DrawExpressionMark(int32_t x, int32_t finePosition, const std::string& text);
    void DrawBreathMark(int32_t x, int32_t finePosition);
    void DrawPedalMark(int32_t x, int32_t finePosition, int kind);
    void DrawRehearsalMark(int32_t x, int32_t finePosition, int n);
    void DrawMetronomeMarkAt(int32_t x, int32_t finePosition, int value, int dots, int tempo);
    void DrawTextChunk(int32_t x, int32_t finePosition, const std::vector<std::string>& lines, int style);
    // A chord symbol through its drawer, the bottom of its grid at the height; kind 0 grid and name, 1 the
    // grid, 2 the name.
    void DrawGuitarChord(int32_t x, int32_t finePosition, int32_t size, CGuitarChordChunkDrawer& drawer,
                         unsigned stateFlags, int kind);
    int32_t LyricBaseline(int32_t finePosition, int verse, int k);
    void DrawLyric(int32_t x, int32_t finePosition, int verse, int k, const std::vector<std::string>& lines);
    void DrawLyricFiller(int32_t x1, int32_t x2, int32_t finePosition, int verse, int k,
                         const std::string& filler, bool snap);

    // Editor overlays.
    void DrawTempoLineHorizontal(int32_t x1, int32_t x2, int32_t finePosition);
    void DrawTempoLineVertical(int32_t x, int32_t finePosition1, int32_t finePosition2);
    void DrawVelocityBar(int32_t x, int32_t finePosition);
    void DrawControllerStroke(int32_t x, int32_t finePosition);
    void DrawHandle(CHandleRecord& handle);
    void DrawHandleLink(const CHandleRecord& handle);
    platform::Rect DrawMarkerTriangle(int32_t x, int32_t yOffset);
    // The ghost of the note the insert tool would place: a grey head at the coarse staff position (with the
    // current-staff selector) and its ledger lines, x in page units from the origin. Nothing for a
    // position more than eleven steps outside a five-line staff; false then.
    bool DrawInsertionMarker(int32_t x, int32_t position);
    static constexpr int32_t kMarkerLowest = 0x87FF5;
    static constexpr int32_t kMarkerHighest = 0x88013;
    // The band behind the rows of a line, and the bars at the limits of each of its rows' room; nothing
    // when the two rows do not stand on one page.
    void DrawRowBand(const CBlockStaffRow* first, const CBlockStaffRow* last);
    void DrawRowRangeBars(const CBlockStaffRow* first, const CBlockStaffRow* last);
    void DrawRowBandRecords(int firstRecord, int lastRecord);
    void DrawRowRangeBarRecords(int firstRecord, int lastRecord);
    // Logical rectangles; the frame region of `rect` (less `previous`'s, when given) is inverted.
    void DrawSelectionFrame(const platform::Rect& rect, int frameX, int frameY,
                            const platform::Rect* previous, int previousFrameX, int previousFrameY,
                            const platform::Rect& clip, const platform::Rect& previousClip);

    // Pages and systems (device coordinates where not said otherwise).
    // The page's paper (with the image-page background when asked) and its shadow; makes its slot current.
    void DrawPageFrame(const CPageLayout* page, bool imageBackground);
    void DrawMargins(const CPageLayout* page, int32_t topMargin, int32_t bottomMargin, int32_t leftMargin,
                     int32_t rightMargin);
    // alignment: -1 left, 0 centred, +1 right.
    void DrawPageNumber(const CPageLayout* page, bool atTop, int32_t margin, int32_t leftMargin,
                        int32_t rightMargin, int alignment, int number);
    // y in page units from the slot's top margin; missing text styles throw std::invalid_argument.
    void DrawTitle(int32_t y, const std::string& text);
    void DrawComposer(int32_t y, const std::string& text);
    // The part of the scanned page inside the clip, white left transparent.
    void DrawPageImage(const CPageLayout* page, const platform::Bitmap& bitmap, const platform::Rect& clip);
    // Each returns the device x of the leftmost ink it drew (x when it drew nothing); the ...Between forms
    // return how many device units that lies left of the first row's left edge.
    int DrawSystemBracket(int x, int top, int bottom);
    int DrawSystemBracketBetween(const CBlockStaffRow* first, const CBlockStaffRow* last);
    int DrawBraceBetween(const CBlockStaffRow* first, const CBlockStaffRow* last, bool besideBracket);
    int DrawBrace(int x, int top, int bottom);
    // x offset in page units from the slot's left; fit (0 to 1] shrinks names that have less room than
    // their size. Missing text styles throw std::invalid_argument.
    void DrawStaffName(const CBlockStaffRow* row, const std::vector<std::string>& lines, int32_t xOffset,
                       bool abbreviated, double fit = 1.0);
    // The width in page units the name lines take as DrawStaffName writes them; 0 without a device.
    int32_t MeasureStaffName(const std::vector<std::string>& lines, bool abbreviated);
    // Whether a hit rectangle (x in page units from the origin) can show inside the clip (device units);
    // true when either is missing.
    bool IsHitRectVisible(const CDeviceRect* rect, const CDeviceRect* clip) const {
        return OverlapsClipX(rect, clip);
    }

    // A barline's strokes (left edge, width) and repeat-dot columns in device x, after the kind's
    // substitution at a line start or end.
    struct BarlineGeometry {
        struct Stroke {
            int x = 0;
            int width = 0;
        };
        int kind = 0;
        Stroke strokes[3];
        int count = 0;
        int dots[2] = {0, 0};
        int dotCount = 0;
    };
    BarlineGeometry ComputeBarline(int kind, bool startsLine, bool endsLine) const;
    // " 1. 2." for the set bits of an ending's numbers.
    static std::string EndingText(uint32_t numbers);

    // The thick curve's step count for a thickness, and a slur's thickness for a line spacing.
    static int ThickBezierSteps(int thickness);
    static int SlurThickness(int lineSpacing);

    // The staff space of the current staff in page units (the row's own, before the zoom).
    int32_t RowStaffSpace() const;
    // A page x (page units from the origin) on the device: trunc((x + origin) x zoom x 0.01).
    int DevX(int32_t x) const;
    // A page length on the device: trunc(length x zoom x 0.01).
    int DevLength(int32_t length) const;
    // The thin-line width: max(1, trunc(zoom x 0.91)).
    int ThinLineWidth() const;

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
    void AdvanceStaffCursor(int32_t height) override;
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
    // Narrows the clip region to a device rectangle (shifted by the viewport origin) while it lives, and
    // gives the device context back its previous clip region.
    class ClipScope {
    public:
        ClipScope(CScoreDrawContext& context, int left, int top, int right, int bottom);
        ~ClipScope();
        ClipScope(const ClipScope&) = delete;
        ClipScope& operator=(const ClipScope&) = delete;

    private:
        platform::DeviceContext* dc_;
        bool hadClip_ = false;
        platform::Region saved_;
    };
    class StyleFonts;
    // The current staff record; an empty one when no staff is current.
    const CStaffRecord& CurrentRecord() const;
    platform::ColorRef LyricColor() const;
    // Sets the font scale: the current staff's line spacing, or the given scale.
    void UseStaffScale(int scale = -1);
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
    const IPropertiesOwner* document_ = nullptr;
    bool printing_ = false;
    const CETextStyleMgr* textStyles_ = nullptr;
    CScoreColorTable colors_ = CScoreColorTable::Defaults();
    std::vector<platform::Pen> penStack_;
    std::vector<platform::Brush> brushStack_;
    std::vector<platform::ColorRef> textColorStack_;
    std::vector<platform::RasterOp> rasterOpStack_;
};
