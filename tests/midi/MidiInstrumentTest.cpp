/*
 * Checks instruments and instrument sets: the values they resolve, the messages they send, and how
 * they follow a staff, track events, solo and mute. The Recorder stands in for the live output and
 * the port host, which it takes over through two global setters. What an instrument does then
 * shows in the recorder's sent list, channel records or allocations. FakeStaff supplies template
 * values and notes what it is told, and FakeDocument supplies a model and an undo recorder. Where
 * a staff is used, it is declared before the instruments, because a destroyed instrument still
 * tells its staff.
 */
#include "tests/midi/FakeInstrumentStaff.h"
#include "tests/undo/FakeDocument.h"

#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "timerlib/TimerWords.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using namespace bvtest;

namespace {

// Records what the instruments send and what they hand to the port manager.
class Recorder : public IMidiLiveOutput, public IMidiPortHost {
public:
    // Takes both global places; the destructor empties them without restoring what was there
    // before. Two recorders must not overlap, as the first to end would cut off the other.
    Recorder() {
        SetMidiLiveOutput(this);
        SetMidiPortHost(this);
    }
    ~Recorder() override {
        SetMidiLiveOutput(nullptr);
        SetMidiPortHost(nullptr);
    }
    void SendLiveMessage(uint32_t message) override { sent.emplace_back(message, ~0u); }
    void SendTimerWord(uint32_t word, uint32_t second) override { sent.emplace_back(word, second); }

    bool IsRegistered(const CMidiInstrument& i) const override { return registered.count(&i) != 0; }
    // Uses find instead of the subscript, so that asking about an unknown channel leaves no empty
    // record behind; Record does create one on first use.
    bool GetChannelState(int32_t port, int32_t channel, TMidiChannelState& out) const override {
        auto it = channels.find({port, channel});
        if (it == channels.end())
            return false;
        out = it->second;
        return true;
    }
    void SetChannelVolume(int32_t v, CMidiInstrument& i) override { Record(i).volume = v; }
    void SetChannelPan(int32_t v, CMidiInstrument& i) override { Record(i).pan = v; }
    void SetChannelTransposition(int32_t v, CMidiInstrument& i) override { Record(i).transposition = v; }
    void SetChannelProgram(int32_t v, CMidiInstrument& i) override { Record(i).program = v; }
    bool AllocateChannels(CMidi* model) override {
        allocations.push_back(model);
        return true;
    }
    uint32_t GetChannelColor(int32_t channel) const override { return 0x1000u + uint32_t(channel); }
    int32_t GetColoringMode() const override { return coloring; }
    uint32_t GetVoiceColor(int32_t voice) const override { return 0x2000u + uint32_t(voice); }
    uint32_t GetOutputPortMask() const override { return 0x3; }

    // Looks up port and channel at the time of the call, so instruments on the same channel share
    // a record and a changed channel leads to another one.
    TMidiChannelState& Record(const CMidiInstrument& i) { return channels[{i.GetPort(), i.GetChannel()}]; }

