/*
 * Edits a score's text styles on a working copy and hands the result back on OK. Each row of the
 * main dialog's list carries its style's index in that copy, and the preview follows the index
 * held in `current`. Removing a style shifts the later ones, so origin_ remembers which of the
 * caller's entries each inherited style came from, and OnOK writes back through it. The library
 * chooser collects styles that OnImport then adds to the copy. RunTextStylesCommand sets `current`
 * and `locked` before DoModal and changes the score after OK, between the recorder's Begin and
 * End.
 */
#include "dialogs/ui/TextStylesDlg.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/Score.h"
#include "undo/OperationRecorder.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr unsigned kIdsSampleText = 45000;
constexpr unsigned kCaptionChangeTextStyles = 44128;
// Counted in bytes of the std::string, one less than the name field's size; OnNewStyle cuts longer
// names to it.
constexpr size_t kMaxNameLength = tagETextStyle::kNameSize - 1;

QColor ToQColor(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Red sits in the low byte and blue in the third: red 255, green 128, blue 0 gives 0x0080FF.
// ToQColor is the inverse; alpha is not kept.
uint32_t ToColourWord(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// One chooser for the whole program, created on first use. While it is empty, ChooseFont shows
// Qt's font and colour dialogs.
TextStyleFontChooser& Chooser() {
    static TextStyleFontChooser chooser;
    return chooser;
}

// Two dialogs in a row, font and then colour. Cancelling either returns false before anything is
// written, so the style is then unchanged.
bool ChooseFont(tagETextStyle& style, QWidget* parent) {
    if (Chooser())
        return Chooser()(style);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, platform::ToQFont(style.GetFontDesc()), parent);
    if (!ok)
        return false;
    const QColor colour = QColorDialog::getColor(ToQColor(style.colour), parent);
    if (!colour.isValid())
        return false;
    // Starts from the style's present description so that the fields not set below keep their
    // values.
    platform::FontDesc desc = style.GetFontDesc();
    desc.faceName = font.family().toStdString();
    // The size is stored negated and is at least 1 in magnitude: 12 points become -12. A font
    // sized in pixels reports a point size of -1, so its pixel size is taken instead.
    desc.height = -std::max(1, font.pointSize() > 0 ? font.pointSize() : font.pixelSize());
    desc.weight = font.bold() ? platform::FontDesc::kWeightBold : platform::FontDesc::kWeightNormal;
    desc.italic = font.italic() ? 1 : 0;
    desc.underline = font.underline() ? 1 : 0;
    desc.strikeOut = font.strikeOut() ? 1 : 0;
    style.SetFontDesc(desc);
    style.colour = ToColourWord(colour);
    return true;
}

QString CaseFolded(const std::string& s) {
    return QString::fromStdString(s).toCaseFolded();
}

} // namespace

// Passing an empty function brings the system dialogs back.
void SetTextStyleFontChooser(TextStyleFontChooser chooser) {
    Chooser() = std::move(chooser);
}

