/*
 * Builds a set of small modal dialogs that exchange plain values with their caller. A constructor
 * creates the Qt widgets and registers them under numeric ids, OnInitDialog copies the public
 * members into the controls, and OnOK copies the controls back. Where input can be refused, OnOK
 * returns false before any member is written, so the members are never half updated. Handlers find
 * controls by id, and several loops compute an id as base plus index, so those id runs must stay
 * consecutive. Go To differs: it shares one edit between kinds of location and keeps the last kind
 * in a process-wide static.
 */
#include "dialogs/ui/SmallScoreDlgs.h"

#include "dialogs/ui/SpinArrows.h"
#include "platform/UiService.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The dialog is the Qt parent and so deletes the box; callers need not keep the pointer. The id is
// what the handlers later use to reach it.
QCheckBox* AddCheck(platform::Dialog& dialog, int id, const char* text) {
    auto* box = new QCheckBox(QObject::tr(text), &dialog);
    dialog.SetControlId(box, id);
    return box;
}

QLineEdit* AddEdit(platform::Dialog& dialog, int id) {
    auto* edit = new QLineEdit(&dialog);
    dialog.SetControlId(edit, id);
    return edit;
}

// Id 0 marks fixed text that no handler looks up, so it stays unregistered. Labels that are
// enabled, disabled or rewritten later need a real id.
QLabel* AddLabel(platform::Dialog& dialog, int id, const char* text) {
    auto* label = new QLabel(QObject::tr(text), &dialog);
    if (id)
        dialog.SetControlId(label, id);
    return label;
}

// Colours are 0x00BBGGRR words.
QColor ToQColor(uint32_t c) {
    // The lowest byte is red: 0x000080FF gives red 255, green 128, blue 0. The top byte is ignored
    // and the colour is opaque.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Inverse of ToQColor; the top byte comes out as zero and any alpha is dropped.
uint32_t ToColourWord(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

std::string Decimal(double value) {
    // Twelve significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3, and the 'g'
    // format adds no trailing zeros. QString::number writes a dot as decimal point whatever the
    // locale.
    return QString::number(value, 'g', 12).toStdString();
}

} // namespace

// --- Add empty pages ---------------------------------------------------------------------------------------

CAddEmptyPagesDlg::CAddEmptyPagesDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Add empty pages"));
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel(*this, 0, "Number of systems"), 0, 0);
    grid->addWidget(AddEdit(*this, IDC_SYSTEMS), 0, 1);
    // The arrows look the edit up by id when pressed, and take the same limits that OnOK checks,
    // so stepping cannot produce a number OnOK would refuse.
    grid->addWidget(AddSpinArrows(*this, IDC_SYSTEMS_SPIN, IDC_SYSTEMS, 1, kMaxSystems), 0, 2);
    grid->addWidget(AddLabel(*this, 0, "Number of measures per system"), 1, 0);
    grid->addWidget(AddEdit(*this, IDC_MEASURES), 1, 1);
    grid->addWidget(AddSpinArrows(*this, IDC_MEASURES_SPIN, IDC_MEASURES, 1, kMaxMeasures), 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    AddOkCancel(layout);
}

void CAddEmptyPagesDlg::OnInitDialog() {
    SetDlgItemText(IDC_SYSTEMS, std::to_string(systemCount));
    SetDlgItemText(IDC_MEASURES, std::to_string(measuresPerSystem));
}

bool CAddEmptyPagesDlg::OnOK() {
    // The spin ranges bound typed numbers too: a count past them would build pages without end.
    int systems = 0, measures = 0;
    // Both numbers go into locals first, so a refused measure count also leaves systemCount as it
    // was.
    if (!ReadInt(IDC_SYSTEMS, 1, kMaxSystems, systems) || !ReadInt(IDC_MEASURES, 1, kMaxMeasures, measures))
        return false;
    systemCount = systems;
    measuresPerSystem = measures;
    return true;
}

// --- Repeats -----------------------------------------------------------------------------------------------

