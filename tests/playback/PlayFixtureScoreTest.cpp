// A stored piano score opened and played in the running program (offscreen, over the fake timer library):
// every note of its MIDI model reaches the library on its instrument's channel, and playing changes
// nothing that is saved.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "playback/MidiPlayback.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

constexpr uint32_t kNoteOnStatus = 0x90;

class PlayFixtureScore : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        // Run alone, nothing else has registered the kinds a score file is read with.
        treefix::RegisterKinds();
        ASSERT_TRUE(bvtest::StartProgram(app, frame));
        frame->resize(1000, 700);
        frame->show();
        GetMidiPlayback();
    }
    void TearDown() override { bvtest::StopProgram(app); }

    QTemporaryDir tmp;
    bvtest::FakeTimerLibrary fake;
    std::unique_ptr<app::CBrevisto4App> app;
    app::CMainFrame* frame = nullptr;
};

TEST_F(PlayFixtureScore, ThePianoPieceSoundsOnItsInstrumentsChannelsAndPlayingChangesNothingSaved) {
    const QString path = tmp.path() + "/piano.zaz";
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(bvtest::SourcePath("tests/fixtures/scores/piano.zaz")), path));
    auto* doc = dynamic_cast<app::CBrevisto4Doc*>(
        app->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(path.toStdString()));
    QCoreApplication::processEvents();
    ASSERT_NE(doc, nullptr);
    CMidi* midi = doc->GetMidi();
    ASSERT_NE(midi, nullptr);
    // The channels the model's notes play on, and how many notes start on each.
    std::map<int32_t, int> expected;
    for (int32_t t = 0; t < midi->GetPart(0)->GetTrackCount(); ++t) {
        CMidiTrack* track = midi->GetPart(0)->GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                    note && note->GetStatus() == kStatusNoteOn && !note->GetTiePrevious())
                    ++expected[note->GetChannel()];
    }
    ASSERT_FALSE(expected.empty());
    // What the program saves before playing.
    auto savedBytes = [&]() {
        if (!doc->OnSaveDocument(path.toStdString()))
            return QByteArray();
        QFile saved(path);
        return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    };
    const QByteArray before = savedBytes();
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(frame->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE));
    ASSERT_TRUE(midi->IsPlaying());
    for (int step = 0; step < 2000 && midi->IsPlaying(); ++step) {
        fake.Advance(120);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(midi->IsPlaying()) << "play ends by itself at the end of the music";
    std::map<int32_t, int> heard;
    for (const BvTimerRecord& r : fake.played)
        if ((r.message & 0xF0) == kNoteOnStatus && ((r.message >> 16) & 0x7F) > 0)
            ++heard[int32_t(r.message & 0x0F)];
    EXPECT_EQ(heard, expected);

    EXPECT_EQ(savedBytes(), before) << "playing changes nothing that is saved";
}

} // namespace
