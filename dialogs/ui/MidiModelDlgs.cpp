/*
 * Builds and runs the dialogs for MIDI settings, tracks, velocity and duration, pasting, selecting
 * and choosing a record target. The constructors create the controls and register them under ids,
 * OnInitDialog copies the public fields into them, and OnOK reads the result back into the fields.
 * In between, handlers keep fields and controls in step, and refreshes that would call a handler
 * back run under a signal blocker. Some dialogs also act on the model: renaming and adding tracks
 * go through an operation recorder, and the selection dialog applies its choice in OnOK.
 */
#include "dialogs/ui/MidiModelDlgs.h"

#include "dialogs/ui/MidiDialogControls.h"
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiStaffTrack.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midiviews/InstrumentNames.h"
#include "midiviews/MidiView.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/MidiPortManager.h"
#include "score/Part.h"
#include "score/Score.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

// Bars step by one and by ten.
constexpr int kLineStep = 1, kPageStep = 10;
// The resolutions offered; any other can be typed.
constexpr int kResolutions[] = {48, 96, 120, 192, 240, 384, 480, 960};

// The cast is unchecked, so `id` must be one that was registered for a combo box.
QComboBox* ComboOf(const platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// Selects the whole text whenever the edit gets the focus.
class SelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                // After the click that gave the focus has placed the caret, and only while the edit lives.
                QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        // The event is passed on, as the edit still needs it for its own focus handling.
        return false;
    }
};

// The filter is a child of the edit, so it lives exactly as long as the edit and nobody else has
// to delete it.
void SelectTextOnFocus(QLineEdit* edit) {
    edit->installEventFilter(new SelectOnFocus(edit));
}

// Only signals the refusal. Putting an acceptable text back is up to the caller: BoundedNumber
// shows its last value, the time edits restore `lastGood`.
void Refuse(QLineEdit* edit) {
    platform::Ui().Beep();
    edit->selectAll();
}

// The tempo in beats per minute of a tempo event, or `fallback` for none.
int BpmOf(const CMidiTrackEvent* event, int fallback) {
    // A null event and an event of another kind both fail the cast and give `fallback`; callers
    // pass -1 where they must tell "no tempo here" from a real one.
    const auto* tempo = dynamic_cast<const CMidiTempo*>(event);
    return tempo ? tempo->GetBpm() : fallback;
}

} // namespace

// --- the bounded number -----------------------------------------------------------------------------------

namespace mididlg {

// Ties an edit and a scroll bar to one number. Both kinds of input end in Show, the edit by way of
// OnEditDone, so the two controls can't drift apart. The object and both controls are children of
// the dialog and go with it.
BoundedNumber::BoundedNumber(platform::Dialog& dialog, int editId, int barId, int low, int high)
    : QObject(&dialog), edit_(mididlg::Edit(dialog, editId)),
      bar_(mididlg::Add(dialog, barId, new QScrollBar(Qt::Horizontal, &dialog))) {
    bar_->setRange(low, high);
    bar_->setSingleStep(kLineStep);
    bar_->setPageStep(kPageStep);
    bar_->setMinimumWidth(bar_->sizeHint().width() * 4);
    GuardNumberEdit(edit_, true);
    SelectTextOnFocus(edit_);
    connect(edit_, &QLineEdit::editingFinished, this, [this] { OnEditDone(); });
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) { Show(value); });
}

// Stores the number and writes it to both controls. It is never below 1, but otherwise the bar's
// range gives way to the number instead of limiting it: with a bar from 10 to 200, Show(250)
// raises the maximum to 250, and Show(0) stores 1 and lowers the minimum to 1.
void BoundedNumber::Show(int value) {
    value_ = std::max(value, 1);
    // New limits or a new value make the bar emit valueChanged, which would call Show again from
    // inside itself.
    const QSignalBlocker quiet(bar_);
    if (value_ < bar_->minimum())
        bar_->setMinimum(value_);
    if (value_ > bar_->maximum())
        bar_->setMaximum(value_);
    bar_->setValue(value_);
    // setText also empties the edit's undo buffer.
    const QSignalBlocker quietEdit(edit_);
    edit_->setText(QString::number(value_));
    // The guard normally records this on textChanged, which is blocked here. A stale `lastGood`
    // would bring back an older number at the next refused key.
    edit_->setProperty("lastGood", edit_->text());
}

// Takes over what was typed. The guard turns away other bad texts at once, so it is the empty one
// that fails here and is replaced by the current number. The OnOK methods call this too, so that a
// number counts even if the edit has not reported the end of editing.
void BoundedNumber::OnEditDone() {
    int value = 0;
    if (!LeadingNumber(edit_->text(), value)) {
        Refuse(edit_);
        Show(value_);
        return;
    }
    Show(value);
}

} // namespace mididlg

// --- tempo, signature and key -----------------------------------------------------------------------------

CMidiSignatureDialog::CMidiSignatureDialog(QWidget* parent) : CScoreDialog(parent) {}

// Fills four grid rows starting at `row` and leaves `row` at the next free one, so a derived
// dialog can go on below: started at 0, the resolution of the global settings lands in row 4.
void CMidiSignatureDialog::AddSignatureControls(QGridLayout* grid, int& row) {
    using namespace mididlg;
    tempo_ = new BoundedNumber(*this, IDC_TEMPO, IDC_TEMPO_BAR, kTempoLow, kTempoHigh);
    grid->addWidget(Label(*this, 0, tr("&Tempo (beats per minute)"), tempo_->Edit()), row, 0);
    grid->addWidget(tempo_->Edit(), row, 1);
    grid->addWidget(tempo_->Bar(), row++, 2);
    QStringList numerators, denominators, keys;
    for (int n = 1; n <= kNumerators; ++n)
        numerators << QString::number(n);
    // Position p stands for the denominator 1 << p, so position 2 is 4. OnInitDialog and OnOK
    // convert by the same rule.
    for (int p = 0; p < kDenominators; ++p)
        denominators << QString::number(1 << p);
    // Flats are negative and come first, so the key k is at position k + kKeyCentre and "No
    // accidentals" is in the middle.
    for (int k = -kKeyCentre; k <= kKeyCentre; ++k)
        keys << (k == 0  ? tr("No accidentals")
                 : k < 0 ? tr("%n flat(s)", nullptr, -k)
                         : tr("%n sharp(s)", nullptr, k));
    auto* top = List(*this, IDC_NUMERATOR, numerators);
    grid->addWidget(Label(*this, 0, tr("Time &signature"), top), row, 0);
    grid->addWidget(top, row, 1);
    grid->addWidget(List(*this, IDC_DENOMINATOR, denominators), row++, 2);
    auto* keyList = List(*this, IDC_KEY, keys);
    grid->addWidget(Label(*this, 0, tr("&Key"), keyList), row, 0);
    grid->addWidget(keyList, row++, 1);
    auto* modes = new QButtonGroup(this);
    auto* major = Radio(*this, IDC_MAJOR, tr("&Major"));
    auto* minor = Radio(*this, IDC_MINOR, tr("M&inor"));
    modes->addButton(major, 0);
    modes->addButton(minor, 1);
    grid->addWidget(major, row, 1);
    grid->addWidget(minor, row++, 2);
    // Nothing chosen is a state of their own: no button group forces a choice.
    modes->setExclusive(false);
    // With the group not exclusive, each button has to clear the other by hand. setChecked does
    // not emit `clicked`, so the two connections can't set each other off.
    connect(major, &QRadioButton::clicked, minor, [minor] { minor->setChecked(false); });
    connect(minor, &QRadioButton::clicked, major, [major] { major->setChecked(false); });
}

