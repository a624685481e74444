/*
 * Runs the optional preTranslate hook and Qt's own dispatch inside one try block, so an exception
 * from either is passed to onException and notify still returns true.
 */
#include "platform/ui/Application.h"

#include <exception>

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        if (preTranslate && preTranslate(receiver, event))
            return true;
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (onException)
            onException(e.what());
    } catch (...) {
        if (onException)
            onException("unknown");
    }
    return true;
}

} // namespace platform
