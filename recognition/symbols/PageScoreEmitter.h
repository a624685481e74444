#pragma once
// What the located-item managers hand their symbols to at the end of a page: the page score builder's
// cursors and emitters. Boxes are page-image pixels.
// The page score builder implements it; the tests record what the managers emit.
#include "recognition/control/LocStem.h"

#include <array>
#include <cstdint>

class CStemChunk;
class CBeamChunkData;

namespace recognition {

class CArpeggioCollector;

// The 56-byte guitar-chord record that a chord diagram carries into the score, in the stored layout the
// page score builder reads into the chord symbol (CGuitarChordData::FromBytes).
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
    virtual void AddGraceNote(int cursor, const TLocRect& box, int step) = 0;

    // A dynamic mark of the score's kind (3 ppp .. 10 fff, 13 pppp, 14 ffff, 15 fp), placed by the box's left
    // edge at its vertical middle.
    virtual void AddDynamic(int cursor, const TLocRect& box, int kind) {
        (void)cursor, (void)box, (void)kind;
    }
    // A pedal mark placed the same way: `down` 1 for pedal down, 0 for its release.
    virtual void AddPedal(int cursor, const TLocRect& box, int down) { (void)cursor, (void)box, (void)down; }

    // Notes. A receiver that keeps no score answers none, and the stems stay unemitted.
    // A new beam on the cursor's staff, which the stems of one group join; its ends stand at the pixel rows
    // of the beam line's left and right end.
    virtual CBeamChunkData* AddBeam(int cursor, int startY, int endY) {
        (void)cursor, (void)startY, (void)endY;
        return nullptr;
    }
    // A stem chunk of note-value code `code` in a new vertical event at pixel x of the cursor's stave (a
    // score unit left of it for a stem up, right of it for a stem down); none when no measure lies there.
    virtual CStemChunk* AddNote(int cursor, int x, int code, int dots, bool stemUp, CBeamChunkData* beam) {
        (void)cursor, (void)x, (void)code, (void)dots, (void)stemUp, (void)beam;
        return nullptr;
    }
    // The stem just made: the side its flag or beam hook points (-1 neither, 0 left, 1 right) and the
    // marks its notes carry (CLocStem::marks: 0x1 up bow, 0x2 down bow, 0x4/0x8 fermata above/below, then
    // accent, soft accent, tenuto and staccato, each as an above/below pair from 0x10 to 0x800).
    virtual void SetStemMarks(int cursor, CStemChunk* stem, int hookSide, uint32_t marks) {
        (void)cursor, (void)stem, (void)hookSide, (void)marks;
    }
    // A notehead on the stem just made: staff step (128 the bottom line), accidental byte, staff relation
    // (-1 the stave above, +1 the stave below).
    virtual void AddNoteHead(int cursor, const TLocRect& box, int step, int accidental, int relation) {
        (void)cursor, (void)box, (void)step, (void)accidental, (void)relation;
    }
    // The stem's length from the box spanning the outermost note to the free end (pixels).
    virtual void SetStemLength(int cursor, CStemChunk* stem, bool stemUp, const TLocRect& box) {
        (void)cursor, (void)stem, (void)stemUp, (void)box;
    }
    // The arpeggios found beside the stems, matched to the chords just emitted; only a receiver that holds
    // a score has chords to give them.
    virtual void AddArpeggios(int cursor, CArpeggioCollector& arpeggios) { (void)cursor, (void)arpeggios; }

    // Arcs. A hairpin over the box, opening to the right when `crescendo`.
    virtual void AddHairpin(int cursor, const TLocRect& box, bool crescendo) {
        (void)cursor, (void)box, (void)crescendo;
    }
    // A tie between the notes at the two ends, or, with `fallback`, a slur between the ends' places; `*code`
    // becomes the tie's or the slur's palette id. Shape 0: the curve rises between its ends, 1: it sags.
    // False when nothing was made.
    virtual bool AddSlurOrTie(int cursor, int leftX, int leftY, int rightX, int rightY, int shape,
                              const TLocRect& box, const TLocRect& extent, bool fallback, int* code) {
        (void)cursor, (void)leftX, (void)leftY, (void)rightX, (void)rightY, (void)shape, (void)box;
        (void)extent, (void)fallback, (void)code;
        return false;
    }
    // A triplet over the notes the rectangle spans.
    virtual void AddTuplet(int cursor, const TLocRect& rect) { (void)cursor, (void)rect; }
    // An ending bracket: its left hook opens alternative ending 1 on the barline at its left end, its right
    // hook closes the ending on the barline at its right end.
    virtual void AddEnding(int cursor, const TLocRect& box, bool leftHook, bool rightHook) {
        (void)cursor, (void)box, (void)leftHook, (void)rightHook;
    }
};

} // namespace recognition
