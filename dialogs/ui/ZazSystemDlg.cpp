/*
 * Lists the staves of the score's parts and lets the user change visibility, names, abbreviations
 * and voice instruments for the rows of the current part. Edits go to the working copy in rows_,
 * and the score gets them when Apply hands rows_ over with the chosen range and kinds. RowOfLine
 * links a list line to its row through firstLine_, and lineFlags_ runs parallel to the list.
 * RefreshRows works out ticks, permissions, boxes and buttons from controlling_ and range_, so it
 * must follow a change of either. One cell editor is open at a time, and editing_ holds its
 * control id.
 */
#include "dialogs/ui/ZazSystemDlg.h"

#include "dialogs/ui/InstrumentTemplatesDlg.h"

#include "dialogs/ui/ScrollListBox.h"
#include "editing/ScoreEditor.h"
#include "midiviews/InstrumentNames.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr unsigned kIdsNoStaffChecked = 167;
constexpr unsigned kIdsLossOfNoteData = 47;
constexpr unsigned kIdsOkNew = 24608;
constexpr unsigned kIdsOk = 24604;
constexpr unsigned kIdsCancel = 24603;
constexpr unsigned kIdsAddNewPart = 24607;
// The whole score's list holds at most this many lines.
constexpr int kMaxLines = 3200;
// Programs run from 0 to 127 and serve directly as indexes into instrumentNames_ and the voice
// combo.
constexpr int kPrograms = 128;
// The longest abbreviation; a longer name gives one of this many characters less one, and ".".
constexpr int kMaxAbbreviation = 15;
constexpr int kMaxPartName = 127;
// Column stops of the list, in dialog units.
const std::vector<int> kTabStops = {12, 66, 91, 149, 208, 266, 325};
// Column 0 holds no text, 1 the name and 2 the abbreviation, so voices 0 to 3 are in columns 3 to
// 6.
constexpr int kFirstVoiceColumn = 3;
// The apply codes of the "Apply To" items, in their order.
constexpr int kRangeCodes[] = {CSystemManagerRows::kRangeSystem, CSystemManagerRows::kRangeSystemPlus,
                               CSystemManagerRows::kRangeScorePart, CSystemManagerRows::kRangeSuperSystem,
                               CSystemManagerRows::kRangeAll};
// What each controlling system allows, by entry: 0 visibility, 1 voice boxes, 2 names, 3 voice
// instruments, 4 the last columns, 5-7 the hidden insert and remove buttons, 9-11 the apply boxes.
constexpr std::array<uint8_t, 12> kPermissions[2] = {{1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1},
                                                     {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1}};

// Names are the same regardless of case, so "Flute" and "flute" count as one part name.
bool SameText(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

CSystemBlock* LineOf(CScoreEditor* editor) {
    return editor ? editor->GetCurrentLine() : nullptr;
}

} // namespace

CZazSystemDlg::CZazSystemDlg(QWidget* parent) : CZazPrevNextDialog(parent) {
    setWindowTitle("System Manager");
    BuildLayout();
}

