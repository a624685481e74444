/*
 * Exercises the port manager on made-up device lists: which ports are chosen, how instruments get
 * their channels, and what is sent when a value, a volume or a place changes. Most tests build a
 * manager and a small model, let the manager allocate or register the model's instruments, and
 * then read the result from the instruments and the device's channel records. Where messages
 * matter a fake timer library is created before the manager and collects them. Preferences, stored
 * device names, dialogs and the library name are shared by the whole process, so the tests that
 * change them put them back at the end.
 */
#include "tests/midi/FakeInstrumentStaff.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/support/MidiOutDevices.h"
#include "tests/support/TestEnv.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "platform/Profile.h"
#include "playback/MidiPortManager.h"
#include "score/ScoreSyncObject.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "timerlib/TimerWords.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace bvtest;
using namespace timerwords;

namespace {

using bvtest::Outputs;

// A model with its own instrument set, as the clipboard has.
struct Model {
    // Ties the two members together in both directions: the set knows its model, and the model
    // uses this set instead of another one.
    Model() {
        set.SetModel(&midi);
        midi.SetOwnInstrumentSet(&set);
    }
    // A note counts as a use as well, so `uses` matters only above `notes`. Add(false, 3) gives
    // three notes and three uses, Add(false, 0, 2) two uses without a note, and Add(false, 0, 0)
    // an instrument nobody uses.
    CMidiInstrument* Add(bool percussion, int notes, int uses = 1) {
        CMidiInstrument* i = set.CreateInstrument();
        i->SetPercussion(percussion);
        for (int n = 0; n < notes; ++n) {
            i->IncrementUseCount();
            i->IncrementNoteCount();
        }
        for (int n = notes; n < uses; ++n)
            i->IncrementUseCount();
        return i;
    }
    CMidi midi;
    CMidiInstrumentSet set;
};

// The port library is loaded when the ports are first listed; a missing one is said once, and the
// built-in synthesizer stays the first device.
TEST(MidiPortLibrary, LoadsOnceAndAMissingOneIsSaidOnce) {
    bvtest::Responder().Clear();
    SetMidiPortLibraryName("");
    ASSERT_TRUE(LoadMidiPortLibrary()) << kMidiPortLibrary << " is missing on this machine";
    EXPECT_TRUE(LoadMidiPortLibrary());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());

    // The library's own folders are searched, never a folder a user could write to.
    constexpr const char* kMissingLibrary = "libbrevisto-no-such-midi-library.so.6";
    SetMidiPortLibraryName(kMissingLibrary);
    // Both calls have to fail, and listing the devices afterwards also goes without the library.
    // Still just one message may have been shown by the end.
    EXPECT_FALSE(LoadMidiPortLibrary());
    EXPECT_FALSE(LoadMidiPortLibrary());
    const std::vector<CMidiOutDevice> outputs = ListMidiOutDevices();
    // Ends the test before front() is called on an empty list.
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front().GetDeviceId(), kBuiltInDeviceId);
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(kMissingLibrary), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("MIDI port library"), std::string::npos) << shown[0].text;
    SetMidiPortLibraryName("");
    bvtest::Responder().Clear();
}

TEST(MidiPortManager, MasksAndPortNumbers) {
    // The argument counts from -1, the built-in synthesizer, and selects the bit one higher: -1
    // gives bit 0 with value 1, and 4 gives bit 5 with value 32.
    EXPECT_EQ(GetPortMaskBit(-1), 1u);
    EXPECT_EQ(GetPortMaskBit(0), 2u);
    EXPECT_EQ(GetPortMaskBit(4), 32u);
    EXPECT_TRUE(IsPortInMask(1, 4));
    EXPECT_FALSE(IsPortInMask(-1, 4));
    CMidiPortManager m(Outputs(2), {}, 0, 0);
    EXPECT_EQ(m.GetOutputPortMask(), 1u) << "no choice means the built-in synthesizer";
    EXPECT_EQ(m.GetFirstOutputPort(), 0);
    // Port numbers are one higher than the numbers given to GetPortMaskBit. Outputs(2) makes three
    // devices, the built-in one at port 0 and two more at 1 and 2, so port n belongs to bit n of
    // the output mask.
    EXPECT_EQ(m.GetOutputDevices()[2].GetPortNumber(), 2);
    EXPECT_TRUE(m.GetOutputDevices()[0].IsPercussionChannel(9));
    EXPECT_FALSE(m.GetOutputDevices()[0].IsPercussionChannel(0));
    // Constructing a manager also makes it the host that the rest of the program asks for.
    EXPECT_EQ(GetMidiPortHost(), &m);
}

