#pragma once
// A dialog whose controls are reached by numeric id, as the program's dialogs address them.
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <string>

namespace platform {

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);

    // Registers `control` under `id` (a later registration of the same id replaces it).
    void SetControlId(QWidget* control, int id);
    void ForgetControl(int id);
    QWidget* GetDlgItem(int id) const { return controls_.value(id).data(); }
    int ControlId(const QWidget* control) const;

    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // Check boxes and radio buttons: 0 clear, 1 checked.
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);

private:
    QHash<int, QPointer<QWidget>> controls_;
};

} // namespace platform