// Sets `key` and `mode` from the key signature in force at the end of the column. Without a
// column, or without such an event, both become 0, which shows as no accidentals and major if
// there is a column.
void CMidiSignatureDialog::TakeKeyOf(const CMidiSystem* column) {
    key = 0;
    mode = 0;
    if (!column)
        return;
    if (const auto* event = dynamic_cast<const CMidiMetaKeySignature*>(column->KeySignatureAtEnd(0))) {
        key = event->GetCount();
        mode = event->GetMode();
    }
}

void CMidiSignatureDialog::OnInitDialog() {
    // The range is reset first because an earlier Show may have widened it. Show has to follow: a
    // new range can move the bar and so put another number in the edit, and Show also widens the
    // range again if `tempo` needs it.
    tempo_->Bar()->setRange(kTempoLow, kTempoHigh);
    tempo_->Show(tempo);
    auto select = [this](int id, int position) {
        QComboBox* combo = ComboOf(*this, id);
        // Index -1 leaves the list blank. That is how a missing column, or a value the list
        // doesn't offer, is shown.
        combo->setCurrentIndex(hasColumn && position >= 0 && position < combo->count() ? position : -1);
    };
    select(IDC_NUMERATOR, numerator - 1);
    int power = 0;
    // Finds the first power of two that is not below the denominator, stopping at the last entry.
    // 4 stops at power 2 and is selected; 3 stops there as well, but 1 << 2 is not 3, so nothing
    // is selected.
    while (power < kDenominators - 1 && (1 << power) < denominator)
        ++power;
    select(IDC_DENOMINATOR, (1 << power) == denominator ? power : -1);
    select(IDC_KEY, std::clamp(key, -kKeyCentre, kKeyCentre) + kKeyCentre);
    CheckDlgButton(IDC_MAJOR, hasColumn && mode == 0 ? 1 : 0);
    CheckDlgButton(IDC_MINOR, hasColumn && mode == 1 ? 1 : 0);
}

// Reads the controls back into the fields. A list without a selection leaves its field as it was,
// so a value that could not be shown survives OK unchanged.
bool CMidiSignatureDialog::OnOK() {
    tempo_->OnEditDone();
    tempo = tempo_->Value();
    if (const int n = ComboOf(*this, IDC_NUMERATOR)->currentIndex(); n >= 0)
        numerator = n + 1;
    if (const int d = ComboOf(*this, IDC_DENOMINATOR)->currentIndex(); d >= 0)
        denominator = 1 << d;
    if (const int k = ComboOf(*this, IDC_KEY)->currentIndex(); k >= 0)
        key = k - kKeyCentre;
    // With neither button checked `mode` keeps its old value, as the lists do.
    if (IsDlgButtonChecked(IDC_MAJOR) || IsDlgButtonChecked(IDC_MINOR))
        mode = IsDlgButtonChecked(IDC_MINOR) ? 1 : 0;
    return true;
}

// --- global settings --------------------------------------------------------------------------------------

