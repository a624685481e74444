/*
 * Shows a model's tracks as a scrolling list, one row of controls for each instrument a track
 * uses, and turns clicks, edits and slider moves into changes of the instruments, tracks and
 * score. OnInitDialog collects and sorts the instruments and CreateRow builds their controls on a
 * shared band widget, which the scroll bars slide about. Each control reports to OnRowCommand with
 * its row and column number. From there the change goes to the instrument or track, and
 * RefreshRows copies the resulting state back into the controls. During playback several changes
 * are also sent out at once, so that they are heard.
 */
#include "playback/ui/TrPlDlg.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/MidiPortManager.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/MidiConsole.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace {

constexpr unsigned kIdsColourMode = 126;
constexpr unsigned kCmdPlayPause = 32869;
constexpr unsigned kCmdConsole = 32872;
// Codes that the handlers in CreateRow hand to OnRowCommand. The name column tests its code; the
// two slider columns receive the scroll codes of mcsb instead.
constexpr int kEditLostFocus = 512;
constexpr int kSelChange = 1;
constexpr int kClicked = 0;
constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kScrollStep = 10, kScrollPage = 100;
constexpr int kBarWidth = 12;

// Adds the same amount to the three channels. The clamp keeps a colour near the limit valid: 250
// shifted by 10 gives 255, not 260.
QColor Shifted(const QColor& c, int by) {
    return QColor(std::clamp(c.red() + by, 0, 255), std::clamp(c.green() + by, 0, 255),
                  std::clamp(c.blue() + by, 0, 255));
}

// Drum kits by program on the percussion channel; the others are numbered.
std::string DrumKitName(int program) {
    // Keyed by the zero-based program number, the same number that FillPrograms stores as item
    // data.
    static constexpr struct {
        int program;
        const char* name;
    } kKits[] = {{0, "Standard Kit"}, {8, "Room Kit"},   {16, "Power Kit"}, {24, "Electronic Kit"},
                 {25, "TR-808 Kit"},  {32, "Jazz Kit"},  {40, "Brush Kit"}, {48, "Orchestra Kit"},
                 {56, "SFX Kit"},     {127, "CM-64 Kit"}};
    for (const auto& k : kKits)
        if (k.program == program)
            return k.name;
    // Shown numbers start at one, so program 1, which has no entry above, becomes "Drum Kit 2".
    return "Drum Kit " + std::to_string(program + 1);
}

// The staff colour the track rows change: the user picks it, or keeps the old one.
std::function<bool(QColor&)>& ColourChooser() {
    // Returned by reference from a static, so the function can be replaced, for instance to answer
    // without a dialog. A chooser returns false to leave the colour as it was.
    static std::function<bool(QColor&)> chooser = [](QColor& colour) {
        const QColor chosen = QColorDialog::getColor(colour, QApplication::activeWindow());
        if (!chosen.isValid())
            return false;
        colour = chosen;
        return true;
    };
    return chooser;
}

} // namespace

// Kind, left offset and width of the controls in a row. The position in this table is also the
// index into a row's controls, the column number in OnRowCommand and the offset within a row's
// ids, so reordering entries means changing the switches too. A slider must stay directly before
// its readout, because OnSlider writes the text to the next column.
const std::array<CTrPlDlg::Column, CTrPlDlg::kColumns>& CTrPlDlg::Columns() {
    static const std::array<Column, kColumns> columns = {{{kStatic, 0, 26},
                                                          {kChanBox, 28, 20},
                                                          {kStatic, 50, 0},
                                                          {kEdit, 50, 108},
                                                          {kCombo, 160, 32},
                                                          {kCombo, 194, 24},
                                                          {kCheck, 222, 14},
                                                          {kCombo, 240, 128},
                                                          {kCheck, 372, 14},
                                                          {kCheck, 390, 14},
                                                          {kSlider, 408, 80},
                                                          {kStatic, 490, 24},
                                                          {kSlider, 518, 60},
                                                          {kStatic, 580, 22},
                                                          {kCombo, 604, 30}}};
    return columns;
}

