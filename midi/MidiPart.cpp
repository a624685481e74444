/*
 * Owns the tracks and columns of one MIDI part and keeps them in step, so that a column's slot
 * number matches the index of the track whose measure it holds. Structural edits first stop the
 * model for the edit, then change the vector, renumber from the changed place on, and bring slots,
 * measures and start ticks back into line. The time functions rest on one pair, SplitTicks and
 * JoinTicks, which walk the columns to turn a tick into measure, beat and rest and back, while the
 * text functions format and parse on top of them. The remaining operations spread the first
 * track's events over other tracks, build a play order from the score and keep a lazily made drum
 * track and a keyed list of note groups.
 */
#include "midi/MidiPart.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiHints.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiPartResetHint.h"
#include "midi/MidiPlayControl.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/PlayOrder.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

CMidiPart::CMidiPart(int32_t id, CMidi* model) : CMidiRangeSelectionObject(id), model(model) {}

CMidiPart::~CMidiPart() {
    // Tracks go first: their measures leave the columns' slots and the update queue on the way.
    drumTrack = nullptr;
    spanGroups.clear();
    // The queue is emptied while the measures still exist, so it holds no pointer to a measure
    // during their destruction.
    updateQueue.Clear();
    tracks.clear();
    systems.clear();
}

// Leaving out the first track never takes the count below zero: three tracks give 2, an empty part
// gives 0.
int32_t CMidiPart::GetTrackCount(bool withoutFirstTrack) const {
    int32_t count = int32_t(tracks.size());
    return withoutFirstTrack && count > 0 ? count - 1 : count;
}

// Compares addresses without touching the track, so null or a track of another part gives -1.
// RemoveTrack and CanDeleteTrack use this as their membership test.
int32_t CMidiPart::GetTrackIndex(const CMidiTrack* track) const {
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track)
            return int32_t(i);
    }
    return -1;
}

CMidiTrack* CMidiPart::FindTrackById(int32_t id) const {
    for (const auto& track : tracks) {
        if (track->GetId() == id)
            return track.get();
    }
    return nullptr;
}

// Entries before `from` keep their index after an insertion or removal, so only the rest are
// rewritten; a negative `from` counts as 0.
void CMidiPart::RenumberTracks(int32_t from) {
    for (size_t i = size_t(std::max(from, 0)); i < tracks.size(); ++i)
        tracks[i]->SetIndex(int32_t(i));
}

void CMidiPart::RenumberSystems(int32_t from) {
    for (size_t i = size_t(std::max(from, 0)); i < systems.size(); ++i)
        systems[i]->SetIndex(int32_t(i));
}

// Takes ownership of the track. An index equal to the track count appends, and a refused track is
// destroyed on return because it was passed by value.
bool CMidiPart::InsertTrack(int32_t trackIndex, std::unique_ptr<CMidiTrack> track) {
    if (!track || trackIndex < 0 || trackIndex > GetTrackCount())
        return false;
    StopForEdit();
    // The plain pointer is taken first because `track` is empty once it has been moved into the
    // vector.
    CMidiTrack* inserted = track.get();
    inserted->SetPart(this);
    tracks.insert(tracks.begin() + trackIndex, std::move(track));
    RenumberTracks(trackIndex);
    if (model)
        model->RenumberParts(index);
    // The columns open a slot at the new index, which shifts the later tracks' slots along with
    // their indices. This has to come before FillSlots, which needs the slots to be there.
    for (const auto& system : systems)
        system->InsertTrackSlot(trackIndex);
    inserted->FillSlots();
    // The model's swing style reaches the track through its measures' rendering.
    if (IMidiPlayController* controller = model ? model->FindPlayController() : nullptr)
        controller->OnTrackInserted(inserted);
    if (model) {
        CMidiTrackInsertHint hint(inserted);
        model->SendHint(hint);
    }
    return true;
}

void CMidiPart::AppendTrack(std::unique_ptr<CMidiTrack> track) {
    InsertTrack(GetTrackCount(), std::move(track));
}

