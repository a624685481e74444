#pragma once
// The page-image library's one message channel. Routine names and some texts are in French: they are
// the library's own and stay as they are.
#include <cstdarg>

namespace images {

// Receives (routine or null, level, text) for every message at or below the verbosity.
using ImageLibMessageHandler = void (*)(const char* routine, int level, const char* text);
// Receives (routine, text) of a fatal message. The reporting routine still returns its error afterwards.
using ImageLibFatalHandler = void (*)(const char* routine, const char* text);

// Message levels: 1 errors, 2 warnings, 3 and above notes.
enum : int { kMsgError = 1, kMsgWarning = 2, kMsgNote = 3 };

void ImageLibMessage(const char* routine, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ImageLibFatal(const char* routine, const char* text);

// The standard-error handlers the library starts with; neither ends the process.
void DefaultImageLibMessageHandler(const char* routine, int level, const char* text);
void DefaultImageLibFatalHandler(const char* routine, const char* text);

// A program with a window (or a test) may route the messages elsewhere; null restores the default.
// Returns the previous handler.
ImageLibMessageHandler SetImageLibMessageHandler(ImageLibMessageHandler handler);
ImageLibFatalHandler SetImageLibFatalHandler(ImageLibFatalHandler handler);
// Messages above this level are dropped (1 at start).
int GetImageLibVerbosity();
void SetImageLibVerbosity(int level);

// The text the standard-error handler writes for a message, without the handler's stream.
// Levels: 1 "**** ", 2 " *** ", 3 "  ** ", others "   * "; then "routine: " when named, the text, ".\n".
const char* ImageLibLevelPrefix(int level);

} // namespace images
