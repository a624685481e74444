/*
 * Two dialogs let the user set recognition options and choose the pages to recognise, and
 * RunRecognitionDialogs at the end runs one of them and hands back a job list. The larger dialog
 * derives from the smaller and reuses its option controls on one of two tabs. Files enter through
 * AddFile, which makes one list row and one page item per page; items_ owns those items, keyed by
 * row pointer, until OnOK moves them to the job list in row order. Options pass from the property
 * store through LoadOptions to the controls and back through StoreOptions, on OK and Cancel alike.
 */
#include "app/ui/RecognitionDlg.h"

#include "images/ImageFiles.h"
#include "images/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/WinApp.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace app {

namespace {
constexpr unsigned kIdsPreviewTab = 63030;
constexpr unsigned kIdsOptionsTab = 63031;
constexpr unsigned kIdsCompressedBitmap = 63057;
constexpr unsigned kIdsColourImage = 63041;
constexpr unsigned kIdsSelectFolder = 24621;  // "Select Folder"
constexpr unsigned kIdsFirstInfoText = 22001; // the texts Shift+Ctrl Remove shows in turn
// SelectedRows stops at this many rows, so a larger selection is moved or removed only as far as
// its first 128 rows.
constexpr int kMaxSelected = 128;
// Counted in characters of the local path; dropEvent passes over a longer one and goes on with the
// next.
constexpr int kMaxDroppedPath = 260;
constexpr int kJoinVoicesDefaultItem = 1; // "Within 1/8 of a notehead"

// One row ties a control id, a setting id and a label together. BuildOptionControls, LoadOptions
// and StoreOptions loop over the same table, so a further plain yes/no option needs just a row
// here and a control id of its own.
struct TCheckOption {
    int id;
    uint32_t setting;
    const char* text;
};
// The check boxes that load from and store to their yes/no setting.
constexpr TCheckOption kChecks[] = {
    {CRecogOpt::IDC_ENDINGS, ProgSetting::kRecogEndings, "&Endings"},
    {CRecogOpt::IDC_TRIPLETS, ProgSetting::kRecogTriplets, "Tri&plets"},
    {CRecogOpt::IDC_IMPLIED, ProgSetting::kRecogImpliedTriplets, "&Implied"},
    {CRecogOpt::IDC_LYRICS, ProgSetting::kRecogLyricsOutsideSystems, "Recognize lyrics outside of systems"},
    {CRecogOpt::IDC_HYMNAL, ProgSetting::kRecogHymnalFonts, "&Hymnal Fonts"},
    {CRecogOpt::IDC_HEAVY_BEAMS, ProgSetting::kRecogHeavyBeams, "Heavy &beams"},
    {CRecogOpt::IDC_PEDALS, ProgSetting::kRecogPedals, "&Pedals"},
    {CRecogOpt::IDC_BOWINGS, ProgSetting::kRecogBowings, "&Bowings"},
    {CRecogOpt::IDC_CHORD_FRETS, ProgSetting::kRecogChordNamesAsFrets, "Read chord names as fret symbols"},
    {CRecogOpt::IDC_OSSIAS, ProgSetting::kRecogOssias, "Ossias"},
};
// The leading number of the chosen text is what gets stored, so an entry must start with its
// digits; the order of the entries does not matter to the setting.
const char* const kFretStrings[] = {"10 ", "8", "6", "5", "4"};
// The index of the chosen entry is the stored value, so reordering these texts would change the
// meaning of settings already saved.
const char* const kPartLinking[] = {"Add new parts to top", "Add new parts to bottom"};
// Stored by index as well, and kJoinVoicesDefaultItem points into this array, so the two must be
// changed together.
const char* const kJoinVoices[] = {"Never", "Within 1/8 of a notehead", "Within 1/4 of a notehead",
                                   "Within 1/2 of a notehead", "Within 3/4 of a notehead"};

// A null owner reads as 0, which lets the dialogs run without a property store; callers take 0 as
// the first choice or as "not set".
int Setting(IPropertiesOwner* owner, uint32_t id) {
    return owner ? owner->GetSettingInt(id) : 0;
}

// Both kinds of slash count as separators. A path without one is returned whole, and a path ending
// in one gives an empty name.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ShiftCtrlHeld() {
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    return held.testFlag(Qt::ShiftModifier) && held.testFlag(Qt::ControlModifier);
}

