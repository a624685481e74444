#pragma once
// "MIDI To ZAZ": how a MIDI model becomes a score. The dialog keeps its choices consistent while they are
// edited (quantisation off, grids that belong together, options of one mode only) and leaves them in
// `options` after IDOK; the conversion reads them from there.
#include "dialogs/ui/ScoreDialog.h"
#include "playback/Midi2ScoreOptions.h"

class CMidi;

class CMidi2ScoreDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_MAX_VOICES = 1140,
        IDC_BY_CHANNEL = 1042,
        IDC_MEASURES_PER_SYSTEM = 1138,
        IDC_SYSTEMS_PER_PAGE = 1139,
        IDC_NONE = 1040,
        IDC_NOTE_ON_OFF = 1059,
        IDC_NOTE_ON_DURATION = 1060,
        IDC_NOTE_ON_GRID = 1136,
        IDC_DURATION_GRID = 1137,
        IDC_NOTE_ON_LABEL = 1089,
        IDC_DURATION_LABEL = 1088,
        IDC_SHORTEN = 1061,
        IDC_LENGTHEN = 1062,
        IDC_JUSTIFY = 1063,
        IDC_TUPLETS = 1041,
        IDC_DIVIDE_BY_BEATS = 1043,
        IDC_SMOOTH_VOICES = 1044,
    };

    explicit CMidi2ScoreDialog(const CMidi* model, QWidget* parent = nullptr);

    Midi2ScoreOptions options;
    // The highest number offered for systems per page; 0 offers "Auto" only.
    int32_t maxSystemsPerPage = 0;

    void OnInitDialog() override;
    bool OnOK() override;

    // The handlers of the controls, run after the user changed them.
    void OnNone();
    void OnNoteMode();
    void OnLengthRule();
    void OnNoteOnGrid();
    void OnDurationGrid();

    int32_t NoteOnGridTicks() const;
    int32_t DurationGridTicks() const;

private:
    int Selection(int id) const;
    void Select(int id, int index);
    // The grids push each other until both agree; a guard keeps that walk bounded.
    int coupling_ = 0;
    const CMidi* model_;
};
