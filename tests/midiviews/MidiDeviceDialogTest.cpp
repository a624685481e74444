// The device choice and the instrument settings dialogs, driven headless as a user would.
#include "midiviews/ui/MidiDeviceDialog.h"
#include "midiviews/InstrumentNames.h"
#include "midiviews/ui/InstrumentSettingsDialog.h"
#include "platform/Profile.h"
#include "playback/MidiPortManager.h"
#include "tests/support/MidiOutDevices.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using bvtest::Outputs;

// Gives the rows in ascending order, whatever order they were selected in, so a test can compare
// them with a plain list.
std::vector<int> SelectedRows(const QListWidget* list) {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

} // namespace

TEST(MidiDeviceDialog, TheMapperExcludesOtherOutputsAndOkStoresTheNames) {
    // A mask bit is one higher than the input's index: the mask 1u << 2 given below stands for
    // "Pads", index 1, as the stored name shows.
    std::vector<CMidiInDevice> inputs{CMidiInDevice(0, {"Keys"}), CMidiInDevice(1, {"Pads"})};
    CMidiDeviceDialog dialog(Outputs(3), inputs, 1u << 2, 1u << 2);
    QListWidget* out = dialog.OutputList();
    // Three devices plus the mapper, which takes row 0. A row number is also the bit number in the
    // output mask, so the mask 1u << 2 selects row 2.
    ASSERT_EQ(out->count(), 4);
    EXPECT_EQ(SelectedRows(out), (std::vector<int>{2}));
    EXPECT_TRUE(dialog.InputList()->isHidden());
    // Two devices and then the mapper: only the mapper stays.
    out->item(1)->setSelected(true);
    EXPECT_EQ(SelectedRows(out), (std::vector<int>{1, 2}));
    out->item(0)->setSelected(true);
    EXPECT_EQ(SelectedRows(out), (std::vector<int>{0}));
    // Nothing selected: the mapper comes back.
    out->clearSelection();
    EXPECT_EQ(SelectedRows(out), (std::vector<int>{0}));
    // A plain click on a device, then one more added.
    out->setCurrentItem(out->item(3), QItemSelectionModel::ClearAndSelect);
    out->item(1)->setSelected(true);
    dialog.accept();
    EXPECT_EQ(dialog.OutputMask(), 2u | 8u);
    // The hidden input list keeps the choice it was opened with.
    EXPECT_EQ(dialog.InputMask(), 4u);
    platform::Profile& p = platform::Profile::Instance();
    // Rows 1 and 3 are stored by name, each name followed by a line break, in row order and not in
    // the order of the clicks.
    EXPECT_EQ(p.GetString("Midi Devs", "OutDevNames", ""), "Device A\nDevice C\n");
    EXPECT_EQ(p.GetString("Midi Devs", "InpDevNames", ""), "Pads\n");
    // The profile is shared by the whole process, so the stored names are removed lest a later
    // test start from them.
    p.Remove("Midi Devs", "OutDevNames");
    p.Remove("Midi Devs", "InpDevNames");
}

TEST(MidiDeviceDialog, OnlyTheFirst32DevicesAreOffered) {
    std::vector<CMidiInDevice> inputs;
    for (int i = 0; i < 40; ++i)
        inputs.emplace_back(i, TMidiInCaps{"In " + std::to_string(i)});
    // The mapper counts as an output row, so the 32 rows offered hold it and 31 of the 40 devices.
    // That matches the 32 bits of a mask with one bit per row.
    CMidiDeviceDialog dialog(Outputs(40), inputs, 1, 0);
    EXPECT_EQ(dialog.OutputList()->count(), 32);
    EXPECT_EQ(dialog.InputList()->count(), 32);
}

