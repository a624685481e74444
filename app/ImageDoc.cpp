/*
 * Holds a document of page images and carries out the commands on it: opening, saving, paging,
 * editing, clipboard and undo. Most edits share one path: TakeSnapshot copies the current page,
 * the page is changed in its slot, and then CommitSnapshot turns the difference into an undo step
 * or RestoreSnapshot puts the copy back. A floating piece, owned by the document, can exist beside
 * the pages and is used by cropping, cutting, copying and pasting. Saving loops between the format
 * check and the file dialog until both agree. RegisterCommands connects the menu and tool bar to
 * these methods.
 */
#include "app/ImageDoc.h"

#include "images/Dib.h"
#include "images/ImageDialogs.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/PageQImage.h"
#include "images/PdfToTiff.h"
#include "images/Rotation.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {

using namespace images;

namespace {

// Texts.
constexpr unsigned kIdsPleaseWait = 59700;       // "Please Wait..."
constexpr unsigned kIdsReady = 59701;            // "Ready"
constexpr unsigned kIdsCompressedBitmap = 59702; // "Cannot open image. ... compressed bitmap files."
constexpr unsigned kIdsOnlyBwOrGrey = 59703;     // "Cannot open image. Note, that only ..."
constexpr unsigned kIdsNoG4ForGrey = 59704;
constexpr unsigned kIdsNoMultiPageBmp = 59705;
constexpr unsigned kIdsSaveFailed = 59706; // "Warning: File save failed\n"
constexpr unsigned kIdsSaveFilter = 59707; // the four save filters
// Captions of the undo steps.
constexpr int kCaptionInvert = 59720, kCaptionRotate = 59721, kCaptionDeskew = 59722, kCaptionCrop = 59723,
              kCaptionConvert = 59724, kCaptionDeletePage = 59725, kCaptionMovePage = 59726,
              kCaptionDraw = 59727, kCaptionCut = 59728, kCaptionFloating = 59729;

// Folder of the last saved image.
constexpr uint32_t kSettingImageFolder = ProgSetting::kFolderImages;
// Degrees per radian, as the deskew measures them.
constexpr double kDegreesPerRadian = 57.29577951307855;

// Save filters in filter-index order (1-based): save code and extension written.
struct SaveFilter {
    int code;
    const char* extension;
};
// The order has to match the filters in the string resource. AskSaveFileName also loops over and
// clamps to exactly four entries, so a new format means changing those bounds as well.
constexpr SaveFilter kSaveFilters[] = {
    {kSaveTiffUncompressed, ".TIF"}, {kSaveTiffPackBits, ".TIF"}, {kSaveTiffG4, ".TIF"}, {kSaveBmp, ".BMP"}};
// Counted from 1 like the dialog's index, so 2 selects the PackBits entry.
constexpr int kDefaultSaveFilter = 2;

// The function-local static is built on first use, so a sink can be set without regard to the
// order in which global objects are initialised.
std::function<void(const std::string&)>& BusySink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

// A missing page or one without a pixel block gives false. A false result therefore does not prove
// that the page is grey or coloured, and callers that need pixels test the block themselves.
bool IsBilevel(const TPageImage* page) {
    return page && page->block && GetImageBitCount(page) == 1;
}

// The caller owns the copy. Null comes back both for a page without pixels and for a copy that
// failed.
TPageImage* WholeCopy(const TPageImage* page) {
    if (!page || !page->block)
        return nullptr;
    TPageImage* copy = NewImage();
    if (copy && CopyImage(copy, page) != kImageOk) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// The rectangle put in order and clipped to the page: false when nothing is left.
bool ClipRect(const TPageImage* page, int& left, int& top, int& right, int& bottom) {
    if (!page || !page->block)
        return false;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Right and bottom are exclusive, so they may equal the width and height. On a page 100 wide,
    // left 120 and right -5 are first swapped to -5 and 120 and then clipped to 0 and 100.
    left = std::clamp(left, 0, GetImageWidth(page));
    right = std::clamp(right, 0, GetImageWidth(page));
    top = std::clamp(top, 0, GetImageHeight(page));
    bottom = std::clamp(bottom, 0, GetImageHeight(page));
    return left < right && top < bottom;
}

// Runs `work` between BeginBusy and EndBusy.
template <class F> auto Busy(F&& work) {
    BeginBusy();
    struct End {
        // The destructor runs after the result of the work is ready and on every way out,
        // including an early return or an exception. Nested runs keep the cursor balanced because
        // Qt stacks override cursors.
        ~End() { EndBusy(); }
    } end;
    return work();
}

IPropertiesOwner* Owner() {
    return GetProgramOwner();
}

std::function<void(const std::string&)>& TiffOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

} // namespace

// The opener is shared by the whole program, not kept per document. OnOpenDocument calls it with
// the path of a TIFF made from a PDF.
void CImageDoc::SetTiffOpener(std::function<void(const std::string&)> opener) {
    TiffOpener() = std::move(opener);
}

void SetBusyStatusSink(std::function<void(const std::string&)> sink) {
    BusySink() = std::move(sink);
}

void BeginBusy() {
    // Cursors exist only in a GUI application. The cast lets the same code run under a plain
    // QCoreApplication or with no application object.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (BusySink())
        BusySink()(platform::LoadString(kIdsPleaseWait));
}

// Undoes BeginBusy and has to be called once for each call of it, or a wait cursor stays on Qt's
// stack. Busy guarantees the pairing.
void EndBusy() {
    if (BusySink())
        BusySink()(platform::LoadString(kIdsReady));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

CImageDoc::CImageDoc() {
    // The history needs its document before any step is recorded or undone.
    history_.SetDocument(this);
    tool_ = prefs::GetSettingInt(Owner(), ProgSetting::kImageTool);
    lineWidth_ = prefs::GetSettingInt(Owner(), ProgSetting::kImagePenWidth);
    penColor_ = prefs::GetSettingDword(Owner(), ProgSetting::kImageDrawColor);
    selectionMode_ = prefs::GetSettingDword(Owner(), ProgSetting::kImageBinaryDrawMode);
    // Values the store could not give (no program owner) fall back to the defaults.
    if (tool_ < TOOL_NONE || tool_ > TOOL_ZOOM)
        tool_ = TOOL_SELECTION;
    if (lineWidth_ < 1)
        lineWidth_ = 1;
    // Anything other than white becomes black, so the rest of the class can rely on one of two pen
    // colours. The selection mode below is narrowed in the same way.
    if (penColor_ != kPenWhite)
        penColor_ = kPenBlack;
    if (selectionMode_ != kSelectTransparent)
        selectionMode_ = kSelectOpaque;
    RegisterCommands();
}

CImageDoc::~CImageDoc() {
    // The tool settings outlive the document through the program's store. With several documents,
    // the one closed last decides what the next one starts with.
    if (IPropertiesOwner* o = Owner()) {
        o->SetSettingInt(ProgSetting::kImageTool, tool_);
        o->SetSettingInt(ProgSetting::kImagePenWidth, lineWidth_);
        o->SetSettingDword(ProgSetting::kImageDrawColor, penColor_);
        o->SetSettingDword(ProgSetting::kImageBinaryDrawMode, selectionMode_);
    }
    DeleteContents();
}

// The pointers are cleared after being freed because this runs both before a new file is loaded
// and in the destructor. Clearing the date stamp makes the next save take a new one unless loading
// supplies it.
void CImageDoc::DeleteContents() {
    pages_.FreeAll();
    FreeImage(floating_);
    floating_ = nullptr;
    FreeImage(snapshot_);
    snapshot_ = nullptr;
    snapshotIndex_ = -1;
    stamp_.clear();
}

void CImageDoc::OnPagesChanged() {
    UpdateAllViews(nullptr);
}

bool CImageDoc::IsCurrentPageBlackAndWhite() const {
    return IsBilevel(GetCurrentPage());
}

// An empty document counts as black and white, while a page without pixels does not.
// CheckSaveFormat uses this to decide whether the G4 format is possible.
bool CImageDoc::AreAllPagesBlackAndWhite() const {
    for (int i = 0; i < pages_.Count(); ++i)
        if (!IsBilevel(pages_.Page(i)))
            return false;
    return true;
}

bool CImageDoc::SetCurrentPage(int i) {
    return pages_.SetCurrent(i);
}

void CImageDoc::SetTool(int tool) {
    tool_ = tool;
    UpdateAllViews(nullptr);
}

// The document owns the image once this succeeds. OnOpenDocument shows the other half of the rule:
// when the append fails, the caller frees it.
bool CImageDoc::AppendPage(TPageImage* image) {
    return pages_.Append(image);
}

bool CImageDoc::SetPage(int i, const TPageImage* image) {
    // An index equal to the page count is allowed and appends, so pages can be filled in order
    // from 0. Larger gaps are refused.
    if (i < 0 || i > pages_.Count() || i >= kMaxDocumentPages)
        return false;
    // The document stores its own copy, so the caller keeps ownership of the image passed in.
    TPageImage* copy = WholeCopy(image);
    if (!copy)
        return false;
    if (i == pages_.Count())
        return pages_.Append(copy);
    // Exchange hands back the page that was in the slot, and it has to be freed here.
    FreeImage(pages_.Exchange(i, copy));
    return true;
}

// --- opening and saving ------------------------------------------------------------------------------

bool CImageDoc::OnOpenDocument(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "pdf") {
        // The PDF is never the document: its TIFF is opened as a document of its own.
        const std::string tiff = TiffPathForPdf(path);
        if (ConvertPdfToTiff(path.c_str(), tiff.c_str()) && TiffOpener())
            TiffOpener()(tiff);
        // False tells the caller that this document holds nothing, even when the conversion worked
        // and the TIFF was opened elsewhere.
        return false;
    }
    // Tested before DeleteContents, so a missing file leaves the present pages untouched. A file
    // that exists but cannot be read is noticed only after they are gone.
    if (!FileExists(path.c_str())) {
        platform::ShowMessage(platform::LoadString(kIdsOnlyBwOrGrey), platform::MB_ICONEXCLAMATION);
        return false;
    }
    DeleteContents();
    SetModifiedFlag(false);
    int code = 0;
    TImageShell* shell = LoadImageShell(path.c_str(), &code);
    bool ok = shell != nullptr;
    if (shell) {
        saveCode_ = code;
        // Pages beyond the document's limit are left out without a message.
        const int count = std::min<int>(GetShellCount(shell), kMaxDocumentPages);
        for (int i = 0; i < count && ok; ++i) {
            TPageImage* page = GetShellImage(shell, i);
            // The shell owns its pages and is freed below, so the document needs a full-size copy
            // of each one.
            TPageImage* copy = CopyImageRect(page, 0, 0, GetImageWidth(page), GetImageHeight(page));
            ok = copy && pages_.Append(copy);
            if (!ok)
                FreeImage(copy);
        }
        FreeImageShell(shell);
    }
    // A file that loads but has no pages is a failure too. Pages appended before an error are
    // dropped, so a document is not left half loaded.
    if (!ok || pages_.Count() == 0) {
        pages_.FreeAll();
        platform::Ui().MessageBox(
            platform::LoadString(code == kFileCodeCompressedBmp ? kIdsCompressedBitmap : kIdsOnlyBwOrGrey),
            "", platform::MB_ICONEXCLAMATION);
        return false;
    }
    pages_.SetCurrent(0);
    // Transparent selection is offered for black-and-white pages only, so a remembered setting
    // must not carry over to a grey or colour page.
    if (!IsCurrentPageBlackAndWhite())
        selectionMode_ = kSelectOpaque;
    // A bitmap has no TIFF date. Its stamp stays empty and OnSaveDocument fills it with the
    // current time.
    if (code != kFileCodeBmp)
        stamp_ = ReadTiffDateTime(path.c_str());
    return true;
}

bool CImageDoc::OnSaveDocument(const std::string& path) {
    // The stamp is created once and then reused, so later saves write the same date, and a TIFF
    // that was opened keeps the date it came with.
    if (stamp_.empty())
        stamp_ = FormatTiffDateTime(std::time(nullptr), false);
    if (SaveImageArray(path.c_str(), pages_.Data(), pages_.Count(), saveCode_, stamp_.c_str()) != kImageOk)
        return false;
    // The qualified name calls the base class directly, past any override in this class.
    platform::Document::SetModifiedFlag(false);
    return true;
}

// True means the document may be closed. False, after Cancel or after a save that failed or was
// abandoned, keeps it open so that the changes are not lost.
bool CImageDoc::SaveModified() {
    if (!IsModified())
        return true;
    std::string text = platform::LoadString(61440);
    const size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, GetTitle());
    switch (platform::ShowMessage(text, platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION)) {
    case platform::IDCANCEL:
        return false;
    case platform::IDYES:
        return DoSaveImage(GetPathName(), true);
    default:
        return true;
    }
}

