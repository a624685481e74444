// The barlines a page's systems and measures were cut at, handed to the symbol stages.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocMgr.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {
// The entries in use of a stave's block, or none when the table was never filled for it.
int UsedEntries(const TBarlineTable& table, int stave) {
    const size_t end = static_cast<size_t>(stave + 1) * kBarlineEntries * kBarlineEntryWords;
    if (table.words.size() < end)
        return 0;
    return std::clamp<int>(table.words[static_cast<size_t>(stave) * kBarlineEntries * kBarlineEntryWords], 0,
                           kBarlineEntries);
}

TLocBox EntryBox(const int16_t* entry) {
    return {entry[0], entry[1], entry[2], entry[3]};
}
} // namespace

void CPageRecognizer::EmitBarlinesToLocalizer() {
    if (!page_)
        return;
    CLocMgrBarline& manager = Localizer().barlines;
    const int U = lineUnit_;
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    for (int i = 0; i < staves; ++i) {
        const int count = UsedEntries(barlineStage_.barlines, i);
        const int spaceCount = UsedEntries(barlineStage_.spaceBarlines, i);
        int16_t* block = barlineStage_.barlines.Block(i);
        for (int k = 1; k < count; ++k) {
            const int16_t* barline = BlockEntry(block, k);
            manager.AddBarline(i, EntryBox(barline), kLocBarline);
            int16_t* spaceBlock = spaceCount > 0 ? barlineStage_.spaceBarlines.Block(i) : nullptr;
            for (int j = 1; j < spaceCount; ++j) {
                const int16_t* space = BlockEntry(spaceBlock, j);
                if (space[0] - barline[0] > 2 * U)
                    break;
                if (std::abs(space[0] - barline[0]) <= 2 * U)
                    manager.AddBarline(i, EntryBox(space), kLocSpaceBarline);
            }
        }
    }
}

} // namespace recognition