void CZazSystemDlg::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Visibility", this));
    header->addWidget(new QLabel("Part Name    &    Abbr", this));
    for (int v = 0; v < 4; ++v) {
        voiceChecks_[size_t(v)] = new QCheckBox(QString("Voice %1").arg(v + 1), this);
        SetControlId(voiceChecks_[size_t(v)], IDC_VOICE_CHECK + v);
        // clicked comes from a user's click or click(), not from setChecked, so
        // UpdateVoiceCheckBoxes can set the boxes without writing to rows_.
        connect(voiceChecks_[size_t(v)], &QCheckBox::clicked, this, [this, v](bool on) {
            const int row = RowOfLine(list_->currentRow());
            if (row >= 0) {
                rows_.voiceVisibility[size_t(row)][size_t(v)] = on ? 1 : 0;
                // Remembered for Apply, which asks about losing note data when something has been
                // unticked.
                if (!on)
                    rows_.visibilityUnticked = true;
            }
            if (editing_)
                CommitInPlaceEdit();
        });
        header->addWidget(voiceChecks_[size_t(v)]);
    }
    header->addStretch();
    layout->addLayout(header);

    auto* middle = new QHBoxLayout;
    auto* gutter = new QWidget(this);
    list_ = new CScrollListBox(this);
    SetControlId(list_, IDC_LIST);
    // A fixed set of boxes is reused for the visible lines: box k belongs to the k-th line from
    // the top of the view, not to a certain staff.
    for (int k = 0; k < kRowChecks; ++k) {
        rowChecks_[size_t(k)] = new QCheckBox(gutter);
        SetControlId(rowChecks_[size_t(k)], IDC_ROW_CHECK + k);
        connect(rowChecks_[size_t(k)], &QCheckBox::clicked, this, [this, k] { ClickRowCheck(k); });
    }
    gutter->setFixedWidth(rowChecks_[0]->sizeHint().width() + 4);
    middle->addWidget(gutter);
    middle->addWidget(list_, 1);
    layout->addLayout(middle, 1);
    connect(list_, &CScrollListBox::scrolled, this, [this](int) { PlaceRowCheckBoxes(); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { PlaceRowCheckBoxes(); });
    connect(list_, &CScrollListBox::leftButtonDown, this,
            [this](Qt::KeyboardModifiers, QPoint point) { OnListClick(point); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) { UpdateVoiceCheckBoxes(); });

    // The cell editors are children of the viewport, so the cell rectangles of the list place them
    // without conversion.
    nameEdit_ = new QComboBox(list_->viewport());
    nameEdit_->setEditable(true);
    nameEdit_->lineEdit()->setMaxLength(kMaxPartName);
    abbrEdit_ = new QLineEdit(list_->viewport());
    abbrEdit_->setMaxLength(kMaxAbbreviation);
    voiceEdit_ = new QComboBox(list_->viewport());
    for (auto [control, id] : {std::pair<QWidget*, int>{nameEdit_, IDC_NAME_EDIT},
                               {abbrEdit_, IDC_ABBR_EDIT},
                               {voiceEdit_, IDC_VOICE_EDIT}}) {
        control->hide();
        SetControlId(control, id);
    }
    // The first item, "Add New Part...", makes a template and takes its name.
    connect(nameEdit_, qOverload<int>(&QComboBox::activated), this, [this](int item) {
        if (item == 0)
            AddNewPart();
    });

    auto* bottom = new QHBoxLayout;
    auto* group = new QGroupBox("Apply", this);
    auto* grid = new QGridLayout(group);
    const struct {
        int id;
        const char* text;
    } checks[] = {
        {IDC_APPLY_VISIBILITY, "Visibility"}, {IDC_APPLY_NAMES, "Part names"}, {IDC_APPLY_VOICES, "Voices"}};
    for (int k = 0; k < 3; ++k) {
        auto* box = new QCheckBox(checks[k].text, group);
        SetControlId(box, checks[k].id);
        connect(box, &QCheckBox::clicked, this, [this, id = checks[k].id] { ClickApplyCheck(id); });
        grid->addWidget(box, k, 0);
    }
    auto* rangeCombo = new QComboBox(group);
    // The item index becomes range_, which also indexes kRangeCodes; a new item needs its code at
    // the same place there.
    rangeCombo->addItems({"System", "System +", "Score \\ Part", "Super System", "All"});
    SetControlId(rangeCombo, IDC_APPLY_TO);
    auto* rangeLabel = new QLabel("A&pply To", group);
    rangeLabel->setBuddy(rangeCombo);
    grid->addWidget(rangeLabel, 0, 1);
    grid->addWidget(rangeCombo, 1, 1);
    auto* controlCombo = new QComboBox(this);
    controlCombo->addItems({"Active", "Super"});
    SetControlId(controlCombo, IDC_CONTROLLING);
    auto* controlLabel = new QLabel("Controlling &System", this);
    controlLabel->setBuddy(controlCombo);
    connect(rangeCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { SetApplyRange(i); });
    connect(controlCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { SetControlling(i); });
    auto* controlBox = new QVBoxLayout;
    controlBox->addWidget(controlLabel);
    controlBox->addWidget(controlCombo);
    controlBox->addStretch();
    bottom->addLayout(controlBox);
    bottom->addWidget(group);
    auto* buttons = new QVBoxLayout;
    const struct {
        int id;
        const char* text;
    } pushes[] = {{IDC_APPLY, "App&ly"},
                  {IDC_APPLY_TO_NEW, "Apply to &New"},
                  {IDC_INSTRUMENT_TEMPLATES, "Open Instrument Templates"}};
    for (const auto& p : pushes) {
        auto* button = new QPushButton(p.text, this);
        // Without this, Enter in the dialog could press one of these buttons instead of OK.
        button->setAutoDefault(false);
        SetControlId(button, p.id);
        buttons->addWidget(button);
    }
    // With no result pointer, Apply skips the question about losing note data; that belongs to OK.
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_APPLY)), &QPushButton::clicked, this,
            [this] { Apply(false, nullptr); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_APPLY_TO_NEW)), &QPushButton::clicked, this, [this] {
        if (ApplyToNew())
            accept();
    });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_INSTRUMENT_TEMPLATES)), &QPushButton::clicked, this,
            [this] {
                CScore* score = editor_ ? editor_->GetScore() : nullptr;
                if (score && editor_->GetRecorder())
                    EditInstrumentTemplates(*score, *editor_->GetRecorder(), this);
            });
    bottom->addLayout(buttons);
    layout->addLayout(bottom);
    layout->addWidget(MakeNavigationRow());
    AddOkCancel(layout);
}