bool CImageDoc::CheckSaveFormat(bool reset, bool message) {
    const int count = pages_.Count();
    // The reset judges by page count alone, and the switch below still checks the result. Three
    // pages of which one is grey give G4, which is then refused, so the user has to choose a
    // format.
    if (reset)
        saveCode_ = count < 2 ? kSaveTiffPackBits : kSaveTiffG4;
    unsigned refusal = 0;
    switch (saveCode_) {
    case kSaveTiffG4:
        if (!AreAllPagesBlackAndWhite())
            refusal = kIdsNoG4ForGrey;
        break;
    case kSaveTiffUncompressed:
    case kSaveTiffPackBits:
        break;
    case kSaveBmp:
        if (count != 1)
            refusal = kIdsNoMultiPageBmp;
        break;
    default:
        // An unknown code is replaced by one that fits the pages, yet the answer is still false.
        // DoSaveImage then opens the dialog with the replacement preselected.
        saveCode_ = count > 1 && AreAllPagesBlackAndWhite() ? kSaveTiffG4 : kSaveTiffPackBits;
        return false;
    }
    if (!refusal)
        return true;
    if (message)
        platform::ShowMessage(platform::LoadString(refusal), platform::MB_OK);
    return false;
}

bool CImageDoc::AskSaveFileName(std::string& path, bool replace) {
    std::string name = path.empty() ? GetPathName() : path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place belongs to the name and is kept: "scan.tif" is proposed as "scan",
    // while ".scan" stays whole.
    if (dot != std::string::npos && dot != 0)
        name = name.substr(0, dot);
    if (replace && name.empty())
        name = GetTitle();
    platform::FileDialogRequest request;
    request.save = true;
    request.fileName = name;
    request.folder = prefs::GetSettingString(Owner(), kSettingImageFolder);
    request.filter = platform::LoadString(kIdsSaveFilter);
    request.filterIndex = kDefaultSaveFilter;
    // Preselects the filter of the present format. A code outside the table leaves the default in
    // place.
    for (int i = 0; i < 4; ++i)
        if (kSaveFilters[i].code == saveCode_)
            request.filterIndex = i + 1;
    std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    // On cancel the path, the folder setting and the save code are all still as they were.
    if (chosen.empty())
        return false;
    const std::string& full = chosen.front();
    const size_t folderEnd = full.find_last_of('/');
    if (IPropertiesOwner* o = Owner())
        o->SetSettingString(kSettingImageFolder,
                            folderEnd == std::string::npos ? full : full.substr(0, folderEnd));
    // The index is read back from the request after the dialog and clamped, since it picks a table
    // entry: filter 4 gives entry 3, the bitmap.
    const int index = std::clamp(request.filterIndex, 1, 4) - 1;
    saveCode_ = kSaveFilters[index].code;
    // The extension follows the format chosen, whatever was typed.
    const size_t cut = full.find_last_of('.');
    // A dot before the last slash belongs to a folder. "/a.b/scan" keeps its full name and becomes
    // "/a.b/scan.TIF", while "/a.b/scan.tif" saved with filter 4 becomes "/a.b/scan.BMP".
    const bool dotInName = cut != std::string::npos && (folderEnd == std::string::npos || cut > folderEnd);
    path = (dotInName ? full.substr(0, cut) : full) + kSaveFilters[index].extension;
    return true;
}