TEST(MidiPortManager, ChoiceOfDevicesIsReadByName) {
    auto outputs = Outputs(2);
    std::vector<CMidiInDevice> inputs{CMidiInDevice(0, {"Keys"}), CMidiInDevice(1, {"Pads"}),
                                      CMidiInDevice(2, {"Pads"})};
    platform::Profile& p = platform::Profile::Instance();
    // The profile is shared by all tests of the process, so leftovers are removed before the case
    // with nothing stored is tried.
    p.Remove("Midi Devs", "OutDevNames");
    p.Remove("Midi Devs", "InpDevNames");
    // Nothing stored: the first device of each direction (the built-in synthesizer for outputs).
    EXPECT_EQ(ReadOutputPortMask(outputs), 1u);
    // Inputs have no built-in device, so the first one has number 0 and therefore bit value 2.
    // With no input at all the mask is 0.
    EXPECT_EQ(ReadInputPortMask(inputs), 2u);
    EXPECT_EQ(ReadInputPortMask({}), 0u);
    p.WriteString("Midi Devs", "OutDevNames", std::string(kBuiltInSynthName) + "\nDevice B\nGone\n");
    // Runs of line breaks are one separator; of two devices with one name the first is chosen.
    p.WriteString("Midi Devs", "InpDevNames", "Gone\n\nPads");
    // The built-in synthesizer gives 1 and "Device B", the third output, gives 4. The unknown name
    // "Gone" adds nothing.
    EXPECT_EQ(ReadOutputPortMask(outputs), 1u | 4u);
    // "Pads" is the name of devices 1 and 2, with bit values 4 and 8. The first match alone
    // counts.
    EXPECT_EQ(ReadInputPortMask(inputs), 4u);
    // Only names of devices no longer there: the first device again.
    p.WriteString("Midi Devs", "InpDevNames", "Gone\n");
    EXPECT_EQ(ReadInputPortMask(inputs), 2u);
    // Inputs are passed first and outputs second. The names are stored with a line break after
    // each, which the reader takes as the separator.
    StorePortChoice({"Pads"}, {"Device B"});
    EXPECT_EQ(p.GetString("Midi Devs", "InpDevNames", ""), "Pads\n");
    EXPECT_EQ(ReadOutputPortMask(outputs), 4u);
    p.Remove("Midi Devs", "OutDevNames");
    p.Remove("Midi Devs", "InpDevNames");
}

TEST(MidiPortManager, DialogsChangeTheManagerOnlyWhenConfirmed) {
    CMidiPortManager m(Outputs(2), {CMidiInDevice(0, {"Keys"})}, 1, 0);
    // Without the user interface's dialogs nothing is asked.
    CMidiPortManager::SetDeviceDialog(nullptr);
    CMidiPortManager::SetInstrumentSettingsDialog(nullptr);
    EXPECT_FALSE(m.ChoosePorts());
    EXPECT_FALSE(m.EditInstrumentSettings());
    bool confirm = false;
    // The handler writes its answer into out and in whether or not it confirms, so the refused
    // round shows that the manager works on copies and takes them over only on true.
    CMidiPortManager::SetDeviceDialog([&](const std::vector<CMidiOutDevice>& outputs,
                                          const std::vector<CMidiInDevice>& inputs, uint32_t& out,
                                          uint32_t& in) {
        EXPECT_EQ(outputs.size(), 3u);
        EXPECT_EQ(inputs.size(), 1u);
        EXPECT_EQ(out, 1u);
        out = 4;
        in = 2;
        return confirm;
    });
    EXPECT_FALSE(m.ChoosePorts());
    EXPECT_EQ(m.GetOutputPortMask(), 1u);
    confirm = true;
    EXPECT_TRUE(m.ChoosePorts());
    EXPECT_EQ(m.GetOutputPortMask(), 4u);
    EXPECT_EQ(m.GetInputPortMask(), 2u);

    CMidiPortManager::SetInstrumentSettingsDialog([&](std::vector<CMidiOutDevice>& copy) {
        copy[1].Groups().push_back(TMidiChannelGroup{3, 7, 0x0300});
        // Changed along with the bank list to show that a confirmed dialog cannot overwrite what
        // the manager knows about a channel: its program is still 255 afterwards.
        copy[1].Channel(0).program = 5;
        return confirm;
    });
    confirm = false;
    EXPECT_FALSE(m.EditInstrumentSettings());
    EXPECT_EQ(m.GetOutputDevices()[1].Groups().size(), 1u);
    confirm = true;
    EXPECT_TRUE(m.EditInstrumentSettings());
    // The bank list comes back; the channel records do not.
    ASSERT_EQ(m.GetOutputDevices()[1].Groups().size(), 2u);
    EXPECT_EQ(m.GetOutputDevices()[1].Groups()[1].second, 7);
    EXPECT_EQ(m.GetOutputDevices()[1].Channel(0).program, 255);
    // The handlers are kept outside the manager and refer to this test's local variables, so they
    // must not outlive it.
    CMidiPortManager::SetDeviceDialog(nullptr);
    CMidiPortManager::SetInstrumentSettingsDialog(nullptr);
}

