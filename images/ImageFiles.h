#pragma once
// BMP and TIFF page files: readers, writers and the save codes by which the program names an output format.
//
// Every reader checks each header field against the file before it trusts it: a damaged or hostile file
// gives an error result, never a read outside the data. Every writer writes to a temporary file beside the
// target and renames it into place only when the whole file was written, so a failed save never replaces
// a good file.
#include "images/ImageShell.h"

#include <ctime>
#include <string>

typedef struct tiff TIFF;

namespace images {

// Save codes (the image document saves back with the code of the file it loaded).
enum : int {
    kSaveTiffUncompressed = 1,
    kSaveTiffUncompressedAlt = 40,
    kSaveTiffG4 = 4,
    kSaveTiffG4Alt = 0x40028,
    kSaveTiffPackBits = 32773,
    kSaveTiffPackBitsAlt = 0x10028,
    kSaveBmp = 1024,
};
// File codes reported by the loaders besides a TIFF's Compression tag.
enum : int { kFileCodeBmp = 1024, kFileCodeCompressedBmp = 1025 };
// Results of LoadPageHandle and CountImageFilePages; the loaders of whole files give the last two in `code`.
enum : int {
    kNotAnImage = -2010,
    kPageNotInFile = -2006,
    kCompressedBmp = -2040,
    kImageFileDamaged = -2050,  // a page directory cannot be read: loading part of it would lose the rest
    kImageFileTooLarge = -2051, // its pages together hold more than kMaxLoadBytes
};
// The most pixel bytes one load of a page file may hold (a few hundred pages of 600 dpi scans), whatever
// its directories claim: a small file can describe any number of huge pages sharing one strip.
inline constexpr uint64_t kMaxLoadBytes = 2ull << 30;
// Result of the BMP writer when the file cannot be written.
inline constexpr int kBmpWriteFailed = -2;
// TIFF Compression values the writers use.
enum : int { kTiffNone = 1, kTiffG4 = 4, kTiffPackBits = 32773 };
// The Software text of written TIFF files.
inline constexpr const char* kTiffSoftware = "Brevisto";

// One open TIFF file. A file opened for writing is written beside its target and only takes the target's
// place when CloseTiff finds every page written.
struct TTiffFile {
    TIFF* tiff = nullptr;
    int writing = 0;       // 0 reading, 1 writing
    void* items = nullptr; // stays empty
    bool failed = false;   // libtiff reported an error on this file
    std::string path;      // the target
    std::string tempPath;  // while writing: the file being written
    int syncFd = -1;       // while writing: a second descriptor to flush before the rename
    std::string dateTime;  // while writing: the DateTime text of every page; empty for the time of writing
};

TTiffFile* OpenTiffForReading(const char* path);
TTiffFile* OpenTiffForWriting(const char* path);
// Closes and frees the record. A written file replaces its target only when nothing failed: 0, or -1.
int CloseTiff(TTiffFile* file);

int LoadTIFF(TTiffFile* file, TPageImage* image);
int NextTIFFImage(TTiffFile* file);
int GetTiffCompression(TTiffFile* file, int* value);
int CompressTIFF(const TPageImage* image, TTiffFile* file, int compression);
int WriteTiffPageG4(TTiffFile* file, const TPageImage* image);
int WriteTiffPageUncompressed(TTiffFile* file, const TPageImage* image);
int WriteTiffPagePackBits(TTiffFile* file, const TPageImage* image);
// `dateTime` (null or empty: the time of writing) is the DateTime text of every page written.
int WriteTiffShellG4(const char* path, const TImageShell* shell, const char* dateTime = nullptr);
int WriteTiffShellUncompressed(const char* path, const TImageShell* shell, const char* dateTime = nullptr);
int WriteTiffShellPackBits(const char* path, const TImageShell* shell, const char* dateTime = nullptr);
int WriteTiffG4(const char* path, const TPageImage* image);
int WriteTiffUncompressed(const char* path, const TPageImage* image);

// BMP.
TPageImage* ReadBmpFile(const char* path, int* code, bool bilevel);
TImageShell* ReadBmpShell(const char* path, int* code, bool bilevel);
int WriteBmpFile(const char* path, const TImageShell* shell);

// True when the file is a regular file that can be opened for reading.
bool FileExists(const char* path);

// Loading whole files.
// Null on failure; `code` then says kImageFileDamaged or kImageFileTooLarge where one of them is why.
TImageShell* LoadImageShell(const char* path, int* code);
TImageShell* LoadImageShellBinary(const char* path, int* code, bool ask);
TImageShell* LoadTiffShellBinary(const char* path, bool ask);
// Decodes only the page asked for (counted from 1).
int LoadPageHandle(const char* path, int page, TImageHandle* handle);
// Counts a TIFF's pages from its directories, decoding none.
int CountImageFilePages(const char* path, int* count);
// The page count of a TIFF whose every page can be loaded (none larger than a page image may be, all
// within the load cap); 0 otherwise or when it is damaged. Reads the directories only.
int CheckTiffPagesLoadable(const char* path);

// TIFF time stamps: "YYYY:MM:DD HH:MM:SS". A written page carries SOURCE_DATE_EPOCH (in UTC) when that is
// set, else the stamp its writer was given, else the local time of writing; so a document that keeps its
// own stamp saves to the same bytes every time.
bool IsTiffDateTime(const std::string& text);
std::string FormatTiffDateTime(std::time_t time, bool utc);
// The DateTime text of the file's first page; empty when it has none or it is not a well-formed stamp.
std::string ReadTiffDateTime(const char* path);

// Saving by code; `dateTime` as for the TIFF writers above (a BMP has no stamp).
int SaveImageShell(const char* path, const TImageShell* shell, int code, const char* dateTime = nullptr);
int SaveImage(const char* path, const TPageImage* image, int code);
int SaveImageArray(const char* path, const TPageImage* const* images, int count, int code,
                   const char* dateTime = nullptr);

// The user's confirmation of the automatic threshold of a grey page, asked when a loader runs with `ask`.
// Answers true with the chosen level, or false when cancelled (the automatic level stands then).
using ConfirmThresholdHook = bool (*)(int* level);
// Installed by the user interface; none by default, and then the automatic level stands.
void SetConfirmThresholdHook(ConfirmThresholdHook hook);

} // namespace images
