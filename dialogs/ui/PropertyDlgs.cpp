/*
 * Holds a set of property dialogs that share one pattern: the caller fills the public values,
 * OnInitDialog copies them into the controls, and OnOK reads the controls back. A false result
 * from OnOK refuses the input, which happens where a typed count is out of range. Back to default
 * moves the controls in the open dialog, while Reset changes the stored or remembered default and
 * leaves the controls alone. The note dialog shares one set of controls among several tabs and
 * keeps the state of the hidden ones aside.
 */
#include "dialogs/ui/PropertyDlgs.h"

#include "dialogs/ui/SpinArrows.h"
#include "platform/StringTable.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr unsigned kIdsNone = 63507;
constexpr unsigned kIdsTurnAccidentals = 52038;
constexpr unsigned kIdsMordentAccidental = 52039;

// Gives the control its id and returns it with its own type, so creation, numbering and adding to
// a layout fit into one expression.
template <class T> T* Add(platform::Dialog& dialog, int id, T* control) {
    dialog.SetControlId(control, id);
    return control;
}

// Wide enough for five digits in the current font, plus 12 pixels for the frame.
QLineEdit* ReadOnlyNumber(platform::Dialog& dialog, int id) {
    auto* edit = Add(dialog, id, new QLineEdit(&dialog));
    edit->setReadOnly(true);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    return edit;
}

// The order of the items matters: callers store the index of the chosen item as the value.
QComboBox* ComboOf(platform::Dialog& dialog, int id, std::initializer_list<const char*> items) {
    auto* box = Add(dialog, id, new QComboBox(&dialog));
    for (const char* item : items)
        box->addItem(QObject::tr(item));
    return box;
}

// An id without a control is passed over.
void Show(platform::Dialog& dialog, int id, bool show) {
    if (QWidget* control = dialog.GetDlgItem(id))
        control->setVisible(show);
}

} // namespace

// --- value properties --------------------------------------------------------------------------------------

CDynaChunkPropDlg::CDynaChunkPropDlg(QWidget* parent) : CScoreDialog(parent) {
    auto* grid = new QGridLayout;
    int row = 0;
    // Builds the same row twice, the first value above the second. Labels stay blank here because
    // their texts come with the values in OnInitDialog.
    for (bool first : {true, false}) {
        grid->addWidget(Add(*this, first ? IDC_FIRST_LABEL : IDC_SECOND_LABEL, new QLabel(this)), row, 0);
        auto* slider =
            Add(*this, first ? IDC_FIRST_SLIDER : IDC_SECOND_SLIDER, new QSlider(Qt::Horizontal, this));
        slider->setMinimumWidth(200);
        grid->addWidget(slider, row, 1);
        grid->addWidget(ReadOnlyNumber(*this, first ? IDC_FIRST_EDIT : IDC_SECOND_EDIT), row, 2);
        connect(slider, &QSlider::valueChanged, this,
                [this, first](int position) { OnSlider(first, position); });
        ++row;
    }
    grid->addWidget(Add(*this, IDC_NONE, new QCheckBox(this)), row++, 1);
    auto* name = new QLabel(tr("Uncommon name:\n (leave empty for default)"), this);
    grid->addWidget(Add(*this, IDC_NAME_LABEL, name), row, 0);
    grid->addWidget(Add(*this, IDC_NAME, new QLineEdit(this)), row++, 1, 1, 2);
    auto* back = Add(*this, IDC_BACK_TO_DEFAULT, new QPushButton(tr("Back to default"), this));
    auto* reset = Add(*this, IDC_RESET, new QPushButton(tr("Reset Defaults"), this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(Add(*this, IDC_APPLY_ALL, new QCheckBox(this)));
    layout->addWidget(
        Add(*this, IDC_FUTURE, new QCheckBox(tr("Apply these settings in for all future files?"), this)));
    layout->addWidget(reset, 0, Qt::AlignLeft);
    AddOkCancel(layout);
    connect(back, &QPushButton::clicked, this, &CDynaChunkPropDlg::OnBackToDefault);
    connect(reset, &QPushButton::clicked, this, &CDynaChunkPropDlg::OnResetDefaults);
    // Qt emits clicked for the user's click but not for setChecked, so OnInitDialog and
    // OnBackToDefault call OnNone themselves after setting the box.
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_NONE)), &QCheckBox::clicked, this,
            &CDynaChunkPropDlg::OnNone);
}

QSlider* CDynaChunkPropDlg::Slider(bool first) const {
    return static_cast<QSlider*>(GetDlgItem(first ? IDC_FIRST_SLIDER : IDC_SECOND_SLIDER));
}

// v refers to values itself, not to a copy, so anything that calls ShowValues here writes into the
// data still being read.
void CDynaChunkPropDlg::OnInitDialog() {
    const CValueProperties& v = values;
    setWindowTitle(QString::fromStdString(v.caption));
    SetDlgItemText(IDC_FIRST_LABEL, v.firstLabel);
    SetDlgItemText(IDC_SECOND_LABEL, v.secondLabel);
    SetDlgItemText(IDC_APPLY_ALL, v.applyAllText);
    SetDlgItemText(IDC_NONE, v.noneText.empty() ? platform::LoadString(kIdsNone) : v.noneText);
    SetDlgItemText(IDC_NAME, v.name);
    for (bool first : {true, false}) {
        QSlider* slider = Slider(first);
        // Without the blocker, setting the first slider would run OnSlider, and ShowValues would
        // overwrite secondValue with the second slider's old position before it had been used.
        const QSignalBlocker quiet(slider);
        // The range must come first: a slider cuts a new value to the range it has at that moment.
        slider->setRange(v.minimum, v.maximum);
        slider->setValue(first ? v.firstValue : v.secondValue);
    }
    CheckDlgButton(IDC_NONE, v.none);
    CheckDlgButton(IDC_APPLY_ALL, v.applyToAll);
    CheckDlgButton(IDC_FUTURE, v.futureFiles);
    Show(*this, IDC_NONE, !v.hideNone);
    for (int id : {IDC_FIRST_LABEL, IDC_FIRST_SLIDER, IDC_FIRST_EDIT})
        Show(*this, id, !v.hideFirst);
    for (int id : {IDC_SECOND_LABEL, IDC_SECOND_SLIDER, IDC_SECOND_EDIT})
        Show(*this, id, !v.hideSecond);
    Show(*this, IDC_NAME, v.showName);
    Show(*this, IDC_NAME_LABEL, v.showName);
    Show(*this, IDC_APPLY_ALL, v.showApplyAll);
    Show(*this, IDC_FUTURE, v.showFuture);
    Show(*this, IDC_RESET, v.showReset);
    ShowValues();
    OnNone();
}

