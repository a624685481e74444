/*
 * Formats the library's diagnostic texts and passes them to a replaceable handler, with standard
 * error as the fallback. An ordinary message first has to pass the verbosity limit, while a fatal
 * one goes straight to its handler. The limit and both handlers are process-wide atomics, so they
 * can be changed while other threads report.
 */
#include "images/ImageLibMessage.h"

#include <atomic>
#include <cstdio>

namespace images {

namespace {
std::atomic<ImageLibMessageHandler> gMessageHandler{nullptr};
std::atomic<ImageLibFatalHandler> gFatalHandler{nullptr};
std::atomic<int> gVerbosity{1};
} // namespace

// Every prefix is five characters wide, so the text after it starts in the same column at each
// level.
const char* ImageLibLevelPrefix(int level) {
    switch (level) {
    case 1:
        return "**** ";
    case 2:
        return " *** ";
    case 3:
        return "  ** ";
    default:
        return "   * ";
    }
}

void DefaultImageLibMessageHandler(const char* routine, int level, const char* text) {
    if (routine && *routine)
        std::fprintf(stderr, "%s%s: %s.\n", ImageLibLevelPrefix(level), routine, text);
    else
        std::fprintf(stderr, "%s%s.\n", ImageLibLevelPrefix(level), text);
}

void DefaultImageLibFatalHandler(const char* routine, const char* text) {
    // A library never ends the program: the user may have unsaved scores open. The routine that reported
    // the failure returns its error code and the caller decides.
    std::fprintf(stderr, "%s: %s.\n", routine ? routine : "", text);
}

void ImageLibMessage(const char* routine, int level, const char* format, ...) {
    // The limit is tested before any formatting, so a dropped message costs little: at the
    // starting verbosity of 1, a level 2 warning ends here.
    if (level > gVerbosity.load())
        return;
    // Longer text is cut to 1023 characters plus the terminator. The buffer lives on this stack
    // frame, so a handler that keeps the text must copy it.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so the null test and the call use the same handler even if another thread swaps
    // it in between.
    ImageLibMessageHandler handler = gMessageHandler.load();
    (handler ? handler : DefaultImageLibMessageHandler)(routine, level, text);
}

void ImageLibFatal(const char* routine, const char* text) {
    ImageLibFatalHandler handler = gFatalHandler.load();
    (handler ? handler : DefaultImageLibFatalHandler)(routine, text);
}

ImageLibMessageHandler SetImageLibMessageHandler(ImageLibMessageHandler handler) {
    return gMessageHandler.exchange(handler);
}

ImageLibFatalHandler SetImageLibFatalHandler(ImageLibFatalHandler handler) {
    return gFatalHandler.exchange(handler);
}

int GetImageLibVerbosity() {
    return gVerbosity.load();
}
void SetImageLibVerbosity(int level) {
    gVerbosity.store(level);
}

} // namespace images
