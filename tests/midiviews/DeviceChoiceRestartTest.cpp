// The device choice made in "Midi devices" comes back at the next start, by name, whatever the numbering
// of the devices is then.
#include "midiviews/ui/MidiDeviceDialog.h"
#include "platform/Profile.h"
#include "playback/MidiPortManager.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

std::vector<CMidiOutDevice> OutputsNamed(const std::vector<std::string>& names) {
    std::vector<CMidiOutDevice> devices;
    devices.emplace_back(kBuiltInDeviceId, TMidiOutCaps{kBuiltInSynthName, 5, 16, 1, 0xFFFF, 2});
    for (size_t i = 0; i < names.size(); ++i)
        devices.emplace_back(int32_t(i), TMidiOutCaps{names[i], 0, 0, 0, 0xFFFF, 0});
    return devices;
}

// The profile closed and opened again from its file, as the next start finds it.
void Restart() {
    platform::Profile& p = platform::Profile::Instance();
    p.Sync();
    const QString folder = QFileInfo(QString::fromStdString(p.FilePath())).dir().absolutePath();
    p.SetFolder(QFileInfo(folder).dir().absolutePath().toStdString());
}

TEST(DeviceChoice, AChangedChoiceIsStoredAndRestoredAtTheNextStart) {
    std::vector<CMidiInDevice> inputs{CMidiInDevice(0, {"Keys"}), CMidiInDevice(1, {"Pads"})};
    {
        CMidiDeviceDialog dialog(OutputsNamed({"Piano", "Strings", "Organ"}), inputs, 1u, 1u << 1);
        // A plain click on a device (the mapper goes), then one more added.
        dialog.OutputList()->setCurrentItem(dialog.OutputList()->item(3),
                                            QItemSelectionModel::ClearAndSelect);
        dialog.OutputList()->item(1)->setSelected(true);
        dialog.accept();
        EXPECT_EQ(dialog.OutputMask(), (1u << 1) | (1u << 3));
    }
    Restart();
    // Next start: the devices are found in another order and one more is present.
    const auto outputs = OutputsNamed({"Organ", "Bass", "Piano"});
    EXPECT_EQ(ReadOutputPortMask(outputs), (1u << 1) | (1u << 3));
    EXPECT_EQ(ReadInputPortMask(inputs), 1u << 1);
    // A manager made at that start plays to them.
    CMidiPortManager manager(outputs, inputs, ReadOutputPortMask(outputs), ReadInputPortMask(inputs));
    EXPECT_EQ(manager.GetOutputPortMask(), (1u << 1) | (1u << 3));
    platform::Profile& p = platform::Profile::Instance();
    p.Remove("Midi Devs", "OutDevNames");
    p.Remove("Midi Devs", "InpDevNames");
}

TEST(DeviceChoice, CancelKeepsTheStoredChoice) {
    platform::Profile& p = platform::Profile::Instance();
    p.WriteString("Midi Devs", "OutDevNames", "Strings\n");
    {
        CMidiDeviceDialog dialog(OutputsNamed({"Piano", "Strings"}), {}, 1u << 2, 0);
        dialog.OutputList()->item(1)->setSelected(true);
        dialog.reject();
    }
    EXPECT_EQ(p.GetString("Midi Devs", "OutDevNames", ""), "Strings\n");
    p.Remove("Midi Devs", "OutDevNames");
}

} // namespace