CMidiFileDialog::CMidiFileDialog(CMidiPart* part, QWidget* parent) : CMidiSignatureDialog(parent) {
    using namespace mididlg;
    setWindowTitle(tr("Global Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    AddSignatureControls(grid, row);
    QStringList resolutions;
    for (int r : kResolutions)
        resolutions << QString::number(r);
    auto* resolutionList = List(*this, IDC_RESOLUTION, resolutions);
    resolutionList->setEditable(true);
    grid->addWidget(Label(*this, 0, tr("&Resolution (ticks per quarter)"), resolutionList), row, 0);
    grid->addWidget(resolutionList, row++, 1);
    QStringList schemes;
    // The position in this list is the scheme number itself, so no scheme may be left out or
    // moved.
    for (int s = 0; s <= kCustomInstrumentScheme; ++s)
        schemes << QString::fromStdString(GetNamingSchemeCaption(s));
    auto* schemeList = List(*this, IDC_SCHEME, schemes);
    grid->addWidget(Label(*this, 0, tr("Instrument &names"), schemeList), row, 0);
    grid->addWidget(schemeList, row++, 1, 1, 2);
    layout->addLayout(grid);
    AddOkCancel(layout);

    // A null part is allowed: the fields then get zeros or keep their initial values, and without
    // a first column the signature controls stay blank.
    const CMidi* model = part ? part->GetModel() : nullptr;
    const CMidiSystem* first = part ? part->GetFirstSystem() : nullptr;
    tempo = model ? BpmOf(model->GetInitialTempo(), 0) : 0;
    // Must be set before OnInitDialog runs, since it decides there whether signature, key and mode
    // are shown at all.
    hasColumn = first != nullptr;
    if (first) {
        numerator = first->GetNumerator();
        denominator = first->GetDenominator();
    }
    TakeKeyOf(first);
    resolution = model ? model->GetTicksPerQuarter() : 0;
    const CScore* score = model ? model->GetScore() : nullptr;
    scheme = score ? score->InstrumentTemplates().InstrumentScheme() : 0;
}

void CMidiFileDialog::OnInitDialog() {
    CMidiSignatureDialog::OnInitDialog();
    // Written as text and not as a list position, because the resolution may be one that the list
    // doesn't offer.
    SetDlgItemText(IDC_RESOLUTION, std::to_string(resolution));
    // A scheme number outside the list falls to its first or last entry.
    ComboOf(*this, IDC_SCHEME)
        ->setCurrentIndex(std::clamp(scheme, 0, ComboOf(*this, IDC_SCHEME)->count() - 1));
}

bool CMidiFileDialog::OnOK() {
    if (!CMidiSignatureDialog::OnOK())
        return false;
    // Read as atoi reads: the number the text begins with, 0 for none.
    int value = 0;
    // LeadingNumber doesn't skip blanks as atoi does, hence the trimming: "  96x" gives 96. A text
    // without a leading digit gives 0, and the dialog closes with that 0 all the same.
    const QString text = QString::fromStdString(GetDlgItemText(IDC_RESOLUTION)).trimmed();
    resolution = mididlg::LeadingNumber(text, value) ? value : 0;
    scheme = ComboOf(*this, IDC_SCHEME)->currentIndex();
    return true;
}

// --- measure column ---------------------------------------------------------------------------------------

CMidiSystemDialog::CMidiSystemDialog(CMidiSystem* column, QWidget* parent) : CMidiSignatureDialog(parent) {
    setWindowTitle(tr("Measure"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    AddSignatureControls(grid, row);
    layout->addLayout(grid);
    AddOkCancel(layout);

    // Without a column the constructor stops here, and OnInitDialog leaves the signature controls
    // blank.
    hasColumn = column != nullptr;
    if (!column)
        return;
    numerator = column->GetNumerator();
    denominator = column->GetDenominator();
    TakeKeyOf(column);
    // The first tempo event from the column's start on, on the first part's tempo track.
    const CMidiPart* part = column->GetPart();
    const CMidi* model = part ? part->GetModel() : nullptr;
    // Tempo events are looked up in the model's first part, whichever part the column belongs to.
    // Without a model the column's own part has to serve.
    const CMidiPart* firstPart = model ? model->GetPart(0) : part;
    // -1 means nothing found yet. The search runs on through the following columns, so the tempo
    // shown may come from a later measure than the one the dialog is for.
    int found = -1;
    for (const CMidiSystem* s = firstPart ? firstPart->FindSystemAtTick(column->GetStartTick(), false)
                                          : nullptr;
         s && found < 0; s = s->GetNext()) {
        // Skips a column that ends at or before the wanted start: one from 0 with a length of 1920
        // ends at 1920 and holds nothing for a column starting there.
        if (s->GetStartTick() + s->GetSignatureMeasureLength() <= column->GetStartTick())
            continue;
        // Event times count from the start of their column, so time 480 in a column at 1920 means
        // tick 2400. Events of other kinds give -1 from BpmOf and the search goes on.
        if (const CMidiMeasure* measure = s->GetTempoTrackMeasure())
            for (const auto& event : measure->GetEvents())
                if (s->GetStartTick() + event->GetTime() >= column->GetStartTick() &&
                    (found = BpmOf(event.get(), -1)) >= 0)
                    break;
    }
    // Without a later tempo event the model's initial tempo is used, and 0 if that is missing too;
    // the tempo control shows 0 as 1.
    tempo = found >= 0 ? found : model ? BpmOf(model->GetInitialTempo(), 0) : 0;
}

// --- track ------------------------------------------------------------------------------------------------

CMidiTrackDialog::CMidiTrackDialog(CMidiTrack* track, COperationRecorder* recorder, QWidget* parent)
    : CScoreDialog(parent), track_(track), recorder_(recorder) {
    using namespace mididlg;
    setWindowTitle(tr("Track"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* name = Edit(*this, IDC_NAME);
    SelectTextOnFocus(name);
    grid->addWidget(Label(*this, 0, tr("&Name"), name), 0, 0);
    grid->addWidget(name, 0, 1, 1, 3);
    const std::pair<int, QString> buttons[] = {{IDC_ADD_TRACK, tr("&Add Track")},
                                               {IDC_VIEW_0, tr("&Overview")},
                                               {IDC_VIEW_1, tr("&Piano Roll")},
                                               {IDC_CLOSE_1, tr("Close")},
                                               {IDC_CLOSE_2, tr("Close")}};
    // Counts only the buttons that are shown, so the hidden ones leave no gaps in the row.
    int column = 0;
    for (const auto& [id, text] : buttons) {
        auto* button = Add(*this, id, new QPushButton(text, this));
        // An auto-default button would take over the Enter key while it has the focus; Enter is to
        // press OK.
        button->setAutoDefault(false);
        // The two plain closing buttons have no use beside OK: kept, but not offered.
        if (id == IDC_CLOSE_1 || id == IDC_CLOSE_2)
            button->hide();
        else
            grid->addWidget(button, 1, column++);
    }
    // The number controls are hidden but keep their ids, because OnInitDialog addresses them by id
    // to disable them.
    auto* number = Edit(*this, IDC_NUMBER);
    number->hide();
    Label(*this, IDC_NUMBER_LABEL, QString())->hide();
    Add(*this, IDC_NUMBER_BAR, new QScrollBar(Qt::Horizontal, this))->hide();
    layout->addLayout(grid);
    AddOkCancel(layout);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_ADD_TRACK)), &QPushButton::clicked, this,
            [this] { OnAddTrack(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_VIEW_0)), &QPushButton::clicked, this,
            [this] { OnView(0); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_VIEW_1)), &QPushButton::clicked, this,
            [this] { OnView(1); });
}

// Prepares the controls for the track; without a track they are left as the constructor made them.
// A caller that passed no recorder gets the model's own, which renaming and adding a track depend
// on.
void CMidiTrackDialog::OnInitDialog() {
    if (!track_)
        return;
    const CMidi* model = track_->GetPart() ? track_->GetPart()->GetModel() : nullptr;
    if (!recorder_ && model)
        recorder_ = model->GetUndoRecorder();
    // OnAddTrack makes the same test again before it changes anything.
    EnableDlgItem(IDC_ADD_TRACK, model && model->GetTracksSeparated());
    EnableDlgItem(IDC_VIEW_0, !track_->IsTempoTrack());
    EnableDlgItem(IDC_CLOSE_1, false);
    EnableDlgItem(IDC_CLOSE_2, false);
    EnableDlgItem(IDC_NUMBER, false);
    EnableDlgItem(IDC_NUMBER_BAR, false);
    SetDlgItemText(IDC_NAME, track_->GetName());
}

// Renames the track only if the text differs, so that OK on an untouched dialog records no
// operation. Without a recorder the name stays as it is, and the dialog closes in either case.
bool CMidiTrackDialog::OnOK() {
    if (!track_)
        return true;
    const std::string name = GetDlgItemText(IDC_NAME);
    if (name != track_->GetName() && recorder_) {
        track_->SetName(*recorder_, name);
        if (updateViews)
            updateViews();
    }
    return true;
}

// Appends a track to the part of the current one, makes it the dialog's track and then closes the
// dialog as OK would.
void CMidiTrackDialog::OnAddTrack() {
    CMidiPart* part = track_ ? track_->GetPart() : nullptr;
    const CMidi* model = part ? part->GetModel() : nullptr;
    if (!recorder_ || !model || !model->GetTracksSeparated())
        return;
    // The typed name goes to the new track; the track the dialog opened on keeps its own.
    CMidiTrack* made = CreateStaffTrack(*recorder_, *part, part->GetTrackCount(), GetDlgItemText(IDC_NAME));
    if (!made)
        return;
    // Has to happen before OK is pressed: OnOK works on `track_` and would otherwise give the
    // typed name to the old track as well.
    track_ = made;
    if (updateViews)
        updateViews();
    if (PressOK() == platform::IDOK)
        accept();
}

// Opens the asked view for the track, if the caller set a callback, and then closes through OK, so
// a name typed before the click is not lost.
void CMidiTrackDialog::OnView(int kind) {
    if (track_ && openView)
        openView(kind, track_);
    if (PressOK() == platform::IDOK)
        accept();
}

// --- velocity and duration --------------------------------------------------------------------------------

CMidiVelocityDurationDialog::CMidiVelocityDurationDialog(QWidget* parent) : CScoreDialog(parent) {
    using namespace mididlg;
    setWindowTitle(tr("Velocity and Duration"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    first_ = new BoundedNumber(*this, IDC_FIRST, IDC_FIRST_BAR, kLow, kHigh);
    second_ = new BoundedNumber(*this, IDC_SECOND, IDC_SECOND_BAR, kLow, kHigh);
    grid->addWidget(Label(*this, 0, tr("&Velocity (%)"), first_->Edit()), 0, 0);
    grid->addWidget(first_->Edit(), 0, 1);
    grid->addWidget(first_->Bar(), 0, 2);
    grid->addWidget(Label(*this, 0, tr("&Duration (%)"), second_->Edit()), 1, 0);
    grid->addWidget(second_->Edit(), 1, 1);
    grid->addWidget(second_->Bar(), 1, 2);
    Radio(*this, IDC_NO_ROLE, QString())->hide();
    layout->addLayout(grid);
    AddOkCancel(layout);
}

void CMidiVelocityDurationDialog::OnInitDialog() {
    // An earlier Show may have widened the ranges. They are reset before the values go in, and
    // Show widens them again where a value lies outside.
    for (auto* bar : {first_->Bar(), second_->Bar()})
        bar->setRange(kLow, kHigh);
    first_->Show(first);
    second_->Show(second);
}

bool CMidiVelocityDurationDialog::OnOK() {
    // Takes over numbers still being typed before Value is read; an empty edit falls back to its
    // last number.
    first_->OnEditDone();
    second_->OnEditDone();
    first = first_->Value();
    second = second_->Value();
    return true;
}

// --- paste special ----------------------------------------------------------------------------------------

CMidiPasteDialog::CMidiPasteDialog(CMidiPart* part, CMidiView* view, QWidget* parent)
    : CScoreDialog(parent), part_(part), view_(view) {
    using namespace mididlg;
    setWindowTitle(tr("Paste Special"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // This edit gets no number guard, since it holds a formatted time. OnPositionEdited checks it
    // with ParseTime instead.
    auto* where = Edit(*this, IDC_POSITION);
    SelectTextOnFocus(where);
    auto* whereBar = Add(*this, IDC_POSITION_BAR, new QScrollBar(Qt::Vertical, this));
    grid->addWidget(Label(*this, 0, tr("&Position"), where), 0, 0);
    grid->addWidget(where, 0, 1);
    grid->addWidget(whereBar, 0, 2);
    auto* times = Edit(*this, IDC_REPETITIONS);
    GuardNumberEdit(times, true);
    SelectTextOnFocus(times);
    auto* timesBar = Add(*this, IDC_REPETITIONS_BAR, new QScrollBar(Qt::Vertical, this));
    grid->addWidget(Label(*this, 0, tr("&Repetitions"), times), 1, 0);
    grid->addWidget(times, 1, 1);
    grid->addWidget(timesBar, 1, 2);
    auto* trackList = List(*this, IDC_TRACK);
    grid->addWidget(Label(*this, 0, tr("&Track"), trackList), 2, 0);
    grid->addWidget(trackList, 2, 1, 1, 2);
    layout->addLayout(grid);
    auto* modes = new QButtonGroup(this);
    // The clipboard's modes: mixed in (with new tracks when the part has too few), replacing, inserted.
    const QString modeTexts[4] = {tr("&Mix, adding tracks as needed"), tr("M&ix"), tr("R&eplace"),
                                  tr("I&nsert")};
    // The offset from IDC_MODE is the value of `mode`, and Paste casts that number to
    // ClipboardMode. The order of the texts therefore must not change on its own.
    for (int i = 0; i < 4; ++i) {
        auto* radio = Radio(*this, IDC_MODE + i, modeTexts[i]);
        modes->addButton(radio, i);
        layout->addWidget(radio);
    }
    // A group of its own is needed: radio buttons with the same parent otherwise exclude each
    // other, and choosing a destination would clear the mode.
    auto* intos = new QButtonGroup(this);
    const QString intoTexts[2] = {tr("Track &by track"), tr("&All into the chosen track")};
    for (int i = 0; i < 2; ++i) {
        auto* radio = Radio(*this, IDC_INTO + i, intoTexts[i]);
        intos->addButton(radio, i);
        layout->addWidget(radio);
    }
    AddOkCancel(layout);

    // The bars only report their direction: they step from the value, not to a position of their own.
    for (QScrollBar* bar : {whereBar, timesBar}) {
        // At 0 there is room on both sides, so both arrows stay usable.
        bar->setRange(-1, 1);
        bar->setValue(0);
    }
    connect(whereBar, &QScrollBar::actionTriggered, this, [this, whereBar](int action) {
        // The upper arrow of a vertical bar is the "Sub" step and raises the value, as on a spin
        // box. Page steps and dragging give 0 and change nothing.
        const int direction = action == QAbstractSlider::SliderSingleStepSub   ? 1
                              : action == QAbstractSlider::SliderSingleStepAdd ? -1
                                                                               : 0;
        if (direction)
            OnPositionStep(direction);
        // actionTriggered comes before the bar takes over its new value. Setting 0 right here
        // would be overwritten, so it waits for the next turn of the event loop.
        QTimer::singleShot(0, whereBar, [whereBar] { whereBar->setValue(0); });
    });
    connect(timesBar, &QScrollBar::actionTriggered, this, [this, timesBar](int action) {
        const int direction = action == QAbstractSlider::SliderSingleStepSub   ? 1
                              : action == QAbstractSlider::SliderSingleStepAdd ? -1
                                                                               : 0;
        if (direction)
            OnRepetitionsStep(direction);
        QTimer::singleShot(0, timesBar, [timesBar] { timesBar->setValue(0); });
    });
    // textEdited reports only the user's typing; a setText from the code doesn't start the check.
    connect(where, &QLineEdit::textEdited, this, [this] { OnPositionEdited(); });
    connect(where, &QLineEdit::editingFinished, this, [this] { OnPositionDone(); });
}

// The view also gets the tick the dialog was opened with. Without a view there is no snapping and
// the tick stays as it is.
int32_t CMidiPasteDialog::Snapped(int32_t tick) const {
    return view_ ? view_->SnapTick(tick, callerTick_) : tick;
}

void CMidiPasteDialog::ShowPosition() {
    auto* edit = static_cast<QLineEdit*>(GetDlgItem(IDC_POSITION));
    const QSignalBlocker quiet(edit);
    edit->setText(QString::fromStdString(part_ ? part_->FormatTime(position) : std::to_string(position)));
    // setText doesn't emit textEdited, so the text to return to after a refused edit has to be
    // recorded here.
    edit->setProperty("lastGood", edit->text());
}

void CMidiPasteDialog::OnInitDialog() {
    // Kept before any handler can change `position`, since Snapped refers to this tick for as long
    // as the dialog is open.
    callerTick_ = position;
    ShowPosition();
    SetDlgItemText(IDC_REPETITIONS, std::to_string(repetitions));
    auto* trackList = static_cast<QComboBox*>(GetDlgItem(IDC_TRACK));
    trackList->clear();
    for (int t = 0; part_ && t < part_->GetTrackCount(); ++t) {
        CMidiTrack* each = part_->GetTrack(t);
        // The item carries the track's pointer, from which OnOK gets the chosen track. The list
        // doesn't own the tracks.
        trackList->addItem(QString::fromStdString(each->FormatCaption(false)),
                           QVariant::fromValue(static_cast<void*>(each)));
        // If `track` is not in this part, the first line stays chosen, because a combo box makes
        // its first item current by itself.
        if (each == track)
            trackList->setCurrentIndex(t);
    }
    // Clamping makes sure one button of each group is checked even for a number out of range.
    CheckDlgButton(IDC_MODE + std::clamp(mode, 0, 3), 1);
    CheckDlgButton(IDC_INTO + std::clamp(into, 0, 1), 1);
    // Without a free choice the three controls are only disabled. OnOK still reads them, so
    // `track` and `into` come back as shown.
    EnableDlgItem(IDC_TRACK, trackChoice);
    EnableDlgItem(IDC_INTO, trackChoice);
    EnableDlgItem(IDC_INTO + 1, trackChoice);
}

// Takes over the typed time after each edit. A negative tick means the text is no time: the last
// good text returns, and `position` keeps the value that belongs to it.
void CMidiPasteDialog::OnPositionEdited() {
    auto* edit = static_cast<QLineEdit*>(GetDlgItem(IDC_POSITION));
    const int32_t tick = part_ ? part_->ParseTime(edit->text().toStdString()) : -1;
    if (tick < 0) {
        const QSignalBlocker quiet(edit);
        edit->setText(edit->property("lastGood").toString());
        Refuse(edit);
        return;
    }
    edit->setProperty("lastGood", edit->text());
    position = tick;
}

// Reads the text once more, then snaps and shows the result in full form. If the text is refused,
// `position` is still the last good one, and that is what gets snapped.
void CMidiPasteDialog::OnPositionDone() {
    OnPositionEdited();
    position = Snapped(position);
    ShowPosition();
}

// Moves by the view's snap step, by a quarter note without a view, or by one tick without a model
// either. From 100 with a step of 120, one step down gives -20, which is clamped to 0.
void CMidiPasteDialog::OnPositionStep(int direction) {
    const CMidi* model = part_ ? part_->GetModel() : nullptr;
    const int32_t step = view_ ? view_->GetSnapStep() : model ? model->GetTicksPerQuarter() : 1;
    // Computed in 64 bits, as a step up near INT32_MAX would overflow 32 bits before the clamp
    // could act.
    const int64_t next = int64_t(position) + int64_t(direction) * step;
    position = Snapped(int32_t(std::clamp<int64_t>(next, 0, INT32_MAX)));
    ShowPosition();
}

// Starts from the text, since a typed number reaches `repetitions` only in OnOK. An empty edit
// counts as 0, so a step in either direction gives 1.
void CMidiPasteDialog::OnRepetitionsStep(int direction) {
    int value = 0;
    mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(IDC_REPETITIONS)), value);
    repetitions = std::clamp(value + direction, 1, kMaxRepetitions);
    SetDlgItemText(IDC_REPETITIONS, std::to_string(repetitions));
}

// Collects the choices for Paste. `position` is not read here, because the edit and bar handlers
// have already stored it.
bool CMidiPasteDialog::OnOK() {
    int value = 0;
    // An empty text leaves `repetitions` at its last valid value.
    if (mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(IDC_REPETITIONS)), value) && value > 0)
        repetitions = value;
    for (int i = 0; i < 4; ++i)
        if (IsDlgButtonChecked(IDC_MODE + i))
            mode = i;
    into = IsDlgButtonChecked(IDC_INTO + 1) ? 1 : 0;
    auto* trackList = static_cast<QComboBox*>(GetDlgItem(IDC_TRACK));
    track = trackList->currentIndex() >= 0 ? static_cast<CMidiTrack*>(trackList->currentData().value<void*>())
                                           : nullptr;
    return true;
}

// Uses the fields as OnOK left them, so it belongs after the dialog has been accepted. A missing
// or unknown track means the first one, and only mode 0 passes true for the last argument.
bool CMidiPasteDialog::Paste(CMidiClipboard& clipboard) const {
    if (!part_)
        return false;
    const int32_t first = track ? part_->GetTrackIndex(track) : 0;
    return clipboard.Paste(*part_, repetitions, position, std::max(first, 0), ClipboardMode(mode), into == 1,
                           mode == 0);
}

// --- selection by time range and tracks -------------------------------------------------------------------

namespace {
// A score's four voices, or a model's sixteen channels.
constexpr int kScoreVoices = 4, kChannels = 16;
} // namespace

// Lets the user choose ticks, tracks and voices. The handlers change `from` and `to` and then call
// ShowTimes, which brings the controls in line with them; the model's selection itself changes
// only in OnOK.
CMidiSelectionDialog::CMidiSelectionDialog(CMidi* model, CMidiView* view, QWidget* parent)
    : CScoreDialog(parent), model_(model), view_(view) {
    using namespace mididlg;
    setWindowTitle(tr("Select by time range and tracks"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const std::pair<int, int> times[2] = {{IDC_FROM, IDC_FROM_BAR}, {IDC_TO, IDC_TO_BAR}};
    const QString labels[2] = {tr("&From"), tr("&To")};
    for (int i = 0; i < 2; ++i) {
        const int editId = times[i].first;
        auto* edit = Edit(*this, editId);
        SelectTextOnFocus(edit);
        auto* bar = Add(*this, times[i].second, new QScrollBar(Qt::Vertical, this));
        bar->setRange(-1, 1);
        grid->addWidget(Label(*this, 0, labels[i], edit), i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(bar, i, 2);
        // Only checks the text while it is being typed. `from` and `to` change in OnTimeDone, when
        // editing ends, so half-typed times don't disturb the track list.
        connect(edit, &QLineEdit::textEdited, this, [this, edit, editId] {
            int32_t tick = 0;
            if (ReadTime(editId, tick)) {
                edit->setProperty("lastGood", edit->text());
                return;
            }
            const QSignalBlocker quiet(edit);
            edit->setText(edit->property("lastGood").toString());
            Refuse(edit);
        });
        connect(edit, &QLineEdit::editingFinished, this, [this, editId] { OnTimeDone(editId); });
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar, editId](int action) {
            const int direction = action == QAbstractSlider::SliderSingleStepSub   ? 1
                                  : action == QAbstractSlider::SliderSingleStepAdd ? -1
                                                                                   : 0;
            if (direction)
                OnTimeStep(editId, direction);
            QTimer::singleShot(0, bar, [bar] { bar->setValue(0); });
        });
    }
    grid->addWidget(Check(*this, IDC_WHOLE_RANGE, tr("The &whole time range")), 2, 1, 1, 2);
    layout->addLayout(grid);
    auto* tracks = Add(*this, IDC_TRACKS, new QListWidget(this));
    tracks->setSelectionMode(QAbstractItemView::MultiSelection);
    layout->addWidget(tracks);
    layout->addWidget(Check(*this, IDC_ALL_TRACKS, tr("All t&racks")));
    layout->addWidget(Check(*this, IDC_ALL_VOICES, tr("All &voices or channels")));
    auto* voices = Add(*this, IDC_VOICES, new QListWidget(this));
    voices->setSelectionMode(QAbstractItemView::MultiSelection);
    voices->setFlow(QListView::LeftToRight);
    voices->setMaximumHeight(fontMetrics().height() * 3);
    layout->addWidget(voices);
    AddOkCancel(layout);

    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_WHOLE_RANGE)), &QCheckBox::clicked, this,
            [this] { OnWholeRange(); });
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_ALL_TRACKS)), &QCheckBox::clicked, this,
            [this] { OnAllTracks(); });
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_ALL_VOICES)), &QCheckBox::clicked, this,
            [this] { OnAllVoices(); });
    connect(tracks, &QListWidget::itemSelectionChanged, this, [this] { OnTracksChanged(); });
    connect(voices, &QListWidget::itemSelectionChanged, this, [this] { OnVoicesChanged(); });
}

