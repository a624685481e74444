#pragma once
// The dialogs that set what a MIDI model does as a whole or in one measure column, and those of its tracks:
// the global settings (tempo, time signature, key, resolution, naming scheme), the measure column's
// signature and tempo, a track's name, the velocity and duration percentages, "Paste Special", the selection
// by time range and tracks, and the record target. Each is read back by its caller after IDOK, except the
// track dialog, which renames its track itself, and the selection, which selects in the model. What the
// global settings' and the column's OK lead to is the MIDI views' step (CMidiView::RunGlobalSettingsDialog,
// CMidiView::RunColumnDialog).
#include "dialogs/ui/ScoreDialog.h"

#include <cstdint>
#include <functional>

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiView;
class COperationRecorder;
class QLineEdit;
class QListWidget;
class QScrollBar;

namespace mididlg {

// A number edit with its bar: the edit shows the bar's value, a value typed is taken when the edit loses
// the focus, and a value outside the bar's range widens it. Values below 1 show as 1.
class BoundedNumber : public QObject {
    Q_OBJECT
public:
    BoundedNumber(platform::Dialog& dialog, int editId, int barId, int low, int high);
    QLineEdit* Edit() const { return edit_; }
    QScrollBar* Bar() const { return bar_; }
    int Value() const { return value_; }
    void Show(int value);
    // What the edit does on losing the focus: the number it begins with, else the text is refused.
    void OnEditDone();

private:
    QLineEdit* edit_;
    QScrollBar* bar_;
    int value_ = 1;
};

} // namespace mididlg

// Tempo, time signature and key with mode: what the global settings and the measure-column dialog share.
class CMidiSignatureDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_TEMPO = 20959,
        IDC_TEMPO_BAR = 21013,
        IDC_NUMERATOR = 20949,
        IDC_DENOMINATOR = 20950,
        IDC_KEY = 20951,
        IDC_MAJOR = 20952,
        IDC_MINOR = 20953,
    };
    static constexpr int kTempoLow = 20, kTempoHigh = 300;
    static constexpr int kNumerators = 32, kDenominators = 7;
    // Key positions: 7 flats at 0, no accidentals at 7, 7 sharps at 14.
    static constexpr int kKeyCentre = 7;

    // Beats per minute.
    int tempo = 0;
    int numerator = 4;
    int denominator = 4;
    // Sharps positive, flats negative.
    int key = 0;
    // 0 major, 1 minor.
    int mode = 0;
    // Without a column the signature and key controls open with nothing chosen.
    bool hasColumn = true;

    void OnInitDialog() override;
    bool OnOK() override;
    mididlg::BoundedNumber* Tempo() const { return tempo_; }

protected:
    explicit CMidiSignatureDialog(QWidget* parent);
    // Adds the shared controls to `layout`.
    void AddSignatureControls(class QGridLayout* grid, int& row);
    // The column's key event: its accidentals and mode into `key` and `mode` (none: 0, major).
    void TakeKeyOf(const CMidiSystem* column);

private:
    mididlg::BoundedNumber* tempo_ = nullptr;
};

// "Global settings" of a MIDI part's model.
class CMidiFileDialog : public CMidiSignatureDialog {
    Q_OBJECT
public:
    enum : int { IDD = 20595, IDC_RESOLUTION = 20948, IDC_SCHEME = 20981 };

    // The values as the part's model and score have them now.
    explicit CMidiFileDialog(CMidiPart* part, QWidget* parent = nullptr);

    // Ticks per quarter.
    int resolution = 0;
    // The instrument naming scheme 0 to 5.
    int scheme = 0;

    void OnInitDialog() override;
    bool OnOK() override;
};

// The signature and tempo of one measure column.
class CMidiSystemDialog : public CMidiSignatureDialog {
    Q_OBJECT
public:
    enum : int { IDD = 313 };
    explicit CMidiSystemDialog(CMidiSystem* column, QWidget* parent = nullptr);
};

// A track's name, with buttons that add a track or open a view of it.
class CMidiTrackDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 20594,
        IDC_NAME = 20928,
        IDC_ADD_TRACK = 20484,
        IDC_VIEW_0 = 20486,
        IDC_VIEW_1 = 20487,
        IDC_CLOSE_1 = 20485,
        IDC_CLOSE_2 = 20488,
        IDC_NUMBER = 20935,
        IDC_NUMBER_BAR = 20942,
        IDC_NUMBER_LABEL = 20934,
    };
    // `recorder`: the model's when null.
    explicit CMidiTrackDialog(CMidiTrack* track, COperationRecorder* recorder = nullptr,
                              QWidget* parent = nullptr);

    // Opens a MIDI view of the kind on the track (the document's entry, installed by the caller).
    std::function<void(int kind, CMidiTrack* track)> openView;
    // Updates every view of the document after a change.
    std::function<void()> updateViews;
    CMidiTrack* Track() const { return track_; }

    void OnInitDialog() override;
    // Renames the track in one undo step when its name changed.
    bool OnOK() override;
    void OnAddTrack();
    void OnView(int kind);

private:
    CMidiTrack* track_;
    COperationRecorder* recorder_;
};

