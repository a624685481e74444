#include "app/ui/Brevisto4App.h"

#include "app/AutoSave.h"
#include "app/Brevisto4Doc.h"
#include "app/FileTypeRegistration.h"
#include "app/ImageDoc.h"
#include "app/PageImageDecoder.h"
#include "app/RequestFlags.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/AppMenus.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/CheckedMessageBox.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/ImageFrame.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MidiViewFrames.h"
#include "app/ui/MultiExtDocTemplate.h"
#include "app/ui/PendingView.h"
#include "app/ui/PlaybackKeys.h"
#include "app/ui/ProgressWindow.h"
#include "app/ui/PropertiesDialog.h"
#include "app/ui/RecognitionDlg.h"
#include "app/ui/ScanCommands.h"
#include "app/ui/StepRecWnd.h"
#include "app/ui/TaskDlg.h"
#include "app/ui/ZazFrame.h"
#include "dialogs/ui/Midi2ScoreDialog.h"
#include "dialogs/ui/MidiSettingsDlgs.h"
#include "dialogs/ui/NewZazDlg.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "editing/ui/DialogPaste.h"
#include "editing/ui/PaletteBar.h"
#include "images/Scanner.h"
#include "images/ui/ImageDialogs.h"
#include "interchange/niff/NiffImport.h"
#include "midi/MidiInstrumentHost.h"
#include "midiviews/InstrumentNames.h"
#include "midiviews/ui/MidiOverView.h"
#include "notation/NotationKinds.h"
#include "platform/CommandIds.h"
#include "platform/DataPaths.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/FirstPaint.h"
#include "platform/ui/View.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PcKeyboardInput.h"
#include "playback/TimerDll.h"
#include "playback/ui/MidiConsole.h"
#include "render/NotationPainters.h"
#include "render/ui/ZoomWnd.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "services/AppPaths.h"
#include "services/ProgramPreferences.h"
#include "services/SharedFunctions.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRawFont>
#include <QSessionManager>
#include <QTimer>

namespace app {

namespace {

CBrevisto4App* gTheApp = nullptr;

// String ids.
constexpr unsigned kIdsProfileCompany = 63510; // "Brevisto"
constexpr unsigned kIdsFontVersion = 105;      // wrong music font version
constexpr unsigned kIdsCriticalError = 1176;
constexpr unsigned kIdsCongratulations = 57349; // "%1!\nCongratulations!"
constexpr unsigned kIdsReload = 26;             // "Document \"%1\" has been modified ... Reload ?"
constexpr unsigned kIdsSelectFolder = 24621;
constexpr unsigned kIdsNoSoundDevice = 63900; // "No sound device found: playback is silent."
// The question before a MIDI file is written from a score.
constexpr unsigned kIdsArticulationQuestion = 303, kIdsDoNotShowAgain = 30;
constexpr unsigned kIdsRemoveArticulations = 304, kIdsLeaveArticulations = 305;
constexpr unsigned kDocStringZaz = 129, kDocStringMidi = 20753, kDocStringImage = 130;
// The ZAZ type's icon in the program's icon list.
constexpr int kZazIconIndex = 1;
constexpr size_t kRecentFiles = 4;
// What waits for the main window's first paint runs at the latest this long after the window is shown.
constexpr int kAfterPaintFallbackMs = 2000;
// Scanning and CD commands.
constexpr unsigned kCmdAcquire = platform::ids::ID_ACQUIRE;
constexpr unsigned kCmdSelectScanner = platform::ids::ID_SELECT_SCANNER;
constexpr unsigned kCmdProgramScanDialog = 32949, kCmdScannerDialog = 32950;

// Program settings used here.
constexpr uint32_t kSettingStartCounter = ProgSetting::kStartCount;
constexpr uint32_t kSettingOpenFilter =
    ProgSetting::kOpenFilterIndex; // 1-based filter index of the last Open dialog
constexpr uint32_t kSettingRecentScore = ProgSetting::kLastScorePath; // path of the most recent score
constexpr uint32_t kSettingScanFolder = ProgSetting::kFolderImages;   // folder of the last saved scan
constexpr uint32_t kPrefShowTaskWindow = ProgPref::kShowTaskWindowOnStart;
// Every thousandth start is celebrated.
constexpr int kStartMilestone = 1000;

// The music font: its name and the version this program draws with.
constexpr const char* kMusicFontName = "Tavrin";
constexpr int kMusicFontVersion = 11;

// The Open dialog's filter: description and patterns, in filter-index order (1-based).
constexpr const char* kOpenFilter = "Brevisto Score (*.zaz);;MIDI Files (*.rmi *.mid);;"
                                    "Image Files (*.tif *.pdf *.bmp);;NIFFs (*.nif);;All files (*.*)";
constexpr int kOpenFilterCount = 5;

QPrinter& Printer() {
    static QPrinter printer;
    return printer;
}

} // namespace

CBrevisto4App::CBrevisto4App() {
    gTheApp = this;
    startTick_ = static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch());
    measureClipboard_ = std::make_unique<CMeasureClipboard>();
    CMeasureClipboard::Register(measureClipboard_.get());
    InstallPasteOptionsDialog();
    midiClipboard_ = std::make_unique<CMidiClipboard>();
    CMidiClipboard::Register(midiClipboard_.get());

