// The layout pages of a part: pagination over its formats, and the page look-ups and passes.
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/SystemManager.h"

// Keeps a part's pages in step with its system manager: pagination fills pages_ and then stores
// the manager's structure stamp, and the layout counts as current only while that stamp still
// matches. The look-ups walk pages_ in order and answer null when nothing fits; the passes hand
// their argument to each page in turn.
void CPart::Paginate(bool endless) {
    if (!systemManager_)
        return;
    systemManager_->Paginate(pages_, pageFormats_, endless);
    pagedStamp_ = systemManager_->GetStructureStamp();
}

bool CPart::IsLayoutCurrent() const {
    // Without a manager or pages the answer is false, whatever the stamp says.
    return systemManager_ && !pages_.empty() && pagedStamp_ == systemManager_->GetStructureStamp();
}

CPageLayout* CPart::GetPage(int i) const {
    return i >= 0 && i < GetPageCount() ? pages_[static_cast<size_t>(i)].get() : nullptr;
}

CPageLayout* CPart::GetPreviousPage(const CPageLayout* page) const {
    // Starts at 1 because the first page has no predecessor.
    for (size_t i = 1; i < pages_.size(); ++i)
        if (pages_[i].get() == page)
            return pages_[i - 1].get();
    return nullptr;
}

CPageLayout* CPart::GetNextPage(const CPageLayout* page) const {
    // Written as i + 1 < size() because size() - 1 would wrap to a huge bound when there are no
    // pages.
    for (size_t i = 0; i + 1 < pages_.size(); ++i)
        if (pages_[i].get() == page)
            return pages_[i + 1].get();
    return nullptr;
}

void CPart::CollectPages(std::vector<CPageLayout*>& pages) const {
    for (const auto& p : pages_)
        pages.push_back(p.get());
}

CSystemBlock* CPart::FindBlockOfSystemIndex(int systemIndex) const {
    for (const auto& p : pages_)
        if (CSystemBlock* b = p->FindBlockOfSystemIndex(systemIndex))
            return b;
    return nullptr;
}

CSystemBlock* CPart::FindBlockOfSystem(const CSystem* system) const {
    for (const auto& p : pages_)
        if (CSystemBlock* b = p->FindBlockOfSystem(system))
            return b;
    return nullptr;
}

void CPart::ArrangePages(IPageArrangement& arrangement) {
    for (const auto& p : pages_)
        p->Arrange(arrangement);
}

void CPart::CopyParamsFromFollowingAll(COperationRecorder& recorder) {
    for (const auto& p : pages_)
        p->CopyParamsFromFollowingAll(recorder);
}