// The sliders are the source: their positions go to values and from there to the read-only
// numbers. A value outside the range has therefore already been cut to it once the dialog is open.
void CDynaChunkPropDlg::ShowValues() {
    values.firstValue = Slider(true)->value();
    values.secondValue = Slider(false)->value();
    SetDlgItemText(IDC_FIRST_EDIT, std::to_string(values.firstValue));
    SetDlgItemText(IDC_SECOND_EDIT, std::to_string(values.secondValue));
}

// Keeps the two values in their required order by pulling the other slider along. low is the first
// value and high the second, whichever was moved. With firstAtMostSecond, moving the first to 70
// while the second is at 50 sets the second to 70; with firstAtLeastSecond, moving the second to
// 80 while the first is at 50 sets the first to 80.
void CDynaChunkPropDlg::OnSlider(bool first, int position) {
    QSlider* other = Slider(!first);
    const int mine = position;
    const int theirs = other->value();
    const int low = first ? mine : theirs;
    const int high = first ? theirs : mine;
    if ((values.firstAtMostSecond && low > high) || (values.firstAtLeastSecond && low < high)) {
        // The blocker keeps this correction from calling OnSlider again for the other slider.
        const QSignalBlocker quiet(other);
        other->setValue(mine);
    }
    ShowValues();
}

void CDynaChunkPropDlg::OnBackToDefault() {
    for (bool first : {true, false}) {
        // Signals are blocked so that the order rule in OnSlider does not move one slider while
        // the pair is only half set.
        const QSignalBlocker quiet(Slider(first));
        Slider(first)->setValue(first ? values.firstDefault : values.secondDefault);
    }
    if (!values.hideNone)
        CheckDlgButton(IDC_NONE, values.noneDefault);
    ShowValues();
    OnNone();
}

// Replaces the defaults in values with the factory ones and leaves the sliders where they are; a
// later Back to default then uses the new defaults. resetPressed tells the caller that this
// happened.
void CDynaChunkPropDlg::OnResetDefaults() {
    values.firstDefault = values.firstFactory;
    values.secondDefault = values.secondFactory;
    values.resetPressed = true;
    if (!values.hideNone)
        values.noneDefault = values.noneFactory;
}

void CDynaChunkPropDlg::OnNone() {
    // "None" stands for the value the visible slider would set: the first, or the second when the first is
    // hidden (the slur's extension, the tempo mark's tempo).
    const bool none = !values.hideNone && IsDlgButtonChecked(IDC_NONE);
    // With both values shown, a ticked None disables the first slider and leaves the second
    // usable. With the first hidden, it disables the second. When the None box is hidden its tick
    // is ignored and both sliders stay enabled.
    const bool first = !values.hideFirst;
    Slider(first)->setEnabled(!none);
    Slider(!first)->setEnabled(true);
}

// White space around the name is cut off, so a name of blanks comes back empty, which the label
// describes as the default.
bool CDynaChunkPropDlg::OnOK() {
    ShowValues();
    values.none = IsDlgButtonChecked(IDC_NONE) != 0;
    values.applyToAll = IsDlgButtonChecked(IDC_APPLY_ALL) != 0;
    values.futureFiles = IsDlgButtonChecked(IDC_FUTURE) != 0;
    values.name = QString::fromStdString(GetDlgItemText(IDC_NAME)).trimmed().toStdString();
    return true;
}

// --- note and rest properties ------------------------------------------------------------------------------

namespace {
struct TabTexts {
    const char* title;
    const char* description;
    const char* dontUse;
    const char* applyAll;
};
// Indexed by the amount constants of CNoteProperties, like state_, kLow, kHigh, kSettings and
// kFactory, so the order here must stay the same as theirs.
constexpr TabTexts kTabTexts[CNoteProperties::kAmounts] = {
    {"Staccato", "Shorten note duration of associated note.", "Do not shorten note duration.",
     "Apply these setting to all staccatos."},
    {"Tenuto", "Lengthen note duration of associated note.", "Do not lengthen note duration.",
     "Apply these setting to all tenutos."},
    {"Fermata", "Reduce tempo for the duration of associated note.", "Do not reduce tempo.",
     "Apply these setting to all fermatas."},
    {"Accents", "Increase velocity of associated note.", "Do not increase velocity.",
     "Apply these setting to all accents."},
};
// Tenuto and accent amounts are kept less 100.
int Offset(int kind) {
    // A stored tenuto amount of 20 is shown as 120. Loading adds the offset and saving takes it
    // off again.
    return kind == CNoteProperties::kTenuto || kind == CNoteProperties::kAccents ? 100 : 0;
}
} // namespace

int CStemPropDlg::AccidentalIndex(uint8_t code) {
    return CNoteProperties::AccidentalIndex(code);
}

uint8_t CStemPropDlg::AccidentalCode(int index) {
    return CNoteProperties::AccidentalCode(index);
}