    std::vector<std::pair<uint32_t, uint32_t>> sent; // word, second value (~0 for a live message)
    std::map<const CMidiInstrument*, int> registered;
    std::map<std::pair<int32_t, int32_t>, TMidiChannelState> channels;
    std::vector<CMidi*> allocations;
    int32_t coloring = 0;
};

TEST(MidiInstrumentTest, NewInstrumentDefaults) {
    CMidiInstrument i;
    EXPECT_EQ(i.GetId(), -1);
    EXPECT_EQ(i.GetSet(), nullptr);
    EXPECT_EQ(i.GetStaff(), nullptr);
    // 255 stands for no program and 100 for no transposition of its own; without a staff the
    // resolving getters below turn both into 0.
    EXPECT_EQ(i.GetOwnProgram(), 255);
    EXPECT_EQ(i.GetProgramOverride(), 255);
    EXPECT_EQ(i.GetOwnTransposition(), 100);
    EXPECT_EQ(i.GetProgram(), 0);
    EXPECT_EQ(i.GetTransposition(), 0);
    EXPECT_EQ(i.GetPan(), 64);
    EXPECT_EQ(i.GetVolume(), 100);
    EXPECT_FALSE(i.IsPercussion() || i.IsMuted() || i.IsChannelLocked() || i.IsPanFixed() ||
                 i.IsVolumeFixed());
}

TEST(MidiInstrumentTest, ValuesFallBackToTheStaffTemplate) {
    FakeStaff staff;
    CMidiInstrument i;
    i.AttachStaff(&staff, 2);
    EXPECT_EQ(staff.voices[2], &i) << "the staff is told";
    EXPECT_EQ(i.GetProgram(), 41);
    EXPECT_EQ(i.GetTransposition(), -12);
    EXPECT_EQ(i.GetName(), "Viola");
    EXPECT_EQ(i.GetVoiceOrChannel(), 2);
    i.SetProgram(30);
    EXPECT_EQ(i.GetProgram(), 30);
    EXPECT_EQ(i.GetPlaybackProgram(), 30);
    // The override wins for playback only. GetProgram keeps answering with the instrument's own
    // 30, which in turn hides the template's 41.
    i.SetProgramOverride(12);
    EXPECT_EQ(i.GetPlaybackProgram(), 12);
    EXPECT_EQ(i.GetProgram(), 30);

    // The template's own transposition is stored as "as the template", so the instrument follows it.
    i.SetTransposition(-12);
    EXPECT_EQ(i.GetOwnTransposition(), 100);
    staff.values.transposition = 7;
    EXPECT_EQ(i.GetTransposition(), 7);
    i.SetTransposition(3);
    EXPECT_EQ(i.GetOwnTransposition(), 3);

    staff.values.percussion = true;
    EXPECT_TRUE(i.IsPercussion()) << "the template decides while a staff is linked";
    i.SetName("Alto");
    EXPECT_EQ(staff.name, "Alto");

    {
        CMidiInstrument other;
        other.AttachStaff(&staff, 1);
    }
    EXPECT_EQ(staff.voices[1], nullptr) << "a destroyed instrument leaves the staff";
}

TEST(MidiInstrumentTest, LiveValuesReachTheChannelRecord) {
    Recorder rec;
    FakeStaff staff;
    CMidiInstrument i;
    i.AttachStaff(&staff, 0);
    i.SetChannel(4);
    i.SetPan(20);
    i.SetVolume(90);
    i.SetTransposition(-12);
    EXPECT_TRUE(i.IsPanFixed() && i.IsVolumeFixed());
    // The transposition of -12 equals the template's, so the instrument itself stores the marker
    // 100, while the record has to get the resolved value.
    const TMidiChannelState& r = rec.channels[{0, 4}];
    EXPECT_EQ(r.pan, 20);
    EXPECT_EQ(r.volume, 90);
    EXPECT_EQ(r.transposition, -12) << "the record holds semitones, not the template marker";

    // The fields are program, volume, pan and transposition, in this order. The program arrives in
    // the instrument as its override.
    rec.channels[{0, 4}] = TMidiChannelState{17, 80, 30, 5};
    i.TakeChannelState();
    EXPECT_EQ(i.GetProgramOverride(), 17);
    EXPECT_EQ(i.GetVolume(), 80);
    EXPECT_EQ(i.GetPan(), 30);
    EXPECT_EQ(i.GetTransposition(), 5);

    // With no track to look back in, what a track would say gives way to the defaults, and pan and
    // volume are no longer fixed by hand.
    i.TakePanFromTrack(nullptr, 0);
    i.TakeVolumeFromTrack(nullptr, 0);
    i.TakeProgramFromTrack(nullptr, 0);
    EXPECT_EQ(i.GetPan(), 64);
    EXPECT_EQ(i.GetVolume(), 100);
    EXPECT_EQ(i.GetProgramOverride(), 255);
    EXPECT_FALSE(i.IsPanFixed() || i.IsVolumeFixed());
}

TEST(MidiInstrumentTest, ValuesAtATickComeFromTheTrackEventsOfTheInstrument) {
    Recorder rec;
    // The instruments outlive the events that play through them.
    CMidiInstrumentSet set;
    FakeDocument doc;
    set.SetDocument(&doc);
    doc.midi.SetOwnInstrumentSet(&set);
    CMidiInstrument* a = set.CreateInstrument();
    CMidiInstrument* b = set.CreateInstrument();
    CMidiInstrument* idle = set.CreateInstrument();
    a->SetChannel(1);
    b->SetChannel(2);
    // The part comes with a first track at index 0, so the appended one is track 1; the two
    // systems give it two measures.
    CMidiPart* part = doc.midi.CreatePart(0);
    part->AppendTrack(std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), part, false));
    part->AddSystem(true);
    part->AddSystem(true);
    CMidiTrack* track = part->GetTrack(1);
    ASSERT_EQ(track->GetMeasureCount(), 2);
    const int32_t column = part->GetSystem(1)->GetStartTick();
    // Events at absolute ticks, each through an instrument.
    auto add = [&](std::unique_ptr<CMidiEvent> event, int32_t tick, CMidiInstrument* instrument) {
        // Event times count from the start of their measure: tick column + 50 becomes offset 50 in
        // measure 1. Only two columns are handled, so a tick beyond them would still go to the
        // second.
        CMidiMeasure* measure = track->GetMeasureAt(tick < column ? 0 : 1);
        const int32_t offset = tick < column ? tick : tick - column;
        event->SetTimes(offset, offset);
        auto* added = static_cast<CMidiEvent*>(measure->AddEvent(std::move(event)));
        added->SetInstrument(instrument);
        return added;
    };
    auto program = [&](int32_t value, bool automatic) {
        auto event = std::make_unique<CMidiProgramChange>(doc.midi.NewObjectId());
        event->SetProgram(value);
        event->SetAutomatic(automatic);
        return event;
    };
    auto controller = [&](int32_t number, int32_t msb) {
        auto event = std::make_unique<CMidiControlEvent>(doc.midi.NewObjectId());
        event->SetController(number);
        event->SetMsb(msb);
        return event;
    };
    add(program(30, false), 100, a);
    add(program(50, false), 200, b);
    add(program(0, true), column + 100, a);
    add(controller(7, 90), 0, a);
    add(controller(10, 20), column + 50, a);
    add(controller(10, 110), column + 60, b);

    struct Case {
        CMidiInstrument* instrument;
        int32_t tick, program, pan, volume;
    };
    // The nearest event of the instrument at or before the tick decides; another instrument's events and
    // later ones count for nothing; the track's automatic program change overrides nothing.
    for (const Case& c : {Case{a, 99, 255, 64, 90}, Case{a, 100, 30, 64, 90}, Case{a, 300, 30, 64, 90},
                          Case{b, 300, 50, 64, 100}, Case{a, column + 100, 255, 20, 90},
                          Case{a, column + 49, 30, 64, 90}, Case{b, column + 60, 50, 110, 100}}) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick);
        // Dummy values that also set the fixed flags. The checks below can then tell that the Take
        // calls wrote their values and lifted the flags, even where the result is a default.
        c.instrument->SetPan(1);
        c.instrument->SetVolume(1);
        // For a at column + 100 the automatic change is the nearest program event and gives 255,
        // no override, instead of the 30 from tick 100. Pan is 20 from column + 50, and volume is
        // still 90 from tick 0.
        c.instrument->TakeProgramFromTrack(track, c.tick);
        c.instrument->TakePanFromTrack(track, c.tick);
        c.instrument->TakeVolumeFromTrack(track, c.tick);
        EXPECT_EQ(c.instrument->GetProgramOverride(), c.program);
        EXPECT_EQ(c.instrument->GetPan(), c.pan);
        EXPECT_EQ(c.instrument->GetVolume(), c.volume);
        EXPECT_FALSE(c.instrument->IsPanFixed() || c.instrument->IsVolumeFixed());
        EXPECT_EQ(rec.Record(*c.instrument).pan, c.pan);
        EXPECT_EQ(rec.Record(*c.instrument).volume, c.volume);
    }

    // The whole set at once: each instrument from the track that uses it; one no track uses is left.
    idle->SetPan(5);
    // At column + 70 the automatic change at column + 100 is still ahead, so a gets 30 again. No
    // event plays through idle, so its 5 stays.
    set.ApplyStateAtTick(column + 70);
    EXPECT_EQ(a->GetPan(), 20);
    EXPECT_EQ(a->GetVolume(), 90);
    EXPECT_EQ(a->GetProgramOverride(), 30);
    EXPECT_EQ(b->GetPan(), 110);
    EXPECT_EQ(b->GetProgramOverride(), 50);
    EXPECT_EQ(idle->GetPan(), 5);
}

