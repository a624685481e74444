// Pagination: a part's systems into lines, and lines onto pages.
#include "notation/BarlineChunk.h"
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

using SystemList = std::vector<std::unique_ptr<CSystem>>;
using PageList = std::vector<std::unique_ptr<CPageLayout>>;

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Usable width of a format, never below 1 so that a damaged format cannot make every line "full".
int64_t UsableWidth(const CPageFormat& f) {
    return std::max<int64_t>(int64_t(f.width) - f.rightMargin - f.leftMargin, 1);
}

thread_local CPaginationStop* tPaginationStop = nullptr;

// One pagination: the page being filled, the line being built, and every line begun.
struct TPaginationPass {
    TPaginationPass(PageList& pages, CPageFormatList& formats, CPart* part, bool endless)
        : pages(pages), formats(formats), part(part), endless(endless) {}

    PageList& pages;
    CPageFormatList& formats;
    CPart* part = nullptr;
    bool endless = false;
    CLayoutPools pools;
    CStaffLabelPool* labels = nullptr;
    CPageFormat format;
    int64_t usable = 1;
    CPageLayout* page = nullptr;
    std::unique_ptr<CSystemBlock> open;
    // Systems of the line last opened: the next line most often takes as many.
    size_t lastLineSystems = 0;
    // The steps' marks, or null when this pagination keeps none.
    std::vector<CPaginationStop::TLineMark>* marks = nullptr;
};

// Every system's width side by side, with the first system's indents: the width of an endless page.
int64_t TotalWidth(const SystemList& systems) {
    int64_t total = 0;
    for (const auto& s : systems)
        total += s->GetLaidOutLayoutWidth();
    if (!systems.empty())
        total += int64_t(systems.front()->GetFavSysParam(1)) + systems.front()->GetFavSysParam(2);
    return total;
}

void StartFirstPage(TPaginationPass& pass, const SystemList& systems) {
    const size_t oldCount = pass.pages.size();
    pass.pages.clear();
    pass.pages.reserve(oldCount + 1);
    pass.formats.ResetCursor();
    pass.format = pass.formats.NextPageFormat();
    if (pass.endless)
        pass.format.width =
            ClampToInt32(TotalWidth(systems) + pass.format.leftMargin + pass.format.rightMargin);
    pass.usable = UsableWidth(pass.format);
    pass.pages.push_back(std::make_unique<CPageLayout>(pass.format, 0, pass.part));
    pass.page = pass.pages.back().get();
    if (pass.part && pass.part->GetParam(CPart::kParamShowTitle))
        pass.page->SetTitleSpace(CPageLayout::kTitleSpace);
    if (pass.part && pass.part->GetParam(CPart::kParamShowComposer))
        pass.page->SetComposerSpace(CPageLayout::kComposerSpace);
}

// The pages as they were when the marked line began: the ones after its page go, and its page loses the
// lines from it on. False when the pages no longer hold that much.
bool ReturnToLine(TPaginationPass& pass, const CPaginationStop::TLineMark& mark) {
    if (mark.pageCount == 0 || pass.pages.size() < mark.pageCount ||
        pass.pages[mark.pageCount - 1]->Blocks().size() < mark.blockCount)
        return false;
    pass.pages.resize(mark.pageCount);
    pass.page = pass.pages.back().get();
    pass.page->DropBlocksFrom(mark.blockCount, mark.usedHeight);
    pass.formats.ResetCursor();
    for (size_t k = 0; k < mark.pageCount; ++k)
        pass.format = pass.formats.NextPageFormat();
    pass.usable = UsableWidth(pass.format);
    return true;
}

// The system this pagination starts at: the first line that read a system changed since the steps' last
// pagination, or the first system on a fresh first page.
size_t StartPass(TPaginationPass& pass, const SystemList& systems, CPaginationStop* steps) {
    if (!steps || pass.endless) { // an endless page is as wide as every system: any change moves every line
        StartFirstPage(pass, systems);
        return 0;
    }
    pass.marks = &steps->Marks();
    const int redo = steps->FirstLineToRedo(&pass.pages, systems.size());
    steps->Record(&pass.pages, systems.size());
    if (redo > 0 && ReturnToLine(pass, (*pass.marks)[size_t(redo)])) {
        const size_t first = (*pass.marks)[size_t(redo)].firstSystem;
        pass.marks->resize(size_t(redo));
        return first;
    }
    pass.marks->clear();
    StartFirstPage(pass, systems);
    return 0;
}

void OpenLine(TPaginationPass& pass, size_t system) {
    pass.open = std::make_unique<CSystemBlock>(pass.labels);
    pass.open->ReserveSystems(pass.lastLineSystems);
    if (pass.marks)
        pass.marks->push_back(
            {system, INT_MAX, pass.pages.size(), pass.page->Blocks().size(), pass.page->GetUsedHeight()});
}

