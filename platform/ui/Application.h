#pragma once
// The Qt application of the program: every event passes a hook first (the program's own pre-translation),
// and an exception escaping event handling is caught here, reported, and counts the event as handled.
#include <QApplication>
#include <functional>

namespace platform {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // True when the hook consumed the event.
    std::function<bool(QObject* receiver, QEvent* event)> preTranslate;
    // Called with a description when an exception escaped; the event then counts as handled.
    std::function<void(const char* what)> onException;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace platform
