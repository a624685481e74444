/*
 * Builds two dialogs and runs the steps that follow a recognition. The report dialog closes with a
 * result code that names the chosen button, and RunPostRecognitionSteps uses that code to open
 * page images or the system manager and to decide on Save As. The association dialog keeps loaded
 * image pages in a map keyed by their list entries and moves them one by one into the caller's
 * rows. In both dialogs the constructor only creates the controls, and OnInitDialog must fill them
 * before they are shown, which DoModal takes care of.
 */
#include "app/ui/RecogReportDlg.h"

#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "score/PageImageList.h"
#include "score/Part.h"
#include "score/Score.h"

#include "images/ImageFiles.h"
#include "images/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app {

namespace {
constexpr unsigned kIdsAdvice = 61489;
constexpr unsigned kIdsZazColumn = 66;
constexpr unsigned kIdsImageColumn = 68;
constexpr unsigned kIdsPartPage = 24731;
constexpr unsigned kIdsPage = 24732;
constexpr unsigned kIdsAddFilesCaption = 25;
constexpr int kZazColumnWidth = 80;
// Pixels of the page list's width held back from the second column, which gets the rest.
constexpr int kImageColumnMargin = 100;
// The arrow from the Associate button up to the page list.
constexpr int kArrowGap = 6;
constexpr int kArrowRise = 20;
constexpr int kArrowStrokes = 11;

// The string-table text `id` with its "%d" fields filled in order.
std::string FormatInts(unsigned id, std::initializer_list<int> values) {
    // A "%d" left over once the values run out is copied as plain text, and surplus values are
    // ignored: "a %d b %d" with {3} gives "a 3 b %d". No other format code is interpreted.
    const std::string format = platform::LoadString(id);
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != values.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
} // namespace

// --- "System Report " --------------------------------------------------------------------------------------

CSummaryAfterRecogDlg::CSummaryAfterRecogDlg(const recognition::TRecogStatisticsFields& statistics,
                                             QWidget* parent)
    : platform::Dialog(parent), statistics_(statistics) {
    // The controls are created empty here and belong to the dialog through their parent. The
    // statistics are held as a copy, so the report does not depend on the caller's object.
    setWindowTitle(QStringLiteral("System Report "));
    auto* layout = new QVBoxLayout(this);
    auto* report = new QPlainTextEdit(this);
    report->setReadOnly(true);
    SetControlId(report, IDC_REPORT);
    layout->addWidget(report);
    auto* advice = new QPlainTextEdit(this);
    advice->setReadOnly(true);
    SetControlId(advice, IDC_ADVICE);
    layout->addWidget(advice);
    auto* dontShow = new QCheckBox(QStringLiteral("Do not show System Reports anymore"), this);
    SetControlId(dontShow, IDC_DONT_SHOW);
    layout->addWidget(dontShow);
    auto* buttons = new QHBoxLayout;
    // The number passed in serves both as the button's control id and as the dialog's result, so
    // DoModal can hand back the clicked button without a table.
    auto addButton = [&](int result, const char* text) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        SetControlId(button, result);
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(button);
        return button;
    };
    addButton(platform::IDOK, "Open ZAZ file")->setDefault(true);
    addButton(IDC_IMAGE_EDITOR, "Open &Image Editor");
    addButton(IDC_SUPER_SYSTEM, "Open Super &System");
    layout->addLayout(buttons);
}

void CSummaryAfterRecogDlg::OnInitDialog() {
    std::string report = recognition::FormatRecogReport(statistics_);
    // The edit control shows lines without their carriage returns.
    std::erase(report, '\r');
    SetDlgItemText(IDC_REPORT, report);
    SetDlgItemText(IDC_ADVICE, platform::LoadString(kIdsAdvice));
}

// Closing the window without a button ends exec with Rejected, which is 0. That is turned into
// IDCANCEL, so callers can tell it from the button codes.
int CSummaryAfterRecogDlg::DoModal() {
    OnInitDialog();
    const int result = exec();
    return result == QDialog::Rejected ? platform::IDCANCEL : result;
}

// --- "Associate Image Files"
// -----------------------------------------------------------------------------------

