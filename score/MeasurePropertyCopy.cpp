// A measure written again from its sounding notes takes back what the notation held beyond the notes:
// the marks and stem lengths of the old measure's events and its beam groups.
#include "notation/BeamChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;
// Note values up to the whole have no stem, so no stem length to carry.
constexpr int kLastStemlessValue = kNoteValueWhole;

// The main (not grace) events of a measure, in order.
std::vector<CVerticalEventChunk*> MainEvents(const CMeasure& measure) {
    std::vector<CVerticalEventChunk*> events;
    for (const auto& chunk : measure.Chunks())
        if (chunk && chunk->GetTag() == kTagVerticalEvent)
            if (auto* e = static_cast<CVerticalEventChunk*>(chunk.get()); !e->IsGrace())
                events.push_back(e);
    return events;
}

CStemChunk* AsStem(CDurationChunk* d) {
    return d && d->GetTag() == kTagStem ? static_cast<CStemChunk*>(d) : nullptr;
}

void CopyDurationMarks(COperationRecorder& recorder, CDurationChunk& to, const CDurationChunk& from) {
    for (int code : {CDurationChunk::kParamFermata, CDurationChunk::kParamFermataTempo,
                     CDurationChunk::kParamVoiceOrder})
        if (to.GetParam(code) != from.GetParam(code))
            to.ChangeParamWithUndo(&recorder, code, from.GetParam(code));
}

void CopyStemMarks(COperationRecorder& recorder, CStemChunk& to, const CStemChunk& from) {
    if (!(to.GetArticulations() == from.GetArticulations()))
        to.SetArticulationsWithUndo(&recorder, from.GetArticulations());
    if (to.GetNoteValue() > kLastStemlessValue && from.GetNoteValue() > kLastStemlessValue &&
        to.GetStemLength() != from.GetStemLength())
        to.SetStemHeightWithUndo(&recorder, from.GetStemLength());
}

// The verses sung on the event: a lyric belongs to the time it is sung at, not to the note written there.
void CopySyllables(COperationRecorder& recorder, CVerticalEventChunk& to, const CVerticalEventChunk& from) {
    const size_t verses = std::max(to.Syllables().size(), from.Syllables().size());
    for (size_t verse = 0; verse < verses; ++verse)
        if (!(to.GetSyllable(int(verse)) == from.GetSyllable(int(verse))))
            to.SetSyllableWithUndo(&recorder, int(verse), from.GetSyllable(int(verse)));
}

} // namespace

void CMeasure::CopyEventPropertiesFrom(COperationRecorder& recorder, const CMeasure& other) {
    // Events meet by time: the written positions of the two measures need not agree.
    std::map<int32_t, CVerticalEventChunk*> byTime;
    for (CVerticalEventChunk* e : MainEvents(other))
        byTime.emplace(e->GetEventTime(), e);
    for (CVerticalEventChunk* e : MainEvents(*this)) {
        const auto found = byTime.find(e->GetEventTime());
        if (found == byTime.end())
            continue;
        CopySyllables(recorder, *e, *found->second);
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* to = e->GetVoiceChunk(slot);
            CDurationChunk* from = found->second->GetVoiceChunk(slot);
            if (!to || !from)
                continue;
            CopyDurationMarks(recorder, *to, *from);
            if (CStemChunk* stem = AsStem(to); stem && AsStem(from))
                CopyStemMarks(recorder, *stem, *AsStem(from));
        }
    }
}

void CMeasure::CopyVoiceBeamsFrom(COperationRecorder& recorder, const CMeasure& other) {
    std::array<bool, kSlots> held{};
    for (CVerticalEventChunk* e : MainEvents(other))
        for (int slot = 0; slot < kSlots; ++slot)
            held[size_t(slot)] = held[size_t(slot)] || AsStem(e->GetVoiceChunk(slot));
    // The beams of the voices the other measure speaks for go; their stems are beamed again as it was.
    std::vector<CBeamChunkData*> doomed;
    for (CVerticalEventChunk* e : MainEvents(*this))
        for (int slot = 0; slot < kSlots; ++slot)
            if (CStemChunk* stem = AsStem(e->GetVoiceChunk(slot));
                stem && held[size_t(slot)] && stem->GetBeam() && stem->IsFirstOfBeam())
                doomed.push_back(stem->GetBeam());
    for (CBeamChunkData* beam : doomed)
        beam->DeleteWithUndo(&recorder);
    CopyBeamingWithUndo(recorder, other);
}
