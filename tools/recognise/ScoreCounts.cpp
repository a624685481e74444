/*
 * Walks a score from its parts through systems and measures down to the voice slots of each
 * vertical event, adding up totals in one pass. Systems are summed per part, so two parts of three
 * systems each give six.
 */
#include "tools/recognise/ScoreCounts.h"

#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

#include <set>

namespace recognise {

TScoreCounts CountScore(const CScore& score) {
    TScoreCounts counts;
    std::set<const void*> beams;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager* m = score.GetPart(p)->GetSystemManager();
        counts.systems += m->GetSystemCount();
        for (int i = 0; i < m->GetSystemCount(); ++i) {
            const CSystem* system = m->GetSystem(i);
            for (int k = 0; k < system->GetMeasureCount(); ++k) {
                const CMeasure* measure = system->GetMeasure(k);
                // An empty measure place in a system is passed over and does not count.
                if (!measure)
                    continue;
                ++counts.measures;
                for (const auto& chunk : measure->Chunks()) {
                    if (chunk->GetTag() != kTagVerticalEvent)
                        continue;
                    const auto* event = static_cast<const CVerticalEventChunk*>(chunk.get());
                    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                        // An empty slot and a chunk that is not a stem both come out of this cast
                        // as null.
                        const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(slot));
                        if (!stem)
                            continue;
                        ++counts.stems;
                        counts.notes += stem->GetNoteHeadCount();
                        // Stems under one beam share its object, so four such stems add four to
                        // the stems and one to the beams.
                        if (stem->GetBeam())
                            beams.insert(stem->GetBeam());
                    }
                }
            }
        }
    }
    counts.beams = static_cast<int>(beams.size());
    return counts;
}

} // namespace recognise
