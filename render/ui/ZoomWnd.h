#pragma once
// The "Scan View window": one floating tool window for the whole program that shows the scanned page
// around the point under the mouse, at 100, 50 or 25 %, so that recognised notation can be compared with
// the printed page. It does not paint by itself: the score view it serves (the most recently used of up
// to eight) paints into it.
#include "images/Gear.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

class QPainter;

// What the Scan View window asks of the view it serves.
class IZoomWndClient {
public:
    virtual ~IZoomWndClient() = default;
    // True when the paint that follows covers the whole window, so no background is needed.
    virtual bool OnZoomWndErase(int reload) = 0;
    // Paints the window's content; true when the view could (it has an editor).
    virtual bool OnZoomWndPaint(QPainter& painter, int reload) = 0;
    // The window's close box: the view hides it and brings back its image pane.
    virtual void OnZoomWndClose() = 0;
};

class CZoomWnd;

// The window itself.
class CZoomWndWidget : public QWidget {
    Q_OBJECT
public:
    explicit CZoomWndWidget(CZoomWnd& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CZoomWnd& owner_;
};

class CZoomWnd {
public:
    static constexpr int kMaxViews = 8;
    // Flags: the low byte the magnification value, 0xFF00 show the scan, 0x10000 follow the mouse, 0x8000
    // skip the next refresh once.
    static constexpr int kShowImage = 0xFF00;
    static constexpr int kFollowMouse = 0x10000;
    static constexpr int kSkipRefresh = 0x8000;
    static constexpr int kInitialFlags = 0x10102;
    static constexpr int kDefaultSize = 256;
    // Magnification entries: mask, value, system-menu id, text string, score view command.
    struct Magnification {
        int mask;
        int value;
        unsigned menuId;
        unsigned textId;
        unsigned command;
    };
    static constexpr std::array<Magnification, 4> kMagnifications{
        {{0xFF, 1, 768, 291, 285}, {0xFF, 2, 1024, 292, 286}, {0xFF, 4, 1280, 293, 287}, {0, 0, 0, 0, 0}}};

    static CZoomWnd& Instance();

    // Creates the window when it does not exist, hidden, owned by `owner` (the main window) when given.
    void CreateOnce(QWidget* owner = nullptr);
    // Destroys the window, storing its rectangle and flags.
    void DestroyWindow();
    CZoomWndWidget* Window() const { return window_; }
    bool Exists() const { return window_ != nullptr; }
    bool IsVisible() const;
    void Show();
    void Hide();

    int AddView(QWidget* view);
    int MoveToFront(QWidget* view);
    int RemoveView(QWidget* view);
    // The first live view of the list, null when none.
    QWidget* FirstView() const;
    QWidget* ViewAt(int index) const { return views_[index]; }

    bool SetImage(const char* path, int pageNumber);
    bool Refresh(const QPoint* centre, int reload, bool erase);
    int SetMagnification(int index);
    int GetMagnificationPercent() const;
    int HasMagnification(int index) const;
    static int FindCommand(unsigned command);
    images::CGear* GetImageHolder();

    int Flags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    QPoint CentrePoint() const { return centre_; }
    int ReloadValue() const { return reload_; }
    const std::string& ImageFile() const { return imageFile_; }
    int ImagePage() const { return imagePage_; }

    // The window's messages.
    void OnPaint(QPainter& painter);
    void OnClose();
    void OnSystemCommand(unsigned menuId);

private:
    CZoomWnd() = default;
    IZoomWndClient* FirstClient() const;
    int LiveCount() const;

    std::array<QPointer<QWidget>, kMaxViews> views_{};
    int flags_ = kInitialFlags;
    std::string imageFile_;
    int imagePage_ = 0;
    images::CGear holder_;
    QPoint centre_;
    int reload_ = 0;
    QPointer<CZoomWndWidget> window_;
};