QListWidget* CMidiSelectionDialog::Tracks() const {
    return static_cast<QListWidget*>(GetDlgItem(IDC_TRACKS));
}

QListWidget* CMidiSelectionDialog::Voices() const {
    return static_cast<QListWidget*>(GetDlgItem(IDC_VOICES));
}

// `tick` is overwritten even on failure, with a negative number, so it may be used only after a
// true result.
bool CMidiSelectionDialog::ReadTime(int editId, int32_t& tick) const {
    tick = model_ ? model_->ParseTime(GetDlgItemText(editId)) : -1;
    return tick >= 0;
}

int32_t CMidiSelectionDialog::Snap(int32_t tick, int32_t alternative) const {
    return view_ ? view_->SnapTick(tick, alternative) : tick;
}

void CMidiSelectionDialog::OnInitDialog() {
    minimum = 0;
    maximum = model_ ? model_->GetEndTick() : 0;
    QListWidget* tracks = Tracks();
    {
        // Without the blocker each setSelected would reach OnTracksChanged, which would adjust the
        // times to a half-filled list.
        const QSignalBlocker quiet(tracks);
        tracks->clear();
        for (CMidiTrack* t = model_ ? model_->GetFirstTrack() : nullptr; t; t = model_->GetNextTrack(t)) {
            auto* item = new QListWidgetItem(QString::fromStdString(t->FormatCaption(false)), tracks);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(t)));
            // Selecting works only for an item that is already in a list; passing `tracks` to its
            // constructor has put it there.
            item->setSelected(t->IsSelected());
        }
    }
    QListWidget* voices = Voices();
    {
        const QSignalBlocker quiet(voices);
        voices->clear();
        const bool score = model_ && model_->GetScore();
        const int count = score ? kScoreVoices : kChannels;
        for (int i = 0; i < count; ++i) {
            const uint32_t colour =
                score ? uint32_t(prefs::GetPrefInt(GetProgramOwner(), ProgPref::ColorVoice(i)))
                      : GetChannelColor(i);
            auto* item = new QListWidgetItem(QString::asprintf(" %2u", unsigned(i + 1)), voices);
            // The lowest byte is red and the third one blue: 0xFF8000 gives red 0, green 128 and
            // blue 255.
            item->setForeground(
                QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)));
        }
    }
    CheckDlgButton(IDC_ALL_VOICES, 1);
    // The list must be filled by now, and ShowTimes comes last because it compares with `minimum`
    // and `maximum` and looks at the selected tracks.
    OnAllVoices();
    ShowTimes();
}

