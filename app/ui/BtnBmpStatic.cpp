/*
 * Draws one bitmap as a strip of buttons and turns mouse events into presses, hover changes and
 * clicks on its cells. Each event is mapped to a cell by a hit test, changes a few index fields
 * where -1 means no cell, and asks for a repaint; painting then derives every edge from those
 * fields. A press by key and a press by mouse share the same sunken look, the key's taking
 * precedence. Cell rectangles are in bitmap pixels, which are also widget pixels, since the
 * picture is drawn unscaled at the origin.
 */
#include "app/ui/BtnBmpStatic.h"

#include "services/SharedFunctions.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr QRgb kLight = 0xFFFFFFFF;  // the lit edge
constexpr QRgb kShadow = 0xFF808080; // the shaded edge

// Pixels of a line from `from` towards `to`, the end point itself left out; lines here are straight.
void Line(QPainter& p, QPoint from, QPoint to, QRgb colour) {
    const int dx = (to.x() > from.x()) - (to.x() < from.x());
    const int dy = (to.y() > from.y()) - (to.y() < from.y());
    QPoint at = from;
    while (at != to) {
        p.fillRect(at.x(), at.y(), 1, 1, QColor::fromRgba(colour));
        at += QPoint(dx, dy);
    }
}
} // namespace

CBtnBmpStatic::CBtnBmpStatic(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers everything
}

bool CBtnBmpStatic::LoadCellBitmap(unsigned resourceId) {
    CResourceBlock block(resourceId);
    if (!block.IsLoaded())
        return false;
    QImage image;
    if (!image.loadFromData(block.Data(), static_cast<int>(block.Size())))
        return false;
    return SetCellBitmap(image);
}

bool CBtnBmpStatic::SetCellBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return false;
    // The conversion leaves an image without transparency. The size hint follows the picture, so
    // the layout has to be told as well.
    bitmap_ = bitmap.convertToFormat(QImage::Format_RGB32);
    updateGeometry();
    update();
    return true;
}

QSize CBtnBmpStatic::sizeHint() const {
    return bitmap_.isNull() ? QSize(0, 0) : bitmap_.size();
}

void CBtnBmpStatic::AddCell(int left, int top, int right, int bottom, int code, int key, int keyModifier) {
    cells_.push_back(CBtnData{left, top, right, bottom, code, key, keyModifier});
}

int CBtnBmpStatic::HitTest(int x, int y) const {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const CBtnData& c = cells_[i];
        // With the right and bottom sides excluded, cells that share a border do not overlap: for
        // 0 to 20 and 20 to 40, x = 20 belongs to the second.
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

int CBtnBmpStatic::FindCellByKey(int key, int keyModifier) const {
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].key == key && cells_[i].keyModifier == keyModifier)
            return static_cast<int>(i);
    return -1;
}

void CBtnBmpStatic::SetKeyHighlight(int key, int keyModifier, bool on) {
    // Clearing ignores the key and drops whichever highlight is set.
    if (!on) {
        keyHighlight_ = -1;
        update();
        return;
    }
    const int cell = FindCellByKey(key, keyModifier);
    if (cell < 0 || cell == keyHighlight_)
        return;
    keyHighlight_ = cell;
    // The key takes over from a mouse press, so releasing the mouse afterwards sends no click.
    // pressedInside_ must be true, because PaintCells draws the active cell only then.
    pressed_ = -1;
    pressedInside_ = true;
    if (cell <= kLastSelectableCell)
        selected_ = cell;
    update();
}

void CBtnBmpStatic::Press(const QPoint& at) {
    const int cell = HitTest(at.x(), at.y());
    if (cell < 0 || cell == pressed_)
        return;
    pressed_ = cell;
    pressedInside_ = true;
    if (cell <= kLastSelectableCell)
        selected_ = cell;
    update();
}

void CBtnBmpStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
}

// Qt delivers the second press of a quick pair as a double click, so it has to be handled as a
// press or that click would be lost.
void CBtnBmpStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
}

void CBtnBmpStatic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int cell = HitTest(at.x(), at.y());
    // A click counts only when the button is released over the cell it went down on. The signal
    // goes out before pressed_ is reset, so a directly connected slot still sees the cell as
    // pressed.
    if (pressed_ >= 0 && cell == pressed_)
        emit CellClicked(cells_[pressed_].code);
    hover_ = cell;
    if (pressed_ >= 0) {
        pressed_ = -1;
        update();
    }
}

void CBtnBmpStatic::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int cell = HitTest(at.x(), at.y());
    if (event->buttons() & Qt::LeftButton) {
        // Dragging off the cell lifts its edge but keeps pressed_, so coming back sinks it again.
        // The hover cell is left alone while the button is down.
        const bool inside = pressed_ >= 0 && cell == pressed_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            update();
        }
        return;
    }
    if (cell != hover_) {
        hover_ = cell;
        update();
    }
}

void CBtnBmpStatic::leaveEvent(QEvent*) {
    // No move events arrive once the pointer is outside, so the raised edge must be removed here.
    if (hover_ >= 0) {
        hover_ = -1;
        update();
    }
}

void CBtnBmpStatic::DrawEdge(QPainter& p, const CBtnData& c, bool sunken) const {
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    if (sunken && R - L > 1 && B - T > 1) {
        // The picture inside moves one pixel right and down, as a pressed button's face does.
        p.drawImage(QPoint(L + 1, T + 1), bitmap_, QRect(L, T, R - L - 1, B - T - 1));
    }
    const QRgb topLeft = sunken ? kShadow : kLight;
    const QRgb bottomRight = sunken ? kLight : kShadow;
    // Two rings are drawn, the outer one reaching column R and row B, a pixel beyond the hit
    // rectangle. The bottom and right lines come last and so own the corners they share with the
    // left lines.
    Line(p, {L, B}, {L, T}, topLeft);
    Line(p, {L, T}, {R, T}, topLeft);
    Line(p, {L + 1, B - 1}, {L + 1, T + 1}, topLeft);
    Line(p, {L + 1, T + 1}, {R - 1, T + 1}, topLeft);
    Line(p, {L, B}, {R, B}, bottomRight);
    Line(p, {R, B}, {R, T}, bottomRight);
    Line(p, {L + 1, B - 1}, {R - 1, B - 1}, bottomRight);
    Line(p, {R - 1, B - 1}, {R - 1, T + 1}, bottomRight);
}

void CBtnBmpStatic::PaintCells(QPainter& p) const {
    if (bitmap_.isNull())
        return;
    p.drawImage(QPoint(0, 0), bitmap_);
    // Indices need checking because selected_ starts at 10 before any cell has been added.
    auto valid = [this](int i) { return i >= 0 && i < CellCount(); };
    const int active = keyHighlight_ >= 0 ? keyHighlight_ : pressed_;
    if (valid(active) && pressedInside_)
        DrawEdge(p, cells_[active], true);
    if (valid(hover_) && hover_ != active)
        DrawEdge(p, cells_[hover_], false);
    // Drawn last, so the remembered cell looks sunken even while the pointer hovers over it.
    if (valid(selected_))
        DrawEdge(p, cells_[selected_], true);
}

void CBtnBmpStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintCells(p);
}
