/*
 * Reads and writes TIFF pages through libtiff, turning a bilevel or 8-bit grey directory into a
 * page image and back. Reading opens the file, loads the current directory and steps to the next
 * until none is left. Writing goes to a temporary file: a page's tags and rows are set, its
 * directory is written, and closing either moves the result to the real path or throws it away.
 * The two halves meet in the file record's failed flag, which libtiff's error handler and the page
 * writers set and which the close reads to choose between commit and discard. A record must
 * therefore be closed for a save to take effect, and it is gone afterwards.
 */
#include "images/ImageFiles.h"

#include "images/ImageLibMessage.h"
#include "images/ImageOps.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace images {

namespace {

// libtiff reports through handlers of each open file (the process-wide ones are not thread-safe): errors
// become level-1 messages and mark the file failed, warnings level-2 messages.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    // Longer messages are cut to 511 characters. The finished text is passed on through "%s", so a
    // percent sign in it is not taken for a format.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ImageLibMessage(module, kMsgError, "%s", text);
    if (user)
        static_cast<TTiffFile*>(user)->failed = true;
    return 1; // handled: keep libtiff's global handler quiet
}

// Leaves the file record alone, so a file with warnings can still be committed.
int OnTiffWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ImageLibMessage(module, kMsgWarning, "%s", text);
    return 1;
}

// Both handlers carry the record's address, so the record has to outlive the TIFF handle:
// CloseTiff deletes it after TIFFClose. The caller frees the options; null makes both open
// functions give up.
TIFFOpenOptions* MakeOptions(TTiffFile* file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, file);
    // A damaged header must not make libtiff itself allocate without bound.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    return options;
}

// Every strip must lie inside the file, whatever its header claims.
bool StripsInsideFile(TIFF* tiff) {
    if (TIFFIsTiled(tiff))
        return true; // refused later by the scanline reader
    struct stat info {};
    if (::fstat(TIFFFileno(tiff), &info) != 0)
        return false;
    // Both arrays belong to libtiff and are not freed here.
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return false;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids the
    // overflow that offset + count could have. In a file of 1000 bytes, offset 900 with count 200
    // is refused because 200 > 100.
    for (uint32_t i = 0; i < strips; ++i)
        if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i])
            return false;
    return true;
}

// A resolution tag as a whole, sane number of dots (0 when it is none).
int WholeResolution(double value) {
    constexpr double kHighestDpi = 100000.0; // beyond any scanner; larger values are damage
    // Written as negated comparisons so that NaN, for which both comparisons are false, also gives
    // 0. Fractions are cut off: 299.9 becomes 299.
    if (!(value >= 0.0) || !(value < kHighestDpi))
        return 0;
    return static_cast<int>(value);
}

// SOURCE_DATE_EPOCH as a time, when it is set to a plain count of seconds that a time_t holds.
bool SourceDateEpoch(std::time_t* time) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum below cannot
    // overflow. Signs and blanks fail the digit test.
    if (!text || !*text || std::strlen(text) > 18)
        return false;
    long long seconds = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        seconds = seconds * 10 + (*c - '0');
    }
    *time = static_cast<std::time_t>(seconds);
    return true;
}

// Picks the date for a page: SOURCE_DATE_EPOCH first, even over a given stamp, then the given
// stamp if well formed, then the present local time. The fixed time is formatted in UTC so that
// the result does not depend on the machine's time zone. An epoch that does not format, such as
// one past the year 9999, falls through to the next choice.
std::string WriteStamp(const std::string& given) {
    std::time_t epoch = 0;
    if (SourceDateEpoch(&epoch)) {
        std::string fixed = FormatTiffDateTime(epoch, true);
        if (!fixed.empty())
            return fixed;
    }
    if (IsTiffDateTime(given))
        return given;
    return FormatTiffDateTime(std::time(nullptr), false);
}

