/*
 * Lets the user pick a layout mode, a paper and an orientation for a document's pages, and which
 * library template each page slot uses, while templates can be added, edited or removed on the
 * side. The layout decides which controls apply, paper and orientation select a group of templates
 * from `library_`, and that group fills both the list and the page boxes. The chosen rows are
 * turned back into templates by their label text. Changes stay in `library_` and the controls
 * until OK or Apply copies them into `formats_` and saves the library. `formats_`, `partCount_`
 * and the public flags have to be set before DoModal, which reads them while filling the controls.
 */
#include "dialogs/ui/DocumentPageSetupDlg.h"

#include "dialogs/ui/PageTemplateDlg.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr unsigned kIdsFromRecognition = 46000, kIdsLooseLeaf = 46001, kIdsLooseLeafHeader = 46002,
                   kIdsFacing = 46003, kIdsFacingHeader = 46004, kIdsCenterOnPage = 46032,
                   kIdsCustomLayouts = 46036, kIdsPortrait = 46005, kIdsLandscape = 46006, kIdsA4 = 46007,
                   kIdsLetter = 46008, kIdsLegal = 46009, kIdsCustom = 46021, kIdsFrontPage = 46013,
                   kIdsPageAlignment = 46014, kIdsLeftPage = 46015, kIdsRightPage = 46016,
                   kIdsDocumentLayout = 46017, kIdsPageTypes = 46018, kIdsAvailableLayouts = 46019,
                   kIdsLayoutsForDocument = 46020, kIdsAvailableA4 = 46022, kIdsAvailableLetter = 46023,
                   kIdsAvailableLegal = 46024, kIdsAvailableCustom = 46025, kIdsRemoveTemplate = 46026,
                   kIdsCaption = 46027, kIdsNewLayout = 46034, kIdsLibraryUnreadable = 61703,
                   kIdsLibraryFull = 61704;
// The separator between the recognition layouts and the custom ones.
constexpr int kSeparator = -1;
// The four built-in templates of each paper and orientation come first and are not edited.
constexpr int kBuiltInPerGroup = 4;
// A new template's margins.
constexpr int32_t kNewMargin = 4572;
// A damaged library file is reported once per run of the program.
bool gToldLibraryUnreadable = false;

QString Text(unsigned id) {
    return QString::fromStdString(platform::LoadString(id));
}

// An empty box and a box without a selection give the same value as the separator row, so callers
// need one test for "nothing usable chosen". With the paper box emptied for the recognition
// layout, for example, the result is -1.
int Data(const QComboBox* box) {
    return box->currentIndex() < 0 ? kSeparator : box->currentData().toInt();
}

// findData gives -1 for a value that is not offered, which leaves the box without a selection.
// Custom paper under the centred layout ends that way, and Data then reports kSeparator.
void SelectData(QComboBox* box, int value) {
    box->setCurrentIndex(box->findData(value));
}
} // namespace

// Only creates the controls; whatever depends on the document or the library waits for
// OnInitDialog. The unit is read once here, so labels keep the same form for the life of the
// dialog.
CDialogDocumentPageSetup::CDialogDocumentPageSetup(QWidget* parent) : platform::Dialog(parent) {
    metric_ = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits) == 1;
    BuildControls();
}