// The preview: the sample text (or the style's name) in the style's font and colour on white.
class CStylePreview : public QWidget {
public:
    explicit CStylePreview(QWidget* parent) : QWidget(parent) { setMinimumSize(260, 80); }
    void Set(const tagETextStyle* style, const std::string& text) {
        // A copy, not the pointer: OnRemove replaces the whole working table, which could leave a
        // kept pointer dangling. Null gives a blank white preview.
        style_ = style ? *style : tagETextStyle{};
        valid_ = style != nullptr;
        text_ = QString::fromStdString(text.empty() && style ? style->Name() : text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!valid_)
            return;
        painter.setFont(platform::ToQFont(style_.GetFontDesc()));
        painter.setPen(ToQColor(style_.colour));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    tagETextStyle style_;
    bool valid_ = false;
    QString text_;
};

// --- name of a new style -----------------------------------------------------------------------------------

CTextStylesNewDlg::CTextStylesNewDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("New Text Style"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Style name:"), this));
    auto* edit = new QLineEdit(this);
    SetControlId(edit, IDC_NAME);
    layout->addWidget(edit);
    AddOkCancel(layout);
}

// Accepts an empty name too; OnNewStyle does the checking and asks again.
bool CTextStylesNewDlg::OnOK() {
    name = GetDlgItemText(IDC_NAME);
    return true;
}

// --- the library's chooser ---------------------------------------------------------------------------------

CTextStylesLibDialog::CTextStylesLibDialog(CETextStyleMgr& library, QWidget* parent)
    : CScoreDialog(parent), library_(library) {
    setWindowTitle(tr("Text Style Library"));
    auto* text = new QLabel(
        tr("Select text styles, that you want to add to active ZAZ document and click 'OK'."), this);
    text->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setSortingEnabled(true);
    SetControlId(list_, IDC_LIST);
    auto* remove = new QPushButton(tr("Remove"), this);
    SetControlId(remove, IDC_REMOVE);
    connect(remove, &QPushButton::clicked, this, &CTextStylesLibDialog::OnRemove);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(list_, 1);
    layout->addWidget(remove, 0, Qt::AlignLeft);
    AddOkCancel(layout);
    // Any rejection of the dialog undoes the removals. OnImport calls OnCancel as well, which adds
    // nothing more because the first call empties `removed`.
    connect(this, &QDialog::rejected, this, &CTextStylesLibDialog::OnCancel);
}

void CTextStylesLibDialog::Fill() {
    list_->clear();
    for (const tagETextStyle& style : library_.Styles())
        list_->addItem(QString::fromStdString(style.Name()));
}

void CTextStylesLibDialog::OnInitDialog() {
    chosen.RemoveAll();
    removed.RemoveAll();
    Fill();
}

// The list is sorted, so its rows do not follow the library's order and a style has to be found by
// its name. Styles with the same name share the answer of the first row found.
bool CTextStylesLibDialog::IsSelected(const std::string& name) const {
    const auto found = list_->findItems(QString::fromStdString(name), Qt::MatchExactly);
    return !found.isEmpty() && found.front()->isSelected();
}

// Splits the library into two tables by selection. `removed` grows over several clicks, so that
// OnCancel can put back everything taken since the dialog opened.
void CTextStylesLibDialog::OnRemove() {
    CETextStyleMgr kept;
    // Emptied first so that it ends up with just the styles added in the loop, whatever a new
    // table starts with.
    kept.RemoveAll();
    for (const tagETextStyle& style : library_.Styles())
        (IsSelected(style.Name()) ? removed : kept).Add(style);
    library_ = kept;
    Fill();
}

// Collects the choice in the library's order. `removed` is left alone, so removals stand after OK.
bool CTextStylesLibDialog::OnOK() {
    for (const tagETextStyle& style : library_.Styles())
        if (IsSelected(style.Name()))
            chosen.Add(style);
    return true;
}

void CTextStylesLibDialog::OnCancel() {
    for (const tagETextStyle& style : removed.Styles())
        library_.Add(style);
    removed.RemoveAll();
}

// --- the text styles dialog --------------------------------------------------------------------------------

CTextStylesDlg::CTextStylesDlg(CETextStyleMgr& target, std::string sampleText, QWidget* parent)
    : CScoreDialog(parent), target_(target), working_(target), sample_(std::move(sampleText)) {
    setWindowTitle(tr("Text Styles"));
    // At the start each working style comes from the caller's entry at the same index.
    for (int i = 0; i < working_.GetSize(); ++i)
        origin_.push_back(i);
    list_ = new QListWidget(this);
    SetControlId(list_, IDC_LIST);
    preview_ = new CStylePreview(this);
    SetControlId(preview_, IDC_PREVIEW);
    auto* buttons = new QVBoxLayout;
    const struct {
        int id;
        const char* text;
        void (CTextStylesDlg::*handler)();
    } rows[] = {{IDC_NEW, "&New...", &CTextStylesDlg::OnNewStyle},
                {IDC_FONT, "&Font...", &CTextStylesDlg::OnChangeFont},
                {IDC_REMOVE, "&Remove", &CTextStylesDlg::OnRemove},
                {IDC_ADD_TO_LIBRARY, "&Add to Library", &CTextStylesDlg::OnAddToLibrary},
                {IDC_IMPORT, "&Import from Library...", &CTextStylesDlg::OnImport}};
    for (const auto& row : rows) {
        auto* button = new QPushButton(tr(row.text), this);
        SetControlId(button, row.id);
        connect(button, &QPushButton::clicked, this, row.handler);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(preview_);
    AddOkCancel(layout);
    connect(list_, &QListWidget::currentRowChanged, this, &CTextStylesDlg::OnSelect);
}

// Constructing the item with the list as parent appends it and makes the list its owner.
void CTextStylesDlg::AddItem(int index) {
    auto* item = new QListWidgetItem(QString::fromStdString(working_.GetAt(index).Name()), list_);
    item->setData(Qt::UserRole, index);
}

// Moves the highlight with signals blocked, so OnSelect does not run; callers update `current` and
// the preview themselves. An index without a row changes nothing.
void CTextStylesDlg::SelectIndex(int index) {
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->data(Qt::UserRole).toInt() == index) {
            const QSignalBlocker quiet(list_);
            list_->setCurrentRow(row);
        }
}

void CTextStylesDlg::OnInitDialog() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (int i = 0; i < working_.GetSize(); ++i)
        AddItem(i);
    // Working indexes up to this one were inherited from the caller, later ones were added here;
    // -1 for an empty table.
    lastInherited_ = int(origin_.size()) - 1;
    SelectIndex(current);
    if (locked)
        for (int id : {IDC_LIST, IDC_NEW, IDC_REMOVE})
            EnableDlgItem(id, false);
    Redraw();
}

