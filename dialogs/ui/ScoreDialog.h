#pragma once
// The base of the small score dialogs: a dialog with OK and Cancel whose values are members that the
// caller fills before DoModal and reads after IDOK. OnOK may keep the dialog open (a refused value).
// Tests never enter a modal loop: they install a script that answers each DoModal in place of exec().
#include "platform/ui/Dialog.h"

#include <functional>
#include <string>

class QBoxLayout;
class QDialogButtonBox;

class CScoreDialog : public platform::Dialog {
    Q_OBJECT
public:
    explicit CScoreDialog(QWidget* parent = nullptr);

    // OnInitDialog, then the modal loop (or the installed script); IDOK or IDCANCEL.
    int DoModal();
    virtual void OnInitDialog() {}
    // Takes the controls' values; false keeps the dialog open (the user has been told why).
    virtual bool OnOK() { return true; }
    // What the OK button does: OnOK, and IDOK when the dialog may close, else 0.
    int PressOK();

    // Answers every DoModal instead of the modal loop while set (tests); returns the dialog's result.
    using Script = std::function<int(CScoreDialog&)>;
    static void SetScript(Script script);

    // A whole number in control `id` within low..high: false, with the range message shown and the focus
    // on the control, when the text is no number or lies outside.
    bool ReadInt(int id, int low, int high, int& value);
    // A decimal number in control `id` within low..high: false, with the range message shown, when the
    // text is no number or lies outside.
    bool ReadDouble(int id, double low, double high, double& value);

protected:
    // The OK and Cancel buttons, added at the end of `layout`.
    QDialogButtonBox* AddOkCancel(QBoxLayout* layout);
};