// Sets up only the frame; the rows come from OnInitDialog. The scroll bars are children of this
// widget and not of the band, so they stay in place while the band moves beneath them.
CTrPlDlg::CTrPlDlg(CMidi* model, CMidiConsole* console, QWidget* parent)
    : QWidget(parent), model(model), console(console) {
    setObjectName(QStringLiteral("181"));
    band = new QWidget(this);
    band->installEventFilter(this);
    hbar = new QScrollBar(Qt::Horizontal, this);
    vbar = new QScrollBar(Qt::Vertical, this);
    hbar->setSingleStep(kScrollStep);
    hbar->setPageStep(kScrollPage);
    connect(hbar, &QScrollBar::valueChanged, this, [this](int value) {
        // Whole steps of ten pixels, and the column heads move with the rows.
        const int snapped = value / kScrollStep * kScrollStep;
        // Setting the snapped value fires this handler again, and that inner call does the work. A
        // drag to 37 becomes 30 here, and the outer call must then leave, or the heads would be
        // handled twice.
        if (snapped != value) {
            hbar->setValue(snapped);
            return;
        }
        PlaceRows();
        // Old position minus new: scrolling from 20 to 50 passes -30, which moves the heads left
        // along with the rows. lastHorizontal must be updated only after this.
        if (this->console)
            this->console->ShiftColumnHeads(lastHorizontal - snapped);
        lastHorizontal = snapped;
    });
    connect(vbar, &QScrollBar::valueChanged, this, [this] { PlaceRows(); });
}

CTrPlDlg::~CTrPlDlg() = default;

// Without a model this counts as stopped.
bool CTrPlDlg::IsPlaying() const {
    return model && model->IsPlaying();
}

void CTrPlDlg::UpdateAllViews() const {
    if (IScoreDocument* document = model ? model->GetDocument() : nullptr)
        document->UpdateViewsWithHint(0, nullptr);
}

// Builds the rows from the model's parts and tracks. The row height has to be set before CreateRow
// uses it, and the scroll ranges can be worked out only once the number of rows is known.
void CTrPlDlg::OnInitDialog() {
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    lightBrush = Shifted(buttonFace, 10);
    darkBrush = Shifted(buttonFace, -5);
    rowHeight = kTemplateRowHeight + kTemplateRowHeight / 4;
    rows.clear();
    if (!model)
        return;
    int index = 0;
    int bands = 0;
    for (int32_t p = 0; p < model->GetPartCount(); ++p) {
        CMidiPart* part = model->GetPart(p);
        for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (!track)
                continue;
            std::vector<CMidiInstrument*> used;
            // An instrument whose use count has dropped to zero gets no row.
            for (const auto& [instrument, count] : track->GetInstrumentUses())
                if (instrument && count > 0)
                    used.push_back(instrument);
            // Instruments with a staff come before those without. Staves are ordered by part, then
            // by their index in the part, and instruments on one staff by voice. Those without a
            // staff are ordered by port, then by channel.
            std::sort(used.begin(), used.end(), [](CMidiInstrument* a, CMidiInstrument* b) {
                int32_t va = 0, vb = 0;
                IInstrumentStaff* sa = a->GetStaff(&va);
                IInstrumentStaff* sb = b->GetStaff(&vb);
                // The negations turn the pointers into plain yes or no values, so this is true
                // when exactly one of the two has a staff.
                if (!sa != !sb)
                    return sa != nullptr;
                if (sa && sa == sb)
                    return va < vb;
                if (sa) {
                    if (sa->GetPartOrder() != sb->GetPartOrder())
                        return sa->GetPartOrder() < sb->GetPartOrder();
                    return sa->GetStaffIndexInPart() < sb->GetStaffIndexInPart();
                }
                if (a->GetPort() != b->GetPort())
                    return a->GetPort() < b->GetPort();
                return a->GetChannel() < b->GetChannel();
            });
            if (used.empty())
                continue;
            // The shade changes per track and not per row, so the instruments of one track form a
            // block. A track skipped above does not use up a shade, which keeps neighbouring
            // blocks different.
            const QColor brush = bands++ % 2 ? darkBrush : lightBrush;
            for (CMidiInstrument* instrument : used)
                CreateRow(track, instrument, index++, brush);
        }
    }
    // One past the last id in use: with 15 columns, three rows take firstId to firstId + 44, and
    // lastId is firstId + 45.
    lastId = firstId + kColumns * index;
    rowsRect = QRect(0, 0, Columns().back().offset + Columns().back().width + 2, index * rowHeight);
    band->resize(rowsRect.size());
    UpdateScrollRanges();
    PlaceRows();
}