void AddToRecentFiles(const std::string& path) {
    if (platform::WinApp* app = platform::WinApp::Instance())
        app->AddToRecentFileList(path);
}

// Looks at the file name alone, so a dot in a folder is not mistaken for an extension: "a.b/page"
// gives "" and "a.b/page.one.pdf" gives "pdf".
std::string ExtensionOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

} // namespace

// --- "Recognition Options" ---------------------------------------------------------------------------------

CRecogOpt::CRecogOpt(IPropertiesOwner* settings, QWidget* parent)
    : platform::Dialog(parent), settings_(settings) {}

// Builds the controls once and keeps them in options_. The base dialog puts them in its own
// layout, while CRecognitionDlg makes them a page of its stack; in both cases the control ids are
// what LoadOptions and StoreOptions later use to find them.
QWidget* CRecogOpt::BuildOptionControls(QWidget* parent) {
    options_ = new QWidget(parent);
    auto* grid = new QGridLayout(options_);
    int row = 0;
    auto* text = new QCheckBox(QStringLiteral("&Text"), options_);
    SetControlId(text, IDC_TEXT);
    grid->addWidget(text, row++, 0, 1, 2);
    for (const TCheckOption& option : kChecks) {
        auto* box = new QCheckBox(QString::fromUtf8(option.text), options_);
        SetControlId(box, option.id);
        grid->addWidget(box, row++, 0, 1, 2);
    }
    // Adds a caption and a combo side by side and moves on to the next grid row. The caption has
    // its own id so that ShowOptionControls can hide it together with its combo.
    auto addCombo = [&](int labelId, const char* label, int comboId, const auto& items) {
        auto* caption = new QLabel(QString::fromUtf8(label), options_);
        auto* combo = new QComboBox(options_);
        for (const char* item : items)
            combo->addItem(QString::fromUtf8(item));
        SetControlId(caption, labelId);
        SetControlId(combo, comboId);
        grid->addWidget(caption, row, 0);
        grid->addWidget(combo, row++, 1);
    };
    addCombo(IDC_PART_LINKING_LABEL, "Part Linking", IDC_PART_LINKING, kPartLinking);
    addCombo(IDC_JOIN_VOICES_LABEL, "Join Offset Voices", IDC_JOIN_VOICES, kJoinVoices);
    addCombo(IDC_FRET_STRINGS_LABEL, "Fretboard Strings", IDC_FRET_STRINGS, kFretStrings);
    connect(text, &QCheckBox::clicked, this, [this] { UpdateDependentControls(); });
    // This box was made by the loop over kChecks, so the connection has to come after that loop
    // and depends on the triplets row staying in the table.
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_TRIPLETS)), &QCheckBox::clicked, this,
            [this] { UpdateDependentControls(); });
    return options_;
}

// Shows the option area, then decides separately about the fretboard row, which appears only while
// the stored number of strings is above 0.
void CRecogOpt::ShowOptionControls(bool show) {
    if (!options_)
        return;
    options_->setVisible(show);
    const bool frets = Setting(settings_, ProgSetting::kRecogFretboardStrings) > 0;
    for (int id : {int(IDC_FRET_STRINGS), int(IDC_FRET_STRINGS_LABEL)})
        if (QWidget* w = GetDlgItem(id))
            w->setVisible(show && frets);
}

