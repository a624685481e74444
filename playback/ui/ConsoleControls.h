#pragma once
// The painted controls of the playback console and its track rows: image buttons and check boxes with
// three states, the channel box, a skinned scroll bar with auto-repeat, and a combo box whose list drops
// as a pop-up centred on the control. They tell their parent what happened with the standard scroll codes
// and notification codes, so the console handles them as it would standard controls. Their images are
// drawn here, once each, and kept in one program-wide cache.
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;

// Scroll codes, as the scroll messages carry them.
namespace mcsb {
constexpr int kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4,
              kThumbTrack = 5, kLeft = 6, kRight = 7, kEndScroll = 8;
} // namespace mcsb

// Image ids of the cache. The transport glyphs come four to a glyph (pressed, normal, disabled, hot) as the
// mini console numbers them; the console's lit faces of Play (paused, playing) and Record follow.
namespace mcimg {
constexpr unsigned kPlay = 652, kRecord = 656, kBegin = 660, kStop = 664;
constexpr unsigned kPlayPaused = 680, kPlayPlaying = 684, kRecordOn = 688;
constexpr unsigned kPressed = 0, kNormal = 1, kDisabled = 2, kHot = 3;
constexpr unsigned kUnroll = 148, kUnrollMask = 149, kUnrollPushed = 150;
constexpr unsigned kUpPushed = 151, kUp = 152, kDownPushed = 153, kDown = 154, kUpDisabled = 155,
                   kDownDisabled = 156;
constexpr unsigned kSliderTrack = 761, kSliderThumb = 762, kSliderTrackDisabled = 763,
                   kSliderThumbDisabled = 764;
constexpr unsigned kListTrack = 20817, kListThumb = 20819;
// Check box faces: off and on.
constexpr unsigned kCheckOff = 700, kCheckOn = 701, kCheckDisabled = 702;
} // namespace mcimg

struct CMCBitmap {
    QImage image;
    int width = 0;
    int height = 0;
};

// The cached image of an id, drawn on first request; null for an id that has no image.
const CMCBitmap* GetMCBitmap(unsigned id);

class CChanBox : public QLabel {
    Q_OBJECT
public:
    explicit CChanBox(QWidget* parent = nullptr);
    bool Create(int channel, uint32_t colour, const QRect& rect, QWidget* parent, int id);
    void SetColour(uint32_t colour);
    void SetChannel(int n);
    int GetChannel() const { return channel; }
    QColor GetBackground() const { return background; }
    QColor GetTextColour() const { return textColour; }
signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int channel = -1;
    QColor background;
    QColor textColour;
};

class CMCButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kSlots = 13;
    enum Slot { kNormal0 = 0, kPushed0 = 3, kDisabled0 = 6, kHover0 = 9, kMask = 12 };

    explicit CMCButton(QWidget* parent = nullptr);
    // Takes over a button of a dialog: its place, text and id.
    bool Subclass(int id, QWidget* dialog);
    bool SetImages(unsigned normal0, unsigned pushed0, unsigned normal1 = 0, unsigned pushed1 = 0,
                   unsigned normal2 = 0, unsigned pushed2 = 0);
    bool SetDisabledImages(unsigned s0, unsigned s1 = 0, unsigned s2 = 0);
    bool SetHoverImages(unsigned s0, unsigned s1 = 0, unsigned s2 = 0);
    bool SetMask(unsigned id);
    void SetState(int s);
    int GetState() const { return state; }
    bool IsHover() const { return hover; }
    QSize GetImageSize() const;
    // The image the button would draw now.
    const CMCBitmap* CurrentImage() const;

protected:
    virtual bool ShowsPushed() const;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    std::array<const CMCBitmap*, kSlots> images{};
    int state = 0;
    bool hover = false;
    bool maskMode = true;

private:
    bool Load(int slot, unsigned id);
};

class CMCCheckBox : public CMCButton {
    Q_OBJECT
public:
    explicit CMCCheckBox(QWidget* parent = nullptr);
    bool GetCheck() const { return checked; }
    void SetCheck(bool on);

protected:
    bool ShowsPushed() const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool checked = false;
};

// The auto-repeat of a held mouse button: after 350 ms, 150 ms, then every 50 ms while the cursor stays
// inside the control.
class CMCRepetition {
public:
    static constexpr int kTickMs = 50;
    static constexpr int kFirstInterval = 7;

    explicit CMCRepetition(QWidget* owner);
    virtual ~CMCRepetition() = default;
    void StartRepetition();
    void StopRepetition();
    void SetInside(bool in) { inside = in; }
    bool IsRepeating() const { return active; }
    // One timer tick (the timer calls it; tests may too).
    void RepetitionTick();

protected:
    virtual void OnRepeat() = 0;

private:
    QWidget* owner;
    QTimer timer;
    bool active = false;
    bool inside = false;
    int ticks = 0;
    int interval = kFirstInterval;
    int repeats = 0;
};

