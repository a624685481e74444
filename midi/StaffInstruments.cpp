/*
 * Gives the voices of a staff their playback instruments and carries settings between the two. The
 * host makes an instrument inside the document's instrument set or, when there is no set, in its
 * own free_ map, and fills it from what the staff stores. A CStaffLink then shows the staff to the
 * instrument through the narrow interface the instrument knows. An instrument made without a set
 * later moves into one through AddToSet or ends in Release. Link addresses handed out by
 * LinkToStaff stay valid until ForgetStaff.
 */
#include "midi/StaffInstruments.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The General MIDI percussion channel.
constexpr int32_t kPercussionChannel = 9;

// A staff as its instruments see it.
class CStaffLink : public IInstrumentStaff {
public:
    // Holds the staff without owning it, so the link must not outlive the staff.
    explicit CStaffLink(CStaff* staff) : staff_(staff) {}

    // Returns false without a table or with a row outside it, a negative one included; `out` then
    // keeps its old contents, so the result must be tested first.
    bool GetTemplateValues(TInstrumentTemplateValues& out) const override {
        const CInstrumentTemplateTable* table = staff_->GetInstrumentTemplates();
        const int row = staff_->GetTemplateIndex();
        if (!table || row < 0 || row >= table->Count())
            return false;
        const TInstrumentTemplate& entry = table->At(row);
        out.program = entry.program;
        out.transposition = entry.transposition;
        out.percussion = entry.percussion != 0;
        out.colour = entry.colour;
        return true;
    }
    std::string GetInstrumentStaffName() const override { return staff_->GetName(); }
    void SetInstrumentStaffName(const std::string& name) override { staff_->SetName(name); }
    CMidiInstrument* GetLinkedVoiceInstrument(int32_t voice) const override {
        return staff_->GetLinkedVoiceInstrument(voice);
    }
    void SetLinkedVoiceInstrument(int32_t voice, CMidiInstrument* instrument) override {
        staff_->SetLinkedVoiceInstrument(voice, instrument);
    }
    bool IsInScore() const override { return staff_->GetPart() && staff_->GetPart()->GetScore(); }
    // Gives -1 for a staff without a part and for a part that is in no score.
    int32_t GetPartOrder() const override {
        const CPart* part = staff_->GetPart();
        const CScore* score = part ? part->GetScore() : nullptr;
        return score ? score->IndexOfPart(part) : -1;
    }
    int32_t GetStaffIndexInPart() const override { return staff_->GetIndex(); }
    int32_t GetRegularStaffIndex() const override { return staff_->GetRegularIndex(); }
    void ChangeVoiceProgram(COperationRecorder& recorder, int32_t voice, int32_t program) override {
        staff_->SetVoiceInstrument(recorder, voice, program);
    }

private:
    CStaff* staff_;
};

// Null as soon as the document, its model or the model's set is missing, so callers test one
// result instead of three.
CMidiInstrumentSet* SetOf(IScoreDocument* document) {
    CMidi* model = document ? document->GetMidi() : nullptr;
    return model ? model->GetInstrumentSet() : nullptr;
}

class CStaffInstrumentHost : public IStaffInstrumentHost {
public:
    CMidiInstrument* GetPercussionInstrument(IScoreDocument* document) override {
        CMidiInstrumentSet* set = SetOf(document);
        return set ? set->GetPercussionInstrument() : nullptr;
    }

    // The returned pointer never carries ownership: the set or free_ holds the instrument. It can
    // be null only when the set makes none.
    CMidiInstrument* CreateVoiceInstrument(const CStaff& staff, int voice,
                                           IScoreDocument* document) override {
        CMidi* model = document ? document->GetMidi() : nullptr;
        CMidiInstrument* made = nullptr;
        // A set exists only when the model does, so `model` can be used in this branch without a
        // further test.
        if (CMidiInstrumentSet* set = SetOf(document)) {
            // The conversion may have made the voice's instrument already: the staff takes that one.
            made = model->FindVoiceInstrument(staff.GetId(), voice);
            if (!made)
                made = set->CreateInstrument();
            // Files the instrument under staff id and voice, where the lookup above finds it next
            // time instead of making a second one.
            if (made)
                model->SetVoiceInstrument(staff.GetId(), voice, made);
        } else {
            // Without a set the host owns the instrument, keyed by its own address so that
            // AddToSet and Release can find it again.
            auto owned = std::make_unique<CMidiInstrument>();
            made = owned.get();
            std::lock_guard<std::mutex> lock(mutex_);
            free_[made] = std::move(owned);
        }
        if (made)
            ApplySettings(*made, staff, voice);
        return made;
    }