CAltEndRepDlg::CAltEndRepDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Repeats"));
    auto* boxes = new QHBoxLayout;
    // Box k gets id IDC_ENDING_1 + k and stands for bit k. The temporary label string lives until
    // the end of the statement, by which time tr() has made its own QString.
    for (int k = 0; k < kEndings; ++k)
        boxes->addWidget(AddCheck(*this, IDC_ENDING_1 + k, std::to_string(k + 1).c_str()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddLabel(*this, 0, "Select Ending Sequence."));
    layout->addLayout(boxes);
    AddOkCancel(layout);
}

void CAltEndRepDlg::OnInitDialog() {
    // A mask of 5 (binary 101) ticks endings 1 and 3.
    for (int k = 0; k < kEndings; ++k)
        CheckDlgButton(IDC_ENDING_1 + k, (endingMask >> k) & 1);
}

bool CAltEndRepDlg::OnOK() {
    // The mask is rebuilt from zero, so bits above the eighth ending that the caller passed in do
    // not survive OK. With no box ticked the result is 0, which is accepted.
    int mask = 0;
    for (int k = 0; k < kEndings; ++k)
        if (IsDlgButtonChecked(IDC_ENDING_1 + k))
            mask |= 1 << k;
    endingMask = mask;
    return true;
}

// --- Format Score ------------------------------------------------------------------------------------------

CFormatScoreDlg::CFormatScoreDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Format Score"));
    auto* grid = new QGridLayout;
    // The row counter advances in the last widget added to a row, so a new widget must go in
    // before that increment to land on the same row.
    int row = 0;
    grid->addWidget(AddCheck(*this, IDC_SET_MEASURES, "Set num of measures per system to"), row, 0);
    grid->addWidget(AddEdit(*this, IDC_MEASURES), row, 1);
    grid->addWidget(AddSpinArrows(*this, IDC_MEASURES_SPIN, IDC_MEASURES, 1, kMaxMeasures), row++, 2);
    grid->addWidget(AddCheck(*this, IDC_PUNCTUATION, "Apply punctuation"), row++, 0, 1, 3);
    grid->addWidget(AddCheck(*this, IDC_SETUP_INDENTS, "Setup idents"), row++, 0, 1, 3);
    grid->addWidget(AddLabel(*this, IDC_INDENT_LABEL, "Ident of first system:"), row, 0);
    grid->addWidget(AddEdit(*this, IDC_INDENT), row, 1);
    grid->addWidget(AddLabel(*this, IDC_FIRST_UNIT, "[mm]"), row++, 2);
    grid->addWidget(AddCheck(*this, IDC_SETUP_SPACING, "Setup spacing"), row++, 0, 1, 3);
    const char* spacingLabels[] = {"Over staff:", "Below staff:", "Between systems:"};
    const int spacingEdits[] = {IDC_OVER_STAFF, IDC_BELOW_STAFF, IDC_BETWEEN_SYSTEMS};
    // The unit labels start one id later than k suggests because IDC_FIRST_UNIT itself belongs to
    // the indent row.
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(AddLabel(*this, IDC_FIRST_SPACING_LABEL + k, spacingLabels[k]), row, 0);
        grid->addWidget(AddEdit(*this, spacingEdits[k]), row, 1);
        grid->addWidget(AddLabel(*this, IDC_FIRST_UNIT + 1 + k, "[mm]"), row++, 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    AddOkCancel(layout);
    // These three boxes have fields that depend on them; the punctuation box has none and needs no
    // handler.
    for (int id : {IDC_SET_MEASURES, IDC_SETUP_INDENTS, IDC_SETUP_SPACING})
        connect(static_cast<QCheckBox*>(GetDlgItem(id)), &QCheckBox::toggled, this,
                [this] { UpdateEnabling(); });
}

double CFormatScoreDlg::ToUnit(int32_t units, bool metric) {
    // Score units per thousandth of a centimetre or of an inch.
    constexpr double kPerMilliCm = 3.6, kPerMilliInch = 9.144, kThousandth = 0.001;
    // Rounding happens in thousandths, before scaling, which leaves three decimals. Metric 5000
    // units: 5000 / 3.6 = 1388.9, rounded to 1389, gives 1.389. For inches, 9144 units give
    // exactly 1000 thousandths, so 1.
    return std::round(units / (metric ? kPerMilliCm : kPerMilliInch)) * kThousandth;
}