TEST(MidiPortManager, BuiltInPortOnlyGivesEachInstrumentItsChannel) {
    CMidiPortManager m(Outputs(0), {}, 1, 0);
    Model model;
    CMidiInstrument* a = model.Add(false, 3);
    CMidiInstrument* b = model.Add(false, 1);
    CMidiInstrument* c = model.Add(false, 2);
    CMidiInstrument* drums = model.Add(true, 4);
    CMidiInstrument* unused = model.Add(false, 0, 0);
    // A value allocation would not hand out by itself here, so it can be seen whether the
    // instrument was left alone.
    unused->SetChannel(7);
    EXPECT_TRUE(m.AllocateChannels(&model.midi));
    // Melodic channels are given from 0 upwards in the order the instruments were made, and the
    // percussion instrument goes to channel 9.
    EXPECT_EQ(a->GetChannel(), 0);
    EXPECT_EQ(b->GetChannel(), 1);
    EXPECT_EQ(c->GetChannel(), 2);
    EXPECT_EQ(drums->GetChannel(), 9);
    for (CMidiInstrument* i : {a, b, c, drums})
        EXPECT_EQ(i->GetPort(), 0);
    EXPECT_EQ(unused->GetChannel(), 7) << "an instrument nobody uses keeps its channel";
}

TEST(MidiPortManager, SeventeenInstrumentsShareTheFifteenMelodicChannels) {
    CMidiPortManager m(Outputs(0), {}, 1, 0);
    // The staves outlive the instruments that link to them.
    std::vector<std::unique_ptr<FakeStaff>> staves;
    Model model;
    CScoreSyncObject score;
    model.midi.SetScoreObject(&score);
    std::vector<CMidiInstrument*> first;
    for (int s = 0; s < 15; ++s) {
        staves.push_back(std::make_unique<FakeStaff>());
        staves.back()->index = s;
        // A different program for each staff, so none of the fifteen could share a channel on the
        // grounds of sounding alike.
        staves.back()->values.program = s;
        CMidiInstrument* i = model.Add(false, 1);
        i->AttachStaff(staves.back().get(), 0);
        first.push_back(i);
    }
    // Second voices of staves 0 and 1, with their staves' programs.
    CMidiInstrument* second0 = model.Add(false, 1);
    second0->AttachStaff(staves[0].get(), 1);
    CMidiInstrument* second1 = model.Add(false, 1);
    second1->AttachStaff(staves[1].get(), 1);
    // With two uses and no notes it still needs a channel but has no claim to one of its own, so
    // it ends up where staff 14 went.
    CMidiInstrument* quiet = model.Add(false, 0, 2); // in use, no notes

    EXPECT_TRUE(m.AllocateChannels(&model.midi));
    EXPECT_EQ(second0->GetChannel(), first[0]->GetChannel());
    EXPECT_EQ(second1->GetChannel(), first[1]->GetChannel());
    std::set<int> channels;
    for (CMidiInstrument* i : first) {
        EXPECT_NE(i->GetChannel(), 9) << "melodic instruments stay off the percussion channel";
        channels.insert(i->GetChannel());
    }
    EXPECT_EQ(channels.size(), 15u) << "one channel per staff";
    EXPECT_EQ(quiet->GetChannel(), first.back()->GetChannel()) << "the last channel given";
    // score is declared after model and so is destroyed before it. The link is cut here, or the
    // model would be left with a dangling pointer.
    model.midi.SetScoreObject(nullptr);
}

