/*
 * Shows one track on a 128-lane pitch axis and turns mouse drags into undoable note edits. A press
 * picks a note box and a kind of drag, moves update the drag point, and the release converts the
 * pixel offsets to semitones and ticks for MoveNote or LengthenNote. Both edits end in AfterEdit,
 * which refreshes the measures in the changed range or, when the model has a score, that score's
 * part. Because an edit can replace the part's tracks, the view remembers its row in trackRow, and
 * FollowRow finds a track there again before the view is laid out.
 */
#include "midiviews/ui/PianoRollView.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMeasureListener.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiPartScoreColumns.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "notation/NoteChunk.h"
#include "playback/MidiToScore.h"
#include "score/ScoreDocument.h"
#include "undo/OperationRecorder.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Undo caption "Move note pitch/time" (string table).
constexpr int32_t kIdsMoveNotePitchTime = 44154;
constexpr int32_t kIdsChangeNoteDuration = 44153;
// The black keys of an octave, from C.
constexpr bool kBlackKey[12] = {false, true,  false, true,  false, false,
                                true,  false, true,  false, true,  false};
// A note that stands for a notehead of a score.
bool IsScoreNote(const CMidiNote& note) {
    return note.GetScoreObject() != nullptr;
}

// The note's time or length changes on the MIDI side; the measures its chain leaves and reaches are then
// written into the score again. Returns the notehead written for the note, null when none was.
CNoteChunk* ChangeScoreNote(COperationRecorder& recorder, CMidiNote& note, int32_t tick, int32_t length) {
    // The chain's measures are collected on both sides of the change: a note dragged from one
    // measure to another needs the first written without it and the second with it.
    std::vector<CMidiMeasure*> touched;
    AddChainMeasures(note, touched);
    note.ChangeTimeAndDuration(recorder, tick, length);
    AddChainMeasures(note, touched);
    // A note moved or lengthened past the score's last column keeps a score measure to be written in.
    if (CMidiPart* part = note.GetTrack() ? note.GetTrack()->GetPart() : nullptr)
        AppendScoreColumnsForNotes(*part, recorder);
    // The notes of these measures are made again from the new notation: `note` goes with them.
    return UpdateScoreFromMidi(touched, recorder, &note);
}

} // namespace

CPianoRollView::CPianoRollView() {
    // Without focus from a click, keyPressEvent would not receive Delete after a note is selected.
    setFocusPolicy(Qt::ClickFocus);
}

void CPianoRollView::SetTrack(CMidiTrack* value) {
    track = value;
    if (track && track->GetPart())
        trackRow = track->GetPart()->GetTrackIndex(track);
    // The track is already chosen here, so the base SetPart is called directly, past this class's
    // own search for one.
    if (track && track->GetPart() != GetPart())
        CMidiViewBase::SetPart(track->GetPart());
}

void CPianoRollView::SetPart(CMidiPart* part) {
    CMidiViewBase::SetPart(part);
    if (!part) {
        track = nullptr;
    } else if (!track || track->GetPart() != part) {
        // The part's first track that holds notes, else its first.
        track = part->GetTrack(0);
        for (int32_t i = 0; i < part->GetTrackCount(); ++i)
            if (CMidiTrack* t = part->GetTrack(i)) {
                // The range is computed before it is read; a highest pitch below 0 marks a track
                // without notes. When no track has notes, track 0 stays chosen.
                t->ComputePitchRange();
                if (t->GetHighestPitch() >= 0) {
                    track = t;
                    break;
                }
            }
    }
    if (part && track)
        trackRow = std::max(part->GetTrackIndex(track), 0);
}

void CPianoRollView::TrackRemoved(CMidiTrack* removed) {
    if (removed != track)
        return;
    // Cleared first, so that SetPart neither keeps nor reads the removed track but searches the
    // part afresh.
    track = nullptr;
    SetPart(GetPart());
}

