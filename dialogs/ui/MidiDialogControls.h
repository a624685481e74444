#pragma once
// Controls of the MIDI dialogs, made and registered under their ids in one call each.
#include "platform/ui/Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>

namespace mididlg {

template <class Control> Control* Add(platform::Dialog& dialog, int id, Control* control) {
    if (id)
        dialog.SetControlId(control, id);
    return control;
}

// A label whose mnemonic ("&x") moves the focus to `buddy`: without one the "&" would show.
inline QLabel* Label(platform::Dialog& dialog, int id, const QString& text, QWidget* buddy = nullptr) {
    auto* label = Add(dialog, id, new QLabel(text, &dialog));
    label->setBuddy(buddy);
    return label;
}
inline QCheckBox* Check(platform::Dialog& dialog, int id, const QString& text) {
    return Add(dialog, id, new QCheckBox(text, &dialog));
}
inline QRadioButton* Radio(platform::Dialog& dialog, int id, const QString& text) {
    return Add(dialog, id, new QRadioButton(text, &dialog));
}
inline QLineEdit* Edit(platform::Dialog& dialog, int id) {
    return Add(dialog, id, new QLineEdit(&dialog));
}
// A drop-down list of `items`.
inline QComboBox* List(platform::Dialog& dialog, int id, const QStringList& items = {}) {
    auto* combo = Add(dialog, id, new QComboBox(&dialog));
    combo->addItems(items);
    return combo;
}

} // namespace mididlg

namespace mididlg {

// Digits only, and not empty (a positive number also not all zeros).
bool IsPlainNumber(const QString& text, bool positive);
// Checks every change of `edit`: a text that is no plain number goes back to the last good one, with the
// error sound and the text selected; no message. An empty text is left for the focus loss to judge.
void GuardNumberEdit(QLineEdit* edit, bool positive);
// The number a text begins with, as the edits read it on losing the focus; false when it starts with no
// digit.
bool LeadingNumber(const QString& text, int& value);

} // namespace mididlg