TEST(MidiInstrumentTest, SoloAndMute) {
    CMidiInstrumentSet set;
    CMidiInstrument* solo = set.CreateInstrument();
    CMidiInstrument* sameChannel = set.CreateInstrument();
    CMidiInstrument* otherChannel = set.CreateInstrument();
    CMidiInstrument* otherPort = set.CreateInstrument();
    solo->SetChannel(3);
    sameChannel->SetChannel(3);
    otherChannel->SetChannel(4);
    // The same channel number on another port is a different channel, so neither the solo nor the
    // mute of channel 3 on port 0 includes it.
    otherPort->SetChannel(3);
    otherPort->SetPort(1);

    solo->SetSolo(true);
    EXPECT_TRUE(solo->IsSolo() && sameChannel->IsSolo());
    EXPECT_FALSE(otherChannel->IsSolo() || otherPort->IsSolo());
    EXPECT_FALSE(solo->IsMuted() || sameChannel->IsMuted());
    EXPECT_TRUE(otherChannel->IsMuted() && otherPort->IsMuted()) << "muted by the solo, own flag off";

    otherChannel->SetSolo(false);
    EXPECT_EQ(set.GetSolo(), solo) << "another channel cannot end the solo";
    // Ending the solo works from any instrument on the soloed port and channel, not only from the
    // one that began it.
    sameChannel->SetSolo(false);
    EXPECT_EQ(set.GetSolo(), nullptr);
    EXPECT_FALSE(otherChannel->IsMuted());

    solo->SetMute(true);
    EXPECT_TRUE(solo->IsMuted() && sameChannel->IsMuted()) << "mute covers the whole channel";
    EXPECT_FALSE(otherPort->IsMuted());

    CMidiInstrumentSet elsewhere;
    set.SetSolo(elsewhere.CreateInstrument());
    EXPECT_EQ(set.GetSolo(), nullptr) << "an instrument of another set is ignored";
}

