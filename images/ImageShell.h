#pragma once
// The pages of one image file, in file order.
#include "images/PageImage.h"

namespace images {

struct TImageShell {
    int32_t count;        // pages held
    int32_t capacity;     // slots allocated
    TPageImage** items;   // the pages; the shell owns every record and block
};

// Slots added each time a full shell grows.
inline constexpr int32_t kShellGrowth = 128;

TImageShell* NewImageShell();
// Grows (or first allocates) the slot array to `capacity`: 0, or -1 when memory is short.
int AddImage(TImageShell* shell, int32_t capacity);
// Appends a copy of the record; the block passes to the shell, so the caller then frees only its record
// (std::free), never the block. 0, or -1 when memory is short (the caller keeps the block then).
int PutInShell(TImageShell* shell, const TPageImage* image);
int32_t GetShellCount(const TImageShell* shell);
TPageImage* GetShellImage(const TImageShell* shell, int32_t index); // no range check
void FreeImageShell(TImageShell* shell);

} // namespace images