void ReportFormatRefused() {
    ImageLibMessage("LoadTIFF", kMsgError, "Image N&B et 256 niveaux de gris seulement\n");
}

} // namespace

bool IsTiffDateTime(const std::string& text) {
    // "YYYY:MM:DD HH:MM:SS": digits everywhere but the two colons, the space and the two colons.
    constexpr char kPattern[] = "0000:00:00 00:00:00";
    // sizeof counts the terminating zero, so the length asked for is 20 - 1 = 19.
    if (text.size() != sizeof kPattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the pattern stands for any digit; other pattern characters must match exactly.
        if (kPattern[i] == '0' ? !digit : text[i] != kPattern[i])
            return false;
    }
    return true;
}

// Time 0 in UTC gives "1970:01:01 00:00:00". Returns an empty string when the time cannot be
// converted.
std::string FormatTiffDateTime(std::time_t time, bool utc) {
    std::tm parts{};
    if (!(utc ? gmtime_r(&time, &parts) : localtime_r(&time, &parts)))
        return {};
    // A year outside 0 to 9999 would not fit the four-digit field and would break the fixed length
    // of 19.
    if (parts.tm_year + 1900 < 0 || parts.tm_year + 1900 > 9999)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Looks at the first directory. An unreadable file, an absent tag and a malformed date all give an
// empty string.
std::string ReadTiffDateTime(const char* path) {
    TTiffFile* file = OpenTiffForReading(path);
    if (!file)
        return {};
    const char* text = nullptr;
    std::string stamp;
    // The tag's text lives in the TIFF handle, so it is copied before CloseTiff releases it.
    if (TIFFGetField(file->tiff, TIFFTAG_DATETIME, &text) && text)
        stamp = text;
    CloseTiff(file);
    return IsTiffDateTime(stamp) ? stamp : std::string();
}

TTiffFile* OpenTiffForReading(const char* path) {
    if (!path)
        return nullptr;
    // Only a regular file: a FIFO or a device would block or never end.
    platform::ReadResult result = platform::ReadResult::ok;
    const int fd = platform::OpenRegularFile(path, SIZE_MAX, result);
    if (fd < 0)
        return nullptr;
    auto* file = new TTiffFile;
    file->path = path;
    TIFFOpenOptions* options = MakeOptions(file);
    file->tiff = options ? TIFFFdOpenExt(fd, path, "r", options) : nullptr;
    TIFFOpenOptionsFree(options);
    // On success the handle owns the descriptor and TIFFClose closes it; after a failed open it is
    // still ours to close.
    if (!file->tiff) {
        ::close(fd);
        delete file;
        return nullptr;
    }
    return file;
}

// The file at the target path stays as it is until CloseTiff commits. Null or an empty path is
// refused before anything is created.
TTiffFile* OpenTiffForWriting(const char* path) {
    if (!path || !*path)
        return nullptr;
    auto* file = new TTiffFile;
    file->writing = 1;
    file->path = path;
    const int fd = platform::AtomicFile::CreateTemp(file->path, &file->tempPath);
    if (fd < 0) {
        delete file;
        return nullptr;
    }
    // TIFFClose closes fd, so a duplicate is kept for the commit or discard that comes after it.
    // If the duplication fails, the TIFF is not opened and the cleanup below runs.
    file->syncFd = ::dup(fd);
    TIFFOpenOptions* options = MakeOptions(file);
    file->tiff =
        options && file->syncFd >= 0 ? TIFFFdOpenExt(fd, file->tempPath.c_str(), "w", options) : nullptr;
    TIFFOpenOptionsFree(options);
    if (!file->tiff) {
        ::close(fd);
        platform::AtomicFile::Discard(file->tempPath, file->syncFd);
        delete file;
        return nullptr;
    }
    return file;
}

// Ends the record in all cases, so the pointer must not be used again. For a file opened for
// reading the result is kImageOk.
int CloseTiff(TTiffFile* file) {
    if (!file)
        return kImageNoMemory;
    int rc = kImageOk;
    if (file->tiff)
        TIFFClose(file->tiff); // flushes the last directory; errors mark the file failed
    // Must follow TIFFClose: its last flush can still fail and set the flag through the error
    // handler, and such a file must not replace the earlier one.
    if (file->writing) {
        if (file->failed)
            platform::AtomicFile::Discard(file->tempPath, file->syncFd);
        else if (!platform::AtomicFile::CommitTemp(file->tempPath, file->path, file->syncFd))
            file->failed = true;
        rc = file->failed ? kImageNoMemory : kImageOk;
    }
    delete file;
    return rc;
}

// Makes the next directory current for LoadTIFF and returns 1. 0 means that there is no further
// directory, that it could not be read, or that no file is open.
int NextTIFFImage(TTiffFile* file) {
    if (!file || !file->tiff)
        return 0;
    if (file->writing) {
        ImageLibMessage("NextTIFFImage", kMsgError, "TIFF file not open for reading");
        return kImageBadKind;
    }
    return TIFFReadDirectory(file->tiff) ? 1 : 0;
}

// Reports the current directory's scheme, which is "none" when the tag is absent. A null value
// pointer is accepted.
int GetTiffCompression(TTiffFile* file, int* value) {
    uint16_t compression = COMPRESSION_NONE;
    if (!file || !file->tiff)
        return kImageNoMemory;
    TIFFGetFieldDefaulted(file->tiff, TIFFTAG_COMPRESSION, &compression);
    if (value)
        *value = compression;
    return kImageOk;
}

// Loads the current directory without moving on; NextTIFFImage does that. Format, size and strip
// positions are checked before the page is allocated, and failures after that point free the pixel
// data again.
int LoadTIFF(TTiffFile* file, TPageImage* image) {
    if (!file || !file->tiff || !image)
        return kImageNoMemory;
    TIFF* tiff = file->tiff;
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Remembered separately because the starting value is min-is-white: a grey page without the
    // tag must not be inverted below, while an untagged bilevel page is already in the right
    // polarity.
    const bool photometricTagged = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    uint16_t bitsPerSample = 1;
    if (TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample) && bitsPerSample != 1 &&
        bitsPerSample != 8) {
        ReportFormatRefused();
        return kImageBadKind;
    }
    uint16_t samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (samplesPerPixel != 1) {
        ReportFormatRefused();
        return kImageBadKind;
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);

    // The upper bounds let width and height be cast to int for CreateImage.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !StripsInsideFile(tiff)) {
        ImageLibMessage("LoadTIFF", kMsgError, "Damaged TIFF file");
        return kImageNoMemory;
    }

    // Resolution in dots per inch; a file without one counts as 200.
    constexpr int kDefaultDpi = 200;
    float xTag = 0.0f, yTag = 0.0f;
    double x = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xTag) ? xTag : 0.0;
    double y = TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yTag) ? yTag : 0.0;
    uint16_t unit = 0;
    if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit)) {
        if (unit == RESUNIT_NONE) {
            // Only the proportion is known: take the page as four inches wide.
            const double oldY = y;
            // y is overwritten before x is computed, hence oldY. A page 1728 pixels wide tagged 1
            // by 1 gets 432 by 432, and 1728 / 432 is 4 inches. Under 4 pixels wide the division
            // gives 0 and the default below applies.
            y = static_cast<double>(width / 4);
            x = oldY > 0.0 ? x * y / oldY : y;
        } else if (unit == RESUNIT_CENTIMETER) {
            x *= kCentimetresPerInch;
            y *= kCentimetresPerInch;
        }
    }
    int dpiX = WholeResolution(x);
    int dpiY = WholeResolution(y);
    // Each axis falls back by itself, so a file with one usable tag keeps that value.
    if (dpiX == 0)
        dpiX = kDefaultDpi;
    if (dpiY == 0)
        dpiY = kDefaultDpi;

    const int rc = CreateImage(image, static_cast<int>(height), static_cast<int>(width),
                               bitsPerSample == 1 ? kKindBilevel : kKindGrey);
    if (rc != kImageOk)
        return rc;
    SetImageResolutionX(image, dpiX);
    SetImageResolutionY(image, dpiY);

    // Other orientations are only warned about; their rows are stored in file order, as for
    // top-left.
    if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT)
        ImageLibMessage("LoadTiff", kMsgWarning, "Orientation non geree: %d", orientation);
    const tmsize_t scanlineSize = TIFFScanlineSize(tiff);
    // Bilevel rows round up to whole bytes: 1001 pixels take (1001 + 7) / 8 = 126.
    const size_t rowBytes = bitsPerSample == 1 ? (width + 7) / 8 : width;
    // The buffer is sized by libtiff's figure but rowBytes are copied out of it, so a shorter
    // scanline would be read past its end.
    if (scanlineSize <= 0 || static_cast<size_t>(scanlineSize) < rowBytes) {
        FreeImageData(image);
        ImageLibMessage("LoadTIFF", kMsgError, "Damaged TIFF file");
        return kImageNoMemory;
    }
    std::vector<uint8_t> scanline(static_cast<size_t>(scanlineSize));
    for (uint32_t i = 0; i < height; ++i) {
        // File rows are asked for in ascending order, as compressed strips decode sequentially; a
        // bottom-up page is turned by choosing the destination row instead.
        if (TIFFReadScanline(tiff, scanline.data(), i, 0) < 0) {
            FreeImageData(image);
            return kImageNoMemory;
        }
        // With 100 rows bottom-up, file row 0 goes to image row 99.
        const int row =
            orientation == ORIENTATION_BOTLEFT ? static_cast<int>(height - 1 - i) : static_cast<int>(i);
        uint8_t* dst = GetImageRow(image, row);
        std::memcpy(dst, scanline.data(), rowBytes);
        // Clears the bytes between the last pixel's byte and the stride, which the file does not
        // supply.
        std::memset(dst + rowBytes, 0, image->stride - rowBytes);
    }
    // Bilevel pages are kept with set bits dark, grey pages with 0 black: the other polarity is turned round.
    if ((bitsPerSample == 1 && photometric == PHOTOMETRIC_MINISBLACK) ||
        (bitsPerSample == 8 && photometricTagged && photometric == PHOTOMETRIC_MINISWHITE))
        Invert(image);
    return kImageOk;
}