TEST(MidiInstrumentTest, SetupOfAMutedInstrumentWithFixedPan) {
    using namespace timerwords;
    FakeStaff staff;
    CMidiInstrumentSet set;
    CMidiInstrument* i = set.CreateInstrument();
    i->AttachStaff(&staff, 0);
    i->SetChannel(5);
    i->SetPort(1);
    {
        // Pan is set while this short-lived recorder listens and mute while none does, so rec
        // starts empty and holds the messages of SendSetup alone.
        Recorder quiet;
        i->SetPan(0x1A0); // only the low byte is sent
    }
    i->SetMute(true);
    Recorder rec;
    i->SendSetup();
    const uint32_t live = ~0u;
    // In a live word the lowest byte is the status, followed by two data bytes and the port.
    // 0x0079B5 resets the controllers of channel 5, 0x0029C5 selects program 0x29 = 41 from the
    // template, and 0x6407B5 sets volume 100. In the word with 130, 0xFF4 is the transposition -12
    // in 12 bits (4096 - 12 = 4084), and the second value 0x3 is the recorder's port mask.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x0079B5u | 1u << 24, live},
        {0x0029C5u | 1u << 24, live},
        {(130u << 24) | (1u << 16) | (5u << 12) | 0xFF4u, 0x3},
        {0x200AB5u | 1u << 24, live}, // 0x1A0 & 0xFF = 0xA0, sent as a 7-bit data byte 0x20
        {0x6407B5u | 1u << 24, live},
        {(129u << 24) | (1u << 16) | (5u << 12) | 0x84u, 0},
    };
    EXPECT_EQ(rec.sent, expected);

    rec.sent.clear();
    i->SendAllNotesOff();
    EXPECT_EQ(rec.sent, (std::vector<std::pair<uint32_t, uint32_t>>{{0x007BB5u | 1u << 24, live}}));

    // The recorder stays the port host, so this shows that the missing live output alone keeps
    // SendSetup quiet.
    SetMidiLiveOutput(nullptr);
    rec.sent.clear();
    i->SendSetup();
    EXPECT_TRUE(rec.sent.empty()) << "nothing is sent without the playback window";
}

