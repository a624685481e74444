/*
 * Shows the MIDI devices by name in a modal dialog and turns the selected rows into port masks.
 * The lists are filled from the opening masks, the selection handler adjusts the output rows as
 * the user clicks, and OK reads both lists back and stores the chosen names. List rows and device
 * vectors run in parallel, so neither may be sorted or changed while the dialog is open. The
 * install function at the end gives the port manager callbacks that open this dialog and the
 * instrument settings.
 */
#include "midiviews/ui/MidiDeviceDialog.h"

#include "midiviews/ui/InstrumentSettingsDialog.h"
#include "playback/MidiPortManager.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The row order must stay the device order, because Chosen finds a row's device by position. The
// device id travels with the row, as the mask bit is made from the id and not from the row number.
template <class Device> void FillList(QListWidget* list, const std::vector<Device>& devices, uint32_t mask) {
    for (size_t i = 0; i < devices.size() && i < size_t(CMidiDeviceDialog::kMaxDevices); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(devices[i].GetName()), list);
        item->setData(Qt::UserRole, devices[i].GetDeviceId());
        item->setSelected(devices[i].IsInPortMask(mask));
    }
}

// The mask and the names of the selected rows; a row's device is the record at the same position.
template <class Device>
uint32_t Chosen(const QListWidget* list, const std::vector<Device>& devices,
                std::vector<std::string>& names) {
    uint32_t mask = 0;
    // Both limits matter: with 40 devices the list has 32 rows and the loop ends after row 31, so
    // later devices never reach the mask or the names.
    for (int row = 0; row < list->count() && size_t(row) < devices.size(); ++row) {
        if (!list->item(row)->isSelected())
            continue;
        mask |= GetPortMaskBit(list->item(row)->data(Qt::UserRole).toInt());
        names.push_back(devices[size_t(row)].GetName());
    }
    return mask;
}

} // namespace

// The device vectors are copied into the dialog, and the masks keep their opening values until
// accept replaces them.
CMidiDeviceDialog::CMidiDeviceDialog(const std::vector<CMidiOutDevice>& outputs,
                                     const std::vector<CMidiInDevice>& inputs, uint32_t outputMask,
                                     uint32_t inputMask, QWidget* parent)
    : platform::Dialog(parent), outputs_(outputs), inputs_(inputs), outputMask_(outputMask),
      inputMask_(inputMask) {
    setWindowTitle(QStringLiteral("Midi devices"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMidiDeviceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMidiDeviceDialog::reject);
    // Added to the layout first, so the buttons stand above the lists.
    layout->addWidget(buttons);

    auto* inputLabel = new QLabel(QStringLiteral("&Input:"), this);
    inputList_ = new QListWidget(this);
    inputLabel->setBuddy(inputList_);
    // The input choice is kept as it was opened with: its controls stay hidden.
    inputLabel->hide();
    inputList_->hide();
    auto* outputLabel = new QLabel(QStringLiteral("&Output:"), this);
    outputList_ = new QListWidget(this);
    outputLabel->setBuddy(outputList_);
    for (QListWidget* list : {inputList_, outputList_})
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(inputLabel);
    layout->addWidget(inputList_);
    layout->addWidget(outputLabel);
    layout->addWidget(outputList_);
    SetControlId(inputLabel, IDC_INPUT_LABEL);
    SetControlId(inputList_, IDC_INPUT_LIST);
    SetControlId(outputLabel, IDC_OUTPUT_LABEL);
    SetControlId(outputList_, IDC_OUTPUT_LIST);

    FillList(inputList_, inputs_, inputMask_);
    FillList(outputList_, outputs_, outputMask_);
    // Connected after the lists are filled, so the handler does not run on a half-filled list
    // while FillList selects rows.
    connect(outputList_, &QListWidget::itemSelectionChanged, this,
            &CMidiDeviceDialog::OnOutputSelectionChange);
    resize(270, 300);
}

CMidiDeviceDialog::~CMidiDeviceDialog() = default;

void CMidiDeviceDialog::OnOutputSelectionChange() {
    if (adjusting_ || outputList_->count() == 0)
        return;
    // Each setSelected call below can emit itemSelectionChanged and enter this method again; the
    // flag makes those nested calls return at once.
    adjusting_ = true;
    const QList<QListWidgetItem*> selected = outputList_->selectedItems();
    // Row 0 is taken as the mapper, so the device vector must have it first.
    QListWidgetItem* mapper = outputList_->item(0);
    if (selected.isEmpty()) {
        mapper->setSelected(true);
    } else if (selected.size() > 1 && mapper->isSelected()) {
        for (QListWidgetItem* item : selected)
            if (item != mapper)
                item->setSelected(false);
    }
    adjusting_ = false;
}

// Both masks are rebuilt from the rows, the hidden input list included, so a bit without a listed
// device is not carried over. The names are stored before the base class closes the dialog.
void CMidiDeviceDialog::accept() {
    std::vector<std::string> inputNames, outputNames;
    inputMask_ = Chosen(inputList_, inputs_, inputNames);
    outputMask_ = Chosen(outputList_, outputs_, outputNames);
    StorePortChoice(inputNames, outputNames);
    platform::Dialog::accept();
}

// Must run before the port manager needs either dialog. The masks are references that serve as
// input and result: they are written only after OK, so a cancelled dialog leaves the caller's
// values as they were.
void InstallMidiDeviceDialogs() {
    CMidiPortManager::SetDeviceDialog([](const std::vector<CMidiOutDevice>& outputs,
                                         const std::vector<CMidiInDevice>& inputs, uint32_t& outputMask,
                                         uint32_t& inputMask) {
        CMidiDeviceDialog dialog(outputs, inputs, outputMask, inputMask, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        outputMask = dialog.OutputMask();
        inputMask = dialog.InputMask();
        return true;
    });
    CMidiPortManager::SetInstrumentSettingsDialog([](std::vector<CMidiOutDevice>& outputs) {
        // The output mask is fetched at each opening, so the dialog starts from the current ports.
        // It works directly on the vector passed in, and the returned flag tells the caller
        // whether OK was pressed.
        CInstrumentSettingsDialog dialog(outputs, GetMidiPortManager()->GetOutputPortMask(),
                                         QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    });
}
