/*
 * Tells whether a text is a plain ASCII number and keeps a line edit to such texts: an acceptable
 * change is stored in the edit's `lastGood` property, another is undone from it with a beep.
 */
#include "dialogs/ui/MidiDialogControls.h"

#include "platform/UiService.h"

#include <QSignalBlocker>
#include <algorithm>
#include <climits>

namespace mididlg {

bool IsPlainNumber(const QString& text, bool positive) {
    if (text.isEmpty())
        return false;
    bool nonZero = false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        nonZero = nonZero || c != u'0';
    }
    // `00` passes unless a positive number is asked for.
    return !positive || nonZero;
}

void GuardNumberEdit(QLineEdit* edit, bool positive) {
    edit->setProperty("lastGood", edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, positive](const QString& text) {
        if (text.isEmpty() || IsPlainNumber(text, positive)) {
            edit->setProperty("lastGood", text);
            return;
        }
        // Without the blocker the restoring setText would run this handler again.
        const QSignalBlocker quiet(edit);
        edit->setText(edit->property("lastGood").toString());
        platform::Ui().Beep();
        edit->selectAll();
    });
}

bool LeadingNumber(const QString& text, int& value) {
    // `12ab` gives 12; `ab12` gives false and leaves `value` untouched.
    if (text.isEmpty() || !text[0].isDigit() || text[0] > u'9')
        return false;
    long long number = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        // Far past any value a dialog takes: keep the number inside an int.
        number = std::min<long long>(number * 10 + (c.unicode() - u'0'), INT_MAX);
    }
    value = int(number);
    return true;
}

} // namespace mididlg
