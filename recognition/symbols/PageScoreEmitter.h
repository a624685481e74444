#pragma once
// What the located-item managers hand their symbols to at the end of a page: the page score builder's
// cursors and emitters. Boxes are page-image pixels.
// TODO: the page score builder implements this interface once it exists; until then nothing of a page's
// symbols reaches a score, and the tests record what the managers emit.
#include "recognition/control/LocStem.h"

#include <array>
#include <cstdint>

namespace recognition {

// The 56-byte guitar-chord record that a chord diagram carries into the score.
// TODO: this becomes the notation model's guitar-chord record once chord symbols exist.
using TGuitarChordRecord = std::array<uint8_t, 56>;

class IPageScoreEmitter {
public:
    virtual ~IPageScoreEmitter() = default;
    virtual void ResetCursor(int cursor) = 0;
    // Moves the cursor to the stave with this running number over all systems of the page; false, the
    // cursor unchanged, when the page has no such stave.
    virtual bool SeekCursor(int cursor, int stave) = 0;
    // Kind byte: the clef type, with bit 0x80 when the clef stands inside its measure.
    virtual void AddClef(int cursor, const TLocRect& box, int kind) = 0;
    // Kind 0x20 flats or 0x80 sharps.
    virtual void AddKeySignature(int cursor, const TLocRect& box, int kind, int count) = 0;
    virtual void AddTimeSignature(int cursor, const TLocRect& box, int first, int second) = 0;
    // Fermata: -1 above, +1 below, 0 none.
    virtual void AddRest(int cursor, int x, int kind, int dots, const TLocRect& box, int fermata) = 0;
    // Jump kind 6 segno, 8 coda.
    virtual void AddJump(int cursor, const TLocRect& box, int kind) = 0;
    virtual void AddMultiMeasureRest(int cursor, const TLocRect& box, int kind) = 0;
    virtual void AddGuitarChord(int cursor, const TLocRect& box, const TGuitarChordRecord& chord) = 0;
    virtual void AddGraceNote(int cursor, const TLocRect& box, int kind) = 0;
};

} // namespace recognition
