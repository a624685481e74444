/*
 * Edits the vertical spacing of the editor's current line and shows each change in the score at
 * once. LoadPosition opens an undo step and copies the line's values, in score units, to staves_
 * and exact_, while the fields show them rounded to display units. A changed field goes through
 * OnEditChanged to ApplySpacing, which aborts the open step and writes the whole set again, so
 * typing does not pile up operations. LeavePosition ends the step and keeps the changes; reject
 * aborts it. One index k from 0 to 4 ties together kFields, the edits, the arrows and their
 * control ids.
 */
#include "dialogs/ui/ZazSpacingDlg.h"

#include "dialogs/ui/ScrollListBox.h"
#include "dialogs/ui/SpinArrows.h"
#include "editing/ScoreEditor.h"
#include "score/BlockStaffRow.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int32_t kCaptionChangeSpacing = 44114; // "Change spacing"
// Score units (1/9144 inch) in a display unit: a millimetre, or a tenth of an inch.
constexpr double kMetricUnit = 360.0;
// An inch is 9144 units, so a tenth is 914.4 and a millimetre is 9144 / 25.4 = 360.
constexpr double kInchUnit = 914.4;
const std::vector<int> kTabStops = {15, 66, 94, 143, 200, 255};
// FillList puts number, name and abbreviation in columns 0 to 2, so the distances start here and
// column - kTopColumn is the field index.
constexpr int kTopColumn = 3;

// The five edits with their arrows: the arrows' range, and the arrows' position per display unit with
// the text an arrow press writes.
struct Field {
    // The range counts arrow steps, not display units. Divided by perUnit it gives the accepted
    // values: the line distance runs from 1 / 100 = 0.01 to 1000 / 100 = 10.
    int low;
    int high;
    double perUnit;
    const char* format;
};
constexpr Field kFields[5] = {
    {1, 1000, 10, "%.1f"},    // top distance
    {1, 1000, 10, "%.1f"},    // bottom distance
    {1, 1000, 100, "%.02f"},  // line distance
    {1, 100, 10, "%.1f"},     // system spacing
    {-3200, 3200, 1, "%.0f"}, // system top offset
};

// Halves go up: RoundTo(1.26, 10) is floor(12.6 + 0.5) / 10 = 1.3.
double RoundTo(double value, double perUnit) {
    return std::floor(value * perUnit + 0.5) / perUnit;
}

// The cast cuts towards zero: 1.3 tenths of an inch is 1188.72 units and becomes 1188.
int32_t ToScore(double value) {
    return static_cast<int32_t>(value * CZazSpacingDlg::UnitSize());
}

} // namespace

CZazSpacingDlg::CZazSpacingDlg(QWidget* parent) : CZazPrevNextDialog(parent) {
    setWindowTitle("Spacing");
    BuildLayout();
}

double CZazSpacingDlg::UnitSize() {
    return prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits) != 0 ? kMetricUnit : kInchUnit;
}

void CZazSpacingDlg::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    for (const char* text : {"Part Name    &    Abbr", "Top distance", "Bottom distance", "Line distance"})
        header->addWidget(new QLabel(text, this));
    layout->addLayout(header);
    list_ = new CScrollListBox(this);
    SetControlId(list_, IDC_LIST);
    layout->addWidget(list_, 1);
    // The row is looked up before the open edit closes, because closing refills the list;
    // afterwards just the row number is used.
    connect(list_, &CScrollListBox::leftButtonDown, this, [this](Qt::KeyboardModifiers, QPoint point) {
        const QPoint inList = list_->viewport()->mapFrom(this, point);
        const QModelIndex index = list_->indexAt(inList);
        CloseInPlaceEdit();
        if (index.isValid()) {
            list_->setCurrentRow(index.row());
            StartInPlaceEdit(index.row(), list_->ColumnAt(inList.x()));
        }
    });

    auto* fields = new QGridLayout;
    for (int k = 0; k < 5; ++k) {
        // The three staff edits are children of the viewport, so StartInPlaceEdit can place them
        // with cell rectangles as they are. The two system edits sit in the grid.
        QWidget* owner = k < 3 ? list_->viewport() : static_cast<QWidget*>(this);
        edits_[size_t(k)] = new QLineEdit(owner);
        spins_[size_t(k)] = new CSpinArrows(owner);
        spins_[size_t(k)]->SetRange(kFields[k].low, kFields[k].high);
        SetControlId(edits_[size_t(k)], IDC_TOP + k);
        SetControlId(spins_[size_t(k)], IDC_SPIN_TOP + k);
        connect(edits_[size_t(k)], &QLineEdit::textChanged, this, [this, k] { OnEditChanged(IDC_TOP + k); });
        spins_[size_t(k)]->SetOnStep([this, k](int step) { Spin(IDC_SPIN_TOP + k, step); });
        if (k < 3) {
            edits_[size_t(k)]->hide();
            spins_[size_t(k)]->hide();
        }
    }
    fields->addWidget(new QLabel("System Spacing:", this), 0, 0);
    fields->addWidget(edits_[3], 0, 1);
    fields->addWidget(spins_[3], 0, 2);
    fields->addWidget(new QLabel("System Top offset:", this), 1, 0);
    fields->addWidget(edits_[4], 1, 1);
    fields->addWidget(spins_[4], 1, 2);
    auto* group = new QGroupBox("Copy settings to:", this);
    auto* copyRow = new QHBoxLayout(group);
    auto* target = new QComboBox(group);
    // The item order matches kNextSystems and kAllSystems, which Copy compares with the current
    // index.
    target->addItems({"Next systems", "All systems"});
    target->setCurrentIndex(kAllSystems);
    SetControlId(target, IDC_COPY_TARGET);
    auto* copy = new QPushButton("Copy", group);
    copy->setAutoDefault(false);
    SetControlId(copy, IDC_COPY);
    connect(copy, &QPushButton::clicked, this, [this] { Copy(); });
    copyRow->addWidget(target);
    copyRow->addWidget(copy);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(fields);
    bottom->addWidget(group);
    layout->addLayout(bottom);
    layout->addWidget(MakeNavigationRow());
    AddOkCancel(layout);
}