    OnCommand(ID_NEW_MIDI, [this] {
        AddRequest(REQ_NEW_MIDI);
        if (midiTemplate_)
            midiTemplate_->OpenDocumentFile({});
    });
    OnCommand(ID_MIDI_INPUT, [this] {
        AddRequest(REQ_NEW_MIDI | REQ_MIDI_INPUT);
        if (midiTemplate_)
            midiTemplate_->OpenDocumentFile({});
    });
    auto presetOpen = [this](int filter, uint32_t extra) {
        AddRequest(REQ_OPEN_FILTER_SET | extra);
        SetSettingInt(kSettingOpenFilter, filter);
        OnFileOpen();
    };
    OnCommand(ID_OPEN_FILE, [presetOpen] { presetOpen(1, 0); });
    OnCommand(ID_TASK_IMAGE_EDITOR, [presetOpen] { presetOpen(3, 0); });
    OnCommand(ID_TASK_MIDI_TO_ZAZ, [presetOpen] { presetOpen(2, REQ_CONVERT_OPENED_MIDI); });
    OnCommand(ID_TASK_RECENT_SCORE, [this] {
        std::string path = GetSettingString(kSettingRecentScore);
        if (!path.empty())
            OpenDocumentFile(path);
    });
    OnCommand(platform::ids::ID_FILE_PRINT_SETUP, [this] {
        QPageSetupDialog dialog(&Printer(), MainFrame());
        dialog.exec();
    });
    OnCommand(ID_PROGRAM_PREFERENCES, [this] { ShowPropertiesDialog(*this, nullptr); });
    auto scanUpdate = [](platform::CmdUI& ui) { ui.Enable(TestRequest(REQ_SCAN_AVAILABLE)); };
    OnCommand(platform::ids::ID_RECOGNIZE, [this] { StartRecognition(); });
    OnCommand(kCmdAcquire, [] { Acquire(); });
    OnUpdate(kCmdAcquire, scanUpdate);
    OnCommand(kCmdSelectScanner, [] { SelectScanner(); });
    OnUpdate(kCmdSelectScanner, scanUpdate);
    OnCommand(kCmdProgramScanDialog, [] { SetScanWithOwnInterface(false); });
    OnUpdate(kCmdProgramScanDialog, [](platform::CmdUI& ui) {
        ui.Enable();
        ui.SetCheck(!ScanWithOwnInterface());
    });
    OnCommand(kCmdScannerDialog, [] { SetScanWithOwnInterface(true); });
    OnUpdate(kCmdScannerDialog, [](platform::CmdUI& ui) {
        ui.Enable();
        ui.SetCheck(ScanWithOwnInterface());
    });
    OnCommand(platform::ids::ID_APP_ABOUT, [this] {
        CAboutDlg about(false, MainFrame());
        about.exec();
    });
    OnCommand(ID_SHOW_TASK_WINDOW, [this] { ShowTaskWindow(); });
}

void CBrevisto4App::ShowTaskWindow() {
    // The command runs once the task window has closed, on the main window.
    CTaskDlg dialog(nullptr, [this](unsigned command) {
        QMetaObject::invokeMethod(
            MainFrame(),
            [this, command] {
                if (CMainFrame* frame = MainFrame())
                    frame->Commands().Execute(command);
            },
            Qt::QueuedConnection);
    });
    dialog.exec();
}

