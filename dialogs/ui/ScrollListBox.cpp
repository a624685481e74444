/*
 * Draws a list whose lines are tab-separated texts laid out in columns, and reports scrolling,
 * keys, row changes and left clicks through signals. The colour and enabled flag of a line live in
 * its item data, those of a column in a vector kept one longer than the tab stops. CellColour
 * joins the two under the draw flags, and the delegate asks it for the colour of each text cell.
 * SetTabStops resets the column attributes, so call it before SetColumnEnabled. One key press can
 * send more than one signal.
 */
#include "dialogs/ui/ScrollListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {
// Item data roles of a line: its colour and its enabled flag.
constexpr int kColourRole = Qt::UserRole + 1;
// A valid value here also marks a line as having item data; the item setters test this role before
// they touch a line.
constexpr int kEnabledRole = Qt::UserRole + 2;
// Dialog units across per average character width.
constexpr int kDialogUnitsPerChar = 4;
// The dot is inscribed in its cell shrunk by this much on each side.
constexpr int kDotInset = 2;

// Paints a whole line itself without calling the base paint, so background, selection, cells and
// focus all have to be handled here.
class LineDelegate : public QStyledItemDelegate {
public:
    explicit LineDelegate(CScrollListBox* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height follows the list's font. Item sizes are declared uniform, so all lines must
        // keep the same height.
        return {option.rect.width(), list_->fontMetrics().height()};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int line = index.row();
        const QListWidgetItem* item = list_->item(line);
        const bool hasData = item && item->data(kEnabledRole).isValid();
        const bool disabled = hasData && !item->data(kEnabledRole).toBool();
        // The highlight is only a matter of drawing: a disabled list, or a disabled line under
        // kNoDisabledSelection, may still hold the selection.
        const bool selected = (option.state & QStyle::State_Selected) && list_->isEnabled() &&
                              !(disabled && (list_->DrawFlags() & CScrollListBox::kNoDisabledSelection));
        painter->save();
        painter->fillRect(option.rect, selected ? list_->palette().color(QPalette::Highlight)
                                                : list_->palette().color(list_->backgroundRole()));
        // A line with fewer fields than columns gets empty cells, because value() returns an empty
        // string past the end; surplus fields are not drawn. Without tab stops the text is drawn
        // whole as one cell.
        const QStringList cells = index.data().toString().split(QLatin1Char('\t'));
        const int last = list_->TabStopPixels().empty() ? 0 : list_->ColumnCount() - 1;
        for (int column = 0; column <= last; ++column) {
            QRect r = list_->ColumnRect(option.rect, column);
            if (column == list_->DotColumn()) {
                // A cell of 20 by 14 pixels gives a dot of 14 - 4 = 10. The lower limit of 0
                // covers cells smaller than the two insets. Text in the dot column is not drawn.
                const int side = std::max(0, std::min(r.width(), r.height()) - 2 * kDotInset);
                QRect dot(0, 0, side, side);
                dot.moveCenter(r.center());
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setBrush(Qt::black);
                painter->setPen(Qt::NoPen);
                painter->drawEllipse(dot);
                continue;
            }
            const QString text = last == 0 ? index.data().toString() : cells.value(column);
            painter->setPen(list_->CellColour(line, column, selected));
            // Without kEllipsis the text comes back uncut, so the clip is what keeps it out of the
            // next column.
            painter->setClipRect(r);
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              CScrollListBox::FitText(text, list_->fontMetrics(), r.width(),
                                                      list_->DrawFlags() & CScrollListBox::kEllipsis));
            painter->setClipping(false);
        }
        if (option.state & QStyle::State_HasFocus)
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    CScrollListBox* list_;
};
} // namespace

