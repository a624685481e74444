/*
 * Stands in for a staff with plain public fields: a test sets them directly, the getters read them
 * back, and the setters store into them. A program change alters no instrument; it is only logged.
 */
#pragma once
// A staff for instrument tests: a template row, a name, the four voice links and its place in the score.
#include "midi/MidiInstrumentHost.h"

#include <string>
#include <utility>
#include <vector>

namespace bvtest {

class FakeStaff : public IInstrumentStaff {
public:
    bool GetTemplateValues(TInstrumentTemplateValues& out) const override {
        if (!hasTemplate)
            return false;
        // Written only on success; without a template the caller's values stay untouched.
        out = values;
        return true;
    }
    std::string GetInstrumentStaffName() const override { return name; }
    void SetInstrumentStaffName(const std::string& text) override { name = text; }
    CMidiInstrument* GetLinkedVoiceInstrument(int32_t voice) const override {
        return voice >= 0 && voice < 4 ? voices[voice] : nullptr;
    }
    void SetLinkedVoiceInstrument(int32_t voice, CMidiInstrument* instrument) override {
        // Voices run from 0 to 3; any other number is ignored here and reads back as null above.
        if (voice >= 0 && voice < 4)
            voices[voice] = instrument;
    }
    bool IsInScore() const override { return true; }
    int32_t GetPartOrder() const override { return part; }
    int32_t GetStaffIndexInPart() const override { return index; }
    // Shares one field with the index in the part, so the two cannot differ.
    int32_t GetRegularStaffIndex() const override { return index; }
    void ChangeVoiceProgram(COperationRecorder&, int32_t voice, int32_t program) override {
        changes.emplace_back(voice, program);
    }

    bool hasTemplate = true;
    TInstrumentTemplateValues values{41, -12, false, 0x123456};
    std::string name = "Viola";
    // Borrowed pointers: the staff never deletes them.
    CMidiInstrument* voices[4] = {};
    int32_t part = 0;
    int32_t index = 0;
    // Voice and program pairs in call order, repeats included.
    std::vector<std::pair<int32_t, int32_t>> changes;
};

} // namespace bvtest
