/*
 * Wraps desktop, clipboard, folder browser, font and painting calls behind plain functions, and
 * keeps a process-wide table of raw data blocks. The screen and clipboard functions first check
 * for a GUI application and otherwise fall back or report failure. Blocks have to be registered
 * before a load can find them; the table is shared under one mutex and holds pointers, not copies.
 */
#include "services/SharedFunctions.h"

#include "platform/Font.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <cstring>
#include <map>
#include <mutex>

namespace {
// Used when no screen is known (no display at all): a common desktop less a task bar.
constexpr int kFallbackWidth = 1024;
constexpr int kFallbackHeight = 768;
constexpr int kTaskBarHeight = 28;

// The cast gives null both when no application object exists and when it is a plain
// QCoreApplication, so console runs never reach the QGuiApplication calls.
bool HaveGuiApp() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}
} // namespace

void GetDesktopWorkRect(platform::Rect& rect) {
    QScreen* screen = HaveGuiApp() ? QGuiApplication::primaryScreen() : nullptr;
    if (screen) {
        const QRect r = screen->availableGeometry();
        if (!r.isEmpty()) {
            // Right and bottom are computed from the size because QRect::right() is x + width - 1:
            // a screen 1920 wide at x 0 gives 1920 here, not 1919.
            rect = platform::Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
            return;
        }
    }
    rect = platform::Rect(0, 0, kFallbackWidth - 1, kFallbackHeight - kTaskBarHeight);
}

bool SetClipboardText(const std::string& text) {
    if (!HaveGuiApp())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

std::string GetClipboardText() {
    if (!HaveGuiApp())
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

int BrowseForFolder(unsigned titleId, std::string& path) {
    auto chosen = platform::Ui().BrowseFolder(platform::LoadString(titleId), std::string());
    // An empty choice counts as none, so `path` is only ever overwritten with a non-empty folder.
    if (!chosen || chosen->empty())
        return BROWSE_FOLDER_NONE;
    path = *chosen;
    return BROWSE_FOLDER_CHOSEN;
}

void FillFontFaceList(std::vector<std::string>& faces) {
    faces = platform::InstalledFontFamilies();
}

void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, int width, int height,
                           platform::ColorRef transparent, int sx, int sy) {
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return;
    // The copy keeps the caller's bitmap untouched, and ARGB32 guarantees one QRgb per pixel,
    // which the scan line cast below relies on.
    QImage piece = bitmap.copy(sx, sy, width, height).convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off here and in the comparison, so pixels match on colour alone; a match
    // becomes 0, fully transparent.
    const QRgb key = platform::ToArgb(transparent) & 0x00FFFFFFu;
    for (int row = 0; row < piece.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(piece.scanLine(row));
        for (int col = 0; col < piece.width(); ++col)
            if ((line[col] & 0x00FFFFFFu) == key)
                line[col] = 0;
    }
    painter.drawImage(x, y, piece);
}

namespace {
struct RawBlock {
    const uint8_t* data;
    std::size_t size;
};
std::mutex gBlocksMutex;
std::map<unsigned, RawBlock>& Blocks() {
    // Built on first call, so blocks can be registered even during static initialisation.
    static std::map<unsigned, RawBlock> blocks;
    return blocks;
}
} // namespace

CResourceBlock::CResourceBlock(unsigned id, void* destination, std::size_t count) {
    Load(id, destination, count);
}

std::size_t CResourceBlock::Load(unsigned id, void* destination, std::size_t count) {
    // Dropping the old block first means an unknown id leaves the object empty and returns 0.
    Release();
    {
        std::lock_guard lock(gBlocksMutex);
        auto it = Blocks().find(id);
        if (it != Blocks().end()) {
            id_ = id;
            data_ = it->second.data;
            size_ = it->second.size;
        }
    }
    if (destination && count > 0) {
        // With `count` 16 and a 10-byte block, 10 bytes are copied and the last 6 stay zero.
        std::memset(destination, 0, count);
        if (data_)
            std::memcpy(destination, data_, std::min(count, size_));
    }
    return size_;
}

void CResourceBlock::Release() {
    id_ = 0;
    data_ = nullptr;
    size_ = 0;
}

void CResourceBlock::Register(unsigned id, const void* data, std::size_t size) {
    std::lock_guard lock(gBlocksMutex);
    // Registering an id again replaces its entry, but objects already loaded keep the earlier
    // pointer.
    Blocks()[id] = RawBlock{static_cast<const uint8_t*>(data), size};
}
