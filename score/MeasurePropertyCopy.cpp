// A measure written again from its sounding notes takes back what the notation held beyond the notes:
// the marks and stem lengths of the old measure's events and its beam groups.
#include "notation/BeamChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/MeasureMarks.h"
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

constexpr std::array<int, 3> kDurationMarks = {
    CDurationChunk::kParamFermata, CDurationChunk::kParamFermataTempo, CDurationChunk::kParamVoiceOrder};
static_assert(CMeasureMarks::kSlots == kSlots);

CMeasureMarks::Voice MarksOf(const CDurationChunk& d) {
    CMeasureMarks::Voice voice;
    voice.present = true;
    for (size_t i = 0; i < kDurationMarks.size(); ++i)
        voice.params[i] = d.GetParam(kDurationMarks[i]);
    if (d.GetTag() == kTagStem) {
        const auto* stem = static_cast<const CStemChunk*>(&d);
        voice.stem = true;
        voice.articulations = stem->GetArticulations();
        voice.noteValue = stem->GetNoteValue();
        voice.stemLength = stem->GetStemLength();
    }
    return voice;
}

void CopyDurationMarks(COperationRecorder& recorder, CDurationChunk& to, const CMeasureMarks::Voice& from) {
    for (size_t i = 0; i < kDurationMarks.size(); ++i)
        if (to.GetParam(kDurationMarks[i]) != from.params[i])
            to.ChangeParamWithUndo(&recorder, kDurationMarks[i], from.params[i]);
}

void CopyStemMarks(COperationRecorder& recorder, CStemChunk& to, const CMeasureMarks::Voice& from) {
    if (!(to.GetArticulations() == from.articulations))
        to.SetArticulationsWithUndo(&recorder, from.articulations);
    if (to.GetNoteValue() > kLastStemlessValue && from.noteValue > kLastStemlessValue &&
        to.GetStemLength() != from.stemLength)
        to.SetStemHeightWithUndo(&recorder, from.stemLength);
}

// The verses sung on the event: a lyric belongs to the time it is sung at, not to the note written there.
void CopySyllables(COperationRecorder& recorder, CVerticalEventChunk& to,
                   const std::vector<CLyricSyllable>& from) {
    const size_t verses = std::max(to.Syllables().size(), from.size());
    for (size_t verse = 0; verse < verses; ++verse) {
        const CLyricSyllable syllable = verse < from.size() ? from[verse] : CLyricSyllable{};
        if (!(to.GetSyllable(int(verse)) == syllable))
            to.SetSyllableWithUndo(&recorder, int(verse), syllable);
    }
}

// Every vertical event, grace notes too: beam spans are read and rebuilt over all of them.
std::vector<CVerticalEventChunk*> AllEvents(const CMeasure& measure) {
    std::vector<CVerticalEventChunk*> events;
    for (const auto& chunk : measure.Chunks())
        if (chunk && chunk->GetTag() == kTagVerticalEvent)
            events.push_back(static_cast<CVerticalEventChunk*>(chunk.get()));
    return events;
}

} // namespace

CMeasureMarks CMeasureMarks::Of(const CMeasure& measure) {
    CMeasureMarks marks;
    for (CVerticalEventChunk* e : MainEvents(measure)) {
        for (int slot = 0; slot < kSlots; ++slot)
            marks.stemmed[size_t(slot)] = marks.stemmed[size_t(slot)] || AsStem(e->GetVoiceChunk(slot));
        const auto [at, fresh] = marks.events.try_emplace(e->GetEventTime());
        if (!fresh)
            continue;
        at->second.syllables = e->Syllables();
        for (int slot = 0; slot < kSlots; ++slot)
            if (const CDurationChunk* d = e->GetVoiceChunk(slot))
                at->second.voices[size_t(slot)] = MarksOf(*d);
    }
    for (const CVerticalEventChunk* e : AllEvents(measure))
        for (int slot = 0; slot < kSlots; ++slot)
            if (const CDurationChunk* d = e->GetVoiceChunk(slot);
                d && d->GetTag() == kTagStem && d->IsBeamed() && d->IsFirstOfBeam() && d->GetBeam() &&
                !d->GetBeam()->Stems().empty())
                marks.beamSpans[size_t(slot)].emplace_back(uint32_t(d->GetBeam()->Stems().front()->GetTime()),
                                                           uint32_t(d->GetBeam()->Stems().back()->GetTime()));
    return marks;
}

void CMeasure::CopyEventPropertiesFrom(COperationRecorder& recorder, const CMeasure& other) {
    CopyEventPropertiesFrom(recorder, CMeasureMarks::Of(other));
}

void CMeasure::CopyVoiceBeamsFrom(COperationRecorder& recorder, const CMeasure& other) {
    CopyVoiceBeamsFrom(recorder, CMeasureMarks::Of(other));
}

void CMeasure::CopyEventPropertiesFrom(COperationRecorder& recorder, const CMeasureMarks& other) {
    // Events meet by time: the written positions of the two measures need not agree.
    for (CVerticalEventChunk* e : MainEvents(*this)) {
        const auto found = other.events.find(e->GetEventTime());
        if (found == other.events.end())
            continue;
        CopySyllables(recorder, *e, found->second.syllables);
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* to = e->GetVoiceChunk(slot);
            const CMeasureMarks::Voice& from = found->second.voices[size_t(slot)];
            if (!to || !from.present)
                continue;
            CopyDurationMarks(recorder, *to, from);
            if (CStemChunk* stem = AsStem(to); stem && from.stem)
                CopyStemMarks(recorder, *stem, from);
        }
    }
}

void CMeasure::CopyVoiceBeamsFrom(COperationRecorder& recorder, const CMeasureMarks& other) {
    // The beams of the voices the other measure speaks for go; their stems are beamed again as it was.
    std::vector<CBeamChunkData*> doomed;
    for (CVerticalEventChunk* e : MainEvents(*this))
        for (int slot = 0; slot < kSlots; ++slot)
            if (CStemChunk* stem = AsStem(e->GetVoiceChunk(slot));
                stem && other.stemmed[size_t(slot)] && stem->GetBeam() && stem->IsFirstOfBeam())
                doomed.push_back(stem->GetBeam());
    for (CBeamChunkData* beam : doomed)
        beam->DeleteWithUndo(&recorder);
    for (int slot = 0; slot < kSlots; ++slot)
        for (const auto& [t1, t2] : other.beamSpans[size_t(slot)]) {
            std::vector<CDurationChunk*> stems;
            for (CVerticalEventChunk* e : AllEvents(*this))
                if (CDurationChunk* d = e->GetVoiceChunk(slot); d && d->GetTag() == kTagStem) {
                    const uint32_t t = uint32_t(d->GetTime());
                    if (t1 <= t && t <= t2)
                        stems.push_back(d);
                }
            BeamGroupsWithUndo(recorder, stems);
        }
}