void CZazSpacingDlg::OnInitDialog() {
    CZazPrevNextDialog::OnInitDialog();
    // OnEditChanged applies nothing while this is false, so loading the fields cannot write to the
    // score.
    opened_ = false;
    list_->SetTabStops(kTabStops);
    list_->SetDrawFlags(CScrollListBox::kLineColours | CScrollListBox::kNoDisabledSelection |
                        CScrollListBox::kEllipsis);
    list_->SetBackgroundColour(QPalette::Button);
    list_->SetColumnMargin(6);
    recorder_ = editor_ ? editor_->GetRecorder() : nullptr;
    // A second opening (the layout tests) starts over.
    if (stepOpen_ && recorder_)
        recorder_->End();
    stepOpen_ = false;
    selectedRow_ = -1;
    LoadPosition();
    opened_ = true;
}

CSystemBlock* CZazSpacingDlg::Line() const {
    return editor_ ? editor_->GetCurrentLine() : nullptr;
}

std::string CZazSpacingDlg::LineText(int line) const {
    const QListWidgetItem* item = list_->item(line);
    return item ? item->text().toStdString() : std::string();
}

// Begins a step before anything has changed, so that ApplySpacing and reject have one to abort,
// then reloads what the dialog shows. Without a current line the list stays empty.
void CZazSpacingDlg::LoadPosition() {
    if (recorder_) {
        recorder_->Begin(kCaptionChangeSpacing);
        stepOpen_ = true;
    }
    staves_.clear();
    const double unit = UnitSize();
    if (const CSystemBlock* line = Line()) {
        systemSpacing_ = RoundTo(line->GetVerticalMargin() / unit, kFields[3].perUnit);
        topOffset_ = std::round(line->GetSpaceAbove() / unit);
        exact_[3] = line->GetVerticalMargin();
        exact_[4] = line->GetSpaceAbove();
        // Each row gets an entry, with or without a staff, so that list line, staves_ index and
        // row index of the line stay the same number.
        for (const auto& row : line->Rows()) {
            Staff staff{row->GetGapAbove(), row->GetGapBelow(), row->GetStaffSpace(), {}};
            if (const CStaff* s = row->GetStaff())
                staff.text =
                    std::to_string(s->GetIndex() + 1) + ".\t" + s->GetName() + "\t" + s->GetAbbreviation();
            staves_.push_back(staff);
        }
    }
    FillList();
    WriteFields();
    SetSpins();
}

void CZazSpacingDlg::FillList() {
    const int current = list_->currentRow();
    list_->clear();
    const double unit = UnitSize();
    for (const Staff& s : staves_)
        list_->AddString(QString::asprintf("%s\t%.1f\t%.1f\t%.2f", s.text.c_str(), s.top / unit,
                                           s.bottom / unit, s.line / unit));
    if (current >= 0 && current < list_->count())
        list_->setCurrentRow(current);
}

// setText emits textChanged just as typing does; writing_ keeps OnEditChanged from applying these
// texts. written_ is what ReadFields and ScoreValue compare with to see whether the user changed a
// field.
void CZazSpacingDlg::WriteFields() {
    writing_ = true;
    const double values[5] = {top_, bottom_, line_, systemSpacing_, topOffset_};
    for (int k = 0; k < 5; ++k) {
        written_[size_t(k)] = QString::asprintf(k == 2 ? "%.2f" : k == 4 ? "%.0f" : "%.1f", values[k]);
        edits_[size_t(k)]->setText(written_[size_t(k)]);
    }
    writing_ = false;
}

