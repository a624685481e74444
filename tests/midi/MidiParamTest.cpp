/*
 * Checks how an event's properties are edited through parameter objects: text or a list choice
 * goes in and a number, string or bytes come out. The tests ask a note for a parameter by index,
 * or build one directly, and compare its value after good, partial and refused input. Editing a
 * parameter leaves the note as it was, and the display settings decide the text form, so a test
 * runs with its own settings owner.
 */
#include "tests/support/MidiGrid.h"

#include "midi/MidiEvent.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiParam.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <gtest/gtest.h>

using namespace bvtest;

namespace {

// The program's settings with their defaults, for one test.
struct ProgramSettings : IPropertiesOwner {
    // The previous owner has to be read before this object installs itself, or the destructor
    // would put back a pointer to the dying object.
    ProgramSettings() {
        previous = GetProgramOwner();
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    ~ProgramSettings() override { SetProgramOwner(previous); }
    IPropertiesOwner* previous = nullptr;
};

// A quarter note of velocity 64 on pitch 60 at the second beat of the second measure.
struct ParamFixture : MidiGrid {
    ProgramSettings settings;
    // Not owned: the measure takes the event over, and AddEvent returns the pointer kept here.
    CMidiNote* note;
    ParamFixture() {
        auto made = std::make_unique<CMidiNote>(doc.midi.NewObjectId(), 60, 64, 120, 120);
        note = static_cast<CMidiNote*>(Measure(1)->AddEvent(std::move(made)));
    }
};

TEST(MidiParamTest, VelocityAsPercentRoundsAndClamps) {
    ParamFixture f;
    f.settings.SetSettingInt(ProgSetting::kMidiVelocityDisplay, 0);
    auto velocity = f.note->CreateParam(5);
    ASSERT_NE(velocity, nullptr);
    // 64 of 127 is 50.4 percent, shown as 50. The way back loses a little: 50 percent of 127 is
    // 63.5, which becomes 63.
    EXPECT_EQ(velocity->GetText(), "50 %");
    ASSERT_TRUE(velocity->SetText("50"));
    EXPECT_EQ(static_cast<CMidiNumericParam&>(*velocity).GetValue(), 63);
    ASSERT_TRUE(velocity->SetText("150"));
    EXPECT_EQ(static_cast<CMidiNumericParam&>(*velocity).GetValue(), 127);
    // The reload reads the percentage text back.
    velocity->Reload();
    // Nothing was applied, so the note still holds 64; its text of 50 percent gives 63 in place of
    // the 127 above.
    EXPECT_EQ(static_cast<CMidiNumericParam&>(*velocity).GetValue(), 63);

    f.settings.SetSettingInt(ProgSetting::kMidiVelocityDisplay, 1);
    EXPECT_EQ(f.note->GetParamText(5, 0), "64");
}

TEST(MidiParamTest, TimesAndDurationsInMeasuresBeatsAndTicks) {
    ParamFixture f;
    auto time = f.note->CreateParam(2);
    ASSERT_NE(time, nullptr);
    // A measure has 480 ticks and a beat 120, so the note starts at 480 + 120 = 600.
    EXPECT_EQ(time->GetText(), "2:2:0000");
    ASSERT_TRUE(time->SetText("2"));
    EXPECT_EQ(static_cast<CMidiNumericParam&>(*time).GetValue(), 480) << "measure 2, beat 1, tick 0";
    EXPECT_FALSE(time->SetText("0:1:0")) << "measures count from 1";
    EXPECT_FALSE(time->SetText("abc"));

    // Lengths count from zero, unlike positions: 120 ticks are no measure and one beat.
    auto duration = f.note->CreateParam(3);
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->GetText(), "0:1:0000");
    ASSERT_TRUE(duration->SetText("1:0:0"));
    EXPECT_EQ(static_cast<CMidiNumericParam&>(*duration).GetValue(), 480);
    EXPECT_FALSE(duration->SetText("-1:0:0"));
    EXPECT_FALSE(duration->SetText("999999:0:0")) << "far past the timeline";