TEST(InstrumentSettingsDialog, OnePortShowsItsBanksAndOkExtendsTheBankList) {
    // The dialog writes its result into this vector on OK, so the vector has to outlive the
    // dialog.
    auto ports = Outputs(1);
    CInstrumentSettingsDialog dialog(ports, 1u << 1);
    // One chosen port: only its letter, "All" checked and enabled.
    ASSERT_EQ(dialog.PortList()->count(), 1);
    // The letter follows the port number, not the row: port 1 is "B" although it is the only
    // entry, at row 0.
    EXPECT_EQ(dialog.PortList()->itemText(0), QStringLiteral("B"));
    EXPECT_EQ(dialog.Port(), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CInstrumentSettingsDialog::IDC_ALL_BANKS), 1);
    EXPECT_TRUE(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_ALL_BANKS)->isEnabled());
    // The bank number can be typed only while "All" is cleared.
    EXPECT_FALSE(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_BANK)->isEnabled());
    // Channel 10 plays drums.
    EXPECT_EQ(dialog.IsDlgButtonChecked(CInstrumentSettingsDialog::IDC_MELODIC + 2 * 9 + 1), 1);
    // Each channel has two buttons in a row, melodic and then drums. Channel 10 has index 9, so
    // its drums button is at offset 2 * 9 + 1 = 19, and offset 0 is channel 1 as melodic.
    EXPECT_EQ(dialog.IsDlgButtonChecked(CInstrumentSettingsDialog::IDC_MELODIC), 1);

    // "All" cleared shows bank 0; the scroll bar stops at both ends.
    dialog.CheckDlgButton(CInstrumentSettingsDialog::IDC_ALL_BANKS, 0);
    // The test runs the handler itself after changing the check mark, as a click would.
    dialog.OnAllBanks();
    EXPECT_EQ(dialog.Bank(), 0);
    dialog.OnBankStep(-1);
    EXPECT_EQ(dialog.Bank(), 0);
    // A letter typed beeps and the text goes back.
    dialog.BankEdit()->setText(QStringLiteral("0x"));
    dialog.OnBankEdited();
    EXPECT_EQ(dialog.BankEdit()->text(), QStringLiteral("0"));
    dialog.BankEdit()->setText(QStringLiteral("99999"));
    dialog.OnBankEdited();
    // The typed number is taken over when editing is done; 99999 is then brought down to kMaxBank.
    dialog.OnBankEditDone();
    EXPECT_EQ(dialog.Bank(), CInstrumentSettingsDialog::kMaxBank);
    dialog.OnBankStep(1);
    EXPECT_EQ(dialog.Bank(), CInstrumentSettingsDialog::kMaxBank);
    dialog.BankEdit()->setText(QStringLiteral("5"));
    dialog.OnBankEdited();
    dialog.OnBankEditDone();
    EXPECT_EQ(dialog.Bank(), 5);

    // Bank 5 with the third instrument scheme and channel 1 as drums.
    static_cast<QComboBox*>(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_INSTRUMENTS))
        ->setCurrentIndex(2);
    // Offset 1 is the drums button of channel 1, which adds bit 0 to the percussion mask: 0x0200
    // for channel 10 becomes 0x0201.
    dialog.CheckDlgButton(CInstrumentSettingsDialog::IDC_MELODIC + 1, 1);
    dialog.accept();
    const auto& groups = ports[1].Groups();
    // Bank 5 needs six entries. Banks 1 to 4, which were passed over, get the defaults: instrument
    // scheme 0, drum scheme 6 and channel 10 alone as drums.
    ASSERT_EQ(groups.size(), 6u);
    for (size_t b = 1; b < 5; ++b) {
        EXPECT_EQ(groups[b].first, 0);
        EXPECT_EQ(groups[b].second, 6);
        EXPECT_EQ(groups[b].percussionMask, 0x0200);
    }
    EXPECT_EQ(groups[5].first, 2);
    EXPECT_EQ(groups[5].percussionMask, 0x0201);
    // Port 0 was not in the mask given to the dialog, so its bank list does not grow.
    EXPECT_EQ(ports[0].Groups().size(), 1u);
}

TEST(InstrumentSettingsDialog, AllDevicesWritesEveryBankOfEveryListedPort) {
    auto ports = Outputs(2);
    // Gives one port three banks, so that writing only its first bank would be noticed.
    ports[2].Groups().resize(3);
    // Bits 0 and 2 choose ports A and C. With "All devices" in front the list has three rows, and
    // port B is left out.
    CInstrumentSettingsDialog dialog(ports, 1u | 1u << 2);
    ASSERT_EQ(dialog.PortList()->count(), 3);
    EXPECT_EQ(dialog.PortList()->itemText(0), QStringLiteral("All devices"));
    EXPECT_EQ(dialog.PortList()->itemText(2), QStringLiteral("C"));
    // No single port is meant while "All devices" is chosen, and -1 says so. Code that indexes
    // ports with this value has to test for it first.
    EXPECT_EQ(dialog.Port(), -1);
    EXPECT_FALSE(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_ALL_BANKS)->isEnabled());
    // The drum list begins at scheme 6, so index 1 is scheme 7, the value expected in every group
    // below.
    static_cast<QComboBox*>(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_DRUMS))->setCurrentIndex(1);
    dialog.accept();
    for (size_t port : {size_t(0), size_t(2)})
        for (const TMidiChannelGroup& g : ports[port].Groups())
            EXPECT_EQ(g.second, 7) << port;
    // Writing to all banks changes the entries that exist and adds none.
    EXPECT_EQ(ports[2].Groups().size(), 3u);
    EXPECT_EQ(ports[1].Groups()[0].second, 6);
}

