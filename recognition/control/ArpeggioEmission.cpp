// The arpeggios' way into a page score, apart from the collector itself: the symbol stages link the
// collector without the score model, which tools such as pagestruct must not load.
#include "notation/VerticalEventChunk.h"
#include "recognition/control/ArpeggioCollector.h"
#include "recognition/control/PageScoreBuilder.h"

#include <algorithm>
#include <vector>

namespace recognition {

int CArpeggioCollector::EmitToScore(CPageScoreBuilder& builder, int cursor) {
    int s = 0;
    std::vector<CVerticalEventChunk*> chords;
    for (int g = 0; g < builder.CountLines(); ++g) {
        builder.SetCursorGroup(cursor, g);
        const int n = builder.CountCursorLineStaves(cursor);
        if (n <= 0)
            return 0;
        for (int j = 0; j < n; ++j) {
            if (!builder.SetCursorItem(cursor, j))
                return 0;
            chords.clear();
            builder.CollectStaveEvents(chords, cursor);
            for (CVerticalEventChunk* chord : chords) {
                TShortRect box;
                box.left = static_cast<int16_t>(std::clamp<int32_t>(chord->GetLeft(), -32768, 32767));
                box.right = static_cast<int16_t>(std::clamp<int32_t>(chord->GetRight(), -32768, 32767));
                box.top = static_cast<int16_t>(std::clamp<int32_t>(chord->GetRecogTop(), -32768, 32767));
                box.bottom =
                    static_cast<int16_t>(std::clamp<int32_t>(chord->GetRecogBottom(), -32768, 32767));
                TShortRect segment;
                int h = 0;
                if (!FindSegmentForChord(s, box, &segment, &h))
                    continue;
                // For a segment touching staves 2 and 3, the call at stave 3 receives the arpeggio
                // made at stave 2, which links the two.
                lastArpeggio_[h] =
                    builder.AddArpeggio(cursor, chord, segment.top, segment.bottom, lastArpeggio_[h]);
                MarkUsed(h);
            }
            ++s;
            // Used marks last for one stave: they stop two chords there from sharing a segment,
            // yet let the next stave claim it.
            ClearUsed();
        }
    }
    count_ = 0;
    return 1;
}

} // namespace recognition