// Creates the controls of one row, wires them to OnRowCommand and then fills them from the
// instrument. The index fixes the row's vertical place, its ids and the number its handlers
// report, so it must equal the row's position in the rows vector.
void CTrPlDlg::CreateRow(CMidiTrack* track, CMidiInstrument* instrument, int index, const QColor& brush) {
    auto row = std::make_unique<CRow>();
    row->track = track;
    row->instrument = instrument;
    row->brush = brush;
    row->rect = QRect(0, index * rowHeight, Columns().back().offset + Columns().back().width + 2, rowHeight);
    // The handlers capture this number by value rather than a reference to the row, and
    // OnRowCommand checks it against the current row count before using it.
    const int rowNumber = index;
    const int top = row->rect.top();
    QFont font = QApplication::font();
    font.setPixelSize(11);
    // Centres a control vertically in the row, names it after its id and enters it in the row's
    // control table, where the other methods find it by column.
    auto place = [&](QWidget* w, int column, int height) {
        const Column& c = Columns()[size_t(column)];
        w->setGeometry(c.offset, top + (rowHeight - height) / 2, c.width, height);
        w->setObjectName(QString::number(firstId + kColumns * index + column));
        w->setFont(font);
        row->controls[size_t(column)] = w;
    };
    auto staticText = [&](int column) {
        auto* l = new QLabel(band);
        l->setAlignment(Qt::AlignCenter);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, console ? console->StaticTextColour() : QColor(Qt::black));
        l->setPalette(pal);
        place(l, column, rowHeight - 2);
    };
    auto combo = [&](int column, bool unroll) {
        auto* c = new CMCComboBox(band);
        // The empty rectangle is only a start; place sets the real geometry from the column table.
        c->Create(0, QRect(), band, firstId + kColumns * index + column, unroll);
        c->SetBackground(brush);
        place(c, column, rowHeight * 4 / 5);
        connect(c, &CMCComboBox::SelChange, this,
                [this, rowNumber, column] { OnRowCommand(rowNumber, column, kSelChange, 0); });
        return c;
    };
    auto check = [&](int column) {
        auto* b = new CMCCheckBox(band);
        b->SetImages(mcimg::kCheckOff, mcimg::kCheckOn);
        b->SetDisabledImages(mcimg::kCheckDisabled);
        place(b, column, 14);
        connect(b, &QPushButton::clicked, this,
                [this, rowNumber, column] { OnRowCommand(rowNumber, column, kClicked, 0); });
    };
    auto slider = [&](int column) {
        auto* s = new CMCScrollBar(band);
        s->Create(false, QRect(), band, firstId + kColumns * index + column);
        s->SetSkin(mcimg::kSliderTrack, mcimg::kSliderThumb, 2, 0, 98, 0, 0, 0, mcimg::kSliderTrackDisabled,
                   mcimg::kSliderThumbDisabled);
        // The range of a seven-bit MIDI controller value; volume and pan both use it directly.
        s->SetRange(0, 127);
        place(s, column, rowHeight * 7 / 8);
        connect(s, &CMCScrollBar::Scrolled, this,
                [this, rowNumber, column](int code, int position, CMCScrollBar*) {
                    OnRowCommand(rowNumber, column, code, position);
                });
    };

    staticText(0);
    auto* box = new CChanBox(band);
    box->Create(instrument->GetVoiceOrChannel(), instrument->GetColor(), QRect(), band, 0);
    place(box, 1, rowHeight - 4);
    box->setCursor(Qt::PointingHandCursor);
    connect(box, &CChanBox::Clicked, this, [this, rowNumber] { OnRowCommand(rowNumber, 1, kClicked, 0); });
    staticText(2);
    // This label has no width and stays hidden; the edit field beside it shows the same track
    // name.
    row->controls[2]->hide();
    auto* edit = new QLineEdit(band);
    place(edit, 3, rowHeight - 2);
    connect(edit, &QLineEdit::editingFinished, this,
            [this, rowNumber] { OnRowCommand(rowNumber, 3, kEditLostFocus, 0); });
    CMCComboBox* channel = combo(4, false);
    // The text counts channels from 1 and the data from 0, so the entry "10" carries 9. Code that
    // reads or selects an entry goes by the data.
    for (int c = 1; c <= 16; ++c)
        channel->SetItemData(channel->AddString(std::to_string(c)), c - 1);
    CMCComboBox* port = combo(5, false);
    CMidiPortManager* ports = GetMidiPortManager();
    CMidiConsole::FillPortComboBox(ports, ports->GetOutputPortMask(), port, 1, false);
    check(6);
    // The lock keeps a score voice on its channel; a model of its own has nothing to keep.
    const bool linked = model->GetDocument() && model->GetDocument()->GetScore();
    row->controls[6]->setVisible(linked);
    combo(7, true)->SetPopupWidth(160);
    check(8);
    check(9);
    slider(10);
    staticText(11);
    slider(12);
    staticText(13);
    CMCComboBox* transpose = combo(14, false);
    // Highest first, so that upward transpositions stand at the top. Selection looks for the data
    // value and does not depend on this order.
    for (int v = 24; v >= -24; --v)
        transpose->SetItemData(transpose->AddString(std::to_string(v)), v);
    // The local pointer is empty after the move, so the rest of the method goes through
    // rows.back().
    rows.push_back(std::move(row));
    FillPrograms(*rows.back());
    // Controls added to a parent that is already visible do not appear by themselves. The name
    // label and an unlinked lock are left out, since showing them would undo the hiding above.
    for (QWidget* w : rows.back()->controls)
        if (w && w != rows.back()->controls[2] && (w != rows.back()->controls[6] || linked))
            w->show();
    // Comes last because selecting an entry needs the filled lists.
    for (int c = 0; c < kColumns; ++c)
        RefreshColumn(*rows.back(), c);
}

