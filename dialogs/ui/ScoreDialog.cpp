/*
 * Runs a dialog either through Qt's modal loop or through one process-wide script, and checks
 * typed numbers before a derived dialog stores them. DoModal lets OnInitDialog fill the controls,
 * then hands over to the script or to exec(). The OK button goes through PressOK to OnOK, and the
 * dialog closes only if that agrees. ReadInt and ReadDouble leave the caller's value untouched
 * when they refuse a text.
 */
#include "dialogs/ui/ScoreDialog.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cmath>

namespace {
constexpr unsigned kIdsIntegerRange = 61701;
constexpr unsigned kIdsNumberRange = 61760;

// Built on first use, so a script can be set at any time; it starts empty, which means the modal
// loop.
CScoreDialog::Script& InstalledScript() {
    static CScoreDialog::Script script;
    return script;
}

void Refuse(platform::Dialog& dialog, int id, const std::string& message) {
    platform::ShowMessage(message, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (QWidget* control = dialog.GetDlgItem(id))
        control->setFocus();
}
} // namespace

CScoreDialog::CScoreDialog(QWidget* parent) : platform::Dialog(parent) {}

void CScoreDialog::SetScript(Script script) {
    InstalledScript() = std::move(script);
}

int CScoreDialog::DoModal() {
    OnInitDialog();
    // The script runs after OnInitDialog, so it finds the controls filled. Its result goes back to
    // the caller unchanged.
    if (InstalledScript())
        return InstalledScript()(*this);
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

int CScoreDialog::PressOK() {
    return OnOK() ? platform::IDOK : 0;
}

QDialogButtonBox* CScoreDialog::AddOkCancel(QBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), platform::IDOK);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), platform::IDCANCEL);
    // The signal does not go straight to accept(), because a false OnOK must leave the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (PressOK() == platform::IDOK)
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

bool CScoreDialog::ReadInt(int id, int low, int high, int& value) {
    bool ok = false;
    // Parsed as 64 bits so that a text like 3000000000 is compared with the limits before the cast
    // to int could change it. Empty text fails through `ok`.
    const long long number = QString::fromStdString(GetDlgItemText(id)).trimmed().toLongLong(&ok);
    if (!ok || number < low || number > high) {
        Refuse(*this, id,
               platform::FormatString(kIdsIntegerRange, {std::to_string(low), std::to_string(high)}));
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool CScoreDialog::ReadDouble(int id, double low, double high, double& value) {
    bool ok = false;
    const double number = QString::fromStdString(GetDlgItemText(id)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < low || number > high) {
        Refuse(*this, id,
               platform::FormatString(kIdsNumberRange, {QString::number(low).toStdString(),
                                                        QString::number(high).toStdString()}));
        return false;
    }
    value = number;
    return true;
}
