// Play in the running program (offscreen, over the fake timer library): the score view highlights the
// sounding notes in order and follows them, and Stop returns to the start.
#include "app/Brevisto4Doc.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MiniConsole.h"
#include "editing/ui/ToolBox.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiDeviceDialog.h"
#include "notation/BarlineChunk.h"
#include "notation/NoteChunk.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/NoteSnapper.h"
#include "playback/PlaybackController.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrPlDlg.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/MelodyWindow.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using namespace midifix;

namespace {

// The scroll test asserts a position above 0 after scrolling one page extent down, so a score too
// short to overflow the 700-pixel-high frame would fail before play starts.
constexpr int kLongScoreSystems = 60;

// Each test gets its own temporary folder, fake timer library and running program. Commands,
// clicks and keys go in through the frame or its widgets, Run moves the fake clock, and the tests
// then read the MIDI model, the view or the messages kept by the fake.
class PlayInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder must be set before StartProgram, so that the program already finds the
        // temporary one when it starts up.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so
        // StopProgram also runs after a failed start.
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->resize(1000, 700);
        frame_->show();
        GetMidiPlayback();
    }
    void TearDown() override { bvtest::StopProgram(app_); }

    // The melody in the first measures of a long score, so that the view has somewhere to scroll from.
    app::CBrevisto4Doc* OpenScore() { return OpenMelody(*app_, tmp_, kLongScoreSystems); }

    // Advances the fake clock, then handles the Qt events this has queued, so that views and
    // consoles are up to date when the test looks at them. Run(0) leaves the time where it is and
    // serves to deliver what is due right after play starts.
    void Run(int32_t ticks) {
        fake.Advance(ticks);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order: the program goes before the fake library, and the
    // folder goes last. Keep this order when adding members that the program uses.
    QTemporaryDir tmp_;
    bvtest::FakeTimerLibrary fake;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
};

// The noteheads of the first measures in playing order.
std::vector<CNoteChunk*> Noteheads(CMidi* midi) {
    // Reads measures 0 and 1 of track 1 and takes CMidiNote events whatever their status. A note
    // whose score object is not a notehead gives a null entry, not a shorter list, so callers must
    // check the entries as well as the size.
    std::vector<CNoteChunk*> heads;
    CMidiTrack* track = midi->GetPart(0)->GetTrack(1);
    for (int32_t m = 0; m < 2; ++m)
        for (const auto& e : track->GetMeasureAt(m)->GetEvents())
            if (auto* note = dynamic_cast<CMidiNote*>(e.get()))
                heads.push_back(dynamic_cast<CNoteChunk*>(note->GetScoreObject()));
    return heads;
}

} // namespace

TEST_F(PlayInWindow, PlayHighlightsTheFirstMeasureInOrderFollowsItAndStopReturnsToTheStart) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<app::CBrevisto4View*>(doc->FirstView());
    ASSERT_NE(view, nullptr);
    // Five heads are expected though only four are stepped through: the fifth must stay dark
    // during the whole loop, which shows that nothing lights ahead of its time.
    const std::vector<CNoteChunk*> heads = Noteheads(doc->GetMidi());
    ASSERT_EQ(heads.size(), 5u);
    for (CNoteChunk* head : heads)
        ASSERT_NE(head, nullptr);

    // The view stands far below the first line.
    view->ScrollTo(0, view->GetEditor()->GetZoomedPageExtent().cy);
    QCoreApplication::processEvents();
    // The position is read back from the view instead of trusting the requested one. It must be
    // above 0, or the later check that the view has moved up could not succeed.
    const int scrolledAway = view->GetScrollPosition().y;
    ASSERT_GT(scrolledAway, 0);

    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE));
    EXPECT_TRUE(doc->GetMidi()->IsPlaying());
    // Step 0 stays at tick 0 and the next three add 120 each, so the checks fall at ticks 0, 120,
    // 240 and 360. At each one exactly the head with the step's index is lit, which also proves
    // that the previous one went out.
    for (size_t i = 0; i < 4; ++i) {
        Run(i == 0 ? 0 : 120);
        for (size_t k = 0; k < heads.size(); ++k)
            EXPECT_EQ(heads[k]->IsHighlighted(), k == i) << "note " << k << " at step " << i;
    }
    EXPECT_LT(view->GetScrollPosition().y, scrolledAway) << "the view follows the play position";
    // An optional picture for looking at by eye: the variable holds the file to write. The 20
    // rounds of at most 20 ms give pending painting time to finish, and no ticks are advanced
    // meanwhile.
    if (qEnvironmentVariableIsSet("BV_PLAY_SHOT")) {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        view->grab().toImage().save(qEnvironmentVariable("BV_PLAY_SHOT"));
    }

    // Stop must differ from pause: the model is neither playing nor paused, the play time is back
    // at 0 and no head stays lit.
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_STOP));
    EXPECT_FALSE(doc->GetMidi()->IsPlaying());
    EXPECT_FALSE(doc->GetMidi()->IsPaused());
    auto* controller = static_cast<CPlaybackController*>(doc->GetMidi()->FindPlayController());
    EXPECT_EQ(controller->GetPlayTime(), 0);
    for (CNoteChunk* head : heads)
        EXPECT_FALSE(head->IsHighlighted());
    // Space plays again from the start.
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE_KEY));
    // The tick is read from the fake library itself, so this checks what playback asked of it and
    // not just the controller's own idea of the position.
    EXPECT_EQ(fake.startTick, 0);
    // Closing the document stops the library.
    doc->OnCloseDocument();
    QCoreApplication::processEvents();
    // The document is closed while the second play is still running. The checks therefore go
    // through the global playback object and the fake, and doc is not touched again.
    EXPECT_FALSE(GetMidiPlayback()->IsPlayingFlag());
    EXPECT_FALSE(fake.running);
}