CStemPropDlg::CStemPropDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Properties"));
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(tr("Duration:"), this), 0, 0);
    top->addWidget(ComboOf(*this, IDC_DURATION,
                           {"Double", "Whole", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"}),
                   0, 1);
    top->addWidget(new QLabel(tr("Dots:"), this), 0, 2);
    top->addWidget(ComboOf(*this, IDC_DOTS, {"None", "1", "2", "3", "4", "5", "6"}), 0, 3);
    top->addWidget(Add(*this, IDC_HALF_BEAM_LABEL, new QLabel(tr("Default half-beam direction:"), this)), 1,
                   0);
    top->addWidget(ComboOf(*this, IDC_HALF_BEAM, {"Left beam", "Right Beam"}), 1, 1);
    top->addWidget(Add(*this, IDC_HEAD_LABEL, new QLabel(tr("Note head type:"), this)), 2, 0);
    top->addWidget(
        ComboOf(*this, IDC_HEAD,
                {"Default", "Full triangle", "Empty Triangle", "FullDiamond", "EmptyDiamond", "X"}),
        2, 1);
    auto* group = Add(*this, IDC_ACCIDENTALS, new QGroupBox(this));
    auto* rows = new QGridLayout(group);
    rows->addWidget(Add(*this, IDC_UPPER_LABEL, new QLabel(tr("Up:"), group)), 0, 0);
    rows->addWidget(ComboOf(*this, IDC_UPPER, {"None", "Sharp", "Flat", "Natural"}), 0, 1);
    rows->addWidget(Add(*this, IDC_LOWER_LABEL, new QLabel(tr("Down:"), group)), 1, 0);
    rows->addWidget(ComboOf(*this, IDC_LOWER, {"None", "Sharp", "Flat", "Natural"}), 1, 1);
    top->addWidget(group, 1, 2, 2, 2);

    tabBar_ = Add(*this, IDC_TABS, new QTabBar(this));
    auto* description = Add(*this, IDC_DESCRIPTION, new QLabel(this));
    auto* slider = Add(*this, IDC_SLIDER, new QSlider(Qt::Horizontal, this));
    slider->setMinimumWidth(200);
    auto* amount = new QHBoxLayout;
    amount->addWidget(slider, 1);
    amount->addWidget(ReadOnlyNumber(*this, IDC_VALUE));
    amount->addWidget(Add(*this, IDC_PERCENT, new QLabel(QStringLiteral("%"), this)));
    auto* page = new QVBoxLayout;
    page->addWidget(description);
    page->addLayout(amount);
    page->addWidget(Add(*this, IDC_DONT_USE, new QCheckBox(this)));
    page->addWidget(Add(*this, IDC_APPLY_ALL, new QCheckBox(this)));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Add(*this, IDC_RESET, new QPushButton(tr("Reset defaults"), this)));
    buttons->addWidget(Add(*this, IDC_BACK_TO_DEFAULT, new QPushButton(tr("Back to default"), this)));
    buttons->addStretch(1);
    page->addLayout(buttons);
    page->addWidget(
        Add(*this, IDC_FUTURE, new QCheckBox(tr("Apply these settings for all future files."), this)));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tabBar_);
    layout->addLayout(page);
    AddOkCancel(layout);

    // QTabBar also emits currentChanged while tabs are added or removed. filling_ keeps those
    // signals from storing and showing a tab before tabs_ and state_ are complete.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int tab) {
        if (!filling_)
            OnTab(tab);
    });
    connect(slider, &QSlider::valueChanged, this, &CStemPropDlg::OnSlider);
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_DONT_USE)), &QCheckBox::clicked, this,
            &CStemPropDlg::OnDontUse);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_RESET)), &QPushButton::clicked, this,
            &CStemPropDlg::OnResetDefaults);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_BACK_TO_DEFAULT)), &QPushButton::clicked, this,
            &CStemPropDlg::OnBackToDefault);
}

// The fermata's slider runs backwards: its position is mirrored within the range, while the number
// beside it shows the real amount.
bool CStemPropDlg::Reversed() const {
    return current_ >= 0 && tabs_[size_t(current_)] == CNoteProperties::kFermata;
}

// Rebuilds the tabs from the values, so it can run again on the same dialog. Which tabs exist
// depends on hasStem and hasDuration; whether a tab's controls can be used depends on the
// articulation being present.
void CStemPropDlg::OnInitDialog() {
    const CNoteProperties& v = values;
    filling_ = true;
    while (tabBar_->count() > 0)
        tabBar_->removeTab(0);
    tabs_.clear();
    current_ = -1;
    Show(*this, IDC_HEAD, v.hasNotehead);
    Show(*this, IDC_HEAD_LABEL, v.hasNotehead);
    static_cast<QComboBox*>(GetDlgItem(IDC_HEAD))->setCurrentIndex(v.headShape);
    static_cast<QComboBox*>(GetDlgItem(IDC_HALF_BEAM))->setCurrentIndex(std::clamp(v.halfBeam, 0, 1));
    const auto& a = v.articulations;
    // Amounts without a tab go back as they came.
    const uint8_t bytes[CNoteProperties::kAmounts] = {a[10], a[11], v.fermataAmount, a[12]};
    // The low seven bits of a byte are the amount and the top bit means "don't use". A tenuto byte
    // of 0x94 gives 0x14 = 20, shown as 120, with the box ticked. Kinds that get no tab are
    // unpacked as well, because OnOK packs all of them again.
    for (int kind = 0; kind < CNoteProperties::kAmounts; ++kind)
        state_[kind] =
            Tab{(bytes[kind] & 0x7F) + Offset(kind), (bytes[kind] & 0x80) != 0, false, false, false};
    // tabs_ translates a position in the tab bar into an amount kind, so both must grow together.
    const auto amountTab = [&](int kind, bool present) {
        state_[kind].present = present;
        tabs_.push_back(kind);
        tabBar_->addTab(tr(kTabTexts[kind].title));
    };
    bool halfBeam = false;
    bool group = false;
    if (v.hasStem) {
        halfBeam = v.stemValueCode >= 5;
        EnableDlgItem(IDC_HALF_BEAM, v.halfBeamAllowed);
        // The mordent signs take precedence over the turn. An upper one shows only the Up choice,
        // a lower one without an upper shows only Down, and a turn alone shows both. The group's
        // title follows the same rule: the turn's title appears only when neither mordent is set.
        const bool upper = a[5] != 0, lower = a[6] != 0, turn = a[3] != 0;
        group = upper || lower || turn;
        static_cast<QGroupBox*>(GetDlgItem(IDC_ACCIDENTALS))
            ->setTitle(QString::fromStdString(platform::LoadString(
                turn && !upper && !lower ? kIdsTurnAccidentals : kIdsMordentAccidental)));
        const bool showUpper = upper || (!lower && turn);
        const bool showLower = !upper && (lower || turn);
        for (int id : {IDC_UPPER, IDC_UPPER_LABEL})
            Show(*this, id, showUpper);
        for (int id : {IDC_LOWER, IDC_LOWER_LABEL})
            Show(*this, id, showLower);
        static_cast<QComboBox*>(GetDlgItem(IDC_UPPER))->setCurrentIndex(AccidentalIndex(a[13]));
        static_cast<QComboBox*>(GetDlgItem(IDC_LOWER))->setCurrentIndex(AccidentalIndex(a[14]));
        amountTab(CNoteProperties::kStaccato, a[0] != 0);
        amountTab(CNoteProperties::kTenuto, a[4] != 0);
        amountTab(CNoteProperties::kAccents, a[1] != 0 || a[2] != 0);
    }
    for (int id : {IDC_HALF_BEAM, IDC_HALF_BEAM_LABEL})
        Show(*this, id, halfBeam);
    Show(*this, IDC_ACCIDENTALS, group);
    // Comes after the stem's tabs, so the fermata is the last tab, or the only one when there is
    // no stem.
    if (v.hasDuration) {
        amountTab(CNoteProperties::kFermata, v.fermata);
        static_cast<QComboBox*>(GetDlgItem(IDC_DURATION))->setCurrentIndex(std::clamp(v.durationIndex, 0, 8));
        static_cast<QComboBox*>(GetDlgItem(IDC_DOTS))->setCurrentIndex(std::clamp(v.dots, 0, 6));
    }
    // Opens the first tab whose articulation the note really has, or the leftmost tab if it has
    // none.
    int first = 0;
    for (size_t t = 0; t < tabs_.size(); ++t)
        if (state_[tabs_[t]].present) {
            first = int(t);
            break;
        }
    // Switched off before the tab is selected. If setCurrentIndex changes the tab, OnTab runs, and
    // since current_ is still -1 its StoreTab call does nothing and cannot save leftover control
    // contents.
    filling_ = false;
    if (!tabs_.empty()) {
        tabBar_->setCurrentIndex(first);
        // Set here as well because no signal comes when the wanted tab is already the current one.
        current_ = first;
        ShowTab();
    }
}

