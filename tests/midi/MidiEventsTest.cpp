/*
 * Checks the MIDI event model from the byte stream up to whole tracks: how numbers and chunks are
 * read and written, how events pack messages and write file bytes, how a measure orders its
 * events, and how ties, signatures, time texts and iterators behave across columns. For measures
 * and tracks a Grid supplies four 4/4 columns of 480 ticks, 120 a quarter. Events are added at
 * times counted from the start of a column and read back as absolute ticks, statuses or bytes.
 * Written and Statuses turn events into plain values that can be compared in one step.
 */
#include "tests/support/MidiGrid.h"
#include "tests/undo/FakeDocument.h"

#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiEvent.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiIterator.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace bvtest;
using Bytes = std::vector<uint8_t>;

namespace {

// Gives the event's file bytes from its status byte on, without the delta time that stands before
// an event in a track. A zero delta does appear inside the result where one event writes two
// messages.
Bytes Written(const CMidiTrackEvent& event) {
    CMidiByteStream stream;
    EXPECT_TRUE(event.WriteToFile(stream, 0));
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Takes the bytes up to the stream's size, whatever its current position is.
Bytes Data(const CMidiByteStream& stream) {
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST(MidiByteStreamTest, VariableLengthQuantitiesAndChunks) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    // Seven bits go into a byte, highest group first, and bit 7 says that more follow: 128 is 1 <<
    // 7, so 0x81 0x00, and 0x2000 is 64 << 7, so 0xC0 0x00. The last value fills four bytes, the
    // longest form accepted.
    for (const Case& c : {Case{0, {0x00}}, Case{127, {0x7F}}, Case{128, {0x81, 0x00}},
                          Case{0x2000, {0xC0, 0x00}}, Case{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}}) {
        CMidiByteStream out;
        ASSERT_TRUE(out.WriteVarLen(c.value));
        EXPECT_EQ(Data(out), c.bytes) << c.value;
        CMidiByteStream in(int32_t(c.bytes.size()), c.bytes.data());
        uint32_t back = 0;
        ASSERT_TRUE(in.ReadVarLen(back));
        EXPECT_EQ(back, c.value);
    }
    // The value is 1 << 14 = 0x4000, read through a middle byte that carries nothing but its
    // continuation bit.
    const Bytes twoBytes = {0x81, 0x80, 0x00};
    CMidiByteStream in(3, twoBytes.data());
    uint32_t value = 0;
    ASSERT_TRUE(in.ReadVarLen(value));
    EXPECT_EQ(value, 0x4000u);
    // Five bytes, or bytes that run out, are refused without moving.
    const Bytes tooLong = {0x80, 0x80, 0x80, 0x80, 0x01};
    CMidiByteStream longer(5, tooLong.data());
    EXPECT_FALSE(longer.ReadVarLen(value));
    EXPECT_EQ(longer.GetPosition(), 0);
    const Bytes cut = {0x81, 0x80};
    CMidiByteStream shorter(2, cut.data());
    EXPECT_FALSE(shorter.ReadVarLen(value));
    EXPECT_EQ(shorter.GetPosition(), 0);

    // The chunk name and its length take eight bytes, so the limit of 9 set below leaves one byte.
    // That is too few for a 16-bit read, and the failed read leaves the byte in place.
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    CMidiByteStream chunks(int32_t(header.size()), header.data());
    uint32_t length = 0;
    EXPECT_FALSE(chunks.FindChunk("MTrk", length));
    EXPECT_EQ(chunks.GetPosition(), 0);
    EXPECT_TRUE(chunks.FindChunk("MThd", length));
    EXPECT_EQ(length, 6u);
    // A read limit bounds every read.
    chunks.SetReadLimit(9);
    uint32_t word = 0;
    EXPECT_FALSE(chunks.ReadInt16BE(word));
    EXPECT_EQ(chunks.Remaining(), 1);
}

// Shrinking from 1000 to 600 keeps the block and its capacity, while 400 replaces it with a
// smaller one. Position 500 is picked between the two sizes: it still fits in 600 but has to be
// pulled back to 400. A read there is at the end and gives 0, and a size of 0 gives up the block.
TEST(MidiByteStreamTest, ResizeKeepsOrReplacesTheBlock) {
    CMidiByteStream stream;
    ASSERT_TRUE(stream.Resize(1000));
    stream.SetPosition(500);
    ASSERT_TRUE(stream.Resize(600));
    EXPECT_EQ(stream.GetCapacity(), 1000);
    ASSERT_TRUE(stream.Resize(400));
    EXPECT_EQ(stream.GetCapacity(), 400);
    EXPECT_EQ(stream.GetPosition(), 400);
    EXPECT_EQ(stream.ReadInt32LE(), 0);
    ASSERT_TRUE(stream.Resize(0));
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetData(), nullptr);
}

TEST(MidiEventTest, ChannelEventsPackAndWrite) {
    CMidiInstrumentSet set;
    CMidiInstrument* instrument = set.CreateInstrument();
    instrument->SetChannel(2);
    instrument->SetPort(1);

    CMidiControlEvent volume(1);
    volume.SetInstrument(instrument);
    // The data byte of controller 7 becomes the upper seven bits of a 14-bit value: 100 << 7 =
    // 12800.
    const Bytes fileBytes = {7, 100};
    CMidiByteStream in(2, fileBytes.data());
    ASSERT_TRUE(volume.ReadFromFile(in));
    EXPECT_EQ(volume.GetValue(), 12800);
    // From the top byte down, the packed message holds the port, the second data byte, the first
    // one, and the status joined with the channel.
    EXPECT_EQ(volume.GetPackedMessage(1), 0x01000000u | 0xB2u | 7u << 8 | 100u << 16);
    EXPECT_EQ(volume.GetMessageCount(), 1);
    volume.SetLsb(5);
    EXPECT_EQ(volume.GetValue(), 12805);
    // Message 2 carries the lower seven bits on controller 7 + 32 = 39. The mask drops the port
    // byte.
    EXPECT_EQ(volume.GetPackedMessage(2) & 0xFFFFFF, 0xB2u | 39u << 8 | 5u << 16);
    EXPECT_EQ(volume.GetPackedMessage(-1), 0u);
    // The LSB goes to the file as its own message, so that a round trip keeps it.
    EXPECT_EQ(Written(volume), (Bytes{0xB2, 7, 100, 0x00, 0xB2, 39, 5}));

    CMidiControlEvent pedal(2);
    // Without an instrument the channel is 0, hence 0xB0. Controller 64 has a plain seven-bit
    // value that is sent unshifted, and an MSB of 3 reads back as 0.
    pedal.SetController(64);
    pedal.SetValue(127);
    EXPECT_EQ(pedal.GetPackedMessage(1) & 0xFFFFFF, 0xB0u | 64u << 8 | 127u << 16);
    pedal.SetMsb(3);
    EXPECT_EQ(pedal.GetValue(), 0);

    struct Bend {
        int32_t bend;
        uint8_t lsb, msb;
    };
    // Files hold bend + 8192 in two seven-bit bytes, the low one first: 0 becomes 0x2000, thus
    // 0x00 0x40, and 8191 becomes 0x3FFF. Reading takes the 8192 off again.
    for (const Bend& b : {Bend{0, 0x00, 0x40}, Bend{-8192, 0, 0}, Bend{8191, 0x7F, 0x7F}}) {
        CMidiPitchBend event(3);
        event.SetBend(b.bend);
        EXPECT_EQ(Written(event), (Bytes{0xE0, b.lsb, b.msb})) << b.bend;
        CMidiPitchBend back(4);
        const Bytes data = {b.lsb, b.msb};
        CMidiByteStream stream(2, data.data());
        ASSERT_TRUE(back.ReadFromFile(stream));
        EXPECT_EQ(back.GetBend(), b.bend);
    }

    // A key of 120 transposed by an octave is written as 127 and kept as 120.
    CMidiInstrument* high = set.CreateInstrument();
    high->SetTransposition(12);
    CMidiKeyPressure key(5);
    key.SetInstrument(high);
    key.SetKey(120);
    key.SetPressure(9);
    EXPECT_EQ(Written(key), (Bytes{0xA0, 127, 9}));
    EXPECT_EQ(key.GetKey(), 120);

    CMidiProgramChange automatic(6);
    automatic.SetAutomatic(true);
    EXPECT_EQ(automatic.GetProgram(), 0);
    EXPECT_EQ(instrument->GetUseCount(), 1);
    volume.SetInstrument(instrument);
    EXPECT_EQ(instrument->GetUseCount(), 1) << "the same instrument counts once";
    // Data bytes that are missing fail the read.
    CMidiByteStream empty;
    EXPECT_FALSE(CMidiControlEvent(7).ReadFromFile(empty));
    EXPECT_FALSE(CMidiProgramChange(8).ReadFromFile(empty));
}

// A meta event writes 0xFF, its type, the length of its body and the body. The width of a number
// depends on its type: two bytes for the sequence number, one for the channel prefix.
TEST(MidiEventTest, MetaEventsWriteTheirBodies) {
    EXPECT_EQ(Written(CMidiMetaNumber(1, kMetaSequenceNumber)), (Bytes{0xFF, 0x00, 0x02, 0, 0}));
    EXPECT_EQ(Written(CMidiMetaNumber(1, kMetaChannelPrefix)), (Bytes{0xFF, 0x20, 0x01, 0}));
    // The body starts with the numerator and then the denominator as a power of two, so 4 and 2
    // stand for 4/4.
    EXPECT_EQ(Written(CMidiTimeSignature(1)), (Bytes{0xFF, 0x58, 0x04, 0x04, 0x02, 0x78, 0x08}));
    CMidiTempo tempo(1);
    // 0x07A120 is 500000 microseconds a quarter, and 60000000 / 500000 = 120 beats a minute. A
    // tempo of 0 gives 0 instead of a division by it.
    EXPECT_EQ(tempo.GetData(), (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(tempo.GetBpm(), 120);
    EXPECT_EQ(TempoToBpm(0), 0);

    CMidiMetaKeySignature key(1);
    // The first byte is signed and held to -7..7: 0xF0 is -16 and becomes -7, and 9 becomes 7. The
    // mode is held to 1 in the same way, here from 5.
    key.SetData({0xF0, 0x00});
    EXPECT_EQ(key.GetCount(), -7);
    key.SetData({0x09, 0x05});
    EXPECT_EQ(key.GetCount(), 7);
    EXPECT_EQ(key.GetMode(), 1);

    CMidiSysCommon common(1);
    const Bytes packet = {0xF2, 0x05};
    CMidiByteStream in(2, packet.data());
    ASSERT_TRUE(common.ReadData(2, in));
    EXPECT_EQ(common.GetMessageKind(), 0xF2);
    // The packet is wrapped in 0xF7 and its length, because a file has no event form of its own
    // for such system messages.
    EXPECT_EQ(Written(common), (Bytes{0xF7, 0x02, 0xF2, 0x05}));

    CMidiInstrumentSet set;
    CMidiInstrument* drums = set.CreateInstrument();
    drums->SetChannel(9);
    CMidiInstrumentNameText name(1);
    name.SetInstrument(drums);
    name.SetText("Kit");
    // The name is led by a channel prefix for channel 9 and a zero delta, so that a reader can
    // tell which channel it belongs to.
    EXPECT_EQ(Written(name), (Bytes{0xFF, 0x20, 0x01, 0x09, 0x00, 0xFF, 0x04, 0x03, 'K', 'i', 't'}));
    // Texts are Windows-1252 in files.
    CMidiMetaText text(1, kMetaText);
    text.SetText("d\xC3\xA9j\xC3\xA0");
    EXPECT_EQ(text.GetData(), (Bytes{'d', 0xE9, 'j', 0xE0}));

    EXPECT_EQ(GetMetaTypeName(0x7F), "# Sequencer Specyfic");
    EXPECT_EQ(GetMetaTypeName(0x7E), "# Undefined");
    EXPECT_EQ(GetSystemMessageName(0xF2), "Song Position");
    CMidiByteStream shortTempo;
    EXPECT_FALSE(CMidiTempo(2).ReadData(2, shortTempo));
}

struct Grid : bvtest::MidiGrid {
    // The times are set before AddEvent because the measure picks the event's place by them. They
    // replace the time a note was constructed with. The measure takes ownership, and the pointer
    // returned is good while the event lives.
    template <typename T> T* Add(int column, std::unique_ptr<T> event, int32_t time) {
        event->SetTimes(time, time);
        return static_cast<T*>(Measure(column)->AddEvent(std::move(event)));
    }
};

// Puts controller and value into one number, controller * 1000 + value, so that two controller
// changes can be told apart: pedal on is 64 * 1000 + 127 = 64127, and controller 7 at 5 << 7 = 640
// gives 7640. Other events are shown by their status byte.
std::vector<int32_t> Statuses(const CMidiMeasure* measure) {
    std::vector<int32_t> statuses;
    for (const auto& e : measure->GetEvents())
        statuses.push_back(e->GetStatus() == kStatusControl
                               ? e->GetSubType() * 1000 + static_cast<CMidiControlEvent*>(e.get())->GetValue()
                               : e->GetStatus());
    return statuses;
}

TEST(MidiEventTest, MeasureKeepsEventOrder) {
    Grid g;
    auto note = std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 62, 80, 100, 20);
    auto eot = std::make_unique<CMidiMetaEOT>(g.doc.midi.NewObjectId());
    // The end of track goes in first, so the events added later at tick 100 must find their places
    // in front of it. Pedal on is likewise added before pedal off, against the order expected.
    g.Add(0, std::move(eot), 100);
    g.Add(0, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60, 80, 80, 20), 80);
    g.Add(0, std::move(note), 100);
    auto pedalOn = std::make_unique<CMidiControlEvent>(1);
    pedalOn->SetController(64);
    pedalOn->SetValue(127);
    auto pedalOff = std::make_unique<CMidiControlEvent>(2);
    pedalOff->SetController(64);
    g.Add(0, std::move(pedalOn), 100);
    g.Add(0, std::move(pedalOff), 100);
    auto volumeA = std::make_unique<CMidiControlEvent>(3);
    volumeA->SetController(7);
    volumeA->SetValue(5 << 7);
    auto volumeB = std::make_unique<CMidiControlEvent>(4);
    volumeB->SetController(7);
    volumeB->SetValue(2 << 7);
    g.Add(0, std::move(volumeA), 100);
    g.Add(0, std::move(volumeB), 100);
    // At 100: the earlier note's end first, pedal off before pedal on, controller 7 changes as they came,
    // the end of track last at its tick (the later note ends at 120).
    EXPECT_EQ(Statuses(g.Measure(0)),
              (std::vector<int32_t>{0x90, 0x80, 0x90, 64000, 64127, 7640, 7256, 0xFF, 0x80}));
}

// Events that come in time order land where AddEvent puts them when the search starts at the one added
// before: many notes on one tick, notes of no length, ends that fall on later notes' ticks, a program
// change and the pedal among them, and an event earlier than the hint.
TEST(MidiEventTest, AddingInTimeOrderFindsAddEventsPlace) {
    struct Step {
        int32_t time;
        int32_t kind; // 0 note of `length` ticks, 1 program change, 2 pedal at `length`
        int32_t length;
    };
    const std::vector<Step> steps = {{0, 1, 0},   {0, 0, 120},   {0, 0, 0},   {0, 0, 120}, {0, 2, 127},
                                     {0, 0, 40},  {40, 0, 80},   {40, 0, 0},  {40, 2, 0},  {120, 0, 0},
                                     {120, 1, 0}, {120, 0, 360}, {30, 0, 10}, {200, 0, 0}, {200, 0, 280}};
    Grid g;
    // Fills one measure through AddEvent and another through the hint from the same steps, so that
    // the plain search serves as the model for the short one.
    auto fill = [&](CMidiMeasure* measure, bool inOrder) {
        const CMidiTrackEvent* hint = nullptr;
        for (const Step& step : steps) {
            std::unique_ptr<CMidiTrackEvent> event;
            if (step.kind == 0) {
                event = std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60 + step.length % 7, 80,
                                                    step.time, step.length);
            } else if (step.kind == 1) {
                event = std::make_unique<CMidiProgramChange>(g.doc.midi.NewObjectId());
            } else {
                auto pedal = std::make_unique<CMidiControlEvent>(g.doc.midi.NewObjectId());
                pedal->SetController(64);
                pedal->SetValue(step.length);
                event = std::move(pedal);
            }
            event->SetTimes(step.time, step.time);
            // The event just added becomes the hint for the next one; the first call passes null.
            // The step at 30 follows steps at 120, so it has to be placed before its hint.
            hint = inOrder ? measure->AddEventInTimeOrder(std::move(event), hint)
                           : measure->AddEvent(std::move(event));
        }
    };
    fill(g.Measure(0), false);
    fill(g.Measure(1), true);
    auto listing = [](const CMidiMeasure* measure) {
        std::vector<std::pair<int32_t, int32_t>> out;
        // out.size() is read before the pair is appended, so it is the index of the event at hand.
        for (const auto& e : measure->GetEvents())
            out.emplace_back(e->GetTime(), Statuses(measure)[out.size()]);
        return out;
    };
    ASSERT_EQ(g.Measure(1)->GetEventCount(), g.Measure(0)->GetEventCount());
    EXPECT_EQ(listing(g.Measure(1)), listing(g.Measure(0)));
    EXPECT_TRUE(g.Measure(1)->IsInTimeOrder());
}

