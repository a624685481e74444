#pragma once
// The track player: the lower half of the playback console, one row of controls for every instrument that
// every track of the shown model uses (channel, port, lock, program, mute, solo, volume, pan, transposition
// and the track's name). Changes sound at once while the model plays and are stored in the model otherwise.
#include <QScrollBar>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class CMidi;
class CMidiConsole;
class CMidiInstrument;
class CMidiTrack;

class CTrPlDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstId = 21200;
    static constexpr int kColumns = 15;
    // The template's row height and the share added to it.
    static constexpr int kTemplateRowHeight = 16;
    enum ColumnKind { kStatic, kChanBox, kEdit, kCombo, kCheck, kSlider };
    struct Column {
        ColumnKind kind;
        int offset;
        int width;
    };
    static const std::array<Column, kColumns>& Columns();

    struct CRow {
        CMidiTrack* track = nullptr;
        CMidiInstrument* instrument = nullptr;
        QColor brush;
        QRect rect;
        std::array<QWidget*, kColumns> controls{};
    };

    CTrPlDlg(CMidi* model, CMidiConsole* console, QWidget* parent);
    ~CTrPlDlg() override;

    // Builds the rows of the model.
    void OnInitDialog();
    // Columns first..last of every row (of the instrument, or of those sharing its channel and port) from
    // the model.
    void RefreshRows(CMidiInstrument* instrument, int first, int last);
    void OnRowCommand(int row, int column, int code, int position);

    int RowCount() const { return int(rows.size()); }
    const CRow& Row(int index) const { return *rows.at(size_t(index)); }
    template <class Control> Control* ControlAt(int row, int column) const {
        return qobject_cast<Control*>(rows.at(size_t(row))->controls[size_t(column)]);
    }
    int RowHeight() const { return rowHeight; }
    QScrollBar* HorizontalBar() const { return hbar; }
    QScrollBar* VerticalBar() const { return vbar; }
    // The rows' scroll position, in pixels.
    QPoint ScrollOffset() const { return QPoint(hbar->value(), vbar->value()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateRow(CMidiTrack* track, CMidiInstrument* instrument, int index, const QColor& brush);
    void RefreshColumn(CRow& row, int column);
    void FillPrograms(CRow& row);
    void UpdateScrollRanges();
    void PlaceRows();
    void OnSlider(int row, int column, int code, int position);
    bool IsPlaying() const;
    void UpdateAllViews() const;

    CMidi* model;
    CMidiConsole* console;
    std::vector<std::unique_ptr<CRow>> rows;
    int firstId = kFirstId;
    int lastId = kFirstId;
    int rowHeight = kTemplateRowHeight + kTemplateRowHeight / 4;
    QRect rowsRect;
    QColor lightBrush, darkBrush;
    bool recordState = false;
    bool pressed = false;
    QPoint lastPoint;
    QWidget* band = nullptr;
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    int lastHorizontal = 0;
};