// OnInitDialog is virtual, so this one method starts both dialogs: the controls are filled first
// and the modal loop begins after that.
int CRecogOpt::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CRecogOpt::OnInitDialog() {
    // The controls are built on the first run; a later run finds options_ set and just reloads the
    // values, so nothing is laid out twice.
    if (!options_) {
        setWindowTitle(QStringLiteral("Recognition Options"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(BuildOptionControls(this));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
        layout->addWidget(buttons);
    }
    // The text box stays disabled and LoadOptions leaves it unchecked, so UpdateDependentControls
    // in turn disables the lyrics and chord-name boxes.
    EnableDlgItem(IDC_TEXT, false);
    LoadOptions();
    ShowOptionControls(true);
    UpdateDependentControls();
}

// Has to run after BuildOptionControls, since it finds the controls by id. Without a property
// store the check boxes start cleared and the combos take their defaults.
void CRecogOpt::LoadOptions() {
    for (const TCheckOption& option : kChecks)
        CheckDlgButton(option.id, settings_ && settings_->GetSettingBool(option.setting) ? 1 : 0);
    // Hymnal fonts and heavy beams are chosen afresh for every run.
    CheckDlgButton(IDC_HYMNAL, 0);
    CheckDlgButton(IDC_HEAVY_BEAMS, 0);
    CheckDlgButton(IDC_TEXT, 0);
    // The combo has two entries, so a stored value outside 0 to 1 is pulled to the nearer end; 5,
    // for instance, selects entry 1.
    if (auto* linking = qobject_cast<QComboBox*>(GetDlgItem(IDC_PART_LINKING)))
        linking->setCurrentIndex(std::clamp(Setting(settings_, ProgSetting::kRecogPartLinking), 0, 1));
    // The stored value is not read back here: this combo starts at its default on every run,
    // although StoreOptions still writes the choice.
    if (auto* join = qobject_cast<QComboBox*>(GetDlgItem(IDC_JOIN_VOICES)))
        join->setCurrentIndex(kJoinVoicesDefaultItem);
    const int strings = Setting(settings_, ProgSetting::kRecogFretboardStrings);
    if (auto* frets = qobject_cast<QComboBox*>(GetDlgItem(IDC_FRET_STRINGS)); frets && strings > 0) {
        // Matching by prefix is needed because the ten-string entry carries a trailing space: 10
        // finds "10 ", which an exact match would miss. A number with no entry, such as 7, leaves
        // the combo where it was.
        const int found = frets->findText(QString::number(strings), Qt::MatchStartsWith);
        if (found >= 0)
            frets->setCurrentIndex(found);
    }
}

// Writes the state of disabled boxes too. Disabling a box does not change its check mark, so the
// lyrics and chord-name settings come back as they were loaded.
void CRecogOpt::StoreOptions() {
    if (!settings_)
        return;
    for (const TCheckOption& option : kChecks)
        settings_->SetSettingBool(option.setting, IsDlgButtonChecked(option.id) != 0);
    if (auto* linking = qobject_cast<QComboBox*>(GetDlgItem(IDC_PART_LINKING)))
        settings_->SetSettingInt(ProgSetting::kRecogPartLinking, linking->currentIndex());
    if (auto* join = qobject_cast<QComboBox*>(GetDlgItem(IDC_JOIN_VOICES)))
        settings_->SetSettingInt(ProgSetting::kRecogJoinOffsetVoices, join->currentIndex());
    // The row is hidden while the setting is 0, and storing the combo then would turn that 0 into
    // a string count the user never saw. The trimming lets "10 " convert to 10.
    if (auto* frets = qobject_cast<QComboBox*>(GetDlgItem(IDC_FRET_STRINGS));
        frets && settings_->GetSettingInt(ProgSetting::kRecogFretboardStrings) > 0)
        settings_->SetSettingInt(ProgSetting::kRecogFretboardStrings, frets->currentText().trimmed().toInt());
}

// Changes only whether the boxes can be used and not their check marks, so unchecking triplets and
// checking it again brings back the earlier choice for implied ones. It runs after loading and
// after clicks on the two controlling boxes.
void CRecogOpt::UpdateDependentControls() {
    EnableDlgItem(IDC_IMPLIED, IsDlgButtonChecked(IDC_TRIPLETS) != 0);
    const bool text = IsDlgButtonChecked(IDC_TEXT) != 0;
    EnableDlgItem(IDC_LYRICS, text);
    EnableDlgItem(IDC_CHORD_FRETS, text);
}

void CRecogOpt::OnOK() {
    StoreOptions();
    done(QDialog::Accepted);
}

// The rejected result tells the caller to drop the job, but the options are stored before the
// dialog closes, just as on OK.
void CRecogOpt::OnCancel() {
    StoreOptions();
    done(QDialog::Rejected);
}

// --- "Begin Recognition" -----------------------------------------------------------------------------------

CRecognitionDlg::CRecognitionDlg(IPropertiesOwner* settings, CRecogList* jobs, std::string pendingFile,
                                 QWidget* parent)
    : CRecogOpt(settings, parent), jobs_(jobs), pendingFile_(std::move(pendingFile)) {
    setWindowTitle(QStringLiteral("Begin Recognition"));
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetControlId(list_, IDC_LIST);
    left->addWidget(list_);
    auto* row = new QHBoxLayout;
    // The handler type takes no arguments, which is what picks the keyboard-reading overloads of
    // OnAddFiles and OnRemove from their bool versions.
    auto addButton = [&](int id, const char* text, void (CRecognitionDlg::*handler)()) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        SetControlId(button, id);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        row->addWidget(button);
    };
    addButton(IDC_ADD, "&Add Files to List...", &CRecognitionDlg::OnAddFiles);
    addButton(IDC_REMOVE, "&Remove Files from List", &CRecognitionDlg::OnRemove);
    addButton(IDC_MOVE_UP, "Move &Up", &CRecognitionDlg::OnMoveUp);
    addButton(IDC_MOVE_DOWN, "Move &Down", &CRecognitionDlg::OnMoveDown);
    addButton(IDC_SAVE_AS, "&Save As...", &CRecognitionDlg::OnSaveAs);
    left->addLayout(row);
    auto* ends = new QHBoxLayout;
    auto* begin = new QPushButton(QStringLiteral("&Begin Recognition"), this);
    begin->setDefault(true);
    SetControlId(begin, platform::IDOK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, platform::IDCANCEL);
    connect(begin, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    ends->addStretch();
    ends->addWidget(begin);
    ends->addWidget(cancel);
    left->addLayout(ends);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    tabs_ = new QTabBar(this);
    SetControlId(tabs_, IDC_TABS);
    right->addWidget(tabs_);
    // The two tabs share one place as large as the larger of them, so that the dialog keeps its size
    // whichever is shown.
    pages_ = new QStackedWidget(this);
    // The preview page goes into the stack before the options page, because SelectTab uses
    // kTabPreview (0) and kTabOptions (1) directly as page indexes.
    auto* previewPage = new QWidget(pages_);
    auto* previewLayout = new QVBoxLayout(previewPage);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    preview_ = new images::CPreviewWnd(previewPage);
    preview_->setMinimumSize(200, 260);
    // With the Ignored policy the preview's own size hint does not push the dialog about; the
    // minimum size above is what the layout has to respect.
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    SetControlId(preview_, IDC_PREVIEW);
    previewLayout->addWidget(preview_, 1);
    info_ = new QLabel(previewPage);
    info_->setAlignment(Qt::AlignCenter);
    info_->setWordWrap(true);
    previewLayout->addWidget(info_);
    pages_->addWidget(previewPage);
    // Sets options_ as a side effect, with the stack as parent, so the option controls exist
    // before OnInitDialog loads them.
    pages_->addWidget(BuildOptionControls(pages_));
    right->addWidget(pages_, 1);
    layout->addLayout(right);
    // Selection changes made by code arrive here as well as the user's clicks, so the buttons and
    // preview follow both.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        UpdateButtons();
        UpdatePreview();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { SelectTab(kTabPreview); });
}

CRecognitionDlg::~CRecognitionDlg() = default;

// Replaces the base version without calling it: the constructor has already built the controls and
// buttons, and only loading, tabs and the pending file remain.
void CRecognitionDlg::OnInitDialog() {
    LoadOptions();
    if (tabs_->count() == 0) {
        tabs_->addTab(QString::fromStdString(platform::LoadString(kIdsPreviewTab)));
        tabs_->addTab(QString::fromStdString(platform::LoadString(kIdsOptionsTab)));
        // Connected after the tabs are added, because adding the first tab to an empty bar makes
        // it current and would send SelectTab a change before the dialog is ready.
        connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { SelectTab(tab); });
    }
    tabs_->setCurrentIndex(kTabOptions);
    // Called directly as well, since setCurrentIndex sends no signal when the options tab is
    // already the current one.
    SelectTab(kTabOptions);
    EnableDlgItem(IDC_TEXT, false);
    UpdateDependentControls();
    if (!pendingFile_.empty())
        AddFile(pendingFile_);
    UpdateButtons();
}

