/*
 * Two dialogs: one assigns naming schemes and drum channels to the banks of the MIDI output ports,
 * the other edits the custom names. The first shows one port and bank at a time, tracked in port_
 * and bank_, where -1 stands for all; the ports' groups are written only in accept. The second
 * works on its own copy of both name tables and stores it program-wide in accept. Saving and
 * loading the names file acts directly on the program-wide names.
 */
#include "midiviews/ui/InstrumentSettingsDialog.h"

#include "midiviews/InstrumentNames.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/MidiPortManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr unsigned kIdsAllDevices = 24658;
constexpr unsigned kIdsCannotSave = 24720;
constexpr unsigned kIdsCannotLoad = 24721;
constexpr unsigned kIdsInstrumentsTab = 57359;
constexpr unsigned kIdsDrumsTab = 57375;
constexpr int kChannels = 16;
// The data above which a port entry counts as "all ports".
constexpr int kMaxPortData = 254;
constexpr const char* kNamesFilter = "Custom Instrument Files (*.CIF);;All Files (*.*)";

// Offers the names file used last; the folder is that of the program.
platform::FileDialogRequest NamesFileRequest(bool save) {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = kNamesFilter;
    request.folder = QCoreApplication::applicationDirPath().toStdString();
    request.fileName = prefs::GetSettingString(GetProgramOwner(), ProgSetting::kCustomInstrumentFile);
    return request;
}

// Adds the extension only when the file name itself has no dot: "/a.b/names" becomes
// "/a.b/names.CIF", since that dot belongs to the folder, while "/a/names.txt" stays.
std::string WithExtension(std::string path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        path += ".CIF";
    return path;
}

} // namespace

// --- the settings dialog -------------------------------------------------------------------------------

