/*
 * Scanning is driven from here: finding and choosing a device, acquiring pages, and passing them
 * on. Acquire branches on a stored flag to the scanner's own interface or the program's scan
 * dialog; either way the pages gather in a ScannedPages list, and the user then chooses to save
 * and recognise them or open them as an image document. Whoever consumes the pages empties the
 * list, so the discard at the end frees just what is left. Device searches run on another thread
 * through one shared future, which EndScanning waits for before shutting the scanner library down.
 */
#include "app/ui/ScanCommands.h"

#include "app/ImageDoc.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/CheckedMessageBox.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScanDlg.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Rotation.h"
#include "images/ScanRules.h"
#include "images/Scanner.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/RecentFileList.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QFile>
#include <QInputDialog>
#include <QProgressDialog>
#include <QTimer>

#include <chrono>
#include <future>

namespace app {

using namespace images;

namespace {

constexpr unsigned kIdsScanAt = 306, kIdsImproperResolution = 170, kIdsReset = 24748, kIdsIgnore = 24600;
constexpr unsigned kIdsNoScanner = 59741, kIdsSelectScanner = 59745;
// Where the chosen device's name is kept.
constexpr const char* kScannerSection = "Scanner";
constexpr const char* kScannerEntry = "Device";
// The save dialog of scanned pages: formats by filter index (1-based), Group 4 preselected.
struct ScanSaveFormat {
    const char* filter;
    int code;
};
// The save dialog's filter string is joined from these rows in order, so their order is the order
// in which the user sees the formats.
constexpr ScanSaveFormat kScanSaveFormats[] = {
    {"Tiff Uncompressed (*.tif)", kSaveTiffUncompressed},
    {"Tiff CCITT G4 (*.tif)", kSaveTiffG4},
    {"Tiff Packbits (*.tif)", kSaveTiffPackBits},
};
constexpr int kScanSaveDefault = 2;
constexpr const char* kScanExtension = ".TIF";

CBrevisto4App* App() {
    return CBrevisto4App::Get();
}
QWidget* MainWindow() {
    // Null before the application object exists; the dialogs here then open without a parent.
    return App() ? App()->MainFrame() : nullptr;
}

bool ScannerUi(ScanSession& session) {
    return RunScannerOptionsDlg(session);
}

// The device search in flight. A cancelled search is kept, not abandoned: the next search or scan waits
// for it rather than calling SANE beside it.
std::future<std::vector<ScannerInfo>>& PendingSearch() {
    // Invalid until a search starts and again once its result has been taken, so valid() tells
    // whether a search is running or has a result waiting.
    static std::future<std::vector<ScannerInfo>> search;
    return search;
}

bool Ready(const std::future<std::vector<ScannerInfo>>& search) {
    // A wait of zero seconds only asks for the state and does not block. The future must be valid
    // when this is called.
    return search.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Before a scan with no device chosen: the first device found, for this run only.
bool EnsureScannerChosen() {
    if (!GetScannerName().empty())
        return true;
    // No value and an empty list mean different things: the first is a cancelled search or a
    // missing library and ends quietly, the second is a finished search that found nothing and is
    // reported.
    const std::optional<std::vector<ScannerInfo>> devices = SearchScanners();
    if (!devices)
        return false;
    if (devices->empty()) {
        platform::ShowMessage(platform::LoadString(kIdsNoScanner), platform::MB_ICONINFORMATION);
        return false;
    }
    SetScannerName(devices->front().name);
    return true;
}

} // namespace

bool ScanWithOwnInterface() {
    return prefs::GetSettingDword(GetProgramOwner(), ProgSetting::kScanOptions) & CScanDlg::FLAG_OWN_UI;
}

void SetScanWithOwnInterface(bool own) {
    if (IPropertiesOwner* o = GetProgramOwner()) {
        // The flag is cleared and then set again if wanted, so the other bits of the setting
        // survive.
        const uint32_t flags = o->GetSettingDword(ProgSetting::kScanOptions) & ~CScanDlg::FLAG_OWN_UI;
        o->SetSettingDword(ProgSetting::kScanOptions, flags | (own ? CScanDlg::FLAG_OWN_UI : 0));
    }
}

bool DetectScanner() {
    // With nothing saved the name is empty, which EnsureScannerChosen takes as the sign to search
    // for a device before the first scan.
    SetScannerName(platform::Profile::Instance().GetString(kScannerSection, kScannerEntry, ""));
    SetScannerUiHook(&ScannerUi);
    if (!IsScannerInstalled())
        return false;
    AddRequest(REQ_SCAN_AVAILABLE);
    return true;
}

// Runs the search on another thread while a progress box keeps the interface alive. Gives no value
// when the library is missing or the user cancels, and a list, possibly empty, when the search
// finishes.
std::optional<std::vector<ScannerInfo>> SearchScanners() {
    // Loaded here, on the interface thread, so that a missing library is said before any search starts.
    if (!LoadScannerLibrary())
        return std::nullopt;
    std::future<std::vector<ScannerInfo>>& search = PendingSearch();
    // A search left over from an earlier cancel is picked up again. The explicit async policy
    // matters: a deferred task would never report ready, and the polling below would not see it
    // finish.
    if (!search.valid())
        search = std::async(std::launch::async, [] { return ListScanners(); });
    if (!Ready(search)) {
        // Equal limits of 0 make this a busy indicator without a percentage, since the search
        // reports no progress.
        QProgressDialog progress(QStringLiteral("Looking for scanners..."), QStringLiteral("Cancel"), 0, 0,
                                 MainWindow());
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
            if (Ready(search))
                progress.accept();
        });
        poll.start(50);
        progress.exec();
        // The future is asked and not the dialog's result, so a search that finishes just as the
        // user cancels still counts.
        if (!Ready(search))
            return std::nullopt;
    }
    // Taking the result makes the shared future invalid, so the next call starts a new search.
    return search.get();
}