// Loads the shared controls from the state of the current tab. filling_ stays on meanwhile,
// because changing the slider's range or value would otherwise make OnSlider write the number.
void CStemPropDlg::ShowTab() {
    if (current_ < 0)
        return;
    const int kind = tabs_[size_t(current_)];
    const Tab& tab = state_[kind];
    filling_ = true;
    SetDlgItemText(IDC_DESCRIPTION, tr(kTabTexts[kind].description).toStdString());
    SetDlgItemText(IDC_DONT_USE, tr(kTabTexts[kind].dontUse).toStdString());
    SetDlgItemText(IDC_APPLY_ALL, tr(kTabTexts[kind].applyAll).toStdString());
    auto* slider = static_cast<QSlider*>(GetDlgItem(IDC_SLIDER));
    slider->setRange(kLow[kind], kHigh[kind]);
    // The clamped number is what StoreTab later reads back, so an amount outside the range is
    // corrected once its tab has been shown. One whose tab was not opened keeps its value.
    const int value = std::clamp(tab.value, kLow[kind], kHigh[kind]);
    // In a range from 10 to 90, a mirrored amount of 30 puts the slider at 10 + 90 - 30 = 70.
    slider->setValue(Reversed() ? kLow[kind] + kHigh[kind] - value : value);
    SetDlgItemText(IDC_VALUE, std::to_string(value));
    CheckDlgButton(IDC_DONT_USE, tab.dontUse);
    CheckDlgButton(IDC_APPLY_ALL, tab.applyAll);
    CheckDlgButton(IDC_FUTURE, tab.future);
    for (int id : {IDC_DESCRIPTION, IDC_SLIDER, IDC_VALUE, IDC_PERCENT, IDC_DONT_USE, IDC_APPLY_ALL,
                   IDC_RESET, IDC_BACK_TO_DEFAULT, IDC_FUTURE})
        EnableDlgItem(id, tab.present);
    filling_ = false;
    // Must follow the loop above, which enables the slider, number and percent sign again; this
    // call disables them if "don't use" is ticked.
    OnDontUse();
}

// Saves the controls before they are used for another tab or the dialog ends. The amount is read
// from the number and not from the slider, whose position may be mirrored.
void CStemPropDlg::StoreTab() {
    if (current_ < 0)
        return;
    Tab& tab = state_[tabs_[size_t(current_)]];
    tab.value = QString::fromStdString(GetDlgItemText(IDC_VALUE)).toInt();
    tab.dontUse = IsDlgButtonChecked(IDC_DONT_USE) != 0;
    tab.applyAll = IsDlgButtonChecked(IDC_APPLY_ALL) != 0;
    tab.future = IsDlgButtonChecked(IDC_FUTURE) != 0;
}

// The order matters: StoreTab writes to the tab named by current_, so it has to run before
// current_ changes, and ShowTab after.
void CStemPropDlg::OnTab(int tab) {
    if (tab < 0 || tab >= int(tabs_.size()))
        return;
    StoreTab();
    current_ = tab;
    // Needed when the call does not come from the tab bar. The blocker prevents a second run
    // through currentChanged.
    if (tabBar_->currentIndex() != tab) {
        const QSignalBlocker quiet(tabBar_);
        tabBar_->setCurrentIndex(tab);
    }
    ShowTab();
}

void CStemPropDlg::OnSlider(int position) {
    if (filling_ || current_ < 0)
        return;
    const int kind = tabs_[size_t(current_)];
    // The same mirroring as in ShowTab, in the other direction: in a range from 10 to 90, position
    // 70 writes 30.
    SetDlgItemText(IDC_VALUE, std::to_string(Reversed() ? kLow[kind] + kHigh[kind] - position : position));
}

// The amount can be changed only if the note has this articulation and "don't use" is not ticked.
// Without a current tab everything here is disabled.
void CStemPropDlg::OnDontUse() {
    const bool present = current_ >= 0 && state_[tabs_[size_t(current_)]].present;
    const bool use = present && !IsDlgButtonChecked(IDC_DONT_USE);
    for (int id : {IDC_SLIDER, IDC_VALUE, IDC_PERCENT})
        EnableDlgItem(id, use);
}

// Writes the factory value to the settings at once, without waiting for OK. The number on the tab
// stays until Back to default reads the setting.
void CStemPropDlg::OnResetDefaults() {
    if (current_ < 0 || !values.settings)
        return;
    const int kind = tabs_[size_t(current_)];
    values.settings->SetSettingInt(kSettings[kind], kFactory[kind]);
}

void CStemPropDlg::OnBackToDefault() {
    if (current_ < 0)
        return;
    const int kind = tabs_[size_t(current_)];
    const int setting = prefs::GetSettingInt(values.settings, kSettings[kind]);
    // Stores the tab first so that ticks made in the other two boxes survive; ShowTab would
    // otherwise put back their older state. The amount and "don't use" are then replaced from the
    // setting, which is packed like the bytes in OnInitDialog.
    StoreTab();
    Tab& tab = state_[kind];
    tab.value = (setting & 0x7F) + Offset(kind);
    tab.dontUse = (setting & 0x80) != 0;
    ShowTab();
}