void CZazSystemDlg::OnInitDialog() {
    CZazPrevNextDialog::OnInitDialog();
    const CScore* score = editor_ ? editor_->GetScore() : nullptr;
    const int scheme = score ? score->InstrumentTemplates().InstrumentScheme() : 0;
    instrumentNames_.clear();
    // Filled before any row text is made, since RowText and the voice combo look names up here by
    // program number.
    for (int p = 0; p < kPrograms; ++p)
        instrumentNames_.push_back(GetInstrumentName(p, scheme));
    list_->SetTabStops(kTabStops);
    list_->SetDrawFlags(CScrollListBox::kLineColours | CScrollListBox::kNoDisabledSelection |
                        CScrollListBox::kEllipsis);
    list_->SetBackgroundColour(QPalette::Button);
    list_->SetColumnMargin(6);
    list_->SetDotColumn(0);
    // An edit left from an earlier opening is dropped, not committed, because its row is about to
    // be replaced.
    if (editing_)
        FinishInPlaceEdit();
    rows_.Load(editor_ ? editor_->GetCurrentPart() : nullptr, LineOf(editor_));
    range_ = kRangeAll;
    controlling_ = afterRecognition_ ? kSuper : kActive;
    static_cast<QComboBox*>(GetDlgItem(IDC_APPLY_TO))->setCurrentIndex(range_);
    static_cast<QComboBox*>(GetDlgItem(IDC_CONTROLLING))->setCurrentIndex(controlling_);
    rows_.ResetVoiceVisibility();
    // An opening starts with no kind chosen. LoadPosition, used when moving on, leaves the boxes
    // and the range as they are.
    for (int id : {IDC_APPLY_VISIBILITY, IDC_APPLY_NAMES, IDC_APPLY_VOICES})
        CheckDlgButton(id, 0);
    pending_ = false;
    wantsNew_ = false;
    // Comes last because the lines depend on the rows, the instrument names, the range and the
    // controlling system set above.
    FillList();
}

CSystemManagerRows::Kinds CZazSystemDlg::ApplyKinds() const {
    return {IsDlgButtonChecked(IDC_APPLY_VISIBILITY) != 0, IsDlgButtonChecked(IDC_APPLY_NAMES) != 0,
            IsDlgButtonChecked(IDC_APPLY_VOICES) != 0};
}

// --- the list -------------------------------------------------------------------------------------------

std::string CZazSystemDlg::RowText(const CSystemManagerRow& row, int i) const {
    // The leading tab leaves column 0 free of text. An unused voice still adds its tab, so that
    // later voices keep their columns.
    std::string text = "\t" + row.name + "\t" + row.abbreviation;
    const auto& used = controlling_ == kSuper ? rows_.voicesInPart : rows_.voicesInSystem;
    for (int v = 0; v < 4; ++v) {
        const int program = row.programs[size_t(v)];
        // An instrument shows when its voice is used in the whole part under "Super", or in the
        // system under "Active", and its program has a name.
        const bool shown = i >= 0 && i < CSystemManagerRows::kMaxRows && used[size_t(i)][size_t(v)] &&
                           program >= 0 && program < static_cast<int>(instrumentNames_.size());
        text += "\t" + (shown ? instrumentNames_[size_t(program)] : std::string());
    }
    return text;
}

std::string CZazSystemDlg::LineText(int line) const {
    const QListWidgetItem* item = list_->item(line);
    return item ? item->text().toStdString() : std::string();
}

int CZazSystemDlg::RowOfLine(int line) const {
    const int row = line - firstLine_;
    return line >= 0 && row >= 0 && row < rows_.RowCount() ? row : -1;
}

// "Super" looks at the part's table and "Active" at the system's, so switching between them can
// change the ticks without an edit.
bool CZazSystemDlg::IsLineTicked(int row) const {
    if (row < 0 || row >= CSystemManagerRows::kMaxRows)
        return false;
    return (controlling_ == kSuper ? rows_.partVisibility : rows_.visibility)[size_t(row)] != 0;
}

// Lists the parts in score order and makes just the lines of the part in rows_ editable. Each
// added line needs its entry in lineFlags_, because other methods index it by line number.
void CZazSystemDlg::FillList() {
    list_->clear();
    lineFlags_.clear();
    firstLine_ = 0;
    const CScore* score = editor_ ? editor_->GetScore() : nullptr;
    for (int p = 0; score && p < score->GetPartCount(); ++p) {
        CPart* part = score->GetPart(p);
        if (part == rows_.GetPart()) {
            firstLine_ = list_->count();
            for (int i = 0; i < rows_.RowCount() && list_->count() < kMaxLines; ++i) {
                list_->AddString(QString::fromStdString(RowText(rows_.Rows()[size_t(i)], i)));
                lineFlags_.push_back(0);
            }
            continue;
        }
        // Another part's lines are shown as they stand in the score, greyed.
        CSystemManagerRows other;
        other.Load(part, nullptr);
        for (int i = 0; i < other.RowCount() && list_->count() < kMaxLines; ++i) {
            std::string text =
                "\t" + other.Rows()[size_t(i)].name + "\t" + other.Rows()[size_t(i)].abbreviation;
            for (int v = 0; v < 4; ++v)
                text += "\t" + (other.voicesInPart[size_t(i)][size_t(v)]
                                    ? instrumentNames_[size_t(other.Rows()[size_t(i)].programs[size_t(v)])]
                                    : std::string());
            const int line = list_->AddString(QString::fromStdString(text));
            list_->SetItemEnabled(line, false);
            // RefreshRows keeps this tick whatever the controlling system, and kLineOtherPart
            // keeps the row box disabled.
            lineFlags_.push_back(kLineOtherPart | kLineTicked);
        }
    }
    // Brings the current part to the top of the view, as the parts before it may be long.
    if (QListWidgetItem* top = list_->item(firstLine_)) {
        list_->setCurrentRow(firstLine_);
        list_->scrollToItem(top, QAbstractItemView::PositionAtTop);
    }
    RefreshRows();
}