TEST(MidiInstrumentTest, ColourByModeAndChannel) {
    Recorder rec;
    FakeStaff staff;
    CMidiInstrument i;
    i.SetChannel(9);
    EXPECT_EQ(i.GetColor(), 0x1009u) << "without a staff: the channel colour";
    i.AttachStaff(&staff, 2);
    // With a staff linked the mode picks the source: 0 gives 0, 1 gives the colour of voice 2
    // (0x2000 + 2), and 2 gives a value that the recorder does not supply.
    rec.coloring = 0;
    EXPECT_EQ(i.GetColor(), 0u);
    rec.coloring = 1;
    EXPECT_EQ(i.GetColor(), 0x2002u);
    rec.coloring = 2;
    EXPECT_EQ(i.GetColor(), 0x123456u);
}

TEST(MidiInstrumentTest, SetIdsPercussionAndLookUp) {
    FakeDocument doc;
    CMidiInstrumentSet set(&doc);
    CMidiInstrument* a = set.CreateInstrument();
    EXPECT_EQ(a->GetId(), 1);
    CMidiInstrument* added = set.AddInstrument(std::make_unique<CMidiInstrument>());
    EXPECT_EQ(added->GetId(), 2) << "an instrument without an id takes the next one";
    EXPECT_EQ(added->GetSet(), &set);
    added->SetChannel(6);
    EXPECT_EQ(set.FindByChannel(6), added);
    EXPECT_EQ(set.FindByChannel(7), nullptr);
    EXPECT_EQ(set.FindById(1), a);

    CMidiInstrument* perc = set.GetPercussionInstrument();
    // A second call has to find the first instrument again. A new one would also upset the counts
    // below: a, added and perc make 3, and one deletion leaves 2.
    EXPECT_EQ(set.GetPercussionInstrument(), perc);
    EXPECT_EQ(perc->GetName(), "Percussion");
    EXPECT_TRUE(perc->IsPercussion());
    EXPECT_EQ(perc->GetProgram(), 0);
    EXPECT_EQ(perc->GetTransposition(), 0);
    EXPECT_EQ(perc->GetDisplayName(), "") << "a percussion instrument shows no program name";

    // The set keeps a pointer to the solo instrument, so deleting that instrument has to end the
    // solo or the pointer would dangle.
    set.SetSolo(added);
    set.DeleteInstrument(added);
    EXPECT_EQ(set.GetSolo(), nullptr);
    EXPECT_EQ(set.GetCount(), 2);
    CMidiInstrumentSet other;
    set.DeleteInstrument(other.CreateInstrument());
    EXPECT_EQ(set.GetCount(), 2);

    // The clone keeps the id but belongs to no set. Its percussion flag is its own, so it needs
    // neither set nor staff to answer.
    std::unique_ptr<CMidiInstrument> clone = perc->CloneResolved();
    EXPECT_EQ(clone->GetId(), perc->GetId());
    EXPECT_EQ(clone->GetSet(), nullptr);
    EXPECT_TRUE(clone->GetOwnPercussion());
    EXPECT_EQ(clone->GetName(), "Percussion");
}