// The length is spread over a chain with one note a measure, and the end event belongs to the last
// link. Changing the chain therefore has to move, create or drop end events, which the steps below
// follow.
TEST(MidiEventTest, TiedNotesShareOneEndEvent) {
    Grid g;
    CMidiNote* note = g.Add(0, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60, 90, 400, 0), 400);
    ASSERT_NE(note->GetEndEvent(), nullptr);
    // 400 + 1000 ticks over measures of 480: 80 in the first, 480 in the second and third, 0 left.
    ASSERT_TRUE(g.track->SetNoteDuration(note, 1000));
    CMidiNote* second = note->GetTieNext();
    ASSERT_NE(second, nullptr);
    CMidiNote* third = second->GetTieNext();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetTieNext(), nullptr);
    // 480 - 400 = 80 ticks fit in the first measure. The third note takes the rest, 1000 - 80 -
    // 480 = 440, and so ends at 440 from the start of its column.
    EXPECT_EQ(note->GetDuration(), 80);
    EXPECT_EQ(second->GetMeasure(), g.Measure(1));
    EXPECT_EQ(third->GetDuration(), 440);
    EXPECT_EQ(note->GetTiedDuration(0), 1000);
    EXPECT_EQ(note->GetEndEvent(), nullptr);
    EXPECT_EQ(second->GetEndEvent(), nullptr);
    ASSERT_NE(third->GetEndEvent(), nullptr);
    EXPECT_EQ(third->GetEndEvent()->GetMeasure(), g.Measure(2));
    EXPECT_EQ(third->GetEndEvent()->GetTime(), 440);
    // Cutting the tie gives the second note an end of its own.
    second->SetTieNext(nullptr);
    ASSERT_NE(second->GetEndEvent(), nullptr);
    // The note fills its measure, so its end stands at 480, the very end of that measure, and not
    // at 0 of the next.
    EXPECT_EQ(second->GetEndEvent()->GetTime(), 480);
    // Shorter again: the continuation is dropped.
    ASSERT_TRUE(g.track->SetNoteDuration(note, 50));
    EXPECT_EQ(note->GetTieNext(), nullptr);
    ASSERT_NE(note->GetEndEvent(), nullptr);
    EXPECT_EQ(note->GetEndEvent()->GetTime(), 450);

    // The octave is pitch / 12, counted from 0: 60 / 12 = 5 gives C-5, and 127 = 10 * 12 + 7 gives
    // G-10.
    EXPECT_EQ(MidiPitchName(60), "C-5");
    EXPECT_EQ(MidiPitchName(61), "C#-5");
    EXPECT_EQ(MidiPitchName(0), "C-0");
    EXPECT_EQ(MidiPitchName(127), "G-10");
    CMidiNote packed(1, 64, 100, 0, 10);
    packed.SetOffVelocity(20, false);
    // Message -1 is the note-off, with its velocity in the third byte. The file bytes of the note
    // itself hold the note-on alone.
    EXPECT_EQ(packed.GetPackedMessage(-1) >> 16 & 0x7F, 20u);
    EXPECT_EQ(Written(packed), (Bytes{0x90, 64, 100}));
    // A zero-length note at the very end of its measure is left out.
    CMidiNote* atEnd = g.Add(3, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 50, 1, 0, 0), 480);
    EXPECT_FALSE(atEnd->IsIncluded(0));
    // The same kind of note at time 0 is included, so it is the place at the end of the measure
    // that leaves the other one out, not the missing length.
    CMidiNote* atStart = g.Add(3, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 50, 1, 0, 0), 0);
    EXPECT_TRUE(atStart->IsIncluded(0));
}