TEST(MidiPortManager, LockedInstrumentOutsideTheChosenPortsMovesAndKeepsItsChannel) {
    // The mask has bit 2 alone, so port 2 is the only choice, and the locked instrument's port 1
    // lies outside it.
    CMidiPortManager m(Outputs(2), {}, 1u << 2, 0);
    Model model;
    CMidiInstrument* locked = model.Add(false, 1);
    locked->SetChannelLock(true);
    locked->SetPort(1);
    locked->SetChannel(5);
    CMidiInstrument* free = model.Add(false, 1);
    EXPECT_TRUE(m.AllocateChannels(&model.midi));
    EXPECT_EQ(locked->GetPort(), 2);
    // The lock holds for the channel but not for a port that is not chosen. The free instrument
    // starts at the lowest channel, 0.
    EXPECT_EQ(locked->GetChannel(), 5);
    EXPECT_EQ(free->GetPort(), 2);
    EXPECT_EQ(free->GetChannel(), 0);
}

TEST(MidiPortManager, RegistrationKeepsTheChannelRecordsTrue) {
    FakeTimerLibrary fake;
    CMidiPortManager m(Outputs(0), {}, 1, 0);
    Model model;
    CMidiInstrument* a = model.Add(false, 1);
    a->SetProgram(40);
    CMidiInstrument* drums = model.Add(true, 1);
    ASSERT_TRUE(m.AddInstrument(a));
    ASSERT_TRUE(m.AddInstrument(drums));
    EXPECT_EQ(a->GetChannel(), 0);
    EXPECT_EQ(drums->GetChannel(), 9);
    EXPECT_EQ(m.GetOutputDevice(0)->Channel(0).program, 40);
    // Adding an instrument again raises its count instead of giving it a second channel, and it
    // has to be removed as often as it was added.
    EXPECT_TRUE(m.AddInstrument(a));
    EXPECT_EQ(m.GetUseCount(a), 2);
    int32_t port = -1, channel = -1;
    // Channel 0 is taken by the first instrument, so the search for a melodic channel finds 1.
    ASSERT_TRUE(m.FindFreeChannel(port, channel, false));
    EXPECT_EQ(channel, 1);

    // A live value reaches the record and every instrument on the channel.
    CMidiInstrument* partner = model.Add(false, 1);
    // Puts a second instrument on a channel that is already in use. From here on both have to
    // carry the same live values, and the record has to last until the last of them leaves.
    m.AssignInstrument(0, 0, partner);
    a->SetVolume(77);
    EXPECT_EQ(m.GetOutputDevice(0)->Channel(0).volume, 77);
    EXPECT_EQ(partner->GetVolume(), 77);

    m.RemoveInstrument(a);
    EXPECT_TRUE(m.IsRegistered(*a));
    m.RemoveInstrument(a);
    EXPECT_FALSE(m.IsRegistered(*a));
    // 255 marks a channel record without a program. It may come back only when nobody is left on
    // the channel.
    EXPECT_NE(m.GetOutputDevice(0)->Channel(0).program, 255) << "the partner is still there";
    m.RemoveInstrument(partner);
    EXPECT_EQ(m.GetOutputDevice(0)->Channel(0).program, 255);

    // A model registers every instrument in use, and lets them all go again.
    m.RemoveInstrument(drums);
    EXPECT_TRUE(m.RegisterModelInstruments(&model.midi));
    for (CMidiInstrument* i : {a, drums, partner})
        EXPECT_TRUE(m.IsRegistered(*i));
    m.UnregisterModelInstruments(&model.midi);
    for (CMidiInstrument* i : {a, drums, partner})
        EXPECT_FALSE(m.IsRegistered(*i));
}