TEST_F(PlayInWindow, TheArrowKeysSkipAMeasureWhilePlayingAndScrollOtherwise) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<app::CBrevisto4View*>(doc->FirstView());
    ASSERT_NE(view, nullptr);
    view->setFocus();
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE));
    Run(0);
    auto* controller = static_cast<CPlaybackController*>(doc->GetMidi()->FindPlayController());
    ASSERT_NE(controller, nullptr);
    // Run(0) has not moved the time, so this is the tick where play began. Right must go past it
    // and Left must come back to exactly this value, not merely to an earlier one.
    const int32_t start = controller->GetPlayTime();
    QTest::keyClick(view, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_GT(controller->GetPlayTime(), start);
    EXPECT_TRUE(doc->GetMidi()->IsPlaying());
    QTest::keyClick(view, Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->GetPlayTime(), start);
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_STOP));
    // Stopped, the arrows only scroll.
    QTest::keyClick(view, Qt::Key_Right);
    QCoreApplication::processEvents();
    // After Stop the time is 0, so a key that still skipped a measure would show here as a larger
    // value.
    EXPECT_EQ(controller->GetPlayTime(), 0);
    doc->SetModifiedFlag(false);
}

TEST_F(PlayInWindow, TheConsoleCommandOpensTheConsoleWhosePlayButtonPlaysAndClosingTheScoreRemovesIt) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(frame_->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_CONSOLE));
    CMidiConsole* console = CMidiConsole::Get();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->GetModel(), doc->GetMidi());
    EXPECT_GE(console->Rows()->RowCount(), 1);
    // The click goes to the console's own button, so the path from the button to the model is
    // tested and not only the command.
    QTest::mouseClick(console->Button(CMidiConsole::IDC_PLAY), Qt::LeftButton);
    Run(0);
    EXPECT_TRUE(doc->GetMidi()->IsPlaying());
    EXPECT_EQ(console->Button(CMidiConsole::IDC_PLAY)->GetState(), 2);
    Run(480);
    // From tick 0, 480 ticks are four steps of 120, the whole first measure, so the text moves
    // from 1:1 to the first beat of measure 2. Stop brings it back to 1:1.
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("2:1"));
    // An unset variable and an empty one both give an empty array, so no picture is written in
    // either case.
    if (const QByteArray shot = qgetenv("BV_CONSOLE_SHOT"); !shot.isEmpty())
        console->grab().save(QString::fromUtf8(shot));
    QTest::mouseClick(console->Button(CMidiConsole::IDC_STOP), Qt::LeftButton);
    EXPECT_FALSE(doc->GetMidi()->IsPlaying());
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("1:1"));
    doc->SetModifiedFlag(false);
    doc->OnCloseDocument();
    // A plain processEvents call does not deliver deferred deletions posted at the same event loop
    // level. They are sent explicitly here, so that a console removed by deleteLater is gone
    // before Get is asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CMidiConsole::Get(), nullptr);
}

