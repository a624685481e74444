// The playback console, its track rows and the painted controls they are made of, offscreen over the fake
// timer library.
#include "midi/MidiInstrument.h"
#include "midi/MidiTrack.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackController.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/TrPlDlg.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace midifix;

namespace {

// Two kinds of quarter are in use here: kQ is the note value handed to Melody when notes are
// written, kQuarter is a length in ticks for positions. They are not interchangeable.
constexpr int kQ = kNoteValueQuarter;
constexpr int32_t kQuarter = CMidi::kDefaultTicksPerQuarter;

// One Scrolled signal as it was received. The memberwise comparison lets a test check code and
// position in one go.
struct Scroll {
    int code, position;
    friend bool operator==(const Scroll&, const Scroll&) = default;
};

// A horizontal bar of 200 pixels over 0..100 with a 9-pixel thumb on a track from 2 to 198.
struct Bar {
    QWidget parent;
    // The initializer takes the parent's address, so parent has to stay declared above bar and be
    // constructed first.
    CMCScrollBar* bar = new CMCScrollBar(&parent);
    std::vector<Scroll> sent;
    Bar() {
        bar->Create(false, QRect(0, 0, 200, 14), &parent, 500);
        bar->SetSkin(mcimg::kSliderTrack, mcimg::kSliderThumb, 2, 0, 98, 0);
        bar->SetRange(0, 100);
        // The handler only writes down what it hears and never answers by moving the bar, so the
        // tests see the bar's own behaviour. It captures this, which ties the connection to one
        // Bar object at a fixed address.
        QObject::connect(bar, &CMCScrollBar::Scrolled, bar, [this](int code, int position, CMCScrollBar*) {
            sent.push_back({code, position});
        });
    }
};

} // namespace

TEST(ConsoleControls, ChannelBoxShowsTheChannelFromOneAndAReadableText) {
    QWidget parent;
    CChanBox box;
    box.Create(0, 0x000000, QRect(0, 0, 20, 15), &parent, 1);
    // The box counts from 0 inside and shows channels from 1, padded to two characters: channel 0
    // gives " 1" and 15 gives "16". A channel of -1 stands for none and leaves the box blank.
    EXPECT_EQ(box.text(), QStringLiteral(" 1"));
    EXPECT_EQ(box.GetTextColour(), QColor(Qt::white));
    box.SetChannel(-1);
    EXPECT_TRUE(box.text().isEmpty());
    box.SetChannel(15);
    EXPECT_EQ(box.text(), QStringLiteral("16"));
    // Light colours take black text: R + 2G + B above 384.
    box.SetColour(0x00FFFF);
    // Green and one other byte are full here: 0 + 2 * 255 + 255 = 765, well above the limit.
    EXPECT_EQ(box.GetTextColour(), QColor(Qt::black));
    // The limit itself still counts as dark: 0 + 2 * 128 + 128 = 384 is not above 384, so the text
    // stays white.
    box.SetColour(0x008080);
    EXPECT_EQ(box.GetTextColour(), QColor(Qt::white));
}

TEST(ConsoleControls, ButtonsDrawTheImageOfTheirStateAndCheckBoxesToggle) {
    CMCButton button;
    // The third image belongs to state 1, as the check after SetState(1) shows. The 0 in the last
    // place stands for no image and does not make the call fail, while an unknown id such as 12345
    // makes SetHoverImages return false.
    EXPECT_TRUE(button.SetImages(mcimg::kPlay + mcimg::kNormal, mcimg::kPlay + mcimg::kPressed,
                                 mcimg::kPlayPaused + mcimg::kNormal, 0));
    EXPECT_FALSE(button.SetHoverImages(12345));
    EXPECT_EQ(button.GetImageSize(), QSize(29, 24));
    EXPECT_EQ(button.CurrentImage(), GetMCBitmap(mcimg::kPlay + mcimg::kNormal));
    button.SetState(1);
    EXPECT_EQ(button.CurrentImage(), GetMCBitmap(mcimg::kPlayPaused + mcimg::kNormal));
    button.SetState(3); // out of range: kept
    EXPECT_EQ(button.GetState(), 1);
    button.SetDisabledImages(mcimg::kPlay + mcimg::kDisabled);
    button.setEnabled(false);
    // The disabled image wins over the image of the state: the button is still in state 1 here and
    // no longer draws the paused picture.
    EXPECT_EQ(button.CurrentImage(), GetMCBitmap(mcimg::kPlay + mcimg::kDisabled));

    CMCCheckBox check;
    check.SetImages(mcimg::kCheckOff, mcimg::kCheckOn);
    check.resize(14, 14);
    // A click has to do two things, flip the check and still send the ordinary clicked signal, so
    // both are looked at after the first click.
    QSignalSpy clicked(&check, &QPushButton::clicked);
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_TRUE(check.GetCheck());
    EXPECT_EQ(check.CurrentImage(), GetMCBitmap(mcimg::kCheckOn));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_FALSE(check.GetCheck());
}