bool CImageDoc::DoSaveImage(std::string path, bool replace) {
    if (!GetCurrentPage())
        return false;
    // Without a path the format is chosen afresh and no refusal is shown, because the dialog comes
    // next anyway. With a path the present format is kept and a refusal is explained first.
    bool accepted = path.empty() ? CheckSaveFormat(true, false) : CheckSaveFormat(false, true);
    for (;;) {
        if (!path.empty() && accepted) {
            if (!OnSaveDocument(path)) {
                platform::ShowMessage(platform::LoadString(kIdsSaveFailed), platform::MB_ICONEXCLAMATION);
                return false;
            }
            // Only a replacing save gives the document a new path. Otherwise the file is written
            // and the document keeps its name.
            if (replace)
                SetPathName(path);
            return true;
        }
        if (!AskSaveFileName(path, replace))
            return false;
        // A refused format returns to the dialog with the path just chosen as the proposal. The
        // loop ends with a save, a failed write or a cancel.
        accepted = CheckSaveFormat(false, true);
    }
}

// --- navigation and the page list --------------------------------------------------------------------

void CImageDoc::AfterPageChange() {
    // An edit under way belongs to the page that is left.
    RestoreSnapshot();
    // The new page may be grey or coloured, where transparent selection does not apply.
    if (!IsCurrentPageBlackAndWhite())
        selectionMode_ = kSelectOpaque;
    UpdateAllViews(nullptr);
}

