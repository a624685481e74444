/*
 * Shows an instrument template table as a four-column list with a colour strip beside it, and lets
 * the user edit the cells in place. EditInstrumentTemplates copies the score's table into the
 * dialog, and a changed copy goes back through the undo recorder after OK. The rows are painted
 * straight from that copy, so a text change needs only a repaint, while colours wait in the list
 * items until OK. One editor widget at a time lies over a cell with the list disabled, and
 * whatever refills or replaces the rows closes it first. The colour dialog keeps its custom
 * colours in memory shared by all its instances.
 */
#include "dialogs/ui/InstrumentTemplatesDlg.h"

#include "dialogs/ui/MidiDialogControls.h"
#include "midiviews/InstrumentNames.h"
#include "platform/UiService.h"
#include "playback/MidiPortManager.h"
#include "score/Score.h"
#include "score/SideFiles.h"
#include "undo/OperationRecorder.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace {

constexpr int32_t kIdsChangeScoreVoices = 44091;
// A program's number is also its position in the program and drum lists, so 0 to 127 needs no
// translation.
constexpr int kProgramCount = 128;
// Cell texts stand this far inside their column and below the row's top.
constexpr int kTextInset = 2;
// Names and abbreviations as the template fields hold them, without the terminator.
constexpr int kNameLength = TInstrumentTemplate::kNameSize - 1;
constexpr int kAbbreviationLength = TInstrumentTemplate::kAbbreviationSize - 1;
// A new template's abbreviation: the start of its name.
constexpr int kNewAbbreviationLength = 3;
// Colour bars stand this far inside the strip and below a row's top; they reach this far past its bottom.
constexpr int kBarInset = 4, kBarTop = 3, kBarBottom = 1;
// What a percussion template's texts are drawn in, whether selected or not.
const QColor kPercussionText(255, 0, 0);

// Red sits in the lowest byte and blue in the third: 0x00F0FFFF gives red 255, green 255, blue
// 240. The top byte is ignored.
QColor FromWindowsColour(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// The inverse of FromWindowsColour; the top byte comes out as zero and any alpha is dropped.
uint32_t ToWindowsColour(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// Seven light tints come first; the slots after them hold kEmpty, which RememberCustomColor looks
// for. The array must have at least seven slots.
std::array<uint32_t, CBVColorDlg::kCustomCount> StartingColours() {
    std::array<uint32_t, CBVColorDlg::kCustomCount> colours;
    colours.fill(CBVColorDlg::kEmpty);
    const int light[7][3] = {{255, 255, 240}, {240, 240, 255}, {255, 240, 255}, {240, 255, 240},
                             {240, 255, 255}, {255, 240, 240}, {240, 240, 240}};
    for (size_t i = 0; i < 7; ++i)
        colours[i] = ToWindowsColour(QColor(light[i][0], light[i][1], light[i][2]));
    return colours;
}

// Built on first use and kept until the program ends, so a colour picked in one dialog is offered
// in the next.
std::array<uint32_t, CBVColorDlg::kCustomCount>& Memory() {
    static std::array<uint32_t, CBVColorDlg::kCustomCount> memory = StartingColours();
    return memory;
}

// Holds an empty function until SetScript installs one; DoModal tests for that.
CBVColorDlg::Script& InstalledColourScript() {
    static CBVColorDlg::Script script;
    return script;
}

// The cast is unchecked: the id must belong to a combo box that the dialog has already created.
QComboBox* ComboOf(const platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// Horizontal dialog units of the dialog's font in pixels.
int DialogUnitsX(const QWidget& widget, int units) {
    // A unit is a quarter of the average character width. Multiplying first keeps the fraction
    // until the end: 10 units at 7 pixels give 70 / 4 = 17, where dividing first would give 10.
    return units * widget.fontMetrics().averageCharWidth() / 4;
}

// The list items carry no text, only a colour. Each paint asks the dialog for the row's texts, so
// the table is the single source of what the cells show.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(CInstrumentTemplatesDialog* dialog, QObject* parent)
        : QStyledItemDelegate(parent), dialog_(dialog) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.button());
        QColor text = selected ? palette.highlightedText().color() : QColor(Qt::black);
        if (dialog_->IsPercussionRow(row))
            text = kPercussionText;
        // The pen and the cell clips are confined to this save and restore; the focus frame below
        // has to be drawn across the whole row, not just in the last cell.
        painter->save();
        painter->setPen(text);
        const std::array<QString, 4> texts = dialog_->RowTexts(row);
        for (int c = 0; c < 4; ++c) {
            const int left = option.rect.left() + dialog_->ColumnLeft(c);
            const int right = c < 3 ? option.rect.left() + dialog_->ColumnLeft(c + 1) : option.rect.right();
            // The inset applies on both sides: a column from 10 to 110 gets a text area from 12 to
            // 107, two pixels short of the next column.
            const QRect cell(left + kTextInset, option.rect.top() + kTextInset, right - left - 2 * kTextInset,
                             option.rect.height() - kTextInset);
            // Each call replaces the previous cell's clip, so a long name is cut at its own column
            // and does not run into the next one.
            painter->setClipRect(cell);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts[size_t(c)]);
        }
        painter->restore();
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.palette = palette;
            option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
        }
    }
    // The height depends on the font alone, which is what lets the list treat all rows as equally
    // high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() + 2 * kTextInset};
    }

