// The main frame and the framework under it: command routing and updates, bar layouts per document kind,
// and the Properties dialog built from the preference layout.
#include "app/ui/AppMenus.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PropertiesDialog.h"
#include "editing/ToolIds.h"
#include "editing/ui/PaletteBar.h"
#include "platform/CommandIds.h"
#include "platform/Profile.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/View.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

using platform::CmdUI;

// Targets with handlers for the routing test.
class RoutingView : public platform::View {
public:
    RoutingView() {
        OnCommand(1001, [this] { ++viewRuns; });
        OnCommand(1003, [this] { ++viewRuns; });
    }
    int viewRuns = 0;
};

class RoutingFrame : public platform::MdiFrame {
public:
    RoutingFrame() {
        OnCommand(1000, [this] { checked = !checked; });
        OnUpdate(1000, [this](CmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(checked);
        });
        OnCommand(1003, [this] { ++frameRuns; });
        OnUpdate(1004, [this](CmdUI& ui) { ui.Enable(allow); });
        OnCommand(1004, [this] { ++frameRuns; });
    }
    bool checked = false;
    bool allow = false;
    int frameRuns = 0;
};

TEST(FrameCommandTable, CommandsRouteViewFirstAndUpdateActions) {
    RoutingFrame frame;
    ASSERT_TRUE(frame.Create());
    platform::CommandTable& table = frame.Commands();
    for (unsigned id : {1000u, 1001u, 1002u, 1003u, 1004u})
        table.Define(id, "Command " + std::to_string(id));

    // Without a document window only the frame's commands are enabled.
    table.UpdateAll();
    EXPECT_TRUE(table.Action(1000)->isEnabled());
    EXPECT_FALSE(table.Action(1000)->isChecked());
    EXPECT_FALSE(table.Action(1001)->isEnabled());
    EXPECT_FALSE(table.Action(1002)->isEnabled()); // nobody handles it
    EXPECT_FALSE(table.Action(1004)->isEnabled()); // its update handler says no

    auto* child = new platform::ChildFrame;
    auto* view = new RoutingView;
    child->SetView(view);
    frame.MdiArea()->addSubWindow(child);
    child->show();
    frame.MdiArea()->setActiveSubWindow(child);
    table.UpdateAll();
    EXPECT_TRUE(table.Action(1001)->isEnabled());

    // The view takes a command before the frame does.
    table.Action(1003)->trigger();
    EXPECT_EQ(view->viewRuns, 1);
    EXPECT_EQ(frame.frameRuns, 0);

    // Triggering updates the check mark through the update handler.
    table.Action(1000)->trigger();
    EXPECT_TRUE(table.Action(1000)->isChecked());

    // A disabled command does not run even when asked directly; enabled, it does.
    EXPECT_FALSE(table.Execute(1004));
    frame.allow = true;
    EXPECT_TRUE(table.Execute(1004));
    EXPECT_EQ(frame.frameRuns, 1);

    // Update text and an idle update after input.
    table.RequestUpdate();
    frame.allow = false;
    QCoreApplication::processEvents();
    table.UpdateAll();
    EXPECT_FALSE(table.Action(1004)->isEnabled());
}

TEST(FrameCommandTable, MenuTextSplitsAccelerator) {
    std::string label, accel;
    platform::SplitMenuText("New &ZAZ...\tCtrl+N", label, accel);
    EXPECT_EQ(label, "New &ZAZ...");
    EXPECT_EQ(accel, "Ctrl+N");
    platform::SplitMenuText("R&eset", label, accel);
    EXPECT_EQ(label, "R&eset");
    EXPECT_EQ(accel, "");
}

