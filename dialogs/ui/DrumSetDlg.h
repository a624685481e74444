#pragma once
// "Drum Set": which General MIDI drum each of the 25 positions of a percussion staff plays. A drawing shows
// the staff with its positions and the 47 drums of keys 35 to 81 beside it, a line from each position to its
// drum. Drag a drum onto a position (or a position onto a drum) to link them, right-click a position to
// unlink it, Shift+click to hear a drum. The caller fills `keys` and reads it back after IDOK.
#include "dialogs/ui/ScoreDialog.h"
#include "score/Score.h"

#include <QImage>
#include <QRect>
#include <array>
#include <memory>
#include <vector>

class CMidiInstrument;

struct CDrumField {
    enum Kind { kPosition, kDrum };
    QRect rect;
    // A position's linked key (0 for none); a drum's own key.
    int key = 0;
    // The position 0 to 24, or the drum's index.
    int index = 0;
    Kind kind = kDrum;
    // Where link lines end; a drum has one, the second is (-1, -1).
    QPoint anchors[2];
};

class CDrumStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460, kHeight = 400;
    static constexpr int kFirstKey = 35, kLastKey = 81, kDrumCount = kLastKey - kFirstKey + 1;
    // Keys up to this one stand in the right column.
    static constexpr int kLastRightKey = 59;
    static constexpr int kFieldHeight = 13, kPitch = 15;

    explicit CDrumStatic(QWidget* parent = nullptr);
    ~CDrumStatic() override;

    void SetKeys(const CPercussionKeyMap& keys);
    const CPercussionKeyMap& Keys() const { return keys_; }
    const std::vector<CDrumField>& DrumFields() const { return drums_; }
    const std::vector<CDrumField>& PositionFields() const { return positions_; }
    // The staff picture's place in the drawing.
    QRect Picture() const { return picture_; }
    // The field under `point`: drums before positions, later fields before earlier ones; null for none.
    const CDrumField* HitTest(QPoint point) const;
    bool IsDragging() const { return source_ != nullptr; }
    const CDrumField* Target() const { return target_; }
    // The shared percussion instrument while any drum-set control exists.
    static CMidiInstrument* SharedInstrument();

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Layout();
    void Draw(QPainter& painter) const;
    void CancelDrag();
    void Link(const CDrumField& position, int key);
    void Sound(QPoint point);
    void StopSound();
    std::vector<CDrumField> drums_;
    std::vector<CDrumField> positions_;
    CPercussionKeyMap keys_;
    QRect picture_;
    const CDrumField* source_ = nullptr;
    const CDrumField* target_ = nullptr;
    int sounding_ = 0;
};

class CDrumSetDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_DRAWING = 1088, IDC_FRAME = 1089, IDC_HINT = 1090, IDC_DEFAULT = 1024 };

    explicit CDrumSetDlg(QWidget* parent = nullptr);

    CPercussionKeyMap keys;

    void OnInitDialog() override;
    // Asks once when a position is left unlinked; No keeps the dialog open.
    bool OnOK() override;
    void OnDefault();
    CDrumStatic* Drawing() const { return drawing_; }

private:
    CDrumStatic* drawing_;
};

class COperationRecorder;
// "Dr&um Set...": the dialog on a copy of the score's key map; a changed map is one undo step "Change Drum
// Set". True when the score changed.
bool EditDrumSet(CScore& score, COperationRecorder& recorder, QWidget* parent = nullptr);
