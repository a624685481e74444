#pragma once
// "Automatic Drum Track": the drum style files beside the sequence of patterns that a score's drum track
// plays, measure range by measure range, and the part that gets the track. The caller copies the score's
// plan into `plan` and applies `plan` and `targetPart` after IDOK.
#include "dialogs/ui/ScoreDialog.h"
#include "score/DrumTrackPlan.h"

#include <array>
#include <string>
#include <vector>

class CMidi;
class CPart;
class CScore;
class COperationRecorder;
class CMidiPart;
class CMidiTrack;
class CSpinArrows;
class QListWidget;
class QTreeWidget;

class CSelectAutoDrumPtrn : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 275,
        IDC_STYLES = 1173,
        IDC_FROM = 2022,
        IDC_FROM_SPIN = 2026,
        IDC_INSERT = 2012,
        IDC_INSERT_SILENTS = 2015,
        IDC_SEQUENCE = 2019,
        IDC_CLEAR = 3,
        IDC_DELETE_ALL = 1306,
        IDC_SWAP_PREVIOUS = 2016,
        IDC_SWAP_NEXT = 2017,
        IDC_BEGIN = 2027,
        IDC_BEGIN_SPIN = 2029,
        IDC_END = 2028,
        IDC_END_SPIN = 2030,
        IDC_PART_LABEL = 2077,
        IDC_PART = 2076,
    };
    static constexpr int kLastFromMeasure = 999;

    // `folder`: the side-file folder whose "Style" folder holds the user's patterns (the user's when empty);
    // the program's default patterns are listed beside them.
    explicit CSelectAutoDrumPtrn(CScore* score, QWidget* parent = nullptr, const std::string& folder = {});

    CDrumTrackPlan plan;
    CPart* targetPart = nullptr;

    void OnInitDialog() override;

    // The handlers; tests call them as the controls do.
    void OnInsert();
    void OnInsertSilents();
    void OnClearSelected();
    void OnDeleteAll();
    void OnSwapPrevious();
    void OnSwapNext();
    void OnSequenceLine(int line);
    void OnBegin(int begin);
    void OnEnd(int end);
    void OnPart(int line);
    // Sorts the style rows by a column (0 name, 1 style, 2 beats, 3 measures).
    void SortStyles(int column);
    // The style rows as listed.
    struct StyleRow {
        std::array<std::string, 4> texts;
    };
    const std::vector<StyleRow>& StyleRows() const { return rows_; }
    void SelectStyle(int row);
    QListWidget* Sequence() const { return sequence_; }

private:
    void ListStyleFiles();
    void FillStyles();
    void Refresh(int offset);
    void UpdateControls();
    void Append(const std::string& name);
    int FromMeasure() const;

    CScore* score_;
    std::string folder_;
    std::vector<StyleRow> rows_;
    QTreeWidget* styles_;
    QListWidget* sequence_;
    CSpinArrows* beginSpin_;
    CSpinArrows* endSpin_;
    bool initialised_ = false;
};

// "Generate Automatic Drumtrack Pattern": the percussion notes of a stretch of a MIDI model become a new drum
// pattern, saved as a style file of the user's; that file is the dialog's whole effect.
class CDrumTrackCreateDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 274,
        IDC_NAME = 1172,
        IDC_STYLE = 1171,
        IDC_TRACK = 20996,
        IDC_BEGIN = 1167,
        IDC_BEGIN_SPIN = 1168,
        IDC_LENGTH = 1169,
        IDC_LENGTH_SPIN = 1170,
    };

    // `folder`: the side-file folder the style file goes to (the user's when empty).
    explicit CDrumTrackCreateDialog(CMidi* model, QWidget* parent = nullptr, const std::string& folder = {});

    void OnInitDialog() override;
    // "Generate >>>": false (the dialog stays open) after a message or a No.
    bool OnOK() override;
    // Keeps the beginning and the length inside the measures of the chosen source.
    void ApplyRangeRule();
    // The pattern the last generation made.
    const CDrumPattern& Pattern() const { return pattern_; }

private:
    CSpinArrows* RangeArrows(int id, int editId);
    int AvailableMeasures() const;
    CMidiTrack* ChosenTrack() const;
    bool Collect(CMidiPart* part, CMidiTrack* track, int begin, int length);

    CMidi* model_;
    std::string folder_;
    std::vector<CMidiTrack*> tracks_;
    CDrumPattern pattern_;
    bool initialised_ = false;
};

// "Automatic Drum Track...": the dialog over a copy of the score's plan; a changed plan or drum part is one
// undo step. True when the score changed.
bool EditAutoDrumTrack(CScore& score, COperationRecorder& recorder, QWidget* parent = nullptr);
