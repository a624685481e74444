#include "midi/MidiNoteGroup.h"

#include "midi/MidiEventOrder.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"

#include <algorithm>

CMidiNoteGroup::CMidiNoteGroup(int32_t kind, int32_t id) : CMidiObject(id), kind(kind) {}

CMidiNoteGroup::~CMidiNoteGroup() {
    DeleteGenerated(nullptr);
    RemoveAllNotes();
    while (!measures.empty())
        RemoveMeasure(measures.back());
}

int32_t CMidiNoteGroup::RankClass(int32_t kind) {
    if (kind <= kFermata)
        return 0;
    if (kind <= kAccentFirst)
        return 1;
    if (kind <= kSlur)
        return 2;
    if (kind == kArpeggio)
        return 3;
    if (kind <= kTurn)
        return 4;
    return 5;
}

void CMidiNoteGroup::CollectMeasures(std::vector<CMidiMeasure*>& out) const {
    out.clear();
    for (CMidiNote* note : notes) {
        CMidiMeasure* m = note->GetMeasure();
        if (m && (out.empty() || out.back() != m) && std::find(out.begin(), out.end(), m) == out.end())
            out.push_back(m);
    }
}

void CMidiNoteGroup::AttachToMeasures() {
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    for (CMidiMeasure* m : std::vector<CMidiMeasure*>(measures)) {
        if (std::find(wanted.begin(), wanted.end(), m) == wanted.end())
            RemoveMeasure(m);
    }
    for (CMidiMeasure* m : wanted)
        AddMeasure(m);
}

void CMidiNoteGroup::AddNote(CMidiNote* note) {
    if (!note || !note->GetMeasure() || !note->AddGroup(this))
        return;
    if (sortNotes) {
        notes.insert(std::upper_bound(notes.begin(), notes.end(), note, CompareNotesAcrossSystems), note);
    } else {
        notes.push_back(note);
    }
    AddMeasure(note->GetMeasure());
}

void CMidiNoteGroup::RemoveNote(CMidiNote* note) {
    auto it = std::find(notes.begin(), notes.end(), note);
    if (it == notes.end())
        return;
    notes.erase(it);
    note->RemoveGroup(this);
    CMidiMeasure* m = note->GetMeasure();
    if (!m) {
        AttachToMeasures();
        return;
    }
    bool stillThere =
        std::any_of(notes.begin(), notes.end(), [m](CMidiNote* n) { return n->GetMeasure() == m; });
    if (!stillThere)
        RemoveMeasure(m);
}

void CMidiNoteGroup::RemoveAllNotes() {
    while (!notes.empty())
        RemoveNote(notes.back());
}

void CMidiNoteGroup::ForgetEvent(CMidiTrackEvent* event) {
    if (busy)
        return;
    generated.erase(std::remove_if(generated.begin(), generated.end(),
                                   [event](const Generated& g) { return g.event == event; }),
                    generated.end());
}

void CMidiNoteGroup::QueueAllMeasures() {
    for (CMidiMeasure* m : measures)
        m->QueueUpdate(false);
}

void CMidiNoteGroup::QueueMeasure(CMidiMeasure* measure) {
    if (measure)
        measure->QueueUpdate(false);
}

int32_t CMidiNoteGroup::GetFirstNoteTime() const {
    return notes.empty() ? 0 : notes.front()->GetAbsoluteTime();
}

bool CMidiNoteGroup::AddMeasure(CMidiMeasure* measure) {
    if (!measure || std::find(measures.begin(), measures.end(), measure) != measures.end())
        return false;
    measures.insert(std::upper_bound(measures.begin(), measures.end(), measure, CompareMidiMeasures),
                    measure);
    measure->AddNoteGroup(this);
    return true;
}

void CMidiNoteGroup::RemoveMeasure(CMidiMeasure* measure) {
    auto it = std::find(measures.begin(), measures.end(), measure);
    if (it == measures.end())
        return;
    measures.erase(it);
    measure->RemoveNoteGroup(this);
    DeleteGenerated(measure);
}

bool CMidiNoteGroup::RulesNote(const CMidiNote* note) const {
    if (kind < kGlissando || kind >= kSwing)
        return true;
    for (const CMidiNoteGroup* g : note->GetGroups()) {
        if (g == this)
            return true;
        const int32_t rank = RankClass(g->GetKind());
        if (rank == 5)
            return false;
        // A glissando still sounds beside another ornament.
        if (rank == 4 && kind != kGlissando)
            return false;
    }
    return false;
}

void CMidiNoteGroup::AddGenerated(CMidiTrackEvent* event, CMidiMeasure* renderedFor) {
    if (!event)
        return;
    event->SetGroup(this);
    generated.push_back({event, renderedFor});
}

void CMidiNoteGroup::DeleteGenerated(CMidiMeasure* renderedFor) {
    busy = true;
    std::vector<Generated> keep;
    std::vector<CMidiTrackEvent*> dying;
    for (const Generated& g : generated) {
        if (!renderedFor || g.renderedFor == renderedFor)
            dying.push_back(g.event);
        else
            keep.push_back(g);
    }
    generated.swap(keep);
    for (CMidiTrackEvent* event : dying) {
        // Groups that keep references of their own (a fermata's tempo events) let go of them.
        ForgetEvent(event);
        event->SetGroup(nullptr);
        if (event->GetMeasure())
            event->DetachFromMeasure(true);
    }
    busy = false;
}

bool CompareNoteGroups(const CMidiNoteGroup* a, const CMidiNoteGroup* b) {
    if (a->GetKind() != b->GetKind())
        return a->GetKind() < b->GetKind();
    return a->GetFirstNoteTime() < b->GetFirstNoteTime();
}
