// The score document's playback-settings commands in the running program: the console's check mark, the
// play range, the default tempo (one undo step), the metronome options, their dialogs answered by script, and
// Record New Track.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "dialogs/ui/MidiSettingsDlgs.h"
#include "dialogs/ui/TempoDlg.h"
#include "midi/Midi.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/PianoRollView.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/MidiConsole.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "services/ZazStream.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/MelodyWindow.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"
#include "undo/OperationHistory.h"

#include "tests/dialogs/DialogTestSupport.h"
#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace midifix;
using platform::IDCANCEL;
using platform::IDOK;

using bvtest::ScriptedDialogs;

constexpr int kSystems = 60;

class MidiSettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        // Commands reach the document through the active view of a shown frame.
        frame_->resize(1000, 700);
        frame_->show();
        GetMidiPlayback();
    }
    void TearDown() override { bvtest::StopProgram(app_); }

    // A two-measure melody opened as the program opens a file.
    app::CBrevisto4Doc* OpenScore() { return OpenMelody(*app_, tmp_, kSystems); }

    // The command's menu item as the menus show it now.
    // As a menu shows it: after the events that activate an opened document's view.
    QAction* Item(unsigned id) {
        QCoreApplication::processEvents();
        frame_->Commands().UpdateAction(id);
        return frame_->Commands().Action(id);
    }

    QTemporaryDir tmp_;
    bvtest::FakeTimerLibrary fake;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
};

TEST_F(MidiSettingsCommands, TheConsoleItemIsCheckedWhileTheConsoleShowsTheDocument) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Item(app::CBrevisto4Doc::ID_PLAY_CONSOLE)->isChecked(), false);
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_CONSOLE));
    EXPECT_EQ(Item(app::CBrevisto4Doc::ID_PLAY_CONSOLE)->isChecked(), true);
    QAction* action = frame_->Commands().Action(app::CBrevisto4Doc::ID_PLAY_CONSOLE);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut().toString(), QStringLiteral("Ctrl+9"));
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_CONSOLE));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Item(app::CBrevisto4Doc::ID_PLAY_CONSOLE)->isChecked(), false);
    doc->SetModifiedFlag(false);
}

TEST_F(MidiSettingsCommands, ThePlayRangeGoesToTheModelAndCancelLeavesIt) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CMidi* midi = doc->GetMidi();
    ASSERT_TRUE(midi->IsPlayAll());
    {
        ScriptedDialogs script([](CScoreDialog& d) {
            d.SetDlgItemText(CMidiPlayRangeDialog::IDC_TO, "1");
            d.CheckDlgButton(CMidiPlayRangeDialog::IDC_LOOP, 1);
            return IDCANCEL;
        });
        ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_RANGE));
    }
    EXPECT_TRUE(midi->IsPlayAll());
    EXPECT_FALSE(midi->IsLoopPlayback());
    {
        ScriptedDialogs script([](CScoreDialog& d) {
            EXPECT_EQ(d.IsDlgButtonChecked(CMidiPlayRangeDialog::IDC_ALL), 1);
            d.CheckDlgButton(CMidiPlayRangeDialog::IDC_RANGE, 1);
            d.SetDlgItemText(CMidiPlayRangeDialog::IDC_FROM, "2");
            d.SetDlgItemText(CMidiPlayRangeDialog::IDC_TO, "2");
            d.CheckDlgButton(CMidiPlayRangeDialog::IDC_LOOP, 1);
            return d.PressOK();
        });
        ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_RANGE));
    }
    EXPECT_FALSE(midi->IsPlayAll());
    EXPECT_EQ(midi->GetPlayRangeStart(), 1);
    EXPECT_EQ(midi->GetPlayRangeEnd(), 1);
    EXPECT_TRUE(midi->IsLoopPlayback());
    // Opened again, the stored range shows.
    ScriptedDialogs script([](CScoreDialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(CMidiPlayRangeDialog::IDC_RANGE), 1);
        EXPECT_EQ(d.GetDlgItemText(CMidiPlayRangeDialog::IDC_FROM), "2");
        return IDCANCEL;
    });
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_RANGE));
    doc->SetModifiedFlag(false);
}

TEST_F(MidiSettingsCommands, TheDefaultTempoIsOneUndoStepAndCancelChangesNothing) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CScore* score = doc->GetScore();
    const CScore::Tempo before = score->GetDefaultTempo();
    COperationHistory* history = &doc->History();
    const auto steps = history->GetUndoCount();
    {
        ScriptedDialogs script([](CScoreDialog& d) {
            d.SetDlgItemText(CTempoDlg::IDC_TEMPO, "77");
            return IDCANCEL;
        });
        ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_DEFAULT_TEMPO));
    }
    EXPECT_EQ(score->GetDefaultTempo(), before);
    EXPECT_EQ(history->GetUndoCount(), steps);
    {
        ScriptedDialogs script([](CScoreDialog& d) {
            d.SetDlgItemText(CTempoDlg::IDC_TEMPO, "77");
            return d.PressOK();
        });
        ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_DEFAULT_TEMPO));
    }
    EXPECT_EQ(score->GetDefaultTempo().bpm, 77);
    EXPECT_EQ(history->GetUndoCount(), steps + 1);
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(score->GetDefaultTempo(), before);
    doc->SetModifiedFlag(false);
}

