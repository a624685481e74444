// A note put in with a palette tool, or dragged to another pitch by its head, sounds at once (offscreen, over
// the fake timer library): its key goes to the outputs at the audition velocity and stops again.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ToolIds.h"
#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "playback/MidiPlayback.h"
#include "score/HandleRecord.h"
#include "score/Measure.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/playback/FakeTimerLibrary.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// Staff positions of the own staff in the treble clef: the middle line (B4) and the line above it (D5).
constexpr int32_t kMiddleLine = 0x88004;
constexpr int32_t kFourthLine = 0x88006;
constexpr int kB4 = 71, kD5 = 74;

class NoteAudition : public bvtest::ScoreWindowTest {
protected:
    // The keys of the note-ons sent to the outputs, in order; each with the audition velocity.
    std::vector<int> SoundedKeys() const {
        std::vector<int> keys;
        for (const auto& sent : fake.messages)
            if ((sent.word & 0xF0) == 0x90 && (sent.word >> 16 & 0x7F) != 0) {
                EXPECT_EQ(int(sent.word >> 16 & 0x7F), CMidiPlayback::kAuditionVelocity);
                keys.push_back(int(sent.word >> 8 & 0x7F));
            }
        return keys;
    }
    bool SentNoteOff(int key) const {
        for (const auto& sent : fake.messages)
            if (int(sent.word >> 8 & 0x7F) == key &&
                ((sent.word & 0xF0) == 0x80 || ((sent.word & 0xF0) == 0x90 && (sent.word >> 16 & 0x7F) == 0)))
                return true;
        return false;
    }
    static CStemChunk* OnlyStem(CMeasure* m) {
        for (const auto& c : m->Chunks())
            if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
                for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot)))
                        return s;
        return nullptr;
    }

    bvtest::FakeTimerLibrary fake;
};

TEST_F(NoteAudition, AnInsertedNoteSoundsItsKeyAndADraggedHeadItsNewOne) {
    app::CBrevisto4Doc* doc = Open(WriteTrebleScore());
    app::CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    GetMidiPlayback();
    fake.messages.clear();

    // A quarter note clicked onto the middle line halfway along the first measure.
    frame_->Commands().Execute(tool::kNoteQuarter);
    CBlockStaffRow* row = FirstRow(view);
    const int32_t width =
        row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
    Click(view, ClientPoint(view, row, width / 2, kMiddleLine));
    // The insertion lays the line out again with new rows: the row is looked up afresh.
    CStemChunk* stem = OnlyStem(FirstRow(view)->Measures().front());
    ASSERT_NE(stem, nullptr);
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    ASSERT_NE(head->GetMidiObject(), nullptr) << "the head has its MIDI note by the time it sounds";
    EXPECT_EQ(SoundedKeys(), std::vector<int>{kB4});
    // It sounds for a moment only: its timer ends it (on a slow machine, before the click has returned).
    for (QDeadlineTimer deadline(10000); GetMidiPlayback()->GetAuditionedNote() && !deadline.hasExpired();)
        QTest::qWait(20);
    EXPECT_EQ(GetMidiPlayback()->GetAuditionedNote(), nullptr);
    EXPECT_TRUE(SentNoteOff(kB4));

    // Dragged by its head two steps up, the head sounds its new key; a drag that keeps the pitch is silent.
    fake.messages.clear();
    QPoint from;
    QPoint to;
    CScoreEditor* editor = PressOnHeadHandle(view, head, kFourthLine, &from, &to);
    ASSERT_NE(editor, nullptr);
    QTest::mouseMove(view, QPoint(from.x() + 1, from.y()));
    EXPECT_TRUE(SoundedKeys().empty());
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
    EXPECT_EQ(SoundedKeys(), std::vector<int>{kD5});
    GetMidiPlayback()->EndAudition();
    // The model caught up in the middle of the drag's step; undo takes score and MIDI note back together.
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    QCoreApplication::processEvents();
    auto* note = dynamic_cast<CMidiNote*>(head->GetMidiObject());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetPitch(), kB4);
    doc->SetModifiedFlag(false);
}

// Without the playback window nothing listens: editing goes on silently.
TEST_F(NoteAudition, WithoutThePlaybackWindowANoteIsPutInSilently) {
    app::CBrevisto4Doc* doc = Open(WriteTrebleScore());
    app::CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    DeleteMidiPlayback();
    fake.messages.clear();
    frame_->Commands().Execute(tool::kNoteQuarter);
    CBlockStaffRow* row = FirstRow(view);
    Click(view, ClientPoint(view, row, row->GetWidth() / 3, kMiddleLine));
    ASSERT_NE(OnlyStem(FirstRow(view)->Measures().front()), nullptr);
    EXPECT_TRUE(SoundedKeys().empty());
    doc->SetModifiedFlag(false);
}

} // namespace