void CImageDoc::NextPage() {
    if (pages_.Current() + 1 >= pages_.Count())
        return;
    Busy([&] {
        // The move may come before the snapshot is restored, because RestoreSnapshot goes by its
        // own stored index and not by the current page.
        pages_.SetCurrent(pages_.Current() + 1);
        AfterPageChange();
    });
}

void CImageDoc::PreviousPage() {
    if (pages_.Current() <= 0)
        return;
    Busy([&] {
        pages_.SetCurrent(pages_.Current() - 1);
        AfterPageChange();
    });
}

bool CImageDoc::RecordPageListChange(int captionId, std::unique_ptr<CAtomOperation> op) {
    // An open snapshot is tied to a slot number. It has to be settled before pages are removed or
    // moved, or it would be put back into the slot of another page.
    RestoreSnapshot();
    COperationRecorder recorder(this, &history_, nullptr);
    recorder.Begin(captionId);
    const bool ok = recorder.Execute(std::move(op));
    recorder.End();
    return ok;
}

bool CImageDoc::DeletePage() {
    // The last page cannot be deleted, which matches the enabling rule in RegisterCommands.
    if (pages_.Count() < 2)
        return false;
    const bool ok = RecordPageListChange(
        kCaptionDeletePage,
        std::make_unique<CRemovePageOperation>(pages_.Current(), false, std::make_shared<CHeldPage>()));
    ResetTransientTool();
    UpdateAllViews(nullptr);
    return ok;
}

bool CImageDoc::MovePage(int from, int to) {
    // Both slots must hold a page. This also stops a move past either end, such as asking for slot
    // -1 from the first page.
    if (from == to || !pages_.Page(from) || !pages_.Page(to))
        return false;
    return RecordPageListChange(kCaptionMovePage, std::make_unique<CMovePageOperation>(from, to));
}

void CImageDoc::Undo() {
    // The steps in the history were recorded against committed pages, so an unfinished edit is
    // taken back before one of them runs. Redo does the same.
    RestoreSnapshot();
    history_.Undo();
    UpdateAllViews(nullptr);
}

void CImageDoc::Redo() {
    RestoreSnapshot();
    history_.Redo();
    UpdateAllViews(nullptr);
}

// Deskew and zoom give way to an ordinary tool once another command has run: deskew to selection,
// zoom to the brush. Other tools stay selected.
void CImageDoc::ResetTransientTool() {
    if (tool_ == TOOL_DESKEW)
        tool_ = TOOL_SELECTION;
    else if (tool_ == TOOL_ZOOM)
        tool_ = TOOL_BRUSH;
}

void CImageDoc::ShowImageInformation() {
    TPageImage* page = GetCurrentPage();
    if (!page || !page->block)
        return;
    TPageImage* shown = page;
    // The dialog gets a black-and-white picture in any case. Other pages are thresholded into a
    // temporary image, while the bit count passed along is that of the real page.
    if (!IsBilevel(page)) {
        shown = NewImage();
        if (!shown || ThresholdImage(shown, page, AutoThreshold(page)) != kImageOk) {
            FreeImage(shown);
            return;
        }
    }
    if (ImageDialogUi* ui = GetImageDialogUi())
        ui->ShowImageInfo(shown, GetImageBitCount(page), GetPathName(), pages_.Current() + 1);
    // Only the temporary image is freed here. The page itself belongs to the document.
    if (shown != page)
        FreeImage(shown);
}

// --- snapshots -----------------------------------------------------------------------------------------

bool CImageDoc::TakeSnapshot() {
    FreeImage(snapshot_);
    snapshot_ = WholeCopy(GetCurrentPage());
    snapshotIndex_ = snapshot_ ? pages_.Current() : -1;
    return snapshot_ != nullptr;
}

// Ends an edit by making it an undo step. The original returns to its slot, the edited page passes
// into the operation, and executing the operation puts the edited page in. Undo can then bring the
// original back. Without an open snapshot nothing happens and the answer is false.
bool CImageDoc::CommitSnapshot(int captionId) {
    if (!snapshot_ || !pages_.Page(snapshotIndex_))
        return false;
    // The slot takes the page as it was back; the step then puts the edited page in by executing.
    TPageImage* edited = pages_.Exchange(snapshotIndex_, snapshot_);
    snapshot_ = nullptr;
    const int index = snapshotIndex_;
    // Both snapshot fields are cleared before the step runs, because the slot now owns that image
    // and a second commit or restore must not touch it.
    snapshotIndex_ = -1;
    COperationRecorder recorder(this, &history_, nullptr);
    recorder.Begin(captionId);
    const bool ok =
        recorder.Execute(std::make_unique<CReplacePageOperation>(index, std::make_shared<CHeldPage>(edited)));
    recorder.End();
    return ok;
}