// Sets the tags and rows of one page but does not end it; WritePage follows with the directory.
// The tags come first because libtiff fixes its encoder and strip layout from them when the first
// row is written.
int CompressTIFF(const TPageImage* image, TTiffFile* file, int compression) {
    if (!file || !file->tiff || !image || !image->block)
        return kImageNoMemory;
    const int kind = GetImageKind(image);
    if (kind != kKindBilevel && kind != kKindGrey) {
        ImageLibMessage("CompressTIFF", kMsgError, "Ne gere pas ce type d'image");
        return kImageBadKind;
    }
    TIFF* tiff = file->tiff;
    const int width = GetImageWidth(image);
    const int height = GetImageHeight(image);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(kind == kKindGrey ? 8 : 1));
    // Matches the polarity pages are held in, so no inversion is needed here, nor when LoadTIFF
    // reads the page back.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 static_cast<uint16_t>(kind == kKindGrey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE));
    // The whole page forms a single strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    const std::string stamp = WriteStamp(file->dateTime);
    TIFFSetField(tiff, TIFFTAG_DATETIME, stamp.c_str());
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, kTiffSoftware);
    const int dpiX = GetImageResolutionX(image);
    const int dpiY = GetImageResolutionY(image);
    // With either value 0 neither tag is written, and LoadTIFF then assumes its default. No unit
    // is set, which in TIFF means inches.
    if (dpiX != 0 && dpiY != 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY));
    }
    // libtiff may touch the row it is given, so each goes through a copy.
    std::vector<uint8_t> row(image->stride);
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), GetImageRow(image, y), image->stride);
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            file->failed = true;
            return kImageBadKind;
        }
    }
    return kImageOk;
}

