#include "dialogs/ui/PropertyDlgs.h"

#include "platform/StringTable.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr unsigned kIdsNone = 63507;
constexpr unsigned kIdsTurnAccidentals = 52038;
constexpr unsigned kIdsMordentAccidental = 52039;

template <class T> T* Add(platform::Dialog& dialog, int id, T* control) {
    dialog.SetControlId(control, id);
    return control;
}

QLineEdit* ReadOnlyNumber(platform::Dialog& dialog, int id) {
    auto* edit = Add(dialog, id, new QLineEdit(&dialog));
    edit->setReadOnly(true);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    return edit;
}

QComboBox* ComboOf(platform::Dialog& dialog, int id, std::initializer_list<const char*> items) {
    auto* box = Add(dialog, id, new QComboBox(&dialog));
    for (const char* item : items)
        box->addItem(QObject::tr(item));
    return box;
}

void Show(platform::Dialog& dialog, int id, bool show) {
    if (QWidget* control = dialog.GetDlgItem(id))
        control->setVisible(show);
}

} // namespace

// --- value properties --------------------------------------------------------------------------------------

CDynaChunkPropDlg::CDynaChunkPropDlg(QWidget* parent) : CScoreDialog(parent) {
    auto* grid = new QGridLayout;
    int row = 0;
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
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_NONE)), &QCheckBox::clicked, this,
            &CDynaChunkPropDlg::OnNone);
}

QSlider* CDynaChunkPropDlg::Slider(bool first) const {
    return static_cast<QSlider*>(GetDlgItem(first ? IDC_FIRST_SLIDER : IDC_SECOND_SLIDER));
}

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
        const QSignalBlocker quiet(slider);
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

void CDynaChunkPropDlg::ShowValues() {
    values.firstValue = Slider(true)->value();
    values.secondValue = Slider(false)->value();
    SetDlgItemText(IDC_FIRST_EDIT, std::to_string(values.firstValue));
    SetDlgItemText(IDC_SECOND_EDIT, std::to_string(values.secondValue));
}

void CDynaChunkPropDlg::OnSlider(bool first, int position) {
    QSlider* other = Slider(!first);
    const int mine = position;
    const int theirs = other->value();
    const int low = first ? mine : theirs;
    const int high = first ? theirs : mine;
    if ((values.firstAtMostSecond && low > high) || (values.firstAtLeastSecond && low < high)) {
        const QSignalBlocker quiet(other);
        other->setValue(mine);
    }
    ShowValues();
}

void CDynaChunkPropDlg::OnBackToDefault() {
    for (bool first : {true, false}) {
        const QSignalBlocker quiet(Slider(first));
        Slider(first)->setValue(first ? values.firstDefault : values.secondDefault);
    }
    if (!values.hideNone)
        CheckDlgButton(IDC_NONE, values.noneDefault);
    ShowValues();
    OnNone();
}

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
    const bool first = !values.hideFirst;
    Slider(first)->setEnabled(!none);
    Slider(!first)->setEnabled(true);
}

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
    return kind == CNoteProperties::kTenuto || kind == CNoteProperties::kAccents ? 100 : 0;
}
} // namespace

int CStemPropDlg::AccidentalIndex(uint8_t code) {
    return code == 0x80 ? 1 : code == 0x20 ? 2 : code == 0x08 ? 3 : 0;
}

