#pragma once
// "INSTRUMENT SETTINGS": for each output port and bank, the naming scheme of its programs and of its drum
// keys and which channels play drums; and the user's custom instrument and drum names (save, load, edit).
// It edits a copy of the port manager's output ports, taken back only on OK.
#include "platform/ui/Dialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CMidiOutDevice;
class QComboBox;
class QLineEdit;
class QListWidget;
class QScrollBar;
class QTabBar;

class CInstrumentSettingsDialog : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_PORT = 21026,
        IDC_BANK_LABEL = 21030,
        IDC_BANK = 21027,
        IDC_BANK_SCROLL = 21028,
        IDC_ALL_BANKS = 21029,
        IDC_INSTRUMENTS = 21022,
        IDC_DRUMS = 21023,
        // Channel k + 1: melodic at IDC_MELODIC + 2k, drums at IDC_MELODIC + 2k + 1.
        IDC_MELODIC = 21058,
        IDC_SAVE = 1024,
        IDC_LOAD = 1025,
        IDC_EDIT = 1026,
    };
    static constexpr int kMaxBank = 16383;

    // `ports` is the copy to edit; `selectedMask` the port manager's chosen output ports.
    CInstrumentSettingsDialog(std::vector<CMidiOutDevice>& ports, uint32_t selectedMask,
                              QWidget* parent = nullptr);

    int Port() const { return port_; }
    int Bank() const { return bank_; }
    QComboBox* PortList() const { return portList_; }
    QLineEdit* BankEdit() const { return bankEdit_; }

    void OnPortChange();
    void OnAllBanks();
    // One step of the scroll bar: +1 up, -1 down.
    void OnBankStep(int delta);
    void OnBankEdited();
    void OnBankEditDone();
    void OnSaveNames();
    void OnLoadNames();
    void OnEditNames();
    void accept() override;

private:
    void UpdateBankControls();
    void ShowSettings();
    int ShownPort() const;

    std::vector<CMidiOutDevice>& ports_;
    int port_ = -1;
    int firstPort_ = -1;
    int bank_ = -1;
    int instrumentScheme_ = 0;
    int drumScheme_ = 6;
    uint16_t percussion_ = 0x0200;
    QString lastBankText_;
    QComboBox* portList_ = nullptr;
    QLineEdit* bankEdit_ = nullptr;
    QScrollBar* bankScroll_ = nullptr;
    QComboBox* instruments_ = nullptr;
    QComboBox* drums_ = nullptr;
};

// "Custom Instrument Names": the 128 custom instrument names and the 128 custom drum names, edited in a list
// and stored program-wide on OK.
class CInstrumentSettingsDialogCustom : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_TABS = 1148,
        IDC_NAMES = 1120,
        IDC_NAME_EDIT = 1152,
        IDC_EDIT = 1024,
        IDC_CLEAR = 1025,
        IDC_CLEAR_ALL = 1026,
        IDC_TAKE = 1027,
        IDC_TAKE_FROM = 1136,
    };
    explicit CInstrumentSettingsDialogCustom(QWidget* parent = nullptr);

    int Tab() const { return tab_; }
    void SetTab(int tab);
    const std::string& Name(int tab, int number) const {
        return names_[size_t(tab & 1)][size_t(number & 127)];
    }
    QListWidget* List() const { return list_; }
    bool IsEditing() const { return editing_; }
    QLineEdit* Editor() const { return editor_; }

    void BeginEdit();
    void EndEdit(bool commit);
    void OnClear();
    void OnClearAll();
    void OnTakeNames();
    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void UpdateButtons();

    std::array<std::array<std::string, 128>, 2> names_;
    int tab_ = 0;
    bool editing_ = false;
    QTabBar* tabs_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QComboBox* takeFrom_ = nullptr;
};
