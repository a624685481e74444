// Step-time recording's keypad commands: the step value, withdrawing the last step, and moving the play
// position by beats and measures along the columns of the first part.
#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackController.h"
#include "score/ScoreDocument.h"

#include <algorithm>

namespace {

// The static local is built on first use, so the factory can be installed at any time during
// startup. It stays empty until SetStepKeypadFactory is called.
StepKeypadFactory& KeypadFactory() {
    static StepKeypadFactory factory;
    return factory;
}

struct StepValue {
    int32_t command, numerator, denominator;
};
// Each fraction is a multiple of a quarter note. At 480 ticks per quarter, 2/6 gives 160 ticks,
// 4/1 gives 1920 and 1/16 gives 30.
constexpr StepValue kStepValues[] = {{310, 2, 3}, {311, 2, 6}, {312, 2, 12}, {313, 3, 1}, {314, 3, 2},
                                     {315, 3, 4}, {316, 4, 1}, {317, 2, 1},  {318, 1, 1}, {319, 1, 2},
                                     {320, 1, 4}, {321, 1, 8}, {322, 1, 16}};

// These numbers must stay clear of the step values' commands, which StepTimeInput looks up first.
enum StepCommand : int32_t {
    kWithdraw = 323,
    kPreviousBeat = 324,
    kNextBeat = 325,
    kPreviousMeasure = 326,
    kNextMeasure = 327,
};

// With 480 ticks per quarter, a denominator of 8 gives beats of 240 ticks. The 0 for an invalid
// denominator makes StepTimeInput refuse the current column.
int32_t BeatTicks(const CMidiSystem* system, int32_t ticksPerQuarter) {
    return system->GetDenominator() > 0 ? ticksPerQuarter * 4 / system->GetDenominator() : 0;
}

} // namespace

void SetStepKeypadFactory(StepKeypadFactory factory) {
    KeypadFactory() = std::move(factory);
}

std::unique_ptr<IStepKeypad> MakeStepKeypad() {
    return KeypadFactory() ? KeypadFactory()() : nullptr;
}

void CMidiRecorder::OpenKeypad() {
    if (!keypad)
        keypad = MakeStepKeypad();
    // Without an installed factory there is no keypad, and step recording runs on without one.
    if (keypad)
        keypad->ShowKeypad();
}

void CMidiRecorder::CloseKeypad() {
    keypad.reset();
}

void CMidiRecorder::DropEvent(CMidiTrackEvent* event) {
    // Compares addresses only and never reads the event, which may already be on its way out.
    auto drop = [event](std::vector<CMidiNote*>& notes) {
        notes.erase(
            std::remove_if(notes.begin(), notes.end(),
                           [event](CMidiNote* n) { return static_cast<CMidiTrackEvent*>(n) == event; }),
            notes.end());
    };
    drop(openStep);
    // A step whose notes are all gone keeps its place in the history; withdrawing it still moves
    // back to its start.
    for (Step& step : stepHistory)
        drop(step.notes);
    recorded.erase(std::remove(recorded.begin(), recorded.end(), event), recorded.end());
}

void CMidiRecorder::RemoveNotes(std::vector<CMidiNote*>& notes) {
    // Taken out of the list first: each removal reports back through DropEvent.
    std::vector<CMidiNote*> taken;
    // This also leaves the caller's list empty, so callers must read its size beforehand.
    taken.swap(notes);
    for (CMidiNote* note : taken) {
        std::vector<CMidiNote*> chain;
        // The whole chain is gathered before anything is removed, since the tie links are needed
        // to find the later notes.
        for (CMidiNote* n = note; n; n = n->GetTieNext())
            chain.push_back(n);
        // The tied continuations go first, from the end.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (CMidiMeasure* measure = (*it)->GetMeasure())
                measure->RemoveEvent(*it, true);
    }
}

