// The interactive user-interface service asked from a worker thread.
#include "platform/ui/WidgetUiService.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the interface thread's events until the modal window a worker asked for shows (the window runs its
// own event loop, in which a timer finds it); notes where the window lives and closes it with `answer`.
bool AnswerModal(int answer, bool& onInterfaceThread) {
    bool answered = false;
    QTimer finder;
    QObject::connect(&finder, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && !answered) {
            onInterfaceThread = dialog->thread() == qApp->thread();
            answered = true;
            dialog->done(answer);
        }
    });
    finder.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return answered;
}

} // namespace

TEST(WidgetUiService, BoxesAskedFromAWorkerAreShownOnTheInterfaceThread) {
    platform::WidgetUiService service;

    int answer = 0;
    std::thread box([&] { answer = service.MessageBox("Save changes?", "Brevisto", platform::MB_YESNO); });
    bool onInterfaceThread = false;
    EXPECT_TRUE(AnswerModal(QMessageBox::No, onInterfaceThread));
    box.join();
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_EQ(answer, platform::IDNO);

    std::optional<std::string> text = "untouched";
    std::thread prompt([&] { text = service.PromptText("Name", "Brevisto", "x"); });
    onInterfaceThread = false;
    EXPECT_TRUE(AnswerModal(QDialog::Rejected, onInterfaceThread));
    prompt.join();
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_FALSE(text.has_value());

    std::vector<std::string> files = {"untouched"};
    std::thread dialog([&] {
        platform::FileDialogRequest request;
        request.title = "Open";
        request.filter = "All files (*)";
        files = service.FileDialog(request);
    });
    onInterfaceThread = false;
    EXPECT_TRUE(AnswerModal(QDialog::Rejected, onInterfaceThread));
    dialog.join();
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_TRUE(files.empty());
}