// Rebuilds the program list with drum kit names or instrument names, depending on whether the
// instrument is percussion now. The caller has to select the current program afterwards, as the
// old list is emptied.
void CTrPlDlg::FillPrograms(CRow& row) {
    auto* programs = qobject_cast<CMCComboBox*>(row.controls[7]);
    if (!programs)
        return;
    programs->ResetContent();
    const bool percussion = row.instrument->IsPercussion();
    for (int p = 0; p < 128; ++p) {
        std::string name = percussion ? DrumKitName(p) : NameInstrument(p, 0);
        // A program without a name is still listed, by its number counted from one, so that all
        // 128 can be chosen.
        if (name.empty())
            name = std::to_string(p + 1);
        programs->SetItemData(programs->AddString(name), p);
    }
    // Remembers which kind of list was built, so that RefreshColumn refills it only when the
    // instrument has changed between percussion and melodic.
    row.controls[7]->setProperty("percussion", percussion);
}

// Copies state one way, from the instrument or track into one control of the row.
void CTrPlDlg::RefreshColumn(CRow& row, int column) {
    CMidiInstrument* instrument = row.instrument;
    // Finds the entry by its data value and not by position. If none matches, such as a port that
    // is not in the list, the selection is cleared.
    auto select = [&row, column](intptr_t data) {
        auto* c = qobject_cast<CMCComboBox*>(row.controls[size_t(column)]);
        if (!c)
            return;
        for (int i = 0; i < c->GetCount(); ++i)
            if (c->GetItemData(i) == data) {
                c->SetCurSel(i);
                return;
            }
        c->SetCurSel(-1);
    };
    auto text = [&row](int c, const QString& value) {
        if (auto* l = qobject_cast<QLabel*>(row.controls[size_t(c)]))
            l->setText(value);
    };
    switch (column) {
    case 0: {
        CMidiPart* part = row.track->GetPart();
        // From three parts on, the part index is put before the track index, as in "2:5"; with
        // fewer parts the track index stands alone.
        if (model->GetPartCount() >= 3 && part)
            text(0, QString::asprintf("%d:%d", part->GetIndex(), row.track->GetIndex()));
        else
            text(0, QString::asprintf("%d", row.track->GetIndex()));
        break;
    }
    case 1:
        if (auto* box = qobject_cast<CChanBox*>(row.controls[1])) {
            box->SetColour(instrument->GetColor());
            box->SetChannel(instrument->GetVoiceOrChannel());
        }
        break;
    case 2:
        text(2, QString::fromStdString(row.track->GetName()));
        break;
    case 3:
        if (auto* edit = qobject_cast<QLineEdit*>(row.controls[3]))
            if (!edit->hasFocus())
                edit->setText(QString::fromStdString(row.track->GetName()));
        text(2, QString::fromStdString(row.track->GetName()));
        break;
    case 4:
        select(instrument->GetChannel());
        break;
    case 5:
        select(instrument->GetPort());
        break;
    case 6:
        if (auto* box = qobject_cast<CMCCheckBox*>(row.controls[6]))
            box->SetCheck(instrument->IsChannelLocked());
        break;
    case 7:
        // Must come before the selection: both lists hold the data 0 to 127, so selecting in an
        // outdated list would succeed but show the wrong kind of name.
        if (row.controls[7]->property("percussion").toBool() != instrument->IsPercussion())
            FillPrograms(row);
        select(instrument->GetPlaybackProgram());
        break;
    case 8:
        if (auto* box = qobject_cast<CMCCheckBox*>(row.controls[8]))
            box->SetCheck(instrument->IsMuted());
        break;
    case 9:
        if (auto* box = qobject_cast<CMCCheckBox*>(row.controls[9]))
            box->SetCheck(instrument->IsSolo());
        break;
    case 10:
        if (auto* s = qobject_cast<CMCScrollBar*>(row.controls[10]))
            s->SetPos(instrument->GetVolume());
        break;
    case 11:
        text(11, QString::asprintf("%3d", instrument->GetVolume()));
        break;
    case 12:
        if (auto* s = qobject_cast<CMCScrollBar*>(row.controls[12]))
            s->SetPos(instrument->GetPan());
        break;
    case 13:
        // Pan is shown relative to its centre: 64 reads as 0, 0 as -64 and 127 as 63.
        text(13, QString::asprintf("%d", instrument->GetPan() - 64));
        break;
    case 14:
        select(instrument->GetTransposition());
        break;
    default:
        break;
    }
}