// True when the open line ends before `next` (null after the last system): it does not fit, or a page break
// comes (which an endless page ignores where `allowEndless`).
bool LineEnds(const TPaginationPass& pass, const CSystem* next, bool allowEndless) {
    if (!next)
        return true;
    const CSystemBlock& open = *pass.open;
    const int64_t used = int64_t(open.GetLeftIndent()) + open.GetRightIndent() + open.GetTotalWidth();
    const bool fits = used + next->GetJoinedWidth() <= pass.usable || next->IsJoinedToPrevious();
    const bool noBreak = !next->StartsNewPage() || (allowEndless && pass.endless);
    return !(fits && noBreak);
}

// Puts the ended line on the page, or on a new page when it does not fit there.
void PlaceLine(TPaginationPass& pass, const CSystem* next) {
    if (pass.page->TryAddBlock(pass.open, pass.pools))
        return;
    pass.format = pass.formats.NextPageFormat();
    pass.pages.push_back(
        std::make_unique<CPageLayout>(pass.format, static_cast<int32_t>(pass.pages.size()), pass.part));
    pass.page = pass.pages.back().get();
    pass.usable = UsableWidth(pass.format);
    // The line is examined again against the new page's width: a wider page may take more systems.
    if (LineEnds(pass, next, false))
        pass.page->TryAddBlock(pass.open, pass.pools);
}

// The last system a break after `system` reads: the next one, and any joined on after it (then any system).
int LastSystemRead(size_t system, const CSystem* next) {
    if (!next)
        return int(system);
    const CBarlineChunk* end = next->GetEndBarline();
    return end && end->GetBreakMode() == CBarlineChunk::kBreakNever ? INT_MAX : int(system) + 1;
}

// Notes on the placed line's mark the last system its break, or any break before it, read.
void MarkLineRead(TPaginationPass& pass, size_t system, const CSystem* next) {
    if (!pass.marks || pass.marks->empty())
        return;
    auto& marks = *pass.marks;
    int read = LastSystemRead(system, next);
    if (marks.size() > 1)
        read = std::max(read, marks[marks.size() - 2].lastSystemRead);
    marks.back().lastSystemRead = read;
}

// True when the steps' stop system is on a placed line: the pages after it are left out.
bool StopsAfter(const CPaginationStop* steps, size_t system) {
    return steps && steps->GetStopAfter() >= 0 && system >= size_t(steps->GetStopAfter());
}

void PlaceLines(TPaginationPass& pass, const SystemList& systems, size_t first,
                const CPaginationStop* steps) {
    const size_t n = systems.size();
    for (size_t i = first; i < n; ++i) {
        if (!pass.open)
            OpenLine(pass, i);
        pass.open->AddSystem(systems[i].get());
        pass.lastLineSystems = pass.open->Entries().size();
        const CSystem* next = i + 1 < n ? systems[i + 1].get() : nullptr;
        if (!LineEnds(pass, next, true))
            continue;
        PlaceLine(pass, next);
        if (pass.open)
            continue;
        MarkLineRead(pass, i, next);
        if (StopsAfter(steps, i))
            break;
    }
    if (pass.open) // only when the last system's line was left open, which the rules above never do
        pass.page->TryAddBlock(pass.open, pass.pools);
}

} // namespace

CPaginationStop::CPaginationStop(int systemIndex) : outer_(tPaginationStop), stopAfter_(systemIndex) {
    tPaginationStop = this;
}

CPaginationStop::~CPaginationStop() {
    tPaginationStop = outer_;
}

CPaginationStop* CPaginationStop::Current() {
    return tPaginationStop;
}

void CPaginationStop::Changed(int systemIndex) {
    changedFrom_ = std::min(changedFrom_, systemIndex);
}

int CPaginationStop::FirstLineToRedo(const void* pages, size_t systemCount) const {
    if (pages != pages_ || systemCount != systemCount_ || marks_.empty())
        return -1;
    // The first line that read a changed system (the reads only grow from line to line); the last line at
    // the latest, as where it ended was not kept.
    size_t k = marks_.size() - 1;
    while (k > 0 && marks_[k - 1].lastSystemRead >= changedFrom_)
        --k;
    return int(k);
}

void CPaginationStop::Record(const void* pages, size_t systemCount) {
    pages_ = pages;
    systemCount_ = systemCount;
    changedFrom_ = INT_MAX;
}

void CSystemManager::Paginate(PageList& pages, CPageFormatList& formats, bool endless) {
    TPaginationPass pass(pages, formats, part_, endless);
    CScore* score = part_ ? part_->GetScore() : nullptr;
    if (score) {
        pass.pools = score->LayoutPools();
        pass.labels = &score->StaffLabels();
    }
    CPaginationStop* steps = CPaginationStop::Current();
    PlaceLines(pass, systems_, StartPass(pass, systems_, steps), steps);
    if (endless)
        pass.page->FitHeightToContent();

    if (!CDeferredSpanLayout::IsActive()) {
        // Each span laid out just after its rebuild, while its stems and measures are still in the cache.
        for (const auto& staff : staves_)
            staff->RebuildAndLayoutSpanSegments();
    }
    if (part_) {
        part_->BumpLayoutCounter();
        if (score)
            score->RebuildPageList();
    }
}