TEST(MidiEventTest, TrackCountsInstrumentsAndFindsEvents) {
    Grid g;
    CMidiInstrument* piano = g.set.CreateInstrument();
    auto note = std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60, 90, 0, 10);
    note->SetInstrument(piano);
    g.Add(1, std::move(note), 10);
    auto program = std::make_unique<CMidiProgramChange>(g.doc.midi.NewObjectId());
    program->SetInstrument(piano);
    // Column 2 starts at 2 * 480 = 960, the tick that the searches below expect for this event.
    CMidiProgramChange* added = g.Add(2, std::move(program), 0);
    EXPECT_EQ(g.track->CountInstrumentUses(piano), 2);
    EXPECT_EQ(g.track->CountNoteOns(piano), 1);
    EXPECT_EQ(g.track->GetInitialInstrument(), piano);
    // Searching across measures: the last program change before the first tick of a later measure.
    EXPECT_EQ(g.track->FindEventBefore(1440, kStatusProgram, 0), added);
    // This search needs the exact tick, so 961 finds nothing, whereas FindEventBefore goes back
    // through earlier measures.
    EXPECT_EQ(g.track->FindEventAtTick(960, kStatusProgram, 0), added);
    EXPECT_EQ(g.track->FindEventAtTick(961, kStatusProgram, 0), nullptr);
    // The note is over at 480 + 10 + 10 = 500, so the program change at 960 is the last thing in
    // the track.
    EXPECT_EQ(g.track->GetLastUsedTick(), 960);
    g.track->ComputePitchRange();
    EXPECT_EQ(g.track->GetLowestPitch(), 60);
    // Taking the event out gives back its use of the instrument and leaves the links between the
    // measures as they were.
    added->DetachFromMeasure(true);
    EXPECT_EQ(g.track->CountInstrumentUses(piano), 1);
    EXPECT_EQ(g.Measure(2)->GetNext(), g.Measure(3));
    EXPECT_EQ(g.Measure(2)->GetPrevious(), g.Measure(1));

    g.track->SetEndOfTrack(1920);
    ASSERT_NE(g.track->GetEndOfTrack(), nullptr);
    EXPECT_EQ(g.track->GetEndOfTrack()->GetMeasure(), g.Measure(3)) << "the very end of the last column";
    g.track->GetEndOfTrack()->DetachFromMeasure(true);
    EXPECT_EQ(g.track->GetEndOfTrack(), nullptr);

    auto name = std::make_unique<CMidiTrackNameText>(g.doc.midi.NewObjectId());
    name->SetText("Lead");
    g.Add(0, std::move(name), 0);
    EXPECT_EQ(g.track->GetName(), "Lead");
    EXPECT_EQ(g.track->FormatCaption(false), "1: Lead");
    g.part->SetName("Piano");
    // With a second part in the document the track's caption has to name its part too; before that
    // the track number was enough.
    g.doc.midi.CreatePart(1);
    EXPECT_EQ(g.track->FormatCaption(false), "Part  1, Track  1: Lead");
    EXPECT_EQ(g.part->FormatCaption(false), "Score Part  1: Piano");
}