// Refreshes a range of columns, cut to the valid ones. Null means all rows; otherwise the rows of
// that instrument and of those that share its channel.
void CTrPlDlg::RefreshRows(CMidiInstrument* instrument, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kColumns - 1);
    for (auto& row : rows) {
        if (instrument && row->instrument != instrument && !row->instrument->SharesChannelWith(instrument))
            continue;
        for (int c = first; c <= last; ++c)
            RefreshColumn(*row, c);
    }
}

// Works out the new value from the scroll code, moves the slider and its readout, then applies the
// value. During playback each step takes effect; while stopped, only finished moves are stored.
void CTrPlDlg::OnSlider(int index, int column, int code, int position) {
    CRow& row = *rows[size_t(index)];
    auto* slider = qobject_cast<CMCScrollBar*>(row.controls[size_t(column)]);
    int value = slider->GetPos();
    switch (code) {
    case mcsb::kLineLeft:
        --value;
        break;
    case mcsb::kLineRight:
        ++value;
        break;
    case mcsb::kPageLeft:
        value -= 10;
        break;
    case mcsb::kPageRight:
        value += 10;
        break;
    case mcsb::kThumbPosition:
    case mcsb::kThumbTrack:
        value = position;
        break;
    case mcsb::kLeft:
        value = 0;
        break;
    case mcsb::kRight:
        value = 127;
        break;
    // Keeps the slider's current value. A page step or drag has by then moved only the slider, and
    // this code is what lets its result be stored below.
    case mcsb::kEndScroll:
        break;
    default:
        return;
    }
    value = std::clamp(value, 0, 127);
    slider->SetPos(value);
    const bool volume = column == 10;
    if (auto* text = qobject_cast<QLabel*>(row.controls[size_t(column + 1)]))
        text->setText(volume ? QString::asprintf("%3d", value) : QString::asprintf("%d", value - 64));
    CMidiInstrument* instrument = row.instrument;
    if (IsPlaying()) {
        // Heard at once, stored nowhere.
        volume ? instrument->SetVolume(value) : instrument->SetPan(value);
        instrument->SendSetup();
        RefreshRows(nullptr, column, column + 1);
        return;
    }
    // Single steps, a released thumb and the end of scrolling pass. Tracking, page steps and jumps
    // to either end stop here, so one drag does not record an undo step for every position.
    if (code != mcsb::kLineLeft && code != mcsb::kLineRight && code != mcsb::kThumbPosition &&
        code != mcsb::kEndScroll)
        return;
    IScoreDocument* document = model->GetDocument();
    COperationRecorder* recorder = document ? document->GetUndoRecorder() : nullptr;
    // Puts the seven-bit value in the upper half of a fourteen-bit one: 100 becomes 12800 and 127
    // becomes 16256.
    if (recorder)
        instrument->ChangeControllerValue(*recorder, 0, volume ? kControllerVolume : kControllerPan,
                                          (value & 127) * 128);
    volume ? instrument->SetVolume(value) : instrument->SetPan(value);
    // All rows are refreshed, since an instrument may have a row under more than one track.
    RefreshRows(nullptr, column, column + 1);
    UpdateAllViews();
}