TEST(FrameCommandTable, AcceleratorTextsNameTheirKeys) {
    const struct {
        const char* text;
        QKeySequence key;
    } cases[] = {
        {"Ctrl+N", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"F2", QKeySequence(Qt::Key_F2)},
        {"Comma (,)", QKeySequence(Qt::Key_Comma)},
        {"(Spacebar)", QKeySequence()},
        {"", QKeySequence()},
        {"()", QKeySequence()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AcceleratorKey(c.text), c.key) << c.text;
}

// The menu shows an accelerator in the menu text's own words when they are not the key's name.
TEST(FrameCommandTable, AMenuShowsTheAcceleratorAsItsTextGivesIt) {
    platform::CommandTable table;
    QAction* rewind = table.Define(32871, "Rewind\tComma (,)");
    EXPECT_EQ(rewind->text(), "Rewind\tComma (,)");
    EXPECT_EQ(rewind->shortcut(), QKeySequence(Qt::Key_Comma));
    QAction* open = table.Define(57601, "&Open...\tCtrl+O");
    EXPECT_EQ(open->text(), "&Open...");
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* play = table.Define(32869, "Play-Pause\t(Spacebar)");
    EXPECT_EQ(play->text(), "Play-Pause\t(Spacebar)");
    EXPECT_TRUE(play->shortcut().isEmpty()) << "Space belongs to the play key of its own";
}

class FrameLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = std::make_unique<app::CMainFrame>();
        ASSERT_TRUE(frame_->Create());
        frame_->show();
    }
    bool Shown(unsigned bar) const { return !frame_->Bar(bar)->isHidden(); }
    std::unique_ptr<app::CMainFrame> frame_;
};

// The menus as the main window shows them: Recognize in every File menu, and Rewind's key in the Play
// menu as the menu text names it.
TEST_F(FrameLayouts, RecognizeIsInTheFileMenusAndThePlayMenuNamesRewindsKey) {
    auto menuNamed = [this](const QString& title) -> QMenu* {
        for (QAction* a : frame_->menuBar()->actions())
            if (a->menu() && a->text() == title)
                return a->menu();
        return nullptr;
    };
    auto itemOf = [](QMenu* menu, unsigned id) -> QAction* {
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->data().toUInt() == id)
                return a;
        return nullptr;
    };
    for (unsigned kind : {app::IDR_MAINFRAME, app::IDR_ZAZTYPE, app::IDR_IMAGETYPE, app::IDR_MIDITYPE}) {
        frame_->ShowMenu(kind);
        QAction* recognize = itemOf(menuNamed("&File"), platform::ids::ID_RECOGNIZE);
        ASSERT_NE(recognize, nullptr) << kind;
        EXPECT_EQ(recognize->text(), "&Recognize...");
    }
    frame_->ShowMenu(app::IDR_ZAZTYPE);
    QAction* rewind = itemOf(menuNamed("&Play"), 32871);
    ASSERT_NE(rewind, nullptr);
    EXPECT_EQ(rewind->text(), "Rewind\tComma (,)");
    // Print Preview and Save as PDF still follow Print.
    QMenu* file = menuNamed("&File");
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const auto print = std::find(items.begin(), items.end(), itemOf(file, platform::ids::ID_FILE_PRINT));
    ASSERT_NE(print, items.end());
    ASSERT_LT(std::distance(items.begin(), print) + 2, items.size());
    EXPECT_EQ((*(print + 1))->data().toUInt(), unsigned(app::ID_PRINT_PREVIEW));
    EXPECT_EQ((*(print + 2))->data().toUInt(), 34106u);
}

TEST_F(FrameLayouts, EachDocumentKindShowsItsBarsAndKeepsTheUsersChanges) {
    using F = app::CMainFrame;
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_NONE);
    EXPECT_TRUE(Shown(F::BAR_NAVIGATOR));
    EXPECT_TRUE(Shown(F::BAR_ZAZ));
    EXPECT_FALSE(Shown(F::BAR_TEXT));
    EXPECT_FALSE(Shown(F::BAR_IMAGE));

    frame_->SwitchDocKind(1);
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_SCORE);
    EXPECT_TRUE(Shown(F::BAR_TEXT));
    EXPECT_TRUE(frame_->TransportEnabled());
    // The user hides the ZAZ box in the score layout.
    frame_->Commands().Execute(app::ID_VIEW_ZAZ_TOOLBAR);
    EXPECT_FALSE(Shown(F::BAR_ZAZ));

    frame_->SwitchDocKind(4);
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_IMAGE);
    EXPECT_TRUE(Shown(F::BAR_IMAGE));
    EXPECT_FALSE(Shown(F::BAR_MINI_CONSOLE));
    EXPECT_FALSE(frame_->TransportEnabled());

    frame_->SwitchDocKind(1);
    EXPECT_FALSE(Shown(F::BAR_ZAZ)); // as the user left it
    EXPECT_TRUE(Shown(F::BAR_TEXT));

    // The print preview is left only by its own command.
    frame_->SetLayoutKind(F::KIND_PRINT_PREVIEW, false);
    EXPECT_TRUE(Shown(F::BAR_PRINT_PREVIEW));
    EXPECT_FALSE(Shown(F::BAR_MAIN));
    frame_->SwitchDocKind(1);
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_PRINT_PREVIEW);
    frame_->SetLayoutKind(F::KIND_SCORE, true);
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_SCORE);

    // Reset forgets every saved arrangement and applies the default of the current kind.
    frame_->Commands().Execute(app::ID_RESET_TOOLS_AND_PALETTES);
    EXPECT_TRUE(Shown(F::BAR_ZAZ));
    for (int kind : {0, 2, 3, 4})
        EXPECT_FALSE(frame_->IsLayoutSaved(kind)) << kind;

    frame_->OnAllDocumentsClosed();
    EXPECT_EQ(frame_->CurrentLayoutKind(), F::KIND_NONE);
}

