#include "images/ImageFiles.h"

#include "images/Dib.h"
#include "images/ImageLibMessage.h"
#include "images/ImageOps.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace images {

namespace {

std::atomic<ConfirmThresholdHook> gConfirmThreshold{nullptr};

constexpr size_t kBmpFileHeaderSize = 14;
// Largest BMP read into memory: the largest pixel block plus room for headers and palette.
constexpr uint64_t kMaxBmpFileSize = kMaxImageBytes + 65536;

using platform::PutLe32;
uint32_t Le32(const uint8_t* p) {
    return platform::GetLe32(p);
}

// Reads a BMP file whole; anything else is turned away after its first two bytes, so that a large TIFF
// tried as a BMP first is not read into memory for nothing.
bool ReadBmpBytes(const char* path, std::vector<uint8_t>* data) {
    // Only a regular file: a FIFO or a device would block or never end.
    platform::ReadResult result = platform::ReadResult::ok;
    const int fd = platform::OpenRegularFile(path, SIZE_MAX, result);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    char magic[2] = {};
    if (std::fread(magic, 1, 2, f) == 2 && (magic[0] != 'B' || magic[1] != 'M')) {
        std::fclose(f);
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = ok && length >= 0 && static_cast<uint64_t>(length) <= kMaxBmpFileSize &&
         std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(static_cast<size_t>(length));
        ok = length == 0 || std::fread(data->data(), 1, data->size(), f) == data->size();
    }
    std::fclose(f);
    return ok;
}

// The level a grey page is thresholded at: the automatic one, or what the user confirms.
int ThresholdLevelFor(const TPageImage* page, bool ask) {
    int level = AutoThreshold(page);
    if (ask) {
        ConfirmThresholdHook hook = gConfirmThreshold.load();
        int chosen = level;
        // Without the image dialogs' hook (no window) the automatic level stands, as on Cancel.
        if (hook && hook(&chosen))
            level = chosen;
    }
    return level;
}

// Appends a loaded page record to the list; on failure the page is freed.
bool AppendPage(TImageShell* shell, TPageImage* page) {
    if (PutInShell(shell, page) != kImageOk) {
        FreeImage(page);
        return false;
    }
    std::free(page); // the block now belongs to the shell
    return true;
}

// Walks the directories of an open TIFF from its first, decoding nothing: the number of pages and the
// bytes they would take. kImageFileDamaged when a directory cannot be read; the file is left on its first.
int SurveyTiff(TTiffFile* tiff, int* pages, uint64_t* bytes, uint64_t* largest = nullptr) {
    int count = 0;
    uint64_t total = 0;
    uint64_t most = 0;
    do {
        uint32_t width = 0, height = 0;
        uint16_t bitsPerSample = 1;
        TIFFGetField(tiff->tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff->tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff->tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        const uint64_t stride = ImageStrideFor(static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
                                               bitsPerSample == 1 ? 1 : 8);
        const uint64_t pageBytes = std::min<uint64_t>(stride * height, kMaxLoadBytes + 1);
        total += pageBytes;
        most = std::max(most, pageBytes);
        ++count;
    } while (count < INT_MAX && NextTIFFImage(tiff) == 1);
    // A directory that ends the chain with an error is damage, not the last page.
    if (tiff->failed || !TIFFSetDirectory(tiff->tiff, 0)) {
        ImageLibMessage("LoadTIFF", kMsgError, "Damaged TIFF file");
        return kImageFileDamaged;
    }
    *pages = count;
    *bytes = total;
    if (largest)
        *largest = most;
    return kImageOk;
}

// Decodes the current page of an open TIFF; with `binary` a grey page is thresholded. Null when it fails.
TPageImage* ReadTiffPage(TTiffFile* tiff, bool binary, bool ask) {
    TPageImage* page = NewImage();
    if (!page || LoadTIFF(tiff, page) != kImageOk) {
        std::free(page);
        return nullptr;
    }
    if (binary && GetImageKind(page) != kKindBilevel) {
        if (GetImageKind(page) != kKindGrey ||
            ThresholdImageInPlace(page, ThresholdLevelFor(page, ask)) != kImageOk) {
            FreeImage(page);
            return nullptr;
        }
    }
    return page;
}

// Reads every page of an open TIFF; with `binary` grey pages are thresholded. None when a page fails, when
// a directory is damaged or when the pages would hold more than the load cap (`code` then says which).
TImageShell* ReadTiffPages(TTiffFile* tiff, bool binary, bool ask, int* code) {
    int pages = 0;
    uint64_t bytes = 0;
    const int surveyed = SurveyTiff(tiff, &pages, &bytes);
    if (surveyed != kImageOk) {
        if (code)
            *code = surveyed;
        return nullptr;
    }
    if (bytes > kMaxLoadBytes) {
        ImageLibMessage("LoadTIFF", kMsgError, "%d pages too large to load together", pages);
        if (code)
            *code = kImageFileTooLarge;
        return nullptr;
    }
    TImageShell* shell = NewImageShell();
    if (!shell)
        return nullptr;
    do {
        TPageImage* page = ReadTiffPage(tiff, binary, ask);
        if (!page || !AppendPage(shell, page)) {
            FreeImageShell(shell);
            return nullptr;
        }
    } while (NextTIFFImage(tiff) == 1);
    if (tiff->failed) {
        FreeImageShell(shell);
        if (code)
            *code = kImageFileDamaged;
        return nullptr;
    }
    return shell;
}

TImageShell* LoadTiff(const char* path, int* code, bool binary, bool ask) {
    TTiffFile* tiff = OpenTiffForReading(path);
    if (!tiff)
        return nullptr;
    if (code)
        GetTiffCompression(tiff, code);
    TImageShell* shell = ReadTiffPages(tiff, binary, ask, code);
    CloseTiff(tiff);
    return shell;
}

TImageShell* OnePageShell(TPageImage* page) {
    if (!page)
        return nullptr;
    TImageShell* shell = NewImageShell();
    if (!shell) {
        FreeImage(page);
        return nullptr;
    }
    if (!AppendPage(shell, page)) {
        FreeImageShell(shell);
        return nullptr;
    }
    return shell;
}

} // namespace

void SetConfirmThresholdHook(ConfirmThresholdHook hook) {
    gConfirmThreshold.store(hook);
}

bool FileExists(const char* path) {
    if (!path || !*path)
        return false;
    platform::ReadResult result = platform::ReadResult::ok;
    const int fd = platform::OpenRegularFile(path, SIZE_MAX, result);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TPageImage* ReadBmpFile(const char* path, int* code, bool bilevel) {
    std::vector<uint8_t> file;
    if (!path || !ReadBmpBytes(path, &file))
        return nullptr;
    const uint64_t length = file.size();
    const uint8_t* data = file.data();
    if (length <= 7 || data[0] != 'B' || data[1] != 'M' || Le32(data + 2) != length || length <= 17)
        return nullptr;
    const uint64_t offset = Le32(data + 10);
    if (offset >= length)
        return nullptr;
    // The information header must be whole and lie before the pixel data.
    const uint64_t headerSize = Le32(data + kBmpFileHeaderSize);
    if (headerSize < sizeof(TBitmapInfoHeader) || kBmpFileHeaderSize + headerSize > offset)
        return nullptr;
    TBitmapInfoHeader header;
    std::memcpy(&header, data + kBmpFileHeaderSize, sizeof header);
    if (header.biCompression != 0) {
        if (code)
            *code = kFileCodeCompressedBmp;
        return nullptr;
    }
    if (code)
        *code = kFileCodeBmp;
    const int bitCount = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24))
        return nullptr;
    const bool topDown = header.biHeight < 0;
    header.biHeight = topDown ? -header.biHeight : header.biHeight;
    const uint64_t stride = ImageStrideFor(header.biWidth, bitCount);
    if (stride == 0 || stride * static_cast<uint64_t>(header.biHeight) > length - offset)
        return nullptr;
    const uint64_t paletteStart = kBmpFileHeaderSize + headerSize;
    const uint64_t paletteEntries = (offset - paletteStart) / sizeof(TRgbQuad);
    const TRgbQuad* palette = nullptr;
    std::vector<TRgbQuad> paletteCopy;
    if (bitCount <= 8 && paletteEntries >= 2) {
        paletteCopy.resize(2);
        std::memcpy(paletteCopy.data(), data + paletteStart, 2 * sizeof(TRgbQuad));
        palette = paletteCopy.data();
    }
    TPageImage* image = CreateImageFromDib(&header, palette, data + offset);
    if (!image)
        return nullptr;
    if (topDown)
        ReverseRows(image);
    // Greys read through the palette end dark at 0: a second inversion undoes the first one for an
    // ascending palette and turns a descending one round.
    if (bitCount == 8)
        Invert(image);
    if (bilevel) {
        const int kind = GetImageKind(image);
        if (kind == kKindGrey) {
            if (ThresholdImageInPlace(image, AutoThreshold(image)) != kImageOk) {
                FreeImage(image);
                return nullptr;
            }
        } else if (kind != kKindBilevel) {
            FreeImage(image);
            return nullptr;
        }
    }
    return image;
}

