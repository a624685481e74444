/*
 * Runs the dialog that gathers the settings of a new score, or of a part to add to an open one,
 * into a single request object. Controls are built once in the constructor. Each modal run first
 * calls OnInitDialog, which loads the remembered type, fills the list and picks a template, and
 * then enters exec. While the dialog is open, the handlers read the controls into request_.info,
 * change it and show it again, so fields and request must be kept in step. OK validates the
 * fields, completes the system description and stores the custom values; the caller then takes the
 * result from Request().
 */
#include "dialogs/ui/NewZazDlg.h"

#include "dialogs/ui/DocumentPageSetupDlg.h"
#include "dialogs/ui/SpinArrows.h"
#include "dialogs/ui/TempoDlg.h"
#include "platform/DataPaths.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/Score.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr unsigned kIdsSystemTypeInPart = 42;
constexpr unsigned kIdsNewPartSettings = 43;
constexpr unsigned kIdsIntegerRange = 61701;
constexpr unsigned kIdsSystemTemplatesUnreadable = 61702;
// The application's defaults of the remembered custom system.
constexpr int kDefaultStaves = 1, kDefaultSystems = 3, kDefaultMeasures = 4, kDefaultStaffSpacing = 317,
              kDefaultSystemSpacing = 400, kDefaultLineSpacing = 50;
// Each count's spin control has the id of its edit + 16.
constexpr int kSpinOffset = 16;
// The first item text: sign, two-digit staff count, name.
constexpr size_t kItemNameStart = 3;
// A damaged system-template file is reported once per run of the program.
bool gToldTemplatesUnreadable = false;

// The fallback serves only when there is no owner. With an owner the stored number is passed on as
// it is, with no range check here.
int SettingOr(IPropertiesOwner* owner, uint32_t id, int fallback) {
    return owner ? owner->GetSettingInt(id) : fallback;
}
} // namespace

// An item's index in this list is its system type, the number kept in info.systemType, so
// inserting or reordering items changes what the existing numbers mean. In "-11Small Orchestra"
// the sign keeps it out of the part list, "11" is the staff count and the name starts at the
// fourth character.
const std::vector<std::string>& CNewZazDlg::SystemTypeItems() {
    static const std::vector<std::string> items{
        "+01Solo / Part",   "+02Piano",      "-03Vocal, Piano",      "-03Solo, Piano", "-02SA, TB",
        "-04SA, TB, Piano", "-04S, A, T, B", "-06S, A, T, B, Piano", "+02Duet",        "+03Organ",
        "-04Quartet",       "-05Quintet",    "-11Small Orchestra",   "-16Orchestra",   "-01Custom"};
    return items;
}

// The order matters: ReadFields pairs entry k with the k-th pointer of its own array, so a range
// added or moved here must be added or moved there too.
const std::vector<CNewZazDlg::Range>& CNewZazDlg::Ranges() {
    // Staves per system stop at the 64 staves whose clefs and keys the settings keep.
    static const std::vector<Range> ranges{{IDC_STAVES, 1, CNewScoreInfo::kStaffEntries},
                                           {IDC_SYSTEMS, 1, 32},
                                           {IDC_MEASURES, 1, 16},
                                           {IDC_STAFF_SPACING, 72, 720},
                                           {IDC_SYSTEM_SPACING, 120, 1200},
                                           {IDC_LINE_SPACING, 18, 180}};
    return ranges;
}