private:
    CInstrumentTemplatesDialog* dialog_;
};

// The four headings: each stands where its column begins.
class ColumnHeads : public QWidget {
public:
    ColumnHeads(CInstrumentTemplatesDialog* dialog, CVoiceColorsListBox* list)
        : QWidget(dialog), list_(list) {
        const std::pair<int, QString> heads[4] = {
            {CInstrumentTemplatesDialog::IDC_HEAD_NAME, tr("Name")},
            {CInstrumentTemplatesDialog::IDC_HEAD_ABBR, tr("Abbr")},
            {CInstrumentTemplatesDialog::IDC_HEAD_INSTRUMENT, tr("Instrument")},
            {CInstrumentTemplatesDialog::IDC_HEAD_TRANSPOSE, tr("Transpose")}};
        for (size_t c = 0; c < 4; ++c) {
            labels_[c] = new QLabel(heads[c].second, this);
            dialog->SetControlId(labels_[c], heads[c].first);
        }
        dialog_ = dialog;
    }
    QSize sizeHint() const override { return {list_->sizeHint().width(), labels_[0]->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Positions come from the same ColumnLeft the rows use, moved right by the list's frame
    // because the rows begin inside it. A heading wider than its column keeps its full width and
    // overlaps the next rather than being cut.
    void resizeEvent(QResizeEvent*) override {
        const int frame = list_->frameWidth();
        for (int c = 0; c < 4; ++c) {
            const int left = frame + dialog_->ColumnLeft(c);
            const int right = c < 3 ? frame + dialog_->ColumnLeft(c + 1) : width();
            const QSize hint = labels_[size_t(c)]->sizeHint();
            labels_[size_t(c)]->setGeometry(left + kTextInset, 0, std::max(right - left, hint.width()),
                                            hint.height());
        }
    }

private:
    CInstrumentTemplatesDialog* dialog_ = nullptr;
    CVoiceColorsListBox* list_;
    std::array<QLabel*, 4> labels_{};
};

} // namespace

// --- colour dialog
// -------------------------------------------------------------------------------------------

CBVColorDlg::CBVColorDlg(uint32_t initial, unsigned /*flags*/, QWidget* parent)
    : color(initial & 0x00FFFFFFu), parent_(parent) {
    // The starting colour joins the custom colours even if the dialog is then cancelled.
    RememberCustomColor(color);
}

// A colour already kept is not added twice. A new one takes the first empty slot, and once none is
// empty it overwrites slot 0.
void CBVColorDlg::RememberCustomColor(uint32_t colour) {
    auto& memory = Memory();
    if (std::find(memory.begin(), memory.end(), colour) != memory.end())
        return;
    auto empty = std::find(memory.begin(), memory.end(), kEmpty);
    *(empty != memory.end() ? empty : memory.begin()) = colour;
}

// The reference is to the live memory, so later picks and resets show through it.
const std::array<uint32_t, CBVColorDlg::kCustomCount>& CBVColorDlg::CustomColors() {
    return Memory();
}

void CBVColorDlg::ResetCustomColors() {
    Memory() = StartingColours();
}

// An empty script brings the real colour dialog back.
void CBVColorDlg::SetScript(Script script) {
    InstalledColourScript() = std::move(script);
}

// An installed script stands in for the window: it receives this object, may set its colour, and
// its return value becomes the result. On cancel in the real dialog the colour keeps its starting
// value.
int CBVColorDlg::DoModal() {
    int result = platform::IDCANCEL;
    if (InstalledColourScript()) {
        result = InstalledColourScript()(*this);
    } else {
        // Qt holds its custom colours for the whole application, so they are loaded afresh before
        // each run; empty slots appear as white.
        for (int i = 0; i < kCustomCount; ++i) {
            const uint32_t kept = Memory()[size_t(i)];
            QColorDialog::setCustomColor(i, kept == kEmpty ? QColor(Qt::white) : FromWindowsColour(kept));
        }
        QColorDialog dialog(FromWindowsColour(color), parent_);
        if (dialog.exec() == QDialog::Accepted) {
            color = ToWindowsColour(dialog.selectedColor());
            result = platform::IDOK;
        }
    }
    if (result == platform::IDOK)
        RememberCustomColor(color);
    return result;
}

// --- list and strip
// ------------------------------------------------------------------------------------------

CVoiceColorsListBox::CVoiceColorsListBox(CInstrumentTemplatesDialog* dialog)
    : QListWidget(dialog), dialog_(dialog) {
    setItemDelegate(new RowDelegate(dialog, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar permanently shown, the viewport keeps its width when rows are added or removed,
    // and the last column with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A disabled list still draws its rows as an enabled one does: it is only waiting for an editor.
    QPalette p = palette();
    for (auto role : {QPalette::Button, QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    // This is seen only below the last row, since the delegate fills the background of each row
    // itself.
    p.setColor(QPalette::Base, QColor(Qt::lightGray));
    setPalette(p);
}

// Until OK this item data is the current colour, ahead of the table's. A row that does not exist
// gives 0, which is black.
uint32_t CVoiceColorsListBox::RowColour(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

void CVoiceColorsListBox::SetRowColour(int row, uint32_t colour) {
    if (QListWidgetItem* it = item(row))
        it->setData(Qt::UserRole, colour);
}

// Wide enough for the last column's heading plus scroll bar and frame, and twelve rows high, with
// the row height worked out as the delegate does.
QSize CVoiceColorsListBox::sizeHint() const {
    const int transpose = fontMetrics().horizontalAdvance(tr("Transpose")) + 4 * kTextInset;
    const int width = dialog_->ColumnLeft(CInstrumentTemplatesDialog::kTranspose) + transpose +
                      verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    return {width, 12 * (fontMetrics().height() + 2 * kTextInset) + 2 * frameWidth()};
}

CVoiceColorsStatic::CVoiceColorsStatic(CVoiceColorsListBox* list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setFixedWidth(kWidth);
}

// Gives the bar in the strip's own coordinates, or an empty rectangle for a row that is missing or
// scrolled out of view; paintEvent ends its loop on the latter.
QRect CVoiceColorsStatic::BarRect(int row) const {
    const QListWidgetItem* item = list_->item(row);
    if (!item)
        return {};
    const QRect rowRect = list_->visualItemRect(item);
    const QWidget* viewport = list_->viewport();
    if (rowRect.bottom() < 0 || rowRect.top() >= viewport->height())
        return {};
    // The strip and the list's viewport have different origins, so the row's top goes through
    // screen coordinates. A row at 20 with height 18 ends at 37 and gets a bar from 23 to 38.
    const int top = mapFromGlobal(viewport->mapToGlobal(rowRect.topLeft())).y();
    const int bottom = top + rowRect.height() - 1;
    return QRect(QPoint(kBarInset, top + kBarTop), QPoint(width() - 1 - kBarInset, bottom + kBarBottom));
}

// The strip has no rows of its own, so the height is looked up in the list one pixel from its left
// edge. Below the last row the answer is -1.
int CVoiceColorsStatic::RowAt(int y) const {
    const QWidget* viewport = list_->viewport();
    const QPoint inViewport = viewport->mapFromGlobal(mapToGlobal(QPoint(0, y)));
    const QModelIndex index = list_->indexAt(QPoint(1, inViewport.y()));
    return index.isValid() ? index.row() : -1;
}

void CVoiceColorsStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    // Starts at the first visible row, or at 0 when nothing is there, and stops at the first bar
    // out of view, so the cost does not grow with the rows scrolled past.
    for (int row = list_->indexAt(QPoint(1, 1)).isValid() ? list_->indexAt(QPoint(1, 1)).row() : 0;
         row < list_->count(); ++row) {
        const QRect bar = BarRect(row);
        if (bar.isEmpty() || bar.top() >= height())
            break;
        painter.fillRect(bar, FromWindowsColour(list_->RowColour(row)));
    }
    // Drawn last, so that the panel's edge stays on top of the bars.
    qDrawShadePanel(&painter, rect(), palette(), true, 1);
}

// A press below the last row leaves the current row alone and only moves the focus to the list.
void CVoiceColorsStatic::mousePressEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        list_->setCurrentRow(row);
    list_->setFocus();
}

// Qt delivers the first click as an ordinary press, so the row is already current when the
// callback runs. The callback may be unset.
void CVoiceColorsStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0 && onDoubleClick)
        onDoubleClick(row);
}

// --- the dialog
// ----------------------------------------------------------------------------------------------

CInstrumentTemplatesDialog::CInstrumentTemplatesDialog(QWidget* parent, const std::string& folder)
    : CScoreDialog(parent), folder_(folder.empty() ? SideFileFolder() : folder) {
    using namespace mididlg;
    // The caller fills the table after construction, so only controls are made here; whatever
    // depends on the table's contents waits for OnInitDialog.
    setWindowTitle(tr("Instrument Templates"));
    list_ = Add(*this, IDC_LIST, new CVoiceColorsListBox(this));
    strip_ = Add(*this, IDC_STRIP, new CVoiceColorsStatic(list_, this));
    strip_->onDoubleClick = [this](int row) { OnStripDoubleClick(row); };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The headings share the list's grid column, which gives both the same left edge and lets the
    // same column offsets line up.
    grid->addWidget(new ColumnHeads(this, list_), 0, 1);
    grid->addWidget(strip_, 1, 0);
    grid->addWidget(list_, 1, 1);
    layout->addLayout(grid);

    auto* schemes = new QHBoxLayout;
    // The position in this list is the scheme number itself, so the order of the entries must not
    // change.
    auto* instrumentSchemes =
        mididlg::List(*this, IDC_INSTRUMENT_SCHEME,
                      {tr("GM"), tr("MT32"), tr("RolandGS"), tr("YamahaXG"), tr("Numeric"), tr("Custom")});
    schemes->addWidget(Label(*this, 0, tr("Instrument &names"), instrumentSchemes));
    schemes->addWidget(instrumentSchemes);
    auto* drumLabel = Label(*this, IDC_DRUM_LABEL, tr("&Drum Set"));
    QPalette red = drumLabel->palette();
    red.setColor(QPalette::WindowText, kPercussionText);
    drumLabel->setPalette(red);
    schemes->addWidget(drumLabel);
    // Here position 0 stands for kFirstDrumScheme; OnDrumScheme adds that offset and OnInitDialog
    // takes it off.
    schemes->addWidget(
        mididlg::List(*this, IDC_DRUM_SCHEME,
                      {tr("None"), tr("GM"), tr("RolandGS"), tr("YamahaXG"), tr("Numeric"), tr("Custom")}));
    schemes->addStretch();
    layout->addLayout(schemes);
    drumLabel->setBuddy(GetDlgItem(IDC_DRUM_SCHEME));
    // Although hidden, the list has to exist: its signal is connected below and OnInitDialog sets
    // its index.
    drumLabel->hide();
    GetDlgItem(IDC_DRUM_SCHEME)->hide();

    auto* buttons = new QHBoxLayout;
    const std::pair<int, QString> pushes[4] = {{IDC_ADD, tr("&Add")},
                                               {IDC_DEFAULT, tr("&Default")},
                                               {IDC_RESET_DEFAULT, tr("&Reset Default")},
                                               {IDC_INSTRUMENT_SETTINGS, tr("&Instrument Settings")}};
    for (const auto& [id, text] : pushes) {
        auto* button = Add(*this, id, new QPushButton(text, this));
        // Qt would otherwise make a focused button the default one, and Enter would press it
        // instead of OK.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->addWidget(Check(*this, IDC_FOR_ALL_FILES, tr("Apply these settings in for all future files")));
    AddOkCancel(layout);

    // The in-place editors, over the list when shown.
    Edit(*this, IDC_TEXT_EDITOR)->hide();
    QStringList programs, transpositions, channels;
    // Highest first, so a transposition stands at kMaxTransposition minus its value: 0 at
    // kMaxTransposition, -2 two places further down. OpenEditor and CloseEditor both count on this
    // order.
    for (int t = kMaxTransposition; t >= -kMaxTransposition; --t)
        transpositions << QString::number(t);
    for (int c = 1; c <= 16; ++c)
        channels << QString::number(c);
    // The editors belong to no layout, because OpenEditor places them by hand. The program and
    // drum lists stay empty until the Fill methods run.
    mididlg::List(*this, IDC_PROGRAM_EDITOR)->hide();
    mididlg::List(*this, IDC_DRUM_EDITOR)->hide();
    mididlg::List(*this, IDC_TRANSPOSE_EDITOR, transpositions)->hide();
    mididlg::List(*this, IDC_UNUSED_1)->hide();
    mididlg::List(*this, IDC_UNUSED_2, channels)->hide();

    // Qt emits activated only when the user chooses, so setting an index from code does not run
    // these handlers.
    connect(ComboOf(*this, IDC_INSTRUMENT_SCHEME), &QComboBox::activated, this,
            [this](int position) { OnInstrumentScheme(position); });
    connect(ComboOf(*this, IDC_DRUM_SCHEME), &QComboBox::activated, this,
            [this](int position) { OnDrumScheme(position); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_ADD)), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_DEFAULT)), &QPushButton::clicked, this,
            [this] { OnDefault(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_RESET_DEFAULT)), &QPushButton::clicked, this,
            [this] { OnResetDefault(); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_INSTRUMENT_SETTINGS)), &QPushButton::clicked, this,
            [this] { OnInstrumentSettings(); });
    // The strip paints from the list's rows and scroll position and has no other way to learn that
    // they moved.
    connect(list_, &QListWidget::itemSelectionChanged, strip_, qOverload<>(&QWidget::update));
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, strip_, qOverload<>(&QWidget::update));
}

