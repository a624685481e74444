#pragma once
// The application's scanning commands: the presence test at start, "Select Scanner", "Acquire" with the
// three ends of scanned pages (saved and handed to recognition, opened as an image document, discarded).
#include "images/PageImage.h"
#include "images/Scanner.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {
class Document;
}

namespace app {

using ScannedPages = std::vector<images::TPageImage*>;

// Sets REQ_SCAN_AVAILABLE when the program can scan, and takes back the device chosen last time. It searches
// for no device: that waits until the user asks to scan.
bool DetectScanner();
// The device search, on a worker thread behind a progress dialog with Cancel; nullopt when cancelled or
// when the scanner library cannot be loaded (said to the user).
std::optional<std::vector<images::ScannerInfo>> SearchScanners();
// At exit: waits for a search still running, then releases SANE.
void EndScanning();
// "Select Scanner": picks a device and stores its name.
void SelectScanner();
// "Acquire".
void Acquire();
void AcquireWithScannerInterface();
// The three ends of scanned pages; each leaves `pages` empty when it took them.
bool SaveScannedPagesAndRecognize(ScannedPages& pages, bool recognise);
platform::Document* OpenScannedPagesAsImages(ScannedPages& pages);
void DiscardScannedPages(ScannedPages& pages);
// "&Brevisto's" and "&Your Scanner's": which dialog Acquire shows.
void SetScanWithOwnInterface(bool own);
bool ScanWithOwnInterface();

} // namespace app
