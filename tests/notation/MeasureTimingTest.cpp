#include "notation/DurationChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/notation/SignsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using signsfix::SignsTest;

constexpr int32_t kWhole = 0x2a000;
constexpr int32_t kQuarter = kWhole / 4;
constexpr int32_t kEighth = kWhole / 8;
// A grace note counts a third of its written value.
constexpr int32_t kGraceEighth = kEighth / 3;
constexpr int32_t kMiddleLine = 0x88004;
struct Voice {
    int slot;
    bool rest;
    int noteValue;
};

class MeasureTiming : public SignsTest {
protected:
    CVerticalEventChunk* AddEvent(CMeasure* m, int32_t position, const std::vector<Voice>& voices,
                                  bool grace = false) {
        auto* e = new CVerticalEventChunk(TakeNextId(doc.counter));
        e->SetPosition(position);
        e->SetGrace(grace);
        e->AttachToMeasure(m); // the measure owns it
        for (const Voice& v : voices) {
            // Real rests and stems: the event lays its voices out by their kinds whenever one joins.
            CDurationChunk* d = nullptr;
            if (v.rest) {
                d = new CRestChunk(TakeNextId(doc.counter), v.noteValue, 0);
            } else {
                auto* stem = new CStemChunk(TakeNextId(doc.counter), v.noteValue, 0);
                stem->AddNotehead(std::make_unique<CNoteChunk>(TakeNextId(doc.counter), kMiddleLine, 0));
                d = stem;
            }
            d->SetVoiceSlot(v.slot);
            EXPECT_TRUE(d->SetVerticalEvent(e)); // the event owns it
        }
        return e;
    }
    CTimeSignatureChunk* Time() { return System(0)->GetTimeSignature(); }
};

TEST_F(MeasureTiming, AWholeRestIsCappedAtTheTimeSignature) {
    CMeasure* m = Measure(0, 0);
    CVerticalEventChunk* e = AddEvent(m, 0, {{0, true, kNoteValueWhole}});
    EXPECT_FALSE(m->ComputeEventTimes());
    EXPECT_EQ(e->GetEventTime(), 0);
    EXPECT_EQ(m->GetTimeLength(), 3 * kQuarter);
    EXPECT_FALSE(m->HasRhythmError());
}

TEST_F(MeasureTiming, MainEventStarts) {
    CMeasure* m = Measure(0, 0);
    // Voice 2 enters after voice 1's first note: it begins at the earliest end of that event.
    AddEvent(m, 0, {{0, false, kNoteValueHalf}, {1, false, kNoteValueQuarter}});
    CVerticalEventChunk* second = AddEvent(m, 0x1000, {{2, false, kNoteValueQuarter}});
    // Only half rests: the voice time of the highest occupied slot, not the running start.
    CVerticalEventChunk* rests = AddEvent(m, 0x2000, {{0, true, kNoteValueHalf}, {1, true, kNoteValueHalf}});
    m->ComputeEventTimes();
    EXPECT_EQ(second->GetEventTime(), kQuarter);
    EXPECT_EQ(rests->GetEventTime(), kQuarter);
    EXPECT_EQ(m->GetTimeLength(), kWhole); // voice 1: a half note and a half rest
}

TEST_F(MeasureTiming, GracesOnTheBeatPushTheMainEvent) {
    CMeasure* m = Measure(0, 0);
    // Nothing before them in their voice: the before-the-beat rule leaves them to the on-the-beat one.
    CVerticalEventChunk* g1 = AddEvent(m, 0, {{0, false, kNoteValueEighth}}, true);
    CVerticalEventChunk* g2 = AddEvent(m, 0x100, {{0, false, kNoteValueEighth}}, true);
    CVerticalEventChunk* main = AddEvent(m, 0x200, {{0, false, kNoteValueQuarter}});
    m->ComputeEventTimes();
    EXPECT_EQ(g1->GetEventTime(), 0);
    EXPECT_EQ(g2->GetEventTime(), kGraceEighth);
    EXPECT_EQ(main->GetEventTime(), 2 * kGraceEighth);
    EXPECT_EQ(main->GetGraceDelay(), 2 * kGraceEighth);
    EXPECT_EQ(main->GetVoiceChunk(0)->GetDuration(false), kQuarter - 2 * kGraceEighth);
    // The nominal time (time - delay) stays 0, so the rhythm check sees a quarter at 0.
    EXPECT_EQ(main->GetEventTime() - main->GetGraceDelay(), 0);
}

TEST_F(MeasureTiming, GracesBeforeTheBeatCutThePreviousNote) {
    CMeasure* m = Measure(0, 0);
    CVerticalEventChunk* first = AddEvent(m, 0, {{0, false, kNoteValueQuarter}});
    CVerticalEventChunk* grace = AddEvent(m, 0x3000, {{0, false, kNoteValueEighth}}, true);
    CVerticalEventChunk* second = AddEvent(m, 0x4000, {{0, false, kNoteValueQuarter}});
    m->ComputeEventTimes();
    EXPECT_EQ(second->GetEventTime(), kQuarter);
    EXPECT_EQ(grace->GetEventTime(), kQuarter - kGraceEighth);
    EXPECT_EQ(first->GetVoiceChunk(0)->GetGraceCut(), kGraceEighth);
    EXPECT_EQ(first->GetVoiceChunk(0)->GetDuration(false), kQuarter - kGraceEighth);
    EXPECT_EQ(second->GetGraceDelay(), 0);
}

