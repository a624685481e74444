#pragma once
// The program's own cursors by resource id. Each part of the program registers the pictures of its
// cursors (drawn by the program itself) once, and asks for them by id; an id nobody registered gives the
// arrow, as a missing cursor resource would.
#include <QCursor>
#include <QImage>
#include <QPoint>

namespace platform {

// Replaces any cursor registered under `id`.
void RegisterCursor(int id, const QImage& image, QPoint hotSpot);
bool HasCursor(int id);
QCursor LoadCursor(int id);

} // namespace platform