// Brings the dialog into line with rows_, controlling_ and range_. Ticks come first because the
// voice boxes read them, and permissions come before the apply boxes, which read perms_.
void CZazSystemDlg::RefreshRows() {
    for (size_t line = 0; line < lineFlags_.size(); ++line) {
        uint8_t& flags = lineFlags_[line];
        flags = uint8_t(flags & ~kLineTicked);
        const int row = RowOfLine(int(line));
        if ((flags & kLineOtherPart) || IsLineTicked(row))
            flags |= kLineTicked;
        if (row >= 0)
            list_->ReplaceItemText(int(line),
                                   QString::fromStdString(RowText(rows_.Rows()[size_t(row)], row)));
    }
    UpdatePermissions();
    UpdateApplyCheckBoxes();
    UpdateApplyButtons();
}

// Lays the row boxes beside the lines now in view, so it must run after scrolling and after a
// change of ticks or permissions.
void CZazSystemDlg::PlaceRowCheckBoxes() {
    const QModelIndex topIndex = list_->indexAt(QPoint(1, 1));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    QWidget* gutter = rowChecks_[0]->parentWidget();
    for (int k = 0; k < kRowChecks; ++k) {
        QCheckBox* box = rowChecks_[size_t(k)];
        const int line = top + k;
        QListWidgetItem* item = list_->item(line);
        if (!item) {
            box->hide();
            continue;
        }
        const QRect rect = list_->visualItemRect(item);
        // Box and line have different parents: the cell corner is mapped to their common ancestor,
        // then made relative to the gutter.
        const QPoint at = list_->viewport()->mapTo(gutter->parentWidget(), rect.topLeft()) - gutter->pos();
        box->move(2, at.y() + (rect.height() - box->sizeHint().height()) / 2);
        box->resize(box->sizeHint());
        const uint8_t flags = lineFlags_[size_t(line)];
        const int row = RowOfLine(line);
        box->setChecked(row >= 0 && IsLineTicked(row));
        box->setEnabled((flags & (kLineOtherPart | kLineFixed)) == 0);
        // A line cut off at the lower edge gets no box, which would otherwise stick out below the
        // list.
        box->setVisible(rect.bottom() <= list_->viewport()->height());
    }
    UpdateVoiceCheckBoxes();
}

// The four boxes follow the selected line. They are unticked and disabled unless visibility and
// voices may be changed, the line is a ticked one of the current part, and the range is not "Super
// System".
void CZazSystemDlg::UpdateVoiceCheckBoxes() {
    const int line = list_->currentRow();
    const int row = RowOfLine(line);
    const bool usable = perms_[0] && perms_[1] && row >= 0 && (lineFlags_[size_t(line)] & kLineTicked) &&
                        range_ != kRangeSuperSystem;
    for (int v = 0; v < 4; ++v) {
        voiceChecks_[size_t(v)]->setChecked(usable && rows_.voiceVisibility[size_t(row)][size_t(v)]);
        voiceChecks_[size_t(v)]->setEnabled(usable);
    }
}

// Starts from the table for the controlling system and then adjusts it for the range. It copies
// the row first, so an adjustment does not outlast the next call.
void CZazSystemDlg::UpdatePermissions() {
    perms_ = kPermissions[controlling_ == kSuper ? 1 : 0];
    // "Active" forbids names in the table, but these ranges reach past one system and allow them.
    // So "Active" with "System" locks the names, and with "All" it opens them.
    if (controlling_ == kActive &&
        (range_ == kRangeScorePart || range_ == kRangeSuperSystem || range_ == kRangeAll))
        perms_[2] = 1;
    if (range_ == kRangeSuperSystem)
        perms_[0] = 0;
    // Marks the current part's lines as fixed when visibility is locked. PlaceRowCheckBoxes reads
    // the mark, so it runs after this loop.
    for (size_t line = 0; line < lineFlags_.size(); ++line)
        if (RowOfLine(int(line)) >= 0)
            lineFlags_[line] =
                perms_[0] ? uint8_t(lineFlags_[line] & ~kLineFixed) : uint8_t(lineFlags_[line] | kLineFixed);
    PlaceRowCheckBoxes();
    list_->SetColumnEnabled(1, perms_[2]);
    for (int column = 2; column <= 5; ++column)
        list_->SetColumnEnabled(column, perms_[3]);
    list_->SetColumnEnabled(6, perms_[4]);
    list_->SetColumnEnabled(7, perms_[4]);
    list_->viewport()->update();
    if (controlling_ == kSuper)
        for (QCheckBox* box : voiceChecks_) {
            box->setChecked(false);
            box->setEnabled(false);
        }
    else
        UpdateVoiceCheckBoxes();
}