bool CStemPropDlg::OnOK() {
    // The visible tab exists only in the controls until now. Without this call its latest changes
    // would be missing from the loop below.
    StoreTab();
    CNoteProperties& v = values;
    // The duration index is taken as it is, while the fields below turn "nothing selected" (-1)
    // into the first entry.
    v.durationIndex = static_cast<QComboBox*>(GetDlgItem(IDC_DURATION))->currentIndex();
    v.dots = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_DOTS))->currentIndex(), 0);
    v.headShape = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_HEAD))->currentIndex(), 0);
    v.halfBeam = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_HALF_BEAM))->currentIndex(), 0);
    v.upperAccidental = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_UPPER))->currentIndex(), 0);
    v.lowerAccidental = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_LOWER))->currentIndex(), 0);
    for (int kind = 0; kind < CNoteProperties::kAmounts; ++kind) {
        const Tab& tab = state_[kind];
        // Packs the amount the way OnInitDialog unpacked it: a tenuto of 120 with "don't use"
        // ticked gives 20 | 0x80 = 0x94. The mask keeps the amount from reaching into the flag
        // bit.
        v.amount[size_t(kind)] =
            static_cast<uint8_t>(((tab.value - Offset(kind)) & 0x7F) | (tab.dontUse ? 0x80 : 0));
        v.applyToAll[size_t(kind)] = tab.applyAll;
        v.futureFiles[size_t(kind)] = tab.future;
        // The setting receives the same packed byte as the note, which is the form OnBackToDefault
        // expects.
        if (tab.future && v.settings)
            v.settings->SetSettingInt(kSettings[kind], v.amount[size_t(kind)]);
    }
    return true;
}

// --- symbol properties -------------------------------------------------------------------------------------

namespace {
// The cast is not checked, so the id must belong to a combo box that the dialog's constructor has
// created.
QComboBox* Combo(const platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}
// The box is created as a child of the dialog; a layout that belongs to a group box moves it
// there.
QCheckBox* Check(platform::Dialog& dialog, int id, const char* text) {
    return Add(dialog, id, new QCheckBox(QObject::tr(text), &dialog));
}
} // namespace

CArpeggioPropDlg::CArpeggioPropDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Arpeggio properties"));
    auto* slider = Add(*this, IDC_SLIDER, new QSlider(Qt::Horizontal, this));
    // Five positions: 0 is "Don't play", 2 half and 4 full duration, matching the three captions
    // that are spread out below the slider.
    slider->setRange(0, 4);
    slider->setTickPosition(QSlider::TicksBelow);
    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel(tr("Don't play arpeggio"), this));
    ends->addStretch(1);
    ends->addWidget(new QLabel(tr("Half duration arpeggio"), this));
    ends->addStretch(1);
    ends->addWidget(new QLabel(tr("Full duration arpeggio"), this));
    auto* back = Add(*this, IDC_BACK_TO_DEFAULT, new QPushButton(tr("Back to default"), this));
    auto* reset = Add(*this, IDC_RESET, new QPushButton(tr("Reset Defaults"), this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(slider);
    layout->addLayout(ends);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(Check(*this, IDC_APPLY_ALL, "Apply these settings to all arpeggios"));
    layout->addWidget(Check(*this, IDC_FUTURE, "Apply these settings in for all future files?"));
    layout->addWidget(reset, 0, Qt::AlignLeft);
    AddOkCancel(layout);
    connect(back, &QPushButton::clicked, this, &CArpeggioPropDlg::OnBackToDefault);
    connect(reset, &QPushButton::clicked, this, &CArpeggioPropDlg::OnResetDefaults);
}

void CArpeggioPropDlg::OnInitDialog() {
    static_cast<QSlider*>(GetDlgItem(IDC_SLIDER))->setValue(std::clamp(values.level, 0, 4));
    CheckDlgButton(IDC_APPLY_ALL, values.applyToAll);
    CheckDlgButton(IDC_FUTURE, values.futureFiles);
}

void CArpeggioPropDlg::OnBackToDefault() {
    // The setting stores a kind, not a slider level, so it is converted before it reaches the
    // slider.
    static_cast<QSlider*>(GetDlgItem(IDC_SLIDER))
        ->setValue(CArpeggioProperties::LevelOfKind(prefs::GetSettingInt(values.settings, kSetting)));
}

// Takes effect in the settings immediately, even if the dialog is then cancelled. The slider does
// not move.
void CArpeggioPropDlg::OnResetDefaults() {
    if (values.settings)
        values.settings->SetSettingInt(kSetting, kFactoryKind);
}

// Reports the choices and writes no setting itself, unlike the trill dialog; futureFiles only
// passes on the tick.
bool CArpeggioPropDlg::OnOK() {
    values.level = static_cast<QSlider*>(GetDlgItem(IDC_SLIDER))->value();
    values.applyToAll = IsDlgButtonChecked(IDC_APPLY_ALL) != 0;
    values.futureFiles = IsDlgButtonChecked(IDC_FUTURE) != 0;
    return true;
}

CTrillPropDlg::CTrillPropDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Trill Properties"));
    auto* slider = Add(*this, IDC_SLIDER, new QSlider(Qt::Horizontal, this));
    slider->setRange(1, 32);
    auto* level = new QHBoxLayout;
    level->addWidget(Add(*this, 1186, new QLabel(tr("Permutation Level"), this)));
    level->addWidget(slider, 1);
    level->addWidget(ReadOnlyNumber(*this, IDC_LEVEL));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(level);
    // The five example lines use consecutive ids starting at IDC_EXAMPLE_1, and OnSlider relies on
    // that to fill them.
    for (int k = 0; k < 5; ++k)
        layout->addWidget(Add(*this, IDC_EXAMPLE_1 + k, new QLabel(this)));
    auto* back = Add(*this, IDC_BACK_TO_DEFAULT, new QPushButton(tr("Back to default"), this));
    auto* reset = Add(*this, IDC_RESET, new QPushButton(tr("Reset Defaults"), this));
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(Check(*this, IDC_APPLY_ALL, "Apply this settings to all trills"));
    layout->addWidget(Check(*this, IDC_FUTURE, "Apply these settings in for all future files?"));
    layout->addWidget(reset, 0, Qt::AlignLeft);
    AddOkCancel(layout);
    connect(slider, &QSlider::valueChanged, this, &CTrillPropDlg::OnSlider);
    connect(back, &QPushButton::clicked, this, &CTrillPropDlg::OnBackToDefault);
    connect(reset, &QPushButton::clicked, this, &CTrillPropDlg::OnResetDefaults);
}