void CFormatScoreDlg::OnInitDialog() {
    CheckDlgButton(IDC_SET_MEASURES, setMeasuresPerSystem);
    CheckDlgButton(IDC_PUNCTUATION, applyPunctuation);
    CheckDlgButton(IDC_SETUP_INDENTS, setupIndents);
    CheckDlgButton(IDC_SETUP_SPACING, setupSpacing);
    SetDlgItemText(IDC_MEASURES, std::to_string(measuresPerSystem));
    SetDlgItemText(IDC_INDENT, Decimal(firstSystemIndent));
    SetDlgItemText(IDC_OVER_STAFF, Decimal(overStaff));
    SetDlgItemText(IDC_BELOW_STAFF, Decimal(belowStaff));
    SetDlgItemText(IDC_BETWEEN_SYSTEMS, Decimal(betweenSystems));
    // Four consecutive labels show the unit: one for the indent and three for the spacings.
    for (int id = IDC_FIRST_UNIT; id < IDC_FIRST_UNIT + 4; ++id)
        SetDlgItemText(id, "[" + unitText + "]");
    // QCheckBox::toggled fires on a change of state only. A box that starts unticked and stays so
    // sends nothing, so its fields would remain enabled without this call.
    UpdateEnabling();
}

// Takes the state from the boxes, not from the members, because the members keep their old values
// until OK.
void CFormatScoreDlg::UpdateEnabling() {
    const bool measures = IsDlgButtonChecked(IDC_SET_MEASURES);
    const bool indents = IsDlgButtonChecked(IDC_SETUP_INDENTS);
    const bool spacing = IsDlgButtonChecked(IDC_SETUP_SPACING);
    EnableDlgItem(IDC_MEASURES, measures);
    EnableDlgItem(IDC_MEASURES_SPIN, measures);
    for (int id : {int(IDC_INDENT), int(IDC_INDENT_LABEL), int(IDC_FIRST_UNIT)})
        EnableDlgItem(id, indents);
    for (int k = 0; k < 3; ++k) {
        // Reaches the below-staff and between-systems edits by offset, so the three edit ids must
        // stay consecutive and in this order.
        EnableDlgItem(IDC_OVER_STAFF + k, spacing);
        EnableDlgItem(IDC_FIRST_SPACING_LABEL + k, spacing);
        EnableDlgItem(IDC_FIRST_UNIT + 1 + k, spacing);
    }
}

bool CFormatScoreDlg::OnOK() {
    // Only the fields of the ticked boxes are read; what the others hold does not matter.
    int measures = measuresPerSystem;
    // The locals start from the members, so a group whose box is unticked writes its old values
    // back unchanged.
    double indent = firstSystemIndent, over = overStaff, below = belowStaff, between = betweenSystems;
    const bool setMeasures = IsDlgButtonChecked(IDC_SET_MEASURES);
    const bool indents = IsDlgButtonChecked(IDC_SETUP_INDENTS);
    const bool spacing = IsDlgButtonChecked(IDC_SETUP_SPACING);
    // The checks stop at the first refused field. A measure count must be at least 1, while the
    // lengths may be 0.
    if (setMeasures && !ReadInt(IDC_MEASURES, 1, kMaxMeasures, measures))
        return false;
    if (indents && !ReadDouble(IDC_INDENT, 0, kMaxLength, indent))
        return false;
    if (spacing && (!ReadDouble(IDC_OVER_STAFF, 0, kMaxLength, over) ||
                    !ReadDouble(IDC_BELOW_STAFF, 0, kMaxLength, below) ||
                    !ReadDouble(IDC_BETWEEN_SYSTEMS, 0, kMaxLength, between)))
        return false;
    // From here nothing can fail, so the flags and the values change together.
    setMeasuresPerSystem = setMeasures;
    setupIndents = indents;
    setupSpacing = spacing;
    applyPunctuation = IsDlgButtonChecked(IDC_PUNCTUATION);
    measuresPerSystem = measures;
    firstSystemIndent = indent;
    overStaff = over;
    belowStaff = below;
    betweenSystems = between;
    return true;
}

