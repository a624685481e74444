#pragma once
// The drop-down under the Undo and Redo buttons: the captions of a document's undo steps (newest first) or
// redo steps (next first). Pointing at a row selects it and every row above it; a click performs that many
// steps at once.
#include <QFrame>

#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace app {

class CBrevisto4Doc;

class CDialogUndoRedo : public QFrame {
    Q_OBJECT
public:
    // Rows shown at once; longer lists scroll.
    static constexpr int kVisibleRows = 15;

    explicit CDialogUndoRedo(QWidget* parent = nullptr);

    // Fills the list from the document's history for 57643 (undo) or 57644 (redo); false when there is
    // nothing to list.
    bool Fill(unsigned command, CBrevisto4Doc* document);
    // Shows the list with its top left at `at` (screen coordinates).
    void ShowAt(const QPoint& at);
    // Performs the steps up to and including `row` (0 the first row) and closes; nothing for -1.
    void Choose(int row);

    unsigned Command() const { return command_; }
    std::vector<std::string> Rows() const;
    QListWidget* List() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectUpTo(int row);

    QListWidget* list_ = nullptr;
    unsigned command_ = 0;
    CBrevisto4Doc* document_ = nullptr;
};

} // namespace app