// Hands the track back to the caller, or destroys it here when `destroy` is set. The result is
// null for a destroyed track as well as for one that was not found.
std::unique_ptr<CMidiTrack> CMidiPart::RemoveTrack(CMidiTrack* track, bool destroy) {
    StopForEdit();
    int32_t trackIndex = GetTrackIndex(track);
    if (trackIndex < 0)
        return nullptr;
    // Listeners hear of the removal twice: with false while the track still stands in the part,
    // and with true once vector, slots and queue have let go of it.
    if (model) {
        CMidiTrackRemoveHint before(track, false);
        model->SendHint(before);
    }
    if (IMidiPlayController* controller = model ? model->FindPlayController() : nullptr)
        controller->OnTrackRemoved(track);
    // This pointer does not own the track. Clearing it lets GetOrCreateDrumTrack build a new one
    // at its next call.
    if (drumTrack == track)
        drumTrack = nullptr;
    std::unique_ptr<CMidiTrack> removed = std::move(tracks[size_t(trackIndex)]);
    tracks.erase(tracks.begin() + trackIndex);
    RenumberTracks(trackIndex);
    if (model)
        model->RenumberParts(index);
    for (const auto& system : systems)
        system->RemoveTrackSlot(trackIndex);
    // The track's measures leave the columns and the queue: nothing of this part may point at them.
    for (int32_t i = 0; i < removed->GetMeasureCount(); ++i) {
        CMidiMeasure* measure = removed->GetMeasureAt(i);
        updateQueue.Remove(measure);
        measure->SetSystem(nullptr);
    }
    removed->SetIndex(-1);
    if (model) {
        CMidiTrackRemoveHint after(track, true);
        model->SendHint(after);
    }
    // The link to the part is cut only after the second hint, so a listener can still get from the
    // track to its part.
    removed->SetPart(nullptr);
    if (destroy)
        removed.reset();
    return removed;
}

void CMidiPart::ResetTracks() {
    // Views hold the tracks, columns and measures about to go: they let go while all is still whole, and
    // build themselves again from the part once it is filled.
    if (model && (!tracks.empty() || !systems.empty())) {
        CMidiPartResetHint hint(this);
        model->SendHint(hint);
    }
    // When the model's initial tempo event lies in a track of this part, the model takes it back
    // before the tracks are cleared.
    if (model && model->GetInitialTempo() && model->GetInitialTempo()->GetTrack() &&
        model->GetInitialTempo()->GetTrack()->GetPart() == this)
        model->ReclaimInitialTempo();
    drumTrack = nullptr;
    spanGroups.clear();
    updateQueue.Clear();
    tracks.clear();
    systems.clear();
    if (model)
        model->RenumberParts(index);
    // A reset part is left with one new track and no columns; the insertion also sends the hint
    // from which views can pick up the new track.
    InsertTrack(0, std::make_unique<CMidiTrack>(model ? model->NewObjectId() : 0, this, true));
}

void CMidiPart::UpdateScorePart() {
    auto* scorePart = dynamic_cast<CPart*>(GetScoreObject());
    if (CScore* score = scorePart ? scorePart->GetScore() : nullptr)
        score->Repaginate(scorePart);
}

void CMidiPart::UpdateScorePartAfterEdit() {
    UpdateScorePart();
}

// Without a score part only the tempo track is protected. With one, the drum track is protected
// too, and the number of staves decides the rest.
bool CMidiPart::CanDeleteTrack(const CMidiTrack* track) const {
    if (GetTrackIndex(track) < 0)
        return false;
    if (!HasScorePart())
        return !track->IsTempoTrack();
    if (track == drumTrack || track->IsTempoTrack())
        return false;
    auto* scorePart = dynamic_cast<CPart*>(GetScoreObject());
    CSystemManager* manager = scorePart ? scorePart->GetSystemManager() : nullptr;
    // One regular staff has to remain: with two staves a track may go, with one it may not.
    // Without a system manager the answer is false.
    return manager && manager->GetRegularStaffCount() > 1;
}

// An index outside the range gives null, which RemoveSystem relies on when the removed column was
// the last.
CMidiSystem* CMidiPart::GetSystem(int32_t n) const {
    if (n < 0 || n >= GetSystemCount())
        return nullptr;
    return systems[size_t(n)].get();
}

