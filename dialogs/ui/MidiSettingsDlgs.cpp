/*
 * Runs two settings dialogs, one for the metronome and one for the measures to play. The metronome
 * dialog loads its controls from playsettings when it opens and writes them back in OnOK. Until
 * then the channel, the port and both keys live in members, which the list handlers update and
 * from which the key lists are rebuilt, while check boxes and number edits are read from the
 * controls themselves. The play range dialog touches no stored settings: it takes its bounds and
 * range in the constructor and leaves the result in its members for the caller.
 */
#include "dialogs/ui/MidiSettingsDlgs.h"

#include "dialogs/ui/MidiDialogControls.h"
#include "dialogs/ui/SpinArrows.h"
#include "midi/MidiNote.h"
#include "midiviews/InstrumentNames.h"
#include "platform/StringTable.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr unsigned kIdsAllDevices = 24658;
constexpr int kKeyCount = 128;
constexpr int kChannelCount = 16;

// The cast is unchecked, so `id` must belong to a combo box that was already added to this dialog.
QComboBox* ComboOf(const platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// Finds the entry by its data, not its row. Data that no entry carries leaves the current
// selection standing, which OnInitDialog relies on for its default port.
void SelectData(QComboBox* combo, int data) {
    const QSignalBlocker quiet(combo);
    const int index = combo->findData(data);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// With nothing selected, as in an empty list, the caller's own value survives instead of turning
// into 0.
int CurrentData(const QComboBox* combo, int fallback) {
    return combo->currentIndex() >= 0 ? combo->currentData().toInt() : fallback;
}

// Arrows beside an edit: each press reports its step to `onStep`.
CSpinArrows* Arrows(platform::Dialog& dialog, int id, int low, int high, std::function<void(int)> onStep) {
    auto* spin = new CSpinArrows(&dialog);
    spin->SetRange(low, high);
    spin->SetOnStep(std::move(onStep));
    // The id lets the arrows be reached like any other control; the play range dialog enables and
    // disables them by it.
    dialog.SetControlId(spin, id);
    return spin;
}
} // namespace

// --- metronome ---------------------------------------------------------------------------------------------

CMidiMetronomeDialog::CMidiMetronomeDialog(CMidiPortManager* ports, QWidget* parent)
    : CScoreDialog(parent), ports_(ports) {
    using namespace mididlg;
    // Only builds and connects the controls; the values come in OnInitDialog.
    setWindowTitle(tr("Metronome"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Check(*this, IDC_METRONOME, tr("Metronome during recording")), 0, 0, 1, 4);
    grid->addWidget(Check(*this, IDC_NO_METRONOME, tr("No metronome")), 1, 0, 1, 4);
    grid->addWidget(Check(*this, IDC_SYNCHRO_START, tr("Start recording with the first external message")), 2,
                    0, 1, 4);
    grid->addWidget(Label(*this, 0, tr("Count-in measures")), 3, 0);
    grid->addWidget(Edit(*this, IDC_COUNT_IN), 3, 1);
    grid->addWidget(Arrows(*this, IDC_COUNT_IN_SPIN, kArrowLow, kArrowHigh,
                           [this](int step) { OnArrow(IDC_COUNT_IN, step); }),
                    3, 2);
    grid->addWidget(Label(*this, 0, tr("Key")), 4, 1);
    grid->addWidget(Label(*this, 0, tr("Velocity")), 4, 2);
    // One row per sound: check box, key list, velocity edit, its arrows, and the sound's number.
    // The number also places the row: 4 + 1 and 4 + 2 give grid rows 5 and 6, between the headings
    // in row 4 and the channel in row 7.
    const int sounds[2][5] = {{IDC_SOUND_1, IDC_KEY_1, IDC_VELOCITY_1, IDC_VELOCITY_1_SPIN, 1},
                              {IDC_SOUND_2, IDC_KEY_2, IDC_VELOCITY_2, IDC_VELOCITY_2_SPIN, 2}};
    for (const auto& s : sounds) {
        const int row = 4 + s[4];
        grid->addWidget(Check(*this, s[0], s[4] == 1 ? tr("First sound") : tr("Second sound")), row, 0);
        grid->addWidget(List(*this, s[1]), row, 1);
        grid->addWidget(Edit(*this, s[2]), row, 2);
        // Copied for the lambdas, which outlive the constructor; `s` refers to a local array that
        // does not.
        const int edit = s[2], which = s[4];
        grid->addWidget(
            Arrows(*this, s[3], kArrowLow, kArrowHigh, [this, edit](int step) { OnArrow(edit, step); }), row,
            3);
        // QComboBox sends `activated` for a user's choice only, so refilling the lists from code
        // does not come back through OnKey.
        connect(ComboOf(*this, s[1]), &QComboBox::activated, this, [this, which] { OnKey(which); });
    }
    QStringList channels;
    // Shown as 1 to 16 but kept as 0 to 15: the row index is the channel, so channel 9 reads "10".
    for (int c = 1; c <= kChannelCount; ++c)
        channels << QString::number(c);
    grid->addWidget(Label(*this, 0, tr("Channel")), 7, 0);
    grid->addWidget(List(*this, IDC_CHANNEL, channels), 7, 1);
    grid->addWidget(Label(*this, 0, tr("Port")), 8, 0);
    grid->addWidget(List(*this, IDC_PORT), 8, 1);
    layout->addLayout(grid);
    AddOkCancel(layout);

    for (int id : {IDC_CHANNEL, IDC_PORT})
        connect(ComboOf(*this, id), &QComboBox::activated, this, [this] { OnPortOrChannel(); });
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_SYNCHRO_START)), &QCheckBox::clicked, this,
            [this] { OnSynchroStart(); });
    for (int id : {IDC_METRONOME, IDC_NO_METRONOME})
        connect(static_cast<QCheckBox*>(GetDlgItem(id)), &QCheckBox::clicked, this,
                [this, id] { OnMetronomeCheck(id); });
    for (int id : {IDC_COUNT_IN, IDC_VELOCITY_1, IDC_VELOCITY_2}) {
        auto* edit = static_cast<QLineEdit*>(GetDlgItem(id));
        GuardNumberEdit(edit, false);
        connect(edit, &QLineEdit::editingFinished, this, [this, id] { OnEditDone(id); });
    }
}