CBrevisto4App::~CBrevisto4App() {
    SetScoreDocumentHooks({});
    CMeasureClipboard::SetOptionsDialog({});
    CMeasureClipboard::Register(nullptr);
    CMidiClipboard::Register(nullptr);
    SetMidiConsoleToggle(nullptr);
    SetStepKeypadFactory(nullptr);
    if (GetProgramOwner() == this)
        SetProgramOwner(nullptr);
    if (gTheApp == this)
        gTheApp = nullptr;
}

CBrevisto4App* CBrevisto4App::Get() {
    return gTheApp;
}

void CBrevisto4App::SetCommandLine(std::vector<std::string> args) {
    // A relative file name means the folder this start was made in, which the running instance that
    // may receive it does not know.
    for (std::string& a : args)
        if (!a.empty() && a[0] != '-' && a[0] != '"' && QFileInfo(QString::fromStdString(a)).isRelative())
            a = QFileInfo(QString::fromStdString(a)).absoluteFilePath().toStdString();
    args_ = std::move(args);
}

std::string CBrevisto4App::CommandLineText() const {
    std::string text;
    for (const std::string& a : args_) {
        if (!text.empty())
            text += ' ';
        text += a;
    }
    return text;
}

CMainFrame* CBrevisto4App::MainFrame() const {
    return static_cast<CMainFrame*>(GetMainWnd());
}

bool IsUsableFontFile(const std::string& path) {
    // A font is read whole: only a regular file of a font's size, never a device or a FIFO put in its place.
    constexpr size_t kMaxFontFileBytes = size_t{32} << 20;
    std::string bytes;
    if (platform::ReadWholeFile(path, kMaxFontFileBytes, bytes) != platform::ReadResult::ok)
        return false;
    constexpr qreal kProbeSize = 12;
    return QRawFont(QByteArray::fromStdString(bytes), kProbeSize).isValid();
}

bool CBrevisto4App::CheckMusicFont() {
    if (platform::DataFolder().empty())
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.ttf", kMusicFontName, kMusicFontVersion);
    std::string path = platform::DataFilePath(std::string("fonts/") + name);
    if (IsUsableFontFile(path))
        return true;
    platform::ShowMessage(platform::LoadString(kIdsFontVersion), platform::MB_ICONEXCLAMATION);
    return false;
}

void CBrevisto4App::StartRecognition() {
    AddRequest(REQ_RECOGNIZE);
    if (zazTemplate_)
        zazTemplate_->OpenDocumentFile({});
    ClearRequest(REQ_RECOGNIZE);
}

