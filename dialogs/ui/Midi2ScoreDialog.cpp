/*
 * Builds the dialog that collects the choices for turning MIDI data into a score: voices, page
 * density and quantization. OnInitDialog puts the controls and most fields of `options` into their
 * starting state, the handlers keep dependent controls in step while the user works, and OnOK
 * copies the final state of the controls into `options`. The two grid lists constrain each other:
 * a change in one may move the other, whose handler then checks the result, with `coupling_`
 * counting the nested calls. The grids reach `options` only in OnInitDialog and OnOK, so between
 * the two the lists hold the current choice.
 */
#include "dialogs/ui/Midi2ScoreDialog.h"

#include "dialogs/ui/MidiDialogControls.h"
#include "midi/Midi.h"
#include "platform/StringTable.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The duration label's two texts.
constexpr unsigned kIdsNoteOff = 24617;
constexpr unsigned kIdsNoteDuration = 24618;
// The grids settle after a few turns; this many means something is wrong.
constexpr int kMaxCouplingDepth = 16;
// "Auto" goes in front of these numbers, so the list index equals the number of measures and 0
// means Auto.
constexpr int kMeasuresPerSystemChoices = 6;
// This list has no "Auto" entry, so its index is one less than the number of voices: index 0 is
// one voice.
constexpr int kMaxVoicesChoices = 4;

// The position in this list is itself the grid value kept in `options`, so the order must agree
// with the Midi2ScoreOptions constants. Each triplet also stands right after its plain value (1/8
// at 4, 1/8 Triplet at 5); the grid handlers step by one between the two and would land on the
// wrong length if entries were moved.
const QStringList& GridNames() {
    static const QStringList names{"1/128",       "1/1",  "1/2",          "1/4",  "1/8",
                                   "1/8 Triplet", "1/16", "1/16 Triplet", "1/32", "1/32 Triplet"};
    return names;
}

// Both ends are included; the list is empty when `last` is below `first`.
QStringList Numbers(int first, int last) {
    QStringList items;
    for (int n = first; n <= last; ++n)
        items << QString::number(n);
    return items;
}
} // namespace

