#include "score/MidiSyncObject.h"
#include "score/ScoreSyncObject.h"

#include <atomic>
#include <utility>

namespace {
// Read by recognition threads while they build notation, so kept atomic.
std::atomic<bool> scoreToMidiEnabled{false};
} // namespace

void SetScoreToMidiEnabled(bool on) {
    scoreToMidiEnabled = on;
}
bool ScoreToMidiEnabled() {
    return scoreToMidiEnabled;
}

// A partner's link is only ever cleared when it points back here: a stale one-sided link (left by
// SetMidiObject(null)) must not let one object break a pair it is no part of.

CScoreSyncObject::~CScoreSyncObject() {
    CMidiSyncObject* partner = std::exchange(link, nullptr);
    if (partner && partner->link == this) {
        partner->link = nullptr;
        partner->ScoreObjectGone();
    }
}

CMidiSyncObject* CScoreSyncObject::Unlink() {
    CMidiSyncObject* former = link;
    if (former && former->link == this)
        former->link = nullptr;
    link = nullptr;
    return former;
}

void CScoreSyncObject::SetMidiObject(CMidiSyncObject* midi) {
    while (link != midi) {
        if (link && midi)
            link->Unlink();
        if (link == midi)
            return;
        link = midi;
        if (!midi)
            return;
        if (midi->link == this)
            return;
        // The new partner leaves its former score object first, so that object keeps no stale link.
        if (midi->link) {
            CScoreSyncObject* other = midi->link;
            if (other->link == midi)
                other->link = nullptr;
        }
        midi->link = this;
    }
}

CMidiSyncObject::~CMidiSyncObject() {
    if (link && link->link == this)
        link->link = nullptr;
    link = nullptr;
}

CScoreSyncObject* CMidiSyncObject::Unlink() {
    CScoreSyncObject* former = link;
    if (former && former->link == this)
        former->link = nullptr;
    link = nullptr;
    return former;
}

void CMidiSyncObject::SetScoreObject(CScoreSyncObject* score) {
    if (score == link)
        return;
    // The former score partner must not go on pointing at this object.
    if (link && link->link == this)
        link->link = nullptr;
    link = score;
    if (score)
        score->SetMidiObject(this);
}