void CBrevisto4App::InstallScoreDocumentHooks() {
    CScoreDocumentHooks hooks;
    hooks.openDocument = [this](const std::string& path) { return OpenDocumentFile(path); };
    hooks.resetToolsAndPalettes = [this] {
        if (CMainFrame* f = MainFrame())
            f->OnResetToolsAndPalettes();
    };
    hooks.restorePaletteLayout = [this] {
        if (CMainFrame* f = MainFrame())
            if (CPaletteBars* bars = f->PaletteBars())
                bars->SaveRestoreBarLayout(false);
    };
    hooks.measureScoreInView = [](platform::DocView* view) {
        if (auto* scoreView = dynamic_cast<CBrevisto4View*>(view))
            scoreView->MeasureScore();
    };
    hooks.setMainFrameDocKind = [](int kind) { SetMainFrameDocKind(kind); };
    hooks.askArticulations = [](int defaultButton) {
        auto text = [](unsigned id) { return platform::LoadString(id); };
        CCheckedMessageBox box(QApplication::activeWindow());
        box.Prepare("Brevisto", text(kIdsArticulationQuestion), text(kIdsDoNotShowAgain),
                    platform::MB_YESNO | platform::MB_ICONQUESTION, 0, true,
                    {text(kIdsRemoveArticulations), text(kIdsLeaveArticulations), std::string()},
                    defaultButton == 2 ? 2 : -1);
        const int answer = box.DoModal();
        if (IPropertiesOwner* owner = GetProgramOwner()) {
            owner->SetPrefInt(ProgPref::kMidiWriteKind, answer == platform::IDYES ? 0 : 1);
            if (box.CheckState())
                owner->SetPrefBool(ProgPref::kAskMidiWriteKind, false);
        }
        return answer;
    };
    hooks.showUndoRedoList = [this](unsigned command, platform::Document* doc) {
        if (CMainFrame* f = MainFrame())
            f->ShowUndoRedoList(command, doc);
    };
    hooks.runRecognitionDialogs = [this] {
        return RunRecognitionDialogs(this, fileToRecognise, CImageView::PendingImageFile(), MainFrame());
    };
    hooks.layoutScoreInView = [](platform::DocView* view) {
        auto* scoreView = dynamic_cast<CBrevisto4View*>(view);
        CScore* score = scoreView ? scoreView->GetScore() : nullptr;
        if (!score)
            return;
        scoreView->MeasureScore();
        // The second pass sees the line starts of the first.
        score->Repaginate(nullptr);
        score->Repaginate(nullptr);
    };
    hooks.askImageResolution = [this](const std::string& path, int page, int& xDpi, int& yDpi) {
        images::CDlgImgRes dialog(path, page, xDpi, yDpi, MainFrame());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        xDpi = dialog.XDpi();
        yDpi = dialog.YDpi();
        return true;
    };
    hooks.newScoreDocument = [this] {
        if (zazTemplate_)
            zazTemplate_->OpenDocumentFile({});
    };
    hooks.runNewScoreDialog = [](CNewScoreRequest& request) {
        CNewZazDlg dialog(GetProgramOwner(), QApplication::activeWindow());
        if (dialog.DoModal() != platform::IDOK)
            return false;
        request = dialog.Request();
        return true;
    };
    hooks.runMetronomeDialog = [] {
        CMidiMetronomeDialog dialog(nullptr, QApplication::activeWindow());
        dialog.DoModal();
    };
    hooks.runMidiToScoreDialog = [](const CMidi& model, Midi2ScoreOptions& options) {
        CMidi2ScoreDialog dialog(&model, QApplication::activeWindow());
        dialog.options = options;
        if (dialog.DoModal() != platform::IDOK)
            return false;
        options = dialog.options;
        return true;
    };
    hooks.runPlayRangeDialog = [](int first, int last, int& from, int& to, bool& all, bool& loop) {
        CMidiPlayRangeDialog dialog(first, last, from, to, QApplication::activeWindow());
        dialog.loop = loop;
        if (dialog.DoModal() != platform::IDOK)
            return false;
        from = dialog.from;
        to = dialog.to;
        all = dialog.choice == 1;
        loop = dialog.loop;
        return true;
    };
    InstallMidiViewHooks(hooks);
    SetScoreDocumentHooks(std::move(hooks));
    // The playback windows the document's commands and its recordings open.
    InstallStepKeypad();
    SetMidiConsoleToggle([](IScoreDocument* document) { CMidiConsole::ToggleFor(document); });
}

void CBrevisto4App::RegisterTemplates() {
    InstallScoreDocumentHooks();
    auto zaz = std::make_unique<CBrevistoMultiDocTemplate>(
        IDR_ZAZTYPE, platform::LoadString(kDocStringZaz), [] { return std::make_unique<CBrevisto4Doc>(); },
        [] { return new CZazFrame; }, [] { return new CBrevisto4View; });
    zazTemplate_ = zaz.get();
    AddDocTemplate(std::move(zaz));

    auto midi = std::make_unique<CMultiExtDocTemplate>(
        IDR_MIDITYPE, platform::LoadString(kDocStringMidi), [] { return std::make_unique<CBrevisto4Doc>(); },
        [] { return new CChildFrame; }, [] { return new CMidiOverView; });
    midiTemplate_ = midi.get();
    AddDocTemplate(std::move(midi));

    auto image = std::make_unique<CMultiExtDocTemplate>(
        IDR_IMAGETYPE, platform::LoadString(kDocStringImage), [] { return std::make_unique<CImageDoc>(); },
        [] { return new CImageFrame; }, [] { return new CImageView; });
    imageTemplate_ = image.get();
    AddDocTemplate(std::move(image));
}