void CPianoRollView::OnInitialUpdate() {
    CMidiOverView::OnInitialUpdate();
    // The middle of the pitch axis comes into view.
    ScrollTo(0, std::max(0, PointOf(0, 72).y() - RulerHeight() - ClientSize().height() / 3));
}

int32_t CPianoRollView::GetFirstRow() const {
    return track && GetPart() ? GetPart()->GetTrackIndex(track) : 0;
}

// This is the end of the row range, not the number of rows shown: track index 2 gives first row 2
// and count 3, which leaves just row 2 between them.
int32_t CPianoRollView::GetRowCount() const {
    return track && GetPart() ? GetPart()->GetTrackIndex(track) + 1 : 0;
}

CMidiOverView::PitchBand CPianoRollView::BandOfTrack(const CMidiTrack&, int32_t rowUnits) const {
    return PitchBand{double(rowUnits) / kPitches, 0, kPitches};
}

// Both edges come from the same formula, so the top of one lane is the bottom of the next higher
// one. With 6144 row units the scale is 48, and pitch 60 spans 6144 - 61 * 48 = 3216 to 6144 - 60
// * 48 = 3264.
void CPianoRollView::NoteRows(const PitchBand& band, int32_t pitch, int32_t rowUnits, int32_t& top,
                              int32_t& bottom) const {
    // One lane per semitone.
    top = rowUnits - int32_t((pitch + 1) * band.scale);
    bottom = rowUnits - int32_t(pitch * band.scale);
}

QPoint CPianoRollView::PointOf(int32_t tick, int32_t pitch) const {
    // Pitch 127 is the top lane. Pitch 60 gives 67 * 48 + 24 = 3240, the middle of the 3216 to
    // 3264 that NoteRows yields at full row height.
    const int32_t unit = (kPitches - 1 - pitch) * kUnitsPerSemitone + kUnitsPerSemitone / 2;
    return ModelToClient(tick, unit);
}

void CPianoRollView::DrawRowHeader(QPainter& painter, int top, int, int32_t) {
    // A keyboard: one key per lane, the C keys named.
    const int H = HeaderWidth();
    const double lane = kUnitsPerSemitone * GetRowScale();
    for (int32_t pitch = 0; pitch < kPitches; ++pitch) {
        // Each edge is rounded from the row's top rather than added up key by key, so neighbouring
        // keys share an edge and rounding errors don't accumulate.
        const int y0 = top + int((kPitches - 1 - pitch) * lane);
        const int y1 = top + int((kPitches - pitch) * lane);
        painter.fillRect(QRect(0, y0, H, y1 - y0), kBlackKey[pitch % 12] ? QColor(40, 40, 40) : Qt::white);
        painter.setPen(QPen(QColor(160, 160, 160), 1));
        painter.drawLine(0, y1, H, y1);
        // Lanes under 6 pixels high get no name, as the text would not fit.
        if (pitch % 12 == 0 && y1 - y0 >= 6) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(2, y0, H - 4, y1 - y0), Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromStdString(MidiPitchName(pitch)));
        }
    }
}

// --- editing --------------------------------------------------------------------------------------------

void CPianoRollView::FollowRow() {
    // Acts only while the track is null, as after PartResetting. If the part no longer has a track
    // at trackRow, SetPart falls back to its own search.
    CMidiPart* part = GetPart();
    if (!part || track)
        return;
    if (CMidiTrack* atRow = part->GetTrack(trackRow))
        SetTrack(atRow);
    else
        SetPart(part);
}

void CPianoRollView::BuildLayout() {
    // Must precede the base layout, since GetFirstRow and GetRowCount both give 0 while the track
    // is null.
    FollowRow();
    CMidiOverView::BuildLayout();
}

