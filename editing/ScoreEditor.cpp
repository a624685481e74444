#include "editing/ScoreEditor.h"

#include "platform/QtDeviceContext.h"
#include "render/ScoreRuler.h"
#include "score/Score.h"

#include <algorithm>
#include <cstring>

CScoreEditor::CScoreEditor(CScore* score, COperationRecorder* recorder, IScoreEditorView* view)
    : score_(score), recorder_(recorder), view_(view), dc_(score ? &score->TextStyles() : nullptr) {
    if (view_)
        dc_.SetDocument(view_->GetDocumentPrefs());
}

CScoreEditor::~CScoreEditor() = default;

bool CScoreEditor::SyncWithScore() {
    // TODO: the current page, line and row and the page arrangement come from the score's layout pages.
    return false;
}

bool CScoreEditor::EnsureSynced() {
    return score_ && score_->GetLayoutCounter() == layoutSnapshot_ ? true : SyncWithScore();
}

void CScoreEditor::SetZoom(double zoom) {
    dc_.zoom = zoom;
    layoutSnapshot_ = 0;
    Refresh();
}

void CScoreEditor::Refresh() {
    pictures_.clear();
}

int CScoreEditor::GetPageSlotCount() {
    return 0;
}

platform::Rect CScoreEditor::GetPageRect(int) {
    return {};
}

void CScoreEditor::DrawPage(platform::DeviceContext&, int) {
    // TODO: the laid-out page draws itself here (its systems, staves and notation) once page drawing exists.
}

const CScoreEditor::PagePicture* CScoreEditor::PictureOf(int slot) {
    for (const PagePicture& p : pictures_)
        if (p.slot == slot)
            return &p;
    const platform::Rect r = GetPageRect(slot);
    if (r.IsEmpty())
        return nullptr;
    PagePicture p;
    p.slot = slot;
    p.rect = r;
    platform::Bitmap bitmap(r.Width(), r.Height(), 0xFFFFFF);
    {
        platform::QtDeviceContext mem(bitmap);
        mem.SetViewportOrg({-r.left, -r.top});
        DrawPage(mem, slot);
    }
    p.image = std::move(bitmap.Image());
    pictures_.push_back(std::move(p));
    return &pictures_.back();
}

void CScoreEditor::DrawScore(platform::DeviceContext& dc, const platform::Rect& clip) {
    if (!EnsureSynced())
        return;
    for (int slot = 0; slot < GetPageSlotCount(); ++slot)
        if (GetPageRect(slot).Intersects(clip))
            DrawPage(dc, slot);
}

void CScoreEditor::DrawPagesCached(platform::DeviceContext& dc, const platform::Rect& clip) {
    if (!EnsureSynced())
        return;
    for (int slot = 0; slot < GetPageSlotCount(); ++slot) {
        if (!GetPageRect(slot).Intersects(clip))
            continue;
        if (const PagePicture* p = PictureOf(slot))
            dc.BitBlt(p->rect.left, p->rect.top, p->rect.Width(), p->rect.Height(),
                      platform::Bitmap(p->image), 0, 0);
    }
}

std::vector<platform::Rect> CScoreEditor::RedrawChangedPages(const platform::Rect& clip) {
    std::vector<PagePicture> old;
    old.swap(pictures_);
    std::vector<platform::Rect> changed;
    if (!EnsureSynced())
        return changed;
    for (int slot = 0; slot < GetPageSlotCount(); ++slot) {
        if (!GetPageRect(slot).Intersects(clip))
            continue;
        const PagePicture* now = PictureOf(slot);
        if (!now)
            continue;
        auto was = std::find_if(old.begin(), old.end(), [&](const PagePicture& p) { return p.slot == slot; });
        if (was == old.end() || was->rect != now->rect) {
            changed.push_back(now->rect);
            if (was != old.end())
                changed.push_back(was->rect);
            continue;
        }
        // The rows that differ, as one band.
        int first = -1, last = -1;
        for (int y = 0; y < now->image.height(); ++y)
            if (std::memcmp(now->image.constScanLine(y), was->image.constScanLine(y),
                            static_cast<size_t>(now->image.bytesPerLine())) != 0) {
                if (first < 0)
                    first = y;
                last = y;
            }
        if (first >= 0)
            changed.push_back(
                {now->rect.left, now->rect.top + first, now->rect.right, now->rect.top + last + 1});
    }
    return changed;
}

void CScoreEditor::DrawPageImages(platform::DeviceContext&, const platform::Rect&) {
    // TODO: the image pane draws the scanned page images of the current part here once the score draws
    // its page images.
}

platform::Size CScoreEditor::GetPageSize() {
    return {};
}

platform::Point CScoreEditor::GetPageOrigin(bool) {
    return {};
}

platform::Point CScoreEditor::GetCurrentPageOrigin() {
    return {};
}

platform::Size CScoreEditor::GetLayoutExtent() {
    return {};
}

int CScoreEditor::GetPageCount() {
    return 0;
}

std::string CScoreEditor::GetPageFormatText() {
    return "?";
}

void CScoreEditor::NextPage() {
    ++pageIndex_;
    layoutSnapshot_ = 0;
    EnsureSynced();
}

void CScoreEditor::PreviousPage() {
    if (pageIndex_ > 0)
        --pageIndex_;
    layoutSnapshot_ = 0;
    EnsureSynced();
}

bool CScoreEditor::IsOnLastPage() {
    return pageIndex_ + 1 >= GetPageCount();
}

bool CScoreEditor::SetPageFromPoint(platform::Point) {
    return false;
}

void CScoreEditor::FillRulerMarks(CScoreRuler& vertical, CScoreRuler& horizontal) {
    vertical.ClearMarks();
    horizontal.ClearMarks();
    // TODO: the marks of the current system and staves come with the editor's ruler markers.
}

void CScoreEditor::ApplyRulerMark(int, int) {
    // TODO: a dropped ruler mark is applied as one undo step "Change position" with the editor's ruler
    // markers.
}

int CScoreEditor::GetPrintablePageCount() {
    return 0;
}

platform::Size CScoreEditor::GetPrintPageSize() {
    return {};
}

std::unique_ptr<CScoreDrawContext> CScoreEditor::MakePrintContext(double zoom) {
    auto context = std::make_unique<CScoreDrawContext>(score_ ? &score_->TextStyles() : nullptr);
    context->zoom = zoom;
    return context;
}

void CScoreEditor::PrintPage(CScoreDrawContext&, int) {}

bool CScoreEditor::GetPageImageFile(std::string&, int&) {
    return false;
}