// Gives the controls their ids as it creates them, because the rest of the class reaches many of
// them through GetDlgItem. A control must therefore have its id before the lookups and connections
// further down.
void CDialogDocumentPageSetup::BuildControls() {
    auto makeGroup = [this](int id) {
        auto* group = new QGroupBox(this);
        SetControlId(group, id);
        return group;
    };
    auto makeCombo = [this](int id) {
        auto* box = new QComboBox(this);
        SetControlId(box, id);
        return box;
    };
    auto* layoutGroup = makeGroup(IDC_LAYOUT_GROUP);
    layout_ = makeCombo(IDC_LAYOUT);
    (new QVBoxLayout(layoutGroup))->addWidget(layout_);
    auto* paperGroup = makeGroup(IDC_PAPER_GROUP);
    paper_ = makeCombo(IDC_PAPER);
    (new QVBoxLayout(paperGroup))->addWidget(paper_);
    auto* orientationGroup = makeGroup(IDC_ORIENTATION_GROUP);
    orientation_ = makeCombo(IDC_ORIENTATION);
    (new QVBoxLayout(orientationGroup))->addWidget(orientation_);

    auto* documentGroup = makeGroup(IDC_DOCUMENT_GROUP);
    auto* pages = new QGridLayout(documentGroup);
    // This is the order on screen, front page first. It differs from the slot order of PageBox, so
    // a row here must not be used as a slot number.
    const std::pair<int, int> pageBoxes[] = {{IDC_FRONT_LABEL, IDC_FRONT},
                                             {IDC_CENTRE_LABEL, IDC_CENTRE},
                                             {IDC_LEFT_LABEL, IDC_LEFT},
                                             {IDC_RIGHT_LABEL, IDC_RIGHT}};
    int row = 0;
    for (const auto& [labelId, boxId] : pageBoxes) {
        auto* label = new QLabel(this);
        SetControlId(label, labelId);
        QComboBox* box = makeCombo(boxId);
        label->setBuddy(box);
        pages->addWidget(label, row, 0);
        pages->addWidget(box, row++, 1);
    }
    // The loop kept no pointers to the boxes, so they are fetched again by id; this has to come
    // after the loop.
    front_ = qobject_cast<QComboBox*>(GetDlgItem(IDC_FRONT));
    centre_ = qobject_cast<QComboBox*>(GetDlgItem(IDC_CENTRE));
    left_ = qobject_cast<QComboBox*>(GetDlgItem(IDC_LEFT));
    right_ = qobject_cast<QComboBox*>(GetDlgItem(IDC_RIGHT));

    auto* libraryGroup = makeGroup(IDC_LIBRARY_GROUP);
    list_ = new QListWidget(this);
    SetControlId(list_, IDC_LIBRARY);
    auto* libraryButtons = new QHBoxLayout;
    // The first entry spells out std::pair so that the element type of the list can be deduced;
    // the braced entries after it convert to that type.
    for (auto [id, text] :
         {std::pair{int(IDC_ADD), "Add"}, {int(IDC_EDIT), "Edit"}, {int(IDC_REMOVE), "Remove"}}) {
        auto* button = new QPushButton(tr(text), this);
        SetControlId(button, id);
        libraryButtons->addWidget(button);
    }
    auto* libraryLayout = new QVBoxLayout(libraryGroup);
    libraryLayout->addWidget(list_);
    libraryLayout->addLayout(libraryButtons);

    auto* unify = new QPushButton(tr("Unify Recognition Pages"), this);
    SetControlId(unify, IDC_UNIFY);
    unify->hide();
    auto* minimize = new QCheckBox(tr("Minimize reformatting"), this);
    SetControlId(minimize, IDC_MINIMIZE);
    auto* allParts = new QCheckBox(tr("Set these settings in all score-parts."), this);
    SetControlId(allParts, IDC_APPLY_TO_ALL);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    // OK and Apply do the same work and both close the dialog. Only the result code differs, which
    // lets the caller tell them apart.
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
        OnOKOrApply();
        done(platform::IDOK);
    });
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] {
        OnOKOrApply();
        done(kIdApply);
    });
    // Cancel skips OnOKOrApply, so `formats_` and the library file keep their contents even if
    // templates were added or edited meanwhile.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(platform::IDCANCEL); });

    // QComboBox::activated is sent for a choice by the user, not for setCurrentIndex, so refilling
    // the boxes from code does not call these handlers. currentRowChanged of the list is also sent
    // for changes made by code.
    connect(layout_, &QComboBox::activated, this, [this] { OnLayoutChanged(); });
    connect(paper_, &QComboBox::activated, this, [this] { OnPaperOrOrientationChanged(); });
    connect(orientation_, &QComboBox::activated, this, [this] { OnPaperOrOrientationChanged(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this] { UpdateEditRemove(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_ADD)), &QPushButton::clicked, this,
            [this] { OnAdd(); });
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_EDIT)), &QPushButton::clicked, this,
            [this] { OnEdit(); });
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_REMOVE)), &QPushButton::clicked, this,
            [this] { OnRemove(); });

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(layoutGroup);
    leftColumn->addWidget(paperGroup);
    leftColumn->addWidget(orientationGroup);
    leftColumn->addWidget(documentGroup);
    auto* columns = new QHBoxLayout;
    columns->addLayout(leftColumn);
    columns->addWidget(libraryGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(minimize);
    layout->addWidget(allParts);
    layout->addWidget(unify);
    layout->addWidget(buttons);
}

