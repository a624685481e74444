#pragma once
// The record of one stem found by the note stages: its box, its notes (at most 16, each a head box and a
// staff position) and what the later stages add to it. Staff positions count half spaces upwards with
// 128 on the bottom line, so 136 is the top line.
#include "recognition/control/ShortRect.h"
#include "recognition/control/StaveParams.h"

#include <cstdint>
#include <string>

namespace recognition {

// A note index outside 0 to 15; no stage catches it.
class CLocExc_BadNumNote : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override { return "CLocExc_BadNumNote"; }
};

struct TLocNote {
    TShortRect box;
    int32_t position = 0;
};

class CLocStem {
public:
    static constexpr int kMaxNotes = 16;
    // Flags of end boxes that still have to be tested against the head box.
    static constexpr uint32_t kTestTopEnd = 0x100;
    static constexpr uint32_t kTestBottomEnd = 0x200;

    // Clears the record and its note entries.
    void Reset();
    // Stores the note after the others and grows the notes' box; false (nothing changed) when the record
    // already holds 16 notes.
    bool AddNote(const TShortRect& box, int position);
    // Removes note i, keeping the others in order.
    void RemoveNote(int i);
    // Orders the notes by staff position, lowest first.
    void OrderNotes();
    bool HasPosition(int position) const;

    int NoteCount() const { return noteCount_; }
    // Throws CLocExc_BadNumNote for an index outside 0 to 15.
    const TLocNote& Note(int i) const;

    TShortRect rect;     // the stem's rectangle
    TShortRect notesBox; // the union of the notes' boxes
    TShortRect headBox;  // the head the stem hangs on
    int32_t ledgerLines = 0;
    int32_t dots = 0;
    uint32_t flags = 0;

    // TODO: the note stage adds the rest of a stem's work: the ledger-line finder (box, lines, expected
    // count, stave parameters → lines found), the note-head check against a stave, the head refinement,
    // the end-box test against a rectangle and recomputing the rectangle from the stem's parts.

private:
    int32_t noteCount_ = 0;
    TLocNote notes_[kMaxNotes];
};

} // namespace recognition