// Keeps the tab bar and the page stack in step. A call for a tab that is not current only moves
// the bar, and the resulting signal brings the call that switches the page.
void CRecognitionDlg::SelectTab(int tab) {
    if (tabs_->currentIndex() != tab) {
        tabs_->setCurrentIndex(tab); // comes back here through currentChanged
        return;
    }
    const bool options = tab == kTabOptions;
    if (options)
        ShowOptionControls(true);
    pages_->setCurrentIndex(options ? kTabOptions : kTabPreview);
    // UpdatePreview does nothing while the options tab is up, so selection changes made in the
    // meantime are caught up with here.
    if (!options)
        UpdatePreview();
}

int CRecognitionDlg::EntryCount() const {
    return list_->count();
}

// QListWidget returns null for a row out of range, and such a row reads as an empty string.
std::string CRecognitionDlg::EntryText(int i) const {
    const QListWidgetItem* entry = list_->item(i);
    return entry ? entry->text().toStdString() : std::string();
}

// The pointer is only lent: the item stays owned by items_ and is gone once its row is removed or
// the map is cleared.
CRecogItem* CRecognitionDlg::ItemOf(const QListWidgetItem* entry) const {
    const auto found = items_.find(entry);
    return found == items_.end() ? nullptr : found->second.get();
}