void CTrillPropDlg::OnInitDialog() {
    auto* slider = static_cast<QSlider*>(GetDlgItem(IDC_SLIDER));
    slider->setValue(std::clamp(values.level, 1, 32));
    // Called directly because setValue emits no signal when the slider already stands at that
    // value, as with level 1, the lowest. The number and examples would then stay empty.
    OnSlider(slider->value());
    CheckDlgButton(IDC_APPLY_ALL, values.applyToAll);
    CheckDlgButton(IDC_FUTURE, values.futureFiles);
}

// Shows what the level means for five note lengths. Level 5 gives 20, 10, 2 * 3 = 6, 2 * 2 = 4 and
// 2 * 1 = 2 subnotes. Rounding the division up means that even level 1 gives the short notes 2
// subnotes instead of none.
void CTrillPropDlg::OnSlider(int level) {
    SetDlgItemText(IDC_LEVEL, std::to_string(level));
    const auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    const int counts[] = {4 * level, 2 * level, 2 * ceilDiv(level, 2), 2 * ceilDiv(level, 4),
                          2 * ceilDiv(level, 8)};
    static constexpr const char* kNames[] = {"Whole note", "Half note", "Quarter note", "Eighth note",
                                             "16th"};
    for (int k = 0; k < 5; ++k)
        SetDlgItemText(IDC_EXAMPLE_1 + k,
                       tr("%1 will create %2 subnotes.").arg(tr(kNames[k])).arg(counts[k]).toStdString());
}

void CTrillPropDlg::OnBackToDefault() {
    // The level is in the low six bits of the setting. That leaves 0 to 63, so the clamp still has
    // to bring it into the slider's range; 0 becomes 1.
    const int level = prefs::GetSettingInt(values.settings, kSetting) & 0x3F;
    static_cast<QSlider*>(GetDlgItem(IDC_SLIDER))->setValue(std::clamp(level, 1, 32));
}

void CTrillPropDlg::OnResetDefaults() {
    if (values.settings)
        values.settings->SetSettingInt(kSetting, kFactoryLevel);
}

bool CTrillPropDlg::OnOK() {
    values.level = static_cast<QSlider*>(GetDlgItem(IDC_SLIDER))->value();
    values.applyToAll = IsDlgButtonChecked(IDC_APPLY_ALL) != 0;
    values.futureFiles = IsDlgButtonChecked(IDC_FUTURE) != 0;
    // With the box ticked the level becomes the new default, replacing one that Reset may have
    // written earlier in the same dialog. The mask matches the one in OnBackToDefault.
    if (values.futureFiles && values.settings)
        values.settings->SetSettingInt(kSetting, values.level & 0x3F);
    return true;
}

CBarlinePropertiesDlg::CBarlinePropertiesDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Barline Properties"));
    auto* grid = new QGridLayout;
    // The label has an id of its own because it is enabled and disabled together with its combo
    // box.
    grid->addWidget(
        Add(*this, IDC_PLAYBACK_LABEL, new QLabel(tr("Playback:\n(number of beats in measure)"), this)), 0,
        0);
    grid->addWidget(ComboOf(*this, IDC_PLAYBACK, {"Current Time Signature", "As written"}), 0, 1);
    grid->addWidget(new QLabel(tr("Page layout:"), this), 1, 0);
    grid->addWidget(ComboOf(*this, IDC_PAGE_LAYOUT,
                            {"Default", "Break page at this barline", "Never break system at this barline"}),
                    1, 1);
    grid->addWidget(Add(*this, IDC_REPEAT_LABEL, new QLabel(tr("Repeat Section:"), this)), 2, 0);
    // The stored value is the index, not the number shown: 0 stands for 2 and 6 for 8.
    grid->addWidget(ComboOf(*this, IDC_REPEAT, {"2 (Default)", "3", "4", "5", "6", "7", "8"}), 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Check(*this, IDC_INVISIBLE, "Make invisible"));
    layout->addWidget(Check(*this, IDC_SPLIT, "Split Systems"));
    AddOkCancel(layout);
}

void CBarlinePropertiesDlg::OnInitDialog() {
    // Clamped so that a value outside the list selects the nearest entry instead of leaving the
    // box empty.
    Combo(*this, IDC_PLAYBACK)->setCurrentIndex(std::clamp(values.playback, 0, 1));
    Combo(*this, IDC_PAGE_LAYOUT)->setCurrentIndex(std::clamp(values.pageLayout, 0, 2));
    Combo(*this, IDC_REPEAT)->setCurrentIndex(std::clamp(values.repeat, 0, 6));
    CheckDlgButton(IDC_INVISIBLE, values.invisible);
    CheckDlgButton(IDC_SPLIT, values.splitSystems);
    EnableDlgItem(IDC_SPLIT, values.enableSplit);
    for (int id : {IDC_REPEAT, IDC_REPEAT_LABEL})
        EnableDlgItem(id, values.enableRepeat);
    for (int id : {IDC_PLAYBACK, IDC_PLAYBACK_LABEL})
        EnableDlgItem(id, values.enablePlayback);
}

bool CBarlinePropertiesDlg::OnOK() {
    values.playback = std::max(Combo(*this, IDC_PLAYBACK)->currentIndex(), 0);
    values.pageLayout = std::max(Combo(*this, IDC_PAGE_LAYOUT)->currentIndex(), 0);
    values.repeat = std::max(Combo(*this, IDC_REPEAT)->currentIndex(), 0);
    values.invisible = IsDlgButtonChecked(IDC_INVISIBLE) != 0;
    // A box that is ticked but disabled counts as unticked, so splitting is reported only where it
    // was offered.
    values.splitSystems = values.enableSplit && IsDlgButtonChecked(IDC_SPLIT) != 0;
    return true;
}

