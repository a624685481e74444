#pragma once
// "Page Setup" for one page template: paper size, margins, paper kind, orientation and name, in numbers and
// by dragging the margin lines in a picture of the page.
#include "platform/ui/Dialog.h"
#include "score/PageFormat.h"

#include <QWidget>
#include <array>

class CSpinArrows;
class QComboBox;

// The picture of a page and its margin lines.
class CPagePreviewWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPagePreviewWnd(QWidget* parent = nullptr);

    void SetPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                 bool background);
    // Scale from page units to pixels and the page's rectangle, centred in the widget.
    double Scale() const;
    QRectF PageRect() const;
    // A widget point in page units.
    QPointF ToPage(const QPointF& point) const;
    QSize sizeHint() const override { return {180, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t width_ = 1;
    int32_t height_ = 1;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
    bool background_ = true;
};

class CPageTemplateSettings : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_WIDTH = 1152,
        IDC_HEIGHT = 1153,
        IDC_LEFT = 1154,
        IDC_RIGHT = 1155,
        IDC_TOP = 1156,
        IDC_BOTTOM = 1157,
        IDC_WIDTH_SPIN = 1168,
        IDC_PAPER = 1137,
        IDC_ORIENTATION = 1138,
        IDC_NAME = 1185,
        IDC_PREVIEW = 1091,
    };
    // Drag states: which margin lines the mouse is on.
    enum : int { kDragBottom = 1, kDragRight = 2, kDragTop = 16, kDragLeft = 32 };

    // `metric`: centimetres instead of inches.
    CPageTemplateSettings(bool metric, QWidget* parent = nullptr);

    // The template edited; set before DoModal, read after IDOK.
    CPageFormat& Format() { return format_; }
    std::string Name() const;

    int DoModal();
    void OnInitDialog();
    // The typed name becomes the template's.
    void OnOK();
    // A value typed into one of the six edits.
    void OnEditChanged(int id);
    // An arrow of the spin beside edit `id`.
    void OnSpin(int id, int step);
    void OnPaperChanged(int index);
    void OnOrientationChanged(int index);
    // Mouse at `point` (page units) with or without the left button; `inside` the picture.
    void OnMouseMove(const QPointF& point, bool inside, bool buttonDown);
    void OnButtonDown(bool inside);
    void OnButtonUp(bool inside);
    int DragState() const { return dragState_; }

    // The margin lines within reach of `point` (page units), as drag-state bits.
    static int HitTest(const CPageFormat& format, const QPointF& point);
    // The spin range of edit `id` in tenths of the unit.
    static std::pair<int, int> SpinRange(int id, bool metric);

    CPagePreviewWnd* Preview() const { return preview_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ShowValues();
    void ShowValue(int id);
    void ShowPreview();
    void SetCursorFor(int state);
    int32_t* Field(int id);
    CSpinArrows* Spin(int id) const;

    bool metric_;
    CPageFormat format_;
    CPagePreviewWnd* preview_ = nullptr;
    QComboBox* paper_ = nullptr;
    QComboBox* orientation_ = nullptr;
    std::array<CSpinArrows*, 6> spins_{};
    // The program is writing an edit or choosing a combo box item: the change is not the user's.
    int updating_ = 0;
    int dragState_ = 0;
    bool dragging_ = false;
};
