#pragma once
// The noteheads that the note stage finds on the stems of a page, as pagestruct prints and draws them.
#include "recognition/control/Localizer.h"
#include "tools/pagestruct/PageCanvas.h"

#include <string>
#include <vector>

namespace pagestruct {

struct TFoundHead {
    int stave = 0;
    int stem = 0; // index of the stem in its stave
    recognition::TLocRect box;
    int step = 0; // 128 the bottom line, 136 the top line
    bool filled = false;
    int accidental = 0; // the accidental code, 0 none
    int flags = 0;      // the stem's flag count
    uint32_t marks = 0; // the stem's mark bits
    int dots = 0;
};

// The heads of every stem that kept notes, in stave and stem order, each stem's heads top to bottom.
void CollectHeads(const recognition::CLocalizer& localizer, std::vector<TFoundHead>* heads);
// One line per head: head <tab> stave stem x y step filled|open accidental flags marks
// (accidental: none, natural, flat, double-flat, sharp, double-sharp; marks: none or a list joined by
// commas such as staccato-below).
void PrintHeads(const std::vector<TFoundHead>& heads);
void DrawHeads(CPageCanvas& canvas, const std::vector<TFoundHead>& heads, int pen);
// The names the head lines use.
const char* AccidentalName(int code);
std::string MarkNames(uint32_t marks);

} // namespace pagestruct