// Arrows count whole steps: a line distance of 1.75 becomes position 1.75 * 100 = 175.
void CZazSpacingDlg::SetSpins() {
    const double values[5] = {top_, bottom_, line_, systemSpacing_, topOffset_};
    for (int k = 0; k < 5; ++k)
        spins_[size_t(k)]->SetPos(static_cast<int>(std::lround(values[k] * kFields[k].perUnit)));
}

// With tell, ReadDouble does the checking; without it a bad text just gives false, which suits
// half-typed numbers. Fields ahead of the failing one have already been stored by then.
bool CZazSpacingDlg::ReadFields(bool tell) {
    double* targets[5] = {&top_, &bottom_, &line_, &systemSpacing_, &topOffset_};
    for (int k = 0; k < 5; ++k) {
        // The staff distances count only while a staff is being edited; an untouched field keeps its value.
        if ((k < 3 && selectedRow_ < 0) || edits_[size_t(k)]->text() == written_[size_t(k)])
            continue;
        const double low = kFields[k].low / kFields[k].perUnit;
        const double high = kFields[k].high / kFields[k].perUnit;
        if (tell) {
            if (!ReadDouble(IDC_TOP + k, low, high, *targets[k]))
                return false;
            continue;
        }
        bool ok = false;
        const double value = edits_[size_t(k)]->text().trimmed().toDouble(&ok);
        // The finite test is needed because NaN would pass both range comparisons.
        if (!ok || !std::isfinite(value) || value < low || value > high)
            return false;
        *targets[k] = value;
    }
    return true;
}

// Call it after a successful ReadFields, which brings the members up to date. In tenths of an inch
// a stored 1200 shows as 1.3, which would convert back to 1188; returning exact_ avoids that
// drift.
int32_t CZazSpacingDlg::ScoreValue(int k) const {
    if (edits_[size_t(k)]->text() == written_[size_t(k)])
        return exact_[size_t(k)];
    const double values[5] = {top_, bottom_, line_, systemSpacing_, topOffset_};
    return ToScore(values[k]);
}

// Runs for typing and for arrow presses alike. The staff edits have the ids below
// IDC_SYSTEM_SPACING and mean nothing without an edited row.
void CZazSpacingDlg::OnEditChanged(int id) {
    if (writing_ || !opened_)
        return;
    if (id < IDC_SYSTEM_SPACING && selectedRow_ < 0)
        return;
    ApplySpacing(false);
    SetSpins();
}

// Changes the text and leaves the applying to OnEditChanged, which textChanged calls. Top distance
// at position 15 with step 1 gives 16 / 10 = "1.6"; at the end of the range the text stays the
// same and nothing is applied.
void CZazSpacingDlg::Spin(int id, int step) {
    const int k = id - IDC_SPIN_TOP;
    if (k < 0 || k >= 5)
        return;
    CSpinArrows* spin = spins_[size_t(k)];
    const int position = std::clamp(spin->Pos() + step, spin->Low(), spin->High());
    spin->SetPos(position);
    edits_[size_t(k)]->setText(QString::asprintf(kFields[k].format, position / kFields[k].perUnit));
}

// Returns before touching the recorder when a field is unreadable, so the last good application
// stays in the step while a number is half typed.
void CZazSpacingDlg::ApplySpacing(bool following) {
    if (!ReadFields(false) || !recorder_ || !editor_)
        return;
    // The step of a position holds exactly one application of the latest values.
    recorder_->Abort();
    recorder_->Begin(kCaptionChangeSpacing);
    stepOpen_ = true;
    // The abort has put the old values back, so the layout is renewed before the line is fetched
    // and written.
    editor_->Relayout();
    CSystemBlock* line = Line();
    if (!line)
        return;
    const int rows = std::min(static_cast<int>(line->Rows().size()), static_cast<int>(staves_.size()));
    for (int j = 0; j < rows; ++j) {
        const Staff& s = staves_[size_t(j)];
        // The edited row takes its values from the fields, since staves_ receives them when the
        // edit closes.
        if (j == selectedRow_)
            line->ChangeRowMeasureParams(*recorder_, j, ScoreValue(0), ScoreValue(1), ScoreValue(2),
                                         following);
        else
            line->ChangeRowMeasureParams(*recorder_, j, s.top, s.bottom, s.line, following);
    }
    line->SetSystemParam(*recorder_, 0, ScoreValue(3), following);
    // The top offset is passed with following false, so it goes to this line even when the rest is
    // copied onwards.
    line->SetSystemParam(*recorder_, CSystemBlock::kFirstSpaceAbove, ScoreValue(4), false);
    editor_->Relayout();
    editor_->RedrawView();
}