void CTextStylesDlg::Redraw() {
    const bool own = current >= CETextStyleMgr::kStandardStyleCount;
    EnableDlgItem(IDC_ADD_TO_LIBRARY, own);
    EnableDlgItem(IDC_REMOVE, own && !locked);
    // `current` is -1 once the list is empty, and the preview is then blank.
    const bool valid = current >= 0 && current < working_.GetSize();
    preview_->Set(valid ? &working_.GetAt(current) : nullptr, sample_);
}

void CTextStylesDlg::OnSelect(int row) {
    if (row < 0 || row >= list_->count())
        return;
    current = list_->item(row)->data(Qt::UserRole).toInt();
    Redraw();
}

void CTextStylesDlg::OnChangeFont() {
    if (current < 0 || current >= working_.GetSize())
        return;
    tagETextStyle chosen = working_.GetAt(current);
    if (!ChooseFont(chosen, this))
        return;
    // Only font and colour are taken over, so the style keeps its name whatever the chooser did to
    // the copy.
    tagETextStyle& style = working_.GetAt(current);
    style.font = chosen.font;
    style.colour = chosen.colour;
    Redraw();
}

void CTextStylesDlg::OnNewStyle() {
    if (current < 0 || current >= working_.GetSize())
        return;
    tagETextStyle style = working_.GetAt(current);
    if (!ChooseFont(style, this))
        return;
    // Until the user gives a name no style has, or cancels.
    std::string name;
    for (;;) {
        CTextStylesNewDlg ask(this);
        if (ask.DoModal() != platform::IDOK)
            return;
        name = ask.name;
        // An empty name counts as taken, and case is ignored: with "Lyrics" in the table, "LYRICS"
        // is asked for again.
        bool taken = name.empty();
        for (const tagETextStyle& other : working_.Styles())
            taken = taken || CaseFolded(other.Name()) == CaseFolded(name);
        if (!taken)
            break;
    }
    if (name.size() > kMaxNameLength)
        name.resize(kMaxNameLength);
    style.SetName(name);
    const int index = working_.Add(style);
    {
        const QSignalBlocker quiet(list_);
        AddItem(index);
    }
    if (!locked)
        SelectIndex(index);
    if (list_->currentItem())
        current = list_->currentItem()->data(Qt::UserRole).toInt();
    Redraw();
}

