#pragma once
// The seven palettes of the palette set, built as tool boxes floating over the main frame, with their
// flyouts, placements (kept in the profile, brought back inside the work area) and the bar menu. They are
// the palette set's windows: the palette set reaches them through IPaletteHost. A frame may hold each bar
// in a dock of its own: the bar is then shown and hidden with its dock, and placed by the frame while
// docked.
#include "editing/PaletteSet.h"
#include "editing/ui/ToolBox.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>

class CPaletteBar : public CBVToolBox {
    Q_OBJECT
public:
    using CBVToolBox::CBVToolBox;
};

class CPaletteBars : public QObject, public IPaletteHost {
    Q_OBJECT
public:
    // Placements: x in bits 0-11, y in bits 12-23, bit 31 visible.
    static constexpr uint32_t kVisible = 0x80000000u;
    // Bars cascade by this much from a bar that starts at the same place.
    static constexpr int kCascade = 16;

    CPaletteBars(QWidget* frame, platform::CommandTable* commands, CPaletteSet& palette);
    ~CPaletteBars() override;

    // Builds the seven bars and their flyouts; false when a bar could not be made.
    bool BuildBars();
    CPaletteBar* Bar(int index) const;
    void ShowPaletteFor(int barId, int toolId) override;
    void ShowAllBars(bool show);
    void HideFlyouts();
    void LoadDefaultPlacements();
    void StorePlacements(bool save);
    void SaveRestoreBarLayout(bool save);
    bool IsPaletteWindow(const QWidget* window) const;
    void RefreshRehearsalFaces() override;
    // The desktop work area the bars are kept inside (the primary screen's available area by default).
    void SetWorkArea(const QRect& area) { workArea_ = area; }
    QRect WorkArea() const;
    static uint32_t PackPlacement(int x, int y, bool visible);

    // IPaletteHost.
    bool IsBarVisible(int bar) const override;
    void ToolBecameCurrent(int bar, int toolId) override;
    bool UpdateToolButton(int bar, int toolId, bool checked, bool enabled) override;
    bool RunCustomToolDialog(int toolId, int16_t& first, int16_t& second) override;
    bool HasLibraryCursor(uint32_t id) const override;
    void ApplyCursor() override;
    bool IsShiftDown() const override;
    bool IsCapsLockOn() const override;

    // The active view chooses its cursor again.
    std::function<void()> applyCursor;
    // Puts the second bar in the dock place of the first (a docked bar recycled); unset, it floats there.
    std::function<void(CPaletteBar* docked, CPaletteBar* bar)> replaceDocked;
    // Answers the custom tool dialogs without a window (tests).
    std::function<bool(int toolId, int16_t& first, int16_t& second)> customDialog;

private:
    void ShowBarMenu(CBVToolBox* box, QPoint at);
    void SpreadDefaultBars(const QRect& area);
    QWidget* frame_;
    platform::CommandTable* commands_;
    CPaletteSet& palette_;
    std::array<QPointer<CPaletteBar>, tool::kBarCount> bars_{};
    QRect workArea_;
    bool menuOpen_ = false;
    // The placements are the defaults, not the user's.
    bool defaultPlacements_ = false;
};