CScrollListBox::CScrollListBox(QWidget* parent) : QListWidget(parent) {
    // The view does not take ownership of a delegate; the list is its parent and deletes it.
    setItemDelegate(new LineDelegate(this));
    setUniformItemSizes(true);
    // One column exists before any tab stop is set, so columns_ is never empty and the clamp in
    // CellColour has a valid range.
    columns_.push_back({palette().color(QPalette::WindowText), true});
    // Qt sends actionTriggered before the scroll bar's value is updated, so a receiver that reads
    // value() still gets the old position. Dragging the thumb arrives as SliderMove and falls to
    // the default case.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            emit scrolled(kLineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            emit scrolled(kLineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            emit scrolled(kPageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            emit scrolled(kPageDown);
            break;
        case QAbstractSlider::SliderToMinimum:
            emit scrolled(kTop);
            break;
        case QAbstractSlider::SliderToMaximum:
            emit scrolled(kBottom);
            break;
        default:
            emit scrolled(kThumb);
            break;
        }
    });
    // A row change is reported as kLineUp whichever way the row moved, so a receiver must not take
    // a direction from it.
    connect(this, &QListWidget::currentRowChanged, this, [this] { emit scrolled(kLineUp); });
}

void CScrollListBox::SetTabStops(const std::vector<int>& dialogUnits) {
    // The width is measured now, so a later font change does not move the stops. With an average
    // width of 6, 40 units give 40 * 6 / 4 = 60 pixels; the division drops fractions.
    const int charWidth = fontMetrics().averageCharWidth();
    stops_.clear();
    for (int units : dialogUnits)
        stops_.push_back(units * charWidth / kDialogUnitsPerChar);
    columns_.assign(stops_.size() + 1, Column{palette().color(QPalette::WindowText), true});
    viewport()->update();
}

void CScrollListBox::SetDrawFlags(unsigned flags) {
    // Only the low 16 bits are kept, so kNoRedraw (0x10000) acts on this call alone and never
    // shows up in DrawFlags.
    flags_ = flags & 0xFFFF;
    if (!(flags & kNoRedraw))
        viewport()->update();
}

void CScrollListBox::SetBackgroundColour(QPalette::ColorRole role) {
    // The delegate fills lines from the list's role, while the empty area below the lines is
    // painted by the viewport, so both need the same one.
    setBackgroundRole(role);
    viewport()->setBackgroundRole(role);
    viewport()->update();
}

int CScrollListBox::SetColumnMargin(int pixels) {
    if (pixels < 0)
        return -1;
    const int old = margin_;
    // ColumnRect reads the margin at each paint; no repaint is asked for here, so the change shows
    // with the next one.
    margin_ = pixels;
    return old;
}

int CScrollListBox::SetColumnEnabled(int column, bool enabled) {
    if (column < 0 || column >= static_cast<int>(columns_.size()))
        return -1;
    columns_[static_cast<size_t>(column)].enabled = enabled;
    viewport()->update();
    return column;
}

int CScrollListBox::SetItemEnabled(int line, bool enabled) {
    QListWidgetItem* it = item(line);
    if (!it || !it->data(kEnabledRole).isValid())
        return -1;
    // Changing item data makes the view repaint the line, so no update() is needed here, unlike
    // for columns.
    it->setData(kEnabledRole, enabled);
    return line;
}

int CScrollListBox::SetItemColour(int line, QColor colour) {
    QListWidgetItem* it = item(line);
    if (!it || !it->data(kEnabledRole).isValid())
        return -1;
    it->setData(kColourRole, colour);
    return line;
}

int CScrollListBox::IsItemEnabled(int line) const {
    const QListWidgetItem* it = item(line);
    if (!it || !it->data(kEnabledRole).isValid())
        return -1;
    return it->data(kEnabledRole).toBool() ? 1 : 0;
}

void CScrollListBox::AttachData(QListWidgetItem* it) {
    it->setData(kColourRole, palette().color(QPalette::WindowText));
    it->setData(kEnabledRole, true);
}

int CScrollListBox::AddString(const QString& text) {
    auto* it = new QListWidgetItem(text);
    // Attached before the item joins the list, so the line is complete from its first paint.
    AttachData(it);
    addItem(it);
    return count() - 1;
}

int CScrollListBox::InsertString(int line, const QString& text) {
    if (line < 0 || line > count())
        line = count();
    auto* it = new QListWidgetItem(text);
    AttachData(it);
    insertItem(line, it);
    return line;
}