// The running search uses the scanner library, so it has to finish before the shutdown. This may
// block for as long as that search takes.
void EndScanning() {
    if (PendingSearch().valid())
        PendingSearch().wait();
    PendingSearch() = {};
    ShutdownScanning();
}

void SelectScanner() {
    const std::optional<std::vector<ScannerInfo>> found = SearchScanners();
    if (!found)
        return;
    const std::vector<ScannerInfo>& devices = *found;
    if (devices.empty()) {
        platform::ShowMessage(platform::LoadString(kIdsNoScanner), platform::MB_ICONINFORMATION);
        return;
    }
    QStringList names;
    int current = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        // The device name in brackets tells apart two devices of the same make and model, which
        // the lookup by text further down depends on.
        names << QString::fromStdString(devices[i].vendor + " " + devices[i].model + " (" + devices[i].name +
                                        ")");
        if (devices[i].name == GetScannerName())
            current = int(i);
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(MainWindow(), QString::fromStdString(platform::LoadString(kIdsSelectScanner)),
                              "", names, current, false, &ok);
    if (!ok)
        return;
    // The list is not editable, so the chosen text is one of the names and its index is also the
    // index of the device.
    const std::string name = devices[size_t(names.indexOf(chosen))].name;
    // Sets the device for this run and saves it in the profile, where DetectScanner reads it at
    // the next start.
    SetScannerName(name);
    platform::Profile::Instance().WriteString(kScannerSection, kScannerEntry, name);
}

// Frees the pages and leaves the list empty, so a second call on the same list does nothing.
void DiscardScannedPages(ScannedPages& pages) {
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        FreeImage(*it);
        *it = nullptr;
    }
    pages.clear();
}

