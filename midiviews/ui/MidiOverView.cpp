/*
 * Lays out and paints one MIDI part as a grid, one row per track and one box per measure, and
 * turns header clicks into track selection, a track dialog or a new view. BuildLayout first fits a
 * pitch band to each shown track and then lets the base class lay out. BuildMeasureRect reads
 * those bands, so they must be in place before it runs. Row numbers are track indices in the part,
 * and showTempoTrack decides whether row 0 takes part. The dialog runner and the creation handler
 * are program-wide slots shared by all overviews.
 */
#include "midiviews/ui/MidiOverView.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Command ids of the overview.
constexpr unsigned kCmdPreviousPart = 32807;
// These ids are matched to their actions in RegisterCommands; the editing ids stand with
// RegisterEditingCommands.
constexpr unsigned kCmdNextPart = 32808;
constexpr unsigned kCmdShowTempoTrack = 32940;
constexpr unsigned kCmdSelectAll = 57642;

// Colours are 0x00BBGGRR values.
QColor FromColorRef(uint32_t c) {
    // The low byte is red: 0x00FF8040 gives red 64, green 128 and blue 255. The top byte is
    // dropped, so the colour is opaque.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The neighbour that continues a note's sound: a tie, else (notated times) the ornament partner.
CMidiNote* Previous(const CMidiNote& note, bool notated) {
    // A tie wins over an ornament partner even in notated times. With other time kinds the partner
    // is not followed, so a chain ends where its ties end.
    if (note.GetTiePrevious())
        return note.GetTiePrevious();
    return notated ? note.GetPartnerPrevious() : nullptr;
}
CMidiNote* Next(const CMidiNote& note, bool notated) {
    if (note.GetTieNext())
        return note.GetTieNext();
    return notated ? note.GetPartnerNext() : nullptr;
}

} // namespace

// Both command sets are registered once, here; the handlers look up the model and the part when
// they run, so the view may still be without either.
CMidiOverView::CMidiOverView() {
    timeScale = 0.25;
    rowScale = 0.25;
    background = QColor(255, 255, 255);
    rowFontMax = 100;
    RegisterCommands();
    RegisterEditingCommands();
}

void CMidiOverView::RegisterCommands() {
    OnCommand(kCmdPreviousPart, [this] {
        if (CMidi* model = GetMidi(); model && GetPart()) {
            SetPart(model->GetPreviousPart(GetPart()));
            UpdateView();
        }
    });
    OnCommand(kCmdNextPart, [this] {
        if (CMidi* model = GetMidi(); model && GetPart()) {
            SetPart(model->GetNextPart(GetPart()));
            UpdateView();
        }
    });
    OnCommand(kCmdShowTempoTrack, [this] { ShowTempoTrack(!showTempoTrack); });
    OnUpdate(kCmdShowTempoTrack, [this](platform::CmdUI& ui) {
        CMidi* model = GetMidi();
        ui.Enable(model != nullptr);
        ui.SetCheck(showTempoTrack ? 1 : 0);
    });
    // The whole model is deselected first, so that a selection left in another part does not stay
    // beside the new one. Without a part the old selection is left as it is.
    OnCommand(kCmdSelectAll, [this] {
        CMidi* model = GetMidi();
        if (!model || !GetPart())
            return;
        model->DeselectAll(true);
        GetPart()->SelectAll(true);
        UpdateOtherMidiViews(kMidiHintSelection);
    });
}

// GetFirstRow follows this flag, so the view is updated to gain or lose row 0. The part itself is
// not changed.
void CMidiOverView::ShowTempoTrack(bool show) {
    showTempoTrack = show;
    UpdateView();
}

// The base class takes the part first, so that the update below already works on the new one. The
// flag set here stays on for parts chosen later, until ShowTempoTrack turns it off.
void CMidiOverView::SetPart(CMidiPart* part) {
    CMidiViewBase::SetPart(part);
    // A file's own tracks are not arranged yet: its first track holds notes too, so it is shown.
    if (part && part->GetModel() && !part->GetModel()->GetScore() && !showTempoTrack) {
        showTempoTrack = true;
        UpdateView();
    }
}

