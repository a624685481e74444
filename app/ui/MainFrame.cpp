/*
 * Builds the program's main window and keeps its tool bars, notation palettes and status bar in
 * step with the kind of document in front. The constructor registers the command handlers, while
 * Create makes the bars, docks and console they act on, so handlers look these up at each use and
 * allow for their absence. currentKind_ and slots_ carry the bar arrangements: switching kind
 * saves the outgoing state and brings back the incoming one, or the defaults. Create loads the
 * stored arrangements over the defaults, and closeEvent writes them back to the profile. File
 * names from a second start arrive as posted messages and are opened from the message handler.
 */
#include "app/ui/MainFrame.h"

#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/SingleInstance.h"
#include "app/ui/AppMenus.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/DialogUndoRedo.h"
#include "app/ui/ImageView.h"
#include "app/ui/LineWidthCombo.h"
#include "app/ui/MiniConsole.h"
#include "app/ui/PendingView.h"
#include "app/ui/ToolIcons.h"
#include "app/ui/WindowPlacement.h"
#include "editing/ToolIds.h"
#include "editing/ui/PaletteBar.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midiviews/ui/MidiDeviceDialog.h"
#include "platform/CommandIds.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/View.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/TimerDll.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/SharedFunctions.h"
#include "services/WorkerRequests.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