// --- Header ------------------------------------------------------------------------------------------------

CFirstPageDlg::CFirstPageDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Header"));
    auto* grid = new QGridLayout;
    grid->addWidget(AddCheck(*this, IDC_SHOW_TITLE, "&Title"), 0, 0);
    grid->addWidget(AddEdit(*this, IDC_TITLE), 0, 1);
    auto* titleFontButton = new QPushButton(tr("Set Font..."), this);
    SetControlId(titleFontButton, IDC_TITLE_FONT);
    grid->addWidget(titleFontButton, 0, 2);
    grid->addWidget(AddCheck(*this, IDC_SHOW_COMPOSER, "&Composer"), 1, 0);
    grid->addWidget(AddEdit(*this, IDC_COMPOSER), 1, 1);
    auto* composerFontButton = new QPushButton(tr("Set Font..."), this);
    SetControlId(composerFontButton, IDC_COMPOSER_FONT);
    grid->addWidget(composerFontButton, 1, 2);
    auto* partLabel = AddLabel(*this, 0, "&Part Name");
    auto* partEdit = AddEdit(*this, IDC_PART_NAME);
    // Makes the label's Alt+P shortcut move the focus to the edit, since a label cannot take it
    // itself.
    partLabel->setBuddy(partEdit);
    grid->addWidget(partLabel, 2, 0);
    grid->addWidget(partEdit, 2, 1);
    // Hidden and outside the layout, but still needed: OnInitDialog, OnEditChanged and OnOK use it
    // by id to carry showPartName through the dialog.
    AddCheck(*this, IDC_SHOW_PART_NAME, "&Part name")->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    AddOkCancel(layout);
    // textEdited reports the user's edits but not setText, so filling in a one-letter title from
    // code does not tick its box.
    for (int id : {IDC_TITLE, IDC_COMPOSER, IDC_PART_NAME})
        connect(static_cast<QLineEdit*>(GetDlgItem(id)), &QLineEdit::textEdited, this,
                [this, id] { OnEditChanged(id); });
    // A chosen font or colour goes straight into the members when its picker closes; OnOK does not
    // collect these values.
    connect(titleFontButton, &QPushButton::clicked, this, [this] { ChooseFont(titleFont, titleColour); });
    connect(composerFontButton, &QPushButton::clicked, this,
            [this] { ChooseFont(composerFont, composerColour); });
}

void CFirstPageDlg::OnInitDialog() {
    CheckDlgButton(IDC_SHOW_TITLE, showTitle);
    CheckDlgButton(IDC_SHOW_COMPOSER, showComposer);
    CheckDlgButton(IDC_SHOW_PART_NAME, showPartName);
    SetDlgItemText(IDC_TITLE, title);
    SetDlgItemText(IDC_COMPOSER, composer);
    SetDlgItemText(IDC_PART_NAME, partName);
}

// Acts when the text is exactly one character long after an edit. While the text grows further the
// box is left alone, so a user who unticks it can keep typing. The length is taken from the
// QString because an accented letter may fill two bytes in the UTF-8 string.
void CFirstPageDlg::OnEditChanged(int editId) {
    if (QString::fromStdString(GetDlgItemText(editId)).size() != 1)
        return;
    const int box = editId == IDC_TITLE      ? IDC_SHOW_TITLE
                    : editId == IDC_COMPOSER ? IDC_SHOW_COMPOSER
                                             : IDC_SHOW_PART_NAME;
    CheckDlgButton(box, 1);
}

// Asks for the font and then the colour. The result tells whether the font was accepted:
// cancelling the first picker changes nothing and skips the second.
bool CFirstPageDlg::ChooseFont(platform::FontDesc& font, uint32_t& colour) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, platform::ToQFont(font), this);
    if (!ok)
        return false;
    font.faceName = chosen.family().toStdString();
    // A QFont holds its size either in pixels or in points and reports -1 for the other. The
    // positive one is stored negated; with neither, the old height stays.
    if (chosen.pixelSize() > 0)
        font.height = -chosen.pixelSize();
    else if (chosen.pointSize() > 0)
        font.height = -chosen.pointSize();
    // The weight is reduced to two values: Qt counts anything heavier than medium as bold, so a
    // demi-bold face becomes 700 and a light one 400.
    font.weight = chosen.bold() ? 700 : 400;
    font.italic = chosen.italic() ? 1 : 0;
    font.underline = chosen.underline() ? 1 : 0;
    font.strikeOut = chosen.strikeOut() ? 1 : 0;
    const QColor picked = QColorDialog::getColor(ToQColor(colour), this);
    // A cancelled colour picker returns an invalid colour. The old colour then stays, yet the
    // result is still true because the font has already changed.
    if (picked.isValid())
        colour = ToColourWord(picked);
    return true;
}