// Maps a template slot of `formats_` to its box: 0 centre, 1 front, 2 left, 3 right. The loops
// over kTemplateCount use the result without a null test, so a larger count needs a new case here.
QComboBox* CDialogDocumentPageSetup::PageBox(int slot) const {
    switch (slot) {
    case 0:
        return centre_;
    case 1:
        return front_;
    case 2:
        return left_;
    case 3:
        return right_;
    default:
        return nullptr;
    }
}

std::string CDialogDocumentPageSetup::LibraryPath() const {
    return libraryPath_.empty() ? CPageTemplateLibrary::PageTemplatesPath() : libraryPath_;
}

// A missing file counts as success, so a user who has not saved a library yet is not told that it
// is unreadable.
bool CDialogDocumentPageSetup::LoadPageTemplates(CPageTemplateLibrary& library, const std::string& path) {
    const auto result = library.Load(path);
    return result == CPageTemplateLibrary::LoadResult::Loaded ||
           result == CPageTemplateLibrary::LoadResult::Missing;
}

bool CDialogDocumentPageSetup::SavePageTemplates(const CPageTemplateLibrary& library,
                                                 const std::string& path) {
    return library.Save(path);
}

// The label is the key between the rows on screen and the templates, so whatever fills or searches
// the boxes has to build it here, with the same unit.
std::string CDialogDocumentPageSetup::Label(const CPageFormat& format) const {
    return format.GetDisplayName(metric_);
}

// Searches the whole library, not just the listed group, and returns the first match. The pointer
// leads into `library_`, so use it before templates are added or removed.
CPageFormat* CDialogDocumentPageSetup::FindByLabel(const std::string& label) {
    for (CPageFormat& format : library_.Templates())
        if (Label(format) == label)
            return &format;
    return nullptr;
}

int CDialogDocumentPageSetup::DoModal() {
    OnInitDialog();
    return exec();
}

