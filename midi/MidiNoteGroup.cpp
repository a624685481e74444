/*
 * Keeps a list of notes in step with the measures they stand in, and tracks the extra events
 * rendered for those measures. Adding or removing a note updates both sides: the note learns of
 * its group, and the measure list gains or loses an entry. Dropping a measure also calls
 * DeleteGenerated for it. The generated list remembers which measure each event was rendered for
 * and deletes by index through DeletePicked, which sets a busy flag so that ForgetGenerated leaves
 * the list alone meanwhile.
 */
#include "midi/MidiNoteGroup.h"

#include "midi/MidiEventOrder.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"

#include <algorithm>

CMidiNoteGroup::CMidiNoteGroup(int32_t kind, int32_t id) : CMidiObject(id), kind(kind) {}

CMidiNoteGroup::~CMidiNoteGroup() {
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

// Yields each measure once, in the order the notes first reach it: notes in A, A, B, A give A, B.
// The test against the last entry only spares neighbouring notes the search. Notes without a
// measure are skipped.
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
    // Walks a copy, because RemoveMeasure erases from the member list. Measures that stay are not
    // removed and added again, so nothing is deleted for them here.
    for (CMidiMeasure* m : std::vector<CMidiMeasure*>(measures)) {
        if (std::find(wanted.begin(), wanted.end(), m) == wanted.end())
            RemoveMeasure(m);
    }
    for (CMidiMeasure* m : wanted)
        AddMeasure(m);
}

void CMidiNoteGroup::AddNote(CMidiNote* note) {
    // AddGroup is asked last because it involves the note; a refusal leaves this group's own lists
    // unchanged.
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
    // Without a measure on the note there is no telling which entry has lost its last note, so the
    // list is matched against the notes that remain.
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

void CMidiNoteGroup::QueueAllMeasures() {
    for (CMidiMeasure* m : measures)
        m->QueueUpdate(false);
}

void CMidiNoteGroup::QueueMeasure(CMidiMeasure* measure) {
    if (measure)
        measure->QueueUpdate(false);
}

int32_t CMidiNoteGroup::GetFirstNoteTime() const {
    // The front note is the earliest only while sortNotes keeps the list in order. An empty group
    // counts as time 0.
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

// Kinds below kGlissando, or from kSwing on, rule all their notes. For the others the order of the
// note's group list decides: a rank 5 group ahead of this one takes the note, and so does a rank 4
// group unless this one is a glissando. A group that the note does not list gets false.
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

// --- generated lists -----------------------------------------------------------------------------------

void CMidiGeneratedList::AddGenerated(CMidiTrackEvent* event, CMidiMeasure* renderedFor) {
    if (!event)
        return;
    event->SetGroup(owner);
    items.push_back({event, renderedFor});
}

// `picked` must hold rising indices without repeats, as a single cursor walks it beside the items:
// {1, 3} of five items sends 1 and 3 to `dying` and keeps 0, 2 and 4, whereas {3, 1} would take
// only 3.
void CMidiGeneratedList::DeletePicked(const std::vector<size_t>& picked, bool chains) {
    if (picked.empty())
        return;
    busy = true;
    std::vector<CMidiTrackEvent*> dying;
    std::vector<Item> keep;
    size_t next = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (next < picked.size() && picked[next] == i) {
            dying.push_back(items[i].event);
            ++next;
        } else {
            keep.push_back(items[i]);
        }
    }
    items.swap(keep);
    // Has to run before the release loop below, since the walk knows the owner's notes by
    // GetGroup, which that loop clears. It stops at a note of another group, at one already dying,
    // or on coming back to its start.
    if (chains) {
        // The owner's continuations hanging after a dying note go with it, listed or not.
        for (size_t i = 0, n = dying.size(); i < n; ++i) {
            auto* note = dynamic_cast<CMidiNote*>(dying[i]);
            for (CMidiNote* hanging = note ? note->GetTieNext() : nullptr;
                 hanging && hanging != note && hanging->GetGroup() == owner;
                 hanging = hanging->GetTieNext()) {
                if (std::find(dying.begin(), dying.end(), hanging) != dying.end())
                    break;
                dying.push_back(hanging);
            }
        }
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const Item& item) {
                                       return std::find(dying.begin(), dying.end(), item.event) !=
                                              dying.end();
                                   }),
                    items.end());
    }
    for (CMidiTrackEvent* event : dying) {
        // Owners that keep references of their own (a fermata's tempo events) let go of them.
        owner->ForgetEvent(event);
        event->SetGroup(nullptr);
        // Detaching is the last use of the pointer. An event without a measure only loses its
        // group.
        if (event->GetMeasure())
            event->DetachFromMeasure(true);
    }
    busy = false;
}