int32_t CMidiPart::GetSystemIndex(const CMidiSystem* system) const {
    if (!system || system->GetPart() != this)
        return -1;
    // The index is read from the column instead of being searched, then checked against the
    // vector. It is right only while RenumberSystems follows each insertion and removal.
    int32_t i = system->GetIndex();
    return GetSystem(i) == system ? i : -1;
}

CMidiSystem* CMidiPart::FindSystemById(int32_t id) const {
    for (const auto& system : systems) {
        if (system->GetId() == id)
            return system.get();
    }
    return nullptr;
}

// Finds the last column starting at or before the tick, or strictly before it with `strict`. With
// starts 0, 1920 and 3840, tick 1920 gives the second column, and the first one when strict. If no
// column qualifies, the first is returned.
CMidiSystem* CMidiPart::FindSystemAtTick(int32_t tick, bool strict) const {
    // Columns follow each other in time: a binary search, since conversion asks once per measure added.
    const auto after = std::partition_point(systems.begin(), systems.end(), [&](const auto& system) {
        const int32_t start = system->GetStartTick();
        return strict ? start < tick : start <= tick;
    });
    return after == systems.begin() ? GetFirstSystem() : std::prev(after)->get();
}

// Counts the measures in front of the column: after columns of 4 and 3 measures the offset is 7. A
// column that is not in this part gives -1.
int32_t CMidiPart::GetMeasureOffset(const CMidiSystem* system) const {
    int32_t systemIndex = GetSystemIndex(system);
    if (systemIndex < 0)
        return -1;
    int32_t offset = 0;
    for (int32_t i = 0; i < systemIndex; ++i)
        offset += systems[size_t(i)]->GetMeasureCount();
    return offset;
}

// The one-based number of the measure that opens the last column: with columns of 4 and 3 measures
// it is 5. A part without columns gives 0.
int32_t CMidiPart::GetLastMeasureNumber() const {
    CMidiSystem* last = GetLastSystem();
    return last ? GetMeasureOffset(last) + 1 : 0;
}

int32_t CMidiPart::GetEndTick() const {
    CMidiSystem* last = GetLastSystem();
    return last ? last->GetStartTick() + last->GetLengthTicks() : 0;
}

// Gives the column no measures; InsertSystem adds them. An index out of range appends.
CMidiSystem* CMidiPart::InsertEmptySystem(int32_t id, int32_t systemIndex) {
    StopForEdit();
    if (systemIndex < 0 || systemIndex > GetSystemCount())
        systemIndex = GetSystemCount();
    auto created = std::make_unique<CMidiSystem>(id, this);
    CMidiSystem* system = created.get();
    systems.insert(systems.begin() + systemIndex, std::move(created));
    RenumberSystems(systemIndex);
    // FindSystemAtTick searches by halves over the start ticks, so they must be in order again
    // before anyone looks up a column.
    system->RecomputeStartTicks();
    return system;
}

CMidiSystem* CMidiPart::InsertSystem(int32_t id, int32_t systemIndex, bool forEveryTrack) {
    CMidiSystem* system = InsertEmptySystem(id, systemIndex);
    // The staff tracks of a score part receive their measures from the score side.
    for (const auto& track : tracks) {
        bool give = forEveryTrack || (HasScorePart() && !track->GetScoreObject());
        if (!give)
            continue;
        auto measure = std::make_unique<CMidiMeasure>(model ? model->NewObjectId() : 0);
        // The track's measures before this column keep their order: insert after the last of them.
        int32_t at = 0;
        // A nearer column may hold no measure of this track, so the walk goes back until one does.
        // If that measure has index 4 in the track, the new one goes in at 5; if none is found, it
        // goes in at 0.
        for (CMidiSystem* before = system->GetPrevious(); before; before = before->GetPrevious()) {
            if (CMidiMeasure* previous = before->GetMeasureOfTrack(track.get())) {
                at = track->GetMeasureIndex(previous) + 1;
                break;
            }
        }
        track->InsertMeasure(at, std::move(measure), system);
    }
    return system;
}

CMidiSystem* CMidiPart::AddSystem(bool forEveryTrack) {
    return InsertSystem(model ? model->NewObjectId() : 0, GetSystemCount(), forEveryTrack);
}