TEST(ConsoleControls, ThumbAndPositionMapOntoEachOther) {
    Bar b;
    // Travel: 198 - 9 - 2 = 187 pixels.
    EXPECT_EQ(b.bar->ThumbFromPosition(0), 2);
    // The thumb's left edge runs from 2 to 2 + 187 = 189, so the largest position maps to 189 and
    // not to the track's end at 198.
    EXPECT_EQ(b.bar->ThumbFromPosition(100), 189);
    // Half the travel is 93 whole pixels, and 93 * 100 / 187 is about 49.7. The expected 50 holds
    // only if the result is rounded rather than cut. A thumb far past the end, such as 500, is
    // held at the maximum.
    EXPECT_EQ(b.bar->PositionFromThumb(2 + 187 / 2), 50);
    EXPECT_EQ(b.bar->PositionFromThumb(500), 100);
    b.bar->SetPos(50);
    // Adding half the range before dividing rounds to the nearest pixel: (187 * 50 + 50) / 100 =
    // 94, so the thumb stands at 96, where plain division would give 95.
    EXPECT_EQ(b.bar->GetThumbRect().left(), 2 + (187 * 50 + 50) / 100);
    // Without a range the thumb stands in the middle and the position is 0.
    b.bar->SetRange(5, 5);
    EXPECT_EQ(b.bar->GetPos(), 0);
    // With equal limits there is nothing to divide by, so the position passed in has no influence:
    // 2 + 93 = 95 whatever it is.
    EXPECT_EQ(b.bar->ThumbFromPosition(7), 2 + 187 / 2);
}

TEST(ConsoleControls, DraggingTheThumbToTheEndReportsTheMaximum) {
    Bar b;
    const QPoint thumb = b.bar->GetThumbRect().center();
    QTest::mousePress(b.bar, Qt::LeftButton, {}, thumb);
    // The cursor goes far beyond the 200-pixel bar, so the thumb has to stop at its last place,
    // 189, which is position 100.
    QTest::mouseMove(b.bar, QPoint(400, thumb.y()));
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(400, thumb.y()));
    // Stops the test here if fewer than two signals came, since the next line indexes the last but
    // one.
    ASSERT_GE(b.sent.size(), 2u);
    // The order matters to a listener: the drag reports its final place as tracking first, and the
    // release then closes it with a thumb position of the same value.
    EXPECT_EQ(b.sent[b.sent.size() - 2], (Scroll{mcsb::kThumbTrack, 100}));
    EXPECT_EQ(b.sent.back(), (Scroll{mcsb::kThumbPosition, 100}));
    EXPECT_EQ(b.bar->GetPos(), 100);
}

TEST(ConsoleControls, HoldingOnTheTrackRepeatsAfter350Then150ThenEvery50Ms) {
    Bar b;
    // The thumb stands at the left end, so x = 185 falls on the bare track to its right. The press
    // itself already sends one step, before any repeat.
    QTest::mousePress(b.bar, Qt::LeftButton, {}, QPoint(185, 7));
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].code, mcsb::kLineRight);
    std::vector<int> repeatsAt;
    for (int tick = 1; tick <= 12; ++tick) {
        const size_t before = b.sent.size();
        // The tick is called by hand, so the timing is counted in ticks and does not depend on how
        // fast the test runs.
        b.bar->RepetitionTick();
        if (b.sent.size() > before)
            repeatsAt.push_back(tick);
    }
    // Ticks of 50 ms: the 7th (350 ms), 3 later (150 ms), then every tick.
    EXPECT_EQ(repeatsAt, (std::vector<int>{7, 10, 11, 12}));
    // One step from the press and four from the repeats.
    EXPECT_EQ(b.sent.size(), 5u);
    // Once the thumb has reached the cursor the repeats stop.
    b.bar->SetPos(100);
    b.bar->RepetitionTick();
    EXPECT_EQ(b.sent.size(), 5u);
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(185, 7));
    EXPECT_FALSE(b.bar->IsRepeating());
}