void CMidiMetronomeDialog::OnInitDialog() {
    // A manager given to the constructor takes precedence. The result is still tested for null
    // wherever it is used, and without one the port list stays empty.
    if (!ports_)
        ports_ = GetMidiPortManager();
    CheckDlgButton(IDC_METRONOME, playsettings::GetMetronome() ? 1 : 0);
    // Opens clear whatever is stored, and OnOK does not read it: the setting is carried by
    // IDC_METRONOME alone.
    CheckDlgButton(IDC_NO_METRONOME, 0);
    CheckDlgButton(IDC_SYNCHRO_START, playsettings::GetSynchroStart() ? 1 : 0);
    SetDlgItemText(IDC_COUNT_IN, std::to_string(playsettings::GetCountInMeasures(0)));
    CheckDlgButton(IDC_SOUND_1, playsettings::GetMetronomeFlag1() ? 1 : 0);
    CheckDlgButton(IDC_SOUND_2, playsettings::GetMetronomeFlag2() ? 1 : 0);
    SetDlgItemText(IDC_VELOCITY_1, std::to_string(playsettings::GetMetronomeVelocity1()));
    SetDlgItemText(IDC_VELOCITY_2, std::to_string(playsettings::GetMetronomeVelocity2()));
    key1 = playsettings::GetMetronomeNote1();
    key2 = playsettings::GetMetronomeNote2();
    // A stored channel outside 0 to 15 would select no row, so it is brought into range first.
    channel = std::clamp(playsettings::GetMetronomeChannel(), 0, kChannelCount - 1);
    {
        const QSignalBlocker quiet(ComboOf(*this, IDC_CHANNEL));
        ComboOf(*this, IDC_CHANNEL)->setCurrentIndex(channel);
    }
    // The ports chosen for output, as numbers; "All devices" only when there is a choice.
    QComboBox* portList = ComboOf(*this, IDC_PORT);
    {
        const QSignalBlocker quiet(portList);
        portList->clear();
        if (ports_) {
            const uint32_t mask = ports_->GetOutputPortMask();
            // Counted in a pass of its own because the "All devices" entry has to stand before the
            // numbers. One chosen port gives a single entry; two give three, the first with data
            // -1.
            int count = 0;
            for (const CMidiOutDevice& device : ports_->GetOutputDevices())
                count += device.IsInPortMask(mask) ? 1 : 0;
            if (count > 1)
                portList->addItem(QString::fromStdString(platform::LoadString(kIdsAllDevices)), -1);
            for (const CMidiOutDevice& device : ports_->GetOutputDevices())
                if (device.IsInPortMask(mask))
                    portList->addItem(QString::number(device.GetPortNumber()), device.GetPortNumber());
        }
        // The default for a stored port that is not in the list: the first entry, which is "All
        // devices" when several ports are chosen.
        portList->setCurrentIndex(portList->count() ? 0 : -1);
    }
    SelectData(portList, playsettings::GetMetronomePort());
    // Read back from the list, since the stored port may not have been found there. With an empty
    // list the stored number is kept.
    port = CurrentData(portList, playsettings::GetMetronomePort());
    // Must come last: the key names depend on both `channel` and `port`.
    FillKeyLists();
}