TEST(MidiPortManager, MovingAnInstrument) {
    FakeTimerLibrary fake;
    CMidiPortManager m(Outputs(1), {}, 3, 0);
    Model model;
    CMidiInstrument* a = model.Add(false, 1);
    ASSERT_TRUE(m.AddInstrument(a));
    // Registering may already have sent words, and the checks below are about those of the move.
    fake.messages.clear();
    // The devices are ports 0 and 1 and the channels run from 0 to 15, so 2 and 16 are the first
    // values out of range. A refused move must not send anything.
    EXPECT_FALSE(m.MoveInstrument(a, 2, 0)) << "no such port";
    EXPECT_FALSE(m.MoveInstrument(a, 1, 16));
    EXPECT_FALSE(m.MoveInstrument(nullptr, 1, 1));
    EXPECT_TRUE(fake.messages.empty());
    ASSERT_TRUE(m.MoveInstrument(a, 1, 9));
    EXPECT_TRUE(a->GetOwnPercussion()) << "the target channel decides the kind";
    ASSERT_FALSE(fake.messages.empty());
    // Both places are written as port * 16 + channel: port 0, channel 0 is 0x000, and port 1,
    // channel 9 is 0x019. The move has to be the first word sent, ahead of what follows for the
    // new channel.
    EXPECT_EQ(fake.messages[0].word, TypeTwo12(kChannelMove, 0x000, 0x019));
    EXPECT_EQ(m.InstrumentsOn(1, 9), std::vector<CMidiInstrument*>{a});
    EXPECT_TRUE(m.InstrumentsOn(0, 0).empty());
    EXPECT_EQ(m.GetOutputDevice(0)->Channel(0).program, 255);
}

TEST(MidiPortManager, VolumesGoToTheLibraryInPercent) {
    FakeTimerLibrary fake;
    CMidiPortManager m(Outputs(1), {}, 3, 0);
    m.GetOutputDevice(1)->SetVolumes(0xCCCC, 0x8000);
    m.GetOutputDevice(1)->SendVolume();
    // The port number sits in the third byte, 01 here. The first two words carry left and right in
    // their lower 16 bits, and the third a percentage: 0xCCCC is 52428, which is 80 % of 65535,
    // written 0x50.
    std::vector<FakeTimerLibrary::Sent> expected = {
        {0x8301CCCCu, 0}, {0x84018000u, 0}, {0x85010050u, 0}}; // 133 with 80 %
    EXPECT_EQ(fake.messages, expected);
    fake.messages.clear();
    m.SendAllVolumes();
    // Three words for each of two ports.
    EXPECT_EQ(fake.messages.size(), 6u) << "both chosen ports";
}

// The program's preferences, as the application defines them.
class PrefOwner : public IPropertiesOwner {
public:
    PrefOwner() {
        DefineProgramPreferences(*this);
        DefineProgramSettings(*this);
    }
};

TEST(MidiPortManager, ChannelColoursAndEchoFollowThePreferences) {
    PrefOwner owner;
    // The colours and the echo switch are looked up through this owner, so it is set before either
    // is asked for and taken away at the end, before the local object is destroyed.
    SetProgramOwner(&owner);
    EXPECT_EQ(GetChannelColor(9), 0x000080u);
    // 25 modulo 16 is 9.
    EXPECT_EQ(GetChannelColor(25), GetChannelColor(9)) << "channels count modulo 16";

    FakeTimerLibrary fake;
    CMidiPortManager m(Outputs(1), {CMidiInDevice(0, {"Keys"})}, 3, 2);
    EXPECT_TRUE(m.StartEchoIfOn()) << "echo is on by default";
    EXPECT_TRUE(fake.echo);
    // The input mask 2 is the first input device, and the output mask 3 is port 0 together with
    // port 1.
    EXPECT_EQ(fake.echoInputs, 2u);
    EXPECT_EQ(fake.echoOutputs, 3u);
    // An output choice of 0 falls back to the built-in synthesizer, as it does in the constructor,
    // so the echo now goes to mask 1.
    m.ApplyPortChoice(0, 0);
    EXPECT_EQ(m.GetOutputPortMask(), 1u);
    EXPECT_EQ(fake.echoOutputs, 1u) << "echo restarted with the new ports";
    SetProgramOwner(nullptr);
}

} // namespace
