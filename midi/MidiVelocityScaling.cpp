// Scaling the selected notes' velocities and lengths of a part by two factors.
#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A note keeps sounding: the least velocity of a note-on and the least length.
constexpr int32_t kMinVelocity = 1;
constexpr int32_t kMaxVelocity = 127;
constexpr int32_t kMinLength = 1;

// The selected notes that stand on their own: the first of each tie chain, none that a note group made.
std::vector<CMidiNote*> SelectedChainHeads(const CMidiPart& part) {
    std::vector<CMidiNote*> notes;
    for (int32_t t = 0; t < part.GetTrackCount(); ++t) {
        const CMidiTrack* track = part.GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                    note && note->GetStatus() == kStatusNoteOn && !note->GetTiePrevious() &&
                    !note->GetGroup() && note->IsSelected())
                    notes.push_back(note);
    }
    return notes;
}

// Clamped before rounding: a large factor stays inside the integer range.
int32_t Scaled(int64_t value, double factor, int32_t low, int32_t high) {
    return int32_t(std::lround(std::clamp(double(value) * factor, double(low), double(high))));
}

} // namespace

bool ScaleVelocitiesDurations(COperationRecorder& recorder, CMidiPart& part, double velocityFactor,
                              double durationFactor) {
    if (velocityFactor == 1.0 && durationFactor == 1.0)
        return true;
    if (!std::isfinite(velocityFactor) || !std::isfinite(durationFactor) || velocityFactor < 0.0 ||
        durationFactor < 0.0)
        return false;
    // Collected first: a longer note adds continuations to the measures being walked.
    for (CMidiNote* note : SelectedChainHeads(part)) {
        const int32_t velocity = Scaled(note->GetVelocity(), velocityFactor, kMinVelocity, kMaxVelocity);
        note->ChangePitchAndVelocity(recorder, note->GetPitch(), velocity);
        // A longer note stops at the end of the part: the part does not grow by the factor.
        const int64_t old = note->GetTiedDuration(0);
        const int64_t room = std::max<int64_t>(old, int64_t(part.GetEndTick()) - note->GetAbsoluteTime());
        const int32_t length = Scaled(old, durationFactor, kMinLength,
                                      int32_t(std::min<int64_t>(room, CMidiSystem::kMaxStartTick)));
        note->ChangeTiedDuration(recorder, length);
    }
    return true;
}