// Two percentages, 100 each at first.
class CMidiVelocityDurationDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 20613,
        IDC_FIRST = 20903,
        IDC_FIRST_BAR = 21020,
        IDC_SECOND = 21017,
        IDC_SECOND_BAR = 21018,
        IDC_NO_ROLE = 21021,
    };
    static constexpr int kLow = 0, kHigh = 200;

    explicit CMidiVelocityDurationDialog(QWidget* parent = nullptr);
    int first = 100;
    int second = 100;

    void OnInitDialog() override;
    bool OnOK() override;
    mididlg::BoundedNumber* First() const { return first_; }
    mididlg::BoundedNumber* Second() const { return second_; }

private:
    mididlg::BoundedNumber* first_;
    mididlg::BoundedNumber* second_;
};

// "Paste Special": where, how often, into which track and how the clipboard goes into a part. The caller
// sets `position` and `track` before DoModal and pastes with the values after IDOK.
class CMidiPasteDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 20610,
        IDC_POSITION = 20993,
        IDC_POSITION_BAR = 21000,
        IDC_REPETITIONS = 21001,
        IDC_REPETITIONS_BAR = 21002,
        IDC_TRACK = 20996,
        // The four paste modes, radio buttons at IDC_MODE + position.
        IDC_MODE = 21007,
        // Track by track, or everything into the chosen track: IDC_INTO + position.
        IDC_INTO = 20994,
    };
    static constexpr int kMaxRepetitions = 100;

    // `view`: the MIDI view whose snap grid steps the position (the model's quarter without one).
    CMidiPasteDialog(CMidiPart* part, CMidiView* view, QWidget* parent = nullptr);

    int32_t position = 0;
    int repetitions = 1;
    CMidiTrack* track = nullptr;
    // Radio position 0 to 3.
    int mode = 1;
    // 0 track by track, 1 everything into `track`.
    int into = 0;
    // The track list and the choice of `into` are offered.
    bool trackChoice = true;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnPositionEdited();
    void OnPositionDone();
    void OnPositionStep(int direction);
    void OnRepetitionsStep(int direction);
    // What the paste mode of Part's clipboard is for a radio position: 1 for 2, 2 for 3, else 0.
    static int32_t ClipboardMode(int radio) { return radio == 2 ? 1 : radio == 3 ? 2 : 0; }
    // Pastes the clipboard as the dialog's values say: true when the part changed.
    bool Paste(class CMidiClipboard& clipboard) const;

private:
    void ShowPosition();
    int32_t Snapped(int32_t tick) const;

    CMidiPart* part_;
    CMidiView* view_;
    int32_t callerTick_ = 0;
};

// "Select by time range and tracks": the events of the chosen tracks between two times, of all voices or
// channels or the chosen ones. OK selects them in the model itself.
class CMidiSelectionDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 20611,
        IDC_FROM = 21006,
        IDC_TO = 21007,
        IDC_FROM_BAR = 21008,
        IDC_TO_BAR = 21009,
        IDC_WHOLE_RANGE = 21011,
        IDC_TRACKS = 21010,
        IDC_ALL_TRACKS = 21012,
        IDC_VOICES = 21014,
        IDC_ALL_VOICES = 21013,
    };

    // `view`: the MIDI view whose snap grid the times follow (the model's quarter without one).
    CMidiSelectionDialog(CMidi* model, CMidiView* view, QWidget* parent = nullptr);

    int32_t from = -1;
    int32_t to = -1;
    int32_t minimum = 0;
    int32_t maximum = 0;
    // Voices or channels, bit i for entry i; -1 all.
    int32_t mask = -1;
    // Told after OK with the views' selection code.
    std::function<void(int32_t hint)> updateViews;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnAllVoices();
    void OnVoicesChanged();
    void OnWholeRange();
    void OnTracksChanged();
    void OnAllTracks();
    // A time edit left: its text snapped, kept within the bounds, the other time following.
    void OnTimeDone(int editId);
    void OnTimeStep(int editId, int direction);
    QListWidget* Tracks() const;
    QListWidget* Voices() const;

private:
    void ShowTimes();
    bool ReadTime(int editId, int32_t& tick) const;
    int32_t Snap(int32_t tick, int32_t alternative) const;

    CMidi* model_;
    CMidiView* view_;
};

// The record target: the track a recording goes into, a second track and the key for the virtual drum kit,
// and new tracks inserted on the way. The caller reads the tracks and the key after IDOK.
class CMidiNewTrackDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 347,
        IDC_TARGET = 2089,
        IDC_SECOND = 20891,
        IDC_KEY = 2036,
        IDC_USE_SECOND = 1158,
        IDC_NAME = 1185,
        IDC_INSERT = 3,
        IDC_TARGET_LABEL = 2086,
        IDC_SECOND_LABEL = 2087,
        IDC_KEY_LABEL = 2088,
        IDC_EXTRA_LABEL = 2090,
    };

    explicit CMidiNewTrackDialog(CMidi* model, QWidget* parent = nullptr);

    CMidiTrack* target = nullptr;
    CMidiTrack* second = nullptr;
    int key = 60;
    // Set by the caller: a recording (the key and the second track are offered), else the drum kit.
    bool recording = false;
    bool useSecond = false;
    // Updates every view of the document after a track was inserted.
    std::function<void()> updateViews;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnUseSecond();
    void OnTarget(int line);
    void OnSecond(int line);
    void OnKey(int position);
    void OnInsert();

private:
    void FillLists();
    CMidi* model_;
};