namespace {

// Writes one page and ends its directory, leaving the file ready for another.
int WritePage(TTiffFile* file, const TPageImage* image, int compression) {
    const int rc = CompressTIFF(image, file, compression);
    if (rc != kImageOk) {
        // Refusals such as a wrong image kind do not pass through libtiff's handler, so the flag
        // is set here to make CloseTiff discard the file. The file itself may be the null argument
        // that was refused.
        if (file)
            file->failed = true;
        return rc;
    }
    if (!TIFFWriteDirectory(file->tiff)) {
        file->failed = true;
        return kImageNoMemory;
    }
    return kImageOk;
}

// Writes every page; a page that cannot be written fails the save and leaves any earlier file in place.
int WriteShell(const char* path, const TImageShell* shell, int compression, const char* dateTime) {
    TTiffFile* file = OpenTiffForWriting(path);
    if (!file)
        return kImageNoMemory;
    if (dateTime)
        file->dateTime = dateTime;
    // A null or empty shell counts as a failure, so the temporary file is discarded and no file
    // without pages appears.
    int rc = shell && shell->count > 0 ? kImageOk : kImageNoMemory;
    for (int32_t i = 0; rc == kImageOk && i < shell->count; ++i)
        rc = WritePage(file, GetShellImage(shell, i), compression);
    if (rc != kImageOk)
        file->failed = true;
    const int closed = CloseTiff(file);
    // The page's own error takes precedence over the close result, which would only say that the
    // save failed.
    return rc != kImageOk ? rc : closed;
}

// Unlike WriteShell, reports kImageNotCreatable when the file cannot be opened or committed; a
// page error is returned unchanged.
int WriteSingle(const char* path, const TPageImage* image, int compression) {
    TTiffFile* file = OpenTiffForWriting(path);
    if (!file)
        return kImageNotCreatable;
    int rc = WritePage(file, image, compression);
    if (rc != kImageOk)
        file->failed = true;
    const int closed = CloseTiff(file);
    return rc != kImageOk ? rc : (closed == kImageOk ? kImageOk : kImageNotCreatable);
}

} // namespace