bool CBrevisto4App::InitInstance() {
    InitProgramFolder();
    // The kinds of score object a file may hold, before anything can be opened.
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    RegisterNotationPainters();
    InstallProgressDialogs();
    images::InstallImageDialogs();
    InstallScoreEditorDialogs();
    // A NIFF import shows the wait cursor for as long as it reads.
    SetNiffImportBusyHooks({BeginBusy, EndBusy});
    InstallPageImageDecoder();
    splash_.Create();
    QApplication::processEvents();
    platform::Profile::Instance().SetKey(platform::LoadString(kIdsProfileCompany), "Brevisto");
    CheckMusicFont();
    LoadStdProfileSettings(kRecentFiles);

    SetProgramOwner(this);
    DefineProgramPreferences(*this);
    DefineProgramSettings(*this);

    // The editing cursors are drawn by the program itself: there is no cursor library to load.
    RegisterTemplates();
    CImageDoc::SetTiffOpener([this](const std::string& tiff) { OpenDocumentFile(tiff); });

    auto* frame = new CMainFrame;
    if (!frame->PreCreateWindow(CommandLineText()) || !frame->Create()) {
        delete frame;
        splash_.Close();
        return false;
    }
    SetMainWnd(frame);
    FollowDocumentMenus(frame);
    GuardShutDown(frame);
    if (Recent())
        Recent()->UpdateActions(frame->Commands());

    LoadCustomNames();
    SetInstrumentNamer([](int32_t program, int32_t scheme) { return GetInstrumentName(program, scheme); });
    // Without a sound device everything plays silently: a normal state, said once where it stops no one.
    if (!HasSoundDevice() && frame->StatusBar())
        frame->StatusBar()->SetMessageText(QString::fromStdString(platform::LoadString(kIdsNoSoundDevice)));

    if (!args_.empty() && !ProcessCommandLine()) {
        splash_.Close();
        return false;
    }

    splash_.Close();
    frame->setAcceptDrops(true);
    frame->show();
    frame->activateWindow();
    frame->Commands().UpdateAll();

    AfterStartCounter();
    platform::RunAfterFirstPaint(
        frame, [this] { AfterFirstPaint(); }, kAfterPaintFallbackMs);

    DetectScanner();
    RecoverAutosavedFiles([this] { OnFileNew(); });
    if (GetPrefBool(kPrefShowTaskWindow))
        QTimer::singleShot(0, frame, [frame] { frame->Commands().Execute(ID_SHOW_TASK_WINDOW); });
    return true;
}

void CBrevisto4App::AfterFirstPaint() {
    // The hidden playback window takes the library's messages. A missing library is reported by the
    // loader, and the program goes on without sound. The library brings the synthesizer and its sound
    // font, the slowest part of a start, which nothing on the first screen needs.
    LoadTimerDll(GetMidiPlayback()->Handle());
    GetMidiPortManager()->StartEchoIfOn();
    // The desktop's file type: drawn icons and helper programs, only ever needed by the next start.
    RegisterDocumentFileType(kDocStringZaz, kZazIconIndex);
    if (CMainFrame* frame = MainFrame())
        frame->Commands().UpdateAll();
}

bool CBrevisto4App::ProcessCommandLine() {
    // "/p" or "-p" prints the files named and ends the program once printing is done.
    bool print = false;
    std::vector<std::string> files;
    for (const std::string& a : args_) {
        if (a == "/p" || a == "-p" || a == "/P" || a == "-P")
            print = true;
        else if (!a.empty() && a[0] != '-')
            files.push_back(a);
    }
    bool opened = false;
    for (const std::string& file : files) {
        platform::Document* doc = OpenDocumentFile(file);
        opened = opened || doc;
        if (!doc || !print)
            continue;
        // Each call returns when the pages have gone to the printer.
        for (platform::DocView* v : doc->Views()) {
            if (auto* view = dynamic_cast<CImageView*>(v)) {
                QPrinter printer;
                PrepareCommandLinePrinter(printer);
                view->PrintPages(printer);
                break;
            }
            if (auto* view = dynamic_cast<CBrevisto4View*>(v)) {
                QPrinter printer;
                PrepareCommandLinePrinter(printer);
                view->PrintPages(printer, 1, view->PrintablePageCount());
                break;
            }
        }
        doc->OnCloseDocument();
    }
    return !print && (files.empty() || opened);
}