// The count includes a hidden tempo track: a part of 5 tracks gives 5, and the loops run over rows
// 1 to 4. This keeps a row number equal to its track index.
int32_t CMidiOverView::GetRowCount() const {
    return GetPart() ? GetPart()->GetTrackCount() : 0;
}

CMidiMeasure* CMidiOverView::GetMeasureAt(CMidiSystem* system, int32_t row) const {
    if (!system || row < 0 || !GetPart())
        return nullptr;
    return system->GetMeasureOfTrack(GetPart()->GetTrack(row));
}

std::string CMidiOverView::GetTipText(const CMidiRect* box) const {
    if (!box || !box->event)
        return {};
    return box->event->GetLabel();
}

// Pitch ranges are computed anew for each layout, as edits may have changed the notes. The bands
// come before the base class's layout because BuildMeasureRect scales notes by them.
void CMidiOverView::BuildLayout() {
    const int32_t count = GetRowCount();
    // Every row gets an entry, also those below the first shown row or without a track, which keep
    // the default band. The vector can therefore be indexed by row directly.
    bands.assign(size_t(std::max(count, 0)), PitchBand{});
    for (int32_t i = GetFirstRow(); i < count; ++i)
        if (CMidiTrack* track = GetPart()->GetTrack(i)) {
            track->ComputePitchRange();
            bands[size_t(i)] = BandOfTrack(*track, GetRowHeight(i));
        }
    CMidiViewBase::BuildLayout();
}

// The bands are worked out from the tracks' present notes and not taken from the stored ones, so a
// change of range shows up before the layout is built again. The row order must stay fixed, since
// values are only told apart by position.
std::vector<intptr_t> CMidiOverView::LayoutSignature() const {
    // Bands in thousandths of a unit per semitone.
    constexpr double kScaleUnits = 1000.0;
    std::vector<intptr_t> signature = CMidiViewBase::LayoutSignature();
    const int32_t count = GetRowCount();
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i)
        if (CMidiTrack* track = GetPart()->GetTrack(i)) {
            track->ComputePitchRange();
            const PitchBand band = BandOfTrack(*track, GetRowHeight(i));
            signature.push_back(band.low);
            signature.push_back(band.high);
            // Three decimals of the scale are kept as an integer: 256 units over 28 semitones is
            // 9.142857, stored as 9142.
            signature.push_back(intptr_t(band.scale * kScaleUnits));
        }
    return signature;
}

// Both ends are rounded down to an octave and widened, so small pitch changes leave the axis
// alone. Pitches 60 to 72 give low 58 and high 86, a span of 28 and a scale of 256 / 28, about
// 9.14. Pitches 0 and 0 give -2, 14 and 16.0, the defaults of PitchBand.
CMidiOverView::PitchBand CMidiOverView::FitPitchBand(int32_t lowest, int32_t highest, int32_t rowUnits) {
    PitchBand band;
    band.low = (lowest / 12) * 12 - 2;
    band.high = (highest / 12) * 12 + 14;
    int32_t span = band.high - band.low;
    // The span falls below 1 only when the highest pitch lies two or more octaves under the
    // lowest: 72 and 48 give 70 and 62, so -8. The 12 keeps the scale positive.
    if (span < 1)
        span = 12;
    band.scale = double(rowUnits) / span;
    return band;
}

CMidiOverView::PitchBand CMidiOverView::BandOfTrack(const CMidiTrack& track, int32_t rowUnits) const {
    // A track without notes (-1, -1) gets the octave above 0.
    return FitPitchBand(std::max(track.GetLowestPitch(), 0), std::max(track.GetHighestPitch(), 0), rowUnits);
}

