#pragma once
// The MIDI document's view: a miniature piano roll of one MIDI part, one row per track, one box per
// measure, and every sounding note a small box placed by its time, duration and pitch. Each row's pitch
// axis is fitted to the octaves its track uses.
#include "midiviews/ui/MidiViewBase.h"

#include <functional>
#include <vector>

class CMidiMeasure;
class CMidiTrack;
class COperationRecorder;

class CMidiOverView : public CMidiViewBase {
    Q_OBJECT
public:
    // Row units of a track row, and of a note box at the least (half above, half below its pitch).
    static constexpr int32_t kRowUnits = 256;
    static constexpr int32_t kMinHalfHeight = 3;

    // The pitch axis of one row: units per semitone and the pitches at its bottom and top.
    struct PitchBand {
        double scale = 16.0;
        int32_t low = -2;
        int32_t high = 14;
    };

    // What "Paste Special" asks: filled with the position and the destination track before it is asked,
    // read after OK.
    struct PasteSpecialChoice {
        int32_t position = 0;
        CMidiTrack* track = nullptr;
        int32_t repetitions = 1;
        // The paste choice 0 to 3: 0 adds tracks for more clipboard tracks than the part offers, 2
        // replaces, 3 inserts, the others mix.
        int32_t pasteChoice = 1;
        // Everything into the chosen track instead of track by track.
        bool intoOneTrack = false;
    };
    // The velocity and duration change asks two percentages (its first and its second edit).
    struct VelocityDurationChoice {
        int32_t firstPercent = 100;
        int32_t secondPercent = 100;
    };
    // The dialogs that ask live above the views; the application installs them. True on OK.
    using PasteSpecialAsker = std::function<bool(CMidiOverView& view, PasteSpecialChoice& choice)>;
    using VelocityDurationAsker = std::function<bool(CMidiOverView& view, VelocityDurationChoice& choice)>;
    static void SetPasteSpecialAsker(PasteSpecialAsker asker);
    static void SetVelocityDurationAsker(VelocityDurationAsker asker);
    // The track dialog of a right click on a row's header; it renames the track itself.
    using TrackDialogRunner = std::function<void(CMidiOverView& view, CMidiTrack& track)>;
    static void SetTrackDialogRunner(TrackDialogRunner runner);
    // What the program does when an overview is made: the start page closes, and a file opened to be
    // converted asks its conversion.
    using CreationHandler = std::function<void(CMidiOverView& view)>;
    static void SetCreationHandler(CreationHandler handler);

    CMidiOverView();
    void OnInitialUpdate() override;

    int32_t GetFirstRow() const override { return showTempoTrack ? 0 : 1; }
    int32_t GetRowCount() const override;
    int32_t GetFontBaseHeight() const override { return 128; }
    int32_t GetRowHeight(int32_t) const override { return kRowUnits; }
    CMidiMeasure* GetMeasureAt(CMidiSystem* system, int32_t row) const override;
    std::string GetTipText(const CMidiRect* box) const override;
    void BuildMeasureRect(CMidiMeasureRect& box, CMidiMeasure* measure, int32_t row) override;
    void BuildLayout() override;
    void DrawRowHeader(QPainter& painter, int top, int bottom, int32_t row) override;
    void SelectInRect(const QRect& clientRect) override;
    void SetPart(CMidiPart* part) override;

    bool IsTempoTrackShown() const { return showTempoTrack; }
    void ShowTempoTrack(bool show);
    const std::vector<PitchBand>& PitchBands() const { return bands; }
    // The band of a track from its lowest and highest pitch (-1 when it has no note).
    static PitchBand FitPitchBand(int32_t lowest, int32_t highest, int32_t rowUnits);
    // A note's box rows from its pitch: top and bottom, row units.
    virtual void NoteRows(const PitchBand& band, int32_t pitch, int32_t rowUnits, int32_t& top,
                          int32_t& bottom) const;
    virtual PitchBand BandOfTrack(const CMidiTrack& track, int32_t rowUnits) const;

    // The editing commands; each change is one undo step, false when nothing changed.
    bool Copy();
    // Delete (or Cut) of the selection, in a step "Cut".
    bool RunClipboardStep(bool deleteOnly);
    bool Paste();
    // Asks how to paste, then pastes in a step "Paste"; false when cancelled or nothing changed.
    bool PasteSpecial();
    // The one selected track among the shown rows, or null (none, or more than one).
    CMidiTrack* GetSelectedTrack() const;
    bool CanDeleteSelectedTrack() const;
    bool DeleteSelectedTrack();
    // Asks two percentages and scales the selection's velocities and durations in one step.
    bool ChangeVelocitiesDurations();
    void OnSnapCommand(unsigned id) override;

protected:
    // Brings the score, or the events' instruments, in line inside the step: a linked score writes the
    // `touched` measures again, or the whole part when the command names none.
    void ScoreFollowUp(COperationRecorder& recorder, const std::vector<CMidiMeasure*>* touched);
    // Ends a command's step: aborted when the service failed, else followed up, ended and shown. Returns
    // `done`.
    bool FinishStep(COperationRecorder& recorder, bool done,
                    const std::vector<CMidiMeasure*>* touched = nullptr);
    // The document is modified and every view rebuilt.
    void AfterEditStep();
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The rows' pitch bands are part of the layout: a note beyond its band redraws the whole row.
    std::vector<intptr_t> LayoutSignature() const override;

private:
    void RegisterCommands();
    void RegisterEditingCommands();

    std::vector<PitchBand> bands;
    bool showTempoTrack = false;
};