int CInstrumentTemplatesDialog::ColumnLeft(int column) const {
    return DialogUnitsX(*this, kColumnEdges[std::clamp(column, 0, 3)]);
}

// A point exactly on an edge belongs to the column that begins there. Points left of the second
// column give 0, negative ones included, and those beyond the last edge give 3.
int CInstrumentTemplatesDialog::ColumnAt(int x) const {
    int column = 0;
    while (column < 3 && x >= ColumnLeft(column + 1))
        ++column;
    return column;
}

// False for a row outside the table, so painting and EditorFor can ask without checking first.
bool CInstrumentTemplatesDialog::IsPercussionRow(int row) const {
    return row >= 0 && row < table.Count() && table.At(row).percussion != 0;
}

// A percussion row takes its instrument name from the drum scheme and shows no transposition. A
// row outside the table gives four empty texts.
std::array<QString, 4> CInstrumentTemplatesDialog::RowTexts(int row) const {
    if (row < 0 || row >= table.Count())
        return {};
    const TInstrumentTemplate& t = table.At(row);
    const bool drum = t.percussion != 0;
    const std::string instrument = drum ? GetInstrumentOrDrumName(t.program, table.DrumScheme())
                                        : GetInstrumentName(t.program, table.InstrumentScheme());
    return {QString::fromStdString(t.Name()), QString::fromStdString(t.Abbreviation()),
            QString::fromStdString(instrument), drum ? QString() : QString::number(t.transposition)};
}