// Writes `from` and `to` into the controls and keeps one rule: a range that isn't empty goes with
// at least one selected track, an empty range with none. If tracks are already selected, a
// non-empty range leaves that selection alone.
void CMidiSelectionDialog::ShowTimes() {
    for (const auto& [id, tick] : {std::pair{IDC_FROM, from}, std::pair{IDC_TO, to}}) {
        auto* edit = static_cast<QLineEdit*>(GetDlgItem(id));
        const QSignalBlocker quiet(edit);
        edit->setText(tick < 0 || !model_ ? QString() : QString::fromStdString(model_->FormatTime(tick)));
        edit->setProperty("lastGood", edit->text());
    }
    CheckDlgButton(IDC_WHOLE_RANGE, from == minimum && to == maximum ? 1 : 0);
    QListWidget* tracks = Tracks();
    const bool anySelected = !tracks->selectedItems().isEmpty();
    // Changing the selection would otherwise call OnTracksChanged, which ends in ShowTimes again.
    const QSignalBlocker quiet(tracks);
    if (from < to && !anySelected)
        tracks->selectAll();
    else if (from >= to && anySelected)
        tracks->clearSelection();
    // The count is tested because in an empty list 0 selected of 0 would pass for all tracks.
    CheckDlgButton(IDC_ALL_TRACKS,
                   tracks->count() > 0 && tracks->selectedItems().size() == tracks->count() ? 1 : 0);
}

