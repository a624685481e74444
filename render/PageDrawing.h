#pragma once
// The drawing of laid-out pages: what a page, a line and a staff row ask of the editor that draws them
// on the screen. Printing and export draw with no editor.
#include <cstdint>

class CBlockStaffRow;
class CPageLayout;
class CScoreDrawContext;
class CSystemBlock;

class IPageDrawEditor {
public:
    virtual ~IPageDrawEditor() = default;
    // Drawing as it will print (the print preview): no margins, no editing aids.
    virtual bool IsDrawingForPrinting() const = 0;
    // The view shows whole pages as a preview (fit page).
    virtual bool IsFullPagePreview() const = 0;
    virtual const CPageLayout* GetCurrentPageLayout() const = 0;
    virtual const CSystemBlock* GetCurrentBlock() const = 0;
    virtual const CBlockStaffRow* GetCurrentRow() const = 0;
    // The edit-mode word (0x8000 nudge mode).
    virtual uint32_t GetEditMode() const = 0;
    virtual bool ShowsVelocities() const = 0;
    virtual bool ShowsTempo() const = 0;
    virtual bool ShowsMarker() const = 0;
    // The editor's position feedback and marker on its current line.
    virtual bool WantsPositionFeedback() const = 0;
    virtual void DrawPositionFeedback(CScoreDrawContext& context, const CSystemBlock& block) = 0;
    virtual void DrawMarker(CScoreDrawContext& context, const CSystemBlock& block) = 0;
    // The tempo line over the line's first regular row.
    virtual void DrawTempoOverlay(CScoreDrawContext& context, const CBlockStaffRow& row) = 0;
};

// Edit-mode bit of the nudge mode, in which the current row shows its handles.
inline constexpr uint32_t kEditModeNudge = 0x8000;