TImageShell* ReadBmpShell(const char* path, int* code, bool bilevel) {
    return OnePageShell(ReadBmpFile(path, code, bilevel));
}

int WriteBmpFile(const char* path, const TImageShell* shell) {
    if (!path || GetShellCount(shell) < 1 || !GetShellImage(shell, 0)->block)
        return kImageNoMemory;
    const TPageImage* image = GetShellImage(shell, 0);
    TBitmapInfoHeader header = *GetImageHeader(image);
    header.biSize = sizeof header;
    const uint32_t paletteEntries = header.biBitCount <= 8 ? (1u << header.biBitCount) : 0;
    if (static_cast<int>(paletteEntries) > GetImagePaletteSize(image))
        return kBmpWriteFailed;
    const uint64_t pixelBytes = static_cast<uint64_t>(image->stride) * GetImageHeight(image);
    const uint64_t offset = kBmpFileHeaderSize + sizeof header + paletteEntries * sizeof(TRgbQuad);
    uint8_t fileHeader[kBmpFileHeaderSize] = {'B', 'M'};
    PutLe32(fileHeader + 2, static_cast<uint32_t>(offset + pixelBytes));
    PutLe32(fileHeader + 10, static_cast<uint32_t>(offset));
    platform::AtomicFile out(path);
    const bool ok = out.Open() && out.Write(fileHeader, sizeof fileHeader) &&
                    out.Write(&header, sizeof header) &&
                    out.Write(GetImagePalette(image), paletteEntries * sizeof(TRgbQuad)) &&
                    out.Write(image->bits, pixelBytes) && out.Commit();
    return ok ? kImageOk : kBmpWriteFailed;
}

