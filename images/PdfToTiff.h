#pragma once
// PDF pages for recognition: a PDF becomes a multi-page Group 4 TIFF at 350 dpi beside it, written by
// the Ghostscript interpreter (the system's libgs, loaded at run time), and is then read as any TIFF.
#include <string>

namespace images {

// The conversion's conversation with the user. The image dialogs install one; without it the question
// about an existing TIFF gets the dialog's preset answer (convert again) and no progress is shown.
class PdfConversionUi {
public:
    virtual ~PdfConversionUi() = default;
    // The TIFF already exists: false for Cancel; else `choice` 0 (convert again) or 1 (use the file).
    virtual bool AskExistingTiff(const std::string& tiffPath, int* choice) = 0;
    virtual void ShowProgress(const std::string& pdfPath, const std::string& tiffPath) = 0;
    virtual void CloseProgress() = 0;
};
// Installs `ui` (not owned; null for none).
void SetPdfConversionUi(PdfConversionUi* ui);

// Answers of the existing-file question.
enum : int { kPdfConvertAgain = 0, kPdfUseExisting = 1 };
// Ghostscript's result for a run that ended by quitting: a normal end.
inline constexpr int kGhostscriptQuit = -101;
// The message shown when a conversion fails.
inline constexpr unsigned kIdsPdfConversionFailed = 63044;

// How long one conversion may run before Ghostscript is stopped.
inline constexpr int kPdfConversionTimeLimitSeconds = 600;
// Sets the limit (tests; 0 or less restores the default).
void SetPdfConversionTimeLimit(int seconds);

// True when a usable TIFF (one page or more) is at `tiffPath`. Ghostscript runs in a child process with the
// time limit, and every page it writes must be loadable. A failed conversion shows the failure
// message and leaves any earlier file at `tiffPath` as it was.
bool ConvertPdfToTiff(const char* pdfPath, const char* tiffPath);
// The TIFF beside a PDF: its extension replaced by "tif" (added when it has none).
std::string TiffPathForPdf(const std::string& pdfPath);
// The number of pages of a TIFF file (0 when it cannot be read).
int CountTiffPages(const char* path);

} // namespace images