TEST(MidiEventTest, TimeSignatureColumnsAndKeySignatures) {
    Grid g;
    CMidiSystem* second = g.part->GetSystem(1);
    // Columns 1 to 3 shrink from 480 to 3 * 120 = 360 ticks, which moves the start of the columns
    // after this one.
    second->SetTimeSignature(3, 4, 24, 8);
    ASSERT_NE(second->GetTimeSignatureEvent(), nullptr);
    EXPECT_EQ(g.part->GetSystem(3)->GetNumerator(), 3) << "following columns take it";
    EXPECT_EQ(g.part->GetSystem(2)->GetTimeSignatureEvent(), nullptr);
    EXPECT_EQ(g.part->GetSystem(2)->GetStartTick(), 480 + 360);
    EXPECT_EQ(Written(*second->GetTimeSignatureEvent()), (Bytes{0xFF, 0x58, 4, 3, 2, 24, 8}));

    int32_t slot = g.track->GetIndex();
    g.part->GetSystem(0)->SetKeySignature(slot, -2, 0);
    // The key differs from the -2 in force since column 0, so it needs an event. Setting -2 here
    // afterwards takes the event away again.
    g.part->GetSystem(2)->SetKeySignature(slot, 3, 1);
    EXPECT_EQ(g.Measure(2)->GetEventCount(), 1);
    g.part->GetSystem(2)->SetKeySignature(slot, -2, 0);
    EXPECT_EQ(g.Measure(2)->GetEventCount(), 0) << "a key equal to the one before is redundant";
}