CNewZazDlg::CNewZazDlg(IPropertiesOwner* settings, QWidget* parent)
    : platform::Dialog(parent), settings_(settings) {
    setWindowTitle(QStringLiteral("New Brevisto Document"));
    // Loading is tried for each dialog, but only the first failure of the run shows the message.
    // The dialog goes on opening either way.
    if (!request_.templates.LoadDefault() && !gToldTemplatesUnreadable) {
        gToldTemplatesUnreadable = true;
        const std::string folder = platform::DataFolder();
        platform::ShowMessage(platform::FormatString(kIdsSystemTemplatesUnreadable,
                                                     {folder + "/" + CSystemTemplateTable::kFileName}),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    BuildControls();
}

CNewZazDlg::~CNewZazDlg() = default;

void CNewZazDlg::BuildControls() {
    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one grid row: a check box as caption when checkId is not 0, else a plain label whose
    // shortcut key moves to the edit. It advances the shared row counter, which the rows added by
    // hand below also use.
    auto addEdit = [&](int checkId, const char* label, int editId) {
        QWidget* caption;
        if (checkId) {
            auto* box = new QCheckBox(tr(label), this);
            SetControlId(box, checkId);
            caption = box;
        } else {
            caption = new QLabel(tr(label), this);
        }
        auto* edit = new QLineEdit(this);
        SetControlId(edit, editId);
        if (auto* label = qobject_cast<QLabel*>(caption))
            label->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        // Only an edit listed in Ranges() gets arrows, so the title, composer and part name have
        // none. The spin for IDC_STAVES, 1152, gets id 1168, and SelectSystemType relies on the
        // same offset to enable it.
        for (const Range& r : Ranges()) {
            if (r.id != editId)
                continue;
            auto* spin = new CSpinArrows(this);
            spin->SetRange(r.low, r.high);
            SetControlId(spin, editId + kSpinOffset);
            spin->SetOnStep([this, r](int step) { OnSpin(r.id, step); });
            grid->addWidget(spin, row, 2);
        }
        ++row;
    };
    addEdit(IDC_SHOW_TITLE, "&Title", IDC_TITLE);
    addEdit(IDC_SHOW_COMPOSER, "&Composer", IDC_COMPOSER);
    addEdit(0, "&Part Name", IDC_PART_NAME);
    auto* typeLabel = new QLabel(tr("&System Type in Score"), this);
    SetControlId(typeLabel, IDC_SYSTEM_TYPE_LABEL);
    systemType_ = new QComboBox(this);
    SetControlId(systemType_, IDC_SYSTEM_TYPE);
    typeLabel->setBuddy(systemType_);
    grid->addWidget(typeLabel, row, 0);
    grid->addWidget(systemType_, row++, 1);
    addEdit(0, "Staves p&er System", IDC_STAVES);
    addEdit(0, "&Number of Systems", IDC_SYSTEMS);
    addEdit(0, "&Measures in System", IDC_MEASURES);
    addEdit(0, "S&taff Spacing", IDC_STAFF_SPACING);
    addEdit(0, "S&ystem Spacing", IDC_SYSTEM_SPACING);
    addEdit(0, "&Line Spacing", IDC_LINE_SPACING);
    auto* clefs = new QCheckBox(tr("Insert Clef Signs &Automatically"), this);
    SetControlId(clefs, IDC_INSERT_CLEFS);
    grid->addWidget(clefs, row++, 0, 1, 2);

    auto* pageSetup = new QPushButton(tr("&Page Setup..."), this);
    SetControlId(pageSetup, IDC_PAGE_SETUP);
    auto* tempo = new QPushButton(tr("Te&mpo..."), this);
    SetControlId(tempo, IDC_TEMPO);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(pageSetup, QDialogButtonBox::ActionRole);
    buttons->addButton(tempo, QDialogButtonBox::ActionRole);
    // OK goes through OnOK rather than straight to accept, so a refused value leaves the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pageSetup, &QPushButton::clicked, this, [this] { OnPageSetup(); });
    connect(tempo, &QPushButton::clicked, this, [this] { OnTempo(); });
    // The signal also fires when code changes the selection, and initialised_ keeps the handler
    // out until OnInitDialog has filled the fields.
    connect(systemType_, &QComboBox::currentIndexChanged, this, [this] {
        if (initialised_)
            OnSelChangeSystemType();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

// The request is edited in place while the dialog is open, so after IDCANCEL it may already hold
// changes and should not be used.
int CNewZazDlg::DoModal() {
    partMode_ = false;
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

// Must run before OnInitDialog, which reads partMode_ to filter the list and shows the title and
// composer set here.
void CNewZazDlg::PrepareForPart(const CScore& score) {
    partMode_ = true;
    request_.info.title = score.GetTitle();
    request_.info.composer = score.GetComposer();
}

int CNewZazDlg::DoModalForPart(const CScore& score) {
    PrepareForPart(score);
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

// Changes request_.info only, so ShowFields has to follow before the user sees the values. They
// are not checked here; ReadFields checks them on OK while the custom type is selected.
void CNewZazDlg::ReadCustomSettings() {
    CNewScoreInfo& info = request_.info;
    info.stavesPerSystem = SettingOr(settings_, ProgSetting::kNewScoreStavesPerSystem, kDefaultStaves);
    info.numberOfSystems = SettingOr(settings_, ProgSetting::kNewScoreSystems, kDefaultSystems);
    info.measuresInSystem = SettingOr(settings_, ProgSetting::kNewScoreMeasuresInSystem, kDefaultMeasures);
    info.staffSpacing = SettingOr(settings_, ProgSetting::kNewScoreStaffSpacing, kDefaultStaffSpacing);
    info.systemSpacing = SettingOr(settings_, ProgSetting::kNewScoreSystemSpacing, kDefaultSystemSpacing);
    info.lineSpacing = SettingOr(settings_, ProgSetting::kNewScoreLineSpacing, kDefaultLineSpacing);
}

// Writes the same six settings that ReadCustomSettings reads, so the two must change together.
// Without an owner nothing is remembered.
void CNewZazDlg::StoreCustomSettings() {
    if (!settings_)
        return;
    const CNewScoreInfo& info = request_.info;
    settings_->SetSettingInt(ProgSetting::kNewScoreStavesPerSystem, info.stavesPerSystem);
    settings_->SetSettingInt(ProgSetting::kNewScoreSystems, info.numberOfSystems);
    settings_->SetSettingInt(ProgSetting::kNewScoreMeasuresInSystem, info.measuresInSystem);
    settings_->SetSettingInt(ProgSetting::kNewScoreStaffSpacing, info.staffSpacing);
    settings_->SetSettingInt(ProgSetting::kNewScoreSystemSpacing, info.systemSpacing);
    settings_->SetSettingInt(ProgSetting::kNewScoreLineSpacing, info.lineSpacing);
}

void CNewZazDlg::OnInitDialog() {
    CNewScoreInfo& info = request_.info;
    info.systemType = SettingOr(settings_, ProgSetting::kNewScoreEnsemble, 0);
    if (info.systemType == kCustomSystemType)
        ReadCustomSettings();

    // The list: every item whose staff count reads as a number other than 0, by its name.
    systemType_->clear();
    // itemTypes_ grows in step with the combo box, one entry per listed row. For a part the rows
    // are Solo / Part, Piano, Duet and Organ, giving {0, 1, 8, 9}, so row 2 means type 8.
    itemTypes_.clear();
    const auto& items = SystemTypeItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const bool offered = item[0] == '+';
        const int staves = std::atoi(item.substr(1, 2).c_str());
        if (staves == 0 || (partMode_ && !offered))
            continue;
        systemType_->addItem(QString::fromStdString(item.substr(kItemNameStart)));
        itemTypes_.push_back(static_cast<int>(i));
    }

    // A fresh Letter portrait page: the descriptor takes the Letter values.
    request_.pageFormat = CPageFormat();
    // The page format has to be in place before a system is chosen, because the template lookup
    // below takes its paperType.
    request_.pageFormat.orientation = CPageFormat::kPortrait;
    request_.formats = CPageFormatList();

    // The stored type comes unchecked from the settings, so a number outside the list falls back
    // to type 0.
    if (info.systemType < 0 || info.systemType >= static_cast<int>(items.size()))
        info.systemType = 0;
    // A part starts on type 0 whatever was remembered; that type carries a "+", so it is in the
    // filtered list.
    if (partMode_)
        info.systemType = 0;
    const auto at = std::find(itemTypes_.begin(), itemTypes_.end(), info.systemType);
    const int item = at == itemTypes_.end() ? 0 : static_cast<int>(at - itemTypes_.begin());
    // Setting the index emits the change signal. Were the handler to run now, it would read the
    // controls before ShowFields has filled them and overwrite the title, composer and part name
    // in the request.
    initialised_ = false;
    systemType_->setCurrentIndex(item);
    // For the custom type the system is built directly, without copying its values to
    // request_.info, so the remembered counts just read survive.
    if (info.systemType == kCustomSystemType)
        request_.system.FromTemplate(request_.templates, kCustomSystemType, request_.pageFormat.paperType);
    else
        SelectSystemType(info.systemType, true);
    // For the custom type this call touches no values and only enables the count fields.
    SelectSystemType(info.systemType, false);

    // Title and composer belong to the open score, so they are shown but locked.
    if (partMode_) {
        EnableDlgItem(IDC_TITLE, false);
        EnableDlgItem(IDC_COMPOSER, false);
        EnableDlgItem(IDC_TEMPO, false);
        setWindowTitle(QString::fromStdString(platform::LoadString(kIdsNewPartSettings)));
        SetDlgItemText(IDC_SYSTEM_TYPE_LABEL, platform::LoadString(kIdsSystemTypeInPart));
    }
    ShowFields();
    initialised_ = true;
}

// Without force, the custom type leaves request_.system and request_.info as they are, which
// protects the user's own counts from the template's. The count fields, their arrows and the clef
// box can be edited for the custom type alone.
void CNewZazDlg::SelectSystemType(int type, bool force) {
    if (type != kCustomSystemType || force) {
        request_.system.FromTemplate(request_.templates, type, request_.pageFormat.paperType);
        request_.system.CopyToSettings(request_.info);
    }
    const bool custom = type == kCustomSystemType;
    for (const Range& r : Ranges()) {
        EnableDlgItem(r.id, custom);
        EnableDlgItem(r.id + kSpinOffset, custom);
    }
    EnableDlgItem(IDC_INSERT_CLEFS, custom);
}

int CNewZazDlg::CurrentType() const {
    return ItemToType(systemType_->currentIndex());
}

// A row outside the list, such as the -1 of a combo box with no selection, gives type 0.
int CNewZazDlg::ItemToType(int item) const {
    if (item < 0 || item >= static_cast<int>(itemTypes_.size()))
        return 0;
    return itemTypes_[static_cast<size_t>(item)];
}

// The combo box already holds the new choice when this runs. On leaving the custom type,
// ReadFields therefore skips the counts, and coming back shows the stored values rather than
// numbers typed earlier but not confirmed.
void CNewZazDlg::OnSelChangeSystemType() {
    // Whatever was typed in the other fields stays.
    ReadFields();
    const int position = systemType_->currentIndex();
    if (settings_)
        settings_->SetSettingInt(ProgSetting::kNewScoreEnsemble, position);
    const int type = CurrentType();
    request_.info.systemType = partMode_ ? position : type;
    SelectSystemType(type, false);
    if (type == kCustomSystemType)
        ReadCustomSettings();
    ShowFields();
}

void CNewZazDlg::ShowFields() {
    const CNewScoreInfo& info = request_.info;
    CheckDlgButton(IDC_SHOW_TITLE, info.showTitle ? 1 : 0);
    CheckDlgButton(IDC_SHOW_COMPOSER, info.showComposer ? 1 : 0);
    CheckDlgButton(IDC_INSERT_CLEFS, info.insertClefs ? 1 : 0);
    SetDlgItemText(IDC_TITLE, info.title);
    SetDlgItemText(IDC_COMPOSER, info.composer);
    SetDlgItemText(IDC_PART_NAME, info.partName);
    SetDlgItemText(IDC_STAVES, std::to_string(info.stavesPerSystem));
    SetDlgItemText(IDC_SYSTEMS, std::to_string(info.numberOfSystems));
    SetDlgItemText(IDC_MEASURES, std::to_string(info.measuresInSystem));
    SetDlgItemText(IDC_STAFF_SPACING, std::to_string(info.staffSpacing));
    SetDlgItemText(IDC_SYSTEM_SPACING, std::to_string(info.systemSpacing));
    SetDlgItemText(IDC_LINE_SPACING, std::to_string(info.lineSpacing));
}

// Returns false only when a count of a custom system is refused. The texts and check boxes have
// been taken over by then.
bool CNewZazDlg::ReadFields() {
    CNewScoreInfo& info = request_.info;
    info.showTitle = IsDlgButtonChecked(IDC_SHOW_TITLE);
    info.showComposer = IsDlgButtonChecked(IDC_SHOW_COMPOSER);
    info.insertClefs = IsDlgButtonChecked(IDC_INSERT_CLEFS);
    // In part mode the request keeps the title and composer that PrepareForPart took from the
    // score.
    if (!partMode_) {
        info.title = GetDlgItemText(IDC_TITLE);
        info.composer = GetDlgItemText(IDC_COMPOSER);
    }
    info.partName = GetDlgItemText(IDC_PART_NAME);
    // The counts only matter for a custom system; a template kind keeps its own.
    if (CurrentType() != kCustomSystemType)
        return true;
    // Must stay in the order of Ranges(), which supplies the id and limits for each pointer.
    int* fields[] = {&info.stavesPerSystem, &info.numberOfSystems, &info.measuresInSystem,
                     &info.staffSpacing,    &info.systemSpacing,   &info.lineSpacing};
    for (size_t k = 0; k < Ranges().size(); ++k) {
        const Range& r = Ranges()[k];
        const QString text = QString::fromStdString(GetDlgItemText(r.id)).trimmed();
        bool ok = false;
        // Parsing as long long lets a number too big for int reach the range test instead of
        // wrapping. Empty or non-numeric text leaves ok false and is refused the same way.
        const long long value = text.toLongLong(&ok);
        // Checking stops at the first bad field, and earlier ones are already stored. With 4
        // staves and 40 systems, stavesPerSystem becomes 4, then 40 exceeds 32, the message names
        // 1 and 32, and the systems field gets the focus.
        if (!ok || value < r.low || value > r.high) {
            platform::ShowMessage(
                platform::FormatString(kIdsIntegerRange, {std::to_string(r.low), std::to_string(r.high)}),
                platform::MB_OK | platform::MB_ICONEXCLAMATION);
            if (QWidget* edit = GetDlgItem(r.id))
                edit->setFocus();
            return false;
        }
        *fields[k] = static_cast<int>(value);
    }
    return true;
}

bool CNewZazDlg::OnOK() {
    if (!ReadFields())
        return false;
    CNewScoreInfo& info = request_.info;
    const int type = CurrentType();
    // A custom system is built from the counts only now, after ReadFields has checked them, and
    // only then are they remembered for next time.
    if (type == kCustomSystemType) {
        request_.system.FromCustomSettings(info);
        StoreCustomSettings();
    } else {
        // For a template kind, systems are never set closer than staves: a staff spacing of 317
        // with a system spacing of 300 gives 317 for both.
        info.systemSpacing = std::max(info.systemSpacing, info.staffSpacing);
    }
    info.systemType = type;
    return true;
}

// The dialog works on its own copy of the formats, so leaving it by anything but OK leaves the
// request unchanged.
void CNewZazDlg::OnPageSetup() {
    CDialogDocumentPageSetup dialog(this);
    dialog.Formats() = request_.formats;
    dialog.SetPartCount(1);
    // Apply writes the library but leaves the new score's formats as they were.
    if (RunPageSetup(dialog) == platform::IDOK)
        request_.formats = dialog.Formats();
}

void CNewZazDlg::OnSpin(int id, int step) {
    for (const Range& r : Ranges()) {
        if (r.id != id)
            continue;
        bool ok = false;
        const long long value = QString::fromStdString(GetDlgItemText(id)).trimmed().toLongLong(&ok);
        const long long low = r.low, high = r.high;
        // The typed value is brought into range before the step, which also keeps the addition
        // from overflowing. With limits 1 to 32, a typed 50 becomes 32, and a step of -1 then
        // gives 31; text that is not a number gives the low limit.
        const long long next = ok ? std::clamp(std::clamp(value, low, high) + step, low, high) : low;
        SetDlgItemText(id, std::to_string(next));
    }
}

void CNewZazDlg::OnTempo() {
    // The dialog opens on its own defaults (a quarter at 120); only OK sets the new score's tempo.
    CTempoDlg dialog(this);
    if (dialog.DoModal() != platform::IDOK)
        return;
    // Beat unit, dots and tempo are taken together, since the number means little without the note
    // value it counts.
    request_.info.tempoBeatUnit = dialog.beatCode;
    request_.info.tempoDots = dialog.beatDots;
    request_.info.tempo = dialog.tempo;
}

int CNewZazDlg::RunPageSetup(CDialogDocumentPageSetup& dialog) {
    return dialog.DoModal();
}