class CMCScrollBar : public QWidget, public CMCRepetition {
    Q_OBJECT
public:
    explicit CMCScrollBar(QWidget* parent = nullptr);
    ~CMCScrollBar() override;
    bool Create(bool vertical, const QRect& rect, QWidget* parent, int id);
    // Stands in for an existing scroll bar, which is hidden and keeps range and position.
    bool Attach(QScrollBar* existing, int id);
    bool SetSkin(unsigned track, unsigned thumb, int trackStartX, int trackStartY, int trackEndX,
                 int trackEndY, unsigned trackMask = 0, unsigned thumbMask = 0, unsigned disabledTrack = 0,
                 unsigned disabledThumb = 0);
    void SetRange(int minimum, int maximum);
    void GetRange(int& minimum, int& maximum) const;
    int GetPos() const;
    void SetPos(int pos, bool redraw = true);
    int GetId() const { return id; }
    bool IsVertical() const { return !horizontal; }
    bool IsDragging() const { return dragging; }
    // The last position a drag reported (the track position of the scroll information).
    int GetTrackPos() const { return lastDrag; }
    QRect GetThumbRect() const { return thumb; }
    // Position of a thumb start along the bar, and the thumb start of a position.
    int PositionFromThumb(int start) const;
    int ThumbFromPosition(int pos) const;

signals:
    // Every notification: the scroll code and the position that goes with it.
    void Scrolled(int code, int position, CMCScrollBar* bar);

protected:
    void OnRepeat() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int Along(const QPoint& p) const { return horizontal ? p.x() : p.y(); }
    int TrackStart() const;
    int TrackEnd() const;
    int ThumbLength() const;
    void PlaceThumb(int start);
    void Send(int code, int position);

    QPointer<QScrollBar> control;
    bool ownsControl = false;
    int id = 0;
    int repeatDirection = 0; // 1: towards the minimum
    bool horizontal = true;
    int trackStart = 0, trackEnd = 0; // along the bar, the end counted from the far edge of the track image
    QRect thumbInBitmap;
    QRect thumb;
    int grabOffset = 0;
    int lastDrag = 0;
    bool dragging = false;
    QPoint cursor;
    const CMCBitmap* trackImage = nullptr;
    const CMCBitmap* trackMaskImage = nullptr;
    const CMCBitmap* thumbImage = nullptr;
    const CMCBitmap* thumbMaskImage = nullptr;
    const CMCBitmap* disabledTrackImage = nullptr;
    const CMCBitmap* disabledThumbImage = nullptr;
};

// The console's position slider.
class CLScroll : public CMCScrollBar {
    Q_OBJECT
public:
    using CMCScrollBar::CMCScrollBar;
};

class CMCStatic : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class CMCListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CMCListBox(QWidget* parent = nullptr);
    int controlId = -1;
};

class CMCComboBox;

class CMCPopUnrollWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonHeight = 12, kItemHeight = 14, kVisibleItems = 9, kScrollWidth = 11;

    explicit CMCPopUnrollWnd(CMCComboBox* owner);
    bool Create(int firstId, bool sorted);
    void Unroll();
    CMCListBox* List() const { return list; }
    CMCScrollBar* ScrollBar() const { return scrollBar; }
    CMCButton* UpButton() const { return upButton; }
    CMCButton* DownButton() const { return downButton; }
    // Hides the pop-up; without a choice the selection goes back to the one it opened with.
    void Close(bool chosen);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Choose(int row);
    void ScrollTo(int top);
    void UpdateButtons();

    CMCComboBox* owner;
    int listId = 0, scrollId = 0, upId = 0, downId = 0;
    CMCListBox* list = nullptr;
    CMCButton* upButton = nullptr;
    CMCButton* downButton = nullptr;
    CMCScrollBar* scrollBar = nullptr;
    bool buttonsOn = false;
    bool scrollBarOn = true;
    int openingSelection = -1;
    bool chosen = false;
};

class CMCComboBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSortStyle = 0x100;

    explicit CMCComboBox(QWidget* parent = nullptr);
    ~CMCComboBox() override;
    bool Create(int style, const QRect& rect, QWidget* parent, int id, bool unroll = false);
    // Stands in for a combo box of a dialog: its place, items and selection; the old one is hidden.
    bool ReplaceDialogCombo(QComboBox* combo, int id);

    int AddString(const std::string& text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int index);
    intptr_t GetItemData(int index) const;
    void SetItemData(int index, intptr_t data);
    std::string GetItemText(int index) const;
    // i = -1 sizes the control itself.
    void SetItemHeight(int index, int height);
    void SetAlign(int align);
    void SetBackground(const QColor& colour);
    void SetPopupWidth(int width) { popupWidth = width; }
    int GetPopupWidth() const { return popupWidth; }
    int GetId() const { return id; }
    CMCStatic* Display() const { return display; }
    CMCPopUnrollWnd* Popup() const { return popup.get(); }
    void ShowPopup();
    // The pop-up's choice: the selection, the text shown, and the parent told.
    void OnPopupChoice(int index);

signals:
    // The selection changed through the pop-up (notification code 1).
    void SelChange(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int id = 0;
    int style = 0;
    CMCStatic* display = nullptr;
    CMCButton* unrollButton = nullptr;
    std::unique_ptr<CMCPopUnrollWnd> popup;
    QColor background;
    bool unrollFlag = false;
    int popupWidth = 0;
    int itemHeight = 14;
    int editHeight = 14;
};