TEST_F(MeasureTiming, RhythmCheckTolerance) {
    CMeasure* top = Measure(0, 0);
    CMeasure* bottom = Measure(0, 1);
    AddEvent(top, 0, {{0, false, kNoteValueHalf}});
    AddEvent(top, 0x4000, {{0, false, kNoteValueQuarter}});
    AddEvent(bottom, 0, {{0, false, kNoteValueHalf}});
    AddEvent(bottom, 0x4000, {{0, false, kNoteValueQuarter}});

    // Locked to the time signature: a voice one quarter short is wrong.
    CMeasure* shortOne = Measure(1, 0);
    AddEvent(shortOne, 0, {{0, false, kNoteValueHalf}});
    EXPECT_TRUE(shortOne->ComputeEventTimes());
    EXPECT_TRUE(shortOne->HasRhythmError());
    EXPECT_FALSE(top->ComputeEventTimes());

    // Unlocked: the longest measure of the system is the measure; 5 units off marks every measure.
    System(0)->SetFavSysField(CSystem::kPlaybackFlagParam, 0);
    ASSERT_FALSE(System(0)->GetMidiFlag());
    for (int32_t off : {4, 5}) {
        System(0)->ComputeEventTimes();
        bottom->SetTimeLength(3 * kQuarter + off);
        System(0)->UpdateLongestMeasure();
        EXPECT_FALSE(top->CheckRhythm()) << off;
        EXPECT_EQ(top->HasRhythmError(), off > 4) << off;
        EXPECT_EQ(bottom->HasRhythmError(), off > 4) << off;
    }
    // A staff below a flagged one is flagged without a check of its own.
    top->SetRhythmError(true);
    EXPECT_TRUE(bottom->CheckRhythm());
}

TEST_F(MeasureTiming, PlayingAsWrittenOrAMultiMeasureRestLeaveAShortMeasureUnflagged) {
    // A half note in a 3/4 measure locked to its time signature is a quarter short.
    CMeasure* shortOne = Measure(1, 0);
    AddEvent(shortOne, 0, {{0, false, kNoteValueHalf}});
    ASSERT_TRUE(System(1)->GetMidiFlag());
    // "Lock to Time Signature:" 1, "Play all measures as written": the longest measure is the measure.
    for (int lock : {0, 1}) {
        IPropertiesOwner prefs;
        prefs.BeginPreferences();
        prefs.AddInt(DocPref::kLockToTimeSignature, false, lock);
        doc.score->SetDocumentPreferences(&prefs);
        EXPECT_EQ(System(1)->GetMidiFlag(), lock == 0) << lock;
        shortOne->ComputeEventTimes();
        EXPECT_EQ(shortOne->HasRhythmError(), lock == 0) << lock;
        doc.score->SetDocumentPreferences(nullptr);
    }
    // A system that stands for two measures of rest is not checked.
    for (int rests : {0, 2}) {
        System(1)->SetMultiRestCount(rests);
        shortOne->ComputeEventTimes();
        EXPECT_EQ(shortOne->HasRhythmError(), rests == 0) << rests;
    }
}

TEST_F(MeasureTiming, LongMeasuresOfFourVoicesAreTimedAndChecked) {
    // Many voices for the rhythm check: 80 events of four quarters in 20/1, on the lower staff with one voice
    // of one event a half, so that it no longer meets the next event.
    constexpr int kEvents = 80;
    Time()->Set(kEvents / 4, 1, true);
    for (int staff : {0, 1}) {
        CMeasure* m = Measure(0, staff);
        CVerticalEventChunk* last = nullptr;
        for (int i = 0; i < kEvents; ++i) {
            const int value = staff == 1 && i == 40 ? kNoteValueHalf : kNoteValueQuarter;
            last = AddEvent(m, i * 0x100,
                            {{0, false, kNoteValueQuarter},
                             {1, false, kNoteValueQuarter},
                             {2, true, kNoteValueQuarter},
                             {3, false, value}});
        }
        EXPECT_EQ(m->ComputeEventTimes(), staff == 1);
        EXPECT_EQ(m->HasRhythmError(), staff == 1);
        // The half pushes the events after it one quarter later.
        EXPECT_EQ(last->GetEventTime(), (kEvents - 1 + staff) * kQuarter);
        EXPECT_EQ(m->GetTimeLength(), (kEvents + staff) * kQuarter);
    }
}

