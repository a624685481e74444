/*
 * Builds the report text shown after a run and holds the rows that tie score pages to image files.
 * The report fills string-table templates from the eight statistics fields, and the overload with
 * lines extends the plain one. The image list owns its rows and hands out plain pointers to them.
 */
#include "recognition/control/RecogReport.h"

#include "platform/StringTable.h"

#include <cstdio>

namespace {

constexpr unsigned kIdsSystemsFound = 63032;   // systems, pages
constexpr unsigned kIdsLargestOne = 63033;     // staves, page
constexpr unsigned kIdsLargestSeveral = 63034; // staves, count
constexpr unsigned kIdsSmallestOne = 63035;
constexpr unsigned kIdsSmallestSeveral = 63036;

// The string-table text `id` with two integers in its "%i" fields.
std::string FormatTwo(unsigned id, int a, int b) {
    const std::string format = platform::LoadString(id);
    std::string out;
    int values[2] = {a, b};
    int used = 0;
    // One pass over the template, so inserted digits are not scanned again and a third "%i" would
    // stay as it stands.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'i' && used < 2) {
            out += std::to_string(values[used++]);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

namespace recognition {

std::string FormatRecogReport(const TRecogStatisticsFields& s) {
    std::string text = FormatTwo(kIdsSystemsFound, s[0], s[1]);
    // A single largest system is shown with its page, several with their number: fields 2 to 4
    // holding 5, 1, 7 pass 5 and 7, while 5, 3, 7 pass 5 and 3.
    text += s[3] == 1 ? FormatTwo(kIdsLargestOne, s[2], s[4]) : FormatTwo(kIdsLargestSeveral, s[2], s[3]);
    text += s[6] == 1 ? FormatTwo(kIdsSmallestOne, s[5], s[7]) : FormatTwo(kIdsSmallestSeveral, s[5], s[6]);
    return text;
}

std::string FormatRecogReport(const TRecogStatisticsFields& s, const std::vector<std::string>& lines) {
    std::string text = FormatRecogReport(s);
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace recognition

std::string CImgItem::AssociationText() const {
    if (pageCount <= 0)
        return {};
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pageCount > 1)
        name += ", p. " + std::to_string(page);
    return name;
}

CImgItem* CImgList::AddItem(const std::string& path, int page, int pageCount, int part, int pageIndex) {
    auto item = std::make_unique<CImgItem>();
    item->path = path;
    item->page = page;
    item->pageCount = pageCount;
    item->part = part;
    item->pageIndex = pageIndex;
    // The row lives on the heap, so the returned pointer survives later growth of the vector.
    items_.push_back(std::move(item));
    return items_.back().get();
}

CImgItem* CImgList::GetAt(int i) const {
    return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)].get() : nullptr;
}