TEST_F(FrameLayouts, BarArrangementAndCheckMarksFollowTheBars) {
    using F = app::CMainFrame;
    platform::CommandTable& t = frame_->Commands();
    t.UpdateAll();
    EXPECT_TRUE(t.Action(app::ID_VIEW_NAVIGATOR)->isChecked());
    t.Execute(app::ID_VIEW_NAVIGATOR);
    t.UpdateAll();
    EXPECT_FALSE(t.Action(app::ID_VIEW_NAVIGATOR)->isChecked());
    EXPECT_FALSE(Shown(F::BAR_NAVIGATOR));
    // Commands of parts not built yet have no handler and stay disabled.
    EXPECT_FALSE(t.Action(app::ID_TRANSPORT_PLAY)->isEnabled());
    EXPECT_FALSE(t.Action(app::ID_SHOW_TASK_WINDOW)->isEnabled());
}

// An owner with the program's preference set, as the application defines it.
class PrefOwner : public IPropertiesOwner {
public:
    PrefOwner() { DefineProgramPreferences(*this); }
};

class FrameProperties : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Profile::Instance().Remove("Settings", "40");
        owner_ = std::make_unique<PrefOwner>();
        owner_->Preferences()->ApplyAll(false);
        dialog_ = std::make_unique<app::CDialogPropertiesManager>(*owner_->Preferences(), nullptr);
        dialog_->OnInitDialog();
    }
    template <class W> W* Control(int id) { return qobject_cast<W*>(dialog_->GetDlgItem(id)); }

    std::unique_ptr<PrefOwner> owner_;
    std::unique_ptr<app::CDialogPropertiesManager> dialog_;
};

TEST_F(FrameProperties, EveryPageShowsExactlyItsOwnControls) {
    const auto& pages = owner_->Preferences()->pages;
    ASSERT_EQ(pages.size(), 8u);
    for (auto& [number, page] : pages) {
        dialog_->ShowPage(number);
        for (auto& [other, otherPage] : pages)
            for (auto& [g, group] : otherPage->Groups())
                for (auto& [id, item] : group->Items()) {
                    if (QWidget* w = dialog_->GetDlgItem(static_cast<int>(id))) {
                        EXPECT_EQ(!w->isHidden(), other == number) << "page " << number << " item " << id;
                    }
                }
    }
}

// At the default font every page name shows whole in the list, and every one-line label, check box and
// radio button has the room its text needs (the control beside it starts where its room ends).
TEST_F(FrameProperties, EveryTextFitsItsPlace) {
    auto* list = dialog_->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i) {
        const QString name = list->item(i)->text();
        EXPECT_LE(list->fontMetrics().horizontalAdvance(name), list->width() - 2 * list->frameWidth() - 8)
            << name.toStdString();
    }
    int checked = 0;
    for (auto& [number, page] : owner_->Preferences()->pages) {
        dialog_->ShowPage(number);
        std::vector<QWidget*> shown;
        for (QWidget* w : dialog_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden() && w != list)
                shown.push_back(w);
        for (QWidget* w : shown) {
            QString text;
            int need = 0;
            if (auto* label = qobject_cast<QLabel*>(w);
                label && w->height() < 2 * w->fontMetrics().lineSpacing()) {
                text = label->text();
                need = w->fontMetrics().horizontalAdvance(text);
            } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                text = static_cast<QAbstractButton*>(w)->text();
                need = w->sizeHint().width();
            }
            if (text.isEmpty())
                continue;
            ++checked;
            EXPECT_LE(need, w->width()) << "page " << number << ": " << text.toStdString();
            EXPECT_LE(w->geometry().right(), dialog_->width()) << text.toStdString();
        }
    }
    EXPECT_GT(checked, 20);
}

