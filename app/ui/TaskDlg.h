#pragma once
// "Choose an action": the start page, with large picture buttons for the usual ways to begin. A click
// posts the button's command to the main window and closes the window; the command runs after it.
#include "platform/ui/Dialog.h"

#include <QStyle>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

class QLabel;

namespace app {

class CTaskButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 60;
    enum State : int { STATE_NORMAL = 0, STATE_PRESSED = 1, STATE_HOT = 2 };

    CTaskButton(QWidget* parent, int id, int x, int y, QStyle::StandardPixmap picture);
    int Id() const { return id_; }
    int State() const { return state_; }

signals:
    // The mouse entered (false) or left (true) the button.
    void Hover(int id, bool left);
    void Clicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int id_;
    int state_ = STATE_NORMAL;
    QStyle::StandardPixmap picture_;
};

class CTaskDlg : public platform::Dialog {
    Q_OBJECT
public:
    static constexpr int kFirstButton = 100;
    static constexpr int kButtonCount = 8;
    static constexpr int kFirstLabel = 2110;
    static constexpr int IDC_TITLE = 2118;
    static constexpr int IDC_DESCRIPTION = 1191;
    static constexpr int kRecentScoreButton = 100;
    static constexpr int kMidiRecordButton = 106;

    // `post` runs a command on the main window after the task window has closed.
    CTaskDlg(QWidget* parent, std::function<void(unsigned command)> post);
    ~CTaskDlg() override;

    // The open task window, null when none is open.
    static CTaskDlg* OpenWindow();

    CTaskButton* Button(int id) const;
    std::string Description() const { return description_; }
    int HoveredButton() const { return hovered_; }
    // What a button does: its command posted, the window closed (MIDI Record does nothing).
    void OnButton(int id);
    // Mouse entered (false) or left (true) a button.
    void OnHover(int id, bool left);
    // The command a button posts, 0 for none.
    static unsigned CommandOf(int id);

    void done(int result) override;

private:
    void CreateButtons();

    std::array<CTaskButton*, kButtonCount> buttons_{};
    std::array<QLabel*, kButtonCount> labels_{};
    QLabel* descriptionLabel_ = nullptr;
    std::string description_;
    int hovered_ = 0;
    std::function<void(unsigned)> post_;
};

// Closes the task window when one is open (a view that opens a document calls it).
void CloseTaskWindow();

} // namespace app