// Drops the edited page and puts the copy back. The page pointer changes, so one fetched from
// GetCurrentPage before this call is no longer valid if it was the edited page.
void CImageDoc::RestoreSnapshot() {
    if (!snapshot_)
        return;
    // If the slot has disappeared there is nowhere to put the copy, and it is only freed.
    if (pages_.Page(snapshotIndex_))
        FreeImage(pages_.Exchange(snapshotIndex_, snapshot_));
    else
        FreeImage(snapshot_);
    snapshot_ = nullptr;
    snapshotIndex_ = -1;
}

// --- page edits ----------------------------------------------------------------------------------------

void CImageDoc::Invert() {
    Busy([&] {
        if (TPageImage* page = GetCurrentPage()) {
            TakeSnapshot();
            // The namespace is needed because the member function of the same name hides the free
            // one.
            if (images::Invert(page) == kImageOk) {
                CommitSnapshot(kCaptionInvert);
                UpdateAllViews(nullptr);
            } else {
                RestoreSnapshot();
            }
        }
        ResetTransientTool();
    });
}

void CImageDoc::RotateLeft() {
    if (!GetCurrentPage())
        return;
    // The sign depends on the kind of page because RotatePage negates the angle for pages that are
    // not black and white. Here 90 stays 90 for the one and -90 becomes 90 for the other, so both
    // reach RotateImage with 90. RotateRight mirrors this with -90.
    Busy([&] { RotatePage(IsCurrentPageBlackAndWhite() ? 90 : -90, true, true); });
    ResetTransientTool();
}

void CImageDoc::RotateRight() {
    if (!GetCurrentPage())
        return;
    Busy([&] { RotatePage(IsCurrentPageBlackAndWhite() ? -90 : 90, true, true); });
    ResetTransientTool();
}

void CImageDoc::RotateAny() {
    if (!GetCurrentPage())
        return;
    ImageDialogUi* ui = GetImageDialogUi();
    double angle = kRotateDefaultAngle;
    int mode = kRotateExpand;
    if (!ui || !ui->AskRotation(&angle, &mode))
        return;
    if (mode != kRotateClip && mode != kRotateExpand)
        return;
    // Only whole degrees are used: 12.9 turns by 12, and anything between -1 and 1 does nothing.
    const double whole = std::trunc(angle);
    if (whole == 0)
        return;
    Busy([&] { RotatePage(whole, mode == kRotateExpand, true); });
}

// Turns the current page, either growing it or keeping its size. Pass snapshot as false when the
// caller has taken one and will commit or restore it itself, as DeskewByLine does; a second
// snapshot here would replace the caller's.
bool CImageDoc::RotatePage(double angle, bool expand, bool snapshot) {
    return Busy([&] {
        TPageImage* page = GetCurrentPage();
        if (!page || !page->block)
            return false;
        if (snapshot && !TakeSnapshot())
            return false;
        bool ok = true;
        if (IsBilevel(page)) {
            if (expand) {
                ok = RotateImage(page, angle) == kImageOk;
            } else {
                // The shear rotation treats clear bits as ink: the page is turned over around it.
                images::Invert(page);
                // Success is a non-zero result here, unlike the image functions that return
                // kImageOk.
                ok = ShearRotateImage(page, -angle, 1) != 0; // 1 when turned
                images::Invert(page);
            }
        } else if (expand) {
            ok = RotateImage(page, -angle) == kImageOk;
        } else {
            // The page is turned with growth and then cut back around its centre. If 100 x 80
            // grows to 120 x 110, left is 10 and top is 15, and the crop from 10, 15 to 110, 95
            // has the old size again.
            const int oldWidth = GetImageWidth(page), oldHeight = GetImageHeight(page);
            ok = RotateImage(page, -angle) == kImageOk;
            if (ok) {
                const int left = (GetImageWidth(page) - oldWidth) / 2;
                const int top = (GetImageHeight(page) - oldHeight) / 2;
                // The crop replaces and frees the page, so the page pointer must not be used after
                // this line. No snapshot is taken because one for the whole rotation may already
                // be open.
                ok = CropToRect(left, top, left + oldWidth, top + oldHeight, false);
            }
        }
        if (snapshot) {
            if (ok)
                CommitSnapshot(kCaptionRotate);
            else
                RestoreSnapshot();
        }
        if (ok)
            SetModifiedFlag(true);
        UpdateAllViews(nullptr);
        return ok;
    });
}

bool CImageDoc::DeskewByLine(int x1, int y1, int x2, int y2) {
    // A vertical line would divide by zero below, and a horizontal one is already straight.
    if (x1 == x2 || y1 == y2) {
        UpdateAllViews(nullptr);
        return false;
    }
    if (!TakeSnapshot())
        return false;
    // The slope of the drawn line gives the angle, less a full turn, which leaves the direction
    // the same: from 0, 0 to 100, 100 the arctangent is 45 degrees and the result is -315.
    // Swapping the end points changes nothing, since both differences change sign.
    const double angle = std::atan(double(y2 - y1) / double(x2 - x1)) * kDegreesPerRadian - 360;
    const bool ok = RotatePage(angle, false, false);
    if (ok)
        CommitSnapshot(kCaptionDeskew);
    else
        RestoreSnapshot();
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
    return ok;
}