TEST(ConsoleControls, TheComboListDropsCentredAndEscapeRestoresTheSelection) {
    QWidget parent;
    parent.resize(300, 400);
    auto* combo = new CMCComboBox(&parent);
    ASSERT_TRUE(combo->Create(0, QRect(20, 200, 60, 16), &parent, 300, true));
    // The item data differs from the index on purpose, so a mix-up of the two shows: index 12 has
    // to give 112.
    for (int i = 0; i < 20; ++i)
        combo->SetItemData(combo->AddString(std::to_string(i)), 100 + i);
    combo->SetCurSel(10);
    parent.show();
    QSignalSpy changed(combo, &CMCComboBox::SelChange);
    combo->ShowPopup();
    CMCPopUnrollWnd* popup = combo->Popup();
    ASSERT_TRUE(popup->isVisible());
    // Twenty items do not fit, so the list stops at nine rows of 14 pixels plus 2 more, 128 in
    // all. The rest is reached by the scroll bar, for which the popup is 11 pixels wider than the
    // control.
    EXPECT_EQ(popup->height(), 9 * 14 + 2);
    EXPECT_TRUE(popup->ScrollBar()->isVisible());
    EXPECT_EQ(popup->width(), 60 + 11);
    // The selected item's centre lies on the control's centre.
    const QRect item = popup->List()->visualItemRect(popup->List()->item(10));
    const int itemCentre = popup->List()->mapToGlobal(item.center()).y();
    // The control is 16 pixels high, so its centre is at 8. One pixel of tolerance covers the
    // rounding of two centres of even heights.
    EXPECT_NEAR(itemCentre, combo->mapToGlobal(QPoint(0, 8)).y(), 1);
    // Moves the highlight off item 10 first, so that Escape has something to discard. The choice
    // must stay at 10 and no change may be reported for the browsing.
    popup->List()->setCurrentRow(3);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(combo->GetCurSel(), 10);
    EXPECT_EQ(changed.count(), 0);
    // A choice sets the selection, the text shown, and tells the parent.
    combo->ShowPopup();
    combo->OnPopupChoice(12);
    EXPECT_EQ(combo->Display()->text(), QStringLiteral("12"));
    EXPECT_EQ(combo->GetItemData(combo->GetCurSel()), 112);
    EXPECT_EQ(changed.count(), 1);

    auto* small = new CMCComboBox(&parent);
    small->Create(0, QRect(100, 100, 50, 16), &parent, 301);
    for (int i = 0; i < 5; ++i)
        small->AddString(std::to_string(i));
    small->SetCurSel(0);
    small->ShowPopup();
    EXPECT_FALSE(small->Popup()->ScrollBar()->isVisible());
    // Five items fit, so the popup is just as high as they need, 5 * 14 + 2 = 72, and has no
    // scroll bar.
    EXPECT_EQ(small->Popup()->height(), 5 * 14 + 2);
    small->Popup()->Close(false);
}

// --- the console ---------------------------------------------------------------------------------------

namespace {

// A console opened on a score of two staves and two measures, with the fake library underneath.
// The fake is declared first, so it is built before the document and outlives it, and the
// destructor's body runs while both still exist.
class Console : public ::testing::Test {
protected:
    Console() {
        GetMidiPlayback();
        CPart* part = doc.MakePart(2, 2);
        doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
        doc.Melody(doc.Measure(part, 1), kQ, {G4, A4, B4, C5});
        doc.Melody(doc.Measure(part, 0, 1), kQ, {C4, C4});
        doc.Finish();
        CMidiConsole::ToggleFor(&doc);
        console = CMidiConsole::Get();
    }
    // Playback is stopped first, then the console goes and the playback object last, so nothing is
    // still running when the objects that show and drive it are taken down. A test may have closed
    // the console already; the same calls are made then.
    ~Console() override {
        doc.midi.StopAndRewind();
        CMidiConsole::DestroyConsole();
        DeleteMidiPlayback();
    }
    // Speaks to the console as a slider would, without touching the slider, so any text or thumb
    // position checked afterwards was set by the console. Inside these tests the name hides the
    // Scroll struct above.
    void Scroll(int id, int code, int position = 0) {
        console->OnHScroll(code, position, console->Slider(id));
    }
    // The cast is unchecked: it relies on the document's play controller being a
    // CPlaybackController.
    CPlaybackController* Controller() {
        return static_cast<CPlaybackController*>(doc.midi.GetPlayController());
    }

