/*
 * Runs two dialogs: one arranges drum patterns and silences along a score's measures, the other
 * cuts a new pattern out of MIDI notes and stores it as a style file. In the first, edits change
 * `plan` and then call Refresh, which rebuilds the list and sets selection and controls; the score
 * changes after OK, through EditAutoDrumTrack. In the second, ApplyRangeRule fits beginning and
 * length to the chosen source, and OnOK calls Collect and saves. OnInitDialog fills the controls
 * with `initialised_` off, so handlers that check it stay quiet. Fields count measures from 1, the
 * plan from 0.
 */
#include "dialogs/ui/AutoDrumDlgs.h"

#include "dialogs/ui/MidiDialogControls.h"
#include "dialogs/ui/SpinArrows.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiIterator.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/SideFiles.h"
#include "undo/OperationRecorder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <map>

namespace {

constexpr int32_t kIdsChangeDrumTrack = 44156;
constexpr unsigned kIdsEnterStyleName = 61467;
constexpr unsigned kIdsStyleExists = 61468;
constexpr unsigned kIdsNoDrumEvents = 61469;
constexpr unsigned kIdsAll = 61478;
// Rows compare by at most this many characters of a column.
constexpr size_t kSortTextLimit = 260;

std::string SortKey(const std::string& text) {
    return QString::fromStdString(text.substr(0, kSortTextLimit)).toUpper().toStdString();
}

int NumberIn(const platform::Dialog& dialog, int id) {
    // 0 stands for a field without a leading number; callers raise it to their lowest value or
    // refuse it.
    int value = 0;
    return mididlg::LeadingNumber(QString::fromStdString(dialog.GetDlgItemText(id)).trimmed(), value) ? value
                                                                                                      : 0;
}

} // namespace

