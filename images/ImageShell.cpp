/*
 * Collects page records in a pointer array that grows by a fixed step whenever it is full. A new
 * shell is zeroed, so it starts with no slots and the first PutInShell allocates them through
 * AddImage. Failures come back as result codes and leave the pages already collected in place.
 */
#include "images/ImageShell.h"

#include "images/ImageLibMessage.h"

#include <cstdlib>

namespace images {

// Running out of memory while a file's pages are collected is reported as a result code: ending the
// process here would lose whatever the user has not saved.

TImageShell* NewImageShell() { return static_cast<TImageShell*>(std::calloc(1, sizeof(TImageShell))); }

int AddImage(TImageShell* shell, int32_t capacity) {
    if (!shell || capacity < 0)
        return kImageNoMemory;
    if (capacity <= shell->capacity)
        return kImageOk;
    // The result goes to a local first: when realloc fails, the old array is still valid and still
    // owned by the shell. With no array yet, realloc acts as malloc.
    auto* items = static_cast<TPageImage**>(std::realloc(shell->items, sizeof(TPageImage*) * capacity));
    if (!items) {
        ImageLibMessage("AddImage", kMsgError, "Out of memory");
        return kImageNoMemory;
    }
    shell->items = items;
    shell->capacity = capacity;
    return kImageOk;
}

static int MakeRoom(TImageShell* shell) {
    if (shell->count < shell->capacity)
        return kImageOk;
    // Keeps the sum below from overflowing int32_t.
    if (shell->capacity > INT32_MAX - kShellGrowth)
        return kImageNoMemory;
    return AddImage(shell, shell->capacity + kShellGrowth);
}

int PutInShell(TImageShell* shell, const TPageImage* image) {
    if (!shell || !image)
        return kImageNoMemory;
    // Room is made before the record is allocated, so a failure here leaves nothing to release.
    if (MakeRoom(shell) != kImageOk)
        return kImageNoMemory;
    auto* record = static_cast<TPageImage*>(std::malloc(sizeof(TPageImage)));
    if (!record) {
        ImageLibMessage("PutInShell", kMsgError, "Out of memory");
        return kImageNoMemory;
    }
    *record = *image;
    shell->items[shell->count++] = record;
    return kImageOk;
}

int32_t GetShellCount(const TImageShell* shell) { return shell ? shell->count : 0; }

TPageImage* GetShellImage(const TImageShell* shell, int32_t index) { return shell->items[index]; }

void FreeImageShell(TImageShell* shell) {
    if (!shell)
        return;
    for (int32_t i = 0; i < shell->count; ++i)
        FreeImage(shell->items[i]);
    std::free(shell->items);
    std::free(shell);
}

} // namespace images
