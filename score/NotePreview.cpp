/*
 * Holds a single program-wide sink pointer, not owned here, until replaced.
 */
#include "score/NotePreview.h"

namespace {
INotePreviewSink* previewSink = nullptr;
} // namespace

void SetNotePreviewSink(INotePreviewSink* sink) {
    previewSink = sink;
}

INotePreviewSink* GetNotePreviewSink() {
    return previewSink;
}