void CMidiPart::RemoveSystem(CMidiSystem* system, bool allMeasures) {
    StopForEdit();
    int32_t systemIndex = GetSystemIndex(system);
    if (systemIndex < 0)
        return;
    // The column leaves the vector but lives until the end of the method, because its slots are
    // still read and measures are still compared with its address.
    std::unique_ptr<CMidiSystem> removed = std::move(systems[size_t(systemIndex)]);
    systems.erase(systems.begin() + systemIndex);
    RenumberSystems(systemIndex);
    // After the erasure this index belongs to the column that followed, whose start has moved
    // forward in time.
    if (CMidiSystem* next = GetSystem(systemIndex))
        next->RecomputeStartTicks();
    // The tracks whose end of track goes with the column.
    std::vector<CMidiTrack*> ended;
    // The list is gathered while the measures still name the column; after the loops below they no
    // longer do.
    for (const auto& track : tracks)
        if (CMidiMetaEOT* end = track->GetEndOfTrack();
            end && end->GetMeasure() && end->GetMeasure()->GetSystem() == removed.get())
            ended.push_back(track.get());
    for (int32_t slot = 0; slot < removed->GetSlotCount(); ++slot) {
        CMidiMeasure* measure = removed->GetMeasure(slot);
        if (!measure)
            continue;
        // Without `allMeasures`, only measures of a score's part that have no score object are
        // removed. The others stay in their tracks and merely lose their column.
        if (!allMeasures && (!HasScorePart() || measure->GetScoreObject()))
            continue;
        if (CMidiTrack* track = measure->GetTrack())
            track->RemoveMeasure(measure, false, true);
    }
    // Measures left in the slots (linked to score measures) now belong to no column; so does a measure
    // that an append put out of its slot, which still names the column although the slot does not.
    for (int32_t slot = 0; slot < removed->GetSlotCount(); ++slot) {
        if (CMidiMeasure* measure = removed->GetMeasure(slot))
            measure->SetSystem(nullptr);
    }
    for (const auto& track : tracks) {
        for (int32_t i = 0; i < track->GetMeasureCount(); ++i) {
            CMidiMeasure* measure = track->GetMeasureAt(i);
            if (measure->GetSystem() == removed.get())
                measure->SetSystem(nullptr);
        }
    }
    removed->SetIndex(-1);
    // In a score's part an end of track stands at the end of the column that is last now (only a score's
    // part keeps it there).
    for (CMidiTrack* track : ended)
        track->KeepEndOfTrackAtEnd();
}

void CMidiPart::EnsureSystemAtTick(int32_t tick, bool strict) {
    CMidiSystem* system = FindSystemAtTick(tick, strict);
    // With `strict` a tick exactly on a column's end still belongs to it: for an end of 1920, tick
    // 1920 adds a column only when not strict, while 1921 adds one either way.
    while (!system || tick >= system->GetEndTick() + (strict ? 1 : 0)) {
        AddSystem(true);
        system = FindSystemAtTick(tick, strict);
        // A column of zero length never reaches the tick.
        if (GetLastSystem()->GetLengthTicks() <= 0)
            break;
    }
}

void CMidiPart::StopForEdit() {
    if (model)
        model->StopForEdit();
}

// Gives the same answer as FindSystemAtTick but walks from a column presumed near, which is short
// when successive ticks lie close together. A null column or one of another part falls back to the
// search by halves.
CMidiSystem* CMidiPart::FindSystemAtTickFrom(CMidiSystem* from, int32_t tick, bool strict) const {
    if (!from || from->GetPart() != this)
        return FindSystemAtTick(tick, strict);
    auto before = [&](const CMidiSystem* s) {
        return strict ? s->GetStartTick() < tick : s->GetStartTick() <= tick;
    };
    CMidiSystem* system = from;
    // Goes back to a column that qualifies; the loop further down then goes forward to the last
    // one that does.
    while (system && !before(system))
        system = system->GetPrevious();
    if (!system)
        return GetFirstSystem();
    while (CMidiSystem* next = system->GetNext()) {
        if (!before(next))
            break;
        system = next;
    }
    return system;
}

// --- time positions -----------------------------------------------------------------------------------

