/*
 * Lists a document's undo or redo steps in a popup and performs as many as the user points at.
 * Fill must come first, as it stores the command and document that Choose uses later; ShowAt then
 * sizes and shows the list. Mouse events reach eventFilter, where a move repaints the highlight
 * through SelectUpTo and a release calls Choose.
 */
#include "app/ui/DialogUndoRedo.h"

#include "app/Brevisto4Doc.h"
#include "undo/OperationHistory.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace app {

CDialogUndoRedo::CDialogUndoRedo(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName("UndoRedoList");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    // An item view receives its mouse events on the viewport, so the filter has to sit there and
    // not on the list.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_);
    hide();
}

bool CDialogUndoRedo::Fill(unsigned command, CBrevisto4Doc* document) {
    command_ = command;
    document_ = document;
    list_->clear();
    if (!document)
        return false;
    std::vector<std::string> rows;
    document->History().FillList(rows, int32_t(command));
    for (const std::string& row : rows)
        list_->addItem(QString::fromStdString(row));
    SelectUpTo(rows.empty() ? -1 : 0);
    return !rows.empty();
}

void CDialogUndoRedo::ShowAt(const QPoint& at) {
    // With 40 steps and rows 16 pixels high the list is 15 rows tall, 240 pixels plus frame, and
    // scrolls.
    const int rows = std::min(list_->count(), kVisibleRows);
    const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : fontMetrics().height();
    const int width = std::max(160, list_->sizeHintForColumn(0) + 24);
    resize(width, rows * rowHeight + 2 * list_->frameWidth() + 4);
    move(at);
    show();
    list_->setFocus();
}

std::vector<std::string> CDialogUndoRedo::Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < list_->count(); ++i)
        rows.push_back(list_->item(i)->text().toStdString());
    return rows;
}

void CDialogUndoRedo::SelectUpTo(int row) {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool on = i <= row;
        item->setBackground(on ? palette().highlight() : palette().base());
        item->setForeground(on ? palette().highlightedText() : palette().text());
    }
}

void CDialogUndoRedo::Choose(int row) {
    // Command and document are copied and document_ is cleared before a step runs, so another
    // Choose does nothing until Fill is called again. Row 2 performs three steps.
    CBrevisto4Doc* doc = document_;
    const unsigned command = command_;
    hide();
    document_ = nullptr;
    if (!doc || row < 0 || row >= list_->count())
        return;
    for (int i = 0; i <= row; ++i) {
        if (command == kCommandUndo)
            doc->Undo();
        else
            doc->Redo();
    }
}

bool CDialogUndoRedo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            QListWidgetItem* item = list_->itemAt(e->position().toPoint());
            // Below the last row there is no item; -1 clears the highlight, and a release there
            // closes the list without a step.
            SelectUpTo(item ? list_->row(item) : -1);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            QListWidgetItem* item = list_->itemAt(e->position().toPoint());
            Choose(item ? list_->row(item) : -1);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace app
