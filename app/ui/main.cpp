// Program entry: the Qt application, the message boxes of the running program, and the application
// object's start-up, event loop and exit.
#include "app/ui/Brevisto4App.h"
#include "platform/UiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/WidgetUiService.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::Application qapp(argc, argv);
    QApplication::setApplicationName("Brevisto");
    QApplication::setOrganizationName("Brevisto");
    QApplication::setDesktopFileName("brevisto");
    platform::WidgetUiService ui;
    platform::SetUiService(&ui);

    // Declared outside the inner scope so that the exit code outlives theApp, which is destroyed
    // at that scope's end while qapp and the message box service are still in place.
    int rc;
    {
        app::CBrevisto4App theApp;
        std::vector<std::string> args;
        const QStringList list = QApplication::arguments();
        // Argument 0 names the program itself, so the copy starts at 1 and may be empty.
        for (qsizetype i = 1; i < list.size(); ++i)
            args.push_back(list[i].toStdString());
        theApp.SetCommandLine(std::move(args));
        qapp.preTranslate = [&theApp](QObject* receiver, QEvent* event) {
            return theApp.PreTranslateMessage(receiver, event);
        };
        qapp.onException = [&theApp](const char*) { theApp.ReportCriticalError(); };
        rc = theApp.Run();
        // Both hooks hold theApp by reference, so they are emptied before the scope ends and
        // destroys it.
        qapp.preTranslate = nullptr;
        qapp.onException = nullptr;
    }
    platform::SetUiService(nullptr);
    return rc;
}