void CMidiPart::SplitTicks(int32_t tick, int32_t& measure, int32_t& beat, int32_t& tickInBeat) const {
    // Measure and beat are zero-based. Without columns tickInBeat is not written, so the caller
    // gives it a value beforehand.
    measure = beat = 0;
    if (systems.empty())
        return;
    CMidiSystem* column = nullptr;
    for (const auto& system : systems) {
        column = system.get();
        // The last column also takes ticks beyond its end, as if its measures went on repeating.
        if (system->GetEndTick() > tick || !system->GetNext())
            break;
        measure += system->GetMeasureCount();
    }
    int64_t offset = int64_t(tick) - column->GetStartTick();
    int32_t c = column->GetMeasureLengthTicks();
    // Take tick 12000 in a column that starts at 7680 behind 4 measures and has measures of 1920
    // ticks. The offset 4320 holds 2 whole measures, so measure becomes 6 and the remaining 480
    // ticks go to SplitBeat. A measure length of 0 skips the division.
    if (c > 0 && offset >= c) {
        measure += int32_t(offset / c);
        offset %= c;
    }
    beat = column->SplitBeat(int32_t(offset), tickInBeat);
}

// Takes zero-based measure and beat. Negative input or a part without columns gives 0, so the
// result alone does not tell these from the start of the part.
int32_t CMidiPart::JoinTicks(int32_t m, int32_t b, int32_t t) const {
    if (m < 0 || b < 0 || t < 0 || systems.empty())
        return 0;
    int64_t sum = 0;
    for (size_t i = 0; i < systems.size(); ++i) {
        const CMidiSystem* column = systems[i].get();
        int32_t k = column->GetMeasureCount();
        int32_t d = column->GetMeasureLengthTicks();
        int32_t q = column->GetNumerator();
        if (m <= 0)
            return int32_t(sum + int64_t(b) * column->GetTicksPerBeat() + t);
        for (;;) {
            // Uses up the wanted measures against those of this column; whatever is left in m is
            // carried into the next one.
            while (m > 0 && k > 0) {
                --m;
                --k;
                sum += d;
            }
            if (m > 0 || b < q)
                break;
            // The beats overflow into the next measure.
            b -= q;
            // m is 0 here, so the carry is one whole measure: beat 5 in a measure of 4 beats
            // becomes beat 1 of the measure after. If the column has no measure left, the carried
            // one is counted in the next column.
            m = 1;
            if (k <= 0)
                break;
        }
    }
    const CMidiSystem* last = systems.back().get();
    int32_t d = last->GetMeasureLengthTicks();
    // The lower limit of 1 keeps the division below from dividing by zero.
    int32_t q = std::max(last->GetNumerator(), 1);
    // Past the last column its measure length goes on repeating. With 3 measures left, beat 9, 4
    // beats and 1920 ticks a measure, the sum grows by 5760, the beats turn into 2 measures and
    // beat 1, and the next round adds 3840.
    while (m > 0) {
        sum += int64_t(m) * d;
        if (b < q) {
            m = 0;
            break;
        }
        m = b / q;
        b %= q;
    }
    int64_t result = sum + int64_t(b) * last->GetTicksPerBeat() + t;
    // The sum is kept in 64 bits and limited here, so a huge measure number ends at INT32_MAX
    // instead of wrapping round.
    return int32_t(std::clamp<int64_t>(result, 0, INT32_MAX));
}

namespace {
// "Automatic drum track".
constexpr int32_t kIdsAutomaticDrumTrack = 24762;
int32_t TimeTextMode() {
    return prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kMidiTimeDisplay);
}
} // namespace

std::string CMidiPart::FormatTime(int32_t tick) const {
    return FormatTime(tick, TimeTextMode());
}

std::string CMidiPart::FormatTime(int32_t tick, int32_t mode) const {
    char text[48];
    if (mode == 1) {
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(uint32_t(tick)));
        return text;
    }
    int32_t m = 0, b = 0, t = 0;
    SplitTicks(tick, m, b, t);
    return FormatTicks(m, b, t, mode);
}