void CMidiSelectionDialog::OnAllVoices() {
    const bool all = IsDlgButtonChecked(IDC_ALL_VOICES) != 0;
    QListWidget* voices = Voices();
    voices->setVisible(!all);
    // Unblocked, clearSelection would reach OnVoicesChanged with nothing selected, and that would
    // check "All voices" again at once.
    const QSignalBlocker quiet(voices);
    voices->clearSelection();
    // The first voice is chosen at the start so that the list never opens without a selection.
    if (!all && voices->count() > 0)
        voices->item(0)->setSelected(true);
}

// Removing the last selected voice switches back to all voices and hides the list.
void CMidiSelectionDialog::OnVoicesChanged() {
    if (Voices()->selectedItems().isEmpty()) {
        CheckDlgButton(IDC_ALL_VOICES, 1);
        OnAllVoices();
    }
}

// Unchecking leaves an empty range at `minimum`, and ShowTimes then deselects the tracks.
void CMidiSelectionDialog::OnWholeRange() {
    from = minimum;
    to = IsDlgButtonChecked(IDC_WHOLE_RANGE) ? maximum : minimum;
    ShowTimes();
}

// Applies the rule of ShowTimes from the other side, by fitting the range to the tracks. A first
// selected track opens an empty range to the whole time; removing the last one from 480 to 960
// leaves 480 to 480.
void CMidiSelectionDialog::OnTracksChanged() {
    QListWidget* tracks = Tracks();
    const bool anySelected = !tracks->selectedItems().isEmpty();
    if (anySelected && from >= to) {
        from = minimum;
        to = maximum;
    } else if (!anySelected && from < to) {
        to = from;
    }
    ShowTimes();
}

