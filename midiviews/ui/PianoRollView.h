#pragma once
// The piano roll: one track of a part on the full pitch axis, one semitone per lane, where notes are
// selected, dragged to another pitch and time, lengthened at their right end and deleted with the mouse
// and the keyboard. Every change is one undo step of the document.
#include "midiviews/ui/MidiOverView.h"

class CMidiNote;

class CPianoRollView : public CMidiOverView {
    Q_OBJECT
public:
    // Row units per semitone lane; 128 lanes make the row.
    static constexpr int32_t kUnitsPerSemitone = 48;
    static constexpr int32_t kPitches = 128;
    // A press this close (pixels) to a note's right end lengthens it instead of moving it.
    static constexpr int kLengthenGrip = 4;

    CPianoRollView();

    // The track shown; the part follows it.
    CMidiTrack* GetTrack() const { return track; }
    CMidiTrack* GetRecordTrack() const override { return track; }
    void SetTrack(CMidiTrack* value);

    int32_t GetFirstRow() const override;
    int32_t GetRowCount() const override;
    int32_t GetRowHeight(int32_t) const override { return kPitches * kUnitsPerSemitone; }
    PitchBand BandOfTrack(const CMidiTrack& track, int32_t rowUnits) const override;
    void NoteRows(const PitchBand& band, int32_t pitch, int32_t rowUnits, int32_t& top,
                  int32_t& bottom) const override;
    void DrawRowHeader(QPainter& painter, int top, int bottom, int32_t row) override;
    void SetPart(CMidiPart* part) override;
    void OnInitialUpdate() override;

    // The client point of a pitch lane's centre at a tick (for scripts and tests).
    QPoint PointOf(int32_t tick, int32_t pitch) const;

    // The edits the mouse makes, each one undo step; false when nothing changed.
    bool MoveNote(CMidiNote& note, int32_t semitones, int32_t ticks);
    bool LengthenNote(CMidiNote& note, int32_t ticks);
    // Deletes the selected notes of the track.
    bool DeleteSelection();

protected:
    bool OnDataPress(QMouseEvent* event) override;
    bool OnDataMove(QMouseEvent* event) override;
    bool OnDataRelease(QMouseEvent* event) override;
    void DrawOverlay(QPainter& painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A view of a removed track shows another track of its part.
    void TrackRemoved(CMidiTrack* removed) override;
    // The part renders anew: the view takes the track at its row once the part is filled.
    void PartResetting() override { track = nullptr; }
    void DroppingBoxes() override {
        drag = Drag::None;
        dragBox = nullptr;
    }

private:
    enum class Drag { None, Move, Lengthen };
    // The drag's offsets: semitones and snapped ticks.
    void DragOffsets(int32_t& semitones, int32_t& ticks) const;
    // After a step over the ticks from..to of the track: a file's own model redraws only the measures
    // there, a score's every view.
    void AfterEdit(int32_t from, int32_t to);
    // A score's part whose staff changed (a tie made, a measure appended) is rendered again whole, with new
    // tracks: the view goes on showing its row, or the part's first track with notes when the row went.
    void FollowRow();
    void BuildLayout() override;

    CMidiTrack* track = nullptr;
    // The shown track's place in its part.
    int32_t trackRow = 0;
    Drag drag = Drag::None;
    CMidiRect* dragBox = nullptr;
    QPoint pressPoint;
    QPoint dragPoint;
};
