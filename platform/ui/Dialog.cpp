/*
 * Maps numeric ids to widgets and offers text, check and enable calls that pick the right Qt
 * setter by the widget's class. The map holds QPointers, so a control deleted elsewhere looks up
 * as null, and such calls on a missing or unsuitable control do nothing or return an empty string
 * or 0.
 */
#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace platform {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::SetControlId(QWidget* control, int id) {
    controls_[id] = control;
    // The id is also kept on the widget so that ControlId can go from widget to id; ForgetControl
    // leaves this property in place.
    control->setProperty("bvControlId", id);
}

void Dialog::ForgetControl(int id) {
    controls_.remove(id);
}

int Dialog::ControlId(const QWidget* control) const {
    QVariant v = control ? control->property("bvControlId") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
    QWidget* w = GetDlgItem(id);
    QString t = QString::fromStdString(text);
    // qobject_cast gives null for a null or unrelated widget, so the chain falls through; a combo
    // box that is not editable keeps its text.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
        c->setEditText(t);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(t);
}

std::string Dialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText().toStdString();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText().toStdString();
    return {};
}

void Dialog::CheckDlgButton(int id, int check) {
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
        b->setChecked(check != 0);
}

int Dialog::IsDlgButtonChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b && b->isChecked() ? 1 : 0;
}

void Dialog::EnableDlgItem(int id, bool enable) {
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

} // namespace platform