CKeySignaturePropertiesDlg::CKeySignaturePropertiesDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Key Signature properties"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Signature type:"), this));
    // From seven flats to seven sharps with "-" at index 7, so the index less 7 is the number of
    // sharps, negative for flats: "3b" is index 4 and gives -3, "2#" is index 9 and gives 2.
    row->addWidget(
        ComboOf(*this, IDC_SIGNATURE,
                {"7b", "6b", "5b", "4b", "3b", "2b", "1b", "-", "1#", "2#", "3#", "4#", "5#", "6#", "7#"}),
        1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(Check(*this, IDC_NO_COURTESY, "Don't show key change at the end of staff."));
    AddOkCancel(layout);
}

void CKeySignaturePropertiesDlg::OnInitDialog() {
    Combo(*this, IDC_SIGNATURE)->setCurrentIndex(std::clamp(values.index, 0, 14));
    CheckDlgButton(IDC_NO_COURTESY, values.noCourtesy);
}

bool CKeySignaturePropertiesDlg::OnOK() {
    // The result is again an index from 0 to 14, not a signed count of accidentals.
    values.index = std::max(Combo(*this, IDC_SIGNATURE)->currentIndex(), 0);
    values.noCourtesy = IsDlgButtonChecked(IDC_NO_COURTESY) != 0;
    return true;
}

CTimeSignaturePropertiesDlg::CTimeSignaturePropertiesDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Time Signature properties"));
    auto* box =
        ComboOf(*this, IDC_SIGNATURE,
                {"C", "C|", "2/2", "4/4", "8/8", "2/4", "4/8", "6/4", "3/4", "12/8", "9/8", "6/8", "3/8"});
    // The list holds common signatures; others can be typed and are checked in OnOK.
    box->setEditable(true);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Signature type:"), this));
    row->addWidget(box, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(Check(*this, IDC_NO_COURTESY, "Don't show signature change at the end of system."));
    AddOkCancel(layout);
}

void CTimeSignaturePropertiesDlg::OnInitDialog() {
    // A denominator of 0 marks the two letter signs, with numerator 2 for "C|" and any other for
    // "C". Other signatures are written as numbers, for example "6/8".
    const std::string text = values.denominator != 0
                                 ? std::to_string(values.numerator) + "/" + std::to_string(values.denominator)
                             : values.numerator == 2 ? "C|"
                                                     : "C";
    // Sets the text rather than an index, so a signature that is not in the list is shown too.
    Combo(*this, IDC_SIGNATURE)->setEditText(QString::fromStdString(text));
    CheckDlgButton(IDC_NO_COURTESY, values.noCourtesy);
}

bool CTimeSignaturePropertiesDlg::OnOK() {
    values.noCourtesy = IsDlgButtonChecked(IDC_NO_COURTESY) != 0;
    const QString text = Combo(*this, IDC_SIGNATURE)->currentText().trimmed();
    // The reverse of OnInitDialog. The letter signs are compared before anything is read as a
    // number; blanks around them and lower case are accepted.
    if (text.compare(QStringLiteral("C"), Qt::CaseInsensitive) == 0) {
        values.numerator = 4;
        values.denominator = 0;
        return true;
    }
    if (text.compare(QStringLiteral("C|"), Qt::CaseInsensitive) == 0) {
        values.numerator = 2;
        values.denominator = 0;
        return true;
    }
    // The leading number, and the number after the first "/" (the same one without a "/").
    const auto leading = [](const QString& s) {
        // Reads an optional sign and the digits after it, then drops the sign: "12abc" gives 12
        // and "-3" gives 3. Text without leading digits, or a number too long for long long, gives
        // 0. The cap at 1 << 30 makes the result fit an int.
        qsizetype n = 0;
        if (n < s.size() && (s[n] == '-' || s[n] == '+'))
            ++n;
        while (n < s.size() && s[n].isDigit())
            ++n;
        bool ok = false;
        const long long v = s.left(n).toLongLong(&ok);
        return ok ? std::min<long long>(v < 0 ? -v : v, 1 << 30) : 0;
    };
    const qsizetype slash = text.indexOf('/');
    const long long numerator = leading(text);
    // A lone "4" thus means 4/4. A lone "3" fails the test below, since 3 is not a power of two.
    const long long denominator = slash < 0 ? numerator : leading(text.mid(slash + 1));
    // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 8 & 7 is 0,
    // but 6 & 5 is 4.
    const bool power = denominator >= 1 && denominator <= 128 && (denominator & (denominator - 1)) == 0;
    // Input that does not pass keeps the earlier signature, and OK still succeeds. The courtesy
    // choice was stored above in either case.
    if (numerator != 0 && power && slash != 0) {
        values.numerator = int(numerator);
        values.denominator = int(denominator);
    }
    return true;
}

CStaffPropDlg::CStaffPropDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Staff properties"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Part name:"), this), 0, 0);
    grid->addWidget(Add(*this, IDC_PART_NAME, new QLabel(this)), 0, 1, 1, 2);
    grid->addWidget(Check(*this, IDC_VISIBILITY, "Visibility"), 1, 0);
    grid->addWidget(Add(*this, IDC_HIDE, new QRadioButton(tr("Hide Staff"), this)), 1, 1);
    grid->addWidget(Add(*this, IDC_SHOW, new QRadioButton(tr("Show Staff"), this)), 1, 2);
    grid->addWidget(Check(*this, IDC_APPLY_SPACING, "Apply current line spacing"), 2, 0, 1, 3);
    grid->addWidget(Check(*this, IDC_SET_MEASURES, "Set number of measures"), 3, 0);
    grid->addWidget(Add(*this, IDC_MEASURES, new QLineEdit(this)), 3, 1);
    // The arrows work on the edit beside them and use the same limits, 1 to kMaxMeasures, that
    // OnOK checks for typed numbers.
    grid->addWidget(AddSpinArrows(*this, IDC_SPIN, IDC_MEASURES, 1, kMaxMeasures), 3, 2);
    grid->addWidget(new QLabel(tr("Apply to:"), this), 4, 0);
    grid->addWidget(
        ComboOf(*this, IDC_APPLY_TO,
                {"All parts in all systems", "Entire part", "System+", "Current staffline or system"}),
        4, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    AddOkCancel(layout);
    // These controls can affect what is available, so a click on one recomputes all of it rather
    // than just its own part.
    for (int id : {IDC_VISIBILITY, IDC_HIDE, IDC_SHOW, IDC_APPLY_SPACING, IDC_SET_MEASURES})
        connect(static_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this,
                &CStaffPropDlg::UpdateEnabling);
    // currentIndexChanged also fires for changes made by the program, but not when the index stays
    // the same. OnInitDialog therefore calls UpdateEnabling at its end as well.
    connect(Combo(*this, IDC_APPLY_TO), &QComboBox::currentIndexChanged, this,
            &CStaffPropDlg::UpdateEnabling);
}

