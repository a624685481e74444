/*
 * Turns plain descriptions of a page into image files on disk and reads files back as bytes.
 * WriteTestTiff takes a list of TiffPage and writes one TIFF directory for each, with
 * ScanlineBytes giving the row size. A BMP goes in two steps: MakeBmp lays the file out in memory,
 * and WriteBytes stores the result, so a test can alter the bytes in between. The functions share
 * no state, and the writers report failure by returning false.
 */
#pragma once
// Small page files written by the tests themselves: TIFF pages with chosen tags through libtiff, and BMP
// files assembled byte by byte.
#include <cstdint>
#include <cstdio>
#include <string>
#include <tiffio.h>
#include <vector>

namespace bvtest {

struct TiffPage {
    uint32_t width = 16;
    uint32_t height = 4;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = 0; // 0: tag left out
    float xResolution = 0;    // 0: tags left out
    float yResolution = 0;
    uint16_t resolutionUnit = 0; // 0: tag left out
    std::vector<uint8_t> rows;   // scanlines from the top, packed as the file stores them
};

// Rounds a row's bits up to whole bytes: 16 pixels of 1 bit give (16 + 7) / 8 = 2, and 3 pixels of
// three 8-bit samples give (72 + 7) / 8 = 9.
inline size_t ScanlineBytes(const TiffPage& p) { return (p.width * p.bitsPerSample * p.samplesPerPixel + 7) / 8; }

inline bool WriteTestTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    bool ok = true;
    for (const TiffPage& p : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
        if (p.orientation)
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, p.orientation);
        // The vertical resolution goes out only together with a horizontal one; yResolution alone
        // leaves both tags out.
        if (p.xResolution > 0) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, p.xResolution);
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, p.yResolution);
        }
        if (p.resolutionUnit)
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
        const size_t bytes = ScanlineBytes(p);
        std::vector<uint8_t> row(bytes);
        // Bytes beyond the end of p.rows become 0, so a page may give just its first rows, or
        // none.
        for (uint32_t y = 0; y < p.height && ok; ++y) {
            for (size_t i = 0; i < bytes; ++i)
                row[i] = y * bytes + i < p.rows.size() ? p.rows[y * bytes + i] : 0;
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
        }
        // Closes this page's directory, so that the next pass sets its tags on a new one.
        ok = ok && TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return ok;
}

// A BMP file: 14-byte file header, 40-byte information header, palette, rows as given (already padded).
struct BmpSpec {
    int32_t width = 8;
    int32_t height = 2; // negative: top-down
    uint16_t bitCount = 1;
    uint32_t compression = 0;
    int32_t pelsPerMeter = 11811;
    std::vector<uint8_t> palette; // 4 bytes per entry: blue, green, red, 0
    std::vector<uint8_t> rows;
};

inline std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    std::vector<uint8_t> out;
    auto put16 = [&out](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The pixel rows start after both headers and the palette: with two palette entries at 14 + 40
    // + 8 = 62.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(s.palette.size());
    out.push_back('B');
    out.push_back('M');
    put32(offset + static_cast<uint32_t>(s.rows.size()));
    put32(0);
    put32(offset);
    put32(40);
    put32(static_cast<uint32_t>(s.width));
    // The cast keeps the two's complement bits, so a negative, top-down height reaches the file
    // with its sign.
    put32(static_cast<uint32_t>(s.height));
    put16(1);
    put16(s.bitCount);
    put32(s.compression);
    put32(static_cast<uint32_t>(s.rows.size()));
    put32(static_cast<uint32_t>(s.pelsPerMeter));
    put32(static_cast<uint32_t>(s.pelsPerMeter));
    put32(static_cast<uint32_t>(s.palette.size() / 4));
    put32(0);
    out.insert(out.end(), s.palette.begin(), s.palette.end());
    out.insert(out.end(), s.rows.begin(), s.rows.end());
    return out;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a short write too, and a failed flush
    // counts as failure.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened and an empty file both give an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace bvtest