    bvtest::FakeTimerLibrary fake;
    MidiDocument doc;
    CMidiConsole* console = nullptr;
};

} // namespace

TEST_F(Console, OpensForTheDocumentAndTheCommandAgainClosesIt) {
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetModel(), &doc.midi);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("1:1"));
    EXPECT_EQ(console->Text(CMidiConsole::IDC_TEMPO_TEXT), QStringLiteral("120"));
    EXPECT_EQ(console->Combo(CMidiConsole::IDC_TRANSPOSITION)->GetCount(), 49);
    EXPECT_EQ(console->Combo(CMidiConsole::IDC_TRANSPOSITION)->Display()->text(), QStringLiteral("0"));
    // One row per staff's instrument.
    ASSERT_NE(console->Rows(), nullptr);
    EXPECT_EQ(console->Rows()->RowCount(), 2);
    CMidiConsole::ToggleFor(&doc);
    EXPECT_EQ(CMidiConsole::Get(), nullptr);
    // The console pointer is cleared at once, but the widget is deleted later by a posted event.
    // No event loop runs here, so the deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Console, DraggingThePositionShowsMeasureAndBeatAndMovesOnlyOnRelease) {
    // Six quarters into 4/4 measures: four fill the first measure and two more lead to beat 3 of
    // the second, hence "2:3".
    Scroll(CMidiConsole::IDC_POSITION, mcsb::kThumbTrack, 4 * kQuarter + 2 * kQuarter);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("2:3"));
    EXPECT_TRUE(console->IsPositionDragged());
    // The controller has not moved with the thumb. Its tick may lie below 0 before playback has
    // begun, so the check is for not above 0.
    EXPECT_LE(Controller()->GetCurrentTick(), 0);
    // Playback's updates do not move the thumb while it is held.
    console->UpdatePosition();
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("2:3"));
    Scroll(CMidiConsole::IDC_POSITION, mcsb::kThumbPosition, 6 * kQuarter);
    EXPECT_EQ(Controller()->GetCurrentTick(), 6 * kQuarter);
    // The next two updates are skipped, the third shows the controller's place.
    Controller()->SetCurrentTick(0);
    console->UpdatePosition();
    console->UpdatePosition();
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("2:3"));
    console->UpdatePosition();
    EXPECT_EQ(console->Text(CMidiConsole::IDC_POSITION_TEXT), QStringLiteral("1:1"));
    // A line step is a quarter.
    Scroll(CMidiConsole::IDC_POSITION, mcsb::kLineRight);
    EXPECT_EQ(Controller()->GetCurrentTick(), kQuarter);
}

TEST_F(Console, TheTempoSliderClampsAndOverridesUntilDefault) {
    Scroll(CMidiConsole::IDC_TEMPO, mcsb::kThumbPosition, 400);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_TEMPO_TEXT), QStringLiteral("300"));
    EXPECT_TRUE(Controller()->IsTempoOverridden());
    // The controller keeps the tempo as microseconds per quarter: 60000000 / 300 = 200000.
    EXPECT_EQ(Controller()->GetTempo(), 60000000 / 300);
    Scroll(CMidiConsole::IDC_TEMPO, mcsb::kLeft);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_TEMPO_TEXT), QStringLiteral(" 20"));
    Scroll(CMidiConsole::IDC_TEMPO, mcsb::kPageLeft);
    // At the lower limit a further page left has nowhere to go and leaves the slider at 20.
    EXPECT_EQ(console->Slider(CMidiConsole::IDC_TEMPO)->GetPos(), 20);
    console->OnDefault();
    EXPECT_FALSE(Controller()->IsTempoOverridden());
    EXPECT_EQ(console->Text(CMidiConsole::IDC_TEMPO_TEXT), QStringLiteral("120"));
}