CSelectAutoDrumPtrn::CSelectAutoDrumPtrn(CScore* score, QWidget* parent, const std::string& folder)
    : CScoreDialog(parent), score_(score), folder_(folder.empty() ? SideFileFolder() : folder) {
    using namespace mididlg;
    setWindowTitle(tr("Automatic Drum Track"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    styles_ = Add(*this, IDC_STYLES, new QTreeWidget(this));
    styles_->setRootIsDecorated(false);
    styles_->setHeaderLabels({tr("Drum pattern"), tr("Style"), tr("Beats"), tr("Measures")});
    // The tree's own sorting would compare text; SortStyles does the work instead and keeps rows_
    // and the tree in one order.
    styles_->setSortingEnabled(false);
    styles_->header()->setSectionsClickable(true);
    // Widths in quarters of an average character: with 8 pixels a character, 130 becomes 260
    // pixels.
    const int widths[4] = {130, 100, 50, 58};
    for (int c = 0; c < 4; ++c)
        styles_->setColumnWidth(c, widths[c] * fontMetrics().averageCharWidth() / 4);
    connect(styles_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortStyles(column); });
    left->addWidget(styles_);
    auto* from = new QHBoxLayout;
    auto* fromEdit = Edit(*this, IDC_FROM);
    GuardNumberEdit(fromEdit, false);
    from->addWidget(Label(*this, 0, tr("&from measure no."), fromEdit));
    from->addWidget(fromEdit);
    from->addWidget(AddSpinArrows(*this, IDC_FROM_SPIN, IDC_FROM, 1, kLastFromMeasure));
    auto* insert = Add(*this, IDC_INSERT, new QPushButton(tr("&Insert"), this));
    auto* silents = Add(*this, IDC_INSERT_SILENTS, new QPushButton(tr("Insert &Silents"), this));
    from->addWidget(insert);
    from->addWidget(silents);
    left->addLayout(from);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    sequence_ = Add(*this, IDC_SEQUENCE, new QListWidget(this));
    sequence_->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
    right->addWidget(sequence_);
    auto* edits = new QGridLayout;
    const std::pair<int, QString> pushes[] = {{IDC_CLEAR, tr("X")},
                                              {IDC_DELETE_ALL, tr("&Delete all")},
                                              {IDC_SWAP_PREVIOUS, tr("Swap with &prev.")},
                                              {IDC_SWAP_NEXT, tr("Swap with &next")}};
    int column = 0;
    for (const auto& [id, text] : pushes)
        edits->addWidget(Add(*this, id, new QPushButton(text, this)), 0, column++);
    auto* beginEdit = Edit(*this, IDC_BEGIN);
    auto* endEdit = Edit(*this, IDC_END);
    GuardNumberEdit(beginEdit, false);
    GuardNumberEdit(endEdit, false);
    // Made by hand because a press has to run OnBegin or OnEnd, which change the plan, and not
    // merely alter the text of the field.
    beginSpin_ = new CSpinArrows(this);
    endSpin_ = new CSpinArrows(this);
    SetControlId(beginSpin_, IDC_BEGIN_SPIN);
    SetControlId(endSpin_, IDC_END_SPIN);
    edits->addWidget(Label(*this, 0, tr("&Begin:"), beginEdit), 1, 0);
    edits->addWidget(beginEdit, 1, 1);
    edits->addWidget(beginSpin_, 1, 2);
    edits->addWidget(Label(*this, 0, tr("&End:"), endEdit), 2, 0);
    edits->addWidget(endEdit, 2, 1);
    edits->addWidget(endSpin_, 2, 2);
    right->addLayout(edits);
    auto* partList = List(*this, IDC_PART);
    right->addWidget(Label(*this, IDC_PART_LABEL, tr("&Add automatic drum track to part"), partList));
    right->addWidget(partList);
    AddOkCancel(right);
    layout->addLayout(right);

    connect(insert, &QPushButton::clicked, this, [this] { OnInsert(); });
    connect(silents, &QPushButton::clicked, this, [this] { OnInsertSilents(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_CLEAR)), &QPushButton::clicked, this,
            [this] { OnClearSelected(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_DELETE_ALL)), &QPushButton::clicked, this,
            [this] { OnDeleteAll(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_SWAP_PREVIOUS)), &QPushButton::clicked, this,
            [this] { OnSwapPrevious(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_SWAP_NEXT)), &QPushButton::clicked, this,
            [this] { OnSwapNext(); });
    // This signal also comes from changes made by code, which is why Refresh blocks it while it
    // refills the list.
    connect(sequence_, &QListWidget::currentRowChanged, this, [this](int line) { OnSequenceLine(line); });
    connect(partList, &QComboBox::activated, this, [this](int line) { OnPart(line); });
    connect(beginEdit, &QLineEdit::editingFinished, this, [this] { OnBegin(NumberIn(*this, IDC_BEGIN)); });
    connect(endEdit, &QLineEdit::editingFinished, this, [this] { OnEnd(NumberIn(*this, IDC_END)); });
    // A press stays within the range the arrows were given last; a typed number goes to OnBegin as
    // it is.
    beginSpin_->SetOnStep([this](int step) {
        OnBegin(std::clamp(NumberIn(*this, IDC_BEGIN) + step, beginSpin_->Low(), beginSpin_->High()));
    });
    endSpin_->SetOnStep([this](int step) {
        OnEnd(std::clamp(NumberIn(*this, IDC_END) + step, endSpin_->Low(), endSpin_->High()));
    });

    if (score_) {
        // Without a current part the first one is the target. The plan is edited as the dialog's
        // own copy, so Cancel leaves the score's plan alone.
        targetPart = score_->GetCurrentPart() ? score_->GetCurrentPart() : score_->GetPart(0);
        plan = score_->DrumPlan();
    }
}

void CSelectAutoDrumPtrn::ListStyleFiles() {
    // The user's patterns first: a default of the same name is the user's now.
    std::map<std::string, std::string> names;
    for (const std::string& folder : {folder_, FactorySideFileFolder()}) {
        if (folder.empty())
            continue;
        const QDir dir(QString::fromStdString(SideFilePath(folder, CDrumPattern::kStyleFolder)));
        // The map keeps one of two equal file names and hands the names out sorted.
        for (const QString& file :
             dir.entryList({QStringLiteral("*") + CDrumPattern::kStyleExtension}, QDir::Files, QDir::Name))
            names.emplace(file.toStdString(), file.toStdString());
    }
    rows_.clear();
    CDrumPattern header;
    for (const auto& [file, unused] : names) {
        // A file that cannot be read keeps the header of the last one read.
        header.SetNameFromFileName(file);
        header.LoadStyleFile(folder_, false);
        rows_.push_back({{header.GetName(), GetDrumStyleName(header.styleIndex), std::to_string(header.beats),
                          std::to_string(header.length)}});
    }
}

void CSelectAutoDrumPtrn::FillStyles() {
    styles_->clear();
    for (const StyleRow& row : rows_) {
        auto* item = new QTreeWidgetItem(styles_);
        for (int c = 0; c < 4; ++c) {
            item->setText(c, QString::fromStdString(row.texts[size_t(c)]));
            item->setTextAlignment(c, c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        }
    }
}

void CSelectAutoDrumPtrn::SortStyles(int column) {
    if (column < 0 || column > 3)
        return;
    const size_t c = size_t(column);
    // Stable, so rows that tie keep their order: sorting by name and then by style leaves the
    // names in order within each style.
    std::stable_sort(rows_.begin(), rows_.end(), [c](const StyleRow& a, const StyleRow& b) {
        // Beats and measures compare as numbers; as text, 12 would come before 4.
        if (c >= 2)
            return std::atoi(a.texts[c].c_str()) < std::atoi(b.texts[c].c_str());
        return SortKey(a.texts[c]) < SortKey(b.texts[c]);
    });
    FillStyles();
}

void CSelectAutoDrumPtrn::SelectStyle(int row) {
    if (QTreeWidgetItem* item = styles_->topLevelItem(row))
        styles_->setCurrentItem(item);
}

void CSelectAutoDrumPtrn::OnInitDialog() {
    // Until this is true again, OnBegin and OnEnd do nothing.
    initialised_ = false;
    ListStyleFiles();
    SortStyles(0);
    beginSpin_->SetRange(1, kLastFromMeasure);
    SetDlgItemText(IDC_FROM, "1");
    static_cast<CSpinArrows*>(GetDlgItem(IDC_FROM_SPIN))->SetPos(1);
    plan.Normalize(true);
    Refresh(0);
    QComboBox* parts = static_cast<QComboBox*>(GetDlgItem(IDC_PART));
    {
        const QSignalBlocker quiet(parts);
        parts->clear();
        // Each index adds one line, even when its part is null, so that the line number is the
        // part index OnPart uses.
        for (int i = 0; score_ && i < score_->GetPartCount(); ++i) {
            const CPart* part = score_->GetPart(i);
            const std::string& name = part ? part->GetName() : std::string();
            parts->addItem(name.empty()
                               ? QString::number(i + 1)
                               : QStringLiteral("%1: %2").arg(i + 1).arg(QString::fromStdString(name)));
            if (part == targetPart)
                parts->setCurrentIndex(i);
        }
    }
    // With fewer than two parts there is nothing to choose; targetPart stays as it was set.
    const bool choice = parts->count() >= 2;
    parts->setVisible(choice);
    GetDlgItem(IDC_PART_LABEL)->setVisible(choice);
    initialised_ = true;
}

void CSelectAutoDrumPtrn::Refresh(int offset) {
    int line = std::max(sequence_->currentRow(), 0);
    {
        // Clearing and filling would otherwise send passing rows to OnSequenceLine and change the
        // plan's selection midway; the final line is handed on below.
        const QSignalBlocker quiet(sequence_);
        sequence_->clear();
        for (const CDrumPattern& entry : plan.Entries())
            sequence_->addItem(QString::fromStdString(entry.FormatCaption()));
        if (line >= sequence_->count())
            line = sequence_->count() - 1;
        line = std::clamp(line + offset, -1, sequence_->count() - 1);
        sequence_->setCurrentRow(line);
    }
    plan.Select(line);
    UpdateControls();
}

void CSelectAutoDrumPtrn::UpdateControls() {
    const int selected = plan.SelectedIndex();
    const CDrumPattern* entry = plan.GetEntry(selected);
    auto showField = [this](int edit, CSpinArrows* spin, bool shown) {
        GetDlgItem(edit)->setVisible(shown);
        spin->setEnabled(shown);
    };
    // No selection and a silence both hide the two fields and stop here, before the entry's
    // measures are read.
    if (!entry || entry->IsSilent()) {
        showField(IDC_BEGIN, beginSpin_, false);
        showField(IDC_END, endSpin_, false);
        return;
    }
    showField(IDC_BEGIN, beginSpin_, true);
    // The plan counts from 0, the fields from 1: startMeasure 4 shows as 5.
    beginSpin_->SetRange(plan.GetMinStart() + 1, plan.GetMaxEnd() + 1);
    beginSpin_->SetPos(entry->startMeasure + 1);
    SetDlgItemText(IDC_BEGIN, std::to_string(entry->startMeasure + 1));
    // An entry with an open end has no number to show, so its end field is hidden.
    const bool openEnd = entry->endMeasure == CDrumPattern::kOpenEnd;
    showField(IDC_END, endSpin_, !openEnd);
    if (!openEnd) {
        SetDlgItemText(IDC_END, std::to_string(entry->endMeasure + 1));
        endSpin_->SetRange(entry->startMeasure + 1, plan.GetMaxEnd() + 1);
        endSpin_->SetPos(entry->endMeasure + 1);
    }
    EnableDlgItem(IDC_SWAP_PREVIOUS, !plan.SelectionIsFirst());
    EnableDlgItem(IDC_SWAP_NEXT, !plan.SelectionIsLast());
}

int CSelectAutoDrumPtrn::FromMeasure() const {
    return std::max(NumberIn(*this, IDC_FROM), 1);
}

// The common path of patterns and silences; a silence comes with an empty name. Measure 5 in the
// field is start 4 for the plan.
void CSelectAutoDrumPtrn::Append(const std::string& name) {
    plan.AppendEntry(name, FromMeasure() - 1);
    Refresh(0);
}

void CSelectAutoDrumPtrn::OnInsert() {
    const QTreeWidgetItem* item = styles_->currentItem();
    if (!item)
        return;
    Append(item->text(0).toStdString());
}

void CSelectAutoDrumPtrn::OnInsertSilents() {
    Append(std::string());
}

void CSelectAutoDrumPtrn::OnClearSelected() {
    plan.ClearSelected();
    Refresh(0);
}

void CSelectAutoDrumPtrn::OnDeleteAll() {
    plan.Clear();
    Refresh(0);
}

void CSelectAutoDrumPtrn::OnSwapPrevious() {
    // The offset lets the selection follow the moved entry; a refused swap leaves the list as it
    // is.
    if (plan.SwapWithPrevious())
        Refresh(-1);
}

void CSelectAutoDrumPtrn::OnSwapNext() {
    if (plan.SwapWithNext())
        Refresh(1);
}

void CSelectAutoDrumPtrn::OnSequenceLine(int line) {
    plan.Select(line);
    UpdateControls();
}

// Moves the selected entry's start, makes room in the entry after it and then finds the moved
// entry again by that start. `begin` counts from 1.
void CSelectAutoDrumPtrn::OnBegin(int begin) {
    CDrumPattern* entry = plan.GetEntry(plan.SelectedIndex());
    if (!initialised_ || !entry || begin < 1)
        return;
    const int32_t start = begin - 1;
    entry->startMeasure = start;
    // An end that would lie before the new start moves to it: an entry from 2 to 5 with start 8
    // becomes 8 to 8.
    if (entry->endMeasure < start)
        entry->endMeasure = start;
    // The next entry gives way when both would begin at one measure. With `begin` 5 both stand at
    // 4, and the next one moves to 5, which is `begin` itself because the plan counts from 0.
    if (!plan.SelectionIsLast())
        if (CDrumPattern* next = plan.GetEntryAfterSelection(); next && next->startMeasure == start)
            next->startMeasure = begin;
    plan.Normalize(true);
    Refresh(0);
    // Normalizing may change the order, so neither the old index nor `entry` is relied on; the
    // first entry with this start is selected. The signal is blocked, hence Select and
    // UpdateControls by hand.
    for (int i = 0; i < plan.Count(); ++i)
        if (plan.Entries()[size_t(i)].startMeasure == start) {
            const QSignalBlocker quiet(sequence_);
            sequence_->setCurrentRow(i);
            plan.Select(i);
            UpdateControls();
            break;
        }
}

void CSelectAutoDrumPtrn::OnEnd(int end) {
    CDrumPattern* entry = plan.GetEntry(plan.SelectedIndex());
    if (!initialised_ || !entry || end < 1)
        return;
    const int32_t last = end - 1;
    // Must be worked out before endMeasure is overwritten; giving an open end a number counts as
    // longer.
    const bool longer = entry->endMeasure == CDrumPattern::kOpenEnd || last > entry->endMeasure;
    entry->endMeasure = last;
    // Lengthening pushes the next entry to the measure after this one: `end` 8 makes `last` 7 and
    // the next start 8. Shortening leaves the next entry where it is.
    if (longer && !plan.SelectionIsLast())
        if (CDrumPattern* next = plan.GetEntryAfterSelection())
            next->startMeasure = end;
    plan.Normalize(true);
    Refresh(0);
}

void CSelectAutoDrumPtrn::OnPart(int line) {
    if (score_ && line >= 0 && line < score_->GetPartCount())
        targetPart = score_->GetPart(line);
}

// Cancel returns before the recorder is touched. After OK the change is one undo step; the
// operation is given the address of the dialog's plan, so the dialog has to outlive Execute.
bool EditAutoDrumTrack(CScore& score, COperationRecorder& recorder, QWidget* parent) {
    CSelectAutoDrumPtrn dialog(&score, parent);
    if (dialog.DoModal() != platform::IDOK)
        return false;
    recorder.Begin(kIdsChangeDrumTrack);
    recorder.Execute(std::make_unique<COpScoreDrumTrack>(&score, &dialog.plan, dialog.targetPart));
    recorder.End();
    return true;
}

// --- generating a pattern ---------------------------------------------------------------------------------

CDrumTrackCreateDialog::CDrumTrackCreateDialog(CMidi* model, QWidget* parent, const std::string& folder)
    : CScoreDialog(parent), model_(model), folder_(folder.empty() ? SideFileFolder() : folder) {
    using namespace mididlg;
    setWindowTitle(tr("Generate Automatic Drumtrack Pattern"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* name = Edit(*this, IDC_NAME);
    grid->addWidget(Label(*this, 0, tr("&Name:"), name), 0, 0);
    grid->addWidget(name, 0, 1, 1, 2);
    QStringList styles;
    // Filled in index order, because Collect takes the list position as the style index.
    for (int i = 0; i < kDrumStyleCount; ++i)
        styles << QString::fromStdString(GetDrumStyleName(i));
    auto* styleList = List(*this, IDC_STYLE, styles);
    grid->addWidget(Label(*this, 0, tr("&Style:"), styleList), 1, 0);
    grid->addWidget(styleList, 1, 1, 1, 2);
    auto* source = new QGroupBox(tr("Definition source:"), this);
    auto* sourceGrid = new QGridLayout(source);
    auto* trackList = List(*this, IDC_TRACK);
    sourceGrid->addWidget(Label(*this, 0, tr("&Track:"), trackList), 0, 0);
    sourceGrid->addWidget(trackList, 0, 1, 1, 2);
    auto* begin = Edit(*this, IDC_BEGIN);
    auto* length = Edit(*this, IDC_LENGTH);
    GuardNumberEdit(begin, false);
    GuardNumberEdit(length, false);
    sourceGrid->addWidget(Label(*this, 0, tr("&Begining measure:"), begin), 1, 0);
    sourceGrid->addWidget(begin, 1, 1);
    sourceGrid->addWidget(RangeArrows(IDC_BEGIN_SPIN, IDC_BEGIN), 1, 2);
    sourceGrid->addWidget(Label(*this, 0, tr("&Length (in measures):"), length), 2, 0);
    sourceGrid->addWidget(length, 2, 1);
    sourceGrid->addWidget(RangeArrows(IDC_LENGTH_SPIN, IDC_LENGTH), 2, 2);
    grid->addWidget(source, 2, 0, 1, 3);
    layout->addLayout(grid);
    AddOkCancel(layout)->button(QDialogButtonBox::Ok)->setText(tr("Generate >>>"));

    // Another source may have fewer measures, so the numbers are fitted again.
    connect(trackList, &QComboBox::activated, this, [this] { ApplyRangeRule(); });
    for (QLineEdit* edit : {begin, length})
        connect(edit, &QLineEdit::editingFinished, this, [this] { ApplyRangeRule(); });
}

CSpinArrows* CDrumTrackCreateDialog::RangeArrows(int id, int editId) {
    // The range follows the measures of the chosen source: read it at each press.
    auto* spin = new CSpinArrows(this);
    SetControlId(spin, id);
    spin->SetOnStep([this, spin, editId](int step) {
        SetDlgItemText(editId,
                       std::to_string(std::clamp(NumberIn(*this, editId) + step, spin->Low(), spin->High())));
        // A step in one field can push the other out of range: a later beginning leaves less
        // length.
        ApplyRangeRule();
    });
    return spin;
}

void CDrumTrackCreateDialog::OnInitDialog() {
    initialised_ = false;
    tracks_.clear();
    QComboBox* trackList = static_cast<QComboBox*>(GetDlgItem(IDC_TRACK));
    trackList->clear();
    for (int p = 0; model_ && p < model_->GetPartCount(); ++p) {
        const CMidiPart* part = model_->GetPart(p);
        for (int t = 0; part && t < part->GetTrackCount(); ++t) {
            tracks_.push_back(part->GetTrack(t));
            trackList->addItem(QString::fromStdString(part->GetTrack(t)->FormatCaption(false)));
        }
    }
    // This last line has no pointer in tracks_, which otherwise runs parallel to the list.
    // ChosenTrack therefore returns null for it, and null means the whole model.
    trackList->addItem(QString::fromStdString(platform::LoadString(kIdsAll)));
    trackList->setCurrentIndex(trackList->count() - 1);
    QComboBox* styles = static_cast<QComboBox*>(GetDlgItem(IDC_STYLE));
    // findText gives -1 when the name is not listed; the first style then serves.
    styles->setCurrentIndex(std::max(styles->findText(QStringLiteral("Rock")), 0));
    SetDlgItemText(IDC_BEGIN, "1");
    SetDlgItemText(IDC_LENGTH, "1");
    initialised_ = true;
    // Called after the flag is set, since it does nothing before.
    ApplyRangeRule();
}

CMidiTrack* CDrumTrackCreateDialog::ChosenTrack() const {
    const int index = static_cast<QComboBox*>(GetDlgItem(IDC_TRACK))->currentIndex();
    return index >= 0 && size_t(index) < tracks_.size() ? tracks_[size_t(index)] : nullptr;
}

int CDrumTrackCreateDialog::AvailableMeasures() const {
    const CMidiTrack* track = ChosenTrack();
    // A track is measured by its own part, anything else by the model; without a model the count
    // is 0.
    if (track && track->GetPart())
        return track->GetPart()->GetSystemCount();
    return model_ ? model_->GetMeasureCount() : 0;
}

void CDrumTrackCreateDialog::ApplyRangeRule() {
    if (!initialised_)
        return;
    // At least 1, since clamp needs an upper bound that is not below the lower one.
    const int available = std::max(AvailableMeasures(), 1);
    // A beginning typed as 0 counts as the first measure.
    int begin = std::clamp(NumberIn(*this, IDC_BEGIN), 1, available);
    int length = std::max(NumberIn(*this, IDC_LENGTH), 1);
    // The beginning wins and the length gives way: with 8 measures, beginning 6 and length 5 would
    // run past the end, so the length becomes 3.
    if (begin + length > available + 1)
        length = available - begin + 1;
    static_cast<CSpinArrows*>(GetDlgItem(IDC_BEGIN_SPIN))->SetRange(1, available);
    static_cast<CSpinArrows*>(GetDlgItem(IDC_LENGTH_SPIN))->SetRange(1, available - begin + 1);
    // Written back so that the fields show the numbers in use. Setting text by code does not fire
    // editingFinished, so this does not call itself.
    SetDlgItemText(IDC_BEGIN, std::to_string(begin));
    SetDlgItemText(IDC_LENGTH, std::to_string(length));
}

// Fills pattern_ from the percussion notes that start within the chosen measures and tells whether
// there was one. `begin` counts from 1.
bool CDrumTrackCreateDialog::Collect(CMidiPart* part, CMidiTrack* track, int begin, int length) {
    const CMidiSystem* first = part->GetSystem(begin - 1);
    if (!first)
        return false;
    const int32_t from = first->GetStartTick();
    // The range ends where the measure after it starts: beginning 3 and length 2 read systems 2
    // and 3 and stop at the start of system 4. When no system follows, the part's end tick serves.
    const CMidiSystem* after = part->GetSystem(begin - 1 + length);
    const int32_t to = after ? after->GetStartTick() : part->GetEndTick();
    pattern_.styleIndex = uint8_t(
        std::clamp(static_cast<QComboBox*>(GetDlgItem(IDC_STYLE))->currentIndex(), 0, kDrumStyleCount - 1));
    pattern_.beats = uint16_t(std::max(first->GetNumerator(), 1));
    pattern_.length = 1;
    // One track, or the model as a whole when none was chosen.
    std::unique_ptr<IMidiIterator> walk;
    if (track)
        walk = std::make_unique<CMidiTrackIterator>(true, track);
    else
        walk = std::make_unique<CMidiFlatIterator>(true, model_, false);
    walk->Reset(0, from);
    bool any = false;
    while (walk->Advance()) {
        const int32_t tick = walk->GetCurrentTick();
        // Leaving the loop here relies on the walk giving events in tick order.
        if (tick >= to)
            break;
        const auto* note = dynamic_cast<const CMidiNote*>(walk->GetEvent());
        // A note tied to an earlier one is no new hit; its length belongs to the tied duration of
        // the first note. Events before `from` and notes without a percussion instrument do not
        // count either.
        if (!note || note->GetTiePrevious() || tick < from || !note->GetInstrument() ||
            !note->GetInstrument()->IsPercussion())
            continue;
        const CMidiSystem* column = part->FindSystemAtTick(tick, false);
        if (!column)
            continue;
        CDrumPatternEvent hit;
        // Counted from the start of the range: beginning 5 and system index 6 give measure 2.
        hit.measure = uint16_t(std::max(part->GetSystemIndex(column) - (begin - 1), 0));
        hit.key = uint8_t(note->GetPitch() & 0x7F);
        hit.velocity = uint8_t(note->GetVelocity() & 0x7F);
        // Capped before it is narrowed to 32 bits, or a longer tie would turn into a wrong number.
        const int64_t tied = note->GetTiedDuration(0);
        hit.SetFromTicks(tick - column->GetStartTick(), int32_t(std::min<int64_t>(tied, INT32_MAX)),
                         column->GetLengthTicks(), column->GetNumerator());
        pattern_.AddEvent(hit);
        any = true;
    }
    // Kept within 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
    pattern_.SetMinLength(uint16_t(std::clamp(length, 1, 0xFFFF)));
    return any;
}

bool CDrumTrackCreateDialog::OnOK() {
    // Run again so that Collect gets numbers in range even when editing of a field has not been
    // finished.
    ApplyRangeRule();
    const std::string name = QString::fromStdString(GetDlgItemText(IDC_NAME)).trimmed().toStdString();
    if (name.empty()) {
        platform::ShowMessage(platform::LoadString(kIdsEnterStyleName),
                              platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    // Starts from a fresh pattern, so nothing set by an earlier try is carried over. The name has
    // to be in place before the check for an existing file, which is given just the folder.
    pattern_ = CDrumPattern();
    pattern_.SetName(name);
    if (pattern_.StyleFileExists(folder_) &&
        platform::ShowMessage(platform::LoadString(kIdsStyleExists),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return false;
    CMidiTrack* track = ChosenTrack();
    // Without a track the first part supplies the measures, though the notes come from the whole
    // model.
    CMidiPart* part = track ? track->GetPart() : model_ ? model_->GetPart(0) : nullptr;
    if (!part || !Collect(part, track, NumberIn(*this, IDC_BEGIN), NumberIn(*this, IDC_LENGTH))) {
        platform::ShowMessage(platform::LoadString(kIdsNoDrumEvents),
                              platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    // A failed write has already been told by the pattern's save.
    pattern_.SaveStyleFile(folder_);
    return true;
}
