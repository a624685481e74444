#pragma once
// The drawing of clefs, key and time signatures, barlines, jump signs and arpeggios. Each painter draws
// in device coordinates on a staff given by its top line and line spacing; the chunk painters registered
// for the kinds reach them once the drawing context knows the row's staff.
#include <cstdint>

class CArpeggioChunk;
class CChunk;
class CHitRect;
class CBarlineChunk;
class CClefChunk;
class CJumpChunk;
class CKeySignatureChunk;
class CScoreDrawContext;
class CTimeSignatureChunk;

// A five-line staff on the device: staff position 0x8000 is the bottom line, each step half a spacing.
struct CSignStaff {
    int top = 0;
    int lineSpacing = 20;
    int Y(int32_t position) const { return top + 4 * lineSpacing - (position - 0x8000) * lineSpacing / 2; }
    // The staff position carried by a height word.
    static int32_t PositionOfHeight(int32_t height) { return (height >> 8) & 0xFFFF; }
};

void PaintClef(CScoreDrawContext& context, const CClefChunk& clef, int x, const CSignStaff& staff,
               bool lineStart, unsigned stateFlags);
// Naturals for the previous key first (not at a line start), then the accidentals; returns the width.
int PaintKeySignature(CScoreDrawContext& context, const CKeySignatureChunk& key, int x,
                      const CSignStaff& staff, int clefType, bool lineStart, unsigned stateFlags);
void PaintTimeSignature(CScoreDrawContext& context, const CTimeSignatureChunk& time, int centreX,
                        const CSignStaff& staff, unsigned stateFlags);
// The barline with its volta and measure number as the entry and the preferences ask.
void PaintBarline(CScoreDrawContext& context, const CBarlineChunk& barline, int x, const CSignStaff& staff,
                  uint32_t entryFlags, bool lineStart, bool lineEnd, int numberMode, bool numberFirstMeasure,
                  unsigned stateFlags);
void PaintJump(CScoreDrawContext& context, const CJumpChunk& jump, int barlineX, const CSignStaff& staff,
               unsigned stateFlags);
// From the head's top on the head's staff to the tail's bottom on its own staff.
void PaintArpeggio(CScoreDrawContext& context, const CArpeggioChunk& tail, int x, const CSignStaff& headStaff,
                   const CSignStaff& ownStaff, unsigned stateFlags);

// The chunk painters of the six kinds (registered by RegisterNotationPainters).
void PaintClefChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                    bool drawContents);
void PaintKeySignatureChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                            bool drawContents);
void PaintTimeSignatureChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                             bool drawContents);
void PaintBarlineChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                       bool drawContents);
void PaintJumpChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                    bool drawContents);
void PaintArpeggioChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                        bool drawContents);