TEST(MidiTimeTest, TimeTextTable) {
    Grid g;
    struct Case {
        int32_t tick;
        const char* text;
    };
    // Measures and beats count from 1, ticks from 0 in four digits: 1000 = 2 * 480 + 40 gives
    // 3:1:0040, and 479 = 3 * 120 + 119 gives 1:4:0119. 5000 lies past the last column and is
    // counted on in 4/4: 10 * 480 + 120 + 80.
    for (const Case& c : {Case{0, "1:1:0000"}, Case{1000, "3:1:0040"}, Case{479, "1:4:0119"},
                          Case{480, "2:1:0000"}, Case{5000, "11:2:0080"}}) {
        EXPECT_EQ(g.part->FormatTime(c.tick, 0), c.text) << c.tick;
        EXPECT_EQ(g.part->ParseTime(c.text, 0), c.tick) << c.text;
    }
    struct Parse {
        const char* text;
        int32_t mode;
        int32_t tick;
    };
    // Mode 0 wants at least measure and beat, takes absent ticks as 0 and refuses measure 0. A
    // beat past the measure runs on, so 3:5:0 is 960 + 4 * 120 = 1440. Mode 1 reads a plain tick
    // number up to the first other character and gives -1 when no digit leads.
    for (const Parse& p : {Parse{"3:1:40", 0, 1000}, Parse{"0:1:0", 0, -1}, Parse{"3:5:0", 0, 1440},
                           Parse{"2:1", 0, 480}, Parse{"7", 0, -1}, Parse{"1000", 1, 1000},
                           Parse{"abc", 1, -1}, Parse{"12abc", 1, 12}, Parse{"0", 1, 0}}) {
        EXPECT_EQ(g.part->ParseTime(p.text, p.mode), p.tick) << p.text;
    }
    EXPECT_EQ(g.part->FormatTime(1000, 1), "1000");

    // A column of three 3/4 measures (a multi-measure rest) followed by 4/4.
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* rest = part->AddSystem(true);
    part->AddSystem(true);
    // A signature carries over to the columns after it, so the 4/4 of the second column has to be
    // set after this one.
    rest->SetTimeSignature(3, 4, 24, 8);
    part->GetSystem(1)->SetTimeSignature(4, 4, 24, 8);
    rest->SetMeasureCount(3);
    EXPECT_EQ(part->GetSystem(1)->GetStartTick(), 1080);
    // 1200 is 120 ticks past 1080, so beat 2 of measure 4. 500 is 360 + 120 + 20, which lies in
    // the second of the three measures of the rest.
    EXPECT_EQ(part->FormatTime(1200, 0), "4:2:0000");
    EXPECT_EQ(part->ParseTime("4:2:0", 0), 1200);
    EXPECT_EQ(part->FormatTime(500, 0), "2:2:0020");
    EXPECT_EQ(part->ParseTime("2:2:20", 0), 500);
    // SplitTime and JoinTime count from 0, unlike the texts: measure 4, beat 2 is 3 and 1 here.
    int32_t m, b, t;
    doc.midi.SplitTime(1200, m, b, t);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(doc.midi.JoinTime(3, 1, 0), 1200);
    EXPECT_EQ(doc.midi.GetMeasureCount(), 4);

    // A started measure counts; an end on a measure line does not.
    FakeDocument empty;
    EXPECT_EQ(empty.midi.GetMeasureCount(), 0);
    EXPECT_EQ(empty.midi.FormatTime(100), "");
}