// Moves the pages into a new image document. Without pages or a template it returns null and the
// caller keeps the pages; after that point the list comes back empty whether or not it succeeds.
platform::Document* OpenScannedPagesAsImages(ScannedPages& pages) {
    CBrevisto4App* app = App();
    platform::DocTemplate* tmpl = app ? app->GetTemplate(CBrevisto4App::TEMPLATE_IMAGE) : nullptr;
    if (pages.empty() || !tmpl)
        return nullptr;
    auto* doc = dynamic_cast<CImageDoc*>(tmpl->OpenDocumentFile({}));
    if (!doc) {
        DiscardScannedPages(pages);
        return nullptr;
    }
    bool all = true;
    for (TPageImage*& page : pages) {
        // A page that is accepted belongs to the document; one that is refused is still owned here
        // and is freed. The pointer is set to null in both cases so that nobody frees it again.
        if (!doc->AppendPage(page)) {
            FreeImage(page);
            all = false;
        }
        page = nullptr;
    }
    pages.clear();
    if (all)
        doc->NormalizeAcquiredPages();
    doc->SetCurrentPage(0);
    // The pages are not in a file yet, so the document starts out as modified.
    doc->SetModifiedFlag(true);
    doc->SetTool(TOOL_SELECTION);
    SetMainFrameLayoutKind(CMainFrame::KIND_IMAGE, false);
    return doc;
}

// Saves the pages to one TIFF and, if asked, starts recognition on it. On a false result the
// caller still owns the pages; on success they have been freed.
bool SaveScannedPagesAndRecognize(ScannedPages& pages, bool recognise) {
    CBrevisto4App* app = App();
    if (pages.empty() || !app)
        return false;
    platform::DocTemplate* scores = app->GetTemplate(CBrevisto4App::TEMPLATE_ZAZ);
    // Open scores are saved and closed before the save dialog appears, and a refusal there ends
    // the whole command with the pages untouched.
    if (recognise && scores && scores->DocumentCount() > 0) {
        if (!scores->SaveAllModified())
            return false;
        scores->CloseAllDocuments();
    }
    app->fileToRecognise.clear();
    platform::FileDialogRequest request;
    request.save = true;
    request.folder = prefs::GetSettingString(GetProgramOwner(), ProgSetting::kFolderImages);
    for (const ScanSaveFormat& f : kScanSaveFormats)
        request.filter += std::string(request.filter.empty() ? "" : ";;") + f.filter;
    request.filterIndex = kScanSaveDefault;
    std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return false;
    std::string path = chosen.front();
    const size_t slash = path.find_last_of('/');
    if (IPropertiesOwner* o = GetProgramOwner())
        o->SetSettingString(ProgSetting::kFolderImages,
                            slash == std::string::npos ? path : path.substr(0, slash));
    // The dot counts only after the last slash, so "/scans.old/page" keeps its folder and becomes
    // "/scans.old/page.TIF", while "/scans/page.png" becomes "/scans/page.TIF".
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    path += kScanExtension;
    const int index = std::clamp(request.filterIndex, 1, int(std::size(kScanSaveFormats))) - 1;
    // The pages are held with the paper set; files hold ink set.
    std::vector<TPageImage*> fileCopies;
    bool ok = true;
    for (TPageImage* page : pages) {
        TPageImage* copy = NewImage();
        if (!copy || CopyImage(copy, page) != kImageOk) {
            FreeImage(copy);
            ok = false;
            break;
        }
        // Only one-bit pages are inverted, and on a copy, so the caller's pages stay as they were
        // if saving fails.
        if (GetImageBitCount(copy) == 1)
            Invert(copy);
        fileCopies.push_back(copy);
    }
    ok = ok && SaveImageArray(path.c_str(), fileCopies.data(), int(fileCopies.size()),
                              kScanSaveFormats[index].code) == kImageOk;
    // Runs after success and failure alike, because a copy that fails halfway leaves the earlier
    // copies to be freed.
    for (TPageImage* copy : fileCopies)
        FreeImage(copy);
    if (!ok) {
        platform::ShowMessage(platform::LoadString(59706), platform::MB_ICONEXCLAMATION);
        return false;
    }
    DiscardScannedPages(pages);
    if (app->Recent())
        app->Recent()->Add(path);
    // The path is set just around the StartRecognition call and cleared afterwards, so a later
    // recognition does not pick it up.
    app->fileToRecognise = path;
    if (recognise)
        app->StartRecognition();
    app->fileToRecognise.clear();
    return true;
}

