/*
 * Builds the list of pages a recognition run works through and loads their images on demand.
 * MakeJobForFile puts a group entry first, then one entry per page. First and Next walk the
 * entries through one cursor held in the list, so two walks over the same list disturb each other.
 * MeasurePages leaves that cursor alone and passes over groups and pages it cannot load or
 * measure.
 */
#include "recognition/control/RecogList.h"

#include "images/ImageFiles.h"
#include "images/ImageOps.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kLowestDpi = 100;
constexpr int kHighestDpi = 1200;
} // namespace

// page_ is declared before group_, so the test reads the parameter before it is moved from.
CRecogItem::CRecogItem(std::string path, int page, std::unique_ptr<CRecogList> group)
    : path_(std::move(path)), page_(group ? 0 : page), group_(std::move(group)) {}

CRecogItem::~CRecogItem() = default;

images::TPageImage* CRecogItem::GetImage() {
    if (IsGroup())
        return nullptr;
    if (!gear_.Image() && gear_.LoadPage(path_.c_str(), page_, false) != 0)
        return nullptr;
    return gear_.Image();
}

CRecogList::CRecogList() = default;
CRecogList::~CRecogList() = default;

void CRecogList::Append(std::unique_ptr<CRecogItem> item) {
    if (item)
        items_.push_back(std::move(item));
}

CRecogItem* CRecogList::GetAt(int i) const {
    return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)].get() : nullptr;
}

CRecogItem* CRecogList::First() {
    next_ = 0;
    return Next();
}

CRecogItem* CRecogList::Next() {
    if (next_ >= items_.size())
        return nullptr;
    return items_[next_++].get();
}

void CRecogList::MeasurePages() {
    for (const auto& item : items_) {
        if (item->IsGroup())
            continue;
        const images::TPageImage* image = item->GetImage();
        if (!image)
            continue;
        const images::TBitmapInfoHeader* header = images::GetImageHeader(image);
        if (!header)
            continue;
        const int xDpi = recognition::DpiFromPelsPerMeter(header->biXPelsPerMeter);
        const int yDpi = recognition::DpiFromPelsPerMeter(header->biYPelsPerMeter);
        if (!recognition::IsUsableDpi(xDpi) || !recognition::IsUsableDpi(yDpi))
            continue;
        // Width and height grow separately, so they may come from different pages; 2550 pixels at
        // 300 dpi give 8.5 inches.
        paperWidth_ = std::max(paperWidth_, static_cast<double>(header->biWidth) / xDpi);
        paperHeight_ = std::max(paperHeight_, static_cast<double>(std::abs(header->biHeight)) / yDpi);
    }
}

namespace recognition {

int DpiFromPelsPerMeter(int32_t pelsPerMeter) {
    // Rounding matters: 11811 pixels per metre come to 299.9994, which truncation would turn into
    // 299.
    return static_cast<int>(std::lround(pelsPerMeter * kMetresPerInch));
}

bool IsUsableDpi(int dpi) {
    return dpi >= kLowestDpi && dpi <= kHighestDpi;
}

std::string GroupNameOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name is ignored; "a/op.1.tif"
    // gives "op.1".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::unique_ptr<CRecogList> MakeJobForFile(const std::string& path) {
    auto list = std::make_unique<CRecogList>();
    list->Append(std::make_unique<CRecogItem>(GroupNameOfPath(path), 0, std::make_unique<CRecogList>()));
    int count = 0;
    if (images::CountImageFilePages(path.c_str(), &count) == 0)
        for (int page = 1; page <= count; ++page)
            list->Append(std::make_unique<CRecogItem>(path, page));
    return list;
}

} // namespace recognition