void CTextStylesDlg::OnRemove() {
    if (current < 0 || current >= working_.GetSize() || locked)
        return;
    const std::string name = working_.GetAt(current).Name();
    if (current < CETextStyleMgr::kStandardStyleCount) {
        platform::ShowMessage(platform::FormatString(kIdsStandardStyle, {name}),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    platform::ShowMessage(platform::FormatString(kIdsRemoveStyle, {name}),
                          platform::MB_OK | platform::MB_ICONEXCLAMATION);
    const int removedIndex = current;
    // An inherited style is reported by the caller's index, not the working one. With origin_ 0..6
    // and no standard style from 5 on, removing 5 reports 5 and leaves 0,1,2,3,4,6; removing
    // working index 5 again reports 6. A style added in this session was never the caller's and is
    // not reported.
    if (removedIndex <= lastInherited_) {
        removedStyles.push_back(origin_[size_t(removedIndex)]);
        origin_.erase(origin_.begin() + removedIndex);
        --lastInherited_;
    }
    CETextStyleMgr rest;
    rest.RemoveAll();
    for (int i = 0; i < working_.GetSize(); ++i)
        if (i != removedIndex)
            rest.Add(working_.GetAt(i));
    working_ = rest;
    // Blocked to the end of the method: OnSelect would otherwise read indexes that are not
    // renumbered yet. `current` is therefore set by hand below.
    const QSignalBlocker quiet(list_);
    int row = list_->currentRow();
    // takeItem hands the item over to the caller, who has to delete it.
    delete list_->takeItem(row);
    // Rows behind the removed style move down by one, to match the rebuilt table.
    for (int r = 0; r < list_->count(); ++r)
        if (const int data = list_->item(r)->data(Qt::UserRole).toInt(); data > removedIndex)
            list_->item(r)->setData(Qt::UserRole, data - 1);
    // The following row takes the highlight, or the new last row when the last one was removed.
    row = std::min(row, list_->count() - 1);
    list_->setCurrentRow(row);
    current = row >= 0 ? list_->item(row)->data(Qt::UserRole).toInt() : -1;
    Redraw();
}

void CTextStylesDlg::OnAddToLibrary() {
    if (current < CETextStyleMgr::kStandardStyleCount || current >= working_.GetSize())
        return;
    const tagETextStyle& style = working_.GetAt(current);
    CETextStyleLib library;
    const int found = library.FindByName(style.Name());
    if (found < 0) {
        library.Add(style);
    } else {
        // A style of this name is replaced only after Yes; any other answer leaves the library's
        // entry as it is.
        if (platform::Ui().MessageBox(platform::FormatString(kIdsStyleExists, {style.Name()}),
                                      platform::LoadString(kIdsStyleExistsCaption),
                                      platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return;
        library.SetAt(found, style);
    }
    platform::ShowMessage(platform::FormatString(kIdsStyleAdded, {style.Name()}), platform::MB_OK);
}

void CTextStylesDlg::OnImport() {
    CETextStyleLib library;
    CTextStylesLibDialog chooser(library, this);
    if (chooser.DoModal() != platform::IDOK) {
        chooser.OnCancel();
        return;
    }
    // Remembered so that the highlight stays on the same row after the imported styles are
    // appended; styles equal to one already present are skipped.
    const int row = list_->currentRow();
    {
        const QSignalBlocker quiet(list_);
        for (const tagETextStyle& style : chooser.chosen.Styles())
            if (working_.FindEqual(style) < 0)
                AddItem(working_.Add(style));
        if (!locked && row >= 0)
            list_->setCurrentRow(row);
    }
    if (list_->currentItem())
        current = list_->currentItem()->data(Qt::UserRole).toInt();
    Redraw();
}

// Inherited styles go back to the positions they came from and new ones are appended. The caller's
// entries for removed styles are not overwritten, so no other index shifts.
bool CTextStylesDlg::OnOK() {
    for (int i = 0; i <= lastInherited_; ++i)
        target_.SetAt(origin_[size_t(i)], working_.GetAt(i));
    for (int i = lastInherited_ + 1; i < working_.GetSize(); ++i)
        target_.Add(working_.GetAt(i));
    return true;
}

// --- the command -------------------------------------------------------------------------------------------

int RunTextStylesCommand(CScore& score, COperationRecorder& recorder, int preselected, bool locked,
                         QWidget* parent) {
    // The dialog writes into this copy, so Cancel leaves the score untouched.
    CETextStyleMgr styles = score.TextStyles();
    CTextStylesDlg dialog(styles, platform::LoadString(kIdsSampleText), parent);
    dialog.current = preselected;
    dialog.locked = locked;
    if (dialog.DoModal() != platform::IDOK)
        return -1;
    recorder.Begin(kCaptionChangeTextStyles);
    // These are indexes of the score's own table, so they are used before the new table is
    // applied.
    for (int index : dialog.removedStyles)
        score.ResetTextStyleAll(recorder, index);
    score.ChangeTextStylesWithUndo(recorder, styles);
    score.SetTextStyleOfSelected(recorder, dialog.current);
    recorder.End();
    return dialog.current;
}