// The page writers leave the file open, so a caller can add pages one at a time and must finish
// with CloseTiff.
int WriteTiffPageG4(TTiffFile* file, const TPageImage* image) {
    return WritePage(file, image, kTiffG4);
}
int WriteTiffPageUncompressed(TTiffFile* file, const TPageImage* image) {
    return WritePage(file, image, kTiffNone);
}
int WriteTiffPagePackBits(TTiffFile* file, const TPageImage* image) {
    return WritePage(file, image, kTiffPackBits);
}

// dateTime may be null; otherwise it is used for the pages as WriteStamp decides.
int WriteTiffShellG4(const char* path, const TImageShell* shell, const char* dateTime) {
    return WriteShell(path, shell, kTiffG4, dateTime);
}
int WriteTiffShellUncompressed(const char* path, const TImageShell* shell, const char* dateTime) {
    return WriteShell(path, shell, kTiffNone, dateTime);
}
int WriteTiffShellPackBits(const char* path, const TImageShell* shell, const char* dateTime) {
    return WriteShell(path, shell, kTiffPackBits, dateTime);
}

int WriteTiffG4(const char* path, const TPageImage* image) {
    return WriteSingle(path, image, kTiffG4);
}
int WriteTiffUncompressed(const char* path, const TPageImage* image) {
    return WriteSingle(path, image, kTiffNone);
}

} // namespace images