void AcquireWithScannerInterface() {
    if (!EnsureScannerChosen())
        return;
    ScannedPages pages;
    // One turn scans one page. A turn that yields no image ends the run and frees the pages
    // gathered so far.
    for (;;) {
        TImageHandle handle = nullptr;
        if (AcquireScanImage(true, &handle, false) != 0 || !ImageHandleHasImage(handle)) {
            DiscardScannedPages(pages);
            return;
        }
        // Grey and colour scans are reduced to one bit here, before the skew and staff spacing are
        // measured.
        if (GetImageBitCount(*handle) > 1)
            BinarizeImage(handle, AutoThreshold(*handle));
        int xDpi = 0, yDpi = 0;
        GetImageDpi(handle, &xDpi, &yDpi);
        int spacing = 0;
        DetectSkew(handle, true, &spacing, xDpi);
        // Zero means that the resolution needs no change. Otherwise the number goes into the
        // message, so a suggestion of 300 replaces "%d" with "300".
        const int suggestion = SuggestFromScan(xDpi, spacing);
        if (suggestion) {
            std::string text = platform::LoadString(kIdsScanAt);
            const size_t at = text.find("%d");
            if (at != std::string::npos)
                text.replace(at, 2, std::to_string(suggestion));
            CCheckedMessageBox box(MainWindow());
            if (box.ShowNoCheck(kIdsImproperResolution, text, kIdsReset, kIdsIgnore) == platform::IDYES) {
                // The user chose to scan again: this image is dropped without joining the list,
                // and the loop acquires the same page anew.
                FreeImageHandle(&handle);
                continue;
            }
        }
        // The list takes over the image itself. The handle's slot is set to null before the handle
        // is freed, so that freeing it does not take the page along.
        pages.push_back(*handle);
        *handle = nullptr;
        FreeImageHandle(&handle);
        const int choice = RunPostScanUIDlg(MainWindow());
        // The new page is already counted, so asking for another one when the list has reached its
        // limit falls through to the code below.
        if (choice == SCAN_NEXT_PAGE && pages.size() < size_t(CScanDlg::kMaxPages))
            continue;
        if (choice == SCAN_SAVE_AND_RECOGNIZE)
            SaveScannedPagesAndRecognize(pages, true);
        else if (choice == SCAN_OPEN_IN_EDITOR || choice == SCAN_NEXT_PAGE)
            OpenScannedPagesAsImages(pages); // a full list opens rather than growing past its room
        // Empty already if the pages were saved or opened; otherwise this frees them, as when the
        // user chose neither.
        DiscardScannedPages(pages);
        return;
    }
}

void Acquire() {
    if (ScanWithOwnInterface()) {
        AcquireWithScannerInterface();
        return;
    }
    if (!EnsureScannerChosen())
        return;
    CScanDlg dialog(MainWindow());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The pages are taken out of the dialog and belong to this function from here on.
    ScannedPages pages = dialog.TakePages();
    switch (RunPostScanDlg(MainWindow())) {
    case SCAN_SAVE_AND_RECOGNIZE:
        SaveScannedPagesAndRecognize(pages, true);
        break;
    case SCAN_OPEN_IN_EDITOR:
        OpenScannedPagesAsImages(pages);
        break;
    default:
        break;
    }
    // Reached from every case of the switch, so a dismissed dialog or a save that returned false
    // leaves no page allocated.
    DiscardScannedPages(pages);
}

} // namespace app