TEST(MidiInstrumentTest, UpdateChannelsSortsAndAllocatesOnlyAfterAChange) {
    Recorder rec;
    FakeDocument doc;
    // The staves outlive the instruments that link to them.
    FakeStaff first, second;
    CMidiInstrumentSet set(&doc);
    first.index = 0;
    second.index = 1;
    CMidiInstrument* loose = set.CreateInstrument();
    CMidiInstrument* secondVoice1 = set.CreateInstrument();
    CMidiInstrument* firstVoice3 = set.CreateInstrument();
    CMidiInstrument* firstVoice0 = set.CreateInstrument();
    secondVoice1->AttachStaff(&second, 1);
    firstVoice3->AttachStaff(&first, 3);
    firstVoice0->AttachStaff(&first, 0);

    // Creating instruments and linking them to staves does not count as a change. The result is
    // true even without an allocation, so it means "not blocked" and not "updated".
    EXPECT_TRUE(set.UpdateChannels());
    EXPECT_TRUE(rec.allocations.empty()) << "nothing changed";

    // The mark is set by crossing between 0 and 1 uses in either direction. At the end the count
    // goes 2, 1, 0, and one more decrement leaves it at 0.
    loose->IncrementUseCount();
    EXPECT_TRUE(loose->IsChanged());
    loose->IncrementUseCount();
    // This instrument has not changed itself: one registered instrument holds up the whole set.
    // The mark on loose has to survive, so that the next call still does the work.
    rec.registered[firstVoice0] = 1;
    EXPECT_FALSE(set.UpdateChannels()) << "an instrument in live use blocks the update";
    EXPECT_TRUE(loose->IsChanged()) << "and nothing changes";
    rec.registered.clear();

    EXPECT_TRUE(set.UpdateChannels());
    EXPECT_FALSE(loose->IsChanged());
    ASSERT_EQ(rec.allocations.size(), 1u);
    EXPECT_EQ(rec.allocations[0], &doc.midi);
    // The expected order is by staff index, then by voice, with the instrument that has no staff
    // last, although it was created first.
    std::vector<CMidiInstrument*> order;
    for (int32_t n = 0; n < set.GetCount(); ++n)
        order.push_back(set.GetAt(n));
    EXPECT_EQ(order, (std::vector<CMidiInstrument*>{firstVoice0, firstVoice3, secondVoice1, loose}));

    loose->DecrementUseCount();
    EXPECT_FALSE(loose->IsChanged()) << "2 to 1 crosses nothing";
    loose->DecrementUseCount();
    loose->DecrementUseCount();
    EXPECT_EQ(loose->GetUseCount(), 0);
    EXPECT_TRUE(loose->IsChanged());
}

TEST(MidiInstrumentTest, ChangeProgramGoesThroughTheStaff) {
    FakeDocument doc;
    FakeStaff staff;
    CMidiInstrument i;
    i.AttachStaff(&staff, 1);
    // The instrument has no program of its own, and 41 is what the template gives: the comparison
    // uses the resolved value.
    i.ChangeProgram(doc.recorder, 41);
    EXPECT_TRUE(staff.changes.empty()) << "the same program changes nothing";
    i.ChangeProgram(doc.recorder, 12);
    EXPECT_EQ(staff.changes, (std::vector<std::pair<int32_t, int32_t>>{{1, 12}}));
    // A nesting of 0 shows that an undo step opened on the way has been closed again.
    EXPECT_EQ(doc.recorder.GetNesting(), 0);
}

TEST(MidiInstrumentTest, ModelCreatesLockedChannelInstruments) {
    CMidi midi;
    EXPECT_EQ(midi.CreateInstrumentOnChannel(2), nullptr) << "no set, no instrument";
    CMidiInstrumentSet set;
    set.SetModel(&midi);
    midi.SetOwnInstrumentSet(&set);
    // Channel 9, counted from 0, is the General MIDI drum channel, so the new instrument is
    // percussion without being told.
    CMidiInstrument* drums = midi.CreateInstrumentOnChannel(9);
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(drums->GetChannel(), 9);
    EXPECT_TRUE(drums->IsChannelLocked());
    EXPECT_TRUE(drums->IsPercussion());
    EXPECT_EQ(set.GetModel(), &midi);
}

} // namespace