// Nothing is refused here. Texts are stored even when their box is unticked, so callers have to
// look at the show flags as well.
bool CFirstPageDlg::OnOK() {
    showTitle = IsDlgButtonChecked(IDC_SHOW_TITLE);
    showComposer = IsDlgButtonChecked(IDC_SHOW_COMPOSER);
    showPartName = IsDlgButtonChecked(IDC_SHOW_PART_NAME);
    title = GetDlgItemText(IDC_TITLE);
    composer = GetDlgItemText(IDC_COMPOSER);
    partName = GetDlgItemText(IDC_PART_NAME);
    return true;
}

// --- Go To -------------------------------------------------------------------------------------------------

int& CGotoDlg::CurrentKind() {
    // Returned by reference so that callers can assign to it; every CGotoDlg in the process shares
    // this one variable.
    static int kind = kPart;
    return kind;
}

CGotoDlg::CGotoDlg(int pendingKind, QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Go To ..."));
    // Undoes the plus one: 2 selects index 1, kPage. Zero or an out-of-range value leaves the
    // remembered kind alone.
    if (pendingKind >= 1 && pendingKind <= kKindCount)
        CurrentKind() = pendingKind - 1;
    auto* grid = new QGridLayout;
    const char* kinds[] = {"&Score Part", "&Page", "&Measure"};
    // Row, radio id and index into locations all follow the Kind order, so a new kind needs a
    // matching entry in the label array and the next id.
    for (int k = 0; k < kKindCount; ++k) {
        auto* radio = new QRadioButton(tr(kinds[k]), this);
        SetControlId(radio, IDC_PART + k);
        grid->addWidget(radio, k, 0);
        // clicked, unlike toggled, is not sent when code merely sets the checked state, so
        // ShowKind can set the radios without coming back into OnKindChosen.
        connect(radio, &QRadioButton::clicked, this, [this, k] { OnKindChosen(k); });
    }
    // This empty column leaves room for the line that paintEvent draws from the chosen radio to
    // the number label.
    grid->setColumnMinimumWidth(1, 40);
    grid->addWidget(AddLabel(*this, IDC_NUMBER_LABEL, "&number:"), 1, 2);
    auto* edit = AddEdit(*this, IDC_NUMBER);
    static_cast<QLabel*>(GetDlgItem(IDC_NUMBER_LABEL))->setBuddy(edit);
    grid->addWidget(edit, 1, 3);
    // The range 1 to 1 is provisional: ShowKind sets the real one and replaces the step handler
    // installed here.
    grid->addWidget(AddSpinArrows(*this, IDC_SPIN, IDC_NUMBER, 1, 1), 1, 4);
    grid->addWidget(AddLabel(*this, IDC_RANGE, ""), 0, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(AddCheck(*this, IDC_NEW_VIEW, "Open &target in new view"));
    AddOkCancel(layout);
}

// Reads the shared edit as a number of the given kind, which must be a valid index. With a range
// of 1 to 12, "40" gives 12 and "abc" gives the kind's current number. Parsing in 64 bits lets an
// entry such as 5000000000 clamp to the maximum instead of failing. The std::max keeps the upper
// bound from falling below the lower one, which std::clamp does not allow.
int CGotoDlg::TypedNumber(int kind) const {
    const Location& l = locations[static_cast<size_t>(kind)];
    bool ok = false;
    const long long typed = QString::fromStdString(GetDlgItemText(IDC_NUMBER)).trimmed().toLongLong(&ok);
    return static_cast<int>(
        std::clamp<long long>(ok ? typed : l.current, l.minimum, std::max(l.minimum, l.maximum)));
}

// Loads the controls from the stored location of the current kind. It overwrites the edit, so a
// typed number has to be saved first.
void CGotoDlg::ShowKind() {
    const int kind = CurrentKind();
    const Location& l = locations[static_cast<size_t>(kind)];
    for (int k = 0; k < kKindCount; ++k)
        CheckDlgButton(IDC_PART + k, k == kind);
    SetDlgItemText(IDC_RANGE, std::to_string(l.minimum) + " ... " + std::to_string(l.maximum));
    // The arrows step inside the kind's range.
    auto* old = static_cast<CSpinArrows*>(GetDlgItem(IDC_SPIN));
    old->SetRange(l.minimum, std::max(l.minimum, l.maximum));
    // Looks the kind up when an arrow is pressed and steps from the clamped number: in 1 to 12,
    // "40" with the down arrow gives 11, and 12 with the up arrow stays 12.
    old->SetOnStep([this](int step) {
        const Location& now = locations[static_cast<size_t>(CurrentKind())];
        const int next =
            std::clamp(TypedNumber(CurrentKind()) + step, now.minimum, std::max(now.minimum, now.maximum));
        SetDlgItemText(IDC_NUMBER, std::to_string(next));
    });
    old->SetPos(l.current);
    SetDlgItemText(IDC_NUMBER, std::to_string(l.current));
    // Repaints the dialog so that the connecting line moves to the newly chosen radio.
    update();
}

void CGotoDlg::OnInitDialog() {
    EnableDlgItem(IDC_NEW_VIEW, newViewAllowed);
    CheckDlgButton(IDC_NEW_VIEW, openInNewView);
    // The part radio is hidden rather than left out, so the ids and the indexes of the other kinds
    // keep their places.
    if (QWidget* part = GetDlgItem(IDC_PART))
        part->hide();
    // A reference, so the correction below also changes the remembered kind. A part, whether
    // remembered or requested, becomes a page because its radio cannot be seen.
    int& kind = CurrentKind();
    if (kind < kPage || kind >= kKindCount)
        kind = kPage;
    ShowKind();
}

void CGotoDlg::OnKindChosen(int kind) {
    if (kind < 0 || kind >= kKindCount)
        return;
    // Saves the typed number under the old kind before ShowKind reuses the edit. Type 7 for a
    // page, switch to measures and back, and 7 is shown again, provided the page range contains
    // it.
    const int old = CurrentKind();
    locations[static_cast<size_t>(old)].current = TypedNumber(old);
    CurrentKind() = kind;
    ShowKind();
}

// An out-of-range or unreadable number is adjusted by TypedNumber, not refused. The caller finds
// the target in locations at the index CurrentKind() gives.
bool CGotoDlg::OnOK() {
    const int kind = CurrentKind();
    locations[static_cast<size_t>(kind)].current = TypedNumber(kind);
    openInNewView = IsDlgButtonChecked(IDC_NEW_VIEW);
    return true;
}

void CGotoDlg::paintEvent(QPaintEvent* event) {
    CScoreDialog::paintEvent(event);
    const QWidget* radio = GetDlgItem(IDC_PART + CurrentKind());
    const QWidget* label = GetDlgItem(IDC_NUMBER_LABEL);
    // There is nothing to connect while the chosen radio is hidden.
    if (!radio || !label || !radio->isVisible())
        return;
    QPainter painter(this);
    // Both widgets are direct children of the dialog, so their geometry is already in the
    // coordinates the painter uses.
    const QRect from = radio->geometry(), to = label->geometry();
    painter.drawLine(from.right(), from.center().y(), to.left(), to.center().y());
}

// --- Part Name ---------------------------------------------------------------------------------------------

CPartNameDlg::CPartNameDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Part Name"));
    auto* label = AddLabel(*this, 0, "Part &Name");
    auto* edit = AddEdit(*this, IDC_NAME);
    label->setBuddy(edit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit);
    AddOkCancel(layout);
}