TImageShell* LoadImageShell(const char* path, int* code) {
    if (code)
        *code = 0;
    if (TImageShell* shell = ReadBmpShell(path, code, false))
        return shell;
    return LoadTiff(path, code, false, false);
}

TImageShell* LoadImageShellBinary(const char* path, int* code, bool ask) {
    if (code)
        *code = 0;
    if (TImageShell* shell = ReadBmpShell(path, code, true))
        return shell;
    return LoadTiff(path, code, true, ask);
}

TImageShell* LoadTiffShellBinary(const char* path, bool ask) {
    return LoadTiff(path, nullptr, true, ask);
}

int LoadPageHandle(const char* path, int page, TImageHandle* handle) {
    if (!handle)
        return kImageNoMemory;
    *handle = NewImageHandle();
    if (!*handle)
        return kImageNoMemory;
    if (!path || !*path)
        return kImageOk;
    if (!FileExists(path))
        return kImageNoMemory;
    TTiffFile* tiff = OpenTiffForReading(path);
    if (!tiff)
        return kNotAnImage;
    int pages = 0;
    uint64_t bytes = 0;
    int rc = SurveyTiff(tiff, &pages, &bytes);
    if (rc == kImageOk && (page < 1 || page > pages))
        rc = kPageNotInFile;
    // Only the page asked for is decoded.
    TPageImage* image = nullptr;
    if (rc == kImageOk) {
        image = TIFFSetDirectory(tiff->tiff, static_cast<tdir_t>(page - 1)) ? ReadTiffPage(tiff, true, false)
                                                                            : nullptr;
        if (!image)
            rc = kNotAnImage;
    }
    CloseTiff(tiff);
    if (rc != kImageOk)
        return rc;
    **handle = image;
    NormalizeBinaryImage(*handle, nullptr);
    return kImageOk;
}