// Runs a dialog loop in which previews take the page's slot for a while. During a preview the grey
// page is in no slot and only the local pointer holds it, so each path has to put it back before
// the function ends.
void CImageDoc::ConvertToBlackAndWhite() {
    TPageImage* grey = GetCurrentPage();
    if (!grey || !grey->block || IsBilevel(grey) || GetImageBitCount(grey) != 8)
        return;
    ImageDialogUi* ui = GetImageDialogUi();
    if (!ui)
        return;
    // Kept within 0 to 255, the range of an 8-bit grey level. The level and the rectangle live
    // outside the loop, so they carry over from one round to the next.
    int level = AutoThreshold(grey) & 0xFF;
    platform::Rect where;
    bool previewed = false;
    for (;;) {
        const int end = ui->AskThreshold(&level, false, &where);
        // A preview shown before goes: the grey page returns to its slot.
        if (previewed && pages_.CurrentPage() != grey)
            FreeImage(pages_.Exchange(pages_.Current(), grey));
        if (end == kThresholdPreview) {
            const bool shown = Busy([&] {
                TPageImage* preview = NewImage();
                if (!preview || ThresholdImage(preview, grey, level) != kImageOk) {
                    FreeImage(preview);
                    return false;
                }
                // The returned pointer is the grey page, which is already held, so it is
                // deliberately not freed.
                pages_.Exchange(pages_.Current(), preview);
                previewed = true;
                UpdateAllViews(nullptr);
                return true;
            });
            if (!shown)
                return;
            continue;
        }
        if (end == kThresholdOk) {
            Busy([&] {
                TPageImage* result = NewImage();
                // The snapshot copies the slot, which holds the grey page again at this point, so
                // undo returns to grey and not to a preview.
                if (!result || !TakeSnapshot() || ThresholdImage(result, grey, level) != kImageOk) {
                    FreeImage(result);
                    // The slot has not been changed yet, so on failure the copy is just thrown
                    // away and nothing needs restoring.
                    FreeImage(snapshot_);
                    snapshot_ = nullptr;
                    return;
                }
                FreeImage(pages_.Exchange(pages_.Current(), result));
                CommitSnapshot(kCaptionConvert);
                UpdateAllViews(nullptr);
                ResetTransientTool();
            });
            return;
        }
        // The preview is already out of its slot, but the views still show it until they are
        // redrawn.
        if (previewed)
            UpdateAllViews(nullptr);
        return;
    }
}

// Makes either the floating piece or the given part of the page the new current page. With a
// floating piece the rectangle is only tested for being empty, and its position plays no part.
bool CImageDoc::CropToRect(int left, int top, int right, int bottom, bool snapshot) {
    if (left == right || top == bottom)
        return false;
    if (snapshot && !TakeSnapshot())
        return false;
    if (!floating_) {
        TPageImage* page = GetCurrentPage();
        if (!ClipRect(page, left, top, right, bottom) ||
            !(floating_ = CopyImageRect(page, left, top, right - left, bottom - top))) {
            if (snapshot)
                RestoreSnapshot();
            return false;
        }
    }
    // Ownership of the piece moves into the slot, which is why the pointer is cleared next without
    // a free.
    FreeImage(pages_.Exchange(pages_.Current(), floating_));
    floating_ = nullptr;
    if (snapshot)
        CommitSnapshot(kCaptionCrop);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
    return true;
}

// Lifts a copy of the rectangle off the page and leaves the page's pixels alone. The snapshot
// stays open on purpose, so whatever is then done to the page, such as whitening the area, becomes
// one step when DropFloating commits it.
bool CImageDoc::MakeFloatingFromRect(int left, int top, int right, int bottom) {
    TPageImage* page = GetCurrentPage();
    if (!page)
        return false;
    FreeImage(floating_);
    floating_ = nullptr;
    TakeSnapshot();
    if (ClipRect(page, left, top, right, bottom))
        floating_ = CopyImageRect(page, left, top, right - left, bottom - top);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
    return floating_ != nullptr;
}

bool CImageDoc::DropFloating() {
    if (!floating_)
        return false;
    FreeImage(floating_);
    floating_ = nullptr;
    // A cut that lifted the piece off the page is kept as a step of its own.
    CommitSnapshot(kCaptionCut);
    UpdateAllViews(nullptr);
    return true;
}

// Hands ownership of the piece to the caller. An open snapshot is not touched.
TPageImage* CImageDoc::TakeFloating() {
    TPageImage* piece = floating_;
    floating_ = nullptr;
    return piece;
}

// Takes ownership and frees the piece held before, so the argument must not be that same piece.
// Passing null just removes it and returns false.
bool CImageDoc::SetFloating(TPageImage* piece) {
    FreeImage(floating_);
    floating_ = piece;
    return piece != nullptr;
}

bool CImageDoc::CopyRectToClipboard(int left, int top, int right, int bottom) {
    TPageImage* page = GetCurrentPage();
    if (!page || left == right || top == bottom)
        return false;
    TPageImage* temporary = nullptr;
    // A floating piece takes precedence over the rectangle. It stays the document's own, so only
    // the temporary copy made below is freed at the end.
    const TPageImage* piece = floating_;
    if (!piece) {
        if (!ClipRect(page, left, top, right, bottom))
            return false;
        piece = temporary = CopyImageRect(page, left, top, right - left, bottom - top);
    }
    bool ok = false;
    if (piece && piece->block) {
        const QImage picture = ImageToDibSection(piece);
        if (!picture.isNull() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::clipboard()->setImage(picture);
            ok = true;
        }
    }
    FreeImage(temporary);
    return ok;
}