TEST(MidiTimeTest, ArithmeticInSixtyFourBits) {
    // 2000000000 / 480 quarters of 500 ms make 2083333333 with the fraction dropped. The product
    // 2000000000 * 500000 is 10^15, far past 32 bits, though the result still fits in them. A
    // division of 0 ticks a quarter gives 0.
    EXPECT_EQ(TicksToMillisecondsAt(480, 2000000000, 500000), 2083333333);
    EXPECT_EQ(TicksToMillisecondsAt(120, 240, 500000), 1000);
    EXPECT_EQ(TicksToMillisecondsAt(0, 240, 500000), 0);
    CMidi model;
    model.EnsureInitialTempo();
    EXPECT_EQ(model.TicksToMilliseconds(120), 500);
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* column = part->AddSystem(true);
    // A whole note of a long chord: 40 whole notes in score units would wrap in 32 bits.
    EXPECT_EQ(column->ScoreDurationToTicks(40 * 4 * 43008), 40 * 4 * 120);
    // 43008 score units are one quarter, here 120 ticks, and the long chord above is 160 of them.
    EXPECT_EQ(column->TicksToScoreDuration(120), 43008);
}

TEST(MidiIteratorTest, FlatWalkMergesTracksInTimeOrder) {
    Grid g;
    CMidiTrack* first = g.part->GetFirstTrack();
    // The tempo goes to the part's first track while the notes go to g.track, so that both tracks
    // have an event at tick 480.
    auto tempo = std::make_unique<CMidiTempo>(g.doc.midi.NewObjectId());
    tempo->SetTimes(0, 0);
    g.part->GetSystem(1)->GetMeasureOfTrack(first)->AddEvent(std::move(tempo));
    CMidiNote* a = g.Add(0, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60, 90, 0, 10), 0);
    CMidiNote* b = g.Add(1, std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 62, 90, 0, 10), 0);

    CMidiFlatIterator walk(true, &g.doc.midi, false);
    // Reset leaves the walk in front of the first event, so Advance has to come before GetEvent.
    // With -1 no start tick is asked for, and the walk takes in everything from tick 0.
    walk.Reset(0, -1);
    EXPECT_TRUE(walk.IsBeforeStart());
    std::vector<std::pair<int32_t, int32_t>> seen;
    while (walk.Advance())
        seen.push_back({walk.GetCurrentTick(), walk.GetEvent()->GetStatus()});
    // At 480 the first track (smaller global number) before the second.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{
                        {0, 0x90}, {10, 0x80}, {480, 0xFF}, {480, 0x90}, {490, 0x80}}));
    EXPECT_TRUE(walk.IsAtEnd());

    CMidiTrackIterator track(true, g.track);
    // With a start tick, the first Advance gives the first event from there on and passes over the
    // note at 0 and its end. 100000 lies behind the last event, so nothing is left to give.
    track.Reset(0, 480);
    ASSERT_TRUE(track.Advance());
    EXPECT_EQ(track.GetEvent(), b);
    track.Reset(0, 100000);
    EXPECT_FALSE(track.Advance());
    CMidiTrackIterator back(false, g.track);
    // Backwards, -1 starts from the end of the track. The four steps are the end of b at 490, b
    // itself, the end of a at 10, and a.
    back.Reset(0, -1);
    ASSERT_TRUE(back.Advance());
    EXPECT_EQ(back.GetEvent()->GetStatus(), 0x80);
    ASSERT_TRUE(back.Advance());
    EXPECT_EQ(back.GetEvent(), b);
    ASSERT_TRUE(back.Advance());
    ASSERT_TRUE(back.Advance());
    EXPECT_EQ(back.GetEvent(), a);
    EXPECT_FALSE(back.Advance());
}

} // namespace

