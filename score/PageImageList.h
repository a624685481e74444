#pragma once
// The scanned page images a part was recognised from: for each layout page, the image file and the page
// inside it, loaded when the score is opened and kept as a one-bit image, handed out scaled for drawing.
// The files are decoded by the page-image library through a decoder the program installs at start. The
// bitmaps are handled in PageImageBitmap.cpp and reached from here only through that decoder, so a tool that
// reads scores and installs none does not load Qt's GUI library.
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPageImage;
class CZazReader;
class CZazWriter;

// Decodes one page of an image file into a one-bit image (palette entry 0 white, 1 black).
class IPageImageDecoder {
public:
    virtual ~IPageImageDecoder() = default;
    // False when the file cannot be decoded; `pagesInFile` is set whenever the file was read.
    virtual bool DecodePage(const std::string& path, int pageInFile, int& pagesInFile, QImage& page,
                            double& dotsPerInch) = 0;
    // Decodes the page of the file at `path` into `image`: false when it cannot be shown.
    virtual bool LoadPage(const std::string& path, CPageImage& image) = 0;
};

// A decoder whose pages become the image's bitmap as DecodePage gives them. Apart from the interface, so
// that code calling a decoder needs none of the bitmap code (nor its type information).
class CPageImageDecoder : public IPageImageDecoder {
public:
    bool LoadPage(const std::string& path, CPageImage& image) override;
};

// The program's decoder; null until the application installs one (page images then stay unloaded).
void SetPageImageDecoder(IPageImageDecoder* decoder);
IPageImageDecoder* GetPageImageDecoder();

class CPageImage {
public:
    static constexpr double kDefaultDotsPerInch = 300.0;
    // Below this the stated resolution is not trusted and the image is fitted to the page.
    static constexpr double kLowestTrustedDpi = 100.0;

    CPageImage(std::string path, int32_t pageInFile);

    // Loads the page; a file that is gone is looked for, by its name alone, in `fallbackFolder`.
    bool Load(const std::string& fallbackFolder);
    bool BuildBitmap(const QImage& image);
    // Takes what the decoder made of the page (`pagesInFile` whenever the file was read); the load result.
    bool SetDecoded(bool decoded, int pagesInFile, const QImage& page, double dotsPerInch);
    // The page scaled for a view whose scale turns n layout units into n x scale x 0.01 pixels; the
    // "Image not found" placeholder when the page is not loaded.
    QImage GetScaledBitmap(double scale, int32_t pageWidth, int32_t pageHeight) const;

    const std::string& Path() const { return path_; }
    int32_t PageInFile() const { return pageInFile_; }
    int32_t PagesInFile() const { return pagesInFile_; }
    double DotsPerInch() const { return dotsPerInch_; }
    bool IsLoaded() const { return loaded_; }

private:
    std::string path_;
    int32_t pageInFile_ = 0;
    int32_t pagesInFile_ = -1;
    double dotsPerInch_ = kDefaultDotsPerInch;
    // Held through a pointer: destroying it then needs nothing of the image library here.
    std::shared_ptr<const QImage> bitmap_;
    int32_t widthPixels_ = 0;
    int32_t heightPixels_ = 0;
    bool loaded_ = false;
};

// One row of the page-image list a dialog shows.
struct CPageImageRow {
    std::string path;
    int32_t page = 0; // counted from 1; 0 for an empty row
    int32_t pagesInFile = 0;
    int32_t tag = 0;
    int32_t index = 0;
};

class CPageImageList {
public:
    CPageImageList() = default;
    CPageImageList(const CPageImageList&) = delete;
    CPageImageList& operator=(const CPageImageList&) = delete;

    int GetCount() const { return static_cast<int>(entries_.size()); }
    const CPageImage* GetEntry(int index) const;
    // Grows the list to index + 1 and replaces the entry; an empty path leaves it empty. The load result
    // (true for an empty path).
    bool SetEntry(int index, const std::string& path, int32_t pageInFile, const std::string& fallbackFolder);
    QImage GetScaledBitmap(int index, double scale, int32_t pageWidth, int32_t pageHeight) const;
    bool AllLoaded() const;
    bool HasImages() const;
    void Append(CPageImageList& other);
    void ListRows(std::vector<CPageImageRow>& rows, int32_t tag) const;
    void ResizeSlots(std::vector<QImage>& bitmapSlots) const;

    void WriteZAZ(CZazWriter& writer) const;
    // Entries with a path are loaded; a file that is gone is looked for next to the ZAZ file.
    void ReadZAZ(CZazReader& reader);
    // The folder of the ZAZ file a reader reads, with its separator; empty without a path.
    static std::string FolderOf(const std::string& zazPath);

private:
    std::vector<std::unique_ptr<CPageImage>> entries_;
};
