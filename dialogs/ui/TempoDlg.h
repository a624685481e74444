#pragma once
// "Tempo": one metronome mark, a beat note (eighth, quarter, dotted quarter or half) and 30 to 200 beats
// per minute, typed, stepped with the arrows or set in tens with the slider. Changing the beat note
// converts the number so that the speed stays the same. The picture shows the mark as it will print.
#include "dialogs/ui/ScoreDialog.h"

class COperationRecorder;
class CScore;
class CSpinArrows;
class QComboBox;
class QSlider;

// The mark drawn with the music font, from its own copy of the three values.
class CTempoCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTempoCtrl(QWidget* parent = nullptr);
    void SetValues(int beatCode, int beatDots, int tempo);
    int BeatCode() const { return beatCode_; }
    int BeatDots() const { return beatDots_; }
    int Tempo() const { return tempo_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int beatCode_ = 4;
    int beatDots_ = 0;
    int tempo_ = 120;
};

class CTempoDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_VISIBLE = 1040,
        IDC_PICTURE = 1088,
        IDC_BASE_NOTE = 1136,
        IDC_TEMPO = 1152,
        IDC_SPIN = 1168,
        IDC_SLIDER = 1169,
    };
    static constexpr int kLowest = 30, kHighest = 200;

    explicit CTempoDlg(QWidget* parent = nullptr);

    // In before DoModal, out after IDOK: the note-value code of the beat (3 half, 4 quarter, 5 eighth),
    // its dots and the beats per minute.
    int beatCode = 4;
    int beatDots = 0;
    int tempo = 120;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnEditChanged();
    void OnSliderMoved(int position);
    void OnBaseNoteChanged(int item);
    void OnSpin(int step);

    CTempoCtrl* Picture() const { return picture_; }
    QSlider* Slider() const { return slider_; }
    QComboBox* BaseNote() const { return baseNote_; }

private:
    int EditNumber() const;
    void ShowTempo(int value);

    CTempoCtrl* picture_;
    QSlider* slider_;
    QComboBox* baseNote_;
    CSpinArrows* spin_;
    bool controlsReady_ = false;
    // Guards the edit rule against the writes it makes itself.
    bool updating_ = false;
};

// "Default Tempo...": the dialog opens on the score's default tempo; OK sets it as the step "Set default
// tempo". True when the score changed.
bool EditDefaultTempo(CScore& score, COperationRecorder& recorder, QWidget* parent = nullptr);
