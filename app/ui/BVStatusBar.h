#pragma once
// The main frame's status bar: the message pane, the page, size, page-image and zoom texts of the active
// view, and five icon panes that choose the score view's page arrangement.
#include "platform/CommandIds.h"

#include <QStatusBar>
#include <array>
#include <functional>
#include <map>

class QLabel;

namespace app {

class CBVStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr unsigned kControlId = platform::ids::ID_VIEW_STATUS_BAR;
    // Pane ids, in pane order after the message pane.
    enum PaneId : unsigned {
        ID_PANE_PAGE = 22,
        ID_PANE_SIZE = 40000,
        ID_PANE_PAGE_IMAGE = 18,
        ID_PANE_ICON_FIRST = 360,
        ID_PANE_ICON_LAST = 364,
        ID_PANE_ZOOM = 16,
    };
    static constexpr int kIconPanes = 5;

    explicit CBVStatusBar(QWidget* parent = nullptr);

    void InitPanes();
    void UpdatePaneStates();
    void SetIconPanesEnabled(const std::array<bool, kIconPanes>& enabled);

    void SetPaneText(unsigned paneId, const QString& text);
    QString PaneText(unsigned paneId) const;
    // A disabled pane shows no text and takes no clicks.
    void SetPaneEnabled(unsigned paneId, bool enabled);
    bool IsPaneEnabled(unsigned paneId) const;
    void SetMessageText(const QString& text);

    // The score's page arrangement: 0 horizontal, 1 vertical, 2 facing, 3 long view, 5 none.
    int pageViewMode = 5;
    int PaneState(int iconPane) const { return states_[iconPane]; }

    // How the bar reaches the program: post a command (to the frame and the active view), send one and
    // learn whether anyone handled it, and show the zoom menu.
    std::function<void(unsigned id)> postCommand;
    std::function<bool(unsigned id)> sendCommand;
    std::function<bool(const QPoint& globalPos)> showZoomMenu;

    // Mouse handling by pane, also used by tests.
    void MouseMoveAt(const QPoint& pos);
    void ClickAt(const QPoint& pos);
    QRect PaneRect(unsigned paneId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* Pane(unsigned id) const;
    void ShowIcon(int iconPane);

    QLabel* message_ = nullptr;
    std::map<unsigned, QLabel*> panes_;
    std::map<unsigned, bool> paneEnabled_;
    std::map<unsigned, QString> paneTexts_;
    std::array<int, kIconPanes> states_{3, 3, 3, 3, 3};
    std::array<bool, kIconPanes> disabled_{true, true, true, true, true};
};

} // namespace app
