#pragma once
// Work that can wait until a window has first been painted: what a user waits for at start-up is the
// window, not what only a later command needs.
#include <functional>

class QWidget;

namespace platform {

// Runs `work` once on the event loop after `window` (a top-level widget) has been painted for the first
// time, or after `fallbackMs` if no paint comes by then (a window never shown, a platform that paints
// nothing). Nothing runs if the window goes first.
void RunAfterFirstPaint(QWidget* window, std::function<void()> work, int fallbackMs);

} // namespace platform