TEST_F(FrameProperties, AppliedValueIsStoredAndReadBackAfterRestart) {
    auto* recycle = Control<QCheckBox>(64);
    ASSERT_NE(recycle, nullptr);
    EXPECT_TRUE(recycle->isChecked());
    recycle->setChecked(false);
    dialog_->OnClicked(app::CDialogPropertiesManager::IDC_APPLY);
    EXPECT_FALSE(owner_->GetPrefBool(64));
    EXPECT_EQ(platform::Profile::Instance().GetInt("Settings", "40", -1), 0);

    PrefOwner restarted;
    EXPECT_FALSE(restarted.GetPrefBool(64));

    // Restore default puts the default in the control but commits nothing before Apply.
    dialog_->OnClicked(app::CDialogPropertiesManager::IDC_RESTORE);
    EXPECT_TRUE(recycle->isChecked());
    EXPECT_FALSE(owner_->GetPrefBool(64));
    dialog_->OnClicked(app::CDialogPropertiesManager::IDC_APPLY);
    EXPECT_TRUE(owner_->GetPrefBool(64));
    platform::Profile::Instance().Remove("Settings", "40");
}

TEST_F(FrameProperties, UnitsConvertTheCalibrationAndTheRuleEnablesItsCounts) {
    auto* units = Control<QComboBox>(48);
    ASSERT_NE(units, nullptr);
    dialog_->SetDlgItemText(49, "4.30");
    units->setCurrentIndex(1);
    dialog_->OnClicked(48);
    EXPECT_EQ(dialog_->GetDlgItemText(49), "10.92");
    units->setCurrentIndex(0);
    dialog_->OnClicked(48);
    EXPECT_EQ(dialog_->GetDlgItemText(49), "4.30");

    Control<QRadioButton>(115)->setChecked(true); // "Never"
    dialog_->OnClicked(115);
    EXPECT_FALSE(dialog_->GetDlgItem(116)->isEnabled());
    EXPECT_FALSE(dialog_->GetDlgItem(118)->isEnabled());
    Control<QRadioButton>(114)->setChecked(true); // "What is first"
    dialog_->OnClicked(114);
    EXPECT_TRUE(dialog_->GetDlgItem(116)->isEnabled());
    EXPECT_TRUE(dialog_->GetDlgItem(118)->isEnabled());
}

TEST_F(FrameProperties, UnreadableNumberIsRefusedAndUpDownStopsAtItsBound) {
    dialog_->SetDlgItemText(49, "abc");
    bvtest::Responder().Clear();
    EXPECT_FALSE(dialog_->DataExchange(true));
    EXPECT_EQ(dialog_->lastRefusal, "Please enter a number.");
    bvtest::Responder().Clear();

    dialog_->SetDlgItemText(116, "100");
    dialog_->OnUpDown(117, +1);
    EXPECT_EQ(dialog_->GetDlgItemText(116), "100");
    dialog_->OnUpDown(117, -1);
    EXPECT_EQ(dialog_->GetDlgItemText(116), "99");
}

} // namespace