void CMidiSelectionDialog::OnAllTracks() {
    QListWidget* tracks = Tracks();
    {
        // The whole change counts as one: the signals are held back and OnTracksChanged is called
        // once at the end.
        const QSignalBlocker quiet(tracks);
        if (IsDlgButtonChecked(IDC_ALL_TRACKS))
            tracks->selectAll();
        else
            tracks->clearSelection();
    }
    OnTracksChanged();
}

void CMidiSelectionDialog::OnTimeDone(int editId) {
    int32_t tick = 0;
    if (!ReadTime(editId, tick))
        return;
    int32_t& value = editId == IDC_FROM ? from : to;
    value = std::clamp(Snap(tick, 0), minimum, maximum);
    // The end just edited wins and takes the other along: with `to` at 300, entering 500 for
    // `from` makes both 500. That range is empty, so ShowTimes clears the track selection.
    if (from > to) {
        if (editId == IDC_FROM)
            to = from;
        else
            from = to;
    }
    ShowTimes();
}

void CMidiSelectionDialog::OnTimeStep(int editId, int direction) {
    const int32_t step = view_ ? view_->GetSnapStep() : model_ ? model_->GetTicksPerQuarter() : 1;
    int32_t& value = editId == IDC_FROM ? from : to;
    // A negative value, shown as an empty text, counts as 0. The sum is made in 64 bits so that it
    // can't overflow before it is limited.
    const int64_t next = std::max<int64_t>(int64_t(std::max(value, 0)) + int64_t(direction) * step, 0);
    // The old value goes to the view as the alternative, while OnTimeDone passes 0 there.
    value = std::clamp(Snap(int32_t(std::min<int64_t>(next, INT32_MAX)), value), minimum, maximum);
    if (from > to) {
        if (editId == IDC_FROM)
            to = from;
        else
            from = to;
    }
    ShowTimes();
}

bool CMidiSelectionDialog::OnOK() {
    if (!model_)
        return true;
    // The old selection goes first, so the result is the dialog's choice alone and not an addition
    // to it.
    model_->DeselectAll(true);
    const bool whole = IsDlgButtonChecked(IDC_WHOLE_RANGE) != 0;
    if (whole) {
        from = minimum;
        to = maximum;
    }
    // -1 has all bits set and so stands for all voices or channels. Otherwise bit i belongs to
    // line i: the first and third lines give 1 + 4 = 5.
    mask = -1;
    if (!IsDlgButtonChecked(IDC_ALL_VOICES) && !Voices()->selectedItems().isEmpty()) {
        mask = 0;
        for (int i = 0; i < Voices()->count(); ++i)
            if (Voices()->item(i)->isSelected())
                mask |= int32_t(1u << i);
    }
    const bool allTracks = IsDlgButtonChecked(IDC_ALL_TRACKS) != 0;
    QListWidget* tracks = Tracks();
    for (int i = 0; i < tracks->count(); ++i) {
        QListWidgetItem* item = tracks->item(i);
        // "All tracks" overrides what is selected in the list.
        if (!allTracks && !item->isSelected())
            continue;
        auto* track = static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>());
        // The whole time selects the track as a whole, as the same range typed in would.
        if (whole)
            track->SelectAll(true);
        else
            track->SelectRange(from, to, mask);
    }
    if (updateViews)
        updateViews(kMidiHintSelection);
    return true;
}

// --- record target ----------------------------------------------------------------------------------------

namespace {
constexpr unsigned kIdsNewTrack = 44187;
constexpr int kPitchCount = 128;
} // namespace