int CountImageFilePages(const char* path, int* count) {
    if (count)
        *count = 0;
    int code = 0;
    if (TImageShell* bmp = ReadBmpShell(path, &code, true)) {
        FreeImageShell(bmp);
        if (count)
            *count = 1;
        return kImageOk;
    }
    if (code == kFileCodeCompressedBmp)
        return kCompressedBmp;
    // A TIFF's pages are counted from its directories: none is decoded.
    TTiffFile* tiff = OpenTiffForReading(path);
    if (!tiff)
        return kImageNoMemory;
    int pages = 0;
    uint64_t bytes = 0;
    const int rc = SurveyTiff(tiff, &pages, &bytes);
    CloseTiff(tiff);
    if (rc != kImageOk)
        return rc;
    if (count)
        *count = pages;
    return kImageOk;
}

int SaveImageShell(const char* path, const TImageShell* shell, int code, const char* dateTime) {
    switch (code) {
    case kSaveTiffUncompressed:
    case kSaveTiffUncompressedAlt:
        return WriteTiffShellUncompressed(path, shell, dateTime);
    case kSaveTiffG4:
    case kSaveTiffG4Alt:
        return WriteTiffShellG4(path, shell, dateTime);
    case kSaveTiffPackBits:
    case kSaveTiffPackBitsAlt:
        return WriteTiffShellPackBits(path, shell, dateTime);
    case kSaveBmp:
        return WriteBmpFile(path, shell);
    default:
        return kImageBadKind;
    }
}

int SaveImage(const char* path, const TPageImage* image, int code) {
    if (!path || !image)
        return kImageNoMemory;
    // A save code names its format here as it does for a list, so a page loaded from a BMP or an
    // uncompressed TIFF is saved back in kind; codes without a format of their own write Group 4.
    switch (code) {
    case kSaveTiffUncompressed:
    case kSaveTiffUncompressedAlt:
        return WriteTiffUncompressed(path, image);
    case kSaveTiffPackBits:
    case kSaveTiffPackBitsAlt:
    case kSaveBmp: {
        TImageShell one{1, 1, nullptr};
        TPageImage* items[1] = {const_cast<TPageImage*>(image)};
        one.items = items;
        return SaveImageShell(path, &one, code);
    }
    default:
        return WriteTiffG4(path, image);
    }
}

int SaveImageArray(const char* path, const TPageImage* const* images, int count, int code,
                   const char* dateTime) {
    if (!path || !images)
        return kImageBadKind;
    TImageShell* shell = NewImageShell();
    if (!shell)
        return kImageNoMemory;
    for (int i = 0; i < count; ++i) {
        TPageImage* copy = NewImage();
        if (!copy) {
            FreeImageShell(shell);
            return kImageNoMemory;
        }
        const int rc = CopyImage(copy, images[i]);
        if (rc != kImageOk) {
            std::free(copy);
            FreeImageShell(shell);
            return rc;
        }
        if (!AppendPage(shell, copy)) {
            FreeImageShell(shell);
            return kImageNoMemory;
        }
    }
    const int rc = SaveImageShell(path, shell, code, dateTime);
    FreeImageShell(shell);
    return rc;
}

int CheckTiffPagesLoadable(const char* path) {
    TTiffFile* tiff = OpenTiffForReading(path);
    if (!tiff)
        return 0;
    int pages = 0;
    uint64_t bytes = 0, largest = 0;
    const int rc = SurveyTiff(tiff, &pages, &bytes, &largest);
    CloseTiff(tiff);
    if (rc != kImageOk)
        return 0;
    if (largest > kMaxImageBytes || bytes > kMaxLoadBytes) {
        ImageLibMessage("LoadTIFF", kMsgError, "Pages too large to load");
        return 0;
    }
    return pages;
}

} // namespace images