namespace {

TEST(FramePersistence, ClosingSavesPlacementAndBarsAndTheNextStartRestoresThem) {
    using F = app::CMainFrame;
    QRect placed;
    {
        F frame;
        ASSERT_TRUE(frame.Create());
        frame.show();
        frame.setGeometry(60, 40, 500, 400);
        placed = frame.frameGeometry();
        frame.Commands().Execute(app::ID_VIEW_NAVIGATOR); // the user hides the Navigator
        ASSERT_TRUE(frame.Bar(F::BAR_NAVIGATOR)->isHidden());
        frame.close();
    }
    F next;
    ASSERT_TRUE(next.Create());
    next.show();
    EXPECT_TRUE(next.Bar(F::BAR_NAVIGATOR)->isHidden());
    EXPECT_FALSE(next.Bar(F::BAR_MAIN)->isHidden());
    // Within the frame's border: the window system may place the frame a pixel or two off.
    EXPECT_LE((next.frameGeometry().topLeft() - placed.topLeft()).manhattanLength(), 4);
    // Reset brings the default arrangement back.
    next.Commands().Execute(app::ID_RESET_TOOLS_AND_PALETTES);
    EXPECT_FALSE(next.Bar(F::BAR_NAVIGATOR)->isHidden());
    next.close();
}

// A first start (nothing stored) docks the palettes apart from each other, beside the documents and not
// over them; the next start finds them as the user left them (one floated, one closed), and Reset docks
// them all again.
TEST(FramePalettes, AFirstStartDocksThePalettesApartAndLaterStartsKeepTheUsersArrangement) {
    platform::Profile::Instance().Remove("Settings", "WindowRect");
    platform::Profile::Instance().Remove("ControlBars", "PaletteDocks");
    platform::Profile::Instance().Remove("ControlBars", "Palettes");
    auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    QPoint floatedAt;
    {
        app::CMainFrame frame;
        ASSERT_TRUE(frame.Create());
        frame.show();
        QCoreApplication::processEvents();
        std::vector<QRect> palettes;
        for (int i = 0; i < tool::kBarCount; ++i) {
            const CPaletteBar* bar = frame.PaletteBars()->Bar(i);
            if (!bar || !bar->isVisible())
                continue;
            const QDockWidget* dock = frame.PaletteDock(i);
            ASSERT_NE(dock, nullptr);
            EXPECT_EQ(bar->parentWidget(), dock);
            EXPECT_FALSE(dock->isFloating()) << "palette " << i;
            palettes.push_back(onScreen(bar));
        }
        ASSERT_EQ(palettes.size(), 4u);
        const QRect documents = onScreen(frame.MdiArea());
        for (size_t i = 0; i < palettes.size(); ++i) {
            EXPECT_TRUE(frame.geometry().contains(palettes[i])) << "palette " << i;
            EXPECT_FALSE(palettes[i].intersects(documents)) << "palette " << i;
            EXPECT_LT(palettes[i].right(), documents.left()) << "palette " << i;
            for (size_t k = i + 1; k < palettes.size(); ++k)
                EXPECT_FALSE(palettes[i].intersects(palettes[k])) << "palettes " << i << " and " << k;
        }
        // The user floats the notes and closes the articulations.
        frame.PaletteDock(0)->setFloating(true);
        frame.PaletteDock(0)->move(300, 200);
        frame.PaletteDock(3)->close();
        QCoreApplication::processEvents();
        floatedAt = frame.PaletteDock(0)->pos();
        frame.close();
    }
    app::CMainFrame next;
    ASSERT_TRUE(next.Create());
    next.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(next.PaletteDock(0)->isFloating());
    EXPECT_TRUE(next.PaletteDock(0)->isVisible());
    EXPECT_LE((next.PaletteDock(0)->pos() - floatedAt).manhattanLength(), 4);
    EXPECT_FALSE(next.PaletteBars()->IsBarVisible(3));
    EXPECT_FALSE(next.PaletteDock(2)->isFloating());
    EXPECT_TRUE(next.PaletteBars()->IsBarVisible(2));

    next.Commands().Execute(app::ID_PALETTES_RESET);
    QCoreApplication::processEvents();
    for (int i : {0, 1, 2, 3}) {
        EXPECT_FALSE(next.PaletteDock(i)->isFloating()) << i;
        EXPECT_TRUE(next.PaletteBars()->IsBarVisible(i)) << i;
    }
    next.close();
    // Later tests start as from the first time.
    platform::Profile::Instance().Remove("ControlBars", "PaletteDocks");
    platform::Profile::Instance().Remove("ControlBars", "Palettes");
}

} // namespace

// A window opened before the main window is first laid out (a file named on the command line) opens at a
// usable size, not as a bare title bar.
TEST(ChildFrameShow, AWindowOpenedBeforeTheAreaIsLaidOutGetsAUsableSize) {
    QMdiArea area; // never shown: its viewport has no size yet
    auto* frame = new platform::ChildFrame;
    area.addSubWindow(frame);
    frame->ShowInitial();
    EXPECT_GE(frame->width(), 200);
    EXPECT_GE(frame->height(), 200);
}