void CStaffPropDlg::OnInitDialog() {
    SetDlgItemText(IDC_PART_NAME, values.partName);
    CheckDlgButton(IDC_HIDE, values.showStaff == 0);
    CheckDlgButton(IDC_SHOW, values.showStaff != 0);
    CheckDlgButton(IDC_APPLY_SPACING, values.applySpacing);
    CheckDlgButton(IDC_SET_MEASURES, values.setMeasures);
    SetDlgItemText(IDC_MEASURES, std::to_string(values.measures));
    Combo(*this, IDC_APPLY_TO)->setCurrentIndex(std::clamp(values.applyTo, 0, 3));
    EnableDlgItem(IDC_VISIBILITY, false);
    UpdateEnabling();
}

// Works out the enabled state from the current ticks and the scope, without remembering anything,
// so it can be called at any time and in any order. The measure count and its arrows follow their
// own check box.
void CStaffPropDlg::UpdateEnabling() {
    const bool visibility = IsDlgButtonChecked(IDC_VISIBILITY) != 0;
    EnableDlgItem(IDC_APPLY_SPACING, values.enableSpacing);
    // Hiding is not offered for the first scope, all parts in all systems; showing is.
    EnableDlgItem(IDC_HIDE, visibility && Combo(*this, IDC_APPLY_TO)->currentIndex() != 0);
    EnableDlgItem(IDC_SHOW, visibility);
    const bool count = IsDlgButtonChecked(IDC_SET_MEASURES) != 0;
    EnableDlgItem(IDC_MEASURES, count);
    EnableDlgItem(IDC_SPIN, count);
}

bool CStaffPropDlg::OnOK() {
    int measures = 0;
    // Checked before anything is stored, so a refused count leaves values as they were. The number
    // must be valid even when "Set number of measures" is not ticked.
    if (!ReadInt(IDC_MEASURES, 1, kMaxMeasures, measures))
        return false;
    values.measures = measures;
    values.showStaff = IsDlgButtonChecked(IDC_SHOW) ? 1 : 0;
    // A tick in a disabled box does not count, as with the split option of the barline dialog.
    values.applySpacing = values.enableSpacing && IsDlgButtonChecked(IDC_APPLY_SPACING) != 0;
    values.setMeasures = IsDlgButtonChecked(IDC_SET_MEASURES) != 0;
    values.applyTo = std::max(Combo(*this, IDC_APPLY_TO)->currentIndex(), 0);
    return true;
}

CTupletPropertiesDlg::CTupletPropertiesDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Tuplet Properties:"));
    auto* counts = new QHBoxLayout;
    counts->addWidget(Add(*this, IDC_NOTES, new QLineEdit(this)));
    // The arrows stop at 1, whereas typed text may go below it and is corrected in OnOK.
    counts->addWidget(AddSpinArrows(*this, IDC_NOTES_SPIN, IDC_NOTES, 1, kMaxCount));
    counts->addWidget(new QLabel(QStringLiteral(":"), this));
    counts->addWidget(Add(*this, IDC_NORMAL, new QLineEdit(this)));
    counts->addWidget(AddSpinArrows(*this, IDC_NORMAL_SPIN, IDC_NORMAL, 1, kMaxCount));
    auto* hide = new QGroupBox(tr("Hide"), this);
    auto* grid = new QGridLayout(hide);
    grid->addWidget(Check(*this, IDC_HIDE_NUMBER, "Division Number"), 0, 0);
    grid->addWidget(new QLabel(tr("Apply to:"), hide), 0, 1);
    // Index 0 limits the change to this tuplet and 1 extends it; the symbol's choice below is
    // coded the same way.
    grid->addWidget(ComboOf(*this, IDC_NUMBERS_APPLY, {"Only this symbol", "All symbols"}), 0, 2);
    grid->addWidget(Check(*this, IDC_HIDE_SYMBOL, "Symbol"), 1, 0);
    grid->addWidget(new QLabel(tr("Apply to:"), hide), 1, 1);
    grid->addWidget(ComboOf(*this, IDC_SYMBOL_APPLY, {"Only this symbol", "All subsequent symbols"}), 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(counts);
    layout->addWidget(hide);
    AddOkCancel(layout);
}

void CTupletPropertiesDlg::OnInitDialog() {
    SetDlgItemText(IDC_NOTES, std::to_string(values.notes));
    SetDlgItemText(IDC_NORMAL, std::to_string(values.normal));
    CheckDlgButton(IDC_HIDE_NUMBER, values.hideNumber);
    CheckDlgButton(IDC_HIDE_SYMBOL, values.hideSymbol);
    // The scope is stored as an index, so a value outside 0 to 1 picks the nearer of the two
    // entries.
    Combo(*this, IDC_NUMBERS_APPLY)->setCurrentIndex(std::clamp(values.numbersApplyTo, 0, 1));
    Combo(*this, IDC_SYMBOL_APPLY)->setCurrentIndex(std::clamp(values.symbolApplyTo, 0, 1));
    EnableDlgItem(IDC_HIDE_SYMBOL, false);
    EnableDlgItem(IDC_SYMBOL_APPLY, false);
}

bool CTupletPropertiesDlg::OnOK() {
    // Counts below 1 count as 1; above the spins' range they are refused.
    int notes = 0, normal = 0;
    // Both counts are read before either is stored, so if one is refused, neither changes.
    if (!ReadInt(IDC_NOTES, -kMaxCount, kMaxCount, notes) ||
        !ReadInt(IDC_NORMAL, -kMaxCount, kMaxCount, normal))
        return false;
    // A typed 0 or -3 passes the check above and becomes 1 here, so a count in values is at least
    // 1 after OK.
    values.notes = std::max(notes, 1);
    values.normal = std::max(normal, 1);
    values.hideNumber = IsDlgButtonChecked(IDC_HIDE_NUMBER) != 0;
    values.hideSymbol = IsDlgButtonChecked(IDC_HIDE_SYMBOL) != 0;
    values.numbersApplyTo = std::max(Combo(*this, IDC_NUMBERS_APPLY)->currentIndex(), 0);
    values.symbolApplyTo = std::max(Combo(*this, IDC_SYMBOL_APPLY)->currentIndex(), 0);
    return true;
}