void CBrevisto4App::PrepareCommandLinePrinter(QPrinter& printer) const {
    if (printOutputFile_.empty())
        return;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printOutputFile_));
}

void CBrevisto4App::AfterStartCounter() {
    int count = GetSettingInt(kSettingStartCounter);
    bool first = count == 0;
    ++count;
    SetSettingInt(kSettingStartCounter, count);
    if (count % kStartMilestone == 0) {
        const std::string text = platform::FormatString(kIdsCongratulations, {std::to_string(count)});
        platform::ShowMessage(text, platform::MB_ICONINFORMATION);
    }
    if ((first || count % kStartMilestone == 0) && MainFrame()) {
        // The start-up form closes itself; the program does not wait for it. It opens over the main
        // window once that has been painted: the user waits for the window, not for the form and its sound.
        platform::RunAfterFirstPaint(
            MainFrame(),
            [this] {
                auto* about = new CAboutDlg(true, MainFrame());
                about->setAttribute(Qt::WA_DeleteOnClose);
                about->open();
            },
            kAfterPaintFallbackMs);
    }
}

void CBrevisto4App::FollowDocumentMenus(CMainFrame* frame) {
    frame->SetMenuResolver([this](platform::ChildFrame* child) -> unsigned {
        platform::Document* doc = child ? child->GetActiveDocument() : nullptr;
        for (auto& t : Templates())
            for (platform::Document* d : t->Documents())
                if (d == doc)
                    return t->ResourceId();
        return IDR_MAINFRAME;
    });
}

void CBrevisto4App::GuardShutDown(CMainFrame* frame) {
    frame->SetCloseGuard([this] {
        if (!SaveAllModified())
            return false;
        CloseAllDocuments();
        return true;
    });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, frame, [this](QSessionManager& session) {
        if (!CommitSessionData(session.allowsInteraction()))
            session.cancel();
        session.release();
    });
}

bool CBrevisto4App::CommitSessionData(bool interactionAllowed) {
    if (interactionAllowed)
        return SaveAllModified();
    for (platform::Document* d : AllDocuments())
        if (auto* doc = dynamic_cast<CBrevisto4Doc*>(d); doc && doc->IsModified() && doc->HasScore())
            doc->AutoSave().SaveForNextStart();
    return true;
}

int CBrevisto4App::ExitInstance() {
    // The playback window stops any playback before the port manager goes, and the keyboard input after it.
    CMidiConsole::DestroyConsole();
    DeleteMidiPlayback();
    DeletePcKeyboardInput();
    DeleteMidiPortManager();
    SetInstrumentNamer(nullptr);
    int rc = platform::WinApp::ExitInstance();
    // Before the main window that owns it: it stores its place and magnification as it goes.
    CZoomWnd::Instance().DestroyWindow();
    DestroyWindowsAndTemplates();
    images::UninstallImageDialogs();
    EndScanning();
    // Last of all the library hears that it is about to go, and goes.
    UnloadTimerDll();
    return rc;
}

bool CBrevisto4App::PreTranslateMessage(QObject*, QEvent* event) {
    // The timer library's messages go straight to the playback window as posted events of their own, so
    // nothing ahead of them can hold them up; the drum-kit keys and the step-time keypad come first here.
    return FilterPlaybackKeys(event);
}

void CBrevisto4App::ReportCriticalError() {
    platform::ShowMessage(platform::LoadString(kIdsCriticalError), platform::MB_ICONSTOP);
}

platform::DocTemplate* CBrevisto4App::FindTemplateForFile(const std::string& path) const {
    if (Templates().empty())
        return nullptr;
    for (auto& t : Templates()) {
        platform::Document* match = nullptr;
        if (t->MatchDocType(path, match) > platform::DocTemplate::yesAttemptForeign)
            return t.get();
    }
    // Nobody claims it (NIFF files among them): the score document decides by the extension.
    return Templates().front().get();
}

