#pragma once
// Voice matching: which order of its four voice slots lets a vertical event continue the voice lines of
// the music before it. Every permutation of the elements is tried against the lines still sounding; voices
// fixed by the user, a beam, a two-note tremolo or a tie chain stay where they must.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CVerticalEventChunk;

using VoiceOrder = std::array<int, 4>;

// One occupied slot of an event as the matching sees it.
struct CVoiceEntry {
    int32_t top = 0;    // highest height word
    int32_t bottom = 0; // lowest height word
    int32_t start = 0;
    int32_t end = 0;
    int32_t rank = -1;
    // 0 rest, grace element or stemless note; -1 stem down; +1 stem up.
    int32_t direction = 0;
    const void* chunk = nullptr;
    // The slot the element must keep (-1 none): its permanent voice; the voice of the beam or two-note
    // tremolo it continues; the voice of the stem it is tied from, when that stem is tied onward too.
    int32_t permanentVoice = -1;
    int32_t beamVoice = -1;
    int32_t tremoloVoice = -1;
    int32_t tiedVoice = -1;
};

// The four elements of one event, empty where no rest or stem is filed.
struct CEventVoices {
    std::array<std::optional<CVoiceEntry>, 4> elements;
    bool grace = false;
    int32_t time = 0;
    int Count() const;
};

// What the matching needs to know about an event and its neighbours.
struct CVoiceMatchInput {
    CEventVoices event;
    // The earlier main (non-grace) events of the same measure, nearest first; those past the nearest one
    // count only for the slots it leaves empty.
    std::vector<CEventVoices> previous;
    // The event that follows along the staff, grace events included (used for a grace event).
    std::optional<CEventVoices> next;
};

class CVoicesStruct {
public:
    virtual ~CVoicesStruct() = default;

    // Entry k is old slot order[k]'s element (identity order when null).
    void Init(const CEventVoices& voices, const VoiceOrder* order = nullptr);
    // The following event's voices, or four empty entries without one.
    void InitFromNext(const std::optional<CEventVoices>& next);
    bool SameElements(const CVoicesStruct& other) const;
    // The voice lines sounding at the previous main event.
    void BuildContext(const CVoiceMatchInput& input);
    void RankEnds(int offset);

    std::array<std::optional<CVoiceEntry>, 4> entries;
    VoiceOrder order{0, 1, 2, 3};
    int count = 0;
    int32_t lastStart = 0;
    const CEventVoices* event = nullptr;
};

// The order when there is nothing to match: permanent voices keep their elements, the others from the
// highest down, a stem-up voice first at equal height, empty elements last.
VoiceOrder ComputeDefaultVoiceOrder(const CEventVoices& voices);
int64_t MatchCost(const CVoicesStruct& context, const CVoicesStruct& candidate,
                  const VoiceOrder& defaultOrder);
// New slot k takes the element of old slot order[k].
VoiceOrder FindBestVoiceOrder(const CVoiceMatchInput& input);
// The matching input of a live event: its voices, the earlier main events of its measure that the context
// reads (the nearest one and those still sounding then in a slot it leaves empty) and the event after it
// along the staff.
CVoiceMatchInput MakeVoiceMatchInput(const CVerticalEventChunk& event);
VoiceOrder FindBestVoiceOrder(const CVerticalEventChunk& event);