CMidi2ScoreDialog::CMidi2ScoreDialog(const CMidi* model, QWidget* parent)
    : CScoreDialog(parent), model_(model) {
    using namespace mididlg;
    setWindowTitle(tr("MIDI To ZAZ"));
    auto* layout = new QVBoxLayout(this);

    auto* voicing = new QGroupBox(tr("Staff Voicing"), this);
    auto* voicingGrid = new QGridLayout(voicing);
    voicingGrid->addWidget(Label(*this, 0, tr("Maximum voices")), 0, 0);
    voicingGrid->addWidget(List(*this, IDC_MAX_VOICES, Numbers(1, kMaxVoicesChoices)), 0, 1);
    voicingGrid->addWidget(Check(*this, IDC_BY_CHANNEL, tr("By MIDI &Channel")), 1, 0, 1, 2);
    voicingGrid->addWidget(Check(*this, IDC_SMOOTH_VOICES, tr("Smooth &Voices")), 2, 0, 1, 2);
    layout->addWidget(voicing);

    auto* density = new QGroupBox(tr("Density"), this);
    auto* densityGrid = new QGridLayout(density);
    // The two lists are made before their labels because each label is handed its list.
    auto* measures =
        List(*this, IDC_MEASURES_PER_SYSTEM, QStringList{tr("Auto")} + Numbers(1, kMeasuresPerSystemChoices));
    // Stays empty until OnInitDialog, which fills it from `maxSystemsPerPage`, so a caller can
    // still set that limit after construction.
    auto* pages = List(*this, IDC_SYSTEMS_PER_PAGE);
    densityGrid->addWidget(Label(*this, 0, tr("Measures per S&ystem"), measures), 0, 0);
    densityGrid->addWidget(measures, 0, 1);
    densityGrid->addWidget(Label(*this, 0, tr("Systems per &Page"), pages), 1, 0);
    densityGrid->addWidget(pages, 1, 1);
    layout->addWidget(density);

    auto* quantisation = new QGroupBox(tr("Quantization"), this);
    auto* q = new QGridLayout(quantisation);
    q->addWidget(Check(*this, IDC_NONE, tr("&None")), 0, 0);
    q->addWidget(Radio(*this, IDC_NOTE_ON_OFF, tr("NoteOn / Note&Off")), 1, 0);
    q->addWidget(Radio(*this, IDC_NOTE_ON_DURATION, tr("NoteOn / Note&Duration")), 1, 1);
    q->addWidget(Label(*this, IDC_NOTE_ON_LABEL, tr("NoteOn")), 2, 0);
    q->addWidget(List(*this, IDC_NOTE_ON_GRID, GridNames()), 2, 1);
    q->addWidget(Label(*this, IDC_DURATION_LABEL, tr("NoteDuration")), 3, 0);
    q->addWidget(List(*this, IDC_DURATION_GRID, GridNames()), 3, 1);
    auto* rule = new QWidget(this);
    auto* ruleRow = new QHBoxLayout(rule);
    ruleRow->setContentsMargins(0, 0, 0, 0);
    ruleRow->addWidget(Radio(*this, IDC_SHORTEN, tr("S&horten")));
    ruleRow->addWidget(Radio(*this, IDC_LENGTHEN, tr("&Lengthen")));
    ruleRow->addWidget(Radio(*this, IDC_JUSTIFY, tr("&Justify")));
    q->addWidget(rule, 4, 0, 1, 2);
    q->addWidget(Check(*this, IDC_TUPLETS, tr("Interpret &Tuplets")), 5, 0);
    q->addWidget(Check(*this, IDC_DIVIDE_BY_BEATS, tr("Divide by &Beats")), 5, 1);
    layout->addWidget(quantisation);
    // The note mode and the length rule are two groups of radio buttons in one box.
    for (auto [first, last] :
         {std::pair{IDC_NOTE_ON_OFF, IDC_NOTE_ON_DURATION}, std::pair{IDC_SHORTEN, IDC_JUSTIFY}}) {
        auto* group = new QButtonGroup(this);
        // Walks the ids as a range and casts without a check, so each id from `first` to `last`
        // has to belong to a button.
        for (int id = first; id <= last; ++id)
            group->addButton(static_cast<QAbstractButton*>(GetDlgItem(id)));
    }
    // Tuplets follow the grids; the box only shows what they imply.
    GetDlgItem(IDC_TUPLETS)->hide();
    AddOkCancel(layout);

    // Only the user's changes run the handlers: selections made here stay silent.
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_NONE)), &QCheckBox::clicked, this, [this] { OnNone(); });
    for (int id : {IDC_NOTE_ON_OFF, IDC_NOTE_ON_DURATION})
        connect(static_cast<QRadioButton*>(GetDlgItem(id)), &QRadioButton::clicked, this,
                [this] { OnNoteMode(); });
    for (int id : {IDC_SHORTEN, IDC_LENGTHEN, IDC_JUSTIFY})
        connect(static_cast<QRadioButton*>(GetDlgItem(id)), &QRadioButton::clicked, this,
                [this] { OnLengthRule(); });
    // `activated` comes only from the user, and also when the same entry is picked again, so the
    // handler must cope with an unchanged selection.
    connect(static_cast<QComboBox*>(GetDlgItem(IDC_NOTE_ON_GRID)), &QComboBox::activated, this,
            [this] { OnNoteOnGrid(); });
    connect(static_cast<QComboBox*>(GetDlgItem(IDC_DURATION_GRID)), &QComboBox::activated, this,
            [this] { OnDurationGrid(); });
}

int CMidi2ScoreDialog::Selection(int id) const {
    return static_cast<QComboBox*>(GetDlgItem(id))->currentIndex();
}