// A kind that is not permitted is also unticked, since ApplyKinds reads the ticks and not whether
// a box is enabled.
void CZazSystemDlg::UpdateApplyCheckBoxes() {
    const std::pair<int, bool> allowed[] = {{IDC_APPLY_VISIBILITY, perms_[9] && perms_[0]},
                                            {IDC_APPLY_NAMES, perms_[2] != 0},
                                            {IDC_APPLY_VOICES, perms_[11] != 0}};
    for (auto [id, enabled] : allowed) {
        EnableDlgItem(id, enabled);
        if (!enabled)
            CheckDlgButton(id, 0);
    }
    UpdateApplyButtons();
}

// During a cell edit OK stays enabled because it commits the edit, while the apply buttons wait.
// Otherwise a ticked kind or a pending edit is needed to enable them.
void CZazSystemDlg::UpdateApplyButtons() {
    if (editing_) {
        EnableDlgItem(IDC_APPLY, false);
        EnableDlgItem(IDC_APPLY_TO_NEW, false);
        EnableDlgItem(platform::IDOK, true);
        return;
    }
    const CSystemManagerRows::Kinds kinds = ApplyKinds();
    const bool any = kinds.visibility || kinds.names || kinds.voices || pending_;
    EnableDlgItem(IDC_APPLY, any);
    EnableDlgItem(platform::IDOK, any);
    // A new part can be asked for only when the range is the whole part or the whole score and the
    // system is "Active".
    EnableDlgItem(IDC_APPLY_TO_NEW,
                  any && (range_ == kRangeScorePart || range_ == kRangeAll) && controlling_ == kActive);
}

// --- the check boxes and combos ----------------------------------------------------------------------------

void CZazSystemDlg::ClickRowCheck(int k) {
    if (editing_)
        CommitInPlaceEdit();
    const QModelIndex topIndex = list_->indexAt(QPoint(1, 1));
    const int line = (topIndex.isValid() ? topIndex.row() : 0) + k;
    const int row = RowOfLine(line);
    // The box has already toggled itself on the click, so a refused click has to be drawn back
    // from the stored state.
    if (row < 0 || (lineFlags_[size_t(line)] & kLineFixed)) {
        PlaceRowCheckBoxes();
        return;
    }
    // The stored state decides the direction of the toggle, not the box.
    if (rows_.visibility[size_t(row)]) {
        rows_.visibility[size_t(row)] = 0;
        rows_.visibilityUnticked = true;
        // The row box shows the part table while "Super": it stays ticked for a staff of the part.
        rows_.partVisibility[size_t(row)] = rows_.Rows()[size_t(row)].staff ? 1 : 0;
    } else {
        // Ticking sets both tables, so the line is ticked under "Active" and "Super" alike.
        rows_.visibility[size_t(row)] = rows_.partVisibility[size_t(row)] = 1;
    }
    // Selecting the line makes the voice boxes show this row.
    list_->setCurrentRow(line);
    RefreshRows();
}

// Goes through click(), so the same handler runs as for a user's click, and a disabled box ignores
// it. A voice outside 0 to 3 makes at() throw.
void CZazSystemDlg::ClickVoiceCheck(int v) {
    voiceChecks_.at(size_t(v))->click();
}

// "Part names" takes "Voices" along when ticked and when unticked, as choosing a name can change
// the instruments too. "Voices" can still be changed alone afterwards.
void CZazSystemDlg::ClickApplyCheck(int id) {
    if (id == IDC_APPLY_NAMES)
        CheckDlgButton(IDC_APPLY_VOICES, IsDlgButtonChecked(IDC_APPLY_NAMES));
    UpdateApplyButtons();
    if (editing_)
        CommitInPlaceEdit();
}

// An open edit is committed while the old controlling system still applies. setCurrentIndex does
// not emit activated, so this does not call itself again.
void CZazSystemDlg::SetControlling(int index) {
    if (editing_)
        CommitInPlaceEdit();
    controlling_ = std::clamp(index, 0, 1);
    static_cast<QComboBox*>(GetDlgItem(IDC_CONTROLLING))->setCurrentIndex(controlling_);
    RefreshRows();
}