// Rows come out in ascending order. The move, remove and button code relies on this when it takes
// front() as the topmost row and back() as the lowest.
std::vector<int> CRecognitionDlg::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < list_->count() && static_cast<int>(rows.size()) < kMaxSelected; ++i)
        if (list_->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

void CRecognitionDlg::SelectRows(const std::vector<int>& rows) {
    list_->clearSelection();
    for (int row : rows)
        if (QListWidgetItem* entry = list_->item(row))
            entry->setSelected(true);
}

// Makes the row and its page item together, so that a row in the list has its entry in items_. The
// map is keyed by pointer and not by row number, which lets rows move without touching it.
QListWidgetItem* CRecognitionDlg::InsertSorted(const std::string& text, std::unique_ptr<CRecogItem> item) {
    // Entries added by file go in the order of their texts, as a sorted list would put them.
    const QString label = QString::fromStdString(text);
    // The scan passes equal texts, so a file added twice puts its new row after the old one. After
    // manual moves the list may no longer be in order, and the row then goes before the first
    // greater text.
    int at = 0;
    while (at < list_->count() && QString::compare(list_->item(at)->text(), label, Qt::CaseInsensitive) <= 0)
        ++at;
    auto* entry = new QListWidgetItem(label);
    list_->insertItem(at, entry);
    items_[entry] = std::move(item);
    return entry;
}

int CRecognitionDlg::AddFile(const std::string& given) {
    std::string path = given;
    // A PDF is replaced by its converted TIFF from here on, so the rows, the items and the message
    // below all refer to the TIFF path.
    if (QString::fromStdString(ExtensionOf(path)).compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        const std::string tiff = images::TiffPathForPdf(path);
        if (!images::ConvertPdfToTiff(path.c_str(), tiff.c_str()))
            return 0;
        path = tiff;
    }
    int count = 0;
    // A file is listed only when the count succeeds and is above zero; nothing has been added to
    // the list before this check.
    const int rc = images::CountImageFilePages(path.c_str(), &count);
    if (rc != images::kImageOk || count <= 0) {
        const unsigned text = rc == images::kCompressedBmp ? kIdsCompressedBitmap : kIdsColourImage;
        platform::Ui().MessageBox(platform::LoadString(text), path,
                                  platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    const std::string name = FileNameOf(path);
    QListWidgetItem* first = nullptr;
    for (int page = 1; page <= count; ++page) {
        std::string text = name;
        if (count > 1) {
            char suffix[16];
            // Padding to two places makes text order agree with page order: page 2 becomes " p  2"
            // and sorts before " p 10", since a space comes before a digit. A file with a single
            // page gets no suffix.
            std::snprintf(suffix, sizeof suffix, " p %2d", page);
            text += suffix;
        }
        QListWidgetItem* entry = InsertSorted(text, std::make_unique<CRecogItem>(path, page));
        if (!first)
            first = entry;
    }
    // With nothing chosen yet the file's first page is, so that the preview has a page to show.
    if (first && list_->selectedItems().isEmpty())
        list_->setCurrentItem(first);
    UpdateButtons();
    return count;
}

std::string CRecognitionDlg::InfoText() const {
    return info_->text().toStdString();
}

void CRecognitionDlg::OnAddFiles() {
    OnAddFiles(ShiftCtrlHeld());
}

void CRecognitionDlg::OnAddFiles(bool shiftCtrl) {
    platform::FileDialogRequest request;
    request.filter = "Image Files (*.tif *.pdf *.bmp);;All files (*.*)";
    request.multiple = true;
    // The setting counts filters from 1 and the request from 0, so a stored 2 becomes 1, and an
    // unset 0 is held at 0. The new choice is stored below with 1 added back.
    request.filterIndex = std::max(0, Setting(settings_, ProgSetting::kRecogListFilterIndex) - 1);
    if (settings_)
        request.folder = settings_->GetSettingString(ProgSetting::kFolderRecognitionImages);
    if (shiftCtrl) {
        platform::Ui().Beep();
        // A cancelled browser leaves the remembered folder.
        if (std::optional<std::string> folder =
                platform::Ui().BrowseFolder(platform::LoadString(kIdsSelectFolder), request.folder))
            request.folder = *folder;
    }
    const std::vector<std::string> files = platform::Ui().FileDialog(request);
    if (files.empty())
        return;
    // A file that AddFile turns down does not stop the others from being added.
    for (const std::string& file : files) {
        AddFile(file);
        AddToRecentFiles(file);
    }
    if (settings_) {
        // The folder of the first chosen file is remembered as the place where the next Add
        // starts.
        settings_->SetSettingString(
            ProgSetting::kFolderRecognitionImages,
            QFileInfo(QString::fromStdString(files.front())).absolutePath().toStdString());
        settings_->SetSettingInt(ProgSetting::kRecogListFilterIndex, request.filterIndex + 1);
    }
    UpdateButtons();
    UpdatePreview();
}

void CRecognitionDlg::OnRemove() {
    OnRemove(ShiftCtrlHeld());
}

void CRecognitionDlg::OnRemove(bool shiftCtrl) {
    if (shiftCtrl) {
        platform::Ui().Beep();
        // After the last of the texts they begin again.
        if (nextInfoText_ == 0 || !platform::HasString(nextInfoText_))
            nextInfoText_ = kIdsFirstInfoText;
        info_->setText(QString::fromStdString(platform::LoadString(nextInfoText_++)));
        return;
    }
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    // Working from the bottom up keeps the remaining row numbers valid. takeItem hands the row
    // over to this code, so the page item is erased while the pointer is still a live key and the
    // row is deleted last.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        QListWidgetItem* entry = list_->takeItem(*it);
        items_.erase(entry);
        delete entry;
    }
    // The row that moved into the first gap is selected, or the new last row if there is none:
    // after removing row 4 of five, the count is 4 and row 3 is chosen.
    if (list_->count() > 0)
        SelectRows({std::min(rows.front(), list_->count() - 1)});
    UpdateButtons();
    UpdatePreview();
}

// The greater row is taken out first and put back last, so neither step shifts the other's index.
// Taking a row out loses its selection, which is why both move methods finish with SelectRows.
void CRecognitionDlg::SwapRows(int a, int b) {
    QListWidgetItem* lower = list_->takeItem(std::max(a, b));
    QListWidgetItem* upper = list_->takeItem(std::min(a, b));
    list_->insertItem(std::min(a, b), lower);
    list_->insertItem(std::max(a, b), upper);
}

void CRecognitionDlg::OnMoveUp() {
    std::vector<int> rows = SelectedRows();
    if (rows.empty() || rows.front() == 0)
        return;
    // Going from the top down keeps a selected block in order: with A B C and rows 1 and 2
    // selected, the swaps give B A C and then B C A. If row 0 is selected, nothing moves at all.
    for (int& row : rows) {
        SwapRows(row, row - 1);
        --row;
    }
    SelectRows(rows);
    UpdateButtons();
}

void CRecognitionDlg::OnMoveDown() {
    std::vector<int> rows = SelectedRows();
    if (rows.empty() || rows.back() >= list_->count() - 1)
        return;
    // The mirror of OnMoveUp: the lowest row has to step down first, or the rows of a block would
    // swap with each other.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        SwapRows(*it, *it + 1);
        ++*it;
    }
    SelectRows(rows);
    UpdateButtons();
}

// Writes the listed pages in their present order into one TIFF and then replaces the whole list
// with the pages of that file.
void CRecognitionDlg::OnSaveAs() {
    if (list_->count() == 0)
        return;
    platform::FileDialogRequest request;
    request.save = true;
    request.filter = "Tiff Uncompressed (*.tif);;Tiff CCITT G4 (*.tif)";
    request.filterIndex = 1;
    const std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return;
    const int code = request.filterIndex == 0 ? images::kSaveTiffUncompressedAlt : images::kSaveTiffG4Alt;
    QFileInfo info(QString::fromStdString(chosen.front()));
    // The last extension is replaced, so "suite.one.tif" is saved as "suite.one.TIF".
    const std::string target = (info.absolutePath() + "/" + info.completeBaseName() + ".TIF").toStdString();
    // The pages are written to a fresh file beside the target, which replaces the target only once every
    // page is written: the target may be one of the files being read.
    std::string temporary;
    // The first turn always makes a name because the string is still empty; later turns go on
    // until a name is free. Counter 1 gives BVT00001.TIF and counter 26 gives BVT0001A.TIF.
    for (int counter = 1; temporary.empty() || QFileInfo::exists(QString::fromStdString(temporary));
         ++counter) {
        char name[32];
        std::snprintf(name, sizeof name, "BVT%05X%s", counter, ".TIF");
        temporary = (info.absolutePath() + "/" + name).toStdString();
    }
    bool ok = true;
    int written = 0;
    for (int i = 0; i < list_->count() && ok; ++i) {
        CRecogItem* item = ItemOf(list_->item(i));
        if (!item || !item->GetImage())
            continue;
        // The last argument is 0 for the first page written and 1 for the later ones. It follows
        // the count of pages written and not the row, since rows without an image are passed over.
        ok = item->Gear().SaveImage(temporary.c_str(), code, written > 0 ? 1 : 0) == 0;
        // Released straight away, so that the images of a long list are not all held in memory
        // together.
        item->ReleaseImage();
        ++written;
    }
    if (!ok || written == 0) {
        QFile::remove(QString::fromStdString(temporary));
        return;
    }
    // QFile::rename refuses to overwrite, so an existing target has to go first. By now the images
    // have been read and written to the temporary file.
    QFile::remove(QString::fromStdString(target));
    if (!QFile::rename(QString::fromStdString(temporary), QString::fromStdString(target)))
        return;
    list_->clear();
    // Cleared along with the list, because the keys point to rows that list_->clear() has just
    // deleted.
    items_.clear();
    AddFile(target);
    AddToRecentFiles(target);
    UpdatePreview();
}

void CRecognitionDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CRecognitionDlg::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && url.toLocalFile().size() <= kMaxDroppedPath)
            AddFile(url.toLocalFile().toStdString());
    UpdateButtons();
    event->acceptProposedAction();
}