// Fills the controls in order of dependence: layout first, then paper and orientation, then the
// library, then the lists that need all of them. `updating_` is a counter rather than a flag
// because FillLists raises and lowers it again inside this method.
void CDialogDocumentPageSetup::OnInitDialog() {
    ++updating_;
    setWindowTitle(Text(kIdsCaption));
    GetDlgItem(IDC_APPLY_TO_ALL)->setVisible(partCount_ > 1);
    CheckDlgButton(IDC_APPLY_TO_ALL, applyToAllParts ? 1 : 0);
    CheckDlgButton(IDC_MINIMIZE, minimizeReformatting ? 1 : 0);
    static_cast<QGroupBox*>(GetDlgItem(IDC_LAYOUT_GROUP))->setTitle(Text(kIdsDocumentLayout));
    static_cast<QGroupBox*>(GetDlgItem(IDC_PAPER_GROUP))->setTitle(Text(kIdsPageTypes));
    static_cast<QGroupBox*>(GetDlgItem(IDC_ORIENTATION_GROUP))->setTitle(tr("Page Orientation"));
    static_cast<QGroupBox*>(GetDlgItem(IDC_LIBRARY_GROUP))->setTitle(Text(kIdsAvailableLayouts));
    static_cast<QGroupBox*>(GetDlgItem(IDC_DOCUMENT_GROUP))->setTitle(Text(kIdsLayoutsForDocument));
    SetDlgItemText(IDC_FRONT_LABEL, platform::LoadString(kIdsFrontPage));
    SetDlgItemText(IDC_CENTRE_LABEL, platform::LoadString(kIdsPageAlignment));
    SetDlgItemText(IDC_LEFT_LABEL, platform::LoadString(kIdsLeftPage));
    SetDlgItemText(IDC_RIGHT_LABEL, platform::LoadString(kIdsRightPage));

    layout_->clear();
    // The recognition and centring entries, with the separator below them, are offered only when
    // `formats_` holds page formats.
    if (!formats_.PageFormats().empty()) {
        layout_->addItem(Text(kIdsFromRecognition), int(CPageFormatList::kFromRecognition));
        layout_->addItem(Text(kIdsCenterOnPage), int(CPageFormatList::kCenterOnPage));
        layout_->addItem(Text(kIdsCustomLayouts), kSeparator);
    }
    layout_->addItem(Text(kIdsLooseLeaf), int(CPageFormatList::kLooseLeaf));
    layout_->addItem(Text(kIdsLooseLeafHeader), int(CPageFormatList::kLooseLeafWithHeader));
    layout_->addItem(Text(kIdsFacing), int(CPageFormatList::kFacing));
    layout_->addItem(Text(kIdsFacingHeader), int(CPageFormatList::kFacingWithHeader));
    // The document's mode may not be offered, for instance the recognition mode when there are no
    // page formats. The first entry is then taken; it is never the separator, which is added only
    // after two other entries.
    SelectData(layout_, formats_.GetMode());
    if (layout_->currentIndex() < 0 || Data(layout_) == kSeparator)
        layout_->setCurrentIndex(0);

    FillPaperAndOrientation();
    // Emptied first so that templates from an earlier run of the dialog cannot stay listed when
    // the load brings nothing.
    library_.Templates().clear();
    if (!LoadPageTemplates(library_, LibraryPath()) && !gToldLibraryUnreadable) {
        gToldLibraryUnreadable = true;
        platform::ShowMessage(platform::FormatString(kIdsLibraryUnreadable, {LibraryPath()}),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    ShowControlsForLayout();
    FillLists();
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingInt(ProgSetting::kPageSetupTemplate, paper_->currentIndex());
    // Has to follow FillLists, which empties the page boxes and preselects rows by position; here
    // the document's own templates replace that preselection.
    SelectSlots();
    UpdateEditRemove();
    --updating_;
}

// Rebuilds both boxes for the current layout and selects the document's defaults, not the rows
// chosen before the call. For the recognition layout both stay empty, so SelectedPaper and
// SelectedOrientation return kSeparator.
void CDialogDocumentPageSetup::FillPaperAndOrientation() {
    const int layout = SelectedLayout();
    paper_->clear();
    orientation_->clear();
    if (layout == CPageFormatList::kFromRecognition)
        return;
    paper_->addItem(Text(kIdsA4), int(CPageFormat::kA4));
    paper_->addItem(Text(kIdsLetter), int(CPageFormat::kLetter));
    paper_->addItem(Text(kIdsLegal), int(CPageFormat::kLegal));
    if (layout != CPageFormatList::kCenterOnPage)
        paper_->addItem(Text(kIdsCustom), int(CPageFormat::kCustom));
    orientation_->addItem(Text(kIdsPortrait), int(CPageFormat::kPortrait));
    orientation_->addItem(Text(kIdsLandscape), int(CPageFormat::kLandscape));
    // A document without a paper or orientation of its own takes the program preference; the two
    // are decided separately, so one can come from the document and the other from the
    // preferences.
    int paper = formats_.GetDefaultPaperType();
    if (paper == CPageFormat::kUnspecifiedPaper)
        paper = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDefaultPageType);
    int orientation = formats_.GetDefaultOrientation();
    if (orientation == CPageFormat::kUnspecifiedOrientation)
        orientation = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDefaultPageOrientation);
    SelectData(paper_, paper);
    SelectData(orientation_, orientation);
}