void CMidiRecorder::StepTimeInput(int32_t command) {
    CMidi* model = controller->GetModel();
    if (!active || mode != CMidiPlayback::kRecordStepTime || !model || !controller->IsRecording())
        return;
    const int32_t pos = std::max(controller->GetCurrentTick(), 0);
    CMidiPart* first = model->GetPart(0);
    CMidiSystem* system = controller->GetCurrentSystem();
    if (!system && first && first->GetSystemCount() > 0)
        system = first->FindSystemAtTick(pos, false);
    if (!system)
        return;
    const int32_t tpq = model->GetTicksPerQuarter();
    const int32_t pass = controller->GetPassCount();
    const int32_t length = system->GetLengthTicks();
    const int32_t beatLength = BeatTicks(system, tpq);
    const int32_t start = system->GetStartTick();
    const int32_t beats = system->GetNumerator();
    // Rules out the division by zero below and measures without beats.
    if (length <= 0 || beatLength <= 0 || beats <= 0)
        return;
    // Here pass counts whole column lengths beyond the column, as happens past the last one. With
    // start 1920, length 1920, pass 1 and beats of 480, position 4800 is beat 2, counted from
    // zero.
    const int32_t beat = (pos - pass * length - start) / beatLength;

    for (const StepValue& v : kStepValues) {
        // A new step value takes effect with the next release and doesn't move the position.
        if (v.command == command) {
            SetStepValue(v.numerator, v.denominator);
            return;
        }
    }
    int32_t target = pos;
    switch (command) {
    case kWithdraw: {
        bool open = !openStep.empty();
        // A key that is down counts as an open step even though no note of it has been written
        // yet.
        for (const auto& channel : pendingNotes)
            for (const auto& key : channel)
                open = open || !key.empty();
        if (open) {
            // The open step is withdrawn in place: target remains pos. Emptying the table makes
            // the later releases of the held keys find nothing.
            stepCount -= int32_t(openStep.size());
            RemoveNotes(openStep);
            for (auto& channel : pendingNotes)
                for (auto& key : channel)
                    key.clear();
        } else if (!stepHistory.empty()) {
            // Back to where the withdrawn step began, whatever the step value is now.
            target = stepHistory.back().start;
            // Read before RemoveNotes empties the list.
            stepCount -= int32_t(stepHistory.back().notes.size());
            RemoveNotes(stepHistory.back().notes);
            stepHistory.pop_back();
        }
        model->UpdateChannels();
        if (IScoreDocument* document = model->GetDocument())
            document->UpdateViewsWithHint(0, nullptr);
        break;
    }
    case kPreviousBeat:
        // Goes to the beat before the current one, even from inside a beat: position 700 is in
        // beat 1 of 480 ticks and leads to 0.
        if (beat > 0) {
            target = start + pass * length + (beat - 1) * beatLength;
        } else if (pass == 0) {
            CMidiSystem* previous = system->GetPrevious();
            // Lands on the last beat of the previous measure, reckoned in its own time signature:
            // a 3/4 measure from tick 0 with beats of 480 gives 960.
            target = previous ? previous->GetStartTick() +
                                    (previous->GetNumerator() - 1) * BeatTicks(previous, tpq)
                              : 0;
        } else {
            target = start + (pass - 1) * length + (beats - 1) * beatLength;
        }
        break;
    case kNextBeat:
        if (beat + 1 < beats) {
            target = start + pass * length + (beat + 1) * beatLength;
        } else if (CMidiSystem* next = system->GetNext()) {
            target = next->GetStartTick();
        } else {
            // There is no column here yet; MeasureAt appends it when a note is recorded at that
            // position.
            target = start + (pass + 1) * length;
        }
        break;
    case kPreviousMeasure:
        // Goes to the start of the measure before, even from the middle of the current one.
        if (pass == 0) {
            CMidiSystem* previous = system->GetPrevious();
            target = previous ? previous->GetStartTick() : 0;
        } else {
            target = start + (pass - 1) * length;
        }
        break;
    case kNextMeasure:
        if (CMidiSystem* next = system->GetNext())
            target = next->GetStartTick();
        else
            target = start + (pass + 1) * length;
        break;
    default:
        return;
    }
    target = std::max(target, 0);
    if (target != pos) {
        // Keys held across the move now get the distance moved as their length instead of the step
        // value. If the position is unchanged, the flag stays as it was.
        notePending = false;
        controller->MoveTo(target);
    }
}
