#pragma once
// The keys that playback and recording take before the rest of the program: the computer keyboard as a
// drum kit while one records, then the step-time keypad while its window is open.
#include <QEvent>

// The Windows virtual-key code of a Qt key (letters, digits, punctuation, arrows, function keys), or 0.
int VirtualKeyOf(int qtKey);
// True when the event was taken.
bool FilterPlaybackKeys(QEvent* event);