void CPianoRollView::AfterEdit(int32_t from, int32_t to) {
    // The edit may have reset the part and so cleared the track; it is found again before the
    // checks below read it.
    FollowRow();
    CMidi* model = GetMidi();
    auto* doc = dynamic_cast<IScoreDocument*>(GetDocument());
    if (!model || model->GetScore() || !track || !doc) {
        // The score's measures may have been written again: its part is laid out anew.
        if (model && model->GetScore() && track && track->GetPart())
            track->GetPart()->UpdateScorePartAfterEdit();
        AfterEditStep();
        return;
    }
    for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
        CMidiMeasure* measure = track->GetMeasureAt(m);
        CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
        // Both ends are inclusive: for a change over 480..960, a measure ending at 480 and one
        // starting at 960 are both notified.
        if (column && column->GetStartTick() <= to && from <= column->GetEndTick())
            NotifyMidiMeasureListeners(*measure);
    }
    // Ends any drag and forgets its box before the measures are updated, so the drag holds no
    // pointer into a layout about to change.
    DroppingBoxes();
    doc->SetModifiedFlag(true);
    UpdateChangedMeasures();
}

bool CPianoRollView::MoveNote(CMidiNote& note, int32_t semitones, int32_t ticks) {
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!recorder || (semitones == 0 && ticks == 0))
        return false;
    // Times are read before the edit, because a score note may be replaced by it and AfterEdit
    // still needs the old range.
    const int32_t start = note.GetAbsoluteTime();
    const int32_t end = start + int32_t(note.GetTiedDuration(0));
    if (note.GetMeasure())
        NotifyMidiMeasureListeners(*note.GetMeasure());
    recorder->Begin(kIdsMoveNotePitchTime);
    // Only a change of time takes the route through the score. A score note moved purely in pitch
    // is changed directly in the other branch. The target pitch is worked out before
    // ChangeScoreNote, since `note` must not be used after it; 126 moved up by 5 is held at 127.
    if (ticks != 0 && IsScoreNote(note)) {
        // The new pitch goes to the notehead written for the moved note, wherever the notation placed it
        // (a tick it cannot show is rounded).
        const int32_t pitch = std::clamp(note.GetPitch() + semitones, 0, kPitches - 1);
        CNoteChunk* head = ChangeScoreNote(*recorder, note, start + ticks, end - start);
        if (head && semitones != 0)
            head->SetMidiKeyWithUndo(pitch, recorder);
    } else {
        if (semitones != 0)
            note.ChangePitchAndVelocity(*recorder, note.GetPitch() + semitones, note.GetVelocity());
        if (ticks != 0)
            note.ChangeTimeAndDuration(*recorder, note.GetAbsoluteTime() + ticks,
                                       int32_t(note.GetTiedDuration(0)));
    }
    recorder->End();
    // The range covers the old and the new place: a note at 960..1440 moved by -480 refreshes
    // 480..1440.
    AfterEdit(std::min(start, start + ticks), std::max(end, end + ticks));
    return true;
}

bool CPianoRollView::LengthenNote(CMidiNote& note, int32_t ticks) {
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    const int32_t length = int32_t(note.GetTiedDuration(0)) + ticks;
    // The length is that of the whole tied chain and must stay at least 1 tick: 480 shortened by
    // 480 is refused before anything is recorded.
    if (!recorder || ticks == 0 || length < 1)
        return false;
    const int32_t start = note.GetAbsoluteTime();
    const int32_t end = start + int32_t(note.GetTiedDuration(0));
    if (note.GetMeasure())
        NotifyMidiMeasureListeners(*note.GetMeasure());
    if (IsScoreNote(note)) {
        recorder->Begin(kIdsChangeNoteDuration);
        ChangeScoreNote(*recorder, note, start, length);
        recorder->End();
    } else {
        note.ChangeTiedDuration(*recorder, length);
    }
    // When the note is shortened the old end is the later one, so the ticks it gave up are
    // refreshed too.
    AfterEdit(start, std::max(end, start + length));
    return true;
}

