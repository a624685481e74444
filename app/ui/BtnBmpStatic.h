#pragma once
// A picture of buttons: one bitmap cut into cells, each a button with a notification code and a key. The
// strip draws hover, press, keyboard highlight and the remembered selected cell as bevelled edges and
// reports a click on a cell with the cell's code.
#include <QImage>
#include <QWidget>

#include <vector>

class CBtnBmpStatic : public QWidget {
    Q_OBJECT
public:
    struct CBtnData {
        int left = 0, top = 0, right = 0, bottom = 0; // hit rectangle, right and bottom outside
        int code = 0;                                 // sent to the parent on a click
        int key = 0;                                  // Qt::Key of the keyboard equivalent
        int keyModifier = 0;                          // 1 when the key is pressed with Ctrl
    };

    // Only cells 0 to this index are remembered as the selected cell.
    static constexpr int kLastSelectableCell = 12;
    static constexpr int kInitialSelectedCell = 10;

    explicit CBtnBmpStatic(QWidget* parent = nullptr);

    // The picture of the cells: a raw data block holding an image file, or an image. Nothing changes when
    // the picture cannot be read.
    bool LoadCellBitmap(unsigned resourceId);
    bool SetCellBitmap(const QImage& bitmap);
    int BitmapWidth() const { return bitmap_.width(); }
    int BitmapHeight() const { return bitmap_.height(); }

    void AddCell(int left, int top, int right, int bottom, int code, int key, int keyModifier);
    int CellCount() const { return static_cast<int>(cells_.size()); }
    const CBtnData& Cell(int index) const { return cells_.at(index); }
    // The first cell containing the point, or -1.
    int HitTest(int x, int y) const;
    // The first cell with that key and modifier, or -1.
    int FindCellByKey(int key, int keyModifier) const;
    // Shows (on) or clears (off) the press of the cell of a key.
    void SetKeyHighlight(int key, int keyModifier, bool on);

    int PressedCell() const { return pressed_; }
    int HoverCell() const { return hover_; }
    int KeyHighlightCell() const { return keyHighlight_; }
    int SelectedCell() const { return selected_; }
    bool PressedInside() const { return pressedInside_; }

    // Draws the cells with their edges as the strip shows them.
    void PaintCells(QPainter& painter) const;
    QSize sizeHint() const override;

signals:
    // A cell was clicked (pressed and released over it).
    void CellClicked(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Press(const QPoint& at);
    void DrawEdge(QPainter& painter, const CBtnData& cell, bool sunken) const;

    std::vector<CBtnData> cells_;
    QImage bitmap_;
    int pressed_ = -1;
    int hover_ = -1;
    int keyHighlight_ = -1;
    bool pressedInside_ = false;
    int selected_ = kInitialSelectedCell;
};