// Handles the events of the row controls by column. The control already shows the user's choice,
// so most cases read it back, apply it and refresh whatever other rows may show differently.
void CTrPlDlg::OnRowCommand(int index, int column, int code, int position) {
    if (!model || index < 0 || index >= RowCount())
        return;
    CRow& row = *rows[size_t(index)];
    CMidiInstrument* instrument = row.instrument;
    CMidiPortManager* ports = GetMidiPortManager();
    IScoreDocument* document = model->GetDocument();
    COperationRecorder* recorder = document ? document->GetUndoRecorder() : nullptr;
    switch (column) {
    case 1: {
        int32_t voice = 0;
        auto* staff = dynamic_cast<CStaff*>(instrument->GetStaff(&voice));
        CScore* score = document ? document->GetScore() : nullptr;
        const IPropertiesOwner* owner = GetProgramOwner();
        const int mode = owner ? prefs::GetSettingInt(owner, ProgSetting::kScoreColoringMode) & 3 : 0;
        const int templateRow = staff ? staff->GetTemplateIndex() : -1;
        // The colour belongs to an entry of the score's template table, so it can be changed only
        // with a score, a staff whose template index lies in that table, and the matching
        // colouring mode. Otherwise the user gets a message.
        if (!score || !staff || mode != 2 || templateRow < 0 ||
            templateRow >= score->InstrumentTemplates().Count()) {
            platform::ShowMessage(platform::LoadString(kIdsColourMode), platform::MB_ICONSTOP);
            return;
        }
        TInstrumentTemplate& entry = score->InstrumentTemplates().At(templateRow);
        // Red sits in the lowest byte: 0x00FF8040 means red 64, green 128, blue 255. The result is
        // packed again in the same order.
        QColor colour(int(entry.colour & 0xFF), int((entry.colour >> 8) & 0xFF),
                      int((entry.colour >> 16) & 0xFF));
        if (!ColourChooser()(colour))
            return;
        entry.colour = uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
        UpdateAllViews();
        // Other rows may take their colour from the same template entry, so the channel boxes of
        // all rows are redrawn.
        RefreshRows(nullptr, 1, 1);
        return;
    }
    case 3: {
        auto* edit = qobject_cast<QLineEdit*>(row.controls[3]);
        if (code != kEditLostFocus || !edit)
            return;
        const std::string name = edit->text().toStdString();
        // The field also reports the end of editing when focus leaves it untouched; this avoids an
        // undo step that changes nothing.
        if (name == row.track->GetName())
            return;
        // One undo step "Change staff name"; without a recorder the name is set directly.
        if (recorder)
            row.track->SetName(*recorder, name);
        else
            row.track->SetName(name);
        RefreshRows(nullptr, 3, 3);
        UpdateAllViews();
        return;
    }
    case 4:
    case 5: {
        auto* channelCombo = qobject_cast<CMCComboBox*>(row.controls[4]);
        auto* portCombo = qobject_cast<CMCComboBox*>(row.controls[5]);
        // Both boxes are read whichever one changed, because an instrument is moved to a port and
        // channel as a pair. A negative value or an unchanged pair ends the command.
        const int channel = int(channelCombo->GetItemData(channelCombo->GetCurSel()));
        const int port = int(portCombo->GetItemData(portCombo->GetCurSel()));
        if (channel < 0 || port < 0 || (channel == instrument->GetChannel() && port == instrument->GetPort()))
            return;
        // Read before the move, since the new channel can turn a melodic instrument into
        // percussion or back, and the program list then needs other names.
        const bool wasPercussion = instrument->IsPercussion();
        ports->MoveInstrument(instrument, port, channel);
        RefreshRows(instrument, 1, 1);
        RefreshRows(nullptr, 4, 5);
        if (wasPercussion != instrument->IsPercussion()) {
            FillPrograms(row);
            RefreshColumn(row, 7);
        }
        if (instrument->IsSolo())
            RefreshRows(nullptr, 8, 9);
        return;
    }
    case 6:
        if (auto* box = qobject_cast<CMCCheckBox*>(row.controls[6]))
            instrument->SetChannelLock(box->GetCheck());
        return;
    case 7: {
        auto* programs = qobject_cast<CMCComboBox*>(row.controls[7]);
        const int program = int(programs->GetItemData(programs->GetCurSel()));
        if (program < 0)
            return;
        if (recorder)
            instrument->ChangeProgram(*recorder, program);
        // While playing, the program is set as an override and the sounding notes are ended before
        // the new setup goes out. While stopped, the instrument takes its program from the track
        // again.
        if (IsPlaying()) {
            instrument->SetProgramOverride(program);
            instrument->SendAllNotesOff();
            instrument->SendSetup();
        } else {
            instrument->TakeProgramFromTrack(row.track, 0);
        }
        RefreshRows(instrument, 4, 7);
        UpdateAllViews();
        return;
    }
    case 8:
    case 9: {
        auto* box = qobject_cast<CMCCheckBox*>(row.controls[size_t(column)]);
        const bool on = box && box->GetCheck();
        column == 8 ? instrument->SetMute(on) : instrument->SetSolo(on);
        if (IsPlaying()) {
            if (CMidiInstrumentSet* set = model->GetInstrumentSet()) {
                // Runs after the new state is set, so it tests the result of the click. Muted
                // instruments are silenced; when a solo is switched off, the others that are not
                // muted get their setup sent again. The clicked instrument follows after the loop,
                // if it is not muted.
                for (int32_t i = 0; i < set->GetCount(); ++i) {
                    CMidiInstrument* other = set->GetAt(i);
                    if (other->IsMuted()) {
                        other->SendAllNotesOff();
                        other->SendSetup();
                    } else if (column == 9 && !on && other != instrument) {
                        other->SendSetup();
                    }
                }
            }
            if (!instrument->IsMuted())
                instrument->SendSetup();
        }
        RefreshRows(nullptr, 8, 9);
        return;
    }
    case 10:
    case 12:
        OnSlider(index, column, code, position);
        return;
    case 14: {
        auto* combo = qobject_cast<CMCComboBox*>(row.controls[14]);
        instrument->SetTransposition(int(combo->GetItemData(combo->GetCurSel())));
        // Sounding notes are ended before the setup with the new transposition is sent.
        if (IsPlaying()) {
            instrument->SendAllNotesOff();
            instrument->SendSetup();
        }
        RefreshRows(instrument, 14, 14);
        return;
    }
    default:
        return;
    }
}