TEST_F(PlayInWindow, TheMiniConsolePlaysTheActiveScoreAndItsSliderScalesTheTempo) {
    // A CmdUI sent with OnCmdMsg asks for a command's state without running it. With no score open
    // yet, Play must come back disabled.
    platform::CmdUI disabled(CBVMiniConsole::ID_PLAY);
    frame_->OnCmdMsg(CBVMiniConsole::ID_PLAY, &disabled);
    EXPECT_FALSE(disabled.IsEnabled());
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    platform::CmdUI play(CBVMiniConsole::ID_PLAY);
    frame_->OnCmdMsg(CBVMiniConsole::ID_PLAY, &play);
    EXPECT_TRUE(play.IsEnabled());
    ASSERT_TRUE(frame_->Commands().Execute(CBVMiniConsole::ID_PLAY));
    Run(0);
    EXPECT_TRUE(doc->GetMidi()->IsPlaying());
    frame_->OnCmdMsg(CBVMiniConsole::ID_PLAY, &play);
    // Without a check state the value becomes -1, which equals neither 0 nor 1, so a handler that
    // sets no check fails here and is not taken for unchecked.
    EXPECT_EQ(play.Check().value_or(-1), 1);
    ASSERT_TRUE(frame_->Commands().Execute(CBVMiniConsole::ID_STOP));
    EXPECT_FALSE(doc->GetMidi()->IsPlaying());
    frame_->OnCmdMsg(CBVMiniConsole::ID_PLAY, &play);
    EXPECT_EQ(play.Check().value_or(-1), 0);

    // Held fully left the slider slows every port to a third; let go it springs back.
    auto* slider = frame_->findChild<CBVToolBoxSlider*>(QString::number(CBVMiniConsole::ID_SLIDER));
    ASSERT_NE(slider, nullptr);
    // Messages sent while playing and stopping are dropped, so that the two slider moves account
    // for the whole list.
    fake.messages.clear();
    slider->SetValue(0);
    slider->SetValue(50);
    ASSERT_EQ(fake.messages.size(), 2u);
    // The low 12 bits carry the divisor and the bits above them the 100. At value 0 the message is
    // 0x9D06412C, that is 100 over 300, a third of the tempo; at 50 it is 0x9D064064, 100 over
    // 100, the normal tempo.
    EXPECT_EQ(fake.messages[0], (bvtest::FakeTimerLibrary::Sent{0x9D000000u | 100u << 12 | 300u, -1}));
    EXPECT_EQ(fake.messages[1], (bvtest::FakeTimerLibrary::Sent{0x9D000000u | 100u << 12 | 100u, -1}));
}

TEST_F(PlayInWindow, TheMiniConsoleIsABoxOfItsOwnLayoutThatFollowsTheTransport) {
    CBVMiniConsole* console = frame_->MiniConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->size(), QSize(CBVMiniConsole::kWidth, CBVMiniConsole::kHeight));
    // Jump to beginning, stop, play, record in a row from (2, 2); the slider's bottom at 42.
    int x = 2;
    for (unsigned id : {CBVMiniConsole::ID_BEGIN, CBVMiniConsole::ID_STOP, CBVMiniConsole::ID_PLAY,
                        CBVMiniConsole::ID_RECORD}) {
        CBVToolBoxBtn* button = console->Button(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->pos(), QPoint(x, 2)) << id;
        EXPECT_EQ(button->height(), 24);
        // The next button must begin exactly where this one ends, so a gap or an overlap fails the
        // position check of the following button.
        x += button->width();
    }
    // The left margin of 2 and the four widths give 122. Only the sum is compared, so two widths
    // that changed by opposite amounts would be caught by the positions only if those were fixed
    // numbers.
    EXPECT_EQ(x, 2 + 31 + 29 + 29 + 31);
    // QRect::bottom() is top + height - 1, so 1 is added to get the real lower edge.
    EXPECT_EQ(console->Slider()->geometry().bottom() + 1, 42);

    // Button states are refreshed by UpdateAll, so it is called after each change of document or
    // transport and before the buttons are read.
    frame_->Commands().UpdateAll();
    EXPECT_FALSE(console->Button(CBVMiniConsole::ID_PLAY)->isEnabled());
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    frame_->Commands().UpdateAll();
    ASSERT_TRUE(console->Button(CBVMiniConsole::ID_PLAY)->isEnabled());
    // A click on the play button plays the active score and checks the button.
    QTest::mouseClick(console->Button(CBVMiniConsole::ID_PLAY), Qt::LeftButton);
    QCoreApplication::processEvents();
    Run(0);
    EXPECT_TRUE(doc->GetMidi()->IsPlaying());
    frame_->Commands().UpdateAll();
    EXPECT_TRUE(console->Button(CBVMiniConsole::ID_PLAY)->IsChecked());
    QTest::mouseClick(console->Button(CBVMiniConsole::ID_STOP), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc->GetMidi()->IsPlaying());
    frame_->Commands().UpdateAll();
    EXPECT_FALSE(console->Button(CBVMiniConsole::ID_PLAY)->IsChecked());
    // Without a transport the box is greyed.
    console->EnableTransport(false);
    EXPECT_FALSE(console->Slider()->isEnabled());
    EXPECT_FALSE(console->Button(CBVMiniConsole::ID_STOP)->isEnabled());
    console->EnableTransport(true);
}

