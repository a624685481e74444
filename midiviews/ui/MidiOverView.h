#pragma once
// The MIDI document's view: a miniature piano roll of one MIDI part, one row per track, one box per
// measure, and every sounding note a small box placed by its time, duration and pitch. Each row's pitch
// axis is fitted to the octaves its track uses.
#include "midiviews/ui/MidiViewBase.h"

#include <vector>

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

    CMidiOverView();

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
    void OnSnapCommand(unsigned id) override;

protected:
    // Brings the score, or the events' instruments, in line inside the step.
    void ScoreFollowUp(COperationRecorder& recorder);
    // The document is modified and every view rebuilt.
    void AfterEditStep();
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void RegisterCommands();
    void RegisterEditingCommands();

    std::vector<PitchBand> bands;
    bool showTempoTrack = false;
};
