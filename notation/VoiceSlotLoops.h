#pragma once
// Loops over a vertical event's voice slots, shared by the files that make up CVerticalEventChunk.
#include "notation/DurationChunk.h"
#include "notation/StemChunk.h"
#include "score/Tags.h"

#include <algorithm>
#include <cstdint>

namespace voiceslots {

// The smallest (largest) value over the occupied voice slots, or `start` when there is none.
template <class Voices, class Get> int32_t MinOverVoices(const Voices& voices, int32_t start, Get get) {
    int32_t result = start;
    for (const auto& voice : voices)
        if (voice)
            result = std::min(result, int32_t(get(*voice)));
    return result;
}

template <class Voices, class Get> int32_t MaxOverVoices(const Voices& voices, int32_t start, Get get) {
    int32_t result = start;
    for (const auto& voice : voices)
        if (voice)
            result = std::max(result, int32_t(get(*voice)));
    return result;
}

// Each stem among the voice slots, in slot order.
template <class Voices, class Fn> void ForEachStem(Voices& voices, Fn fn) {
    for (auto& voice : voices)
        if (voice && voice->GetTag() == kTagStem)
            fn(*static_cast<CStemChunk*>(voice.get()));
}

} // namespace voiceslots
