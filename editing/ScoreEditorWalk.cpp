// The walk of the position dialogs (System Manager, spacing): the current page and line move to the
// neighbouring part, page or line, the editor re-reads its position from the layout and the view scrolls
// the line into view.
#include "editing/ScoreEditor.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"

#include <climits>

namespace {

struct PartPages {
    int first = 0; // score page index of the part's first page
    int last = -1; // and of its last one
};

// The score pages of the part shown on `pageIndex`.
PartPages PagesOfPart(const CScore& score, int pageIndex) {
    const CPageLayout* page = score.GetPage(pageIndex);
    const CPart* part = page ? page->GetPart() : nullptr;
    PartPages pages{pageIndex, pageIndex};
    while (pages.first > 0 && score.GetPage(pages.first - 1) &&
           score.GetPage(pages.first - 1)->GetPart() == part)
        --pages.first;
    while (pages.last + 1 < score.GetPageCount() && score.GetPage(pages.last + 1) &&
           score.GetPage(pages.last + 1)->GetPart() == part)
        ++pages.last;
    return pages;
}

} // namespace

bool CScoreEditor::CanGoPrevPart() {
    return EnsureSynced() && partIndex_ > 0;
}

bool CScoreEditor::CanGoNextPart() {
    return EnsureSynced() && partIndex_ + 1 < score_->GetPartCount();
}

bool CScoreEditor::CanGoPrevPage() {
    return CanGoPrevPart() || (EnsureSynced() && PagesOfPart(*score_, pageIndex_).first < pageIndex_);
}

bool CScoreEditor::CanGoNextPage() {
    return CanGoNextPart() || (EnsureSynced() && PagesOfPart(*score_, pageIndex_).last > pageIndex_);
}

bool CScoreEditor::CanGoPrevSystem() {
    return CanGoPrevPage() || (EnsureSynced() && blockIndex_ > 0);
}

bool CScoreEditor::CanGoNextSystem() {
    if (CanGoNextPage())
        return true;
    const CPageLayout* page = EnsureSynced() ? score_->GetPage(pageIndex_) : nullptr;
    return page && blockIndex_ + 1 < static_cast<int>(page->Blocks().size());
}

void CScoreEditor::GoPrevPart() {
    // Nothing at the score's ends.
    if (!CanGoPrevPart())
        return;
    pageIndex_ = PagesOfPart(*score_, pageIndex_).first - 1;
    blockIndex_ = 0;
    ShowMovedPosition();
}

void CScoreEditor::GoNextPart() {
    // Nothing at the score's ends.
    if (!CanGoNextPart())
        return;
    pageIndex_ = PagesOfPart(*score_, pageIndex_).last + 1;
    blockIndex_ = 0;
    ShowMovedPosition();
}

void CScoreEditor::GoPrevPage() {
    // Nothing at the score's ends.
    if (!CanGoPrevPage())
        return;
    --pageIndex_;
    blockIndex_ = 0;
    ShowMovedPosition();
}

void CScoreEditor::GoNextPage() {
    // Nothing at the score's ends.
    if (!CanGoNextPage())
        return;
    ++pageIndex_;
    blockIndex_ = 0;
    ShowMovedPosition();
}

void CScoreEditor::GoPrevSystem() {
    // Nothing at the score's ends.
    if (!CanGoPrevSystem())
        return;
    if (blockIndex_ > 0) {
        --blockIndex_;
    } else {
        --pageIndex_;
        // The re-sync clamps this to the previous page's last line.
        blockIndex_ = INT_MAX;
    }
    ShowMovedPosition();
}

void CScoreEditor::GoNextSystem() {
    // Nothing at the score's ends.
    if (!CanGoNextSystem())
        return;
    const CPageLayout* page = score_->GetPage(pageIndex_);
    if (page && blockIndex_ + 1 < static_cast<int>(page->Blocks().size())) {
        ++blockIndex_;
    } else {
        ++pageIndex_;
        blockIndex_ = 0;
    }
    ShowMovedPosition();
}

void CScoreEditor::RedrawView() {
    Refresh();
    InvalidateView();
}