// Takes zero-based measure and beat but prints them from one, with the tick left zero-based and
// padded to four digits: 6, 1, 0 becomes "7:2:0000". Mode 1 prints the joined tick count instead.
std::string CMidiPart::FormatTicks(int32_t m, int32_t b, int32_t t, int32_t mode) const {
    char text[48];
    if (mode == 1)
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(uint32_t(JoinTicks(m, b, t))));
    else
        std::snprintf(text, sizeof text, "%u:%u:%04u", unsigned(m + 1), unsigned(b + 1), unsigned(t));
    return text;
}

int32_t CMidiPart::ParseTime(const std::string& text) const {
    return ParseTime(text, TimeTextMode());
}

namespace {
// A leading decimal number; false when there is none.
bool ParsePlainTicks(const std::string& text, int32_t& tick) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int64_t value = 0;
    size_t digits = 0;
    // At most twelve digits are read, which cannot overflow 64 bits; a larger number than 32 bits
    // can hold is then cut to INT32_MAX.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 12; ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    tick = int32_t(std::min<int64_t>(value, INT32_MAX));
    // A value of 0 with text left over counts as unreadable. So "abc" is refused, while "12x"
    // reads as 12 and an empty text as 0.
    return !(value == 0 && i < text.size());
}
} // namespace

// Returns -1 for unreadable text, which no readable time can give, since both ways of reading end
// in a value of 0 or more.
int32_t CMidiPart::ParseTime(const std::string& text, int32_t mode) const {
    int32_t m = 0, b = 0, t = 0;
    if (mode == 1) {
        int32_t tick = 0;
        return ParsePlainTicks(text, tick) ? tick : -1;
    }
    if (!ParseTicks(text, mode, m, b, t))
        return -1;
    return JoinTicks(m, b, t);
}

bool CMidiPart::ParseTicks(const std::string& text, int32_t mode, int32_t& m, int32_t& b, int32_t& t) const {
    if (mode == 1) {
        int32_t tick = 0;
        if (!ParsePlainTicks(text, tick))
            return false;
        SplitTicks(tick, m, b, t);
        return true;
    }
    int32_t values[3] = {0, 0, 0};
    int n = std::sscanf(text.c_str(), "%d:%d:%d", &values[0], &values[1], &values[2]);
    // Measure and beat are both needed; a missing tick counts 0.
    if (n < 2)
        return false;
    // Turns the one-based text into zero-based values: "7:2" gives 6, 1 and 0. The results are
    // written before they are checked, so "0:1:0" returns false but still leaves -1 in m.
    m = values[0] - 1;
    b = values[1] - 1;
    t = values[2];
    return m >= 0 && b >= 0 && t >= 0;
}

// --- names --------------------------------------------------------------------------------------------

std::string CMidiPart::GetDisplayName() const {
    // The score part's name takes precedence, even when it is empty; the part's own name serves
    // only without a score part.
    if (auto* scorePart = dynamic_cast<CPart*>(GetScoreObject()))
        return scorePart->GetName();
    return name;
}

std::string CMidiPart::FormatCaption(bool shortForm) const {
    char text[48];
    // For index 0 and the name "Piano" the short form is "1: Piano"; the long form pads the number
    // to two places, giving "Score Part  1: Piano".
    std::snprintf(text, sizeof text, shortForm ? "%u" : "Score Part %2u", unsigned(index + 1));
    std::string caption = text;
    std::string partName = GetDisplayName();
    if (!partName.empty())
        caption += ": " + partName;
    return caption;
}

// --- part-wide operations -----------------------------------------------------------------------------

void CMidiPart::SortAllEvents(int32_t kind) {
    for (const auto& track : tracks)
        track->SortAllEvents(kind);
}

