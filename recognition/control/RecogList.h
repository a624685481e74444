#pragma once
// The job of a recognition run: a list of entries, each a page of an image file or a group. A group entry
// (a name, no page) makes the page after it start a new part of the score. Every page entry loads its
// image on demand and keeps it until the run releases it or the entry goes.
#include "images/Gear.h"

#include <memory>
#include <string>
#include <vector>

class CRecogList;

class CRecogItem {
public:
    // `group` present makes this a group entry (page 0).
    CRecogItem(std::string path, int page, std::unique_ptr<CRecogList> group = nullptr);
    ~CRecogItem();
    CRecogItem(const CRecogItem&) = delete;
    CRecogItem& operator=(const CRecogItem&) = delete;

    const std::string& Path() const { return path_; }
    int Page() const { return page_; }
    bool IsGroup() const { return group_ != nullptr; }
    CRecogList* Group() const { return group_.get(); }
    // The loaded page image; loads the entry's page of its file when none is loaded. Null when it cannot
    // be loaded (and always for a group entry).
    images::TPageImage* GetImage();
    // The image if it is loaded, without loading it.
    images::TPageImage* LoadedImage() const { return gear_.Image(); }
    bool IsLoaded() const { return gear_.Image() != nullptr; }
    images::CGear& Gear() { return gear_; }
    void ReleaseImage() { gear_.ReleaseImages(); }

private:
    std::string path_;
    int page_ = 0;
    std::unique_ptr<CRecogList> group_;
    images::CGear gear_;
};

class CRecogList {
public:
    CRecogList();
    ~CRecogList();
    CRecogList(const CRecogList&) = delete;
    CRecogList& operator=(const CRecogList&) = delete;

    void Append(std::unique_ptr<CRecogItem> item);
    int GetCount() const { return static_cast<int>(items_.size()); }
    CRecogItem* GetAt(int i) const;
    bool IsEmpty() const { return items_.empty(); }

    // Iteration: First rewinds and gives the first entry; Next gives the entry after the current one.
    CRecogItem* First();
    CRecogItem* Next();
    void Rewind() { next_ = 0; }

    // The largest page width and height (inches) of the measured pages; 0 before measuring.
    double PaperWidth() const { return paperWidth_; }
    double PaperHeight() const { return paperHeight_; }
    void SetPaperSize(double width, double height) {
        paperWidth_ = width;
        paperHeight_ = height;
    }
    // Loads every page entry's image (failures leave the entry without one) and takes the largest page
    // size over the pages whose resolution is 100 to 1200 dpi. The images stay loaded.
    void MeasurePages();

private:
    std::vector<std::unique_ptr<CRecogItem>> items_;
    size_t next_ = 0;
    double paperWidth_ = 0;
    double paperHeight_ = 0;
};

namespace recognition {

// Pixels per metre as dots per inch, rounded.
int DpiFromPelsPerMeter(int32_t pelsPerMeter);
// Whether a page of that resolution can be measured and recognised without asking (100 to 1200 dpi).
bool IsUsableDpi(int dpi);
// The group name of an image file: its file name without folder and extension.
std::string GroupNameOfPath(const std::string& path);
// A job of one file: the group entry, then one entry per page of the file (none when its pages cannot be
// counted).
std::unique_ptr<CRecogList> MakeJobForFile(const std::string& path);

} // namespace recognition