// Has to run again whenever the instrument scheme or its names change. Refilling loses the
// selected position, which OpenEditor sets anew for each cell.
void CInstrumentTemplatesDialog::FillProgramEditor() {
    QComboBox* editor = ComboOf(*this, IDC_PROGRAM_EDITOR);
    const QSignalBlocker quiet(editor);
    editor->clear();
    for (int i = 0; i < kProgramCount; ++i)
        editor->addItem(QString::fromStdString(GetInstrumentName(i, table.InstrumentScheme())));
}

// The same for the drum names, after a change of drum scheme.
void CInstrumentTemplatesDialog::FillDrumEditor() {
    QComboBox* editor = ComboOf(*this, IDC_DRUM_EDITOR);
    const QSignalBlocker quiet(editor);
    editor->clear();
    for (int i = 0; i < kProgramCount; ++i)
        editor->addItem(QString::fromStdString(GetInstrumentOrDrumName(i, table.DrumScheme())));
}

// Must be called after each change of the row count or of the editing state, as the button does
// not follow them by itself.
void CInstrumentTemplatesDialog::UpdateAdd() {
    EnableDlgItem(IDC_ADD, !IsEditing() && table.Count() < CInstrumentTemplateTable::kMaxTemplates);
}

void CInstrumentTemplatesDialog::OnInitDialog() {
    static_cast<QLineEdit*>(GetDlgItem(IDC_TEXT_EDITOR))->setMaxLength(kAbbreviationLength);
    {
        const QSignalBlocker quietInstruments(ComboOf(*this, IDC_INSTRUMENT_SCHEME));
        const QSignalBlocker quietDrums(ComboOf(*this, IDC_DRUM_SCHEME));
        ComboOf(*this, IDC_INSTRUMENT_SCHEME)->setCurrentIndex(std::clamp(table.InstrumentScheme(), 0, 5));
        ComboOf(*this, IDC_DRUM_SCHEME)
            ->setCurrentIndex(std::clamp(table.DrumScheme() - kFirstDrumScheme, 0, 5));
    }
    // The rows must exist before initialRow can be checked and selected.
    Rebuild();
    FillProgramEditor();
    FillDrumEditor();
    UpdateAdd();
    if (initialRow >= 0 && initialRow < list_->count())
        list_->setCurrentRow(initialRow);
    // Queued, so that OnAdd, which places and focuses an editor over its new row, runs from the
    // event loop once this set-up has returned.
    if (startWithAdd)
        QMetaObject::invokeMethod(
            this, [this] { OnAdd(); }, Qt::QueuedConnection);
}