namespace {
// Moves events of one measure into the measures of other tracks. They come in time order, so each one's
// place is searched from the event moved there before it: a measure of many notes on one tick would
// otherwise be walked once per note.
class OrderedMover {
public:
    void Move(CMidiMeasure& from, CMidiTrackEvent* event, CMidiMeasure& to) {
        auto hint = std::find_if(hints_.begin(), hints_.end(),
                                 [&](const Hint& entry) { return entry.destination == &to; });
        // Whether the destination is in time order is asked once, before the first event is moved
        // there, and kept for the later ones.
        if (hint == hints_.end())
            hint = hints_.insert(hints_.end(), {&to, nullptr, to.IsInTimeOrder()});
        CMidiTrackEvent* added = to.AddEventInTimeOrder(from.RemoveEvent(event, false), hint->last);
        // A null pointer here means that the next search gets no starting event, as is needed in a
        // destination that was not in order.
        hint->last = hint->ordered ? added : nullptr;
    }

private:
    // The search may start from the last event only in a measure that was in time order to begin with.
    struct Hint {
        CMidiMeasure* destination;
        const CMidiTrackEvent* last;
        bool ordered;
    };
    std::vector<Hint> hints_;
};
} // namespace

// Moves the first track's events into one track per used channel, or into a single new track at
// the end. The first track itself stays and keeps the events that steer the whole part.
void CMidiPart::SeparateTracks(bool byChannel) {
    if (systems.empty() || tracks.empty())
        return;
    CMidiTrack* t0 = tracks.front().get();
    int32_t endTick = GetEndTick();
    // New tracks end where the first track ends; the end of the last column serves when it has no
    // end-of-track event.
    if (CMidiMetaEOT* eot = t0->GetEndOfTrack())
        endTick = eot->GetAbsoluteTime();
    std::array<CMidiTrack*, 16> channelTracks{};
    auto makeTrack = [&](int32_t at) {
        auto created = std::make_unique<CMidiTrack>(model ? model->NewObjectId() : 0, this, false);
        CMidiTrack* track = created.get();
        // The track goes in before its measures, so the columns already have its slot when the
        // measures arrive.
        InsertTrack(at, std::move(created));
        for (const auto& system : systems) {
            track->InsertMeasure(track->GetMeasureCount(),
                                 std::make_unique<CMidiMeasure>(model ? model->NewObjectId() : 0),
                                 system.get());
        }
        track->SetEndOfTrack(endTick);
        return track;
    };
    CMidiTrack* defaultTrack = nullptr;
    if (byChannel) {
        std::vector<CMidiInstrument*> used;
        for (const auto& [instrument, count] : t0->GetInstrumentUses()) {
            if (count > 0)
                used.push_back(instrument);
        }
        for (CMidiInstrument* instrument : used) {
            int32_t channel = instrument->GetChannel() & 0x0F;
            // Instruments on the same channel share one track.
            if (channelTracks[size_t(channel)])
                continue;
            // Counting the lower channels that already have a track keeps the new tracks in
            // channel order behind the first. With tracks for channels 0 and 9, channel 3 finds
            // one lower and goes in at index 2, pushing channel 9 to 3.
            int32_t lower = 0;
            for (int32_t c = 0; c < channel; ++c)
                lower += channelTracks[size_t(c)] ? 1 : 0;
            channelTracks[size_t(channel)] = makeTrack(1 + lower);
        }
        // Events without a channel go to the track behind the first. When the part has only the
        // first track there is nowhere to move anything, and the method ends below.
        defaultTrack = GetTrackCount() > 1 ? tracks[1].get() : nullptr;
    } else {
        defaultTrack = makeTrack(GetTrackCount());
        channelTracks.fill(defaultTrack);
    }
    if (!defaultTrack)
        return;
    for (int32_t i = 0; i < t0->GetMeasureCount(); ++i) {
        CMidiMeasure* measure = t0->GetMeasureAt(i);
        std::vector<CMidiTrackEvent*> copy;
        // The pointers are listed first because moving an event takes it out of the list being
        // walked. Note-offs are not listed, so the loop below does not move them on their own.
        for (const auto& event : measure->GetEvents()) {
            if (event->GetStatus() != kStatusNoteOff)
                copy.push_back(event.get());
        }
        // The mover keeps plain pointers and counts on events in time order, so it serves a single
        // source measure.
        OrderedMover mover;
        for (CMidiTrackEvent* event : copy) {
            CMidiTrack* target = defaultTrack;
            if (auto* channelEvent = dynamic_cast<CMidiEvent*>(event)) {
                if (CMidiInstrument* instrument = channelEvent->GetInstrument()) {
                    CMidiTrack* byInstrument = channelTracks[size_t(instrument->GetChannel() & 0x0F)];
                    target = byInstrument ? byInstrument : defaultTrack;
                }
            } else if (event->GetStatus() == kStatusMeta) {
                int32_t type = event->GetSubType();
                // End of track, tempo and time signature stay in the first track.
                if (type == kMetaEndOfTrack || type == kMetaTempo || type == kMetaTimeSignature)
                    continue;
                auto* instrumentName = dynamic_cast<CMidiInstrumentNameText*>(event);
                if (instrumentName && instrumentName->GetInstrument()) {
                    CMidiTrack* byInstrument =
                        channelTracks[size_t(instrumentName->GetInstrument()->GetChannel() & 0x0F)];
                    target = byInstrument ? byInstrument : defaultTrack;
                }
            }
            CMidiMeasure* destination =
                measure->GetSystem() ? measure->GetSystem()->GetMeasureOfTrack(target) : nullptr;
            if (target == t0 || !destination || destination == measure)
                continue;
            mover.Move(*measure, event, *destination);
        }
    }
}