CInstrumentSettingsDialog::CInstrumentSettingsDialog(std::vector<CMidiOutDevice>& ports,
                                                     uint32_t selectedMask, QWidget* parent)
    : platform::Dialog(parent), ports_(ports) {
    setWindowTitle(QStringLiteral("INSTRUMENT SETTINGS"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    layout->addLayout(top);

    portList_ = new QComboBox(this);
    SetControlId(portList_, IDC_PORT);
    top->addWidget(new QLabel(QStringLiteral("MIDI Port:"), this), 0, 0);
    top->addWidget(portList_, 0, 1);
    auto* bankLabel = new QLabel(QStringLiteral("Bank:"), this);
    SetControlId(bankLabel, IDC_BANK_LABEL);
    bankEdit_ = new QLineEdit(this);
    bankEdit_->setMaximumWidth(60);
    SetControlId(bankEdit_, IDC_BANK);
    bankScroll_ = new QScrollBar(Qt::Vertical, this);
    // Three positions with the value kept in the middle, so that there is always room for one step
    // either way.
    bankScroll_->setRange(0, 2);
    bankScroll_->setValue(1);
    bankScroll_->setFixedHeight(bankEdit_->sizeHint().height());
    SetControlId(bankScroll_, IDC_BANK_SCROLL);
    auto* all = new QCheckBox(QStringLiteral("All"), this);
    SetControlId(all, IDC_ALL_BANKS);
    auto* bankRow = new QHBoxLayout;
    bankRow->addWidget(bankLabel);
    bankRow->addWidget(bankEdit_);
    bankRow->addWidget(bankScroll_);
    bankRow->addWidget(all);
    bankRow->addStretch();
    top->addLayout(bankRow, 0, 2);

    instruments_ = new QComboBox(this);
    drums_ = new QComboBox(this);
    SetControlId(instruments_, IDC_INSTRUMENTS);
    SetControlId(drums_, IDC_DRUMS);
    top->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 1, 0);
    top->addWidget(instruments_, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Drum Kit:"), this), 2, 0);
    top->addWidget(drums_, 2, 1);

    // One column per channel: melodic above, drums below.
    auto* channels = new QGridLayout;
    channels->addWidget(new QLabel(QStringLiteral("Instruments"), this), 1, 0);
    channels->addWidget(new QLabel(QStringLiteral("Drums"), this), 2, 0);
    for (int k = 0; k < kChannels; ++k) {
        channels->addWidget(new QLabel(QString::number(k + 1), this), 0, k + 1, Qt::AlignHCenter);
        auto* melodic = new QRadioButton(this);
        auto* drum = new QRadioButton(this);
        // Each channel needs its own group. Radio buttons with a common parent otherwise exclude
        // one another, and only one of all 32 could be checked.
        auto* group = new QButtonGroup(this);
        group->addButton(melodic);
        group->addButton(drum);
        // Ids run in pairs per channel, melodic then drum: k = 9 gives IDC_MELODIC + 18 and + 19.
        // ShowSettings and accept rely on this layout.
        SetControlId(melodic, IDC_MELODIC + 2 * k);
        SetControlId(drum, IDC_MELODIC + 2 * k + 1);
        channels->addWidget(melodic, 1, k + 1, Qt::AlignHCenter);
        channels->addWidget(drum, 2, k + 1, Qt::AlignHCenter);
    }
    layout->addLayout(channels);

    auto* custom = new QGroupBox(QStringLiteral("Custom Instrument Names"), this);
    auto* customRow = new QHBoxLayout(custom);
    auto* save = new QPushButton(QStringLiteral("&Save"), custom);
    auto* load = new QPushButton(QStringLiteral("&Load"), custom);
    auto* edit = new QPushButton(QStringLiteral("&Edit"), custom);
    for (QPushButton* b : {save, load, edit}) {
        // Keeps Enter in a field from pressing one of these buttons.
        b->setAutoDefault(false);
        customRow->addWidget(b);
    }
    SetControlId(save, IDC_SAVE);
    SetControlId(load, IDC_LOAD);
    SetControlId(edit, IDC_EDIT);
    layout->addWidget(custom);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);

    // The ports: "All devices" first when several are chosen, then a letter per chosen port.
    int chosen = 0;
    // Counted first, because the entry for all devices must come before the single ports.
    for (const CMidiOutDevice& d : ports_)
        chosen += d.IsInPortMask(selectedMask) ? 1 : 0;
    if (chosen > 1)
        portList_->addItem(QString::fromStdString(platform::LoadString(kIdsAllDevices)), -1);
    // The item data is the port number, which is used later as an index into ports_.
    for (const CMidiOutDevice& d : ports_)
        if (d.IsInPortMask(selectedMask))
            portList_->addItem(QString(QChar('A' + d.GetPortNumber())), d.GetPortNumber());
    // The first entry that names a real port supplies the values shown while all ports are chosen;
    // the entry with -1 is skipped.
    for (int i = 0; i < portList_->count(); ++i) {
        const int data = portList_->itemData(i).toInt();
        if (data >= 0 && size_t(data) < ports_.size()) {
            firstPort_ = data;
            break;
        }
    }
    if (portList_->count() > 0) {
        portList_->setCurrentIndex(0);
        port_ = portList_->itemData(0).toInt();
        // From here on port_ has one value for all ports, -1, whichever form the entry had.
        if (port_ > kMaxPortData)
            port_ = -1;
    }
    // Must come before ShowSettings: with all ports chosen it sets bank_ to -1, which ShowSettings
    // reads.
    UpdateBankControls();
    // The lists are filled in scheme order, so an instrument index is the scheme itself and a drum
    // index the scheme less 6. ShowSettings needs the entries to select from.
    for (int s = 0; s < kFirstDrumScheme; ++s)
        instruments_->addItem(QString::fromStdString(GetNamingSchemeCaption(s)));
    for (int s = kFirstDrumScheme; s < kNamingSchemeCount; ++s)
        drums_->addItem(QString::fromStdString(GetNamingSchemeCaption(s)));
    ShowSettings();

    // Connected last, so that filling the lists above does not run the handlers on a half built
    // dialog.
    connect(portList_, &QComboBox::currentIndexChanged, this, [this] { OnPortChange(); });
    connect(all, &QCheckBox::clicked, this, [this] { OnAllBanks(); });
    connect(bankScroll_, &QScrollBar::actionTriggered, this, [this](int action) {
        // The bar only counts steps: it goes back to its middle after each.
        if (action == QAbstractSlider::SliderSingleStepSub)
            QMetaObject::invokeMethod(
                this, [this] { OnBankStep(1); }, Qt::QueuedConnection);
        else if (action == QAbstractSlider::SliderSingleStepAdd)
            QMetaObject::invokeMethod(
                this, [this] { OnBankStep(-1); }, Qt::QueuedConnection);
    });
    connect(bankScroll_, &QScrollBar::valueChanged, this, [this] {
        // Without the blocker, putting the value back would send valueChanged again.
        const QSignalBlocker block(bankScroll_);
        bankScroll_->setValue(1);
    });
    connect(bankEdit_, &QLineEdit::textEdited, this, [this] { OnBankEdited(); });
    connect(bankEdit_, &QLineEdit::editingFinished, this, [this] { OnBankEditDone(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveNames(); });
    connect(load, &QPushButton::clicked, this, [this] { OnLoadNames(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEditNames(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CInstrumentSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInstrumentSettingsDialog::reject);
}

// While all ports are chosen, the first real one stands for them on screen.
int CInstrumentSettingsDialog::ShownPort() const {
    return port_ == -1 ? firstPort_ : port_;
}

// Brings the bank controls in line with port_ and bank_. All ports together allow only all banks,
// so bank_ is forced to -1 and the check box is disabled; a single bank can be chosen only for a
// single port.
void CInstrumentSettingsDialog::UpdateBankControls() {
    if (port_ == -1)
        bank_ = -1;
    EnableDlgItem(IDC_ALL_BANKS, port_ != -1);
    EnableDlgItem(IDC_BANK_LABEL, port_ != -1);
    CheckDlgButton(IDC_ALL_BANKS, bank_ == -1 ? 1 : 0);
    EnableDlgItem(IDC_BANK, bank_ != -1);
    EnableDlgItem(IDC_BANK_SCROLL, bank_ != -1);
    // Also the text OnBankEdited goes back to after a wrong key. Setting it from code sends no
    // textEdited, so the handler does not run.
    lastBankText_ = bank_ == -1 ? QString() : QString::number(bank_);
    bankEdit_->setText(lastBankText_);
}

// Loads the fields from the bank shown, or from the first bank when all are chosen. A bank the
// port does not have yet leaves the fields alone, so stepping past the last one keeps the previous
// bank's values as a starting point.
void CInstrumentSettingsDialog::ShowSettings() {
    const int p = ShownPort();
    if (p >= 0 && size_t(p) < ports_.size()) {
        const auto& groups = ports_[size_t(p)].Groups();
        if (bank_ < int(groups.size())) {
            const TMidiChannelGroup& g = groups[size_t(std::max(bank_, 0))];
            instrumentScheme_ = g.first;
            drumScheme_ = g.second;
            percussion_ = g.percussionMask;
        }
    }
    instruments_->setCurrentIndex(instrumentScheme_);
    // The drum list starts at scheme 6, so scheme 7 is its entry 1.
    drums_->setCurrentIndex(drumScheme_ - kFirstDrumScheme);
    for (int k = 0; k < kChannels; ++k) {
        // Bit k belongs to the channel labelled k + 1: a mask of 0x0200 has bit 9 set and marks
        // channel 10 as drums.
        const bool drum = (percussion_ >> k) & 1;
        // Checking one button of the pair clears the other through their group.
        CheckDlgButton(IDC_MELODIC + 2 * k + (drum ? 1 : 0), 1);
    }
}

// Changing the port goes back to all banks and drops settings that were not confirmed with OK,
// because ShowSettings reloads the fields from the new port.
void CInstrumentSettingsDialog::OnPortChange() {
    const int index = portList_->currentIndex();
    port_ = index < 0 ? -1 : portList_->itemData(index).toInt();
    if (port_ > kMaxPortData)
        port_ = -1;
    bank_ = -1;
    UpdateBankControls();
    ShowSettings();
}

// Clearing the box starts at bank 0.
void CInstrumentSettingsDialog::OnAllBanks() {
    bank_ = IsDlgButtonChecked(IDC_ALL_BANKS) ? -1 : 0;
    ShowSettings();
    UpdateBankControls();
}

void CInstrumentSettingsDialog::OnBankStep(int delta) {
    // A queued step can arrive after all banks were chosen; there is then no number to change.
    if (bank_ < 0)
        return;
    bank_ = std::clamp(bank_ + delta, 0, kMaxBank);
    ShowSettings();
    UpdateBankControls();
}

// Checks the text after each keystroke. An empty field counts as wrong too, so deleting the last
// digit brings it back, selected, and the next digit typed replaces it.
void CInstrumentSettingsDialog::OnBankEdited() {
    const QString text = bankEdit_->text();
    const bool digits = !text.isEmpty() &&
                        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    if (digits) {
        lastBankText_ = text;
        return;
    }
    bankEdit_->setText(lastBankText_);
    platform::Ui().Beep();
    bankEdit_->selectAll();
}

// Takes the number over when the field is left or Enter is pressed, and reloads the fields for
// that bank.
void CInstrumentSettingsDialog::OnBankEditDone() {
    if (bank_ < 0 || !bankEdit_->isEnabled())
        return;
    OnBankEdited();
    bool ok = false;
    // Typed numbers stop where the scroll bar does.
    const long long typed = lastBankText_.toLongLong(&ok);
    // Text too long for the conversion, such as 30 digits, keeps the current bank. Otherwise the
    // number is clamped, and UpdateBankControls writes it back in plain form, so "007" reads "7".
    bank_ = ok ? int(std::clamp<long long>(typed, 0, kMaxBank)) : bank_;
    ShowSettings();
    UpdateBankControls();
}

// The one place where the ports change. The values shown go to the chosen port and bank, or to
// every listed port and to each of its banks when all are chosen.
void CInstrumentSettingsDialog::accept() {
    uint16_t percussion = 0;
    // A channel counts as percussion when its melodic button is not checked; channel 10 alone
    // gives the mask 0x0200.
    for (int k = 0; k < kChannels; ++k)
        if (!IsDlgButtonChecked(IDC_MELODIC + 2 * k))
            percussion = uint16_t(percussion | 1u << k);
    const TMidiChannelGroup values{instruments_->currentIndex(), drums_->currentIndex() + kFirstDrumScheme,
                                   percussion};
    std::vector<int> targets;
    if (port_ == -1) {
        for (int i = 0; i < portList_->count(); ++i) {
            const int data = portList_->itemData(i).toInt();
            // The entry for all devices turns into the first real port, which is then written
            // twice with the same values.
            targets.push_back(data < 0 || data > kMaxPortData ? firstPort_ : data);
        }
    } else {
        targets.push_back(port_);
    }
    for (int p : targets) {
        // A port number without an entry in ports_ is passed over.
        if (p < 0 || size_t(p) >= ports_.size())
            continue;
        auto& groups = ports_[size_t(p)].Groups();
        if (bank_ == -1) {
            // Only banks that already exist are overwritten; none are added.
            for (TMidiChannelGroup& g : groups)
                g = values;
        } else {
            // Banks skipped on the way get default settings: with one bank present, writing bank 3
            // makes four, and banks 1 and 2 hold defaults.
            if (groups.size() < size_t(bank_) + 1)
                groups.resize(size_t(bank_) + 1, TMidiChannelGroup{});
            groups[size_t(bank_)] = values;
        }
    }
    platform::Dialog::accept();
}

// Writes the program-wide custom names, whichever schemes the two lists show at the moment.
void CInstrumentSettingsDialog::OnSaveNames() {
    platform::FileDialogRequest request = NamesFileRequest(true);
    const std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return;
    const std::string path = WithExtension(chosen.front());
    if (!WriteCustomNamesFile(kCustomInstrumentScheme, kCustomDrumScheme, path))
        platform::Ui().MessageBox(platform::FormatString(kIdsCannotSave, {path}), "", platform::MB_OK);
}

// The loaded names replace the program-wide ones at once, so a later Cancel of the dialog does not
// bring the old ones back.
void CInstrumentSettingsDialog::OnLoadNames() {
    platform::FileDialogRequest request = NamesFileRequest(false);
    const std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return;
    if (!ReadCustomNamesFile(chosen.front()))
        platform::Ui().MessageBox(platform::FormatString(kIdsCannotLoad, {chosen.front()}), "",
                                  platform::MB_OK);
    // Either way the lists name the custom schemes; the banks take them only on OK.
    instruments_->setCurrentIndex(kCustomInstrumentScheme);
    drums_->setCurrentIndex(kCustomDrumScheme - kFirstDrumScheme);
}

// The names dialog stores its own result on OK, so the return value of exec is not needed.
void CInstrumentSettingsDialog::OnEditNames() {
    CInstrumentSettingsDialogCustom dialog(this);
    dialog.exec();
}

// --- the custom names dialog ---------------------------------------------------------------------------

CInstrumentSettingsDialogCustom::CInstrumentSettingsDialogCustom(QWidget* parent) : platform::Dialog(parent) {
    setWindowTitle(QStringLiteral("Custom Instrument Names"));
    // Works on a copy, index 0 for instruments and 1 for drums, matching the tab numbers; Cancel
    // just drops it.
    for (int i = 0; i < kCustomNameCount; ++i) {
        names_[0][size_t(i)] = GetInstrumentName(i, kCustomInstrumentScheme);
        names_[1][size_t(i)] = GetInstrumentOrDrumName(i, kCustomDrumScheme);
    }
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabBar(this);
    tabs_->addTab(QString::fromStdString(platform::LoadString(kIdsInstrumentsTab)));
    tabs_->addTab(QString::fromStdString(platform::LoadString(kIdsDrumsTab)));
    SetControlId(tabs_, IDC_TABS);
    layout->addWidget(tabs_);
    layout->addWidget(new QLabel(QStringLiteral("No\tName"), this));
    list_ = new QListWidget(this);
    list_->setMinimumSize(260, 300);
    SetControlId(list_, IDC_NAMES);
    layout->addWidget(list_);
    // A child of the viewport, so that it lies over the rows and can be placed with the
    // coordinates visualItemRect gives.
    editor_ = new QLineEdit(list_->viewport());
    editor_->hide();
    editor_->installEventFilter(this);
    SetControlId(editor_, IDC_NAME_EDIT);
    auto* row = new QHBoxLayout;
    auto* edit = new QPushButton(QStringLiteral("&Edit"), this);
    auto* clear = new QPushButton(QStringLiteral("&Clear"), this);
    auto* clearAll = new QPushButton(QStringLiteral("Clear &All"), this);
    for (QPushButton* b : {edit, clear, clearAll}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    SetControlId(edit, IDC_EDIT);
    SetControlId(clear, IDC_CLEAR);
    SetControlId(clearAll, IDC_CLEAR_ALL);
    layout->addLayout(row);
    auto* takeRow = new QHBoxLayout;
    auto* take = new QPushButton(QStringLiteral("&Take names from:"), this);
    take->setAutoDefault(false);
    takeFrom_ = new QComboBox(this);
    SetControlId(take, IDC_TAKE);
    SetControlId(takeFrom_, IDC_TAKE_FROM);
    takeRow->addWidget(take);
    takeRow->addWidget(takeFrom_);
    layout->addLayout(takeRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    list_->installEventFilter(this);

    // Filled before the signals are connected, which is why UpdateButtons is called by hand.
    FillList();
    UpdateButtons();
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { SetTab(tab); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { BeginEdit(); });
    connect(edit, &QPushButton::clicked, this, [this] { BeginEdit(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(clearAll, &QPushButton::clicked, this, [this] { OnClearAll(); });
    connect(take, &QPushButton::clicked, this, [this] { OnTakeNames(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CInstrumentSettingsDialogCustom::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInstrumentSettingsDialogCustom::reject);
}

// Does nothing while a name is being edited, since the edit belongs to a row of the current tab.
void CInstrumentSettingsDialogCustom::SetTab(int tab) {
    if (editing_)
        return;
    // Keeps the number to 0 or 1, the two valid indexes of names_.
    tab_ = tab & 1;
    if (tabs_->currentIndex() != tab_) {
        // Moving the tab bar from here would otherwise call SetTab again through currentChanged.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(tab_);
    }
    FillList();
}

// Rebuilds the list and the scheme choice for the current tab. The selected row and the first
// visible row are noted beforehand and restored afterwards, because clear() loses both.
void CInstrumentSettingsDialogCustom::FillList() {
    const int selected = list_->currentRow();
    const int top = list_->count() ? list_->indexAt(QPoint(1, 1)).row() : 0;
    {
        const QSignalBlocker block(list_);
        list_->clear();
        for (int i = 0; i < kCustomNameCount; ++i)
            list_->addItem(QStringLiteral("%1\t%2").arg(i + 1).arg(
                QString::fromStdString(names_[size_t(tab_)][size_t(i)])));
        if (top > 0)
            list_->scrollToItem(list_->item(top), QAbstractItemView::PositionAtTop);
        if (selected >= 0)
            list_->setCurrentRow(selected);
    }
    // The position in the scheme list survives a change of tab: entry 1 is scheme 1 for
    // instruments and scheme 7 for drums. On the first call there is no current entry, and 0 is
    // taken.
    const int position = std::max(takeFrom_->currentIndex(), 0);
    takeFrom_->clear();
    const int first = tab_ == 0 ? 0 : kFirstDrumScheme;
    // Each tab has six schemes, so kFirstDrumScheme serves here as the count as well.
    for (int s = first; s < first + kFirstDrumScheme; ++s)
        takeFrom_->addItem(QString::fromStdString(GetNamingSchemeCaption(s)));
    takeFrom_->setCurrentIndex(position);
    UpdateButtons();
}

// Must run after every change of editing_ or of the selection. Only Edit and Clear need a selected
// row; the rest depend on editing alone.
void CInstrumentSettingsDialogCustom::UpdateButtons() {
    const bool rowSelected = list_->currentRow() >= 0 && !list_->selectedItems().isEmpty();
    EnableDlgItem(IDC_EDIT, rowSelected && !editing_);
    EnableDlgItem(IDC_CLEAR, rowSelected && !editing_);
    for (int id : {int(IDC_CLEAR_ALL), int(IDC_TABS), int(IDC_TAKE), int(IDC_TAKE_FROM)})
        EnableDlgItem(id, !editing_);
}

// Places the editor over the current row, centred on its height, with the stored name as its text.
// A call while an edit is open is ignored.
void CInstrumentSettingsDialogCustom::BeginEdit() {
    const int row = list_->currentRow();
    if (row < 0 || editing_)
        return;
    const QRect rect = list_->visualItemRect(list_->item(row));
    editor_->resize(list_->viewport()->width(), editor_->sizeHint().height());
    editor_->move(0, rect.center().y() - editor_->height() / 2);
    editor_->setText(QString::fromStdString(names_[size_t(tab_)][size_t(row)]));
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
    list_->setEnabled(false);
    editing_ = true;
    UpdateButtons();
}

// Closes the open edit; with `commit` the text goes into the dialog's copy and into the visible
// row, not yet into the program-wide names.
void CInstrumentSettingsDialogCustom::EndEdit(bool commit) {
    if (!editing_)
        return;
    const int row = list_->currentRow();
    if (commit && row >= 0) {
        names_[size_t(tab_)][size_t(row)] = editor_->text().toStdString();
        list_->item(row)->setText(QStringLiteral("%1\t%2").arg(row + 1).arg(editor_->text()));
    }
    editor_->hide();
    list_->setEnabled(true);
    // Focus can return only after the list is enabled again, as a disabled widget does not accept
    // it.
    list_->setFocus();
    // Cleared before UpdateButtons, which reads it.
    editing_ = false;
    UpdateButtons();
}

// Enter on the list starts an edit and is consumed, so it does not travel on to the dialog. Up and
// down in the editor keep the text and go on to the neighbouring row.
bool CInstrumentSettingsDialogCustom::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return platform::Dialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == list_ && !editing_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        BeginEdit();
        return true;
    }
    if (watched == editor_ && editing_ && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int row = list_->currentRow();
        const int next = row + (key == Qt::Key_Up ? -1 : 1);
        // The open edit must end first, because BeginEdit refuses to start while editing_ is set.
        // Past the first or last row the edit ends and no new one begins.
        EndEdit(true);
        if (next >= 0 && next < list_->count()) {
            list_->setCurrentRow(next);
            BeginEdit();
        }
        return true;
    }
    return platform::Dialog::eventFilter(watched, event);
}

void CInstrumentSettingsDialogCustom::OnClear() {
    const int row = list_->currentRow();
    if (row < 0 || editing_)
        return;
    names_[size_t(tab_)][size_t(row)].clear();
    // Updates this one row in place, so the list keeps its scroll position and selection without a
    // refill.
    list_->item(row)->setText(QStringLiteral("%1\t").arg(row + 1));
}

// Empties the names of the current tab only; the other tab's copy stays.
void CInstrumentSettingsDialogCustom::OnClearAll() {
    if (editing_)
        return;
    for (std::string& name : names_[size_t(tab_)])
        name.clear();
    FillList();
}

// Overwrites the current tab with the names of the chosen scheme. Entry 1 on the drum tab means
// scheme 7. The last entry is the custom scheme, which reads the program-wide names and so takes
// back the changes made to this tab since the dialog opened.
void CInstrumentSettingsDialogCustom::OnTakeNames() {
    if (editing_)
        return;
    const int p = std::max(takeFrom_->currentIndex(), 0);
    for (int i = 0; i < kCustomNameCount; ++i)
        names_[size_t(tab_)][size_t(i)] =
            tab_ == 0 ? GetInstrumentName(i, p) : GetInstrumentOrDrumName(i, p + kFirstDrumScheme);
    FillList();
}

void CInstrumentSettingsDialogCustom::accept() {
    // Enter while a row is edited ends that edit and keeps the dialog open.
    if (editing_) {
        EndEdit(true);
        return;
    }
    // Both tabs are stored, whichever is shown. The names change in memory only; the file is
    // written by Save in the settings dialog.
    for (int i = 0; i < kCustomNameCount; ++i) {
        SetCustomInstrumentName(i, names_[0][size_t(i)]);
        SetCustomDrumName(i, names_[1][size_t(i)]);
    }
    platform::Dialog::accept();
}

// During an edit, Cancel or Escape drops only the text being typed and keeps the dialog open; a
// second one closes it and discards the copy.
void CInstrumentSettingsDialogCustom::reject() {
    if (editing_) {
        EndEdit(false);
        return;
    }
    platform::Dialog::reject();
}
