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

#include <cstdint>
#include <string>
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

class CScoreDrawContext {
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
    // TODO: the page arrangement (page slots with their staff records, the staff and page maps, the
    // current page slot and staff record, the placement cursors and the page-view mode) comes with the
    // score's layout records: SelectStaff, GetCurrentStaff, LoadStaffOrigin, the position conversions,
    // page placement and staff registration.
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

    // The word each kind writes, empty for kinds without one.
    static const char* DynamicWord(int kind);
    static const char* TempoWord(int kind);
    static const char* TempoChangeWord(int kind);

private:
    // Selects font 0, sets the alignment and writes one glyph.
    void WriteGlyph(int x, int y, unsigned align, int glyph);
    void WriteText(int x, int y, unsigned align, int font, const std::string& text);
    int S() const { return fontSet.Scale(); }

    platform::DeviceContext* dc_ = nullptr;
    bool printing_ = false;
    const CETextStyleMgr* textStyles_ = nullptr;
    CScoreColorTable colors_ = CScoreColorTable::Defaults();
    std::vector<platform::Pen> penStack_;
    std::vector<platform::Brush> brushStack_;
    std::vector<platform::ColorRef> textColorStack_;
    std::vector<platform::RasterOp> rasterOpStack_;
};