// Rebuilds both key lists for the current port and channel and selects `key1` and `key2` again.
// Those members must therefore be up to date before the call, because a selection held only by a
// list is lost.
void CMidiMetronomeDialog::FillKeyLists() {
    // The percussion question needs one port: "All devices" asks the first chosen one.
    const CMidiOutDevice* device = nullptr;
    if (ports_) {
        for (const CMidiOutDevice& d : ports_->GetOutputDevices())
            if ((port < 0 && d.IsInPortMask(ports_->GetOutputPortMask())) ||
                (port >= 0 && d.GetPortNumber() == port)) {
                device = &d;
                break;
            }
    }
    // Without a matching device the keys get pitch names, not drum names.
    const bool percussion = device && device->IsPercussionChannel(channel);
    for (auto [id, key] : {std::pair{IDC_KEY_1, key1}, std::pair{IDC_KEY_2, key2}}) {
        QComboBox* list = ComboOf(*this, id);
        const QSignalBlocker quiet(list);
        list->clear();
        // The highest key comes first, so the row is not the key number; each entry carries the
        // number as its data.
        for (int number = kKeyCount - 1; number >= 0; --number) {
            const std::string text =
                percussion ? GetInstrumentOrDrumName(number, kGeneralMidiDrumScheme) : MidiPitchName(number);
            list->addItem(QString::fromStdString(text), number);
        }
        // Turns the key into its row in the descending list: key 127 is row 0, key 60 is row 127 -
        // 60 = 67. The clamp keeps a key outside 0 to 127 from selecting nothing.
        list->setCurrentIndex(kKeyCount - 1 - std::clamp(key, 0, kKeyCount - 1));
    }
}

// The new port or channel may switch between drum and pitch names, so the key lists are refilled
// each time; the chosen keys stay the same numbers.
void CMidiMetronomeDialog::OnPortOrChannel() {
    channel = std::max(ComboOf(*this, IDC_CHANNEL)->currentIndex(), 0);
    port = CurrentData(ComboOf(*this, IDC_PORT), port);
    FillKeyLists();
}

void CMidiMetronomeDialog::OnKey(int which) {
    QComboBox* list = ComboOf(*this, which == 1 ? IDC_KEY_1 : IDC_KEY_2);
    (which == 1 ? key1 : key2) = CurrentData(list, which == 1 ? key1 : key2);
}

// Steps from the text as it stands in the edit, so a number just typed counts even before the edit
// has lost the focus.
void CMidiMetronomeDialog::OnArrow(int editId, int step) {
    int value = 0;
    mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(editId)), value);
    const int next = std::clamp(value + step, kArrowLow, kArrowHigh);
    SetDlgItemText(editId, std::to_string(next));
    // A count-in and a start on the first external message exclude each other.
    if (editId == IDC_COUNT_IN && next != 0)
        CheckDlgButton(IDC_SYNCHRO_START, 0);
}