namespace app {

namespace {

// Profile entries of the frame.
constexpr unsigned kIdsWindowRect = 63511; // "Settings\nWindowRect\n0"
constexpr unsigned kIdsControlBars = 184;  // "ControlBars\DefaultToolBar"
// The frame's left edge stands this far right of the work area's, clear of desktop icons.
constexpr int kDefaultLeftInset = 54;
// The profile entry of the palettes' docks, floating or docked, beside the palettes' placements.
constexpr const char* kPaletteDocksSection = "ControlBars";
constexpr const char* kPaletteDocksKey = "PaletteDocks";
constexpr unsigned kIdsWindowClass = 24616; // the name a second start looks for
// Bar titles.
constexpr unsigned kIdsNavigator = 64, kIdsMain = 65, kIdsZaz = 66, kIdsImage = 67, kIdsText = 95,
                   kIdsMiniConsole = 110, kIdsPrintPreview = 367;
// Program preference: a newly shown palette replaces the last one.
constexpr uint32_t kPrefRecycle = ProgPref::kRecyclePalettes;
// Program setting: the low two bits say whether voice mode starts on.
constexpr uint32_t kSettingVoiceMode = ProgSetting::kScoreColoringMode;
// A separator in a bar's button list.
constexpr unsigned kSep = 0;
namespace ids = platform::ids;

// One row per layout kind, indexed by the kind's number, so the rows of kDefaults must keep the
// order of the KIND_ constants. Seven of the fields are a bar's visibility; transport is not a bar
// but the flag ApplyDefaultArrangement and SetLayoutKind hand to SetTransportEnabled.
struct KindRow {
    bool navigator, main, console, transport, zaz, text, image, preview;
};
// Which bars each layout kind shows by default (the status bar is always shown).
constexpr KindRow kDefaults[CMainFrame::kLayoutKinds] = {
    {true, true, true, false, true, false, false, false},    // no document
    {true, true, true, true, true, true, false, false},      // score
    {true, true, true, true, true, false, false, false},     // MIDI
    {true, true, false, false, false, false, true, false},   // page image
    {false, false, false, false, false, false, false, true}, // print preview
};

// The profile key of one kind's arrangement; kind 2 gives "Layout2". LoadStoredLayouts and
// StoreLayouts share it, so renumbering the kinds would give a kind the state stored for another.
QString StateKey(int kind) {
    return QString("Layout%1").arg(kind);
}

// The pop-up, searched depth first from `items`, that holds the command; null when none does.
const platform::MenuItemDef* FindSubMenuWithCommand(const std::vector<platform::MenuItemDef>& items,
                                                    unsigned id) {
    // The result points into `items`, so the caller's vector must outlive its use. A command
    // standing at the top level itself is not found, since only the children of an item are
    // compared.
    for (const platform::MenuItemDef& item : items) {
        if (!item.children.empty()) {
            // An item's direct children are tested before going deeper, so the pop-up returned is
            // the one that lists the command itself and not an outer menu around it.
            const bool here = std::any_of(item.children.begin(), item.children.end(),
                                          [id](const platform::MenuItemDef& c) { return c.id == id; });
            if (here)
                return &item;
            if (const platform::MenuItemDef* found = FindSubMenuWithCommand(item.children, id))
                return found;
        }
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

CMDIClientWnd::CMDIClientWnd(CMainFrame* frame) : QMdiArea(frame), frame_(frame) {
    setObjectName("MDIClient");
    setBackground(QColor(128, 128, 128));
}

// May be called again for a window already watched: Qt keeps one installation of a given filter
// per object, so events are not seen twice.
void CMDIClientWnd::Track(QMdiSubWindow* window) {
    window->installEventFilter(this);
}

bool CMDIClientWnd::eventFilter(QObject* watched, QEvent* event) {
    // A document window that closes is hidden first, then destroyed; once it is gone the frame looks
    // whether any document window is left.
    if (event->type() == QEvent::Close || event->type() == QEvent::DeferredDelete)
        if (auto* w = qobject_cast<QMdiSubWindow*>(watched))
            if (!w->property("bvTracked").toBool()) {
                // One closing window can bring both a Close and a DeferredDelete event, and a
                // refused close can be repeated. The property lets only the first of them make the
                // connection, so the frame is told once per window.
                w->setProperty("bvTracked", true);
                connect(w, &QObject::destroyed, frame_, [f = frame_] { f->OnAllDocumentsClosed(); });
            }
    // The filter only observes; whether the event goes on to the window is left to QMdiArea.
    return QMdiArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------

CMainFrame::CMainFrame() {
    // Runs before any bar, palette or console exists. The lambdas below therefore test
    // paletteBars_ and miniConsole_ when they run, and show their commands as disabled or
    // unchecked until Create has made the objects.
    setObjectName("MainFrame");
    setWindowTitle("Brevisto");
    setWindowIcon(ProgramIcon());
    setDockNestingEnabled(true);

    OnCommand(ID_PALETTES_RESET, [this] { OnResetPalettes(); });
    OnCommand(ID_RESET_TOOLS_AND_PALETTES, [this] { OnResetToolsAndPalettes(); });
    OnCommand(ID_PALETTES_RECYCLE, [] {
        // The remembered bar is set to 0 on every toggle, so the new mode does not start from a
        // bar remembered under the old one.
        CPaletteSet::Get().SetRememberedBar(0);
        if (IPropertiesOwner* owner = GetProgramOwner())
            owner->SetPrefBool(kPrefRecycle, !owner->GetPrefBool(kPrefRecycle));
    });
    OnUpdate(ID_PALETTES_RECYCLE, [](platform::CmdUI& ui) {
        ui.Enable(GetProgramOwner() != nullptr);
        ui.SetCheck(prefs::GetPrefBool(GetProgramOwner(), kPrefRecycle));
    });
    // The palettes: one command per bar (F2..F8) shows or hides it.
    OnCommandRange(tool::kFirstBar, tool::kFirstBar + tool::kBarCount - 1, [this](unsigned id) {
        // ShowPaletteFor takes the command id itself, whereas IsBarVisible below takes an index
        // from zero: the command kFirstBar + 2 asks about bar 2.
        if (paletteBars_)
            paletteBars_->ShowPaletteFor(static_cast<int>(id), 0);
    });
    OnUpdateRange(tool::kFirstBar, tool::kFirstBar + tool::kBarCount - 1, [this](platform::CmdUI& ui) {
        ui.Enable(paletteBars_ != nullptr);
        ui.SetCheck(paletteBars_ && paletteBars_->IsBarVisible(static_cast<int>(ui.Id()) - tool::kFirstBar));
    });
    OnCommand(ID_PALETTES_SHOW_ALL, [this] {
        if (paletteBars_)
            paletteBars_->ShowAllBars(true);
    });
    OnCommand(ID_PALETTES_HIDE_ALL, [this] {
        if (paletteBars_)
            paletteBars_->ShowAllBars(false);
    });
    // These calls only register handlers. The bars are looked up by number when a command or
    // update arrives, so they need not exist yet.
    ToggleBar(ID_VIEW_NAVIGATOR, BAR_NAVIGATOR);
    ToggleBar(ID_VIEW_MAIN_TOOLBAR, BAR_MAIN);
    ToggleBar(ID_VIEW_ZAZ_TOOLBAR, BAR_ZAZ);
    ToggleBar(ID_VIEW_TEXT_TOOLBAR, BAR_TEXT);
    ToggleBar(ID_VIEW_IMAGE_TOOLBAR, BAR_IMAGE);
    ToggleBar(ID_VIEW_MINI_CONSOLE, BAR_MINI_CONSOLE);
    // The whole id range goes to the mini console, which sorts out the single commands itself. Ids
    // added between the two ends would land there too.
    OnCommandRange(ID_TRANSPORT_BEGIN, CBVMiniConsole::ID_SLIDER, [this](unsigned id) {
        if (miniConsole_)
            miniConsole_->OnCommand(id);
    });
    OnUpdateRange(ID_TRANSPORT_BEGIN, CBVMiniConsole::ID_SLIDER, [this](platform::CmdUI& ui) {
        if (miniConsole_)
            miniConsole_->OnUpdate(ui);
        else
            ui.Enable(false);
    });
    RegisterMidiCommands();
    OnUpdate(ID_UNDO_LIST, [](platform::CmdUI& ui) { ui.Enable(false); });
    OnUpdate(ID_REDO_LIST, [](platform::CmdUI& ui) { ui.Enable(false); });
}

void CMainFrame::RegisterMidiCommands() {
    InstallMidiDeviceDialogs();
    // The stored setting is flipped even when there is no playback object; in that case only the
    // starting or stopping of the echo itself is skipped.
    OnCommand(ID_ECHO, [] {
        IPropertiesOwner* owner = GetProgramOwner();
        if (!owner)
            return;
        const bool on = !owner->GetSettingBool(ProgSetting::kMidiEcho);
        owner->SetSettingBool(ProgSetting::kMidiEcho, on);
        if (!FindMidiPlayback())
            return;
        if (on)
            GetMidiPortManager()->StartEchoIfOn();
        else
            DllStopEcho();
    });
    OnUpdate(ID_ECHO, [](platform::CmdUI& ui) {
        ui.Enable(GetProgramOwner() != nullptr);
        ui.SetCheck(prefs::GetSettingBool(GetProgramOwner(), ProgSetting::kMidiEcho) ? 1 : 0);
    });
    OnCommand(ID_MIDI_DEVICES, [this] {
        // Several child frames can show the same document, so each document is listed once.
        // Otherwise it would be asked to stop, and its instruments marked, once per window.
        std::vector<CBrevisto4Doc*> documents;
        for (platform::ChildFrame* f : ChildFrames())
            if (auto* d = dynamic_cast<CBrevisto4Doc*>(f->GetActiveDocument()))
                if (std::find(documents.begin(), documents.end(), d) == documents.end())
                    documents.push_back(d);
        // Nothing plays while the ports change.
        for (CBrevisto4Doc* d : documents)
            if (CMidi* model = d->GetMidi(); model && model->IsPlaying())
                d->OnCmdMsg(CBrevisto4Doc::ID_PLAY_STOP, nullptr);
        // When ChoosePorts returns false the instruments are not marked, but a document stopped
        // above stays stopped.
        if (!GetMidiPortManager()->ChoosePorts())
            return;
        // Every instrument finds its channel again on the new ports.
        for (CBrevisto4Doc* d : documents)
            if (CMidiInstrumentSet* set = d->GetInstrumentSet())
                set->MarkAllChanged();
    });
    OnUpdate(ID_MIDI_DEVICES, [](platform::CmdUI& ui) { ui.Enable(true); });
    OnCommand(ID_INSTRUMENT_SETTINGS, [] { GetMidiPortManager()->EditInstrumentSettings(); });
    OnUpdate(ID_INSTRUMENT_SETTINGS, [](platform::CmdUI& ui) { ui.Enable(true); });
}

CMainFrame::~CMainFrame() {
    // Workers still waiting for an answer get 0 rather than waiting for ever.
    AbandonWorkerRequests();
    // The sink set in Create captures this frame and its status bar, so it is taken away before
    // the frame goes.
    SetBusyStatusSink(nullptr);
}

// Needs the document area as central widget and the bars already built, so Create calls it after
// BuildBars. Each palette bar is wrapped in a dock of its own.
void CMainFrame::DockPalettes() {
    // The palettes dock in a window of their own around the documents, so that the frame's arrangements
    // per document kind never move them: they stay where the user put them.
    paletteHost_ = new QMainWindow(this);
    // A main window is a window of its own unless told otherwise.
    paletteHost_->setWindowFlags(Qt::Widget);
    paletteHost_->setObjectName("PaletteHost");
    paletteHost_->setDockNestingEnabled(true);
    // Taken out rather than replaced, because setCentralWidget deletes the widget that was central
    // before and the document area must live on inside paletteHost_.
    QWidget* documents = takeCentralWidget();
    paletteHost_->setCentralWidget(documents);
    setCentralWidget(paletteHost_);
    // Moving a widget to another parent hides it, so the document area has to be shown again.
    documents->show();
    for (int i = 0; i < tool::kBarCount; ++i) {
        CPaletteBar* bar = paletteBars_->Bar(i);
        if (!bar)
            continue;
        auto* dock = new QDockWidget(bar->windowTitle(), paletteHost_);
        // saveState and restoreState recognise docks by object name. Changing this pattern would
        // make the stored dock state miss its palettes.
        dock->setObjectName(QString("Palette%1").arg(i));
        dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        dock->setWidget(bar);
        // The bar stays shown inside its dock, and from here on the dock alone decides whether the
        // palette is seen. Docks start hidden until the stored or default placements show them.
        bar->show();
        dock->hide();
        paletteDocks_[static_cast<size_t>(i)] = dock;
    }
    // Puts `bar` directly below `docked`. The docks are found as the bars' parents, which holds
    // because setWidget made them so; a bar without a dock is left alone.
    paletteBars_->replaceDocked = [this](CPaletteBar* docked, CPaletteBar* bar) {
        auto* from = qobject_cast<QDockWidget*>(docked->parentWidget());
        auto* to = qobject_cast<QDockWidget*>(bar->parentWidget());
        if (!from || !to)
            return;
        // Brought back from floating first, so that the split finds it as a docked widget.
        to->setFloating(false);
        paletteHost_->splitDockWidget(from, to, Qt::Vertical);
    };
    ArrangePaletteDocks();
}

// Null for an index outside 0 to kBarCount - 1, and for a bar that was not there when the docks
// were made.
QDockWidget* CMainFrame::PaletteDock(int bar) const {
    return bar >= 0 && bar < tool::kBarCount ? paletteDocks_[static_cast<size_t>(bar)].data() : nullptr;
}

void CMainFrame::ArrangePaletteDocks() {
    // Two columns at the documents' left edge, each bar below the one before: the notes with their
    // articulations and dynamics, the signatures with the barlines, tempo and text. The bars a first
    // start hides take their places when they are shown.
    static constexpr int kColumns[2][4] = {{0, 3, 4, -1}, {2, 1, 5, 6}};
    // Every dock is taken out first, so the layout starts from an empty area whatever the user had
    // built. removeDockWidget also hides the dock without deleting it, so a caller that wants
    // palettes visible must show them afterwards.
    for (QDockWidget* dock : paletteDocks_)
        if (dock) {
            dock->setFloating(false);
            paletteHost_->removeDockWidget(dock);
        }
    // `top` is the first dock placed at all and `above` the last one placed in the current column.
    // Traced with all seven bars present: 0 is added, 3 goes below 0 and 4 below 3; then 2 is
    // split off beside 0, and 1, 5 and 6 follow below it in turn. The -1 only fills up the shorter
    // column.
    QDockWidget* top = nullptr;
    for (const auto& column : kColumns) {
        QDockWidget* above = nullptr;
        for (int bar : column) {
            QDockWidget* dock = bar >= 0 ? paletteDocks_[static_cast<size_t>(bar)].data() : nullptr;
            if (!dock)
                continue;
            if (!top)
                paletteHost_->addDockWidget(Qt::LeftDockWidgetArea, dock);
            else if (!above)
                paletteHost_->splitDockWidget(top, dock, Qt::Horizontal);
            else
                paletteHost_->splitDockWidget(above, dock, Qt::Vertical);
            top = top ? top : dock;
            above = dock;
        }
    }
}

QRect CMainFrame::DefaultWindowRect() {
    platform::Rect work;
    GetDesktopWorkRect(work);
    // QRect built from two points includes both corners, while the work area's right and bottom
    // lie one past the end, hence the two subtractions. A work area of 0, 0, 1920, 1040 gives x
    // from 54 to 1919, so a width of 1866, and the full height of 1040.
    return QRect(QPoint(work.left + kDefaultLeftInset, work.top), QPoint(work.right - 1, work.bottom - 1));
}

// False means the command line went to a program that is already running, and this start should
// end. Otherwise this process listens, and the callback below serves later starts.
bool CMainFrame::PreCreateWindow(const std::string& commandLine) {
    setGeometry(DefaultWindowRect());
    auto* instance = new SingleInstance(platform::LoadString(kIdsWindowClass), this);
    if (instance->HandOverOrListen(commandLine))
        return false;
    // Runs in the program that was there first. The window comes to the front even when the text
    // is empty, as for a second start without a file.
    instance->onHandOver = [this](const std::string& text) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        if (text.empty())
            return;
        // A message carries only numbers, so the text travels as an atom; 0 means none could be
        // made and nothing is posted. Posting lets the hand-over finish before the file is opened.
        // OnOpenFileAtom owns the atom from then on and deletes it.
        if (uint16_t atom = AddAtom(text))
            platform::PostMessage(Handle(), WM_OPEN_FILE_ATOM, atom, 0);
    };
    return true;
}

QMdiArea* CMainFrame::CreateClient() {
    client_ = new CMDIClientWnd(this);
    return client_;
}

// Pairs the toggle with its update handler: the menu item is checked while the bar is visible and
// disabled while the bar does not exist.
void CMainFrame::ToggleBar(unsigned commandId, unsigned barId) {
    OnCommand(commandId, [this, barId] {
        if (QToolBar* b = Bar(barId))
            b->setVisible(!b->isVisible());
    });
    OnUpdate(commandId, [this, barId](platform::CmdUI& ui) {
        QToolBar* b = Bar(barId);
        ui.Enable(b != nullptr);
        ui.SetCheck(b && b->isVisible());
    });
}

// Null for a number that MakeBar has not registered. ToggleBar and ApplyDefaultArrangement rely on
// this to pass over missing bars.
QToolBar* CMainFrame::Bar(unsigned barId) const {
    auto it = bars_.find(barId);
    return it == bars_.end() ? nullptr : it->second;
}

QToolBar* CMainFrame::MakeBar(unsigned barId, unsigned titleId, const std::vector<unsigned>& buttons,
                              QSize buttonSize) {
    auto* bar = new QToolBar(QString::fromStdString(platform::LoadString(titleId)), this);
    // The key under which saveState files this bar. It has to stay the same between runs, or
    // stored arrangements no longer apply to the bar.
    bar->setObjectName(QString("Bar%1").arg(barId));
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setIconSize(QSize(24, 24));
    for (unsigned id : buttons) {
        if (id == kSep) {
            bar->addSeparator();
            continue;
        }
        // Some ids stand for a whole control, such as the line width list; null means a plain
        // button, made from the command's action below.
        if (QWidget* control = MakeBarControl(id, Commands(), bar)) {
            bar->addWidget(control);
            continue;
        }
        bar->addAction(Commands().Action(id));
        // The button is found again through its action, so the command table has to return the
        // same action for the same id. A bar made without a size passes an invalid one and keeps
        // Qt's own button sizes.
        if (buttonSize.isValid())
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(Commands().Action(id))))
                b->setMinimumSize(buttonSize);
    }
    bars_[barId] = bar;
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

QMenu* CMainFrame::MakeZoomMenu() {
    // Held in a local variable because `zoom` points into it and is read by FillMenu further down.
    const std::vector<platform::MenuItemDef> menus = MenuFor(IDR_IMAGETYPE);
    const platform::MenuItemDef* zoom = FindSubMenuWithCommand(menus, ID_ZOOM_FIRST);
    if (!zoom)
        return nullptr;
    auto* menu = new QMenu(this);
    // The menu frees itself when it closes, so the caller only pops it up and must not keep the
    // pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    platform::FillMenu(menu, zoom->children, Commands());
    return menu;
}

// The order matters: commands are defined before the bars take their actions, bars exist before
// they are arranged, and the defaults are complete before stored state is laid over them.
bool CMainFrame::Create() {
    if (!platform::MdiFrame::Create())
        return false;
    SetWorkerRequestTarget(Handle());
    DefineCommands(Commands());
    for (unsigned res : {IDR_MAINFRAME, IDR_ZAZTYPE, IDR_MIDITYPE, IDR_IMAGETYPE})
        SetMenu(res, MenuFor(res));
    SetDefaultMenu(IDR_MAINFRAME);
    ShowMenu(IDR_MAINFRAME);
    // The signal comes with null when no document window is active any more, hence the test.
    connect(client_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (w)
            client_->Track(w);
    });

    RestoreWindowRect(kIdsWindowRect, this);

    // Main tool box, mini console, ZAZ tool box; then the others.
    MakeBar(BAR_MAIN, kIdsMain,
            {ids::ID_FILE_NEW, ids::ID_FILE_OPEN, ids::ID_FILE_SAVE, ids::ID_FILE_PRINT, ids::ID_EDIT_CUT,
             ids::ID_EDIT_COPY, ids::ID_EDIT_PASTE, ids::ID_EDIT_UNDO, ids::ID_EDIT_REDO, ids::ID_ACQUIRE,
             ids::ID_RECOGNIZE, ids::ID_TOOL_ZOOM, ID_RESET_TOOLS_AND_PALETTES, ids::ID_WINDOW_TILE_HORZ,
             ids::ID_PREVIOUS_PAGE, ids::ID_NEXT_PAGE, kSep});
    // Each button gets the history list that belongs to it and is remembered in undoButton_ or
    // redoButton_, where ShowUndoRedoList later finds the place for its list.
    for (auto [id, list] : {std::pair{57643u, ID_UNDO_LIST}, std::pair{57644u, ID_REDO_LIST}}) {
        auto* button = qobject_cast<QToolButton*>(Bar(BAR_MAIN)->widgetForAction(Commands().Action(id)));
        if (!button)
            continue;
        // The arrow beside the button lists the history.
        auto* menu = new QMenu(button);
        menu->addAction(Commands().Action(list));
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        (id == 57643 ? undoButton_ : redoButton_) = button;
    }
    // The mini console is a tool box of its own layout, docked and floated in its bar.
    MakeBar(BAR_MINI_CONSOLE, kIdsMiniConsole, {});
    // The console gets a function instead of a document, because the active document changes
    // during the console's life.
    miniConsole_ = new CBVMiniConsole(this, &Commands(), [this] { return GetActiveDocument(); });
    Bar(BAR_MINI_CONSOLE)->addWidget(miniConsole_);
    MakeBar(BAR_ZAZ, kIdsZaz,
            {ids::ID_HAND, ids::ID_PROPERTIES, ids::ID_SELECT, ids::ID_INSERT, ids::ID_DELETE_BY_GROUP, kSep,
             ids::ID_VOICE_MODE, ids::ID_VOICE_COLOR, kSep, ids::ID_TRANSPOSE, ids::ID_AUTO_SPACING,
             ids::ID_AUTO_BEAMING, kSep, ids::ID_AUTO_DRUM_TRACK, ids::ID_CONSOLE, kSep});
    voiceModeButton_ =
        qobject_cast<QToolButton*>(Bar(BAR_ZAZ)->widgetForAction(Commands().Action(ids::ID_VOICE_MODE)));
    voiceColorButton_ =
        qobject_cast<QToolButton*>(Bar(BAR_ZAZ)->widgetForAction(Commands().Action(ids::ID_VOICE_COLOR)));
    // Comes after both buttons are known, since it sets their icons. Only the low two bits count:
    // a setting of 1, 2 or 3 starts with voice mode on, while 0 or 4 starts with it off.
    SetVoiceButtonImages(1, (prefs::GetSettingInt(GetProgramOwner(), kSettingVoiceMode) & 3) != 0);
    MakeBar(BAR_TEXT, kIdsText, {ids::ID_GUITAR_CHORD, kSep, ids::ID_VELOCITY, ids::ID_TEMPO});
    MakeBar(BAR_IMAGE, kIdsImage,
            {ID_IMAGE_CROP, ids::ID_TOOL_DESKEW, ids::ID_TOOL_SELECTION, ID_IMAGE_INVERT, kSep,
             ID_IMAGE_DELETE_PAGE, kSep, ids::ID_TOOL_BRUSH, ids::ID_TOOL_LINE, ID_IMAGE_LINE_WIDTH,
             ID_IMAGE_WIDTH_COMBO, ID_IMAGE_PEN_TOGGLE, ID_IMAGE_ROTATE_LEFT, ID_IMAGE_ROTATE_RIGHT, kSep,
             ID_IMAGE_CONVERT_BW});
    MakeBar(BAR_NAVIGATOR, kIdsNavigator,
            {ID_OPEN_FILE, ids::ID_ACQUIRE, ids::ID_RECOGNIZE, ids::ID_UNIFY_SIGNATURES, ID_PAGE_SETUP,
             ID_PRINT_PREVIEW, ids::ID_FILE_NEW, ids::ID_WINDOW_TILE_HORZ},
            QSize(41, 46));
    Bar(BAR_NAVIGATOR)->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Bar(BAR_NAVIGATOR)->setIconSize(QSize(32, 32));
    statusBar_ = new CBVStatusBar(this);
    setStatusBar(statusBar_);
    statusBar_->InitPanes();
    // Posted commands run from a zero timer, after the status bar's own event handling has
    // returned. sendCommand runs at once because its caller wants the result.
    statusBar_->postCommand = [this](unsigned id) {
        QTimer::singleShot(0, this, [this, id] { Commands().Execute(id); });
    };
    statusBar_->sendCommand = [this](unsigned id) { return Commands().Execute(id); };
    // Returns whether a menu was opened. An image view supplies its own zoom menu; for other views
    // the frame builds one.
    statusBar_->showZoomMenu = [this](const QPoint& at) {
        if (auto* view = dynamic_cast<CImageView*>(GetActiveView())) {
            QMenu* menu = view->MakeZoomMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
            return true;
        }
        // The zoom menu of the page-image menus (8 % to 1600 % and the two fits): its items take their
        // states as it opens, and their commands reach the active view.
        QMenu* menu = MakeZoomMenu();
        if (!menu)
            return false;
        menu->popup(at);
        return true;
    };
    SetBusyStatusSink([this](const std::string& text) {
        if (statusBar_)
            statusBar_->SetMessageText(QString::fromStdString(text));
    });
    MakeBar(BAR_PRINT_PREVIEW, kIdsPrintPreview,
            {ids::ID_FILE_PRINT, ids::ID_HAND, ids::ID_TOOL_ZOOM, ID_PAGE_SETUP, ID_RETURN_TO_MAIN_VIEW},
            QSize(67, 21));
    // The panes follow each update round of the command table, so enabling them needs no call from
    // the views.
    connect(&Commands(), &platform::CommandTable::Updated, this, [this] { UpdateStatusPanes(); });

    paletteBars_ = new CPaletteBars(this, &Commands(), CPaletteSet::Get());
    paletteBars_->applyCursor = [this] {
        if (auto* view = dynamic_cast<CBrevisto4View*>(ActiveScoreView()))
            view->UpdateToolCursor();
    };
    paletteBars_->BuildBars();
    DockPalettes();
    // Prepares a complete default state for the situation without a document: the kind is set
    // directly, arranged and saved, so its slot is filled before any switch happens.
    currentKind_ = InvalidKind;
    SaveCurrentLayout();
    currentKind_ = KIND_NONE;
    ApplyDefaultArrangement(KIND_NONE);
    SaveCurrentLayout();
    // Kind 0 selects no arrangement in SwitchDocKind; the call leaves the bars as they are and
    // turns the transport off.
    SwitchDocKind(0);
    // This also moves the window to DefaultWindowRect and empties the slots. That is why the
    // window rectangle is restored a second time below, and why the stored layouts are loaded only
    // afterwards.
    OnResetToolsAndPalettes();
    // The user's window placement and bar arrangements of the last run come back over the defaults.
    const bool firstStart = !RestoreWindowRect(kIdsWindowRect, this);
    if (firstStart)
        setGeometry(DefaultWindowRect());
    LoadStoredLayouts();
    // The palettes where the user left them: docked or floating, then shown or hidden.
    std::vector<uint8_t> docks;
    // The docks can only be matched once DockPalettes has named them. With nothing stored, they
    // keep the arrangement made by the reset above.
    if (platform::Profile::Instance().GetBinary(kPaletteDocksSection, kPaletteDocksKey, docks) &&
        !docks.empty())
        paletteHost_->restoreState(
            QByteArray(reinterpret_cast<const char*>(docks.data()), static_cast<qsizetype>(docks.size())));
    paletteBars_->StorePlacements(false);
    paletteBars_->SaveRestoreBarLayout(false);
    return true;
}

// `kind` indexes kDefaults unchecked, so it must lie between 0 and kLayoutKinds - 1; SetLayoutKind
// tests this before calling.
void CMainFrame::ApplyDefaultArrangement(int kind) {
    const KindRow& row = kDefaults[kind];
    // removeToolBar takes a bar out of the layout and hides it but does not delete it, so all of
    // them can be added afresh in a fixed order.
    for (auto& [id, bar] : bars_)
        removeToolBar(bar);
    bool first = true;
    // Bars that start hidden are placed as well, so that one switched on later appears in its
    // proper row.
    auto place = [this, &first](unsigned id, bool shown, bool newRow) {
        QToolBar* bar = Bar(id);
        if (!bar)
            return;
        // No break goes before the first bar placed, which keeps an empty row from opening at the
        // top.
        if (newRow && !first)
            addToolBarBreak(Qt::TopToolBarArea);
        first = false;
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(shown);
    };
    // Rows: Navigator; Main with the mini console beside it; the ZAZ box with Text and Controllers
    // beside it; the Image box; the print-preview box.
    place(BAR_NAVIGATOR, row.navigator, false);
    place(BAR_MAIN, row.main, true);
    place(BAR_MINI_CONSOLE, row.console, false);
    place(BAR_ZAZ, row.zaz, true);
    place(BAR_TEXT, row.text, false);
    place(BAR_IMAGE, row.image, true);
    place(BAR_PRINT_PREVIEW, row.preview, true);
    SetTransportEnabled(row.transport);
    statusBar()->show();
    Commands().RequestUpdate();
}

// Files the present state under the kind in force. A currentKind_ outside the table has no slot,
// so nothing is stored for it.
void CMainFrame::SaveCurrentLayout() {
    if (currentKind_ < 0 || currentKind_ >= kLayoutKinds)
        return;
    // The notation palettes are not tool bars of the frame and are not part of this state.
    slots_[currentKind_].saved = true;
    slots_[currentKind_].state = saveState();
}

void CMainFrame::SetLayoutKind(int kind, bool forced) {
    // While the print preview is up, an unforced switch to the score arrangement is refused, so
    // activating the score does not take away the preview's bar. Other kinds, and forced calls, go
    // through.
    if (kind == currentKind_ || (!forced && currentKind_ == KIND_PRINT_PREVIEW && kind == KIND_SCORE))
        return;
    // Saved before currentKind_ changes, otherwise the user's present arrangement would be filed
    // under the new kind.
    SaveCurrentLayout();
    if (kind < 0 || kind >= kLayoutKinds)
        return;
    int previous = currentKind_;
    currentKind_ = kind;
    // Coming from InvalidKind always leads to the defaults, even if the slot holds a state;
    // OnResetToolsAndPalettes uses that.
    if (slots_[kind].saved && previous != InvalidKind) {
        restoreState(slots_[kind].state);
        // restoreState brings back bars only, so the transport has to be set separately from the
        // table.
        SetTransportEnabled(kDefaults[kind].transport);
        Commands().RequestUpdate();
        return;
    }
    // The first visit to a kind takes the defaults and saves them at once, so the next visit finds
    // a filled slot.
    ApplyDefaultArrangement(kind);
    SaveCurrentLayout();
}

// Translates a document's kind number into a layout kind: 1 is a score, 2 MIDI and 4 a page image.
// Any other number keeps the bars as they are.
void CMainFrame::SwitchDocKind(int docKind) {
    switch (docKind) {
    case 1:
        SetLayoutKind(KIND_SCORE, false);
        break;
    case 2:
        SetLayoutKind(KIND_MIDI, false);
        break;
    case 4:
        SetLayoutKind(KIND_IMAGE, false);
        break;
    default:
        break;
    }
    // Set here as well because SetLayoutKind may return early, for a kind already in force or
    // during the print preview, without touching the transport.
    SetTransportEnabled(docKind == 1 || docKind == 2);
    if (miniConsole_)
        if (auto* document = dynamic_cast<IScoreDocument*>(GetActiveDocument()))
            miniConsole_->UpdateTransport(document);
    Commands().RequestUpdate();
}

// The flag is kept even when there is no console yet to pass it to.
void CMainFrame::SetTransportEnabled(bool enable) {
    transportEnabled_ = enable;
    if (miniConsole_)
        miniConsole_->EnableTransport(enable);
}

// Called after each document window is destroyed, not just the last. A remaining frame that is
// visible and has both view and document ends the call; hidden frames do not count, because a
// closing window is hidden before it goes.
void CMainFrame::OnAllDocumentsClosed() {
    for (platform::ChildFrame* f : ChildFrames())
        if (f->isVisible() && f->GetActiveView() && f->GetActiveDocument())
            return;
    SaveCurrentLayout();
    SetLayoutKind(KIND_NONE, true);
    SetTransportEnabled(false);
}

void CMainFrame::OnResetPalettes() {
    if (paletteBars_) {
        CPaletteSet::Get().SetRememberedBar(0);
        paletteBars_->LoadDefaultPlacements();
        paletteBars_->HideFlyouts();
        // Follows the default placements and leaves the docks hidden; the call below then applies
        // the placements, including which palettes show.
        ArrangePaletteDocks();
        paletteBars_->SaveRestoreBarLayout(false);
    }
    // The default rectangle is meant for an ordinary window, so a maximized or minimized one is
    // brought back to normal first.
    if (isMaximized() || isMinimized())
        showNormal();
    setGeometry(DefaultWindowRect());
}

void CMainFrame::OnResetToolsAndPalettes() {
    OnResetPalettes();
    for (LayoutSlot& s : slots_)
        s = LayoutSlot{};
    // With the slots emptied, the current kind is entered again from InvalidKind. Without that
    // step SetLayoutKind would see the same kind on both sides and return without arranging
    // anything.
    int kind = currentKind_;
    currentKind_ = InvalidKind;
    SetLayoutKind(kind, false);
}

void CMainFrame::LoadStoredLayouts() {
    std::string section = platform::LoadString(kIdsControlBars);
    for (int kind = 0; kind < kLayoutKinds; ++kind) {
        std::vector<uint8_t> bytes;
        // A kind with no entry, or an empty one, keeps whatever its slot holds already.
        if (!platform::Profile::Instance().GetBinary(section, StateKey(kind).toStdString(), bytes) ||
            bytes.empty())
            continue;
        slots_[kind].saved = true;
        slots_[kind].state =
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    // Only the arrangement without a document is applied now; the others wait until SetLayoutKind
    // needs them. If Qt rejects the state, the slot is cleared, so the next switch to this kind
    // uses the defaults.
    if (slots_[KIND_NONE].saved && currentKind_ == KIND_NONE && !restoreState(slots_[KIND_NONE].state))
        slots_[KIND_NONE] = LayoutSlot{};
}

void CMainFrame::StoreLayouts() {
    std::string section = platform::LoadString(kIdsControlBars);
    for (int kind = 0; kind < kLayoutKinds; ++kind) {
        const std::string key = StateKey(kind).toStdString();
        // A kind without a saved arrangement loses its profile entry too, so a state from an
        // earlier run cannot return after a reset.
        if (!slots_[kind].saved) {
            platform::Profile::Instance().Remove(section, key);
            continue;
        }
        const QByteArray& s = slots_[kind].state;
        platform::Profile::Instance().WriteBinary(section, key, std::vector<uint8_t>(s.begin(), s.end()));
    }
}

void CMainFrame::SetVoiceButtonImages(int voiceState, bool modeFlag) {
    if (voiceModeButton_)
        voiceModeButton_->defaultAction()->setIcon(VoiceModeIcon(modeFlag));
    // Only voices 1 to 4 have an icon here; any other value leaves the color button as it was,
    // while the mode icon above still changes.
    if (voiceColorButton_ && voiceState >= 1 && voiceState <= 4)
        voiceColorButton_->defaultAction()->setIcon(VoiceColorIcon(voiceState));
}

// In screen coordinates, for placing something beside the button. The rectangle is empty when the
// button is missing or its bar is hidden.
QRect CMainFrame::GetVoiceColorButtonRect() const {
    if (!voiceColorButton_ || !voiceColorButton_->isVisible())
        return {};
    return QRect(voiceColorButton_->mapToGlobal(QPoint(0, 0)), voiceColorButton_->size());
}

void CMainFrame::ShowUndoRedoList(unsigned command, platform::View* view) {
    ShowUndoRedoList(command, view ? view->GetDocument() : nullptr);
}

// Does nothing for a null document, one of another type, or a command other than undo and redo.
void CMainFrame::ShowUndoRedoList(unsigned command, platform::Document* document) {
    auto* doc = dynamic_cast<CBrevisto4Doc*>(document);
    if (!doc || (command != platform::ids::ID_EDIT_UNDO && command != platform::ids::ID_EDIT_REDO))
        return;
    // Made at the first request and used again afterwards, with its contents filled anew each
    // time.
    if (!undoRedoList_)
        undoRedoList_ = new CDialogUndoRedo(this);
    undoRedoListCommand_ = command;
    if (!undoRedoList_->Fill(command, doc))
        return;
    QToolButton* button = command == platform::ids::ID_EDIT_UNDO ? undoButton_ : redoButton_;
    // The list opens at the button's lower left corner: for a button 30 pixels high, at the point
    // (0, 30) within it. With the button hidden or missing, it opens at the frame's top left
    // corner.
    QPoint at = button && button->isVisible() ? button->mapToGlobal(QPoint(0, button->height()))
                                              : mapToGlobal(QPoint(0, 0));
    undoRedoList_->ShowAt(at);
}

void CMainFrame::UpdateStatusPanes() {
    if (!statusBar_)
        return;
    int kind = ViewKindOf(GetActiveView());
    // Zoom, page and size apply to all three view kinds, the page-image pane only to score and
    // image views. With a MIDI view in front, the first three are enabled and the last is not.
    bool anyView = kind == VIEW_SCORE || kind == VIEW_MIDI || kind == VIEW_IMAGE;
    for (unsigned id : {CBVStatusBar::ID_PANE_ZOOM, CBVStatusBar::ID_PANE_PAGE, CBVStatusBar::ID_PANE_SIZE})
        statusBar_->SetPaneEnabled(id, anyView);
    statusBar_->SetPaneEnabled(CBVStatusBar::ID_PANE_PAGE_IMAGE, kind == VIEW_SCORE || kind == VIEW_IMAGE);
}

void CMainFrame::OnActiveChildChanged(platform::ChildFrame* frame) {
    if (frame && client_)
        client_->Track(frame);
}

// Messages posted to the frame's handle end here. The return value is 0 in every case, so a worker
// cannot read its answer from it.
platform::LParam CMainFrame::HandleMessage(const platform::Message& msg) {
    switch (msg.id) {
    case WM_OPEN_FILE_ATOM:
        OnOpenFileAtom(static_cast<uint16_t>(msg.wParam));
        return 0;
    case WM_WORKER_DIALOG:
    case WM_WORKER_MESSAGEBOX_IDS:
    case WM_WORKER_MESSAGEBOX:
        AnswerWorkerRequest(msg);
        return 0;
    default:
        return 0;
    }
}

void CMainFrame::OnOpenFileAtom(uint16_t atom) {
    std::string text;
    // The atom is deleted on both paths, even when its text cannot be read, because the sender
    // does not release it. The path is a copy and stays valid after the deletion.
    if (GetAtomName(atom, text)) {
        std::string path = StripHandOverQuotes(text);
        // Deleted before opening: the open may show boxes that run other messages.
        DeleteAtom(atom);
        if (auto* app = CBrevisto4App::Get())
            app->OpenHandedOverFile(path);
        return;
    }
    DeleteAtom(atom);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Anything with URLs is accepted here; dropEvent then picks out the local files and ignores
    // the rest.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    // All paths are copied out before the first document opens, so the opening does not depend on
    // the event's data.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    activateWindow();
    if (auto* app = CBrevisto4App::Get())
        for (const std::string& p : paths)
            app->OpenDocumentFile(p);
}

// The present arrangement goes into its slot first, since StoreLayouts writes only what the slots
// hold.
void CMainFrame::closeEvent(QCloseEvent* event) {
    SaveCurrentLayout();
    // A maximized or minimized window is not recorded, so the profile keeps the last ordinary
    // rectangle.
    if (!isMaximized() && !isMinimized())
        SaveWindowRect(kIdsWindowRect, this);
    StoreLayouts();
    if (paletteBars_) {
        paletteBars_->SaveRestoreBarLayout(true);
        paletteBars_->StorePlacements(true);
        // Stored apart from the frame's layouts because the palettes dock in paletteHost_, whose
        // state the frame's own saveState does not contain.
        const QByteArray docks = paletteHost_->saveState();
        platform::Profile::Instance().WriteBinary(kPaletteDocksSection, kPaletteDocksKey,
                                                  std::vector<uint8_t>(docks.begin(), docks.end()));
    }
    // Last, so that everything above is read while the document windows are still in place. The
    // settings are written even if the base class then keeps the window open.
    platform::MdiFrame::closeEvent(event);
}

} // namespace app