// Makes one item per table row, in table order, so that row numbers mean the same in both. Colours
// are taken from the table again, which drops any picked in the strip since. The current row and
// the scroll position are put back if they still fit.
void CInstrumentTemplatesDialog::Rebuild() {
    const int selected = list_->currentRow();
    const int top = list_->verticalScrollBar()->value();
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (int i = 0; i < table.Count(); ++i) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, table.At(i).colour);
    }
    if (selected >= 0 && selected < list_->count())
        list_->setCurrentRow(selected);
    list_->verticalScrollBar()->setValue(top);
    list_->setUpdatesEnabled(true);
    strip_->update();
}

// There is nothing to rebuild, since the delegate reads the table; the row number is ignored and
// the visible rows are repainted.
void CInstrumentTemplatesDialog::RebuildRow(int) {
    list_->viewport()->update();
}

void CInstrumentTemplatesDialog::OnInstrumentScheme(int position) {
    // An open editor must be committed first: refilling the program list below would wipe the
    // choice it shows.
    if (IsEditing())
        CloseEditor(true);
    table.SetSchemes(std::clamp(position, 0, kCustomInstrumentScheme), table.DrumScheme());
    // The rows draw from the table; their colours, which reach the table only at OK, stay as they are.
    list_->viewport()->update();
    FillProgramEditor();
}

