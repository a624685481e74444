// Emission of the finished stems into the page score: the beam manager emits the beamed stems with their
// beams, then every stem left follows. A stem is emitted once; one the page score cannot place stays
// unemitted. The stem chunks are touched only through the emitter, so what runs the page stages without a
// score needs no score model.
#include "recognition/control/Localizer.h"
#include "recognition/notes/NoteAssemblyStage.h"
#include "recognition/symbols/PageScoreEmitter.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace recognition {

TStemEnd CLocStem::BeamLinesAt(int end) const {
    TStemEnd lines = endBeams[end & 1];
    if (lines.leftLines > 0 || lines.rightLines > 0)
        return lines;
    // Only the traced piece is known: it counts on each side it reaches past the stem by a stem's width.
    const TBeamSegment& segment = endSegments[end & 1];
    if (!segment.found)
        return lines;
    const int reach = std::max(stemBox.Width(), 2);
    const int count = std::clamp<int>(segment.lineCount, 1, 4);
    if (segment.startX < stemBox.left - reach)
        lines.leftLines = count;
    if (segment.farX > stemBox.right + reach)
        lines.rightLines = count;
    return lines;
}

int CLocStem::NoteValueCode(int end) const {
    if (stemless)
        return 2;
    bool anyBlack = false;
    for (int i = 0; i < NoteCount(); ++i)
        anyBlack |= Note(i).black != 0;
    if (!anyBlack)
        return 3;
    const TStemEnd lines = BeamLinesAt(end);
    if (lines.leftLines > 0 || lines.rightLines > 0)
        return std::min(4 + std::max(lines.leftLines, lines.rightLines), 9);
    return std::min(4 + std::max(flagCount, 0), 9);
}

bool CLocStem::EmitNotes(IPageScoreEmitter& builder, int cursor, int relation, int end,
                         CBeamChunkData* beam) {
    if (NoteCount() == 0)
        return false;
    const int code = NoteValueCode(end);
    OrderNoteList();
    int x = stemBox.left - 1;
    for (int i = 0; i < NoteCount(); ++i)
        x = std::min<int>(x, Note(i).box.left);
    int dots = 0;
    for (int i = 0; i < NoteCount(); ++i)
        dots = std::max<int>(dots, Note(i).dotCount);
    const bool stemUp = direction == 0;
    CStemChunk* stem = builder.AddNote(cursor, x, code, dots, stemUp, beam);
    if (!stem)
        return false;
    const TStemEnd lines = BeamLinesAt(end);
    int hookSide = -1;
    if (lines.leftLines > lines.rightLines)
        hookSide = 0;
    else if (lines.rightLines > lines.leftLines)
        hookSide = 1;
    builder.SetStemMarks(cursor, stem, hookSide, marks);

    int lowestCentre = INT_MAX;
    int highestCentre = INT_MIN;
    for (int k = 0; k < kMaxNotes && orderedNotes[k] >= 0; ++k) {
        const TLocNote& note = Note(orderedNotes[k]);
        TLocRect box{note.box.left, note.box.top, note.box.right, note.box.bottom};
        if (box.left >= stemBox.left)
            box.left = stemBox.left;
        if (box.right <= stemBox.right)
            box.right = stemBox.right;
        const int r = relation != 0 ? relation : note.staffOffset;
        builder.AddNoteHead(cursor, box, note.position, static_cast<uint8_t>(note.accidental), r);
        const int centre = (box.top + box.bottom) / 2;
        lowestCentre = std::min(lowestCentre, centre);
        highestCentre = std::max(highestCentre, centre);
    }
    TLocRect span = stemBox;
    if (lowestCentre != INT_MAX) {
        if (stemUp)
            span.bottom = std::min(span.bottom, std::max(span.top, lowestCentre));
        else
            span.top = std::max(span.top, std::min(span.bottom, highestCentre));
    }
    builder.SetStemLength(cursor, stem, stemUp, span);
    emitted = 1;
    return true;
}

void CNoteAssemblyStage::EmitNotes(IPageScoreEmitter& builder, int cursor) {
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_.FindStave(s); ++s) {
        if (!builder.SeekCursor(cursor, s))
            continue;
        CLocStave& stave = *localizer_.FindStave(s);
        for (int i = 0; i < stave.StemCount(); ++i) {
            CLocStem& stem = stave.GetStem(i);
            if (!stem.valid || stem.emitted)
                continue;
            try {
                stem.EmitNotes(builder, cursor, 0, 0, nullptr);
            } catch (const CLocExc&) {
            } catch (const CLocExc_BadNum&) {
            }
        }
    }
}

} // namespace recognition
