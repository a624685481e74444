// screenshots OUT_FOLDER [FIXTURES_FOLDER]: starts the program's real main window off screen, with settings
// of its own in a fresh home, and writes what a musician sees as PNG pictures:
//   main-window.png      the fixture piano score in the main window, with the palettes where they stand
//   recognised-page.png  the piano page recognised: the page's window beside its score's
//   palette.png          the palettes, side by side
// Message boxes are answered with their default button and listed on the standard error.
// Exit status: 0 written, 1 a picture could not be made or written, 2 usage.
#include "app/Brevisto4Doc.h"
#include "app/ImageDoc.h"
#include "app/PageImageDecoder.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ProgressWindow.h"
#include "app/ui/RecogReportDlg.h"
#include "app/ui/RecognitionDlg.h"
#include "editing/ToolIds.h"
#include "editing/ui/PaletteBar.h"
#include "images/ui/ImageDialogs.h"
#include "notation/NotationKinds.h"
#include "platform/UiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/View.h"
#include "recognition/control/RecogList.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/ObjectFactory.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The main window's size: a common laptop screen less the desktop's panels.
constexpr int kWindowWidth = 1440, kWindowHeight = 860;
// Room between the palettes in palette.png.
constexpr int kPaletteGap = 12;

int Usage() {
    std::fprintf(stderr, "usage: screenshots OUT_FOLDER [FIXTURES_FOLDER]\n");
    return 2;
}

// Lets posted work (layout, the first paint, idle updates) run for a moment.
void Settle(int ms = 300) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The main window as it stands on the screen: the window with its docked palettes, and those that float
// above it.
QImage ShootMainWindow(app::CMainFrame* frame) {
    frame->grab();
    Settle();
    QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    if (CPaletteBars* bars = frame->PaletteBars())
        for (int i = 0; i < tool::kBarCount; ++i)
            if (CPaletteBar* bar = bars->Bar(i); bar && bar->isVisible() && bar->window() != frame) {
                QWidget* floating = bar->window();
                painter.drawPixmap(floating->geometry().topLeft() - frame->geometry().topLeft(),
                                   floating->grab());
            }
    return shot;
}

QImage ShootPalettes(app::CMainFrame* frame) {
    std::vector<QPixmap> shots;
    int width = kPaletteGap, height = 0;
    if (CPaletteBars* bars = frame->PaletteBars())
        for (int i = 0; i < tool::kBarCount; ++i)
            if (CPaletteBar* bar = bars->Bar(i); bar && bar->isVisible()) {
                shots.push_back(bar->grab());
                width += shots.back().width() + kPaletteGap;
                height = std::max(height, shots.back().height());
            }
    if (shots.empty())
        return {};
    QImage sheet(width, height + 2 * kPaletteGap, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = kPaletteGap;
    for (const QPixmap& p : shots) {
        painter.drawPixmap(x, kPaletteGap, p);
        x += p.width() + kPaletteGap;
    }
    return sheet;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "screenshots: %s could not be made\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void MaximiseActiveChild(app::CMainFrame* frame) {
    if (platform::ChildFrame* child = frame->MDIGetActive())
        child->showMaximized();
    Settle();
}

// Recognises `tiff` as the program does: the image opened, Recognize, the Begin Recognition dialog
// confirmed as it comes up.
app::CBrevisto4Doc* Recognise(app::CBrevisto4App& program, app::CMainFrame* frame, const std::string& tiff) {
    auto* images = dynamic_cast<app::CImageDoc*>(program.OpenDocumentFile(tiff));
    auto* view = images ? dynamic_cast<app::CImageView*>(images->FirstView()) : nullptr;
    if (!view)
        return nullptr;
    app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
    hooks.runRecognitionDialogs = [&program, frame]() -> std::unique_ptr<CRecogList> {
        auto jobs = std::make_unique<CRecogList>();
        app::CRecognitionDlg dialog(&program, jobs.get(), app::CImageView::PendingImageFile(), frame);
        dialog.OnInitDialog();
        dialog.OnOK();
        jobs->MeasurePages();
        return jobs;
    };
    app::SetScoreDocumentHooks(hooks);
    view->OnCmdMsg(app::ID_IMAGE_RECOGNIZE, nullptr);
    // The image document stays open behind the score; only the score is shown.
    for (platform::Document* d : program.AllDocuments())
        if (auto* doc = dynamic_cast<app::CBrevisto4Doc*>(d); doc && doc->HasScore())
            return doc;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return Usage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fresh home: the pictures show a first start, and the user's own settings stay untouched.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home.path()).filePath(QString::fromLatin1(v)).toUtf8());
    platform::Application qapp(argc, argv);
    QApplication::setApplicationName("Brevisto");
    QApplication::setOrganizationName("Brevisto");
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString fixtures =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : QDir(QCoreApplication::applicationDirPath()).filePath("../../tests/fixtures");
    if (!QDir().mkpath(out))
        return 1;
    platform::ScriptedResponder answers;
    platform::SetUiService(&answers);
    // The recognition's report, which waits for a person, is closed as it comes up; the progress window
    // before it is left alone, since closing it would cancel the recognition.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* report = qobject_cast<app::CSummaryAfterRecogDlg*>(QApplication::activeModalWidget()))
            report->close();
    });
    closer.start(200);

    // The program's own start, without the splash, the About box and the task window of a first start.
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    RegisterNotationPainters();
    InstallProgressDialogs();
    images::InstallImageDialogs();
    app::InstallPageImageDecoder();
    render::EnsureMusicFontLoaded();
    bool ok = true;
    {
        app::CBrevisto4App program;
        SetProgramOwner(&program);
        DefineProgramPreferences(program);
        DefineProgramSettings(program);
        program.RegisterTemplates();
        auto* frame = new app::CMainFrame;
        if (!frame->Create())
            return 1;
        program.SetMainWnd(frame);
        frame->resize(kWindowWidth, kWindowHeight);
        frame->show();
        Settle();

        const std::string piano = QDir(fixtures).filePath("scores/piano.zaz").toStdString();
        platform::Document* score = program.OpenDocumentFile(piano);
        ok = score != nullptr && ok;
        MaximiseActiveChild(frame);
        ok = Save(ShootMainWindow(frame), out, "main-window.png") && ok;
        ok = Save(ShootPalettes(frame), out, "palette.png") && ok;
        if (score)
            score->OnCloseDocument();
        Settle();

        const std::string page = QDir(fixtures).filePath("recognition/piano-300.tif").toStdString();
        app::CBrevisto4Doc* recognised = Recognise(program, frame, page);
        ok = recognised != nullptr && ok;
        // The page's window and the score's side by side, the score's in front.
        if (platform::ChildFrame* child = frame->MDIGetActive())
            child->showNormal();
        frame->MdiArea()->tileSubWindows();
        if (recognised)
            if (auto* v = dynamic_cast<platform::View*>(recognised->FirstView()))
                frame->MdiArea()->setActiveSubWindow(v->GetParentFrame());
        Settle();
        ok = Save(ShootMainWindow(frame), out, "recognised-page.png") && ok;

        for (platform::Document* d : program.AllDocuments())
            d->SetModifiedFlag(false);
        program.ExitInstance();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& shown : answers.Messages())
        std::fprintf(stderr, "message: %s\n", shown.text.c_str());
    platform::SetUiService(nullptr);
    return ok ? 0 : 1;
}