int CDialogDocumentPageSetup::SelectedLayout() const {
    return Data(layout_);
}

int CDialogDocumentPageSetup::SelectedPaper() const {
    return Data(paper_);
}

int CDialogDocumentPageSetup::SelectedOrientation() const {
    return Data(orientation_);
}

// Shows the page boxes that the layout uses: loose leaf has the centre box, facing has left and
// right, and the header variants add the front box. Loose leaf with header thus shows front and
// centre. Visibility also matters later, since OnOKOrApply skips hidden boxes.
void CDialogDocumentPageSetup::ShowControlsForLayout() {
    const int layout = SelectedLayout();
    // Everything is enabled first because the previous layout may have disabled it. This turns
    // Edit and Remove on whatever row is selected, so UpdateEditRemove has to run afterwards.
    for (int id : {IDC_PAPER, IDC_ORIENTATION, IDC_PAPER_GROUP, IDC_ORIENTATION_GROUP, IDC_LIBRARY_GROUP,
                   IDC_LIBRARY, IDC_DOCUMENT_GROUP, IDC_ADD, IDC_EDIT, IDC_REMOVE})
        EnableDlgItem(id, true);
    const bool front =
        layout == CPageFormatList::kLooseLeafWithHeader || layout == CPageFormatList::kFacingWithHeader;
    const bool centre =
        layout == CPageFormatList::kLooseLeaf || layout == CPageFormatList::kLooseLeafWithHeader;
    const bool facing = layout == CPageFormatList::kFacing || layout == CPageFormatList::kFacingWithHeader;
    const std::pair<int, bool> shown[] = {
        {IDC_FRONT, front}, {IDC_FRONT_LABEL, front}, {IDC_CENTRE, centre}, {IDC_CENTRE_LABEL, centre},
        {IDC_LEFT, facing}, {IDC_LEFT_LABEL, facing}, {IDC_RIGHT, facing},  {IDC_RIGHT_LABEL, facing}};
    for (const auto& [id, show] : shown)
        GetDlgItem(id)->setVisible(show);
    // Neither of these layouts uses templates, so the library and page controls are off. Centring
    // still needs a paper and an orientation; the recognition layout needs neither and disables
    // them below.
    if (layout == CPageFormatList::kFromRecognition || layout == CPageFormatList::kCenterOnPage) {
        for (int id : {IDC_LIBRARY_GROUP, IDC_LIBRARY, IDC_DOCUMENT_GROUP, IDC_ADD, IDC_EDIT, IDC_REMOVE})
            EnableDlgItem(id, false);
    }
    if (layout == CPageFormatList::kFromRecognition) {
        for (int id : {IDC_PAPER, IDC_ORIENTATION, IDC_PAPER_GROUP, IDC_ORIENTATION_GROUP})
            EnableDlgItem(id, false);
    }
}

