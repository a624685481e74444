#pragma once
// The application's scanning commands: the presence test at start, "Select Scanner", "Acquire" with the
// three ends of scanned pages (saved and handed to recognition, opened as an image document, discarded).
#include "images/PageImage.h"

#include <string>
#include <vector>

namespace platform {
class Document;
}

namespace app {

using ScannedPages = std::vector<images::TPageImage*>;

// Sets REQ_SCAN_AVAILABLE when SANE lists a device, and takes back the device chosen last time.
bool DetectScanner();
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
