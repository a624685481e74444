#pragma once
// "Midi devices": the user chooses the MIDI output ports (and, kept hidden, the input ports) by name. On OK
// the chosen masks are ready and the choice is stored by device name for the next start.
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <vector>

class CMidiOutDevice;
class CMidiInDevice;
class QListWidget;

class CMidiDeviceDialog : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_INPUT_LABEL = 20979,
        IDC_INPUT_LIST = 20977,
        IDC_OUTPUT_LABEL = 20980,
        IDC_OUTPUT_LIST = 20978
    };
    // Only the first 32 devices of each direction are offered (a port mask has 32 bits).
    static constexpr int kMaxDevices = 32;

    CMidiDeviceDialog(const std::vector<CMidiOutDevice>& outputs, const std::vector<CMidiInDevice>& inputs,
                      uint32_t outputMask, uint32_t inputMask, QWidget* parent = nullptr);
    ~CMidiDeviceDialog() override;

    uint32_t OutputMask() const { return outputMask_; }
    uint32_t InputMask() const { return inputMask_; }
    QListWidget* OutputList() const { return outputList_; }
    QListWidget* InputList() const { return inputList_; }

    // The mapper excludes every other output, and some output is always chosen.
    void OnOutputSelectionChange();
    void accept() override;

private:
    std::vector<CMidiOutDevice> outputs_;
    std::vector<CMidiInDevice> inputs_;
    uint32_t outputMask_;
    uint32_t inputMask_;
    QListWidget* inputList_ = nullptr;
    QListWidget* outputList_ = nullptr;
    bool adjusting_ = false;
};

// Installs the device dialog and the instrument settings dialog as the port manager's dialogs.
void InstallMidiDeviceDialogs();