// The blocker keeps the combo box from announcing the change. A caller that needs the matching
// handler to run has to call it itself, as the grid handlers do.
void CMidi2ScoreDialog::Select(int id, int index) {
    auto* combo = static_cast<QComboBox*>(GetDlgItem(id));
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

// Starts from fixed defaults, whatever the caller left in `options`, except for smoothVoices,
// divideByBeats and byChannel, which are shown as given. A button is set before the handler that
// reads it: OnNoteMode and OnNone look at the controls, not at `options`.
void CMidi2ScoreDialog::OnInitDialog() {
    options.noteOnGrid = options.durationGrid = Midi2ScoreOptions::kGridSixteenth;
    Select(IDC_NOTE_ON_GRID, options.noteOnGrid);
    Select(IDC_DURATION_GRID, options.durationGrid);
    options.tuplets = false;
    CheckDlgButton(IDC_TUPLETS, 0);
    EnableDlgItem(IDC_TUPLETS, false);
    options.noteMode = Midi2ScoreOptions::kNoteOnOff;
    CheckDlgButton(IDC_NOTE_ON_OFF, 1);
    OnNoteMode();
    options.lengthRule = 2;
    CheckDlgButton(IDC_JUSTIFY, 1);
    CheckDlgButton(IDC_SMOOTH_VOICES, options.smoothVoices ? 1 : 0);
    CheckDlgButton(IDC_DIVIDE_BY_BEATS, options.divideByBeats ? 1 : 0);
    // A model whose tracks are already arranged (one built from a score) has nothing to split.
    const bool arranged = model_ && model_->GetTracksSeparated() != 0;
    // The field is cleared along with the box, and the box is then disabled, so OnOK reads it back
    // as off.
    if (arranged)
        options.byChannel = false;
    CheckDlgButton(IDC_BY_CHANNEL, options.byChannel ? 1 : 0);
    EnableDlgItem(IDC_BY_CHANNEL, !arranged);
    options.maxVoicesIndex = 0;
    Select(IDC_MAX_VOICES, 0);
    options.noQuantisation = false;
    CheckDlgButton(IDC_NONE, 0);
    OnNone();
    // Index 4 is four measures, since "Auto" takes index 0.
    options.measuresPerSystemIndex = 4;
    Select(IDC_MEASURES_PER_SYSTEM, options.measuresPerSystemIndex);
    auto* pages = static_cast<QComboBox*>(GetDlgItem(IDC_SYSTEMS_PER_PAGE));
    {
        const QSignalBlocker quiet(pages);
        // Emptying first keeps the entries from doubling if the dialog is initialised again.
        pages->clear();
        pages->addItems(QStringList{tr("Auto")} + Numbers(1, maxSystemsPerPage));
    }
    options.systemsPerPageIndex = 0;
    Select(IDC_SYSTEMS_PER_PAGE, 0);
    options.tuplets = Midi2ScoreOptions::IsTriplet(Selection(IDC_NOTE_ON_GRID));
    CheckDlgButton(IDC_TUPLETS, options.tuplets ? 1 : 0);
    EnableDlgItem(IDC_TUPLETS, false);
}

// Turns the whole quantization group on or off. Both grids are overwritten either way, so grids
// picked before checking None do not come back when it is unchecked.
void CMidi2ScoreDialog::OnNone() {
    const bool none = IsDlgButtonChecked(IDC_NONE) != 0;
    for (int id = IDC_NOTE_ON_OFF; id <= IDC_JUSTIFY; ++id)
        EnableDlgItem(id, !none);
    CheckDlgButton(IDC_TUPLETS, options.tuplets ? 1 : 0);
    for (int id : {IDC_NOTE_ON_GRID, IDC_DURATION_GRID, IDC_NOTE_ON_LABEL, IDC_DURATION_LABEL})
        EnableDlgItem(id, !none);
    const int grid = none ? Midi2ScoreOptions::kGrid128th : Midi2ScoreOptions::kGridSixteenth;
    Select(IDC_NOTE_ON_GRID, grid);
    Select(IDC_DURATION_GRID, grid);
    // Enabling the id range up to Justify also wakes length-rule buttons, which must stay disabled
    // in NoteOff mode; OnNoteMode sets them right again.
    if (!none)
        OnNoteMode();
}

// The second list means note ends or note lengths depending on the mode, hence the changing label.
// The length rules apply only to durations, so they are disabled, though their checked state
// stays, in the other mode.
void CMidi2ScoreDialog::OnNoteMode() {
    options.noteMode = IsDlgButtonChecked(IDC_NOTE_ON_OFF) ? Midi2ScoreOptions::kNoteOnOff
                                                           : Midi2ScoreOptions::kNoteOnDuration;
    const bool byDuration = options.noteMode == Midi2ScoreOptions::kNoteOnDuration;
    for (int id : {IDC_SHORTEN, IDC_LENGTHEN, IDC_JUSTIFY})
        EnableDlgItem(id, byDuration);
    SetDlgItemText(IDC_DURATION_LABEL, platform::LoadString(byDuration ? kIdsNoteDuration : kIdsNoteOff));
}

// The values follow the button order: 0 shorten, 1 lengthen, 2 justify, the last also being the
// result when neither of the first two is checked.
void CMidi2ScoreDialog::OnLengthRule() {
    options.lengthRule = IsDlgButtonChecked(IDC_SHORTEN) ? 0 : IsDlgButtonChecked(IDC_LENGTHEN) ? 1 : 2;
}

void CMidi2ScoreDialog::OnNoteOnGrid() {
    // The test stands before the increment, so a call turned away here leaves the count balanced.
    if (coupling_ >= kMaxCouplingDepth)
        return;
    ++coupling_;
    if (Selection(IDC_NOTE_ON_GRID) == Midi2ScoreOptions::kGrid128th) {
        CheckDlgButton(IDC_NONE, 1);
        OnNone();
    }
    const int on = Selection(IDC_NOTE_ON_GRID);
    const int dur = Selection(IDC_DURATION_GRID);
    options.tuplets = Midi2ScoreOptions::IsTriplet(on);
    CheckDlgButton(IDC_TUPLETS, options.tuplets ? 1 : 0);
    EnableDlgItem(IDC_TUPLETS, false);
    const bool onTriplet = Midi2ScoreOptions::IsTriplet(on), durTriplet = Midi2ScoreOptions::IsTriplet(dur);
    // The note-on grid leads: the duration grid must be of the same kind, plain or triplet, and
    // not further down the list. With 1/16 Triplet (7) chosen and 1/8 (4) as duration, min(7, 5)
    // gives 1/8 Triplet (5). With 1/8 (4) chosen and 1/16 (6) as duration, the duration becomes 4.
    int next = dur;
    if (onTriplet && !durTriplet)
        next = std::min(on, dur + 1);
    else if (!onTriplet && durTriplet)
        next = std::min(on, dur - 1);
    else if (on < dur)
        next = on;
    if (next != dur || (onTriplet != durTriplet)) {
        Select(IDC_DURATION_GRID, next);
        // Select is silent, so the partner is called by hand. It checks the new pair from its own
        // side and calls back only if the note-on grid has to move; for 7 and 5 it finds nothing
        // to do and the exchange ends.
        OnDurationGrid();
    }
    --coupling_;
}

void CMidi2ScoreDialog::OnDurationGrid() {
    if (coupling_ >= kMaxCouplingDepth)
        return;
    ++coupling_;
    if (Selection(IDC_NOTE_ON_GRID) == Midi2ScoreOptions::kGrid128th) {
        CheckDlgButton(IDC_NONE, 1);
        OnNone();
    }
    const int on = Selection(IDC_NOTE_ON_GRID);
    const int dur = Selection(IDC_DURATION_GRID);
    options.tuplets = Midi2ScoreOptions::IsTriplet(dur);
    CheckDlgButton(IDC_TUPLETS, options.tuplets ? 1 : 0);
    EnableDlgItem(IDC_TUPLETS, false);
    const bool onTriplet = Midi2ScoreOptions::IsTriplet(on), durTriplet = Midi2ScoreOptions::IsTriplet(dur);
    // The mirror image, with the duration grid leading and the note-on grid moved down the list
    // where needed. With 1/8 Triplet (5) chosen and 1/16 (6) as note-on, max(7, 5) gives 1/16
    // Triplet (7). With 1/32 (8) chosen and 1/16 Triplet (7) as note-on, max(6, 8) gives 1/32.
    int next = on;
    if (onTriplet && !durTriplet)
        next = std::max(on - 1, dur);
    else if (!onTriplet && durTriplet)
        next = std::max(on + 1, dur);
    else if (dur > on)
        next = dur;
    if (next != on || (onTriplet != durTriplet)) {
        Select(IDC_NOTE_ON_GRID, next);
        OnNoteOnGrid();
    }
    --coupling_;
}

// Reads disabled controls as well, so the length rule is stored even in NoteOff mode. It never
// refuses to close.
bool CMidi2ScoreDialog::OnOK() {
    options.maxVoicesIndex = Selection(IDC_MAX_VOICES);
    options.byChannel = IsDlgButtonChecked(IDC_BY_CHANNEL) != 0;
    options.measuresPerSystemIndex = Selection(IDC_MEASURES_PER_SYSTEM);
    options.systemsPerPageIndex = Selection(IDC_SYSTEMS_PER_PAGE);
    options.noQuantisation = IsDlgButtonChecked(IDC_NONE) != 0;
    options.noteMode = IsDlgButtonChecked(IDC_NOTE_ON_OFF) ? Midi2ScoreOptions::kNoteOnOff
                                                           : Midi2ScoreOptions::kNoteOnDuration;
    options.noteOnGrid = Selection(IDC_NOTE_ON_GRID);
    options.durationGrid = Selection(IDC_DURATION_GRID);
    OnLengthRule();
    // The hidden box carries the value that the grid handlers worked out.
    options.tuplets = IsDlgButtonChecked(IDC_TUPLETS) != 0;
    options.divideByBeats = IsDlgButtonChecked(IDC_DIVIDE_BY_BEATS) != 0;
    options.smoothVoices = IsDlgButtonChecked(IDC_SMOOTH_VOICES) != 0;
    return true;
}

// Works from `options`, not from the list, so a newly picked grid counts only after OnOK. Without
// a model the result is 1.
int32_t CMidi2ScoreDialog::NoteOnGridTicks() const {
    return model_ ? options.NoteOnGridTicks(*model_) : 1;
}

int32_t CMidi2ScoreDialog::DurationGridTicks() const {
    return model_ ? options.DurationGridTicks(*model_) : 1;
}
