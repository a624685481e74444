#pragma once
// What the dialogs after a recognition show: the report of a run's statistics, and the rows that tie a
// score's pages to page images.
#include "recognition/control/RecogRun.h"

#include <memory>
#include <string>
#include <vector>

namespace recognition {

// The "System Report" text: systems and pages, then the largest and the smallest system.
std::string FormatRecogReport(const TRecogStatisticsFields& statistics);
// The same, followed by the run's page lines (CRecogContext::ReportLines): a page that failed is named
// with its reason.
std::string FormatRecogReport(const TRecogStatisticsFields& statistics,
                              const std::vector<std::string>& lines);

} // namespace recognition

// One score page and the page image tied to it (page count 0: none).
struct CImgItem {
    std::string path;
    int page = 0;      // in the file, from 1
    int pageCount = 0; // pages of the file
    int part = 0;
    int pageIndex = 0;
    // The file name, with ", p. N" when the file has several pages; empty without an image.
    std::string AssociationText() const;
};

class CImgList {
public:
    CImgItem* AddItem(const std::string& path, int page, int pageCount, int part, int pageIndex);
    int GetCount() const { return static_cast<int>(items_.size()); }
    CImgItem* GetAt(int i) const;

private:
    std::vector<std::unique_ptr<CImgItem>> items_;
};