TEST_F(MeasureTiming, ThePassAndALaterCheckJudgeTheRhythmAlike) {
    // The pass tallies the voices as it times them; a check on its own walks the events again. Both must
    // come to the verdict the rule gives, in 3/4 locked to the time signature.
    struct Event {
        int32_t position;
        std::vector<Voice> voices;
        bool grace;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool flagged;
    };
    const Case cases[] = {
        {"three quarters",
         {{0, {{0, false, kNoteValueQuarter}}, false},
          {0x2000, {{0, false, kNoteValueQuarter}}, false},
          {0x4000, {{0, false, kNoteValueQuarter}}, false}},
         false},
        {"a quarter short", {{0, {{0, false, kNoteValueHalf}}, false}}, true},
        // Graces on the beat delay the main event; its nominal time stays where the voice got to.
        {"graces on the beat",
         {{0, {{0, false, kNoteValueEighth}}, true},
          {0x100, {{0, false, kNoteValueQuarter}}, false},
          {0x2000, {{0, false, kNoteValueHalf}}, false}},
         false},
        {"a grace before the beat",
         {{0, {{0, false, kNoteValueQuarter}}, false},
          {0x1000, {{0, false, kNoteValueEighth}}, true},
          {0x2000, {{0, false, kNoteValueHalf}}, false}},
         false},
        // The second voice's half reaches past the event where it next sounds.
        {"a voice that overlaps",
         {{0, {{0, false, kNoteValueQuarter}, {1, false, kNoteValueHalf}}, false},
          {0x2000, {{0, false, kNoteValueQuarter}, {1, false, kNoteValueQuarter}}, false},
          {0x4000, {{0, false, kNoteValueQuarter}}, false}},
         true},
        {"a whole rest alone", {{0, {{0, true, kNoteValueWhole}}, false}}, false},
        // A whole rest is a whole rest only where its voice starts: a second one adds a whole note's length.
        {"two whole rests",
         {{0, {{0, true, kNoteValueWhole}}, false}, {0x4000, {{0, true, kNoteValueWhole}}, false}},
         true},
        {"a half rest and a quarter",
         {{0, {{0, true, kNoteValueHalf}}, false}, {0x4000, {{0, false, kNoteValueQuarter}}, false}},
         false},
    };
    for (const Case& c : cases) {
        CMeasure* m = Measure(1, 0);
        m->DetachAllChunks(nullptr, false);
        for (const Event& e : c.events)
            AddEvent(m, e.position, e.voices, e.grace);
        EXPECT_EQ(m->ComputeEventTimes(), c.flagged) << c.name;
        EXPECT_EQ(m->HasRhythmError(), c.flagged) << c.name;
        m->SetRhythmError(!c.flagged);
        EXPECT_EQ(m->CheckRhythm(), c.flagged) << c.name;
        EXPECT_EQ(m->HasRhythmError(), c.flagged) << c.name;
    }
}

TEST_F(MeasureTiming, PositionsAndTimesWithoutOverflow) {
    CMeasure* m = Measure(0, 0);
    const int32_t length = 3 * kQuarter;
    EXPECT_EQ(m->GetSystemMeasureLength(), length);
    EXPECT_EQ(m->TimeToPosition(length), 0x8000);
    EXPECT_EQ(m->ScaleBySystemTime(0x8000), length);
    // A long measure: the products pass 2^31.
    Time()->Set(16, 1, true);
    const int32_t longLength = 16 * kWhole;
    EXPECT_EQ(m->GetSystemMeasureLength(), longLength);
    EXPECT_EQ(m->TimeToPosition(longLength), 0x8000);
    EXPECT_EQ(m->ScaleBySystemTime(0x8000), longLength);
    EXPECT_EQ(m->ScaleBySystemTime(0x4000), longLength / 2);
    // Without events the time maps linearly onto the measure.
    EXPECT_EQ(m->PositionOfTime(longLength / 2), 0x4000);
    EXPECT_EQ(m->InterpolatePosition(longLength / 2), 0x4000);
    Time()->Set(3, 4, true);

    CVerticalEventChunk* a = AddEvent(m, 0x1000, {{0, false, kNoteValueQuarter}});
    CVerticalEventChunk* b = AddEvent(m, 0x5000, {{0, false, kNoteValueHalf}});
    m->ComputeEventTimes();
    ASSERT_EQ(b->GetEventTime(), kQuarter);
    EXPECT_EQ(m->PositionOfTime(kQuarter / 2), 0x1000 + 0x4000 / 2);
    EXPECT_EQ(m->InterpolatePosition(kQuarter / 2), 0x1000 + 0x4000 / 2);
    EXPECT_EQ(m->FindEventAtTime(kQuarter, false), b);
    EXPECT_EQ(m->FindEventAtFraction(1.0 / 3, true), b);
    EXPECT_EQ(m->FindEventAtTime(1, false), nullptr);
    EXPECT_EQ(m->NextDurationInVoice(nullptr, 0), a->GetVoiceChunk(0));
    EXPECT_EQ(m->NextDurationInVoice(a->GetVoiceChunk(0), 0), b->GetVoiceChunk(0));
    EXPECT_EQ(m->PreviousDurationInVoice(b->GetVoiceChunk(0), 0), a->GetVoiceChunk(0));
    EXPECT_EQ(m->PreviousDurationInVoice(b->GetVoiceChunk(0), 4), nullptr);
    EXPECT_EQ(m->GetDivisionsLcm(), 1);
}

} // namespace