// --- scrolling, keys, mouse, drawing -------------------------------------------------------------------

void CTrPlDlg::UpdateScrollRanges() {
    const int viewWidth = std::max(0, width() - kBarWidth);
    const int viewHeight = std::max(0, height() - kBarWidth);
    // Rounded up to a whole step, because the handler snaps positions down to tens. If the rows
    // are 35 pixels too wide the range is 40; with 35, the snapping would stop at 30 and the last
    // 5 pixels could not be reached.
    hbar->setRange(0,
                   std::max(0, (rowsRect.width() - viewWidth + kScrollStep - 1) / kScrollStep * kScrollStep));
    hbar->setPageStep(kScrollPage);
    vbar->setRange(0, std::max(0, rowsRect.height() - viewHeight));
    vbar->setSingleStep(rowHeight);
    vbar->setPageStep(5 * rowHeight);
}

void CTrPlDlg::PlaceRows() {
    // The controls are children of the band, so moving it scrolls them all; their own geometry
    // stays fixed.
    band->move(-hbar->value(), -vbar->value());
}

void CTrPlDlg::resizeEvent(QResizeEvent*) {
    hbar->setGeometry(0, height() - kBarWidth, width() - kBarWidth, kBarWidth);
    vbar->setGeometry(width() - kBarWidth, 0, kBarWidth, height() - kBarWidth);
    UpdateScrollRanges();
    // Needed even though a range change can move the bars, since that signals only when a value
    // really changes.
    PlaceRows();
}

void CTrPlDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), console ? console->FaceColour() : palette().window().color());
}

bool CTrPlDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == band && event->type() == QEvent::Paint) {
        QPainter p(band);
        for (const auto& row : rows)
            p.fillRect(row->rect, row->brush);
        // Ends the band's own painting after the row shades are drawn. The controls are widgets of
        // their own and still paint themselves on top.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CTrPlDlg::keyPressEvent(QKeyEvent* event) {
    auto* document = console ? console->GetDocument() : nullptr;
    // Applies only while the console shows a document and this very model; otherwise the key goes
    // on to the base class.
    if (event->key() == Qt::Key_Escape && document && console->GetModel() == model) {
        console->RunDocumentCommand(kCmdConsole);
        return;
    }
    // In a text field the space bar has to type a space, so playback is toggled only when no line
    // edit has the focus.
    if (event->key() == Qt::Key_Space && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        if (console)
            console->RunDocumentCommand(kCmdPlayPause);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CTrPlDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed = true;
        // Global coordinates are used because this widget moves along with the window; local ones
        // would shift during the drag.
        lastPoint = event->globalPosition().toPoint();
    }
}

void CTrPlDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed || !console)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Moves the whole console by the distance since the last event, so dragging a free area of the
    // rows drags the window.
    console->move(console->pos() + (now - lastPoint));
    lastPoint = now;
}

void CTrPlDlg::mouseReleaseEvent(QMouseEvent*) {
    pressed = false;
}