bool CPianoRollView::DeleteSelection() {
    return RunClipboardStep(true);
}

void CPianoRollView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelection();
        return;
    }
    CMidiOverView::keyPressEvent(event);
}

void CPianoRollView::DragOffsets(int32_t& semitones, int32_t& ticks) const {
    const double lane = kUnitsPerSemitone * GetRowScale();
    // Client y grows downwards while pitch grows upwards, hence the minus. At a row scale of 0.25
    // a lane is 12 pixels, so a drag 14 pixels up gives -14 / 12, rounded to -1, and thus +1
    // semitone.
    semitones = -int32_t(std::lround((dragPoint.y() - pressPoint.y()) / lane));
    const int32_t raw = int32_t((dragPoint.x() - pressPoint.x()) / GetTimeScale());
    const int32_t step = GetSnapStep();
    // Offsets go by whole grid steps, so a note on the grid stays on it.
    ticks = step > 1 ? SnapTickToStep(raw, step, 0) : raw;
    // OnDataRelease has already reset `drag` when it calls, so this line has no effect there; it
    // passes LengthenNote the ticks alone.
    if (drag == Drag::Lengthen)
        semitones = 0;
}

bool CPianoRollView::OnDataPress(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    CMidiRect* box = NoteBoxAt(p);
    if (!box || !box->event || timeKind != kNotatedTimes)
        return false;
    CMidi* model = GetMidi();
    // Pressing a note that is already selected keeps the rest of the selection; pressing another
    // one replaces it.
    if (!box->event->IsSelected()) {
        if (model)
            model->DeselectAll(true);
        box->event->Select();
    }
    const QRect r = ClientRectOf(*box, false);
    // A box tied onward ends in mid-chain, not at the note's end, so its right edge can't be used
    // to lengthen. With the edge at x = 200, the grip begins at 196.
    drag = p.x() >= r.right() - kLengthenGrip && !box->nextTied ? Drag::Lengthen : Drag::Move;
    dragBox = box;
    // Both points start equal, so a click without movement gives zero offsets and the edit returns
    // false.
    pressPoint = dragPoint = p;
    UpdateOtherMidiViews(kMidiHintSelection);
    return true;
}

bool CPianoRollView::OnDataMove(QMouseEvent* event) {
    if (drag == Drag::None)
        return false;
    dragPoint = event->position().toPoint();
    update();
    return true;
}

bool CPianoRollView::OnDataRelease(QMouseEvent* event) {
    if (drag == Drag::None)
        return false;
    dragPoint = event->position().toPoint();
    // The kind is saved and the drag ended before the edit runs, since AfterEdit can reach
    // DroppingBoxes, which clears the same fields.
    const Drag kind = drag;
    drag = Drag::None;
    int32_t semitones = 0, ticks = 0;
    DragOffsets(semitones, ticks);
    auto* note = dragBox ? dynamic_cast<CMidiNote*>(dragBox->event) : nullptr;
    if (note) {
        if (kind == Drag::Move)
            MoveNote(*note, semitones, ticks);
        else
            LengthenNote(*note, ticks);
    }
    // Needed even when the edit was refused, because then nothing else has cleared the box.
    dragBox = nullptr;
    update();
    return true;
}

void CPianoRollView::DrawOverlay(QPainter& painter) {
    if (drag == Drag::None || !dragBox)
        return;
    int32_t semitones = 0, ticks = 0;
    // The outline uses the same snapped offsets as the release, so it shows where the note will be
    // asked to go rather than the raw mouse position.
    DragOffsets(semitones, ticks);
    QRect r = ClientRectOf(*dragBox, false);
    const int dx = int(ticks * GetTimeScale());
    const int dy = -int(std::lround(semitones * kUnitsPerSemitone * GetRowScale()));
    if (drag == Drag::Move)
        r.translate(dx, dy);
    else
        r.setRight(r.right() + dx);
    painter.setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
}