bool CImageDoc::PasteFromClipboard() {
    // The old piece is discarded before the clipboard is examined, so it is gone even if there is
    // nothing to paste.
    if (floating_) {
        FreeImage(floating_);
        floating_ = nullptr;
        UpdateAllViews(nullptr);
    }
    TPageImage* page = GetCurrentPage();
    if (!page || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return false;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    // The piece takes the page's kind and resolution.
    floating_ = PageFromQImage(picture, IsBilevel(page), GetImageHeader(page)->biXPelsPerMeter,
                               GetImageHeader(page)->biYPelsPerMeter);
    if (!floating_)
        return false;
    // The selection tool becomes active along with the new floating piece. The page itself has not
    // changed yet.
    tool_ = TOOL_SELECTION;
    return true;
}

// Writes straight into the page without a snapshot, so a caller that wants undo has to open one
// first. Right and bottom are exclusive. A missing page is caught by ClipRect.
bool CImageDoc::FillWhite(int left, int top, int right, int bottom) {
    TPageImage* page = GetCurrentPage();
    if (!ClipRect(page, left, top, right, bottom))
        return false;
    // White in the page's own pixel kind: a clear bit is paper; 4-bit and 8-bit grey count up to white; a
    // palette page takes its brightest entry; colour pages have three bytes a pixel.
    const int kind = GetImageKind(page);
    uint8_t white = 255;
    if (kind == kKindPalette8) {
        const TRgbQuad* palette = GetImagePalette(page);
        int brightest = -1;
        for (int i = 0; palette && i < GetImagePaletteSize(page); ++i) {
            const int level = palette[i].rgbRed + palette[i].rgbGreen + palette[i].rgbBlue;
            // The strict comparison keeps the first of several equally bright entries. Without a
            // palette the value stays 255.
            if (level > brightest) {
                brightest = level;
                white = static_cast<uint8_t>(i);
            }
        }
    }
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = GetImageRow(page, y);
        for (int x = left; x < right; ++x) {
            switch (kind) {
            case kKindBilevel:
                // Eight pixels share a byte, with the leftmost in the highest bit. For x = 10 this
                // is byte 1 with mask 0x20, and the other seven bits are kept.
                row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                break;
            case kKindGrey4:
                // Two pixels share a byte, and the even one has the high half: x = 4 sets 0xF0 and
                // x = 5 sets 0x0F, both in byte 2.
                row[x >> 1] |= static_cast<uint8_t>(x & 1 ? 0x0F : 0xF0);
                break;
            case kKindRgb:
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 255;
                break;
            default:
                row[x] = white;
                break;
            }
        }
    }
    SetModifiedFlag(true);
    return true;
}

// Takes ownership of the image whatever the outcome: it goes into the slot on success and is freed
// on failure, so the caller must not free it.
bool CImageDoc::ReplaceCurrentPage(TPageImage* image) {
    if (!image || !GetCurrentPage()) {
        FreeImage(image);
        return false;
    }
    // A snapshot already open for this page is kept, so undo goes back to the state before the
    // whole edit. One that belongs to another page is replaced.
    const bool ownSnapshot = !snapshot_ || snapshotIndex_ != pages_.Current();
    if (ownSnapshot && !TakeSnapshot()) {
        FreeImage(image);
        return false;
    }
    FreeImage(pages_.Exchange(pages_.Current(), image));
    CommitSnapshot(kCaptionDraw);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
    return true;
}

bool CImageDoc::NormalizeAcquiredPages() {
    // Scanned pages come with the paper set; the document holds pages as files do, ink set, and every
    // page in the kind of the current page.
    for (int i = 0; i < pages_.Count(); ++i) {
        TPageImage* page = pages_.Page(i);
        if (!page || !page->block)
            return false;
        if (IsBilevel(page)) {
            NormalizeBinaryImage(&page, nullptr);
            images::Invert(page);
        }
    }
    // The target kind is read once before the second pass, since that pass replaces pages while it
    // runs.
    const bool bilevel = IsCurrentPageBlackAndWhite();
    for (int i = 0; i < pages_.Count(); ++i) {
        TPageImage* page = pages_.Page(i);
        if (IsBilevel(page) == bilevel)
            continue;
        TPageImage* converted = nullptr;
        if (bilevel) {
            converted = NewImage();
            // Each page gets its own threshold. A failure stops the pass and leaves the pages
            // already converted as they are. No undo steps are recorded.
            if (!converted || ThresholdImage(converted, page, AutoThreshold(page)) != kImageOk) {
                FreeImage(converted);
                return false;
            }
        } else {
            // Goes through a QImage to leave the one-bit kind, and passes the resolution along so
            // the page keeps its physical size.
            converted = PageFromQImage(ImageToDibSection(page), false, GetImageHeader(page)->biXPelsPerMeter,
                                       GetImageHeader(page)->biYPelsPerMeter);
            if (!converted)
                return false;
        }
        FreeImage(pages_.Exchange(i, converted));
    }
    return true;
}

// --- commands ------------------------------------------------------------------------------------------