void CZazSystemDlg::SetApplyRange(int index) {
    if (editing_)
        CommitInPlaceEdit();
    // Keeps the index within 0 to 4, so Apply can use it on kRangeCodes without a check.
    range_ = std::clamp(index, 0, int(std::size(kRangeCodes)) - 1);
    static_cast<QComboBox*>(GetDlgItem(IDC_APPLY_TO))->setCurrentIndex(range_);
    UpdateApplyButtons();
    // Names and visibility depend on the range, so permissions are worked out again.
    RefreshRows();
}

// --- editing in place -----------------------------------------------------------------------------------

void CZazSystemDlg::OnListClick(QPoint point) {
    // The point is mapped from the dialog to the viewport, where rows and columns are looked up; a
    // click below the last line starts no edit.
    const QPoint inList = list_->viewport()->mapFrom(this, point);
    const QModelIndex index = list_->indexAt(inList);
    if (index.isValid())
        StartInPlaceEdit(index.row(), list_->ColumnAt(inList.x()));
}

// Opens the editor that fits the column, filled from the row. It returns false, with no editor
// open, for a line of another part, a column without permission or an unused voice.
bool CZazSystemDlg::StartInPlaceEdit(int line, int column) {
    if (editing_)
        CommitInPlaceEdit();
    QListWidgetItem* item = list_->item(line);
    if (!item)
        return false;
    list_->setCurrentRow(line);
    const int row = RowOfLine(line);
    // Under "Active" an unticked staff cannot be edited; under "Super" the tick does not matter.
    if (row < 0 || list_->IsItemEnabled(line) != 1 ||
        (controlling_ == kActive && !(lineFlags_[size_t(line)] & kLineTicked)))
        return false;
    const CSystemManagerRow& r = rows_.Rows()[size_t(row)];
    const CScore* score = editor_ ? editor_->GetScore() : nullptr;
    QWidget* control = nullptr;
    if (column == 1 && perms_[2]) {
        nameEdit_->clear();
        // This entry has to stay at index 0: the activated handler starts AddNewPart for it, and
        // CommitName skips it when searching.
        nameEdit_->addItem(QString::fromStdString(platform::LoadString(kIdsAddNewPart)));
        // Offers each name used in the part once, ignoring case, by checking whether an earlier
        // row already has it.
        for (int i = 0; i < rows_.RowCount(); ++i) {
            const std::string& name = rows_.Rows()[size_t(i)].name;
            const bool earlier =
                std::any_of(rows_.Rows().begin(), rows_.Rows().begin() + i,
                            [&name](const CSystemManagerRow& o) { return SameText(o.name, name); });
            if (!earlier)
                nameEdit_->addItem(QString::fromStdString(name));
        }
        if (score)
            for (int t = 0; t < score->InstrumentTemplates().Count(); ++t)
                nameEdit_->addItem(
                    QString::fromStdString(score->InstrumentTemplates().GetInstrumentTemplateName(t)));
        // Shows the present name without selecting an item, so the user can keep it or type over
        // it.
        nameEdit_->setEditText(QString::fromStdString(r.name));
        control = nameEdit_;
    } else if (column == 2 && perms_[2]) {
        abbrEdit_->setText(QString::fromStdString(r.abbreviation));
        control = abbrEdit_;
    } else if (column >= kFirstVoiceColumn && column < kFirstVoiceColumn + 4 && perms_[3]) {
        const int v = column - kFirstVoiceColumn;
        const auto& used = controlling_ == kSuper ? rows_.voicesInPart : rows_.voicesInSystem;
        if (!used[size_t(row)][size_t(v)])
            return false;
        voiceEdit_->clear();
        for (const std::string& name : instrumentNames_)
            voiceEdit_->addItem(QString::fromStdString(name));
        // The items were added in program order, so the index is the program number, here and in
        // CommitInPlaceEdit.
        voiceEdit_->setCurrentIndex(r.programs[size_t(v)]);
        control = voiceEdit_;
    }
    if (!control)
        return false;
    // A value other than 0 means an edit is open; it also selects the case in CommitInPlaceEdit
    // and the control FinishInPlaceEdit hides.
    editing_ = ControlId(control);
    editLine_ = line;
    editColumn_ = column;
    QRect cell = list_->ColumnRect(list_->visualItemRect(item), column);
    // Widens the name box by the distance between stops 1 and 2, in dialog units 91 - 66 = 25, so
    // it also covers the abbreviation column.
    if (control == nameEdit_ && list_->TabStopPixels().size() > 2)
        cell.setRight(cell.right() + list_->TabStopPixels()[2] - list_->TabStopPixels()[1]);
    control->setGeometry(cell.adjusted(0, -2, 0, 2));
    control->show();
    control->setFocus();
    UpdateApplyButtons();
    PlaceRowCheckBoxes();
    return true;
}