void CMidiPart::ApplyTicksPerQuarter(int32_t oldDivision, int32_t) {
    // A column's start depends on the ones before it, so the recomputation begins at the first
    // column.
    if (CMidiSystem* first = GetFirstSystem())
        first->RecomputeStartTicks();
    for (const auto& track : tracks)
        track->Rescale(oldDivision);
}

std::unique_ptr<CPlayOrderList> CMidiPart::CreatePlayOrder() const {
    auto* scorePart = dynamic_cast<CPart*>(GetScoreObject());
    if (!scorePart)
        return nullptr;
    auto list = std::make_unique<CPlayOrderList>();
    CSystemManager* manager = scorePart->GetSystemManager();
    for (int i = 0; manager && i < manager->GetSystemCount(); ++i) {
        CSystem* system = manager->GetSystem(i);
        // Only the first unbroken run of systems with a selected measure is taken: with 2, 3 and 5
        // selected, the list holds 2 and 3.
        if (system->HasSelectedMeasure())
            list->Append({int32_t(i), system, 0});
        else if (!list->IsEmpty())
            break;
    }
    // Without a selection the score part supplies its own play order.
    if (list->IsEmpty())
        scorePart->BuildPlayOrder(*list);
    return list;
}

// Creates the track at the first call and reuses it afterwards; its measures are refreshed from
// the first column on at each call, so the caller gets current content.
CMidiTrack* CMidiPart::GetOrCreateDrumTrack() {
    if (!drumTrack) {
        auto track = std::make_unique<CMidiTrack>(model ? model->NewObjectId() : 0, this, false);
        CMidiTrack* raw = track.get();
        AppendTrack(std::move(track));
        raw->SetNameDirect(platform::LoadString(kIdsAutomaticDrumTrack));
        for (const auto& system : systems)
            raw->AppendMeasure(std::make_unique<CMidiMeasure>(model ? model->NewObjectId() : 0),
                               system.get());
        drumTrack = raw;
    }
    drumTrack->RefreshDrumMeasures(GetFirstSystem());
    return drumTrack;
}

CMidiNoteGroup* CMidiPart::FindSpanGroup(const void* data) const {
    for (const auto& [key, group] : spanGroups) {
        if (key == data)
            return group.get();
    }
    return nullptr;
}

// A group already stored under this key is destroyed first, so a key occurs at most once. The
// returned pointer survives growth of the list, because the group is allocated on its own.
CMidiNoteGroup* CMidiPart::AdoptSpanGroup(const void* data, std::unique_ptr<CMidiNoteGroup> group) {
    DestroySpanGroup(data);
    spanGroups.emplace_back(data, std::move(group));
    return spanGroups.back().second.get();
}

void CMidiPart::DestroySpanGroup(const void* data) {
    for (auto it = spanGroups.begin(); it != spanGroups.end(); ++it) {
        if (it->first == data) {
            // The group is moved out so that it dies after its entry is erased. If its destruction
            // leads back to this list, the list is whole and no longer contains the key.
            std::unique_ptr<CMidiNoteGroup> dying = std::move(it->second);
            spanGroups.erase(it);
            return;
        }
    }
}
