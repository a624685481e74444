#pragma once
// The pages of one image file as an image document holds them, and the undoable changes of that list:
// a page replaced by an edited one, a page removed or put back, a page moved. Each change keeps the page
// images it swaps out, so undo and redo bring back the very same pixels.
#include "images/PageImage.h"
#include "undo/Operation.h"
#include "undo/UndoDocument.h"

#include <array>
#include <memory>

namespace images {

// An image document holds at most this many pages; the rest of a longer file is left out.
inline constexpr int kMaxDocumentPages = 32;

class CImagePages {
public:
    CImagePages() = default;
    ~CImagePages();
    CImagePages(const CImagePages&) = delete;
    CImagePages& operator=(const CImagePages&) = delete;

    int Count() const { return count_; }
    // Page i, null when i is outside 0..count-1.
    TPageImage* Page(int i) const;
    int Current() const { return current_; }
    TPageImage* CurrentPage() const { return Page(current_); }
    // False, and nothing changes, when i is outside 0..count-1.
    bool SetCurrent(int i);
    // Keeps the current index on a page (0 when it fell past the last one).
    void ClampCurrent();

    // Takes ownership; false when the image is null or every slot is taken.
    bool Append(TPageImage* image);
    // Puts `image` at index i (0..count), later pages move up; takes ownership on success.
    bool Insert(int i, TPageImage* image);
    // Takes page i out (later pages move down) and hands it to the caller; null when there is none.
    TPageImage* Take(int i);
    // Puts `image` in slot i and returns the page that was there (both owned by the caller).
    TPageImage* Exchange(int i, TPageImage* image);
    bool Move(int from, int to);
    // Frees every page; the count becomes 0 and the current index stays as it was.
    void FreeAll();
    const TPageImage* const* Data() const { return slots_.data(); }

private:
    std::array<TPageImage*, kMaxDocumentPages> slots_{};
    int count_ = 0;
    int current_ = 0;
};

// What the page operations need of the document they change.
class IImagePagesDocument : public IUndoDocument {
public:
    virtual CImagePages& GetPages() = 0;
    // After an operation changed the pages (repaint the views).
    virtual void OnPagesChanged() = 0;
};

// A page image held by an operation and by its inverse: one of them always holds what the other swapped out.
struct CHeldPage {
    explicit CHeldPage(TPageImage* held = nullptr) : image(held) {}
    ~CHeldPage() { FreeImage(image); }
    CHeldPage(const CHeldPage&) = delete;
    CHeldPage& operator=(const CHeldPage&) = delete;
    TPageImage* image;
};

class CImagePageOperation : public CAtomOperation {
public:
    void SetContext(IUndoDocument* document) override;

protected:
    IImagePagesDocument* document_ = nullptr;
};

// Exchanges page `index` with the held image; its own inverse.
class CReplacePageOperation : public CImagePageOperation {
public:
    CReplacePageOperation(int index, std::shared_ptr<CHeldPage> held);
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int index_;
    std::shared_ptr<CHeldPage> held_;
};

// Removes page `index` into the held slot (remove) or puts the held image back at `index` (insert).
class CRemovePageOperation : public CImagePageOperation {
public:
    CRemovePageOperation(int index, bool insert, std::shared_ptr<CHeldPage> held);
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int index_;
    bool insert_;
    std::shared_ptr<CHeldPage> held_;
};

// Moves page `from` to position `to`.
class CMovePageOperation : public CImagePageOperation {
public:
    CMovePageOperation(int from, int to);
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int from_, to_;
};

} // namespace images