TEST_F(MidiSettingsCommands, TheMetronomeCommandStoresWhatTheDialogChose) {
    const int32_t saved = playsettings::GetMetronomeVelocity2();
    ScriptedDialogs script([](CScoreDialog& d) {
        d.SetDlgItemText(CMidiMetronomeDialog::IDC_VELOCITY_2, "33");
        return d.PressOK();
    });
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(Item(app::CBrevisto4Doc::ID_METRONOME_SETTINGS)->isEnabled());
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_METRONOME_SETTINGS));
    EXPECT_EQ(playsettings::GetMetronomeVelocity2(), 33);
    playsettings::SetMetronomeVelocity2(saved);
    doc->SetModifiedFlag(false);
}

// The files of an open document: the score's and its MIDI model's.
struct Files {
    std::vector<uint8_t> score, midi;
    bool operator==(const Files&) const = default;
};
Files FilesOf(app::CBrevisto4Doc& doc) {
    CZazWriter zaz;
    doc.GetScore()->WriteZAZ(zaz, false);
    doc.GetMidi()->FlushScoreChanges();
    CMidiFileWriter writer(*doc.GetMidi());
    EXPECT_TRUE(writer.Build(0));
    return {zaz.Bytes(), std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetSize())};
}

// Record New Track makes a staff with its track at the end of the first part in one undo step and arms a
// piano roll of it; the command again disarms and makes nothing.
TEST_F(MidiSettingsCommands, RecordNewTrackAddsAStaffTrackAsOneStepAndArmsItsPianoRoll) {
    // One input device chosen, so that recording is possible.
    GetMidiPortManager()->ApplyPortChoice(1, 2);
    struct Ports {
        ~Ports() { GetMidiPortManager()->ApplyPortChoice(1, 0); }
    } ports;
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    auto command = [&](bool run) {
        platform::CmdUI ui(app::CBrevisto4Doc::ID_RECORD_NEW_TRACK);
        EXPECT_TRUE(doc->OnCmdMsg(app::CBrevisto4Doc::ID_RECORD_NEW_TRACK, run ? nullptr : &ui));
        return ui;
    };
    ASSERT_TRUE(command(false).IsEnabled());
    EXPECT_EQ(command(false).Check().value_or(0), 0);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    const int32_t tracks = part->GetTrackCount();
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();

    command(true);
    ASSERT_EQ(part->GetTrackCount(), tracks + 1);
    // The part's automatic drum track stays last; the new track is the one whose staff has the new name.
    CMidiTrack* made = nullptr;
    CStaff* staff = nullptr;
    for (int32_t t = 0; t < part->GetTrackCount(); ++t)
        if (auto* s = dynamic_cast<CStaff*>(part->GetTrack(t)->GetScoreObject());
            s && s->GetOwnName() == "new track")
            made = part->GetTrack(t), staff = s;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(staff->GetIndex(), 1);
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);
    EXPECT_TRUE(doc->IsRecordingArmed());
    EXPECT_EQ(command(false).Check().value_or(0), 1);
    CPianoRollView* roll = nullptr;
    for (platform::DocView* view : doc->Views())
        if (auto* r = dynamic_cast<CPianoRollView*>(view))
            roll = r;
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->GetTrack(), made);

    command(true);
    EXPECT_FALSE(doc->IsRecordingArmed());
    EXPECT_EQ(part->GetTrackCount(), tracks + 1);
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);
    ASSERT_TRUE(doc->History().Undo());
    // The score's link gives back the track once the score's changes reach the MIDI model.
    doc->GetMidi()->FlushScoreChanges();
    EXPECT_EQ(part->GetTrackCount(), tracks);
    EXPECT_EQ(FilesOf(*doc), before);
    doc->SetModifiedFlag(false);
}

// Without a chosen input device there is nothing to record from: the command stays disabled.
TEST_F(MidiSettingsCommands, RecordNewTrackNeedsAnInputDevice) {
    GetMidiPortManager()->ApplyPortChoice(1, 0);
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    platform::CmdUI ui(app::CBrevisto4Doc::ID_RECORD_NEW_TRACK);
    doc->OnCmdMsg(app::CBrevisto4Doc::ID_RECORD_NEW_TRACK, &ui);
    EXPECT_FALSE(ui.IsEnabled());
    doc->SetModifiedFlag(false);
}

} // namespace