TEST_F(PlayInWindow, RecordedNotesOfScoreTracksSnapToTheGrid) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CMidi* midi = doc->GetMidi();
    auto* controller = static_cast<CPlaybackController*>(midi->GetPlayController(true));
    CMidiTrack* track = midi->GetPart(0)->GetTrack(1);
    // The same track twice (a split at a key) is snapped once.
    controller->GetRecorder()->SetRecordTargets({track, track}, {60, CMidiRecorder::kAllNotes});
    CMidiMeasure* measure = track->GetMeasureAt(2);
    auto made = std::make_unique<CMidiNote>(midi->NewObjectId(), 72, 90, 0, 0);
    made->SetTimes(130, 130);
    auto* note = static_cast<CMidiNote*>(measure->AddEvent(std::move(made)));
    track->SetNoteDuration(note, 100);
    // The measure's start tick, from the note's absolute time less its offset of 130. It is taken
    // before snapping, and the note pointer is not used afterwards: the result is searched for
    // anew by pitch.
    const int32_t start = note->GetAbsoluteTime() - 130;
    // With a quarter of 120 ticks as the grid, the start at 130 moves to 120 and the length of 100
    // grows to 120, which the last two checks expect.
    doc->SnapRecordedTracks(CNoteSnapper::kJustify, midi->GetTicksPerQuarter(), true);
    // The snapped note is written into the score measure, and the MIDI measure plays it from there.
    auto* scoreMeasure = dynamic_cast<CMeasure*>(measure->GetScoreObject());
    ASSERT_NE(scoreMeasure, nullptr);
    std::vector<CNoteChunk*> heads;
    scoreMeasure->CollectNoteHeads(heads);
    EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [](CNoteChunk* h) { return h->GetMidiKey() == 72; }));
    const CMidiNote* played = nullptr;
    for (const auto& e : measure->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e.get());
            n && n->GetStatus() == kStatusNoteOn && n->GetPitch() == 72)
            played = n;
    ASSERT_NE(played, nullptr);
    // A score object shows that the note found is the one played from the written notehead, not
    // the raw recorded event.
    EXPECT_NE(played->GetScoreObject(), nullptr);
    EXPECT_EQ(played->GetAbsoluteTime(), start + 120);
    EXPECT_EQ(played->GetTiedDuration(0), 120);
}