    f.settings.SetSettingInt(ProgSetting::kMidiTimeDisplay, 1);
    EXPECT_EQ(f.note->GetParamText(2, 0), "600");
    EXPECT_EQ(f.note->GetParamText(3, 0), "120");
}

TEST(MidiParamTest, NumbersStringsAndBytesParse) {
    ParamFixture f;
    CMidiNumericParam number(5, f.note, 7);
    // Leading digits count and the rest is dropped. A text without digits is refused and keeps the
    // 12, while a real 0 is accepted, and a number too large stops at the limit.
    EXPECT_TRUE(number.SetText("12abc"));
    EXPECT_EQ(number.GetValue(), 12);
    EXPECT_FALSE(number.SetText("abc"));
    EXPECT_EQ(number.GetValue(), 12);
    EXPECT_TRUE(number.SetText("0 "));
    EXPECT_EQ(number.GetValue(), 0);
    EXPECT_TRUE(number.SetText("99999999999"));
    EXPECT_EQ(number.GetValue(), INT32_MAX);

    CMidiHexDataParam hex({}, nullptr, 5);
    EXPECT_FALSE(hex.SetText("f0 7f")) << "lower-case digits are not offered";
    EXPECT_FALSE(hex.SetText("F07F")) << "a token of more than two digits";
    ASSERT_TRUE(hex.SetText("F0 7F"));
    EXPECT_EQ(hex.GetBytes(), (std::vector<uint8_t>{0xF0, 0x7F}));
    EXPECT_EQ(hex.GetText(), "F0 7F ");

    for (auto [max, expected] : {std::pair{3, "abc"}, std::pair{-1, "abcdef"}}) {
        CMidiStringParam text("", nullptr, 5, {}, max);
        text.SetText("abcdef");
        EXPECT_EQ(text.GetText(), expected);
    }
}

TEST(MidiParamTest, ListsSelectAndReadBack) {
    ParamFixture f;
    // The list starts at seven flats, so the value is the index less 7: index 5 gives -2.
    CMidiKeySignatureParam key(0, nullptr, 5);
    EXPECT_EQ(key.GetListItems().front(), "7 b");
    key.ReadListIndex(5);
    EXPECT_EQ(key.GetValue(), -2);
    key.ReadListIndex(7);
    EXPECT_EQ(key.GetValue(), 0);
    EXPECT_EQ(key.GetText(), "C");

    // The index is the exponent of two: 8 is at 3, and index 4 gives 16.
    CMidiMetrumDenominator denominator(8, nullptr, 6);
    EXPECT_EQ(denominator.GetListSelection(), 3);
    denominator.ReadListIndex(4);
    EXPECT_EQ(denominator.GetValue(), 16);
    denominator.ReadListIndex(40);
    EXPECT_EQ(denominator.GetValue(), 64) << "an item past the list stays in range";

    // The list starts at the highest pitch, so index and pitch add up to 127: pitch 60 is at 67.
    // Index 200 would give -73 and is held at 0.
    CMidiPitchParam pitch(60, f.note, 4);
    EXPECT_EQ(pitch.GetListItems().front(), "G-10");
    EXPECT_EQ(pitch.GetListSelection(), 67);
    EXPECT_FALSE(pitch.ReadEditText("C-5")) << "pitches are chosen from the list";
    pitch.ReadListIndex(200);
    EXPECT_EQ(pitch.GetValue(), 0);

    CMidiChannelParam channel(20, f.note, 1);
    EXPECT_EQ(channel.GetValue(), 15);
    EXPECT_EQ(channel.GetListItems().size(), 16u);
}

TEST(MidiParamTest, CaptionsAndRefusals) {
    ParamFixture f;
    EXPECT_EQ(f.note->GetParamCaption(0), "Status");
    EXPECT_EQ(f.note->GetParamCaption(1), "Channel");
    EXPECT_EQ(f.note->GetParamCaption(5), "Velocity");
    EXPECT_EQ(f.note->GetParamCaption(9), "P5");
    EXPECT_EQ(f.note->GetParamCaption(10), "");
    EXPECT_EQ(f.note->GetParamText(0, 0), "Note On");
    EXPECT_EQ(f.note->GetParamText(4, 0), "C-5");

    CMidiControlEvent control(f.doc.midi.NewObjectId());
    control.SetController(7);
    EXPECT_EQ(control.GetStatusName(), "@ Volume");
    EXPECT_EQ(control.GetParamCount(), 7);
    EXPECT_EQ(control.GetParamCaption(5), "MSB");
    control.SetController(64);
    EXPECT_EQ(control.GetParamCount(), 6);
    EXPECT_EQ(control.GetParamCaption(5), "Value");
    control.SetController(127);
    EXPECT_EQ(control.GetStatusName(), "~ Poly Mode On");

    // Nothing is applied, and no step recorded, for a wrong class, a foreign index or no change.
    CMidiStringParam text("x", f.note, 5);
    // The text really changes here, as does the number below, so neither refusal can be put down
    // to an unchanged value.
    text.SetText("y");
    EXPECT_FALSE(text.Apply(f.doc.recorder));
    CMidiNumericParam foreign(3, f.note, 8);
    foreign.SetValue(4);
    EXPECT_FALSE(foreign.Apply(f.doc.recorder));
    auto velocity = f.note->CreateParam(5);
    EXPECT_FALSE(velocity->Apply(f.doc.recorder));
    EXPECT_EQ(f.doc.history.GetUndoCount(), 0);
    // A detached event has no time cell.
    EXPECT_EQ(control.CreateParam(2), nullptr);
}

} // namespace
