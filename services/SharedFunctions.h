#pragma once
// Small services shared across the program: the desktop area for placing windows, clipboard text, the
// folder browser, the installed font names, raw data blocks and drawing with a transparent colour.
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QImage;
class QPainter;

// The part of the desktop where windows go (the screen less its panels).
void GetDesktopWorkRect(platform::Rect& rect);

// Plain text on the system clipboard (UTF-8 here). SetClipboardText is false when the clipboard cannot be
// reached; GetClipboardText is empty when nothing could be read.
bool SetClipboardText(const std::string& text);
inline bool PutClipboardText(const std::string& text) {
    return SetClipboardText(text);
}
std::string GetClipboardText();

// The folder browser titled with string `titleId`: 1 with the chosen folder in `path`, 2 otherwise
// (`path` is left as it was).
enum : int { BROWSE_FOLDER_CHOSEN = 1, BROWSE_FOLDER_NONE = 2 };
int BrowseForFolder(unsigned titleId, std::string& path);

// Replaces `faces` with the installed font family names (platform::InstalledFontFamilies).
void FillFontFaceList(std::vector<std::string>& faces);

// Copies the rectangle (sx, sy, width, height) of `bitmap` to (x, y), leaving the destination unchanged
// where the source has `transparent`. The bitmap itself is not changed.
void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, int width, int height,
                           platform::ColorRef transparent, int sx = 0, int sy = 0);

// One raw data block of the program's resources by id. Resource owners register their blocks at start-up;
// a block does not own its bytes, which live as long as the program.
class CResourceBlock {
public:
    CResourceBlock() = default;
    // Loads at once (see Load).
    CResourceBlock(unsigned id, void* destination = nullptr, std::size_t count = 0);
    ~CResourceBlock() { Release(); }
    CResourceBlock(const CResourceBlock&) = delete;
    CResourceBlock& operator=(const CResourceBlock&) = delete;

    // Finds block `id`; when `destination` is given, zero-fills its `count` bytes and copies at most
    // `count` bytes of the block into it. Returns the block's size (0 when there is no such block).
    std::size_t Load(unsigned id, void* destination = nullptr, std::size_t count = 0);
    void Release();

    const uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool IsLoaded() const { return data_ != nullptr; }

    // Makes `size` bytes at `data` (alive for the rest of the program) the block `id`.
    static void Register(unsigned id, const void* data, std::size_t size);

private:
    unsigned id_ = 0;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