// The other half of the exclusion in OnArrow. Clearing the box does not bring the earlier count-in
// back.
void CMidiMetronomeDialog::OnSynchroStart() {
    if (IsDlgButtonChecked(IDC_SYNCHRO_START))
        SetDlgItemText(IDC_COUNT_IN, "0");
}

// Checking one box clears the other, but unchecking one leaves the other alone, so both can be
// off.
void CMidiMetronomeDialog::OnMetronomeCheck(int id) {
    if (IsDlgButtonChecked(id))
        CheckDlgButton(id == IDC_METRONOME ? IDC_NO_METRONOME : IDC_METRONOME, 0);
}

// Replaces the text by the number read from it; text without a number is left as typed.
void CMidiMetronomeDialog::OnEditDone(int editId) {
    int value = 0;
    if (mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(editId)), value))
        SetDlgItemText(editId, std::to_string(value));
}

bool CMidiMetronomeDialog::OnOK() {
    auto number = [this](int id) {
        int value = 0;
        mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(id)), value);
        return value;
    };
    // Refills the key lists from `key1` and `key2`, so it runs before the two OnKey calls that
    // read them. Picks made by the user survive because OnKey has already stored each of them.
    OnPortOrChannel();
    OnKey(1);
    OnKey(2);
    playsettings::SetMetronome(IsDlgButtonChecked(IDC_METRONOME) != 0);
    playsettings::SetSynchroStart(IsDlgButtonChecked(IDC_SYNCHRO_START) != 0);
    playsettings::SetCountInMeasures(number(IDC_COUNT_IN));
    playsettings::SetMetronomeFlag1(IsDlgButtonChecked(IDC_SOUND_1) != 0);
    playsettings::SetMetronomeNote1(key1);
    playsettings::SetMetronomeVelocity1(number(IDC_VELOCITY_1));
    playsettings::SetMetronomeFlag2(IsDlgButtonChecked(IDC_SOUND_2) != 0);
    playsettings::SetMetronomeNote2(key2);
    playsettings::SetMetronomeVelocity2(number(IDC_VELOCITY_2));
    playsettings::SetMetronomeChannel(channel);
    // "All devices" is no port to store: the stored port stays a port number.
    if (port >= 0)
        playsettings::SetMetronomePort(port);
    return true;
}

// --- play range --------------------------------------------------------------------------------------------

