/*
 * Paints a chord symbol by packing the chunk's chord, its formatted name and the document's font
 * and colour into a drawer, which the drawing context then places at the rectangle's anchor.
 * Registration ties that painter to the guitar chord tag.
 */
#include "render/painters/GuitarChordPainter.h"

#include "notation/ChunkPainters.h"
#include "notation/GuitarChordChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/GuitarChordChunkDrawer.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

namespace {

// The document's chord font; a score drawn without document preferences (a tool, a preview) takes the
// font a new document starts with, so that its names still show.
platform::FontDesc ChordFont(const IPropertiesOwner* owner) {
    platform::FontDesc font = prefs::GetPrefFont(owner, DocPref::kChordFont);
    // Only a font with neither a height nor a face name counts as missing; one with a height of 12
    // and no name passes through unchanged.
    if (font.height == 0 && font.faceName.empty()) {
        font.height = 10;
        font.faceName = "Times New Roman";
    }
    return font;
}

} // namespace

void PaintGuitarChord(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    // A chunk of another type or a null rectangle leaves before PushColors, so each push keeps its
    // matching pop.
    auto* chord = dynamic_cast<CGuitarChordChunk*>(&chunk);
    if (!chord || !rect)
        return;
    // Selection must join the flags before PushColors, and DrawGuitarChord receives the same
    // flags.
    if (chord->IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, chord->GetVoice());
    const IPropertiesOwner* owner = chord->GetPreferences();
    CGuitarChordChunkDrawer drawer(&chord->Chord(), chord->FormatName(), ChordFont(owner),
                                   prefs::GetPrefDword(owner, DocPref::kChordColor));
    drawer.unitMode = CGuitarChordChunkDrawer::kUnitsCentimetre;
    context.DrawGuitarChord(rect->value, chord->GetHeight(), chord->GetScale(), drawer, flags,
                            chord->GetDrawStyle());
    context.PopColors(1);
}

void RegisterGuitarChordPainter() {
    SetChunkPainter(kTagGuitarChord, PaintGuitarChord);
}