uint8_t CStemPropDlg::AccidentalCode(int index) {
    static constexpr uint8_t kCodes[] = {0, 0x80, 0x20, 0x08};
    return index >= 0 && index < 4 ? kCodes[index] : 0;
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

bool CStemPropDlg::Reversed() const {
    return current_ >= 0 && tabs_[size_t(current_)] == CNoteProperties::kFermata;
}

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
    for (int kind = 0; kind < CNoteProperties::kAmounts; ++kind)
        state_[kind] =
            Tab{(bytes[kind] & 0x7F) + Offset(kind), (bytes[kind] & 0x80) != 0, false, false, false};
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
    if (v.hasDuration) {
        amountTab(CNoteProperties::kFermata, v.fermata);
        static_cast<QComboBox*>(GetDlgItem(IDC_DURATION))->setCurrentIndex(std::clamp(v.durationIndex, 0, 8));
        static_cast<QComboBox*>(GetDlgItem(IDC_DOTS))->setCurrentIndex(std::clamp(v.dots, 0, 6));
    }
    int first = 0;
    for (size_t t = 0; t < tabs_.size(); ++t)
        if (state_[tabs_[t]].present) {
            first = int(t);
            break;
        }
    filling_ = false;
    if (!tabs_.empty()) {
        tabBar_->setCurrentIndex(first);
        current_ = first;
        ShowTab();
    }
}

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
    const int value = std::clamp(tab.value, kLow[kind], kHigh[kind]);
    slider->setValue(Reversed() ? kLow[kind] + kHigh[kind] - value : value);
    SetDlgItemText(IDC_VALUE, std::to_string(value));
    CheckDlgButton(IDC_DONT_USE, tab.dontUse);
    CheckDlgButton(IDC_APPLY_ALL, tab.applyAll);
    CheckDlgButton(IDC_FUTURE, tab.future);
    for (int id : {IDC_DESCRIPTION, IDC_SLIDER, IDC_VALUE, IDC_PERCENT, IDC_DONT_USE, IDC_APPLY_ALL,
                   IDC_RESET, IDC_BACK_TO_DEFAULT, IDC_FUTURE})
        EnableDlgItem(id, tab.present);
    filling_ = false;
    OnDontUse();
}

void CStemPropDlg::StoreTab() {
    if (current_ < 0)
        return;
    Tab& tab = state_[tabs_[size_t(current_)]];
    tab.value = QString::fromStdString(GetDlgItemText(IDC_VALUE)).toInt();
    tab.dontUse = IsDlgButtonChecked(IDC_DONT_USE) != 0;
    tab.applyAll = IsDlgButtonChecked(IDC_APPLY_ALL) != 0;
    tab.future = IsDlgButtonChecked(IDC_FUTURE) != 0;
}

void CStemPropDlg::OnTab(int tab) {
    if (tab < 0 || tab >= int(tabs_.size()))
        return;
    StoreTab();
    current_ = tab;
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
    SetDlgItemText(IDC_VALUE, std::to_string(Reversed() ? kLow[kind] + kHigh[kind] - position : position));
}

void CStemPropDlg::OnDontUse() {
    const bool present = current_ >= 0 && state_[tabs_[size_t(current_)]].present;
    const bool use = present && !IsDlgButtonChecked(IDC_DONT_USE);
    for (int id : {IDC_SLIDER, IDC_VALUE, IDC_PERCENT})
        EnableDlgItem(id, use);
}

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
    StoreTab();
    Tab& tab = state_[kind];
    tab.value = (setting & 0x7F) + Offset(kind);
    tab.dontUse = (setting & 0x80) != 0;
    ShowTab();
}

bool CStemPropDlg::OnOK() {
    StoreTab();
    CNoteProperties& v = values;
    v.durationIndex = static_cast<QComboBox*>(GetDlgItem(IDC_DURATION))->currentIndex();
    v.dots = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_DOTS))->currentIndex(), 0);
    v.headShape = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_HEAD))->currentIndex(), 0);
    v.halfBeam = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_HALF_BEAM))->currentIndex(), 0);
    v.upperAccidental = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_UPPER))->currentIndex(), 0);
    v.lowerAccidental = std::max(static_cast<QComboBox*>(GetDlgItem(IDC_LOWER))->currentIndex(), 0);
    for (int kind = 0; kind < CNoteProperties::kAmounts; ++kind) {
        const Tab& tab = state_[kind];
        v.amount[size_t(kind)] =
            static_cast<uint8_t>(((tab.value - Offset(kind)) & 0x7F) | (tab.dontUse ? 0x80 : 0));
        v.applyToAll[size_t(kind)] = tab.applyAll;
        v.futureFiles[size_t(kind)] = tab.future;
        if (tab.future && v.settings)
            v.settings->SetSettingInt(kSettings[kind], v.amount[size_t(kind)]);
    }
    return true;
}
