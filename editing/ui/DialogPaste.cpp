/*
 * Builds the paste-options dialog and writes each choice straight into the clipboard's options
 * while it is open. The constructor lays out the controls, lets OnInitDialog set them from the
 * stored options and then connects the signals, so filling the dialog changes nothing stored.
 * InstallPasteOptionsDialog hands the clipboard a callback that runs the dialog; its result only
 * says whether the dialog was accepted, since the choices are already stored by then.
 */
#include "editing/ui/DialogPaste.h"

#include "editing/MeasureClipboard.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDialogPaste::CDialogPaste(CMeasureClipboard& clipboard, QWidget* parent)
    : platform::Dialog(parent), clipboard_(clipboard) {
    setWindowTitle(QStringLiteral("Paste options dialog"));
    auto* layout = new QVBoxLayout(this);

    auto* bars = new QGroupBox(this);
    auto* barsLayout = new QVBoxLayout(bars);
    auto* barsGroup = new QButtonGroup(bars);
    // Puts a radio button into its group and its layout. The control id matters, because
    // OnInitDialog and the handlers address the controls by id alone.
    auto radio = [this](QWidget* box, QButtonGroup* group, QVBoxLayout* into, const char* text, int id) {
        auto* button = new QRadioButton(QString::fromUtf8(text), box);
        group->addButton(button);
        into->addWidget(button);
        SetControlId(button, id);
        return button;
    };
    QRadioButton* merge = radio(bars, barsGroup, barsLayout, "Merge with existing bars", IDC_MERGE);
    QRadioButton* insert = radio(bars, barsGroup, barsLayout, "Insert new bars", IDC_INSERT);
    QRadioButton* replace = radio(bars, barsGroup, barsLayout, "Replace existing bars", IDC_REPLACE);
    layout->addWidget(bars);

    auto* side = new QGroupBox(this);
    auto* sideLayout = new QVBoxLayout(side);
    auto* sideGroup = new QButtonGroup(side);
    QRadioButton* before = radio(side, sideGroup, sideLayout, "Paste before the barline", IDC_BEFORE);
    QRadioButton* after = radio(side, sideGroup, sideLayout, "Paste after the barline", IDC_AFTER);
    layout->addWidget(side);

    auto* show = new QCheckBox(QStringLiteral("Show this dialog before each paste"), this);
    SetControlId(show, IDC_SHOW_DIALOG);
    layout->addWidget(show);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), platform::IDOK);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), platform::IDCANCEL);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Runs before the connections below: `toggled` also fires when code changes a check box, so
    // connecting `show` first would let the initial tick call SetShowDialog.
    OnInitDialog();
    connect(insert, &QRadioButton::clicked, this, [this] { OnInsert(); });
    connect(merge, &QRadioButton::clicked, this, [this] { OnMerge(); });
    connect(replace, &QRadioButton::clicked, this, [this] { OnReplace(); });
    connect(before, &QRadioButton::clicked, this, [this] { clipboard_.Options().SetBefore(true); });
    connect(after, &QRadioButton::clicked, this, [this] { clipboard_.Options().SetBefore(false); });
    connect(show, &QCheckBox::toggled, this, [this](bool on) { clipboard_.SetShowDialog(on); });
}

void CDialogPaste::OnInitDialog() {
    const CPasteOptions& options = clipboard_.Options();
    // Insert wins if both flags are set; with neither set the choice is merge.
    if (options.Insert())
        CheckDlgButton(IDC_INSERT, 1);
    else
        CheckDlgButton(options.Replace() ? IDC_REPLACE : IDC_MERGE, 1);
    // The side of the barline can be chosen only for an insert, but its stored value is shown even
    // when greyed.
    EnableDlgItem(IDC_BEFORE, options.Insert());
    EnableDlgItem(IDC_AFTER, options.Insert());
    CheckDlgButton(options.Before() ? IDC_BEFORE : IDC_AFTER, 1);
    // Ticked at each opening without reading a stored setting; clearing it calls
    // SetShowDialog(false) at once.
    CheckDlgButton(IDC_SHOW_DIALOG, 1);
}

void CDialogPaste::OnInsert() {
    EnableDlgItem(IDC_BEFORE, true);
    EnableDlgItem(IDC_AFTER, true);
    // The three handlers write both flags each time, so insert and replace are never left set
    // together; merge is both false.
    clipboard_.Options().SetInsert(true);
    clipboard_.Options().SetReplace(false);
}

void CDialogPaste::OnMerge() {
    EnableDlgItem(IDC_BEFORE, false);
    EnableDlgItem(IDC_AFTER, false);
    clipboard_.Options().SetInsert(false);
    clipboard_.Options().SetReplace(false);
}

void CDialogPaste::OnReplace() {
    EnableDlgItem(IDC_BEFORE, false);
    EnableDlgItem(IDC_AFTER, false);
    clipboard_.Options().SetInsert(false);
    clipboard_.Options().SetReplace(true);
}

void InstallPasteOptionsDialog() {
    CMeasureClipboard::SetOptionsDialog([](CMeasureClipboard& clipboard) {
        CDialogPaste dialog(clipboard, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    });
}
