#pragma once
// The picture shown while the program starts: hidden after three seconds or at the end of start-up,
// whichever comes first.
#include <QTimer>
#include <QWidget>

namespace app {

class CSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 436;
    static constexpr int kTimeoutMs = 3000;

    CSplash();
    // Shows the window at the screen's top-left corner and starts the timer.
    void Create();
    void Close();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
};

} // namespace app