    // All voices of a staff share one link, made on first use. The map holds it by pointer, so its
    // address stays the same while other staves are added.
    void LinkToStaff(CMidiInstrument& instrument, CStaff* staff, int voice) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& link = links_[staff];
        if (!link)
            link = std::make_unique<CStaffLink>(staff);
        instrument.AttachStaff(link.get(), voice);
    }

    // Does nothing for an instrument that already has a set or that free_ does not own, so a
    // repeated call is harmless.
    void AddToSet(CMidiInstrument& instrument, IScoreDocument* document) override {
        CMidiInstrumentSet* set = SetOf(document);
        if (!set || instrument.GetSet())
            return;
        // Ownership leaves the map under the lock, but the set is called after the lock is
        // released.
        std::unique_ptr<CMidiInstrument> owned;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = free_.find(&instrument);
            if (it == free_.end())
                return;
            owned = std::move(it->second);
            free_.erase(it);
        }
        set->AddInstrument(std::move(owned));
    }

    // Destroys an instrument that free_ owns; one owned by a set is only unlinked from the staff.
    void Release(CMidiInstrument& instrument, CStaff* staff) override {
        // Declared outside the locked block so that the instrument lives until the function ends;
        // AttachStaff below still needs it.
        std::unique_ptr<CMidiInstrument> owned;
        IInstrumentStaff* link = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (const auto it = free_.find(&instrument); it != free_.end()) {
                owned = std::move(it->second);
                free_.erase(it);
            }
            if (const auto it = links_.find(staff); it != links_.end())
                link = it->second.get();
        }
        // An instrument that has meanwhile been linked to another staff keeps that link.
        if (link && instrument.GetStaff() == link)
            instrument.AttachStaff(nullptr, -1);
    }

    // Destroys the staff's link, so instruments must be detached from it beforehand.
    void ForgetStaff(const CStaff* staff) override {
        std::lock_guard<std::mutex> lock(mutex_);
        links_.erase(staff);
    }

    // A percussion template overrules the stored channel: with v.channel 3 the instrument still
    // gets channel 9, locked. Volume, pan, mute, solo and transposition are touched only when the
    // staff stores something for them.
    void ApplySettings(CMidiInstrument& instrument, const CStaff& staff, int voice) override {
        const CStaffVoiceInstrument& v = staff.GetVoiceInstrument(voice);
        const CInstrumentTemplateTable* table = staff.GetInstrumentTemplates();
        const int row = staff.GetTemplateIndex();
        const bool percussionTemplate =
            table && row >= 0 && row < table->Count() && table->At(row).percussion != 0;
        instrument.SetProgram(v.program);
        instrument.SetPort(v.port);
        instrument.SetPercussion(percussionTemplate);
        if (percussionTemplate) {
            instrument.SetChannel(kPercussionChannel);
            instrument.SetChannelLock(true);
        } else {
            instrument.SetChannel(v.channel);
            instrument.SetChannelLock(v.channelLock);
        }
        // The special value means that the template decides, so nothing is set on the instrument
        // itself.
        if (v.transposition != CStaffVoiceInstrument::kTemplateTransposition)
            instrument.SetTransposition(v.transposition);
        if (v.volumeSet)
            instrument.SetVolume(v.volume);
        if (v.panSet)
            instrument.SetPan(v.pan);
        if (v.mute)
            instrument.SetMute(true);
        if (v.solo)
            instrument.SetSolo(true);
    }

    // The reverse of ApplySettings, except for percussion, which comes from the template and is
    // not stored per voice. A volume or pan that is not fixed leaves the old number in `v`, where
    // the cleared flag makes ApplySettings ignore it.
    void ReadSettings(const CMidiInstrument& instrument, CStaffVoiceInstrument& v) override {
        v.port = instrument.GetPort();
        v.channel = uint8_t(instrument.GetChannel());
        v.channelLock = instrument.IsChannelLocked();
        v.transposition = instrument.GetOwnTransposition();
        v.program = instrument.GetOwnProgram();
        v.volumeSet = instrument.IsVolumeFixed();
        v.panSet = instrument.IsPanFixed();
        if (v.volumeSet)
            v.volume = uint8_t(instrument.GetVolume());
        if (v.panSet)
            v.pan = uint8_t(instrument.GetPan());
        // The instrument's own mute: a solo elsewhere silences it only while that solo lasts.
        v.mute = instrument.GetOwnMute();
        v.solo = instrument.IsSolo();
    }

private:
    // Guards both maps below.
    std::mutex mutex_;
    // Instruments made without a set, owned here for their staff until a set takes them.
    std::map<CMidiInstrument*, std::unique_ptr<CMidiInstrument>> free_;
    std::map<const CStaff*, std::unique_ptr<CStaffLink>> links_;
};

} // namespace

void RegisterStaffInstruments() {
    // The static object lasts until the program ends, so the installed pointer stays valid, and
    // later calls pass the same one.
    static CStaffInstrumentHost host;
    SetStaffInstrumentHost(&host);
}
