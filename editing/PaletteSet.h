#pragma once
// The program-wide palette set: the tool-state table (one byte per tool command id), the edit-mode word,
// the saved tools of a temporary mode, the custom tool values and the cursor chosen for the current tool.
// Every score view shares it, so the tool stays the same when the user switches documents. The palette
// windows, dialogs, cursors and keyboard state belong to the user interface, reached through a host.
#include "editing/ToolIds.h"
#include "notation/GuitarChordData.h"

#include <array>
#include <cstddef>
#include <cstdint>

// What the palette set asks of the windows that show it. Without a host (tests, tools) the bars count as
// visible, no dialog opens and no cursor exists.
class IPaletteHost {
public:
    virtual ~IPaletteHost() = default;
    virtual bool IsBarVisible(int bar) const = 0;
    // Shows the bar (a bar command id) for a chosen tool.
    virtual void ShowPaletteFor(int barId, int toolId) = 0;
    // The bar's buttons (and flyouts) learn that the tool became current.
    virtual void ToolBecameCurrent(int bar, int toolId) = 0;
    // The tool's button shows its checked and enabled state; false when the bar has no such button.
    virtual bool UpdateToolButton(int bar, int toolId, bool checked, bool enabled) = 0;
    // The modal dialog of a custom tool on its values; false on Cancel.
    virtual bool RunCustomToolDialog(int toolId, int16_t& first, int16_t& second) = 0;
    // Whether the cursor library has a cursor of that id.
    virtual bool HasLibraryCursor(uint32_t id) const = 0;
    // The chosen cursor takes effect (the view asks for it again).
    virtual void ApplyCursor() = 0;
    virtual bool IsShiftDown() const = 0;
    virtual bool IsCapsLockOn() const = 0;
    // The rehearsal buttons show numbers or letters anew.
    virtual void RefreshRehearsalFaces() {}
};

// Which cursor stands for the current tool and mode.
struct CPaletteCursor {
    enum Kind { kArrow, kProgram, kLibrary };
    Kind kind = kArrow;
    uint32_t id = 0;
    bool operator==(const CPaletteCursor&) const = default;
};

class CPaletteSet {
public:
    // Byte bits of the table.
    static constexpr uint8_t kBarMask = 0x1F;
    static constexpr uint8_t kChecked = 0x20;
    static constexpr uint8_t kEnabled = 0x40;
    static constexpr uint8_t kActive = 0x80;
    static constexpr uint32_t kInitialMode = editmode::kInsert;

    // Program cursors.
    static constexpr uint32_t kCursorPaste = 165;
    static constexpr uint32_t kCursorNudge = 212;
    static constexpr uint32_t kCursorController = 221;
    static constexpr uint32_t kCursorHand = 342;
    static constexpr uint32_t kCursorGrab = 343;
    static constexpr uint32_t kCursorSelect = 19353;
    static constexpr uint32_t kCursorDelete = 20602;
    static constexpr uint32_t kCursorZoom = 20603;
    static constexpr uint32_t kCursorHidden = 20607;

    CPaletteSet();
    // The one palette set of the process.
    static CPaletteSet& Get();

    void SetHost(IPaletteHost* host) { host_ = host; }
    IPaletteHost* GetHost() const { return host_; }
    // Back to the state at start (table, mode, saved tools, custom values); the host stays.
    void Reset();

    int GetCurrentTool() const;
    int GetCheckedTool(int first, int last) const;
    bool IsToolChecked(int id) const { return InRange(id) && (table_[Index(id)] & kChecked); }
    bool IsToolCheckedEnabled(int id) const;
    bool IsToolEnabled(int id) const { return InRange(id) && (table_[Index(id)] & kEnabled); }
    uint8_t GetToolState(int id) const { return InRange(id) ? table_[Index(id)] : 0; }
    static int GetToolBar(int id);

    bool SelectTool(int id);
    void UncheckTools(bool force);
    uint32_t SetEditMode(uint32_t mask, uint32_t bits);
    uint32_t GetEditMode() const { return mode_; }
    void SaveTools();
    void RestoreTools();
    bool IsNudgeOverride();
    void UpdateCursor(bool controllerActive, bool grabbing);
    const CPaletteCursor& GetCursor() const { return cursor_; }
    // The resource id last asked of the cursor library (0 for a program cursor or the arrow).
    uint32_t GetCursorId() const { return cursorId_; }
    void ChooseCursor(int tool, bool controllerActive, bool grabbing);

    // Rehearsal marks shown as letters instead of numbers (the active document's preference).
    void SetRehearsalLetters(bool letters) { rehearsalLetters_ = letters; }
    bool RehearsalLetters() const { return rehearsalLetters_; }
    // The first of the four face ids of rehearsal button `id` for the current lettering.
    uint32_t RehearsalButtonBase(int id) const;
    // The rehearsal buttons follow the lettering.
    void UpdateRehearsalButtons() {
        if (host_)
            host_->RefreshRehearsalFaces();
    }

    int GetLastNoteRestTool() const { return lastNoteRest_; }
    int GetSavedTool() const { return savedTool_; }
    uint32_t GetSavedMode() const { return savedMode_; }
    void SetSavedMode(uint32_t mode) { savedMode_ = mode; }
    int GetRememberedBar() const { return rememberedBar_; }
    void SetRememberedBar(int bar) { rememberedBar_ = bar; }

    // Seven placement words: x in bits 0-11, y in bits 12-23, bit 31 visible.
    std::array<uint32_t, tool::kBarCount> placements{};

    // Custom tool values, edited by their dialogs.
    int16_t multiRestCount = 2;
    int16_t timeNumerator = 4;
    int16_t timeDenominator = 4;
    int16_t tupletDivisions = 3;
    int16_t tupletValue = 1;
    // The chord the guitar-chord tool inserts next (the last one picked or edited).
    CGuitarChordData lastChord{};

private:
    static bool InRange(int id) { return id >= tool::kFirst && id <= tool::kLast; }
    static size_t Index(int id) { return static_cast<size_t>(id - tool::kFirst); }
    void ToggleTool(int id);
    void KeepOneChecked(int first, int last, int id);
    void UpdateModifierEnabling();
    void SetEnabled(int id, bool enabled);
    void OpenCustomToolDialog(int id);
    bool AnyChecked(int first, int last) const { return GetCheckedTool(first, last) != 0; }

    std::array<uint8_t, tool::kCount> table_{};
    uint32_t mode_ = kInitialMode;
    CPaletteCursor cursor_;
    uint32_t cursorId_ = 0;
    bool rehearsalLetters_ = false;
    uint32_t savedMode_ = 0;
    int savedTool_ = 0;
    int savedBeam_ = 0;
    int savedDot_ = 0;
    int lastNoteRest_ = tool::kNoteQuarter;
    int rememberedBar_ = 0;
    IPaletteHost* host_ = nullptr;
};
