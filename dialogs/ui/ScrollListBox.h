#pragma once
// The multi-column list of the System Manager and the Spacing dialog: each line a tab-separated text
// drawn in columns at the tab stops, lines and columns drawn enabled or greyed, each line with its own
// colour. The dialogs keep check boxes and in-place editors beside and over the lines, so the list tells
// its parent of every scroll, key, selection change and left click (the signals below).
#include <QListWidget>
#include <cstdint>
#include <vector>

class CScrollListBox : public QListWidget {
    Q_OBJECT
public:
    // Draw flags.
    enum : unsigned {
        kLineColours = 0x01, // each line's own colour
        kLineDecides = 0x02, // an enabled line is drawn enabled whatever its column
        kNoDisabledSelection = 0x04,
        kKeepSelectedColour = 0x08,
        kEllipsis = 0x10,    // a text wider than its column ends in "..."
        kNoRedraw = 0x10000, // SetDrawFlags: do not redraw
    };
    // What the list reports to its parent as a vertical scroll.
    enum ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom, kThumb };

    explicit CScrollListBox(QWidget* parent = nullptr);

    // Tab stops in dialog units (a quarter of the average character width); the column attributes are
    // made anew, every column enabled in the window-text colour.
    void SetTabStops(const std::vector<int>& dialogUnits);
    const std::vector<int>& TabStopPixels() const { return stops_; }
    void SetDrawFlags(unsigned flags);
    unsigned DrawFlags() const { return flags_; }
    void SetBackgroundColour(QPalette::ColorRole role);
    // The previous margin; -1 (refused) for a negative one.
    int SetColumnMargin(int pixels);
    void SetDotColumn(int column) { dotColumn_ = column; }
    int DotColumn() const { return dotColumn_; }
    // `column`, or -1 past the last column.
    int SetColumnEnabled(int column, bool enabled);
    // `line`, or -1 when the line has no item data (it was not added through AddString/InsertString).
    int SetItemEnabled(int line, bool enabled);
    int SetItemColour(int line, QColor colour);
    // The flag, or -1.
    int IsItemEnabled(int line) const;
    // Adds (at the end) or inserts a line with its item data (enabled, window-text colour); its index.
    int AddString(const QString& text);
    int InsertString(int line, const QString& text);
    // Replaces a line's text, keeping its colour and the selection; the line is enabled again. `line`, or -1.
    int ReplaceItemText(int line, const QString& text);
    // The column (by the tab stops) at x in the list's coordinates.
    int ColumnAt(int x) const;
    // The text shown for `text` in `width` pixels: cut to the longest beginning that fits with "..." when
    // the flag asks for it, else unchanged (clipped when drawn).
    static QString FitText(const QString& text, const QFontMetrics& metrics, int width, bool ellipsis);

    // The colour a cell is drawn in.
    QColor CellColour(int line, int column, bool selected) const;
    // The rectangle of column `column` within a line's rectangle.
    QRect ColumnRect(const QRect& line, int column) const;
    int ColumnCount() const { return static_cast<int>(stops_.size()) + 1; }

signals:
    void scrolled(int action);
    void leftButtonDown(Qt::KeyboardModifiers modifiers, QPoint parentPoint);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Column {
        QColor colour;
        bool enabled = true;
    };
    void AttachData(QListWidgetItem* item);
    std::vector<int> stops_;
    std::vector<Column> columns_;
    unsigned flags_ = 0;
    int margin_ = 0;
    int dotColumn_ = -1;
};
