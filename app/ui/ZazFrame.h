#pragma once
// The document window of a score: a splitter of at most two rows. The bottom row always holds the score
// view that existed first (with its editor and state); when the score has scanned page images a second
// view above it shows the scans (the image pane). The rows are kept of equal height when the window is
// resized.
#include "app/ui/ChildFrame.h"

#include <QSplitter>

namespace app {

class CBrevisto4View;

class CZazSplitter : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 2;
    static constexpr int kMinPane = 10;

    explicit CZazSplitter(QWidget* parent = nullptr);

    int RowCount() const { return count(); }
    CBrevisto4View* PaneView(int row) const;
    // Message 0x800: splits at `height` pixels when there is one row; a height too small splits nothing.
    void OnSplitRequest(int height);
    // A new view of the same class and document above the existing one; false when it could not be made.
    bool SplitRow(int height);
    // Removes a row. It is always the image pane's view that goes, so the score view survives.
    void DeleteView(int row);
    // Tells every pane view its row and the row count.
    void RenumberPanes();

private:
    void OnMoved();
};

class CZazFrame : public CChildFrame {
    Q_OBJECT
public:
    explicit CZazFrame(QWidget* parent = nullptr);

    void SetView(platform::View* view) override;
    // The first score window opens maximised; later ones take the state the user chose.
    void ShowInitial() override;

    CZazSplitter* Splitter() const { return splitter_; }
    int RowCount() const { return splitter_->RowCount(); }
    CBrevisto4View* PaneView(int row) const { return splitter_->PaneView(row); }
    bool SplitRow(int height) { return splitter_->SplitRow(height); }
    void OnSplitRequest(int height) { splitter_->OnSplitRequest(height); }
    void DeleteView(int row) { splitter_->DeleteView(row); }
    // The top row's height that keeps two rows equal in a client area `clientHeight` high.
    static int IdealTopHeight(int clientHeight, int scrollBarHeight);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void EqualiseRows();

    CZazSplitter* splitter_;
};

} // namespace app