void CBrevisto4App::OpenHandedOverFile(const std::string& path) {
    handOvers_.push_back(path);
    if (openingHandOvers_)
        return; // the loop below, further out, opens it in its turn
    openingHandOvers_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{openingHandOvers_};
    while (!handOvers_.empty()) {
        const std::string next = std::move(handOvers_.front());
        handOvers_.pop_front();
        OpenDocumentFile(next);
    }
}

platform::Document* CBrevisto4App::OpenDocumentFile(const std::string& path) {
    platform::DocTemplate* tmpl = FindTemplateForFile(path);
    if (!tmpl)
        return nullptr;
    platform::Document* open = nullptr;
    if (tmpl->MatchDocType(path, open) == platform::DocTemplate::yesAlreadyOpen && open) {
        bool reload = false;
        if (open->IsModified()) {
            const std::string text = platform::FormatString(kIdsReload, {open->GetTitle()});
            reload = platform::ShowMessage(text, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
                     platform::IDYES;
        }
        if (!reload) {
            // An open document is brought to the front rather than opened a second time.
            if (platform::DocView* v = open->FirstView())
                v->ActivateFrame();
            if (CMainFrame* f = MainFrame())
                f->activateWindow();
            return open;
        }
        open->OnCloseDocument(); // its changes are dropped
    }
    return tmpl->OpenDocumentFile(path, true);
}

void CBrevisto4App::OnFileOpen() {
    platform::FileDialogRequest req;
    req.multiple = true;
    req.filter = kOpenFilter;
    int kind = GetActiveViewKind(7);
    if (TestRequest(REQ_OPEN_FILTER_SET)) {
        ClearRequest(REQ_OPEN_FILTER_SET);
    } else if (GetActiveView()) {
        SetSettingInt(kSettingOpenFilter, kind == 1 ? 1 : kind == 4 ? 3 : 2);
    }
    req.filterIndex = GetSettingInt(kSettingOpenFilter);
    if (req.filterIndex < 1 || req.filterIndex > kOpenFilterCount)
        req.filterIndex = 1;
    bool browsed = false;
    if ((QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ==
        (Qt::ShiftModifier | Qt::ControlModifier)) {
        platform::Ui().Beep();
        std::string folder;
        if (BrowseForFolder(kIdsSelectFolder, folder) == 1) {
            req.folder = folder;
            browsed = true;
        }
    }
    if (!browsed && kind == 4)
        req.folder = GetSettingString(kSettingScanFolder);
    std::vector<std::string> files = platform::Ui().FileDialog(req);
    if (files.empty())
        return;
    SetSettingInt(kSettingOpenFilter, req.filterIndex);
    for (const std::string& f : files)
        OpenDocumentFile(f);
}

platform::View* CBrevisto4App::GetActiveView() const {
    CMainFrame* f = MainFrame();
    return f ? f->GetActiveView() : nullptr;
}

int CBrevisto4App::GetActiveViewKind(int mask) const {
    return ViewKindOf(GetActiveView()) & mask;
}

platform::DocTemplate* CBrevisto4App::GetTemplate(int mask) const {
    const platform::DocTemplate* list[] = {zazTemplate_, midiTemplate_, imageTemplate_};
    for (int i = 0; i < 3; ++i)
        if ((mask >> i) & 1)
            if (list[i])
                return const_cast<platform::DocTemplate*>(list[i]);
    return nullptr;
}

int CBrevisto4App::CountDocuments(int mask) const {
    const platform::DocTemplate* list[] = {zazTemplate_, midiTemplate_, imageTemplate_};
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (((mask >> i) & 1) && list[i])
            n += static_cast<int>(list[i]->DocumentCount());
    return n;
}

void CBrevisto4App::UpdateAllDocumentViews(intptr_t hint, void* hintObject) {
    for (platform::Document* d : AllDocuments())
        d->UpdateAllViews(nullptr, hint, hintObject);
}

void SetMainFrameDocKind(int kind) {
    if (CBrevisto4App* app = CBrevisto4App::Get())
        if (CMainFrame* f = app->MainFrame())
            f->SwitchDocKind(kind);
}

void SetMainFrameLayoutKind(int kind, bool forced) {
    if (CBrevisto4App* app = CBrevisto4App::Get())
        if (CMainFrame* f = app->MainFrame())
            f->SetLayoutKind(kind, forced);
}

} // namespace app