void CPartNameDlg::OnInitDialog() {
    SetDlgItemText(IDC_NAME, partName);
}

bool CPartNameDlg::OnOK() {
    const std::string name = GetDlgItemText(IDC_NAME);
    // Counts UTF-16 units of the QString, not bytes: 64 accented letters pass although they take
    // 128 bytes in UTF-8. An empty name is accepted.
    if (QString::fromStdString(name).size() > kMaxChars) {
        platform::ShowMessage("Enter no more than " + std::to_string(kMaxChars) + " characters.",
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // Returns the user to the edit with the long text still in it; partName keeps its old
        // value.
        GetDlgItem(IDC_NAME)->setFocus();
        return false;
    }
    partName = name;
    return true;
}

// --- Unify Score -------------------------------------------------------------------------------------------

CUnifyScoreDlg::CUnifyScoreDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Unify Score"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCheck(*this, IDC_UNIFY_KEYS, "Unify Key Signatures"));
    // The display order is the reverse of the id order: the topmost-staff radio comes first but
    // has the higher id.
    for (auto [id, text] : {std::pair{IDC_TOPMOST_STAFF, "Based on Topmost Staffline"},
                            std::pair{IDC_FIRST_MEASURE, "Based on First Measure"}}) {
        // Radio buttons with the same parent exclude each other by default in Qt, so these two
        // need no button group.
        auto* radio = new QRadioButton(tr(text), this);
        SetControlId(radio, id);
        radio->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(radio);
    }
    layout->addWidget(AddCheck(*this, IDC_UNIFY_TIMES, "Unify Time Signatures"));
    layout->addWidget(AddCheck(*this, IDC_UNIFY_CLEFS, "Unify Clef Signs"));
    layout->addWidget(AddCheck(*this, IDC_PARSE_CHANGES, "Parse for changes"));
    layout->addWidget(AddCheck(*this, IDC_NO_LAUNCH, "Do not launch Unify Score after Recognition"));
    AddOkCancel(layout);
    for (int id : {IDC_UNIFY_KEYS, IDC_UNIFY_CLEFS})
        connect(static_cast<QCheckBox*>(GetDlgItem(id)), &QCheckBox::toggled, this,
                [this] { UpdateEnabling(); });
}