CMidiPlayRangeDialog::CMidiPlayRangeDialog(int first, int last, int from, int to, QWidget* parent)
    : CScoreDialog(parent), first(first), last(last), from(from), to(to) {
    using namespace mididlg;
    setWindowTitle(tr("Set MIDI Play Range"));
    // A start before the first measure means that no range is set. With measures 1 to 32 and
    // `from` 0 the dialog opens on "Play All" and offers 1 to 32. `this->` is needed because the
    // parameters hide the members of the same names.
    if (from < first) {
        choice = 1;
        this->from = first;
        this->to = last;
    }
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Radio(*this, IDC_RANGE, tr("Play &Range")), 0, 0, 1, 3);
    auto* fromEdit = Edit(*this, IDC_FROM);
    grid->addWidget(Label(*this, 0, tr("&From"), fromEdit), 1, 0);
    grid->addWidget(fromEdit, 1, 1);
    grid->addWidget(
        Arrows(*this, IDC_FROM_SPIN, first, last,
               [this](int step) {
                   // The arrows keep each edit within the first and last measure only; that the
                   // end does not precede the start is checked in OnOK.
                   int value = 0;
                   mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(IDC_FROM)), value);
                   SetDlgItemText(IDC_FROM,
                                  std::to_string(std::clamp(value + step, this->first, this->last)));
               }),
        1, 2);
    auto* firstButton = Add(*this, IDC_FIRST, new QPushButton(QStringLiteral("|<"), this));
    grid->addWidget(firstButton, 1, 3);
    auto* toEdit = Edit(*this, IDC_TO);
    grid->addWidget(Label(*this, 0, tr("&to"), toEdit), 2, 0);
    grid->addWidget(toEdit, 2, 1);
    grid->addWidget(Arrows(*this, IDC_TO_SPIN, first, last,
                           [this](int step) {
                               int value = 0;
                               mididlg::LeadingNumber(QString::fromStdString(GetDlgItemText(IDC_TO)), value);
                               SetDlgItemText(
                                   IDC_TO, std::to_string(std::clamp(value + step, this->first, this->last)));
                           }),
                    2, 2);
    auto* lastButton = Add(*this, IDC_LAST, new QPushButton(QStringLiteral(">|"), this));
    grid->addWidget(lastButton, 2, 3);
    grid->addWidget(Label(*this, 0, tr("measure")), 1, 4, 2, 1);
    grid->addWidget(Radio(*this, IDC_ALL, tr("Play &All")), 3, 0, 1, 3);
    grid->addWidget(Check(*this, IDC_LOOP, tr("&Loop")), 4, 0, 1, 3);
    layout->addLayout(grid);
    AddOkCancel(layout);
    // The group makes the two radio buttons exclude each other.
    auto* group = new QButtonGroup(this);
    for (int id : {IDC_RANGE, IDC_ALL}) {
        group->addButton(static_cast<QAbstractButton*>(GetDlgItem(id)));
        connect(static_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this,
                [this] { OnChoice(); });
    }
    // Otherwise Qt could let Enter press one of these buttons instead of OK.
    for (QPushButton* button : {firstButton, lastButton})
        button->setAutoDefault(false);
    connect(firstButton, &QPushButton::clicked, this, [this] { OnFirst(); });
    connect(lastButton, &QPushButton::clicked, this, [this] { OnLast(); });
}

void CMidiPlayRangeDialog::OnInitDialog() {
    CheckDlgButton(choice == 0 ? IDC_RANGE : IDC_ALL, 1);
    SetDlgItemText(IDC_FROM, std::to_string(from));
    SetDlgItemText(IDC_TO, std::to_string(to));
    CheckDlgButton(IDC_LOOP, loop ? 1 : 0);
    UpdateEnabling();
}

// Only the range's own controls follow the choice; both radio buttons and "Loop" stay usable.
void CMidiPlayRangeDialog::UpdateEnabling() {
    const bool range = choice == 0;
    for (int id : {IDC_FROM, IDC_FROM_SPIN, IDC_FIRST, IDC_TO, IDC_TO_SPIN, IDC_LAST})
        EnableDlgItem(id, range);
}

// Sets the member along with the text, without reading or changing the other end of the range.
void CMidiPlayRangeDialog::OnFirst() {
    from = first;
    SetDlgItemText(IDC_FROM, std::to_string(from));
}

void CMidiPlayRangeDialog::OnLast() {
    to = last;
    SetDlgItemText(IDC_TO, std::to_string(to));
}

void CMidiPlayRangeDialog::OnChoice() {
    // The values are checked as OK checks them before the choice changes what is enabled.
    OnOK();
    // Set here as well because OnOK returns before storing the choice when it refuses a number.
    // Its result is ignored: the refused range keeps its old values, but the enabling still
    // follows the button just clicked.
    choice = IsDlgButtonChecked(IDC_ALL) ? 1 : 0;
    UpdateEnabling();
}

// Also called by OnChoice, so it must do no more than check and store. The numbers are checked
// under "Play All" too.
bool CMidiPlayRangeDialog::OnOK() {
    // Locals, so that a refused second number does not leave a new `from` beside an old `to`.
    int f = 0, t = 0;
    if (!ReadInt(IDC_FROM, first, last, f))
        return false;
    // The start just read is the lower bound: with `from` 5 and a last measure of 20, the end must
    // lie in 5 to 20. A range of one measure is allowed.
    if (!ReadInt(IDC_TO, f, last, t))
        return false;
    from = f;
    to = t;
    choice = IsDlgButtonChecked(IDC_ALL) ? 1 : 0;
    loop = IsDlgButtonChecked(IDC_LOOP) != 0;
    return true;
}
