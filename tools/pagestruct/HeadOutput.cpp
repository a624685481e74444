/*
 * Flattens the noteheads of a recognised page into a list of records, then prints that list as
 * tab-separated lines or outlines the heads over the page picture. Collecting copies what the
 * output needs, so printing and drawing work from the list without the localizer. Numeric
 * accidental and mark codes stay in the records and become words only when printed.
 */
#include "tools/pagestruct/HeadOutput.h"

#include <cstdio>
#include <string>

using namespace recognition;

namespace pagestruct {

// Appends without clearing, so heads already in the list stay in front; the pointer must not be
// null.
void CollectHeads(const CLocalizer& localizer, std::vector<TFoundHead>* heads) {
    for (int s = 0; s < localizer.CountStaves(); ++s) {
        const CLocStave* stave = localizer.FindStave(s);
        if (!stave)
            continue;
        for (int i = 0; i < stave->StemCount(); ++i) {
            const CLocStem& stem = stave->Stem(i);
            // Skipped stems still use up their index, so head.stem is the position in the stave,
            // not a count of the stems listed.
            if (!stem.valid || stem.stemless)
                continue;
            // orderedNotes holds indices into the stem's notes and a negative entry ends it. The
            // bound is tested first, so a full list is not read past its end.
            for (int k = 0; k < CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k) {
                const TLocNote& note = stem.Note(stem.orderedNotes[k]);
                TFoundHead head;
                head.stave = s;
                head.stem = i;
                head.box = {note.box.left, note.box.top, note.box.right, note.box.bottom};
                head.step = note.position;
                head.filled = note.black != 0;
                head.accidental = note.accidental > 0 ? note.accidental : 0;
                // Flags and marks belong to the stem, so a chord of three notes repeats them on
                // three heads.
                head.flags = stem.flagCount;
                head.marks = stem.marks;
                head.dots = note.dotCount;
                heads->push_back(head);
            }
        }
    }
}

const char* AccidentalName(int code) {
    switch (code) {
    case 8:
        return "natural";
    case 32:
        return "flat";
    case 48:
        return "double-flat";
    case 128:
        return "sharp";
    case 192:
        return "double-sharp";
    default:
        return "none";
    }
}

// Bit n selects kNames[n], so names come out in bit order: 0x801 has bits 0 and 11 set and gives
// "up-bow,staccato-below". Higher bits are ignored, and a new name needs the loop bound raised as
// well.
std::string MarkNames(uint32_t marks) {
    static const char* const kNames[] = {
        "up-bow",       "down-bow",     "fermata-above",       "fermata-below",
        "accent-above", "accent-below", "strong-accent-above", "strong-accent-below",
        "tenuto-above", "tenuto-below", "staccato-above",      "staccato-below"};
    std::string text;
    for (int bit = 0; bit < 12; ++bit) {
        if (!(marks & (1u << bit)))
            continue;
        if (!text.empty())
            text += ',';
        text += kNames[bit];
    }
    return text.empty() ? "none" : text;
}

void PrintHeads(const std::vector<TFoundHead>& heads) {
    for (const TFoundHead& h : heads)
        std::printf("head\t%d\t%d\t%d\t%d\t%d\t%s\t%s\t%d\t%s\n", h.stave, h.stem,
                    (h.box.left + h.box.right) / 2, (h.box.top + h.box.bottom) / 2, h.step,
                    h.filled ? "filled" : "open", AccidentalName(h.accidental), h.flags,
                    MarkNames(h.marks).c_str());
}

void DrawHeads(CPageCanvas& canvas, const std::vector<TFoundHead>& heads, int pen) {
    for (const TFoundHead& h : heads) {
        canvas.SetPen(h.filled ? TColour{200, 0, 160} : TColour{0, 140, 60}, 2 * pen);
        canvas.Ellipse(h.box.left, h.box.top, h.box.Width(), h.box.Height());
    }
}

} // namespace pagestruct
