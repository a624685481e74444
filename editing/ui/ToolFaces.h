#pragma once
// The faces of the palette tools and the tool cursors, drawn in the music font (no bitmaps): each tool
// shows the symbol it inserts.
#include "editing/PaletteSet.h"

#include <QCursor>
#include <QPixmap>

// The face of a tool (or a rehearsal face with letters) at the given size; state 0 normal, 1 hot,
// 2 disabled, 3 pressed or checked.
QPixmap ToolFace(int toolId, int width, int height, int state, bool letters = false);
// Whether the tool shows a symbol or a word (every palette tool does).
bool HasToolFace(int toolId);
// The cursor that stands for the palette's choice.
QCursor ToolCursor(const CPaletteCursor& cursor);
