/*
 * Shows message boxes, prompts and file dialogs with Qt and turns their outcomes into the codes
 * and strings that callers expect. The public calls go through OnInterfaceThread, which runs the
 * work directly on the application's thread, or posts it there and blocks the caller. Parameters
 * are captured by reference, which holds because the caller does not return before the dialog has
 * closed. A dialog runs its own event loop, so other code of the program may run while one is
 * open.
 */
#include "platform/ui/WidgetUiService.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace platform {

namespace {

// A modal dialog is preferred, so that a box opened from within it stacks above it instead of
// behind. The result is null when no window of the program is active, and the box then has no
// parent.
QWidget* Owner() {
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

// Widgets live on the interface thread only. A call from a worker (the ZAZ loader, the PDF conversion) is
// carried over to it and the worker waits for the answer; the interface thread keeps its event loop running
// while it waits for workers, so the call is answered there.
template <class F> auto OnInterfaceThread(F&& work) -> decltype(work()) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to post to, so the work runs where it is.
    // On the interface thread it must run directly: a blocking call queued to one's own thread
    // would deadlock.
    if (!app || QThread::currentThread() == app->thread())
        return work();
    // The work must return a default-constructible value and not void, which is why Beep's lambda
    // returns 0.
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        app, [&result, &work] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

int WidgetUiService::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return OnInterfaceThread([&] { return ShowMessageBox(text, caption, flags); });
}

std::optional<std::string> WidgetUiService::PromptText(const std::string& prompt, const std::string& caption,
                                                       const std::string& initial) {
    return OnInterfaceThread([&] { return ShowPrompt(prompt, caption, initial); });
}

std::vector<std::string> WidgetUiService::FileDialog(FileDialogRequest& request) {
    return OnInterfaceThread([&] { return ShowFileDialog(request); });
}

std::optional<std::string> WidgetUiService::BrowseFolder(const std::string& title,
                                                         const std::string& initial) {
    return OnInterfaceThread([&] { return ShowFolderDialog(title, initial); });
}

void WidgetUiService::Beep() {
    OnInterfaceThread([] {
        QApplication::beep();
        return 0;
    });
}

int WidgetUiService::ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box(Owner());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Button {
        QMessageBox::StandardButton std;
        int id;
    };
    // The order matters: the default-button flags count along this list, and its first entry is
    // the last-resort answer.
    std::vector<Button> buttons;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons)
        set |= b.std;
    box.setStandardButtons(set);
    // MB_YESNO with MB_DEFBUTTON2 gives 1, the No button. MB_DEFBUTTON3 on the same box gives 2,
    // which is past the end, so the choice of default is left to Qt.
    size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size())
        box.setDefaultButton(buttons[def].std);
    int result = box.exec();
    for (const Button& b : buttons)
        if (result == b.std)
            return b.id;
    // Closed with the window's close button: the box's cancel answer.
    for (const Button& b : buttons)
        if (b.id == IDCANCEL || b.id == IDNO)
            return b.id;
    return buttons.front().id;
}

std::optional<std::string> WidgetUiService::ShowPrompt(const std::string& prompt, const std::string& caption,
                                                       const std::string& initial) {
    // Tells an accepted empty text, returned as an empty string, from a cancelled prompt, returned
    // as nothing.
    bool ok = false;
    QString text =
        QInputDialog::getText(Owner(), QString::fromStdString(caption), QString::fromStdString(prompt),
                              QLineEdit::Normal, QString::fromStdString(initial), &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::vector<std::string> WidgetUiService::ShowFileDialog(FileDialogRequest& request) {
    QFileDialog dialog(Owner(), QString::fromStdString(request.title), QString::fromStdString(request.folder),
                       QString::fromStdString(request.filter));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                       : request.multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    QStringList filters = dialog.nameFilters();
    // The caller's index counts from 1: 2 selects filters[1]. Zero or an index past the list
    // leaves the dialog's own first choice.
    if (request.filterIndex > 0 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Written back only on acceptance, again counted from 1; a filter not found in the list gives
    // -1 + 1 = 0.
    request.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    std::vector<std::string> out;
    for (const QString& f : dialog.selectedFiles())
        out.push_back(f.toStdString());
    return out;
}

std::optional<std::string> WidgetUiService::ShowFolderDialog(const std::string& title,
                                                             const std::string& initial) {
    QString dir = QFileDialog::getExistingDirectory(Owner(), QString::fromStdString(title),
                                                    QString::fromStdString(initial));
    // Qt returns an empty string when the dialog is cancelled.
    if (dir.isEmpty())
        return std::nullopt;
    return dir.toStdString();
}

} // namespace platform