int CScrollListBox::ReplaceItemText(int line, const QString& text) {
    QListWidgetItem* it = item(line);
    if (!it)
        return -1;
    // The item stays, so its colour, the selection and the scroll position stay with it.
    const QVariant colour = it->data(kColourRole);
    it->setText(text);
    // A line that had no item data gets it here and can be coloured and disabled from then on.
    if (colour.isValid())
        it->setData(kColourRole, colour);
    else
        AttachData(it);
    it->setData(kEnabledRole, true);
    return line;
}

// Counts the stops at or left of x, which is the column only if the stops ascend. With stops at 60
// and 120, x = 59 gives 0, 60 gives 1 and 130 gives 2.
int CScrollListBox::ColumnAt(int x) const {
    int column = 0;
    for (int stop : stops_)
        if (x >= stop)
            ++column;
    return column;
}

QRect CScrollListBox::ColumnRect(const QRect& line, int column) const {
    const int count = static_cast<int>(stops_.size());
    const int left = column == 0 ? line.left() : line.left() + stops_[static_cast<size_t>(column - 1)];
    const int right = column < count ? line.left() + stops_[static_cast<size_t>(column)] : line.right() + 1;
    return QRect(left, line.top(), std::max(0, right - left - margin_), line.height());
}

QString CScrollListBox::FitText(const QString& text, const QFontMetrics& metrics, int width, bool ellipsis) {
    if (!ellipsis || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    // Drops one character at a time from the end, measuring with the dots included: "ABCDEF" is
    // tried as "ABCDE...", then "ABCD...". If nothing fits, the bare dots are returned even when
    // they are too wide, and the painter's clip cuts them.
    for (qsizetype n = text.size(); n > 0; --n) {
        const QString cut = text.left(n - 1) + dots;
        if (metrics.horizontalAdvance(cut) <= width)
            return cut;
    }
    return dots;
}

QColor CScrollListBox::CellColour(int line, int column, bool selected) const {
    const QColor grey = palette().color(QPalette::Disabled, QPalette::WindowText);
    if (!isEnabled())
        return grey;
    const QListWidgetItem* it = item(line);
    // Lines without item data count as enabled and take the column's colour.
    const bool lineEnabled = !it || !it->data(kEnabledRole).isValid() || it->data(kEnabledRole).toBool();
    const Column& col =
        columns_[static_cast<size_t>(std::clamp(column, 0, static_cast<int>(columns_.size()) - 1))];
    const QColor lineColour =
        it && it->data(kColourRole).isValid() ? it->data(kColourRole).value<QColor>() : col.colour;
    QColor colour = (flags_ & kLineColours) ? lineColour : col.colour;
    // A selected cell normally takes the highlighted text colour. It keeps its own under
    // kKeepSelectedColour, or when line colours are on and the line's differs from the column's,
    // so a red line stays red while selected.
    if (selected && !(flags_ & kKeepSelectedColour) && !((flags_ & kLineColours) && lineColour != col.colour))
        colour = palette().color(QPalette::HighlightedText);
    const bool lineDecides = flags_ & kLineDecides;
    // Without kLineDecides, both line and column must be enabled; with it, either one is enough. A
    // disabled line in an enabled column is therefore grey without the flag and coloured with it.
    if ((lineDecides || lineEnabled) && ((lineDecides && lineEnabled) || col.enabled))
        return colour;
    return grey;
}

void CScrollListBox::keyPressEvent(QKeyEvent* event) {
    // The base class moves the row first, so receivers find the new state. If the row changed, the
    // constructor's connection has already sent kLineUp by then.
    QListWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_PageUp:
        emit scrolled(kPageUp);
        break;
    case Qt::Key_PageDown:
        emit scrolled(kPageDown);
        break;
    case Qt::Key_End:
        emit scrolled(kBottom);
        break;
    case Qt::Key_Home:
        emit scrolled(kTop);
        break;
    case Qt::Key_Down:
        emit scrolled(kLineDown);
        break;
    default:
        // Any other key, letters included, is reported too, since it may have moved the selection.
        emit scrolled(kLineUp);
        break;
    }
}

void CScrollListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    // The point is mapped from the viewport to the parent, where controls beside the list are
    // placed. Without a parent there is no such point and no signal.
    if (event->button() == Qt::LeftButton && parentWidget())
        emit leftButtonDown(event->modifiers(),
                            viewport()->mapTo(parentWidget(), event->position().toPoint()));
}