CAssociateDlg::CAssociateDlg(IPropertiesOwner* preferences, CImgList* rows, int partCount, QWidget* parent)
    : platform::Dialog(parent), preferences_(preferences), rows_(rows), partCount_(partCount) {
    setWindowTitle(QStringLiteral("Associate Image Files"));
    // Grid row 0 holds the page list, row 1 the buttons, and row 2 the loaded images beside the
    // preview. The arrow drawn in paintEvent relies on the page list being above the Associate
    // button.
    auto* grid = new QGridLayout(this);
    pages_ = new QTreeWidget(this);
    pages_->setRootIsDecorated(false);
    pages_->setColumnCount(2);
    SetControlId(pages_, IDC_PAGES);
    grid->addWidget(pages_, 0, 0, 1, 2);
    images_ = new QListWidget(this);
    images_->setSelectionMode(QAbstractItemView::SingleSelection);
    SetControlId(images_, IDC_IMAGES);
    grid->addWidget(images_, 2, 0);
    preview_ = new images::CPreviewWnd(this);
    preview_->setMinimumSize(160, 200);
    SetControlId(preview_, IDC_PREVIEW);
    grid->addWidget(preview_, 2, 1);
    auto* row = new QHBoxLayout;
    auto* load = new QPushButton(QStringLiteral("&Load Image ->"), this);
    SetControlId(load, IDC_LOAD);
    auto* associate = new QPushButton(QStringLiteral("&Associate"), this);
    SetControlId(associate, IDC_ASSOCIATE);
    auto* previewCheck = new QCheckBox(QStringLiteral("&Preview"), this);
    SetControlId(previewCheck, IDC_PREVIEW_CHECK);
    row->addWidget(associate);
    row->addWidget(load);
    row->addWidget(previewCheck);
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 1, 0, 1, 2);
    connect(load, &QPushButton::clicked, this, [this] { OnLoadImage(); });
    connect(associate, &QPushButton::clicked, this, [this] { OnAssociate(); });
    // The clicked signal comes from the user only, so setting the box in OnInitDialog does not
    // start a preview.
    connect(previewCheck, &QCheckBox::clicked, this, [this] { UpdatePreview(); });
    connect(images_, &QListWidget::itemSelectionChanged, this, [this] { UpdatePreview(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel drops the loaded pages and leaves the stored preview setting as it was. Associations
    // already made have been written to the rows and are not rolled back here.
    connect(cancel, &QPushButton::clicked, this, [this] {
        loaded_.clear();
        reject();
    });
}

// Destroying the map deletes the CImgItem objects it owns, which needs their full type at this
// point.
CAssociateDlg::~CAssociateDlg() = default;

void CAssociateDlg::OnInitDialog() {
    CheckDlgButton(IDC_PREVIEW_CHECK,
                   preferences_ && preferences_->GetSettingBool(ProgSetting::kAssociatePreview) ? 1 : 0);
    pages_->setHeaderLabels({QString::fromStdString(platform::LoadString(kIdsZazColumn)),
                             QString::fromStdString(platform::LoadString(kIdsImageColumn))});
    pages_->setColumnWidth(0, kZazColumnWidth);
    pages_->setColumnWidth(1, std::max(0, pages_->viewport()->width() - kImageColumnMargin));
    // Clearing first keeps a second call from listing the pages twice. With null rows the loop
    // adds nothing and the list stays empty.
    pages_->clear();
    for (int i = 0; rows_ && i < rows_->GetCount(); ++i) {
        const CImgItem* row = rows_->GetAt(i);
        // Part and page are stored from 0 and shown from 1: part 0, page 2 gives the values 1 and
        // 3. With fewer than two parts only the page number is shown.
        const std::string label = partCount_ < 2
                                      ? FormatInts(kIdsPage, {row->pageIndex + 1})
                                      : FormatInts(kIdsPartPage, {row->part + 1, row->pageIndex + 1});
        auto* line = new QTreeWidgetItem(
            {QString::fromStdString(label), QString::fromStdString(row->AssociationText())});
        // The line remembers its row's index, which OnAssociate uses to find the row to change.
        line->setData(0, Qt::UserRole, i);
        pages_->addTopLevelItem(line);
    }
    if (QTreeWidgetItem* first = pages_->topLevelItem(0)) {
        pages_->setCurrentItem(first);
        first->setSelected(true);
    }
}

int CAssociateDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

std::string CAssociateDlg::PageText(int line, int column) const {
    const QTreeWidgetItem* item = pages_->topLevelItem(line);
    return item ? item->text(column).toStdString() : std::string();
}

// A file that cannot be converted or counted is skipped and the rest still load, so the result
// counts pages added, not files. An empty list of paths adds nothing.
int CAssociateDlg::LoadFiles(const std::vector<std::string>& paths) {
    int added = 0;
    int firstRow = -1;
    for (std::string path : paths) {
        if (QFileInfo(QString::fromStdString(path))
                .suffix()
                .compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
            const std::string tiff = images::TiffPathForPdf(path);
            if (!images::ConvertPdfToTiff(path.c_str(), tiff.c_str()))
                continue;
            // The path is the loop's own copy, so from here on the entries refer to the TIFF and
            // not to the PDF.
            path = tiff;
        }
        int count = 0;
        if (images::CountImageFilePages(path.c_str(), &count) != images::kImageOk || count <= 0)
            continue;
        for (int page = 1; page <= count; ++page) {
            auto item = std::make_unique<CImgItem>();
            item->path = path;
            item->page = page;
            item->pageCount = count;
            const QString text = QString::fromStdString(item->AssociationText());
            // Entries stay in the order of their texts, as a sorted list keeps them.
            int at = 0;
            // An equal text does not stop the search, so a new entry goes after its equals: B put
            // into A, B, C lands at index 2. Duplicates are kept.
            while (at < images_->count() && QString::compare(images_->item(at)->text(), text) <= 0)
                ++at;
            auto* entry = new QListWidgetItem(text);
            images_->insertItem(at, entry);
            // The list owns the entry and the map owns the page data. The entry's address is the
            // key, so an entry must leave the map before it is deleted.
            loaded_[entry] = std::move(item);
            // Tracks the topmost new entry. With A and D listed, adding C and then B puts both at
            // index 1 and B ends up selected; an insertion further down does not move the mark.
            if (firstRow < 0 || at <= firstRow)
                firstRow = at;
            ++added;
        }
    }
    if (firstRow >= 0)
        images_->setCurrentRow(firstRow);
    // Called directly as well, because the selection may not have changed and then no signal
    // refreshes the preview.
    UpdatePreview();
    return added;
}

void CAssociateDlg::OnLoadImage() {
    platform::FileDialogRequest request;
    request.title = platform::LoadString(kIdsAddFilesCaption);
    request.filter = "Image Files (*.tif *.pdf *.bmp);;All files (*.*)";
    request.multiple = true;
    LoadFiles(platform::Ui().FileDialog(request));
}

// Needs a current entry in both lists; otherwise nothing changes. The page data moves into the
// row, the entry leaves the image list, and both selections advance so that repeated clicks pair
// images with pages in order.
void CAssociateDlg::OnAssociate() {
    QListWidgetItem* entry = images_->currentItem();
    QTreeWidgetItem* line = pages_->currentItem();
    if (!entry || !line || !rows_)
        return;
    const auto found = loaded_.find(entry);
    CImgItem* row = rows_->GetAt(line->data(0, Qt::UserRole).toInt());
    if (found == loaded_.end() || !row)
        return;
    row->path = found->second->path;
    row->page = found->second->page;
    row->pageCount = found->second->pageCount;
    line->setText(1, QString::fromStdString(row->AssociationText()));
    // The index is taken while the entry is still in the list. The map element goes next, so a
    // preview update triggered by the removal cannot find the departing entry. takeItem gives up
    // ownership, hence the delete.
    const int index = images_->row(entry);
    loaded_.erase(found);
    delete images_->takeItem(index);
    if (images_->count() > 0)
        images_->setCurrentRow(std::min(index, images_->count() - 1));
    // On the last page there is no following line, and the selection stays where it is.
    const int next = pages_->indexOfTopLevelItem(line) + 1;
    if (QTreeWidgetItem* following = pages_->topLevelItem(next)) {
        pages_->setCurrentItem(following);
        following->setSelected(true);
    }
    UpdatePreview();
}

// Shows the current image only while the box is checked and the entry has data in the map. In
// every other case, including after the map was emptied, the preview is cleared.
void CAssociateDlg::UpdatePreview() {
    const QListWidgetItem* entry = images_->currentItem();
    const auto found = entry ? loaded_.find(entry) : loaded_.end();
    if (IsDlgButtonChecked(IDC_PREVIEW_CHECK) && found != loaded_.end() && found->second->pageCount > 0)
        preview_->ShowImageFile(found->second->path.c_str(), found->second->page);
    else
        preview_->Clear();
}

// The state of the preview box is stored only on this path. The rows need no copying, since
// OnAssociate wrote them directly.
void CAssociateDlg::OnOK() {
    if (preferences_)
        preferences_->SetSettingInt(ProgSetting::kAssociatePreview, IsDlgButtonChecked(IDC_PREVIEW_CHECK));
    loaded_.clear();
    accept();
}

void CAssociateDlg::paintEvent(QPaintEvent* event) {
    platform::Dialog::paintEvent(event);
    const QWidget* button = GetDlgItem(IDC_ASSOCIATE);
    if (!button)
        return;
    // The button is a direct child of the dialog, so its geometry is already in the coordinates
    // the painter uses. Child widgets paint over the dialog, so the part of the line behind the
    // button stays hidden.
    const QRect r = button->geometry();
    const int middle = r.center().x();
    const int tip = r.top() - kArrowRise;
    QPainter painter(this);
    painter.drawLine(r.right() + kArrowGap, r.center().y(), middle, r.center().y());
    painter.drawLine(middle, r.center().y(), middle, tip);
    // Fills the arrow head row by row, widening downwards from the tip: k = 2 spans middle to
    // middle + 1, and k = 11 spans middle - 4 to middle + 5.
    for (int k = 2; k <= kArrowStrokes; ++k)
        painter.drawLine(middle - k / 2 + 1, tip + k, middle + k / 2, tip + k);
}

} // namespace app

namespace app {

void RunUnifyScore(CBrevisto4Doc* doc) {
    if (!doc)
        return;
    // The first score view that is not an image pane does the work, and the return keeps further
    // views of the same document from repeating it.
    for (platform::DocView* view : doc->Views())
        if (auto* score = dynamic_cast<CBrevisto4View*>(view); score && !score->IsImagePane()) {
            score->UnifyScore();
            return;
        }
}

void RunPostRecognitionSteps(QWidget* parent, CBrevisto4Doc* doc) {
    if (!doc || doc->IsPostRecognitionDone())
        return;
    // Set before any dialog opens, because a modal dialog keeps handling events and a second call
    // during that time must return at once.
    doc->SetPostRecognitionDone(true);
    IPropertiesOwner* preferences = GetProgramOwner();
    // Stays 0 when the report is not shown. That matches no button and not IDCANCEL, so Save As
    // below then depends on its preference alone.
    int result = 0;
    if (preferences && preferences->GetPrefBool(ProgPref::kShowRecognitionSummary)) {
        CSummaryAfterRecogDlg report(doc->RecogStatistics().fields, parent);
        result = report.DoModal();
        // The box is read after the dialog has closed but while its object still exists, and it
        // counts whichever way the dialog was closed.
        if (report.DontShowAgain())
            preferences->SetPrefBool(ProgPref::kShowRecognitionSummary, false);
        if (result == CSummaryAfterRecogDlg::IDC_IMAGE_EDITOR && doc->GetScore()) {
            std::vector<CPageImageRow> rows;
            doc->GetScore()->ListPageImages(rows);
            std::string previous;
            for (const CPageImageRow& row : rows) {
                // Only neighbouring repeats are dropped: paths A, A, B, A open A, B and A again.
                // Rows without an image are passed over and do not break a run of equal paths.
                if (row.path.empty() || row.path == previous)
                    continue;
                previous = row.path;
                if (CBrevisto4App* app = CBrevisto4App::Get())
                    app->OpenDocumentFile(row.path);
            }
        }
        if (result == CSummaryAfterRecogDlg::IDC_SUPER_SYSTEM)
            for (platform::DocView* view : doc->Views())
                if (auto* score = dynamic_cast<CBrevisto4View*>(view)) {
                    score->OpenSystemManager(true);
                    break;
                }
    }
    // Depends on the preference alone, not on the report's result, and comes before Save As so
    // that the saved score includes the unification.
    if (preferences && preferences->GetPrefBool(ProgPref::kUnifyAfterRecognition))
        RunUnifyScore(doc);
    // A report closed by its window's X chose nothing: nothing more is asked.
    if (result != CSummaryAfterRecogDlg::IDC_IMAGE_EDITOR && result != platform::IDCANCEL && preferences &&
        preferences->GetPrefBool(ProgPref::kSaveAsAfterRecognition))
        doc->OnFileSaveAs();
}

} // namespace app