void CUnifyScoreDlg::OnInitDialog() {
    CheckDlgButton(IDC_UNIFY_KEYS, unifyKeySignatures);
    // Any keyBasis other than 1 selects the topmost staff.
    CheckDlgButton(keyBasis == 1 ? IDC_FIRST_MEASURE : IDC_TOPMOST_STAFF, 1);
    CheckDlgButton(IDC_UNIFY_TIMES, unifyTimeSignatures);
    CheckDlgButton(IDC_UNIFY_CLEFS, unifyClefs);
    CheckDlgButton(IDC_PARSE_CHANGES, parseForChanges);
    CheckDlgButton(IDC_NO_LAUNCH, doNotLaunchAfterRecognition);
    UpdateEnabling();
}

// Disabling an option does not untick it, and OnOK stores it regardless. parseForChanges can
// therefore be true while unifyClefs is false, so the two must be read together.
void CUnifyScoreDlg::UpdateEnabling() {
    const bool keys = IsDlgButtonChecked(IDC_UNIFY_KEYS);
    EnableDlgItem(IDC_TOPMOST_STAFF, keys);
    EnableDlgItem(IDC_FIRST_MEASURE, keys);
    EnableDlgItem(IDC_PARSE_CHANGES, IsDlgButtonChecked(IDC_UNIFY_CLEFS));
}

bool CUnifyScoreDlg::OnOK() {
    unifyKeySignatures = IsDlgButtonChecked(IDC_UNIFY_KEYS);
    keyBasis = IsDlgButtonChecked(IDC_FIRST_MEASURE) ? 1 : 0;
    unifyTimeSignatures = IsDlgButtonChecked(IDC_UNIFY_TIMES);
    unifyClefs = IsDlgButtonChecked(IDC_UNIFY_CLEFS);
    parseForChanges = IsDlgButtonChecked(IDC_PARSE_CHANGES);
    doNotLaunchAfterRecognition = IsDlgButtonChecked(IDC_NO_LAUNCH);
    return true;
}