// Chooses the track to record into and, when split at a key, a second one. The handlers keep
// `target`, `second` and `key` current; OnInsert can add a track without closing the dialog.
CMidiNewTrackDialog::CMidiNewTrackDialog(CMidi* model, QWidget* parent)
    : CScoreDialog(parent), model_(model) {
    using namespace mididlg;
    setWindowTitle(tr("Record Into"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* targets = Add(*this, IDC_TARGET, new QListWidget(this));
    auto* seconds = Add(*this, IDC_SECOND, new QListWidget(this));
    grid->addWidget(Label(*this, IDC_TARGET_LABEL, tr("Record into &track"), targets), 0, 0);
    grid->addWidget(Label(*this, IDC_SECOND_LABEL, tr("Second trac&k"), seconds), 0, 1);
    grid->addWidget(targets, 1, 0);
    grid->addWidget(seconds, 1, 1);
    auto* use = Check(*this, IDC_USE_SECOND, tr("&Split at a key"));
    grid->addWidget(use, 2, 0);
    QStringList pitches;
    // The highest key comes first, so key n is at position 127 - n: key 60 is at 67. OnInitDialog
    // and OnKey convert by the same rule.
    for (int number = kPitchCount - 1; number >= 0; --number)
        pitches << QString::fromStdString(MidiPitchName(number));
    auto* keys = List(*this, IDC_KEY, pitches);
    grid->addWidget(Label(*this, IDC_KEY_LABEL, tr("Lowest key of the second track:"), keys), 3, 0);
    grid->addWidget(keys, 3, 1);
    Label(*this, IDC_EXTRA_LABEL, QString())->hide();
    auto* name = Edit(*this, IDC_NAME);
    auto* insert = Add(*this, IDC_INSERT, new QPushButton(tr("&Insert New Track"), this));
    insert->setAutoDefault(false);
    grid->addWidget(name, 4, 0);
    grid->addWidget(insert, 4, 1);
    layout->addLayout(grid);
    AddOkCancel(layout);
    connect(use, &QCheckBox::clicked, this, [this] { OnUseSecond(); });
    connect(targets, &QListWidget::currentRowChanged, this, [this](int line) { OnTarget(line); });
    connect(seconds, &QListWidget::currentRowChanged, this, [this](int line) { OnSecond(line); });
    // `activated` reports only the user's choice, so setting the list in OnInitDialog doesn't run
    // OnKey.
    connect(keys, &QComboBox::activated, this, [this](int position) { OnKey(position); });
    connect(insert, &QPushButton::clicked, this, [this] { OnInsert(); });
}

// Fills both lists and marks the lines of `target` and `second`. Missing ones are chosen first:
// the first track, or with separated tracks the first that is no tempo track, and `second` follows
// `target`.
void CMidiNewTrackDialog::FillLists() {
    if (!model_)
        return;
    if (!target) {
        target = model_->GetFirstTrack();
        if (model_->GetTracksSeparated())
            while (target && target->IsTempoTrack())
                target = model_->GetNextTrack(target);
    }
    if (!second)
        second = target;
    // One line per track of the model, the track as the line's data: what the handlers read.
    for (int id : {IDC_TARGET, IDC_SECOND}) {
        auto* list = static_cast<QListWidget*>(GetDlgItem(id));
        // clear() would otherwise report line -1, and OnTarget would set `target` to null before
        // its line could be found.
        const QSignalBlocker quiet(list);
        list->clear();
        for (CMidiTrack* t = model_->GetFirstTrack(); t; t = model_->GetNextTrack(t)) {
            auto* item = new QListWidgetItem(QString::fromStdString(t->FormatCaption(false)), list);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(t)));
            if (t == (id == IDC_TARGET ? target : second))
                list->setCurrentItem(item);
        }
    }
}

void CMidiNewTrackDialog::OnInitDialog() {
    SetDlgItemText(IDC_NAME, platform::LoadString(kIdsNewTrack));
    // Splitting is offered only for recording; without it the dialog just asks for one track.
    for (int id : {IDC_SECOND_LABEL, IDC_KEY_LABEL, IDC_KEY, IDC_USE_SECOND, IDC_SECOND})
        GetDlgItem(id)->setVisible(recording);
    GetDlgItem(IDC_TARGET_LABEL)->setVisible(!recording);
    if (recording)
        static_cast<QComboBox*>(GetDlgItem(IDC_KEY))
            ->setCurrentIndex(kPitchCount - 1 - std::clamp(key, 0, kPitchCount - 1));
    FillLists();
    useSecond = false;
    CheckDlgButton(IDC_USE_SECOND, 0);
    EnableDlgItem(IDC_KEY, false);
    EnableDlgItem(IDC_SECOND, false);
}

// Turning the split off makes `second` follow `target` again. Both lists hold the same tracks in
// the same order, so the line number can be carried over.
void CMidiNewTrackDialog::OnUseSecond() {
    useSecond = IsDlgButtonChecked(IDC_USE_SECOND) != 0;
    EnableDlgItem(IDC_KEY, useSecond);
    EnableDlgItem(IDC_SECOND, useSecond);
    if (!useSecond) {
        second = target;
        auto* seconds = static_cast<QListWidget*>(GetDlgItem(IDC_SECOND));
        const QSignalBlocker quiet(seconds);
        seconds->setCurrentRow(static_cast<QListWidget*>(GetDlgItem(IDC_TARGET))->currentRow());
    }
}

// Line -1 has no item and makes `target` null. As long as there is no split, the second list moves
// along, under a blocker so that OnSecond isn't called as well.
void CMidiNewTrackDialog::OnTarget(int line) {
    auto* targets = static_cast<QListWidget*>(GetDlgItem(IDC_TARGET));
    QListWidgetItem* item = targets->item(line);
    target = item ? static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
    if (!useSecond) {
        second = target;
        auto* seconds = static_cast<QListWidget*>(GetDlgItem(IDC_SECOND));
        const QSignalBlocker quiet(seconds);
        seconds->setCurrentRow(line);
    }
}

void CMidiNewTrackDialog::OnSecond(int line) {
    QListWidgetItem* item = static_cast<QListWidget*>(GetDlgItem(IDC_SECOND))->item(line);
    second = item ? static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

void CMidiNewTrackDialog::OnKey(int position) {
    if (position >= 0)
        key = kPitchCount - 1 - position;
}

// Inserts a track behind the target, in the same part, or behind the model's last track if there
// is no target. A model without tracks gives no part to insert into, and nothing happens.
void CMidiNewTrackDialog::OnInsert() {
    if (!model_)
        return;
    COperationRecorder* recorder = model_->GetUndoRecorder();
    CMidiTrack* after = target;
    if (!after)
        for (CMidiTrack* t = model_->GetFirstTrack(); t; t = model_->GetNextTrack(t))
            after = t;
    CMidiPart* part = after ? after->GetPart() : nullptr;
    if (!recorder || !part)
        return;
    CMidiTrack* made =
        CreateStaffTrack(*recorder, *part, part->GetTrackIndex(after) + 1, GetDlgItemText(IDC_NAME));
    if (!made)
        return;
    // Set before FillLists, which makes the line of `target` current, so the new track is chosen
    // at once. A second track picked for a split is kept.
    target = made;
    if (!useSecond)
        second = made;
    FillLists();
    part->UpdateScorePart();
    if (updateViews)
        updateViews();
}

// Only the check box is read again, as the handlers have stored the rest. Without a split the
// caller finds the same track in `second` as in `target`.
bool CMidiNewTrackDialog::OnOK() {
    useSecond = IsDlgButtonChecked(IDC_USE_SECOND) != 0;
    if (!useSecond)
        second = target;
    return true;
}