TEST_F(Console, TheVolumeSliderSetsThePortsVolume) {
    Scroll(CMidiConsole::IDC_VOLUME, mcsb::kThumbPosition, 50);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_VOLUME_TEXT), QStringLiteral("50%"));
    // Half of the full 65535 is 32767.5, of which the whole part is kept. Left and right get the
    // same value.
    EXPECT_EQ(doc.midi.GetPortVolumeLeft(0), 32767);
    EXPECT_EQ(doc.midi.GetPortVolumeRight(0), 32767);
    Scroll(CMidiConsole::IDC_VOLUME, mcsb::kRight);
    EXPECT_EQ(console->Text(CMidiConsole::IDC_VOLUME_TEXT), QStringLiteral("100%"));
}

TEST_F(Console, TransportNotificationsLightTheButtons) {
    // The transport is driven through the model and no button is clicked, so the states can only
    // come from the console hearing the model's news.
    doc.midi.StartPlayback();
    EXPECT_EQ(console->Button(CMidiConsole::IDC_PLAY)->GetState(), 2);
    EXPECT_EQ(console->Button(CMidiConsole::IDC_STOP)->GetState(), 1);
    doc.midi.StopAndRewind();
    EXPECT_EQ(console->Button(CMidiConsole::IDC_PLAY)->GetState(), 0);
    EXPECT_EQ(console->Button(CMidiConsole::IDC_STOP)->GetState(), 0);
    EXPECT_FALSE(console->Button(CMidiConsole::IDC_RECORD)->isEnabled());
}

TEST_F(Console, ASecondDocumentTakesTheConsoleOver) {
    MidiDocument other;
    CPart* part = other.MakePart(1, 1);
    other.Melody(other.Measure(part, 0), kQ, {E4});
    other.Finish();
    CMidiConsole::ToggleFor(&other);
    EXPECT_EQ(CMidiConsole::Get(), console);
    EXPECT_EQ(console->GetModel(), &other.midi);
    EXPECT_EQ(console->Rows()->RowCount(), 1);
    // The first document's news no longer reaches it.
    EXPECT_EQ(NotifyMidiConsole(&doc, consolecode::kTransport, nullptr), 0);
    EXPECT_EQ(NotifyMidiConsole(&other, consolecode::kTransport, nullptr), 1);
    // Its document closing takes the console away.
    NotifyMidiConsoleClosing(&other);
    EXPECT_EQ(CMidiConsole::Get(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Console, RowSlidersSoundWhilePlayingAndMuteTogglesTheInstrument) {
    CTrPlDlg* rows = console->Rows();
    ASSERT_EQ(rows->RowCount(), 2);
    CMidiInstrument* instrument = rows->Row(0).instrument;
    EXPECT_EQ(rows->ControlAt<QLabel>(0, 11)->text(), QString::asprintf("%3d", instrument->GetVolume()));
    doc.midi.StartPlayback();
    // The second argument is the column of the row: 10 is the volume slider with its number in 11,
    // 12 the pan slider with its number in 13, and 8 the mute box.
    rows->OnRowCommand(0, 10, mcsb::kThumbPosition, 64);
    EXPECT_EQ(instrument->GetVolume(), 64);
    EXPECT_EQ(rows->ControlAt<QLabel>(0, 11)->text(), QStringLiteral(" 64"));
    doc.midi.StopAndRewind();
    // Stopped, only a finished move is stored.
    rows->OnRowCommand(0, 12, mcsb::kRight, 0);
    EXPECT_EQ(instrument->GetPan(), 64);
    rows->OnRowCommand(0, 12, mcsb::kThumbPosition, 127);
    EXPECT_EQ(instrument->GetPan(), 127);
    // Pan is shown as the distance from the centre at 64: 127 - 64 = 63.
    EXPECT_EQ(rows->ControlAt<QLabel>(0, 13)->text(), QStringLiteral("63"));
    auto* mute = rows->ControlAt<CMCCheckBox>(0, 8);
    // The command carries no value, its code and position both being 0, so the box is ticked
    // first, as a click would have done.
    mute->SetCheck(true);
    rows->OnRowCommand(0, 8, 0, 0);
    EXPECT_TRUE(instrument->IsMuted());
    // The program list names 128 programs; the channel list 16 channels.
    EXPECT_EQ(rows->ControlAt<CMCComboBox>(0, 7)->GetCount(), 128);
    EXPECT_EQ(rows->ControlAt<CMCComboBox>(0, 4)->GetCount(), 16);
}