// An edit already open is closed first, even if the new line or column is then refused.
bool CZazSpacingDlg::StartInPlaceEdit(int line, int column) {
    CloseInPlaceEdit();
    const int k = column - kTopColumn;
    if (line < 0 || line >= static_cast<int>(staves_.size()) || k < 0 || k >= 3)
        return false;
    selectedRow_ = line;
    list_->setCurrentRow(line);
    const double unit = UnitSize();
    const Staff& s = staves_[size_t(line)];
    // All three distances are loaded, not just the clicked one, because ApplySpacing writes the
    // three together for the edited row.
    top_ = RoundTo(s.top / unit, kFields[0].perUnit);
    bottom_ = RoundTo(s.bottom / unit, kFields[1].perUnit);
    line_ = RoundTo(s.line / unit, kFields[2].perUnit);
    exact_[0] = s.top;
    exact_[1] = s.bottom;
    exact_[2] = s.line;
    WriteFields();
    SetSpins();
    QListWidgetItem* item = list_->item(line);
    const QRect cell = list_->ColumnRect(list_->visualItemRect(item), column);
    const int arrows = spins_[size_t(k)]->sizeHint().width();
    // The arrows take the right end of the cell: with a cell 60 pixels wide and arrows of 16, the
    // edit gets 44. Both stand out 2 pixels above and below.
    edits_[size_t(k)]->setGeometry(cell.adjusted(0, -2, -arrows, 2));
    spins_[size_t(k)]->setGeometry(cell.right() - arrows, cell.top() - 2, arrows, cell.height() + 4);
    edits_[size_t(k)]->show();
    spins_[size_t(k)]->show();
    edits_[size_t(k)]->setFocus();
    return true;
}

// Leaves the recorder alone: the values were applied while they were typed. If a field is
// unreadable, the row's entry in staves_ keeps its former values.
void CZazSpacingDlg::CloseInPlaceEdit() {
    if (selectedRow_ < 0)
        return;
    if (ReadFields(false)) {
        Staff& s = staves_[size_t(selectedRow_)];
        s = {ScoreValue(0), ScoreValue(1), ScoreValue(2), s.text};
    }
    for (int k = 0; k < 3; ++k) {
        edits_[size_t(k)]->hide();
        spins_[size_t(k)]->hide();
    }
    const int row = selectedRow_;
    selectedRow_ = -1;
    FillList();
    list_->setCurrentRow(row);
    list_->setEnabled(true);
}

// Ends the step, which makes the changes of this position one undo step, and returns true whatever
// the fields hold.
bool CZazSpacingDlg::LeavePosition() {
    CloseInPlaceEdit();
    if (stepOpen_ && recorder_)
        recorder_->End();
    stepOpen_ = false;
    return true;
}

void CZazSpacingDlg::Copy() {
    if (!ReadFields(true) || !editor_ || !recorder_)
        return;
    if (static_cast<QComboBox*>(GetDlgItem(IDC_COPY_TARGET))->currentIndex() == kAllSystems) {
        // This must come before the part-wide writes: it aborts the open step and would take them
        // back if it ran after them.
        ApplySpacing(false);
        CSystemBlock* line = Line();
        CPart* part = editor_->GetCurrentPart();
        if (line && part) {
            part->SetSystemsParam0(*recorder_, ScoreValue(3));
            for (const auto& row : line->Rows())
                if (CStaff* staff = row->GetStaff()) {
                    const int j = line->IndexOfRow(row.get());
                    const Staff& s = staves_.at(size_t(j));
                    const bool edited = j == selectedRow_;
                    staff->SetMeasureSpacing(*recorder_, edited ? ScoreValue(0) : s.top,
                                             edited ? ScoreValue(1) : s.bottom,
                                             edited ? ScoreValue(2) : s.line);
                }
        }
    } else {
        ApplySpacing(true);
    }
    // Ends the step, so a copy is an undo step of its own. LoadPosition then begins a new one, and
    // a later Cancel no longer takes the copy back.
    LeavePosition();
    editor_->Relayout();
    LoadPosition();
    editor_->RedrawView();
}

// While a cell is being edited, OK just closes that edit; a second OK checks the fields and ends
// the step.
bool CZazSpacingDlg::OnOK() {
    if (selectedRow_ >= 0) {
        CloseInPlaceEdit();
        return false;
    }
    if (!ReadFields(true))
        return false;
    LeavePosition();
    return true;
}

// Takes back the changes of the present position; steps ended by leaving earlier positions or by
// Copy remain.
void CZazSpacingDlg::reject() {
    if (stepOpen_ && recorder_)
        recorder_->Abort();
    stepOpen_ = false;
    if (editor_) {
        editor_->Relayout();
        editor_->RedrawView();
    }
    CZazPrevNextDialog::reject();
}