// Takes `from` up to but not including `to`, clipped to the list: 2 to 10 on five items deletes 2,
// 3 and 4.
void CMidiGeneratedList::DeleteGeneratedRange(size_t from, size_t to) {
    std::vector<size_t> picked;
    for (size_t i = from; i < std::min(to, items.size()); ++i)
        picked.push_back(i);
    DeletePicked(picked, false);
}

// A null measure picks every item.
void CMidiGeneratedList::DeleteGeneratedOf(CMidiMeasure* renderedFor) {
    std::vector<size_t> picked;
    for (size_t i = 0; i < items.size(); ++i)
        if (!renderedFor || items[i].renderedFor == renderedFor)
            picked.push_back(i);
    DeletePicked(picked, false);
}

void CMidiGeneratedList::DeleteGeneratedOutsideMeasures() {
    const std::vector<CMidiMeasure*>& kept = owner->GetMeasures();
    std::vector<size_t> picked;
    for (size_t i = 0; i < items.size(); ++i)
        if (std::find(kept.begin(), kept.end(), items[i].renderedFor) == kept.end())
            picked.push_back(i);
    DeletePicked(picked, false);
}

size_t CMidiGeneratedList::FindFirstGenerated(const CMidiMeasure* renderedFor) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].renderedFor == renderedFor)
            return i;
    return items.size();
}

// Finds the end of the first run only: with items for A, A, B, A it returns 2 for A. A measure
// without items gives the list size, as in FindFirstGenerated.
size_t CMidiGeneratedList::FindAfterGenerated(const CMidiMeasure* renderedFor) const {
    size_t i = FindFirstGenerated(renderedFor);
    while (i < items.size() && items[i].renderedFor == renderedFor)
        ++i;
    return i;
}

void CMidiGeneratedList::SortGeneratedNotes() {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const auto* first = dynamic_cast<const CMidiNote*>(a.event);
        const auto* second = dynamic_cast<const CMidiNote*>(b.event);
        return first && CompareNotesAcrossSystems(first, second);
    });
}

void CMidiGeneratedList::ForgetGenerated(CMidiTrackEvent* event) {
    if (busy)
        return;
    items.erase(
        std::remove_if(items.begin(), items.end(), [event](const Item& g) { return g.event == event; }),
        items.end());
}

void CMidiNoteAddingGroup::DeleteAllGeneratedNotes(bool withChains) {
    std::vector<size_t> picked(static_cast<size_t>(GetGeneratedCount()));
    for (size_t i = 0; i < picked.size(); ++i)
        picked[i] = i;
    DeletePicked(picked, withChains);
}

void CMidiNoteAddingGroup::ForgetGeneratedNote(CMidiTrackEvent* event) {
    if (event && event->GetStatus() == kStatusNoteOn)
        ForgetGenerated(event);
}

CMidiNormalEventAddingGroup::~CMidiNormalEventAddingGroup() {
    DeleteAllGeneratedEvents();
}

CMidiNormalNoteAddingGroup::~CMidiNormalNoteAddingGroup() {
    DeleteAllGeneratedNotes(true);
}

bool CompareNoteGroups(const CMidiNoteGroup* a, const CMidiNoteGroup* b) {
    if (a->GetKind() != b->GetKind())
        return a->GetKind() < b->GetKind();
    return a->GetFirstNoteTime() < b->GetFirstNoteTime();
}