// Moving needs free room at the end concerned, so a selection touching row 0 disables Move Up and
// one touching the last row disables Move Down. Saving and beginning need at least one page.
void CRecognitionDlg::UpdateButtons() {
    const std::vector<int> rows = SelectedRows();
    const bool any = !rows.empty();
    EnableDlgItem(IDC_REMOVE, any);
    EnableDlgItem(IDC_MOVE_UP, any && rows.front() > 0);
    EnableDlgItem(IDC_MOVE_DOWN, any && rows.back() < list_->count() - 1);
    const bool filled = list_->count() > 0;
    EnableDlgItem(IDC_SAVE_AS, filled);
    EnableDlgItem(platform::IDOK, filled);
}

void CRecognitionDlg::UpdatePreview() {
    if (tabs_->currentIndex() != kTabPreview)
        return;
    const std::vector<int> rows = SelectedRows();
    // Only a single selected row has a preview; none or several clear it.
    CRecogItem* item = rows.size() == 1 ? ItemOf(list_->item(rows.front())) : nullptr;
    if (item)
        preview_->ShowImageFile(item->Path().c_str(), item->Page());
    else
        preview_->Clear();
}

// Builds the job from the list: one group entry first, then the page items in row order. With an
// empty list the dialog stays open.
void CRecognitionDlg::OnOK() {
    if (list_->count() == 0)
        return;
    const std::string first = EntryText(0);
    // The group is named after the first row up to its last dot, so "Suite.tif p  1" gives
    // "Suite". It carries page number 0 and an empty list of its own.
    const size_t dot = first.rfind('.');
    jobs_->Append(std::make_unique<CRecogItem>(dot == std::string::npos ? first : first.substr(0, dot), 0,
                                               std::make_unique<CRecogList>()));
    for (int i = 0; i < list_->count(); ++i) {
        auto found = items_.find(list_->item(i));
        // Ownership passes to the job list here, which leaves null pointers in items_; the map is
        // cleared before anything can look one up.
        if (found != items_.end())
            jobs_->Append(std::move(found->second));
    }
    items_.clear();
    CRecogOpt::OnOK();
}

void CRecognitionDlg::OnCancel() {
    items_.clear();
    CRecogOpt::OnCancel();
}

// --- the entry
// -------------------------------------------------------------------------------------------------

std::unique_ptr<CRecogList> RunRecognitionDialogs(IPropertiesOwner* settings, std::string& scannedFile,
                                                  const std::string& imageFile, QWidget* parent) {
    // Declared before the dialog, which holds a plain pointer to it, so the list outlives the
    // dialog. A cancelled run returns null and the list is freed on the way out.
    auto jobs = std::make_unique<CRecogList>();
    if (!scannedFile.empty()) {
        jobs = recognition::MakeJobForFile(scannedFile);
        // Cleared before the options are shown, so the scanned file is used up even if the user
        // cancels, but after MakeJobForFile has read the name.
        scannedFile.clear();
        CRecogOpt options(settings, parent);
        if (options.DoModal() != platform::IDOK)
            return nullptr;
    } else {
        CRecognitionDlg dialog(settings, jobs.get(), imageFile, parent);
        if (dialog.DoModal() != platform::IDOK)
            return nullptr;
    }
    jobs->MeasurePages();
    return jobs;
}

} // namespace app