// Rebuilds the list and the four page boxes from the templates that match the chosen paper and
// orientation. They receive the same labels in library order, so a list row and a box item with
// the same index mean the same template. Choices made in the page boxes are replaced by the
// preselection.
void CDialogDocumentPageSetup::FillLists() {
    ++updating_;
    list_->clear();
    for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot)
        PageBox(slot)->clear();
    const int layout = SelectedLayout();
    const int paper = SelectedPaper();
    const int orientation = SelectedOrientation();
    // Without a template layout, or with no paper or orientation selected, the list and the boxes
    // are left empty.
    if (layout != CPageFormatList::kFromRecognition && layout != CPageFormatList::kCenterOnPage &&
        paper != kSeparator && orientation != kSeparator) {
        const unsigned title = paper == CPageFormat::kA4       ? kIdsAvailableA4
                               : paper == CPageFormat::kLetter ? kIdsAvailableLetter
                               : paper == CPageFormat::kLegal  ? kIdsAvailableLegal
                                                               : kIdsAvailableCustom;
        static_cast<QGroupBox*>(GetDlgItem(IDC_LIBRARY_GROUP))->setTitle(Text(title));
        for (const CPageFormat& format : library_.Templates()) {
            if (format.paperType != paper || format.orientation != orientation)
                continue;
            const QString label = QString::fromStdString(Label(format));
            list_->addItem(label);
            for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot)
                PageBox(slot)->addItem(label);
        }
        // Front, centre, left and right take the header, centred, left and right pages of the group.
        const std::pair<QComboBox*, int> preselect[] = {{front_, 0}, {centre_, 1}, {left_, 2}, {right_, 3}};
        // A box whose item does not exist keeps the first one, which Qt selects when an item
        // enters an empty combo box. With two templates in the group, front gets item 0, centre
        // item 1, and left and right stay at item 0.
        for (const auto& [box, item] : preselect)
            if (box->count() > item)
                box->setCurrentIndex(item);
    }
    --updating_;
    // The refilled list has no current row, so Edit and Remove go off until one is picked.
    UpdateEditRemove();
}

// A template that is not in the listed group gives index -1 and clears the box. OnOKOrApply skips
// such a box, so the document keeps its own format for that slot instead of receiving an unrelated
// one.
void CDialogDocumentPageSetup::SelectSlots() {
    for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot) {
        QComboBox* box = PageBox(slot);
        box->setCurrentIndex(box->findText(QString::fromStdString(Label(formats_.GetTemplateFormat(slot)))));
    }
}

// The row counts within the listed group, not within the library, and relies on the built-in
// templates coming first there. On A4, row 3 is locked and row 4 can be edited; custom paper has
// no built-in templates, so row 0 is already editable.
void CDialogDocumentPageSetup::UpdateEditRemove() {
    const int row = list_->currentRow();
    const bool enable = row >= 0 && (row >= kBuiltInPerGroup || SelectedPaper() == CPageFormat::kCustom);
    EnableDlgItem(IDC_EDIT, enable);
    EnableDlgItem(IDC_REMOVE, enable);
}

void CDialogDocumentPageSetup::OnLayoutChanged() {
    if (updating_)
        return;
    // The separator is not a layout, so a click on it moves to the first entry. This has to happen
    // before the calls below, which read the selected layout.
    if (SelectedLayout() == kSeparator)
        layout_->setCurrentIndex(0);
    FillPaperAndOrientation();
    ShowControlsForLayout();
    FillLists();
    UpdateEditRemove();
}

void CDialogDocumentPageSetup::OnPaperOrOrientationChanged() {
    if (updating_)
        return;
    // Stores the row of the paper box, not the paper code, so the order of the items in
    // FillPaperAndOrientation matters. It is written at once and Cancel does not take it back.
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingInt(ProgSetting::kPageSetupTemplate, paper_->currentIndex());
    FillLists();
}

// The template dialog works on its own copy; `format` changes only when that dialog ends with OK,
// so callers can drop the result on false.
bool CDialogDocumentPageSetup::RunTemplateDialog(CPageFormat& format) {
    CPageTemplateSettings dialog(metric_, this);
    dialog.Format() = format;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    format = dialog.Format();
    return true;
}