void CInstrumentTemplatesDialog::OnDrumScheme(int position) {
    if (IsEditing())
        CloseEditor(true);
    table.SetSchemes(table.InstrumentScheme(),
                     std::clamp(position + kFirstDrumScheme, kFirstDrumScheme, kCustomDrumScheme));
    list_->viewport()->update();
    FillDrumEditor();
}

void CInstrumentTemplatesDialog::OnAdd() {
    if (IsEditing() || table.Count() >= CInstrumentTemplateTable::kMaxTemplates)
        return;
    // The new item goes to the end of the list, so this counts on AddRow appending too. A negative
    // result leaves the list untouched.
    const int row = table.AddRow();
    if (row < 0)
        return;
    TInstrumentTemplate& t = table.At(row);
    // A template named "Flute" would start with "Flu".
    t.SetAbbreviation(t.Name().substr(0, kNewAbbreviationLength));
    t.percussion = 0;
    t.colour = 0;
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, 0u);
    list_->setCurrentRow(row);
    list_->scrollToItem(item);
    strip_->update();
    // Cancelling this editor keeps the new row under the name it was given; only the typing is
    // dropped.
    OpenEditor(kName, row);
}

// Default reads the user's file and falls back to the default file; Reset Default takes the
// default file and overwrites the user's. Both write at once rather than at OK, so cancelling the
// dialog afterwards does not bring an old file back.
void CInstrumentTemplatesDialog::ReloadDefaults(bool reset) {
    if (IsEditing())
        CloseEditor(false);
    // Read after the editor is closed, because closing makes the edited row current again.
    const int selected = list_->currentRow();
    bool present = false;
    if (reset) {
        table.LoadDefaultFile(folder_);
        table.SaveUserFile(folder_);
    } else if (!table.LoadUserFile(folder_, &present)) {
        table.LoadDefaultFile(folder_);
        // A user's file that could not be read is kept for the user to mend, not replaced.
        if (!present)
            table.SaveUserFile(folder_);
    }
    Rebuild();
    list_->setCurrentRow(selected > 0 && selected < list_->count() ? selected : 0);
    {
        const QSignalBlocker quiet(ComboOf(*this, IDC_INSTRUMENT_SCHEME));
        ComboOf(*this, IDC_INSTRUMENT_SCHEME)->setCurrentIndex(std::clamp(table.InstrumentScheme(), 0, 5));
    }
    FillProgramEditor();
    FillDrumEditor();
    UpdateAdd();
    update();
}

void CInstrumentTemplatesDialog::OnDefault() {
    ReloadDefaults(false);
}