namespace {
// A file's note that ends inside its own measure takes its length where it stands (the reader's shortcut):
// the measure's events come out as when the length goes through SetNoteDuration, which takes the end event
// out and files it again. Events already at the end's tick, a note ending on the barline, and events filed
// between the note and its end are the cases where the place of the end could differ.
TEST(MidiEventTest, ANoteLengthenedWhereItStandsListsItsEndAsSetNoteDurationDoes) {
    struct Other {
        int32_t time;
        int kind; // 0 note of 10 ticks, 1 note still without length, 2 pedal
    };
    struct Case {
        int32_t time;
        int32_t length;
        std::vector<Other> others;
    };
    // The notes under test end at 480 at the latest, the end of their measure, as the shortcut
    // requires. The second and fourth end exactly there.
    const std::vector<Case> cases = {
        {0, 120, {{120, 0}, {120, 1}, {120, 2}}},
        {360, 120, {{400, 2}, {470, 0}}},
        {100, 20, {{100, 1}, {110, 0}, {120, 2}, {120, 1}, {110, 1}}},
        {0, 480, {{0, 1}, {480 - 10, 0}}},
    };
    for (const Case& c : cases) {
        // Builds the same measure from scratch for either route, so that two lists can differ only
        // by the way the length was given.
        auto listing = [&c](bool shortcut) {
            bvtest::MidiGrid g;
            CMidiMeasure* measure = g.Measure(0);
            auto added = [&](std::unique_ptr<CMidiTrackEvent> event, int32_t time) {
                event->SetTimes(time, time);
                return measure->AddEvent(std::move(event));
            };
            // The note goes in without a length and before the others, so its end has to find a
            // place among events that are already filed.
            auto* note = static_cast<CMidiNote*>(
                added(std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), 60, 90, c.time, 0), c.time));
            // Pitches rise from 61, apart from the note under test at 60, so that ends on the same
            // tick can be told apart.
            int pitch = 61;
            for (const Other& o : c.others) {
                if (o.kind == 2) {
                    auto pedal = std::make_unique<CMidiControlEvent>(g.doc.midi.NewObjectId());
                    pedal->SetController(64);
                    added(std::move(pedal), o.time);
                } else {
                    added(std::make_unique<CMidiNote>(g.doc.midi.NewObjectId(), pitch++, 90, o.time,
                                                      o.kind == 0 ? 10 : 0),
                          o.time);
                }
            }
            if (shortcut)
                note->SetDurations(c.length, c.length);
            else
                EXPECT_TRUE(g.track->SetNoteDuration(note, c.length));
            std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> out;
            for (const auto& e : measure->GetEvents()) {
                // An end event is listed with the pitch of the note that owns it, and an event
                // that belongs to no note gets -1.
                const CMidiTrackEvent* owner = e->GetStatus() == kStatusNoteOff
                                                   ? static_cast<CMidiDurationEndEvent*>(e.get())->GetOwner()
                                                   : e.get();
                const auto* played = dynamic_cast<const CMidiNote*>(owner);
                out.emplace_back(e->GetTime(), e->GetAltTime(), e->GetStatus(),
                                 played ? played->GetPitch() : -1);
            }
            // Checks that the length took effect on both routes; two lists that lack the end in
            // the same way would still compare equal.
            EXPECT_EQ(note->GetEndEvent() ? note->GetEndEvent()->GetTime() : -1, c.time + c.length);
            return out;
        };
        EXPECT_EQ(listing(true), listing(false)) << "note at " << c.time << " for " << c.length;
    }
}
} // namespace