// A note played on past the score's last measure: the recorder appends a column for it, and the score gets
// a measure there with the note written in it, in the snap's one undo step.
TEST_F(PlayInWindow, ANoteRecordedPastTheLastMeasureIsWrittenIntoAMeasureAppendedForIt) {
    constexpr int32_t kD5 = 74;
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CMidi* midi = doc->GetMidi();
    auto* controller = static_cast<CPlaybackController*>(midi->GetPlayController(true));
    CMidiPart* part = midi->GetPart(0);
    CMidiTrack* track = part->GetTrack(1);
    controller->GetRecorder()->SetRecordTargets({track}, {CMidiRecorder::kAllNotes});
    // The score and the MIDI part must start with equally many columns, so that the index columns
    // means the new measure in both once one has been added.
    const int32_t columns = part->GetSystemCount();
    CSystemManager* manager = doc->GetScore()->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), columns);
    // Fetched before AddSystem, since afterwards the last system is the new one, and its time
    // signature is to be copied from the one before it.
    CMidiSystem* last = part->GetLastSystem();
    CMidiSystem* added = part->AddSystem(true);
    added->SetTimeSignature(last->GetNumerator(), last->GetDenominator(), last->GetClocksPerClick(),
                            last->GetThirtySecondsPerQuarter());
    CMidiMeasure* measure = added->GetMeasureOfTrack(track);
    ASSERT_NE(measure, nullptr);
    auto made = std::make_unique<CMidiNote>(midi->NewObjectId(), kD5, 90, 10, 0);
    auto* note = static_cast<CMidiNote*>(measure->AddEvent(std::move(made)));
    track->SetNoteDuration(note, midi->GetTicksPerQuarter());
    const int32_t downbeat = added->GetStartTick();
    // Counted after the note is set up, so only later steps matter. The barline change below comes
    // after the count, so it must not add an undo step of its own.
    const auto steps = doc->History().GetUndoCount();
    // The score ends with a final barline.
    CBarlineChunk* closing = manager->GetSystem(columns - 1)->GetEndBarline();
    closing->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kEnding);

    doc->SnapRecordedTracks(CNoteSnapper::kJustify, midi->GetTicksPerQuarter(), true);
    // Score changes reach the MIDI model on this flush, so it comes before the new measure's
    // events are read, and again after Undo.
    midi->FlushScoreChanges();

    EXPECT_EQ(manager->GetSystemCount(), columns + 1);
    ASSERT_EQ(part->GetSystemCount(), columns + 1);
    const CMidiNote* played = nullptr;
    // The measure is looked up again from the part instead of through added or measure, so the
    // check sees what the model holds after the snap.
    for (const auto& e : part->GetLastSystem()->GetMeasureOfTrack(part->GetTrack(1))->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e.get()); n && n->GetStatus() == kStatusNoteOn)
            played = n;
    ASSERT_NE(played, nullptr) << "the new measure plays the note";
    EXPECT_EQ(played->GetPitch(), kD5);
    EXPECT_EQ(played->GetAbsoluteTime(), downbeat);
    auto* head = dynamic_cast<CNoteChunk*>(played->GetScoreObject());
    ASSERT_NE(head, nullptr) << "the note stands for a notehead";
    EXPECT_EQ(head->GetMidiKey(), kD5);
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);
    // The final barline has moved on to close the new measure.
    EXPECT_EQ(closing->GetType(), CBarlineChunk::kSingle);
    EXPECT_EQ(manager->GetSystem(columns)->GetEndBarline()->GetType(), CBarlineChunk::kEnding);

    // One Undo must take back the note, the added measure and the moved barline together. The old
    // measure's barline is fetched again, not read through closing.
    doc->Undo();
    midi->FlushScoreChanges();
    EXPECT_EQ(manager->GetSystemCount(), columns);
    EXPECT_EQ(manager->GetSystem(columns - 1)->GetEndBarline()->GetType(), CBarlineChunk::kEnding);
}

TEST_F(PlayInWindow, MidiDevicesAndInstrumentSettingsRunTheirDialogs) {
    int asked = 0;
    // The static hook takes the place of the dialog, so nothing waits for a user. It picks output
    // 1, returns true as if accepted, and counts its calls in asked.
    CMidiPortManager::SetDeviceDialog(
        [&](const std::vector<CMidiOutDevice>&, const std::vector<CMidiInDevice>&, uint32_t& out, uint32_t&) {
            ++asked;
            out = 1;
            return true;
        });
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(frame_->Commands().Execute(app::ID_MIDI_DEVICES));
    EXPECT_EQ(asked, 1);
    // The document's instruments look for their channels again.
    CMidiInstrumentSet* set = doc->GetInstrumentSet();
    // An empty set would let the loop below pass without checking anything.
    ASSERT_GT(set->GetCount(), 0);
    for (int32_t i = 0; i < set->GetCount(); ++i)
        EXPECT_TRUE(set->GetAt(i)->IsChanged()) << i;

    CMidiPortManager::SetInstrumentSettingsDialog([&](std::vector<CMidiOutDevice>& ports) {
        ++asked;
        // The hook edits the list it receives by reference, and the 7 must then be found in the
        // port manager's own devices.
        ports[0].Groups()[0].second = 7;
        return true;
    });
    ASSERT_TRUE(frame_->Commands().Execute(app::ID_INSTRUMENT_SETTINGS));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(GetMidiPortManager()->GetOutputDevices()[0].Groups()[0].second, 7);
    // The port manager is reached through a global function and does not belong to the fixture, so
    // the changed value is not left behind for later tests.
    GetMidiPortManager()->GetOutputDevices()[0].Groups()[0].second = 6;

    // Echo toggles the program setting and shows it as a check mark.
    const bool before = prefs::GetSettingBool(GetProgramOwner(), ProgSetting::kMidiEcho);
    ASSERT_TRUE(frame_->Commands().Execute(app::ID_ECHO));
    EXPECT_NE(prefs::GetSettingBool(GetProgramOwner(), ProgSetting::kMidiEcho), before);
    platform::CmdUI echo(app::ID_ECHO);
    frame_->OnCmdMsg(app::ID_ECHO, &echo);
    EXPECT_EQ(echo.Check().value_or(-1), before ? 0 : 1);
    // A second toggle returns the program setting to the value it had before the test.
    frame_->Commands().Execute(app::ID_ECHO);
    // The hooks above refer to the local variable asked and must not be called once the test has
    // returned, so the program's dialogs are installed in their place.
    InstallMidiDeviceDialogs();
}