void CInstrumentTemplatesDialog::OnResetDefault() {
    ReloadDefaults(true);
}

void CInstrumentTemplatesDialog::OnInstrumentSettings() {
    if (IsEditing())
        CloseEditor(true);
    if (CMidiPortManager* ports = GetMidiPortManager())
        ports->EditInstrumentSettings();
    // Choosing the same scheme again repaints the rows and refills the program list, so names
    // altered in the settings appear.
    OnInstrumentScheme(table.InstrumentScheme());
}

// Null means that the cell cannot be edited, as with a percussion row's transposition. CloseEditor
// asks again to find the open widget, so a row's percussion flag must not change during an edit.
QWidget* CInstrumentTemplatesDialog::EditorFor(int column, int row) const {
    switch (column) {
    case kName:
    case kAbbreviation:
        return GetDlgItem(IDC_TEXT_EDITOR);
    case kInstrument:
        return GetDlgItem(IsPercussionRow(row) ? IDC_DRUM_EDITOR : IDC_PROGRAM_EDITOR);
    case kTranspose:
        return IsPercussionRow(row) ? nullptr : GetDlgItem(IDC_TRANSPOSE_EDITOR);
    default:
        return nullptr;
    }
}

// Does nothing for a row outside the table, a cell without an editor, or while another editor is
// open; callers close that one first.
void CInstrumentTemplatesDialog::OpenEditor(int column, int row) {
    if (row < 0 || row >= table.Count() || IsEditing())
        return;
    QWidget* editor = EditorFor(column, row);
    if (!editor)
        return;
    const TInstrumentTemplate& t = table.At(row);
    if (column == kName || column == kAbbreviation) {
        auto* edit = static_cast<QLineEdit*>(editor);
        // Set before the text, because the box is shared and a limit left over from the
        // abbreviation would cut a longer name.
        edit->setMaxLength(column == kName ? kNameLength : kAbbreviationLength);
        edit->setText(QString::fromStdString(column == kName ? t.Name() : t.Abbreviation()));
        edit->selectAll();
    } else {
        auto* combo = static_cast<QComboBox*>(editor);
        // Programs are their own position, while transpositions count down from the highest: -2
        // stands at kMaxTransposition + 2. The clamp needs a list that has been filled.
        const int position = column == kInstrument ? t.program : kMaxTransposition - t.transposition;
        combo->setCurrentIndex(std::clamp(position, 0, combo->count() - 1));
    }
    editColumn_ = column;
    editRow_ = row;
    UpdateAdd();
    // Over the cell, a little taller than the row, as the rows' own texts stand.
    const QRect rowRect = list_->visualItemRect(list_->item(row));
    const int left = ColumnLeft(column);
    const int right = column < 3 ? ColumnLeft(column + 1) : list_->viewport()->width();
    // A cell from x 100 to 159 and y 40 to 57 grows to 98 to 156 and 38 to 59, which is 59 by 22
    // pixels. The next line turns viewport coordinates into the dialog's, the editor's parent.
    QRect cell(QPoint(left, rowRect.top()), QPoint(right - 1, rowRect.bottom()));
    cell.adjust(-2, -2, -3, 2);
    cell.moveTopLeft(mapFromGlobal(list_->viewport()->mapToGlobal(cell.topLeft())));
    editor->setGeometry(cell.left(), cell.top(), cell.width(),
                        std::max(cell.height(), editor->sizeHint().height()));
    editor->show();
    editor->raise();
    editor->setFocus();
    editor->update();
    // Disabling the list sends clicks on it to the dialog's mousePressEvent, which ends this edit
    // and may open the next. The editor already has the focus, so the list does not lose it here.
    list_->setEnabled(false);
    // This removes the highlight but not the current row, which is why OnOK also asks whether the
    // current item is selected.
    list_->clearSelection();
}

