#pragma once
// Saving and restoring a window's rectangle under a profile entry named by the string table.
class QWidget;

// Moves `window` to its stored rectangle, clipped to the desktop work area. False when nothing is stored,
// or when the stored rectangle lies wholly off the work area (the window then keeps its place).
bool RestoreWindowRect(unsigned stringId, QWidget* window);
// Stores the window's rectangle in screen coordinates; false, storing nothing, while it is maximised or
// minimised.
bool SaveWindowRect(unsigned stringId, QWidget* window);
