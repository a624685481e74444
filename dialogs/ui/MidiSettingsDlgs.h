#pragma once
// The MIDI settings dialogs: the metronome and recording options (program preferences, stored by the
// dialog itself on OK) and the play range of a MIDI model (read back by the caller after IDOK).
#include "dialogs/ui/ScoreDialog.h"

#include <cstdint>

class CMidiPortManager;
class QComboBox;

class CMidiMetronomeDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_METRONOME = 21032,
        IDC_NO_METRONOME = 21033,
        IDC_SYNCHRO_START = 21035,
        IDC_COUNT_IN = 21036,
        IDC_COUNT_IN_SPIN = 21037,
        IDC_SOUND_1 = 21038,
        IDC_KEY_1 = 21039,
        IDC_VELOCITY_1 = 21040,
        IDC_VELOCITY_1_SPIN = 21041,
        IDC_SOUND_2 = 21042,
        IDC_KEY_2 = 21043,
        IDC_VELOCITY_2 = 21044,
        IDC_VELOCITY_2_SPIN = 21045,
        IDC_CHANNEL = 20905,
        IDC_PORT = 21034,
    };
    // The arrows keep a value inside MIDI's 0 to 127; a typed value is kept as typed.
    static constexpr int kArrowLow = 0, kArrowHigh = 127;

    // `ports`: where the port list comes from (the program's port manager when null).
    explicit CMidiMetronomeDialog(CMidiPortManager* ports = nullptr, QWidget* parent = nullptr);

    // The values as shown; OnOK stores them as the preferences.
    int32_t port = 0;
    int32_t channel = 9;
    int32_t key1 = 42;
    int32_t key2 = 42;

    void OnInitDialog() override;
    bool OnOK() override;

    // The handlers; tests call them as the controls do.
    void OnPortOrChannel();
    void OnKey(int which);
    void OnArrow(int editId, int step);
    void OnSynchroStart();
    void OnMetronomeCheck(int id);
    void OnEditDone(int editId);

private:
    void FillKeyLists();
    CMidiPortManager* ports_;
};

class CMidiPlayRangeDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_RANGE = 1056,
        IDC_ALL = 1057,
        IDC_FROM = 1152,
        IDC_FROM_SPIN = 1168,
        IDC_FIRST = 1024,
        IDC_TO = 1153,
        IDC_TO_SPIN = 1169,
        IDC_LAST = 1025,
        IDC_LOOP = 1040,
    };

    // `from` below `first` means no range is set: the dialog starts on "Play All" over first..last.
    CMidiPlayRangeDialog(int first, int last, int from, int to, QWidget* parent = nullptr);

    int first, last;
    // 1-based measure numbers.
    int from, to;
    // 0 range, 1 all.
    int choice = 0;
    bool loop = false;

    void OnInitDialog() override;
    bool OnOK() override;
    void OnChoice();
    void OnFirst();
    void OnLast();

private:
    void UpdateEnabling();
};