// Stores the editor's value in rows_, not in the score, closes the editor and ticks the matching
// apply box, so that the next Apply includes the edit.
void CZazSystemDlg::CommitInPlaceEdit() {
    const int row = RowOfLine(editLine_);
    if (!editing_ || row < 0) {
        FinishInPlaceEdit();
        return;
    }
    CSystemManagerRow& r = rows_.Row(row);
    // Set even when the value turns out unchanged; it keeps Apply and OK enabled until the rows
    // are loaded again.
    pending_ = true;
    switch (editing_) {
    case IDC_VOICE_EDIT: {
        // The voice is worked out before FinishInPlaceEdit, which resets editColumn_ to -1.
        const int v = editColumn_ - kFirstVoiceColumn;
        const int chosen = voiceEdit_->currentIndex();
        if (v >= 0 && v < 4 && chosen >= 0 && chosen != r.programs[size_t(v)])
            r.programs[size_t(v)] = chosen;
        FinishInPlaceEdit();
        CheckDlgButton(IDC_APPLY_VOICES, 1);
        break;
    }
    case IDC_ABBR_EDIT:
        r.abbreviation = abbrEdit_->text().trimmed().toStdString();
        FinishInPlaceEdit();
        CheckDlgButton(IDC_APPLY_NAMES, 1);
        break;
    case IDC_NAME_EDIT:
        CommitName();
        break;
    default:
        FinishInPlaceEdit();
        break;
    }
    // FinishInPlaceEdit updated the buttons before the box was ticked, so they are updated again
    // here, and a kind that is not permitted is unticked.
    UpdateApplyCheckBoxes();
}

// Lets the user make a template and commits its name to the edited row. If that fails or no
// recorder is at hand, the edit stays open with an empty text.
void CZazSystemDlg::AddNewPart() {
    CScore* score = editor_ ? editor_->GetScore() : nullptr;
    std::string name;
    if (!score || !editor_->GetRecorder() ||
        !EditInstrumentTemplates(*score, *editor_->GetRecorder(), this, &name)) {
        nameEdit_->setEditText(QString());
        return;
    }
    // The new template is listed like the others, so the commit takes its abbreviation and program.
    nameEdit_->setItemText(0, QString::fromStdString(name));
    nameEdit_->addItem(QString::fromStdString(name));
    // Selects the entry just appended, whose text CommitName then reads. It stands after index 0,
    // so the search there finds it.
    nameEdit_->setCurrentIndex(nameEdit_->count() - 1);
    CommitName();
}

// Takes the name from one of three sources, tried in order: a row of the part, an instrument
// template, or free text. Rows go first, so abbreviations and instruments already changed in the
// list win over the template's.
void CZazSystemDlg::CommitName() {
    CSystemManagerRow& r = rows_.Row(RowOfLine(editLine_));
    const QString typed = nameEdit_->currentText().trimmed();
    const std::string text = typed.toStdString();
    // Up to 15 characters the name is its own abbreviation. "Contrabass Clarinet" has 19, so its
    // first 14 and a point give "Contrabass Cla.", which is 15 again.
    const std::string abbreviation =
        typed.size() <= kMaxAbbreviation ? text : typed.left(kMaxAbbreviation - 1).toStdString() + ".";
    bool listed = false;
    // The first item is "Add New Part...", not a name.
    for (int i = 1; i < nameEdit_->count() && !listed; ++i)
        listed = SameText(nameEdit_->itemText(i).toStdString(), text);
    const auto sameRow = std::find_if(rows_.Rows().begin(), rows_.Rows().end(),
                                      [&text](const CSystemManagerRow& o) { return SameText(o.name, text); });
    const CScore* score = editor_ ? editor_->GetScore() : nullptr;
    int templateIndex = -1;
    for (int t = 0; score && t < score->InstrumentTemplates().Count() && templateIndex < 0; ++t)
        if (SameText(score->InstrumentTemplates().GetInstrumentTemplateName(t), text))
            templateIndex = t;
    if (listed && sameRow != rows_.Rows().end()) {
        // If the first row with this name is the edited one, there is nothing to copy and it stays
        // as it is.
        if (&*sameRow != &r) {
            // The row takes over everything from its namesake except the staff pointer, which must
            // go on naming the staff this row stands for.
            CStaff* staff = r.staff;
            r = *sameRow;
            r.staff = staff;
        }
    } else if (listed && templateIndex >= 0) {
        const CInstrumentTemplateTable& table = score->InstrumentTemplates();
        r.name = table.GetInstrumentTemplateName(templateIndex);
        r.abbreviation = table.GetInstrumentTemplateAbbreviation(templateIndex);
        r.templateIndex = templateIndex;
        // The template's one program goes to all the voices, clamped to 0 to 127 because it is
        // used as an index.
        r.programs.fill(std::clamp<int>(table.At(templateIndex).program, 0, kPrograms - 1));
    } else {
        // A name found nowhere replaces name and abbreviation; the instruments and the template
        // index stay.
        r.name = text;
        r.abbreviation = abbreviation;
    }
    // Must follow the changes above, since it rewrites the list line from rows_ and then forgets
    // which line was edited.
    FinishInPlaceEdit();
    CheckDlgButton(IDC_APPLY_NAMES, 1);
    CheckDlgButton(IDC_APPLY_VOICES, 1);
}