TEST(InstrumentSettingsDialog, LoadingAnUnreadableFileStillChoosesTheCustomNames) {
    auto ports = Outputs(0);
    CInstrumentSettingsDialog dialog(ports, 1);
    QTemporaryDir dir;
    // The responder is shared between tests, so answers and messages left from before are dropped
    // first.
    bvtest::Responder().Clear();
    // Queues the answer to the file question, so OnLoadNames gets its path without a user.
    bvtest::Responder().QueueFiles({dir.filePath("missing.CIF").toStdString()});
    dialog.OnLoadNames();
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_NE(bvtest::Responder().Messages()[0].text.find("Cannot load instrument names from file:\n"),
              std::string::npos);
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_INSTRUMENTS))
                  ->currentIndex(),
              kCustomInstrumentScheme);
    // Drum schemes are numbered after the instrument schemes, while the list index starts at 0,
    // hence the subtraction.
    EXPECT_EQ(
        static_cast<QComboBox*>(dialog.GetDlgItem(CInstrumentSettingsDialog::IDC_DRUMS))->currentIndex(),
        kCustomDrumScheme - kFirstDrumScheme);
    // Saving adds the extension.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueFiles({dir.filePath("names").toStdString()});
    dialog.OnSaveNames();
    EXPECT_TRUE(QFile::exists(dir.filePath("names.CIF")));
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST(InstrumentSettingsDialog, CustomNamesAreEditedInTheListAndStoredOnOk) {
    InitCustomNames();
    CInstrumentSettingsDialogCustom dialog;
    // Drums from General MIDI: key 35 is named, keys outside the kit are numbers.
    dialog.SetTab(1);
    static_cast<QComboBox*>(dialog.GetDlgItem(CInstrumentSettingsDialogCustom::IDC_TAKE_FROM))
        ->setCurrentIndex(1);
    dialog.OnTakeNames();
    EXPECT_EQ(dialog.Name(1, 35), "Acou Bass Drum");
    // The list shows the key number plus one, a tab and the name, so key 35 appears as 36.
    EXPECT_EQ(dialog.List()->item(35)->text(), QStringLiteral("36\tAcou Bass Drum"));
    dialog.OnClearAll();
    EXPECT_EQ(dialog.Name(1, 35), "");

    dialog.SetTab(0);
    dialog.List()->setCurrentRow(0);
    dialog.BeginEdit();
    ASSERT_TRUE(dialog.IsEditing());
    // Clearing all names is blocked during an edit, when the row's new text is still only in the
    // editor.
    EXPECT_FALSE(dialog.GetDlgItem(CInstrumentSettingsDialogCustom::IDC_CLEAR_ALL)->isEnabled());
    dialog.Editor()->setText(QStringLiteral("My Piano"));
    // Escape while editing keeps the dialog open and the old name.
    dialog.reject();
    EXPECT_FALSE(dialog.IsEditing());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_NE(dialog.Name(0, 0), "My Piano");
    dialog.BeginEdit();
    dialog.Editor()->setText(QStringLiteral("My Piano"));
    // Enter while editing commits the row and keeps the dialog open; a second OK stores every name.
    dialog.accept();
    EXPECT_EQ(dialog.Name(0, 0), "My Piano");
    // A result of 0 is QDialog's initial value; a dialog closed by OK would give 1.
    EXPECT_EQ(dialog.result(), 0);
    dialog.accept();
    EXPECT_EQ(GetCustomInstrumentName(0), "My Piano");
    EXPECT_EQ(GetCustomDrumName(35), "");
    // Puts the default names back for the tests that follow, since OK has changed the shared ones.
    InitCustomNames();
}
