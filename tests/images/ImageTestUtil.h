/*
 * Supplies the page-image tests with owning pointers, a recorder for library messages and small
 * pixel helpers. The pointers hand images and shells back to the library's own free functions, and
 * MakeImage returns such a pointer. While a MessageCapture lives, the library's messages go to one
 * static store shared by all captures, and its destructor puts the earlier handler and verbosity
 * back. The pixel helpers address rows through GetImageRow and take the leftmost pixel from the
 * highest bit of a byte; they check no coordinates.
 */
#pragma once
// Helpers shared by the page-image tests: owned images, captured library messages, temporary folders.
#include "images/ImageLibMessage.h"
#include "images/ImageShell.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bvtest {

struct ImageDeleter {
    void operator()(images::TPageImage* p) const { images::FreeImage(p); }
};
using ImagePtr = std::unique_ptr<images::TPageImage, ImageDeleter>;

struct ShellDeleter {
    void operator()(images::TImageShell* p) const { images::FreeImageShell(p); }
};
using ShellPtr = std::unique_ptr<images::TImageShell, ShellDeleter>;

inline ImagePtr MakeImage(int height, int width, int kind) {
    ImagePtr image(images::NewImage());
    // The record is already owned here, so the early return frees it. Callers get null and should
    // test for it when creation can fail.
    if (images::CreateImage(image.get(), height, width, kind) != images::kImageOk)
        return nullptr;
    return image;
}

// Holds its own copies of the strings, so a message stays readable after the handler has returned.
struct LibMessage {
    std::string routine;
    int level;
    std::string text;
};

// Collects the library's messages while alive (all levels).
class MessageCapture {
public:
    MessageCapture() {
        // The store outlives each capture, so it is emptied before the handler goes in. A second
        // capture started inside a first one would drop the first one's messages.
        Store().clear();
        previous_ = images::SetImageLibMessageHandler(&Handler);
        verbosity_ = images::GetImageLibVerbosity();
        images::SetImageLibVerbosity(9);
    }
    ~MessageCapture() {
        images::SetImageLibMessageHandler(previous_);
        images::SetImageLibVerbosity(verbosity_);
    }
    // The handler is a plain function without an object, so the messages have to live in static
    // storage.
    static std::vector<LibMessage>& Store() {
        static std::vector<LibMessage> store;
        return store;
    }
    bool Has(const std::string& routine, const std::string& text) const {
        for (const auto& m : Store())
            if (m.routine == routine && m.text == text)
                return true;
        return false;
    }

private:
    static void Handler(const char* routine, int level, const char* text) {
        static std::mutex mutex;
        // Serialises handler calls from several threads. Store and Has take no lock, so read the
        // messages once the library calls are done.
        std::lock_guard lock(mutex);
        Store().push_back({routine ? routine : "", level, text});
    }
    images::ImageLibMessageHandler previous_;
    int verbosity_;
};

// Every pixel of a kind-0 image as a string of '0'/'1' rows, for compact comparisons.
inline std::string BitsOf(const images::TPageImage* image) {
    std::string out;
    for (int y = 0; y < images::GetImageHeight(image); ++y) {
        const uint8_t* row = images::GetImageRow(image, y);
        for (int x = 0; x < images::GetImageWidth(image); ++x)
            out += ((row[x >> 3] >> (7 - (x & 7))) & 1) ? '1' : '0';
        out += '\n';
    }
    return out;
}

inline void ClearImage(images::TPageImage* image, uint8_t value = 0) {
    // Fills padding as well as pixels. The value is a whole byte: one grey pixel, or eight bilevel
    // ones. The cast makes the product size_t, so it is not computed in 32 bits.
    std::memset(image->bits, value, static_cast<size_t>(image->stride) * images::GetImageHeight(image));
}

inline void PutBit(images::TPageImage* image, int x, int y, bool on) {
    // For x = 51 this changes byte 6 with the mask 0x10 and leaves the other seven pixels of the
    // byte alone.
    uint8_t* row = images::GetImageRow(image, y);
    if (on)
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    else
        row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

// Returns exactly 0 or 1, so tests can add results up as well as compare them.
inline int Bit(const images::TPageImage* image, int x, int y) {
    const uint8_t* row = images::GetImageRow(image, y);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace bvtest