// Closes the editor without storing its value: the line is written again from rows_, so on its own
// this cancels the edit. CommitInPlaceEdit stores first and then calls it.
void CZazSystemDlg::FinishInPlaceEdit() {
    if (QWidget* control = editing_ ? GetDlgItem(editing_) : nullptr)
        control->hide();
    // Cleared before the buttons are updated, as UpdateApplyButtons would otherwise still take the
    // edit as open.
    editing_ = 0;
    const int row = RowOfLine(editLine_);
    if (row >= 0) {
        list_->ReplaceItemText(editLine_, QString::fromStdString(RowText(rows_.Rows()[size_t(row)], row)));
        list_->setCurrentRow(editLine_);
    }
    editLine_ = editColumn_ = -1;
    list_->setEnabled(true);
    UpdateApplyButtons();
    PlaceRowCheckBoxes();
}

// --- applying -------------------------------------------------------------------------------------------

bool CZazSystemDlg::Apply(bool ask, int* result) {
    // With an edit open, the call just commits it and returns false, so a second press is needed
    // to apply.
    if (editing_) {
        CommitInPlaceEdit();
        return false;
    }
    const CSystemManagerRows::Kinds kinds = ApplyKinds();
    // Refuses to apply a visibility that would leave no staff visible, and changes nothing.
    if (kinds.visibility && !rows_.AnyVisible()) {
        platform::ShowMessage(platform::LoadString(kIdsNoStaffChecked),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    // result tells OnOK how to go on: 1 means applied, 6 that a new part is wanted, 2 that the
    // user cancelled. The Apply button passes none and is not asked.
    if (result) {
        *result = 1;
        IPropertiesOwner* owner = GetProgramOwner();
        // The question comes up only if visibility is being applied, something was unticked and
        // the user has not turned the warning off.
        if (ask && kinds.visibility && rows_.visibilityUnticked &&
            prefs::GetPrefBool(owner, ProgPref::kSystemManagerDataLossWarning)) {
            int check = 0;
            const int answer = Ask(kIdsLossOfNoteData, kIdsOkNew, kIdsOk, kIdsCancel, check);
            // The answer's check box is stored whichever button was pressed, so the warning can be
            // turned off even when cancelling.
            if (owner)
                owner->SetPrefBool(ProgPref::kSystemManagerDataLossWarning, check == 0);
            *result = answer == kFirstButton ? 6 : answer == kSecondButton ? 1 : 2;
            // Returns before the score is touched: with this answer the rows are meant for a new
            // part, not for the present one.
            if (*result == 6)
                return true;
            if (*result == 2) {
                UpdateApplyButtons();
                return false;
            }
        }
    }
    CPart* part = rows_.GetPart();
    COperationRecorder* recorder = editor_ ? editor_->GetRecorder() : nullptr;
    if (part && recorder) {
        CScoreEditor* editor = editor_;
        rows_.Apply(*recorder, *part, LineOf(editor_), kRangeCodes[range_], kinds,
                    [editor] { editor->Relayout(); });
        editor_->EnsureSynced();
        editor_->RedrawView();
    }
    // Reads the rows back from the score, which drops the working copy and clears pending_, so the
    // same edits are not offered again.
    LoadPosition();
    UpdateNavigationButtons();
    return true;
}

// result stays 1 unless the data loss question changes it; on 6 nothing has been applied yet and
// ApplyToNew takes over.
bool CZazSystemDlg::OnOK() {
    int result = 1;
    if (!Apply(true, &result))
        return false;
    return result == 6 ? ApplyToNew() : true;
}

// Writes nothing to the score: it makes the same visibility check as Apply, ticks the names and
// records the wish in wantsNew_.
bool CZazSystemDlg::ApplyToNew() {
    if (ApplyKinds().visibility && !rows_.AnyVisible()) {
        platform::ShowMessage(platform::LoadString(kIdsNoStaffChecked),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    CheckDlgButton(IDC_APPLY_NAMES, 1);
    wantsNew_ = true;
    return true;
}

// While a cell is being edited, Cancel gives up just that edit and the dialog stays open. Changes
// already applied are not taken back here.
void CZazSystemDlg::reject() {
    if (editing_) {
        FinishInPlaceEdit();
        return;
    }
    CZazPrevNextDialog::reject();
}

// The open edit is committed first, so that it counts as a pending change when
// ConfirmPendingChanges decides.
bool CZazSystemDlg::LeavePosition() {
    if (editing_)
        CommitInPlaceEdit();
    return ConfirmPendingChanges();
}

// Drops an open edit, since its line belongs to the rows about to be replaced; a caller that wants
// to keep it has to commit first, as LeavePosition does.
void CZazSystemDlg::LoadPosition() {
    if (editing_)
        FinishInPlaceEdit();
    rows_.Load(editor_ ? editor_->GetCurrentPart() : nullptr, LineOf(editor_));
    pending_ = false;
    FillList();
}