// Rows count downwards from the top, so a higher pitch gives a smaller value. With low 58 and
// scale 9.14, pitch 60 has e = 2: top is 256 - 27 = 229 and bottom is 256 - 9 = 247.
void CMidiOverView::NoteRows(const PitchBand& band, int32_t pitch, int32_t rowUnits, int32_t& top,
                             int32_t& bottom) const {
    // Two semitones high, centred on the pitch; at least twice the least half height.
    const int32_t e = pitch - band.low;
    top = rowUnits - int32_t((e + 1) * band.scale);
    bottom = rowUnits - int32_t((e - 1) * band.scale);
    // This matters for wide ranges. Pitches 0 to 127 give a scale of about 1.88; pitch 60 then
    // spans 138 to 142, only 4 units, and is widened to 135 to 145.
    if (bottom - top < 2 * kMinHalfHeight) {
        top -= kMinHalfHeight;
        bottom += kMinHalfHeight;
    }
    // A box reaching over an edge is moved back by the excess and not cut, so it keeps its height
    // and stays visible.
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    if (bottom > rowUnits) {
        top -= bottom - rowUnits;
        bottom = rowUnits;
    }
}

// Old note boxes go first, so the method may run again for the same measure, and a null measure
// leaves the box empty.
void CMidiOverView::BuildMeasureRect(CMidiMeasureRect& box, CMidiMeasure* measure, int32_t row) {
    box.ClearNoteBoxes();
    if (!measure || !box.system)
        return;
    const int32_t offset = box.left - box.system->GetStartTick();
    const int32_t length = box.system->GetMeasureLengthTicks();
    // A row outside the stored bands falls back to the default band, so the method does not depend
    // on the vector's size.
    const PitchBand band = row >= 0 && size_t(row) < bands.size() ? bands[size_t(row)] : PitchBand{};
    const int32_t rowUnits = GetRowHeight(row);
    const bool notated = timeKind == kNotatedTimes;
    for (const auto& item : measure->GetEvents()) {
        CMidiTrackEvent* event = item.get();
        if ((event->GetStatus() & 0xF0) != kStatusNoteOn || !IsEventShown(*event))
            continue;
        auto* note = dynamic_cast<CMidiNote*>(event);
        if (!note)
            continue;
        const int32_t t = event->GetTimeOfKind(timeKind) - offset;
        const int32_t d = note->GetDurationOfKind(timeKind);
        if (t < 0)
            continue;
        // A note that starts at or past the measure's length ends the loop, which counts on the
        // events being in time order.
        if (t >= length || d < 1)
            break;
        auto noteBox = std::make_unique<CMidiRect>(event);
        // The walk goes on past neighbours that have no box in this view, so a chain stays linked
        // across a note that is not shown. It stops at the nearest box and sets the link on both
        // sides.
        for (CMidiNote* back = Previous(*note, notated); back; back = Previous(*back, notated))
            if (auto* found = dynamic_cast<CMidiRect*>(back->FindViewBox(this))) {
                noteBox->prevTied = found;
                found->nextTied = noteBox.get();
                break;
            }
        // The following notes are searched too, because a later measure may already have its boxes
        // when this one is built again.
        for (CMidiNote* ahead = Next(*note, notated); ahead; ahead = Next(*ahead, notated))
            if (auto* found = dynamic_cast<CMidiRect*>(ahead->FindViewBox(this))) {
                noteBox->nextTied = found;
                found->prevTied = noteBox.get();
                break;
            }
        noteBox->left = t;
        noteBox->right = t + d;
        NoteRows(band, note->GetPitch(), rowUnits, noteBox->top, noteBox->bottom);
        if (CMidiInstrument* instrument = note->GetInstrument())
            noteBox->fill = FromColorRef(instrument->GetColor());
        // The neighbours now hold plain pointers to this box. Moving the unique_ptr leaves the
        // object where it is, so they stay valid; a step that gave the box up after linking would
        // leave them dangling.
        box.AddNoteBox(std::move(noteBox));
    }
}

