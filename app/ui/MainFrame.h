#pragma once
// The program's main window: the document windows, the seven tool bars, the status bar, one bar
// arrangement per kind of document, and the private messages of second starts and worker threads.
#include "app/ui/MiniConsole.h"
#include "editing/ToolIds.h"
#include "platform/Messages.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/View.h"

#include <QByteArray>
#include <QMdiArea>
#include <QPointer>
#include <array>
#include <memory>

class QDockWidget;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class CPaletteBars;

namespace platform {
class Document;
class View;
} // namespace platform

namespace app {

class CBVStatusBar;
class CDialogUndoRedo;
class CMainFrame;

// The MDI client: tells the frame when a document window has gone.
class CMDIClientWnd : public QMdiArea {
    Q_OBJECT
public:
    explicit CMDIClientWnd(CMainFrame* frame);
    void Track(QMdiSubWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainFrame* frame_;
};

class CMainFrame : public platform::MdiFrame, public platform::MessageTarget {
    Q_OBJECT
public:
    static constexpr int InvalidKind = -1;
    enum LayoutKind : int {
        KIND_NONE = 0,
        KIND_SCORE = 1,
        KIND_MIDI = 2,
        KIND_IMAGE = 3,
        KIND_PRINT_PREVIEW = 4
    };
    static constexpr int kLayoutKinds = 5;
    // Control ids of the bars.
    enum BarId : unsigned {
        BAR_MAIN = 500,
        BAR_MINI_CONSOLE = 501,
        BAR_ZAZ = 502,
        BAR_IMAGE = 504,
        BAR_NAVIGATOR = 505,
        BAR_TEXT = 506,
        BAR_PRINT_PREVIEW = 507,
    };

    CMainFrame();
    ~CMainFrame() override;

    // The second-start test, then creation; false ends start-up.
    bool PreCreateWindow(const std::string& commandLine);
    bool Create() override;

    void SetLayoutKind(int kind, bool forced);
    void SwitchDocKind(int docKind);
    void SaveCurrentLayout();
    void OnAllDocumentsClosed();
    void OnResetPalettes();
    void OnResetToolsAndPalettes();
    void SetVoiceButtonImages(int voiceState, bool modeFlag);
    QRect GetVoiceColorButtonRect() const;
    void ShowUndoRedoList(unsigned command, platform::View* view);
    void ShowUndoRedoList(unsigned command, platform::Document* document);
    CDialogUndoRedo* UndoRedoList() const { return undoRedoList_; }

    int CurrentLayoutKind() const { return currentKind_; }
    bool IsLayoutSaved(int kind) const { return kind >= 0 && kind < kLayoutKinds && slots_[kind].saved; }
    QToolBar* Bar(unsigned barId) const;
    CBVStatusBar* StatusBar() const { return statusBar_; }
    // The score view that was activated or focused last; null once it is gone.
    platform::View* ActiveScoreView() const { return activeScoreView_.data(); }
    // The notation palettes (the palette set's windows).
    CPaletteBars* PaletteBars() const { return paletteBars_; }
    void SetActiveScoreView(platform::View* view) { activeScoreView_ = view; }
    bool TransportEnabled() const { return transportEnabled_; }
    // A new pop-up of the zoom sub-menu of the page-image menus (the one holding "8%"), which the status
    // bar's zoom pane shows; it deletes itself when closed; null when the menus have none.
    QMenu* MakeZoomMenu();
    CBVMiniConsole* MiniConsole() const { return miniConsole_; }

    platform::LParam HandleMessage(const platform::Message& msg) override;
    void OnOpenFileAtom(uint16_t atom);

    // The window rectangle start-up gives the frame before anything is restored.
    static QRect DefaultWindowRect();
    // The dock that holds a palette bar (0 to 6); null before the bars are made.
    QDockWidget* PaletteDock(int bar) const;

protected:
    QMdiArea* CreateClient() override;
    void OnActiveChildChanged(platform::ChildFrame* frame) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CPaletteBars* paletteBars_ = nullptr;
    // The window around the documents whose dock areas hold the palettes, and the palettes' docks.
    QMainWindow* paletteHost_ = nullptr;
    std::array<QPointer<QDockWidget>, tool::kBarCount> paletteDocks_{};
    void DockPalettes();
    // Docks every palette in its place of a first start.
    void ArrangePaletteDocks();
    // Lives in its bar, which the frame owns.
    QPointer<CBVMiniConsole> miniConsole_;
    void SetTransportEnabled(bool enable);
    // Echo, the MIDI devices and the instrument settings.
    void RegisterMidiCommands();
    struct LayoutSlot {
        bool saved = false;
        QByteArray state;
    };

    QToolBar* MakeBar(unsigned barId, unsigned titleId, const std::vector<unsigned>& buttons,
                      QSize buttonSize = {});
    void ApplyDefaultArrangement(int kind);
    void ToggleBar(unsigned commandId, unsigned barId);
    void UpdateStatusPanes();
    void LoadStoredLayouts();
    void StoreLayouts();

    CMDIClientWnd* client_ = nullptr;
    CBVStatusBar* statusBar_ = nullptr;
    std::map<unsigned, QToolBar*> bars_;
    QToolButton* undoButton_ = nullptr;
    QToolButton* redoButton_ = nullptr;
    QToolButton* voiceModeButton_ = nullptr;
    QToolButton* voiceColorButton_ = nullptr;
    unsigned undoRedoListCommand_ = 0;
    CDialogUndoRedo* undoRedoList_ = nullptr;
    int currentKind_ = InvalidKind;
    std::array<LayoutSlot, kLayoutKinds> slots_;
    bool transportEnabled_ = false;
    QPointer<platform::View> activeScoreView_;
};

} // namespace app
