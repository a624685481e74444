// Pagination: a part's systems into lines, and lines onto pages.
#include "score/DeferredSpanLayout.h"
#include "score/PageLayout.h"
#include "score/PaginationStop.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

#include <algorithm>

namespace {

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Usable width of a format, never below 1 so that a damaged format cannot make every line "full".
int64_t UsableWidth(const CPageFormat& f) {
    return std::max<int64_t>(int64_t(f.width) - f.rightMargin - f.leftMargin, 1);
}

thread_local bool tSpanLayoutDeferred = false;
thread_local int tPaginationStop = -1;

} // namespace

CDeferredSpanLayout::CDeferredSpanLayout() : outer_(tSpanLayoutDeferred) {
    tSpanLayoutDeferred = true;
}

CDeferredSpanLayout::~CDeferredSpanLayout() {
    tSpanLayoutDeferred = outer_;
}

bool CDeferredSpanLayout::IsActive() {
    return tSpanLayoutDeferred;
}

CPaginationStop::CPaginationStop(int systemIndex) : outer_(tPaginationStop) {
    tPaginationStop = systemIndex;
}

CPaginationStop::~CPaginationStop() {
    tPaginationStop = outer_;
}

int CPaginationStop::Current() {
    return tPaginationStop;
}

void CSystemManager::Paginate(std::vector<std::unique_ptr<CPageLayout>>& pages, CPageFormatList& formats,
                              bool endless) {
    const size_t oldCount = pages.size();
    pages.clear();
    pages.reserve(oldCount + 1);
    CScore* score = part_ ? part_->GetScore() : nullptr;
    CLayoutPools pools;
    CStaffLabelPool* labels = nullptr;
    if (score) {
        pools = score->LayoutPools();
        labels = &score->StaffLabels();
    }

    int64_t total = 0;
    for (const auto& s : systems_)
        total += s->GetLaidOutLayoutWidth();
    if (!systems_.empty())
        total += int64_t(systems_.front()->GetFavSysParam(1)) + systems_.front()->GetFavSysParam(2);

    formats.ResetCursor();
    CPageFormat format = formats.NextPageFormat();
    if (endless)
        format.width = ClampToInt32(total + format.leftMargin + format.rightMargin);
    int64_t usable = UsableWidth(format);

    pages.push_back(std::make_unique<CPageLayout>(format, 0, part_));
    CPageLayout* page = pages.back().get();
    if (part_ && part_->GetParam(CPart::kParamShowTitle))
        page->SetTitleSpace(CPageLayout::kTitleSpace);
    if (part_ && part_->GetParam(CPart::kParamShowComposer))
        page->SetComposerSpace(CPageLayout::kComposerSpace);

    std::vector<CSystemBlock*> lines;
    lines.reserve(systems_.size());
    std::unique_ptr<CSystemBlock> open;
    const size_t n = systems_.size();
    const int stopAfter = CPaginationStop::Current();
    for (size_t i = 0; i < n; ++i) {
        CSystem* s = systems_[i].get();
        if (!open) {
            open = std::make_unique<CSystemBlock>(labels);
            lines.push_back(open.get());
        }
        open->AddSystem(s);
        const int64_t used = int64_t(open->GetLeftIndent()) + open->GetRightIndent() + open->GetTotalWidth();
        const CSystem* next = i + 1 < n ? systems_[i + 1].get() : nullptr;
        auto complete = [&](bool allowEndless) {
            if (!next)
                return true;
            const bool fits = used + next->GetJoinedWidth() <= usable || next->IsJoinedToPrevious();
            const bool noBreak = !next->StartsNewPage() || (allowEndless && endless);
            return !(fits && noBreak);
        };
        if (!complete(true))
            continue;
        if (!page->TryAddBlock(open, pools)) {
            format = formats.NextPageFormat();
            pages.push_back(std::make_unique<CPageLayout>(format, static_cast<int32_t>(pages.size()), part_));
            page = pages.back().get();
            usable = UsableWidth(format);
            // The line is examined again against the new page's width: a wider page may take more systems.
            if (complete(false))
                page->TryAddBlock(open, pools);
        }
        if (!open && stopAfter >= 0 && i >= size_t(stopAfter))
            break;
    }
    if (open) // only when the last system's line was left open, which the rules above never do
        page->TryAddBlock(open, pools);
    if (endless)
        page->FitHeightToContent();

    if (!CDeferredSpanLayout::IsActive()) {
        for (const auto& staff : staves_)
            staff->RebuildSpanSegments();
        for (const auto& staff : staves_)
            staff->UpdateSpanSegments();
    }
    for (CSystemBlock* line : lines) {
        line->ComputeHeader();
        line->ComputeTrailer();
    }
    if (part_) {
        part_->BumpLayoutCounter();
        if (score)
            score->RebuildPageList();
    }
}