void CMidiOverView::DrawRowHeader(QPainter& painter, int top, int bottom, int32_t row) {
    const int H = HeaderWidth();
    painter.setPen(QPen(Qt::black, 1));
    // The dividing line is drawn before the track is looked up, so a row without a track still
    // gets its border.
    painter.drawLine(0, bottom, H - 1, bottom);
    CMidiTrack* track = GetPart() ? GetPart()->GetTrack(row) : nullptr;
    if (!track)
        return;
    const QRect r = QRect(QPoint(0, top), QPoint(H, bottom)).adjusted(3, 3, -3, -3);
    const QString text = painter.fontMetrics().elidedText(QString::fromStdString(track->FormatCaption(true)),
                                                          Qt::ElideRight, r.width());
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void CMidiOverView::SelectInRect(const QRect& clientRect) {
    // A rubber band replaces the selection.
    if (CMidi* model = GetMidi())
        model->DeselectAll(true);
    CMidiViewBase::SelectInRect(clientRect);
}

namespace {
// The static inside the function is made on first use, so a runner can be installed at any time
// during start-up, before any view exists.
CMidiOverView::TrackDialogRunner& TrackRunner() {
    static CMidiOverView::TrackDialogRunner runner;
    return runner;
}
} // namespace

void CMidiOverView::SetTrackDialogRunner(TrackDialogRunner runner) {
    TrackRunner() = std::move(runner);
}

namespace {
CMidiOverView::CreationHandler& Creation() {
    static CMidiOverView::CreationHandler handler;
    return handler;
}
} // namespace

void CMidiOverView::SetCreationHandler(CreationHandler handler) {
    Creation() = std::move(handler);
}

// The handler runs after the base class's own set-up, so it receives a view that is ready for use.
// An empty handler is skipped.
void CMidiOverView::OnInitialUpdate() {
    CMidiViewBase::OnInitialUpdate();
    if (Creation())
        Creation()(*this);
}

// The header area lies left of the row area and below the ruler. A right click there runs the
// track dialog, a left click selects the row's whole track in place of the old selection. Border
// drags, zoom mode and rows without a track fall through to the base class, which has to see those
// releases.
void CMidiOverView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton && p.x() < HeaderWidth() && p.y() > RulerHeight() && GetPart() &&
        !IsDraggingBorder() && !IsZoomMode() && TrackRunner()) {
        if (CMidiTrack* track = GetPart()->GetTrack(RowFromY(p.y()))) {
            TrackRunner()(*this, *track);
            return;
        }
    }
    if (event->button() == Qt::LeftButton && p.x() < HeaderWidth() && p.y() > RulerHeight() && GetPart() &&
        !IsDraggingBorder() && !IsZoomMode()) {
        const int32_t row = RowFromY(p.y());
        if (CMidiTrack* track = GetPart()->GetTrack(row)) {
            if (CMidi* model = GetMidi())
                model->DeselectAll(true);
            track->SelectAll(true);
            UpdateOtherMidiViews(kMidiHintSelection);
            return;
        }
    }
    CMidiViewBase::mouseReleaseEvent(event);
}

// Qt delivers a press and a release before the double click, so mouseReleaseEvent has already
// selected this track. That selection is taken off before the new view opens on the track. In zoom
// mode the double click is swallowed.
void CMidiOverView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (IsZoomMode())
        return;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && p.x() < HeaderWidth() && p.y() > RulerHeight() && GetPart()) {
        const int32_t row = RowFromY(p.y());
        if (CMidiTrack* track = GetPart()->GetTrack(row)) {
            track->DeselectAll(true);
            UpdateOtherMidiViews(kMidiHintSelection);
            OpenView(0, GetPart(), track);
            return;
        }
    }
    CMidiViewBase::mouseDoubleClickEvent(event);
}