void CDialogDocumentPageSetup::OnAdd() {
    const int paper = SelectedPaper();
    const int orientation = SelectedOrientation();
    if (paper == kSeparator || orientation == kSeparator)
        return;
    // Checked before the template dialog opens, so that nobody fills in a template that cannot be
    // added.
    if (library_.Templates().size() >= CPageTemplateLibrary::kMaxTemplates) {
        platform::ShowMessage(
            platform::FormatString(kIdsLibraryFull, {std::to_string(CPageTemplateLibrary::kMaxTemplates)}),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    CPageFormat format;
    format.paperType = paper;
    format.orientation = orientation;
    // The paper size has to be set before ApplyOrientation, which works on the format as filled in
    // so far.
    CPageFormat::PaperSize(paper, format.width, format.height);
    page_units::ApplyOrientation(format);
    format.topMargin = format.bottomMargin = format.leftMargin = format.rightMargin = kNewMargin;
    format.topOffset = format.bottomOffset = 0;
    format.name = platform::LoadString(kIdsNewLayout);
    if (!RunTemplateDialog(format))
        return;
    library_.Add(format);
    FillLists();
}

// A double click also arrives here, so the state of the Edit button is tested again; that keeps
// built-in templates from being opened.
void CDialogDocumentPageSetup::OnEdit() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !GetDlgItem(IDC_EDIT)->isEnabled())
        return;
    CPageFormat* found = FindByLabel(item->text().toStdString());
    if (!found)
        return;
    CPageFormat copy = *found;
    if (!RunTemplateDialog(copy))
        return;
    *found = copy;
    // The edited template may now belong to another group. The boxes follow it, so a template
    // turned from portrait to landscape is still listed after the refill.
    ++updating_;
    SelectData(paper_, copy.paperType);
    SelectData(orientation_, copy.orientation);
    --updating_;
    FillLists();
}

void CDialogDocumentPageSetup::OnRemove() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !GetDlgItem(IDC_REMOVE)->isEnabled())
        return;
    const std::string label = item->text().toStdString();
    const CPageFormat* found = FindByLabel(label);
    if (!found)
        return;
    const std::string question = platform::FormatString(kIdsRemoveTemplate, {label});
    if (platform::Ui().MessageBox(question, platform::LoadString(kIdsCaption),
                                  platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
        return;
    // Copied because `found` points into the library: a reference to an element of the container
    // being thinned out could change or dangle during the removal.
    const CPageFormat victim = *found;
    library_.RemoveAll(victim);
    FillLists();
}

// Moves the state of the controls into `formats_`, the library file and the public flags; OK and
// Apply both call it before closing.
void CDialogDocumentPageSetup::OnOKOrApply() {
    for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot) {
        QComboBox* box = PageBox(slot);
        // isHidden tells whether the box itself was hidden, so the layout decides and not whether
        // the dialog is on screen. Slots the layout does not use keep their formats: with facing
        // pages, slots 2 and 3 are written while 0 and 1 stay as they were.
        if (box->isHidden() || box->currentIndex() < 0)
            continue;
        if (const CPageFormat* format = FindByLabel(box->currentText().toStdString()))
            formats_.SetTemplateFormat(slot, *format);
    }
    if (const int layout = SelectedLayout(); layout != kSeparator)
        formats_.SetMode(layout);
    const int paper = SelectedPaper();
    const int orientation = SelectedOrientation();
    // A box without a selection leaves the document's default as it was, as happens with the
    // recognition layout, where both boxes are empty.
    formats_.SetDefaultPaper(paper != kSeparator ? paper : formats_.GetDefaultPaperType(),
                             orientation != kSeparator ? orientation : formats_.GetDefaultOrientation());
    SavePageTemplates(library_, LibraryPath());
    // With a single part this check box is hidden and gives back the value that OnInitDialog put
    // into it.
    applyToAllParts = IsDlgButtonChecked(IDC_APPLY_TO_ALL);
    minimizeReformatting = IsDlgButtonChecked(IDC_MINIMIZE);
}