void CImageDoc::RegisterCommands() {
    using platform::CmdUI;
    // The handlers capture this document, so they must not be called after it is destroyed. The
    // enabling rules repeat the checks inside the methods, which still hold when a method is
    // called directly.
    OnCommand(ID_IMAGE_DELETE_PAGE, [this] { DeletePage(); });
    OnUpdate(ID_IMAGE_DELETE_PAGE, [this](CmdUI& ui) { ui.Enable(pages_.Count() > 1); });
    OnCommand(ID_IMAGE_NEXT_PAGE, [this] { NextPage(); });
    OnUpdate(ID_IMAGE_NEXT_PAGE, [this](CmdUI& ui) { ui.Enable(pages_.Current() + 1 < pages_.Count()); });
    OnCommand(ID_IMAGE_PREV_PAGE, [this] { PreviousPage(); });
    OnUpdate(ID_IMAGE_PREV_PAGE, [this](CmdUI& ui) { ui.Enable(pages_.Current() > 0); });
    // Moving up means towards slot 0.
    OnCommand(ID_IMAGE_MOVE_PAGE_UP, [this] { MovePage(pages_.Current(), pages_.Current() - 1); });
    OnUpdate(ID_IMAGE_MOVE_PAGE_UP, [this](CmdUI& ui) { ui.Enable(pages_.Current() > 0); });
    OnCommand(ID_IMAGE_MOVE_PAGE_DOWN, [this] { MovePage(pages_.Current(), pages_.Current() + 1); });
    OnUpdate(ID_IMAGE_MOVE_PAGE_DOWN,
             [this](CmdUI& ui) { ui.Enable(pages_.Current() + 1 < pages_.Count()); });
    OnCommand(kCommandUndo, [this] { Undo(); });
    OnUpdate(kCommandUndo, [this](CmdUI& ui) { ui.Enable(history_.CanUndo()); });
    OnCommand(kCommandRedo, [this] { Redo(); });
    OnUpdate(kCommandRedo, [this](CmdUI& ui) { ui.Enable(history_.CanRedo()); });
    // Disabled while a piece floats, because a clipped rotation ends in CropToRect, which would
    // take the piece for the new page.
    auto noFloating = [this](CmdUI& ui) { ui.Enable(floating_ == nullptr); };
    OnCommand(ID_IMAGE_INVERT, [this] { Invert(); });
    OnUpdate(ID_IMAGE_INVERT, noFloating);
    OnCommand(ID_IMAGE_ROTATE_ANY, [this] { RotateAny(); });
    OnUpdate(ID_IMAGE_ROTATE_ANY, noFloating);
    OnCommand(ID_IMAGE_ROTATE_LEFT, [this] { RotateLeft(); });
    OnUpdate(ID_IMAGE_ROTATE_LEFT, noFloating);
    OnCommand(ID_IMAGE_ROTATE_RIGHT, [this] { RotateRight(); });
    OnUpdate(ID_IMAGE_ROTATE_RIGHT, noFloating);
    OnCommandRange(ID_IMAGE_TOOL_FIRST, ID_IMAGE_TOOL_LAST,
                   [this](unsigned id) { SetTool(int(id) - int(ID_IMAGE_TOOL_FIRST)); });
    OnUpdateRange(ID_IMAGE_TOOL_FIRST, ID_IMAGE_TOOL_LAST, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(int(ui.Id()) - int(ID_IMAGE_TOOL_FIRST) == tool_ ? 1 : 0);
    });
    OnCommand(ID_IMAGE_PEN_BLACK, [this] {
        penColor_ = kPenBlack;
        ResetTransientTool();
    });
    OnUpdate(ID_IMAGE_PEN_BLACK, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(penColor_ == kPenBlack);
    });
    OnCommand(ID_IMAGE_PEN_WHITE, [this] {
        penColor_ = kPenWhite;
        ResetTransientTool();
    });
    OnUpdate(ID_IMAGE_PEN_WHITE, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(penColor_ == kPenWhite);
    });
    OnCommand(ID_IMAGE_PEN_TOGGLE, [this] {
        // Two toggles in a row give back the colour it started from.
        penColor_ ^= kPenWhite;
        ResetTransientTool();
    });
    OnUpdate(ID_IMAGE_PEN_TOGGLE, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(penColor_ != kPenBlack);
    });
    OnCommand(ID_IMAGE_OPAQUE, [this] {
        selectionMode_ = kSelectOpaque;
        UpdateAllViews(nullptr);
    });
    OnUpdate(ID_IMAGE_OPAQUE, [this](CmdUI& ui) {
        // Only black-and-white pages offer the choice between opaque and transparent. Elsewhere
        // the mode is held at opaque.
        ui.Enable(IsCurrentPageBlackAndWhite());
        ui.SetCheck(selectionMode_ == kSelectOpaque);
    });
    OnCommand(ID_IMAGE_TRANSPARENT, [this] {
        selectionMode_ = kSelectTransparent;
        UpdateAllViews(nullptr);
    });
    OnUpdate(ID_IMAGE_TRANSPARENT, [this](CmdUI& ui) {
        ui.Enable(IsCurrentPageBlackAndWhite());
        ui.SetCheck(selectionMode_ == kSelectTransparent);
    });
    OnCommandRange(ID_IMAGE_WIDTH_FIRST, ID_IMAGE_WIDTH_LAST, [this](unsigned id) {
        // The id picks the table entry, so kLineWidths needs one for each id in the range, in the
        // same order.
        lineWidth_ = kLineWidths[id - ID_IMAGE_WIDTH_FIRST];
        ResetTransientTool();
    });
    // The tool bar's width list: a choice the user made there becomes the width (its entry's first
    // character is the width's code); otherwise, and after it, the list shows the document's width.
    OnUpdate(ID_IMAGE_WIDTH_COMBO, [this](CmdUI& ui) {
        ui.Enable(true);
        platform::ListControl* list = ui.Other();
        if (!list)
            return;
        const int chosen = list->GetCurSel();
        // A negative index means that nothing is selected, and the width then stays as it is.
        if (chosen >= 0) {
            const std::string text = list->GetItemText(chosen);
            // The character's code is the width, not the digit it shows: code 3 gives width 3,
            // whereas the digit 3 would give 51. Empty text and codes above 127, which turn
            // negative here, end up as 1.
            const int code = text.empty() ? 0 : static_cast<signed char>(text[0]);
            lineWidth_ = code > 0 ? code : 1;
        }
        list->SetCurSel(LineWidthEntry(lineWidth_));
    });
    OnCommand(ID_IMAGE_INFO, [this] { ShowImageInformation(); });
    OnCommand(ID_IMAGE_CONVERT_BW, [this] { ConvertToBlackAndWhite(); });
    OnUpdate(ID_IMAGE_CONVERT_BW, [this](CmdUI& ui) { ui.Enable(!IsCurrentPageBlackAndWhite()); });
}

} // namespace app
