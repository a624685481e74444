/*
 * Holds the installed console sink, mini-console listener and toggle, and forwards playback
 * notices to whichever are present; with none installed the calls do nothing.
 */
#include "playback/MidiConsoleNotify.h"

namespace {
IMidiConsoleSink* gSink = nullptr;
// A function-local static is built on first use, so installing a listener during another file's
// static initialisation works.
std::function<void(IScoreDocument*, int32_t)>& MiniListener() {
    static std::function<void(IScoreDocument*, int32_t)> listener;
    return listener;
}
std::function<void(IScoreDocument*)>& Toggle() {
    static std::function<void(IScoreDocument*)> toggle;
    return toggle;
}
} // namespace

void SetMidiConsoleToggle(std::function<void(IScoreDocument*)> toggle) {
    Toggle() = std::move(toggle);
}

void ToggleMidiConsole(IScoreDocument* document) {
    if (Toggle())
        Toggle()(document);
}

void SetMidiConsoleSink(IMidiConsoleSink* sink) {
    gSink = sink;
}

IMidiConsoleSink* GetMidiConsoleSink() {
    return gSink;
}

void SetMiniConsoleListener(std::function<void(IScoreDocument*, int32_t)> listener) {
    MiniListener() = std::move(listener);
}

int NotifyMidiConsole(IScoreDocument* document, int32_t code, const void* object) {
    // The mini console is told first, and even when there is no sink; the result comes from the
    // sink alone.
    if (MiniListener())
        MiniListener()(document, code);
    return gSink ? gSink->UpdateFromNotification(document, code, object) : 0;
}

void NotifyMidiConsolePosition(IScoreDocument* document) {
    if (gSink)
        gSink->UpdatePosition(document);
}

void NotifyMidiConsoleClosing(IScoreDocument* document) {
    if (gSink)
        gSink->DocumentClosing(document);
}

bool IsMidiConsoleShowing(const IScoreDocument* document) {
    return gSink && document && gSink->ShowsDocument(document);
}