void CInstrumentTemplatesDialog::CloseEditor(bool commit) {
    if (!IsEditing())
        return;
    // Copied because the members are reset below, while the row is still needed afterwards to make
    // it current.
    const int row = editRow_, column = editColumn_;
    QWidget* editor = EditorFor(column, row);
    if (commit && editor) {
        if (column == kName || column == kAbbreviation) {
            const std::string text = static_cast<QLineEdit*>(editor)->text().toStdString();
            if (column == kName)
                table.SetInstrumentTemplateName(row, text);
            else
                table.SetInstrumentTemplateAbbreviation(row, text);
        } else {
            // The inverse of OpenEditor's mapping: position kMaxTransposition + 2 gives -2. With
            // nothing chosen the position is -1, which the clamps turn into program 0 or the
            // highest transposition.
            const int position = static_cast<QComboBox*>(editor)->currentIndex();
            if (column == kInstrument)
                table.At(row).program = static_cast<int16_t>(std::clamp(position, 0, kProgramCount - 1));
            else
                table.At(row).transposition = static_cast<int16_t>(
                    std::clamp(kMaxTransposition - position, -kMaxTransposition, kMaxTransposition));
        }
    }
    const int top = list_->verticalScrollBar()->value();
    RebuildRow(row);
    if (editor)
        editor->hide();
    editColumn_ = editRow_ = -1;
    // Must come before setFocus, since a disabled widget cannot take the focus.
    list_->setEnabled(true);
    list_->verticalScrollBar()->setValue(top);
    list_->setCurrentRow(row);
    list_->setFocus();
    UpdateAdd();
    strip_->update();
}

// The point is in the list viewport's coordinates. A click below the last row still commits the
// open editor but opens no other.
void CInstrumentTemplatesDialog::ClickAt(QPoint point) {
    if (IsEditing())
        CloseEditor(true);
    const QModelIndex index = list_->indexAt(point);
    if (!index.isValid())
        return;
    list_->setCurrentRow(index.row());
    OpenEditor(ColumnAt(point.x()), index.row());
}

void CInstrumentTemplatesDialog::mousePressEvent(QMouseEvent* event) {
    // Clicks reach the dialog from the list only while it is disabled, that is while an editor is open.
    const QPoint inViewport = list_->viewport()->mapFromGlobal(event->globalPosition().toPoint());
    if (list_->viewport()->rect().contains(inViewport)) {
        ClickAt(inViewport);
        return;
    }
    CScoreDialog::mousePressEvent(event);
}

void CInstrumentTemplatesDialog::OnStripDoubleClick(int row) {
    if (row < 0 || row >= list_->count())
        return;
    CBVColorDlg colours(list_->RowColour(row), 0, this);
    if (colours.DoModal() != platform::IDOK)
        return;
    // Kept in the list item only, so cancelling the dialog discards the new colour.
    list_->SetRowColour(row, colours.color);
    strip_->update();
}

bool CInstrumentTemplatesDialog::OnOK() {
    // With an editor open, the first OK only commits the cell and returns false; accepting the
    // dialog takes another.
    if (IsEditing()) {
        CloseEditor(true);
        return false;
    }
    // The colours have to reach the table before SaveUserFile, or the file would be written with
    // the old ones.
    for (int i = 0; i < table.Count() && i < list_->count(); ++i)
        table.At(i).colour = list_->RowColour(i);
    const int selected = list_->currentRow();
    hasSelection_ = selected >= 0 && selected < table.Count() && list_->item(selected)->isSelected();
    selectedName_ = hasSelection_ ? table.GetInstrumentTemplateName(selected) : std::string();
    if (IsDlgButtonChecked(IDC_FOR_ALL_FILES))
        table.SaveUserFile(folder_);
    return true;
}

// Escape or Cancel first drops an open editor's input, and closes the dialog only when none is
// open.
void CInstrumentTemplatesDialog::reject() {
    if (IsEditing()) {
        CloseEditor(false);
        return;
    }
    CScoreDialog::reject();
}

// The values are those stored by the last accepted OK; without a selection the name is set to
// empty.
bool CInstrumentTemplatesDialog::GetSelectedName(std::string& name) const {
    name = selectedName_;
    return hasSelection_;
}

// With `chosen`, the dialog opens by adding a template, and the result is true when OK leaves a
// row selected, even if the table is unchanged. OK without a selection then gives false and drops
// the edits. Without `chosen`, true means that the score changed. On cancel `chosen` is not
// written.
bool EditInstrumentTemplates(CScore& score, COperationRecorder& recorder, QWidget* parent,
                             std::string* chosen) {
    CInstrumentTemplatesDialog dialog(parent);
    dialog.table = score.InstrumentTemplates();
    dialog.startWithAdd = chosen != nullptr;
    if (dialog.DoModal() != platform::IDOK || (chosen && !dialog.GetSelectedName(*chosen)))
        return false;
    // An equal table leaves the recorder alone, so no undo step appears for a change that did
    // nothing.
    if (dialog.table == score.InstrumentTemplates())
        return chosen != nullptr;
    recorder.Begin(kIdsChangeScoreVoices);
    score.ReplaceInstrumentTemplatesWithUndo(recorder, dialog.table);
    recorder.End();
    return true;
}
