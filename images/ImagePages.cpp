/*
 * Keeps a document's pages packed at the front of a fixed slot array and applies undoable changes
 * to that list. An operation reaches the list through the document pointer, set by SetContext or
 * copied into the inverse by CreateInverse. A replace or remove operation shares one held page
 * with its inverse, so running either leaves there what the other needs, and the two have to run
 * in turn. A successful Execute selects a valid current page before it calls OnPagesChanged.
 */
#include "images/ImagePages.h"

#include <algorithm>

namespace images {

CImagePages::~CImagePages() {
    FreeAll();
}

TPageImage* CImagePages::Page(int i) const {
    return i >= 0 && i < count_ ? slots_[size_t(i)] : nullptr;
}

bool CImagePages::SetCurrent(int i) {
    if (i < 0 || i >= count_)
        return false;
    current_ = i;
    return true;
}

void CImagePages::ClampCurrent() {
    if (current_ >= count_ || current_ < 0)
        current_ = 0;
}

bool CImagePages::Append(TPageImage* image) {
    return Insert(count_, image);
}

bool CImagePages::Insert(int i, TPageImage* image) {
    if (!image || count_ >= kMaxDocumentPages || i < 0 || i > count_)
        return false;
    // Copies from the top down so that no pointer is overwritten before it has moved: with 3 pages
    // and i = 1, slot 2 goes to 3, then slot 1 to 2.
    for (int k = count_; k > i; --k)
        slots_[size_t(k)] = slots_[size_t(k - 1)];
    slots_[size_t(i)] = image;
    ++count_;
    return true;
}

TPageImage* CImagePages::Take(int i) {
    if (i < 0 || i >= count_)
        return nullptr;
    TPageImage* page = slots_[size_t(i)];
    for (int k = i; k + 1 < count_; ++k)
        slots_[size_t(k)] = slots_[size_t(k + 1)];
    --count_;
    // The last slot still repeats the pointer that moved down, or the page just taken, so it is
    // cleared.
    slots_[size_t(count_)] = nullptr;
    return page;
}

// With a bad index the caller gets its own image back, so whatever is returned is the caller's to
// free.
TPageImage* CImagePages::Exchange(int i, TPageImage* image) {
    if (i < 0 || i >= count_)
        return image;
    std::swap(slots_[size_t(i)], image);
    return image;
}

// The target counts in the list after the page is out: moving 0 to 2 in A B C gives B C A. Insert
// cannot run out of room here, because Take has just emptied a slot.
bool CImagePages::Move(int from, int to) {
    if (from < 0 || from >= count_ || to < 0 || to >= count_)
        return false;
    TPageImage* page = Take(from);
    return Insert(to, page);
}

void CImagePages::FreeAll() {
    for (int i = 0; i < count_; ++i) {
        FreeImage(slots_[size_t(i)]);
        slots_[size_t(i)] = nullptr;
    }
    count_ = 0;
}

// A document of another type leaves a null pointer, which makes Execute return false.
void CImagePageOperation::SetContext(IUndoDocument* document) {
    document_ = dynamic_cast<IImagePagesDocument*>(document);
}

CReplacePageOperation::CReplacePageOperation(int index, std::shared_ptr<CHeldPage> held)
    : index_(index), held_(std::move(held)) {}

std::unique_ptr<COperation> CReplacePageOperation::CreateInverse() {
    auto inverse = std::make_unique<CReplacePageOperation>(index_, held_);
    inverse->document_ = document_;
    return inverse;
}

bool CReplacePageOperation::Execute() {
    if (!document_ || !held_ || !held_->image)
        return false;
    CImagePages& pages = document_->GetPages();
    if (!pages.Page(index_))
        return false;
    held_->image = pages.Exchange(index_, held_->image);
    // Undo and redo show the page they changed.
    pages.SetCurrent(index_);
    document_->OnPagesChanged();
    return true;
}

CRemovePageOperation::CRemovePageOperation(int index, bool insert, std::shared_ptr<CHeldPage> held)
    : index_(index), insert_(insert), held_(std::move(held)) {}

std::unique_ptr<COperation> CRemovePageOperation::CreateInverse() {
    auto inverse = std::make_unique<CRemovePageOperation>(index_, !insert_, held_);
    inverse->document_ = document_;
    return inverse;
}

bool CRemovePageOperation::Execute() {
    if (!document_ || !held_)
        return false;
    CImagePages& pages = document_->GetPages();
    if (insert_) {
        if (!held_->image || !pages.Insert(index_, held_->image))
            return false;
        // The list owns the page now; a pointer left here would make the held page's destructor
        // free it a second time.
        held_->image = nullptr;
        pages.SetCurrent(index_);
    } else {
        // A page already held would be overwritten and lost, so removal needs an empty holder.
        if (held_->image || !pages.Page(index_))
            return false;
        held_->image = pages.Take(index_);
        pages.ClampCurrent();
    }
    document_->OnPagesChanged();
    return true;
}

CMovePageOperation::CMovePageOperation(int from, int to) : from_(from), to_(to) {}

std::unique_ptr<COperation> CMovePageOperation::CreateInverse() {
    auto inverse = std::make_unique<CMovePageOperation>(to_, from_);
    inverse->document_ = document_;
    return inverse;
}

bool CMovePageOperation::Execute() {
    if (!document_ || !document_->GetPages().Move(from_, to_))
        return false;
    document_->GetPages().SetCurrent(to_);
    document_->OnPagesChanged();
    return true;
}

} // namespace images
