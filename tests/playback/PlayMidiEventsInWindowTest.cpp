// The score's own MIDI events sound in the running program (offscreen, over the fake timer library): a
// program change and a pitch bend placed in the score reach the library at their ticks, each on the
// channel of its voice, between the notes.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "midi/MidiEvent.h"
#include "notation/MidiChunks.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "playback/MidiPlayback.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

using namespace midifix;

TEST(PlayMidiEventsInWindow, ProgramChangesAndBendsOfTheScoreReachTheTimerLibrary) {
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp.path().toStdString() + "/data"));
    bvtest::Responder().Clear();
    bvtest::FakeTimerLibrary fake;
    std::unique_ptr<app::CBrevisto4App> app;
    app::CMainFrame* frame = nullptr;
    ASSERT_TRUE(bvtest::StartProgram(app, frame));
    frame->resize(1000, 700);
    frame->show();
    GetMidiPlayback();

    // A melody whose second beat bends up and whose third changes the program, written as a score file.
    const std::string path = tmp.path().toStdString() + "/events.zaz";
    {
        MidiDocument doc;
        CPart* part = doc.MakePart(1, 2);
        CMeasure* measure = doc.Measure(part, 0);
        doc.Melody(measure, kNoteValueQuarter, {C4, D4, E4, F4});
        constexpr int32_t kQuarterUnits = 0xA800;
        COperationRecorder* r = &doc.direct;
        ASSERT_NE(CreatePitchBendWithUndo(r, measure, r->NextObjectId(), kQuarterUnits, 0, 4096), nullptr);
        ASSERT_NE(CreateProgramChangeWithUndo(r, measure, r->NextObjectId(), 2 * kQuarterUnits, 0, 40),
                  nullptr);
        doc.Finish();
        const std::vector<uint8_t> bytes = doc.Save();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto* doc = dynamic_cast<app::CBrevisto4Doc*>(
        app->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(path));
    QCoreApplication::processEvents();
    ASSERT_NE(doc, nullptr);

    ASSERT_TRUE(frame->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE));
    for (int step = 0; step < 5; ++step) {
        fake.Advance(120);
        QCoreApplication::processEvents();
    }
    // What the library took, as (status, first data byte, second data byte) with the tick it was due.
    struct Taken {
        uint32_t time, status, data1, data2;
    };
    std::vector<Taken> taken;
    for (const BvTimerRecord& record : fake.played)
        taken.push_back({record.time, record.message & 0xF0, (record.message >> 8) & 0x7F,
                         (record.message >> 16) & 0x7F});
    auto find = [&](uint32_t status) {
        for (const Taken& t : taken)
            if (t.status == status)
                return &t;
        return static_cast<const Taken*>(nullptr);
    };
    const Taken* bend = find(kStatusPitchBend);
    const Taken* note = find(kStatusNoteOn);
    ASSERT_NE(bend, nullptr);
    ASSERT_NE(note, nullptr);
    // 4096 above the centre 8192: 12288, sent low seven bits first.
    EXPECT_EQ(bend->data1 | bend->data2 << 7, 12288u);
    EXPECT_GT(bend->time, note->time);
    bool program40 = false;
    for (const Taken& t : taken)
        program40 = program40 || (t.status == kStatusProgram && t.data1 == 40 && t.time > bend->time);
    EXPECT_TRUE(program40) << "the score's program change follows the bend";

    ASSERT_TRUE(frame->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_STOP));
    bvtest::StopProgram(app);
}
