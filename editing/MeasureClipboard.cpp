/*
 * Keeps a private copy of a part and pastes it into other scores. Copying writes the part to
 * memory, loads it back as new objects into a private score and trims it there; if a step fails or
 * nothing is left, the clipboard is cleared. Pasting merges the copy's tables into the target,
 * inserts the music at a barline or at a position within a measure, and then takes out merged
 * entries that the paste did not use. Each paste runs between one Begin and End of the recorder,
 * and its links from copied ids to pasted objects stay in the base class until the next paste or
 * Clear.
 */
#include "editing/MeasureClipboard.h"

#include "notation/LongChunk.h"
#include "score/Measure.h"
#include "score/MemoryCopy.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/StandaloneScoreDocument.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <vector>

namespace {

// Positions run 0..0x8000 across a measure.
constexpr int32_t kWholeMeasure = 0x8000;
// The measure paste reads a zero option word as "no options given" (a full copy of signatures and clefs);
// a paste of the clipboard always gives its options, so it marks byte 2, which no measure paste reads.
constexpr uint32_t kOptionsGiven = 1u << 8;

// One handler serves all clipboards. While none is set, AskOptions takes the answer as yes.
CMeasureClipboard::OptionsDialog& Dialog() {
    static CMeasureClipboard::OptionsDialog dialog;
    return dialog;
}

// The pointer does not own the clipboard, which takes its own registration back when it is
// destroyed.
CMeasureClipboard*& Registered() {
    static CMeasureClipboard* registered = nullptr;
    return registered;
}

// Music, as opposed to what only frames it: clefs, MIDI meta events, span markers (pedal steps among them)
// and span segments are not content.
bool IsContent(const CMeasureChunk& chunk) {
    return chunk.GetTag() != kTagClef && chunk.GetTag() != kTagMeta && !chunk.IsSpanMarker() &&
           !chunk.IsSpanSegment();
}

// The position of the measure's first content object; INT32_MAX without one.
int32_t FirstContentPosition(const CMeasure& measure) {
    int32_t first = INT32_MAX;
    for (const auto& c : measure.Chunks())
        if (IsContent(*c))
            first = std::min(first, c->GetPosition());
    return first;
}

// INT32_MIN without a content object, the counterpart of FirstContentPosition.
int32_t LastContentPosition(const CMeasure& measure) {
    int32_t last = INT32_MIN;
    for (const auto& c : measure.Chunks())
        if (IsContent(*c))
            last = std::max(last, c->GetPosition());
    return last;
}

// The first (last) time position of the measure: its first (last) vertical event.
bool EdgeTimePosition(const CMeasure& measure, bool last, int32_t& position) {
    // The position is written only once a vertical event is found, so the caller must go by the
    // result before using it.
    bool any = false;
    for (const auto& c : measure.Chunks())
        if (c->GetTag() == kTagVerticalEvent) {
            position =
                !any ? c->GetPosition()
                     : (last ? std::max(position, c->GetPosition()) : std::min(position, c->GetPosition()));
            any = true;
        }
    return any;
}

// Removes the span markers and pedal steps that stand before the measure's first time position (after its
// last one with `trailing`); a span goes whole with its marker. True when the measure holds a time position.
bool TrimSpanMarkers(CMeasure& measure, COperationRecorder& recorder, bool trailing) {
    int32_t edge = 0;
    const bool timed = EdgeTimePosition(measure, trailing, edge);
    std::unordered_set<const CMeasureChunk*> tried;
    // The scan starts over after each deletion, because a span going with its marker can change
    // the list being walked. The set of tried markers ends the loop even if one of them is still
    // there after its deletion.
    for (;;) {
        CMeasureChunk* victim = nullptr;
        for (const auto& c : measure.Chunks()) {
            if (!c->IsSpanMarker() || tried.count(c.get()))
                continue;
            // With the first time position at 0x2000, a marker at 0x1000 goes and one at 0x2000
            // stays. In a measure without a time position all markers count as outside.
            const bool outside = !timed || (trailing ? c->GetPosition() > edge : c->GetPosition() < edge);
            if (outside) {
                victim = c.get();
                break;
            }
        }
        if (!victim)
            return timed;
        tried.insert(victim);
        victim->DeleteWithUndo(&recorder, nullptr);
    }
}

// Works inwards from both ends of the staff. Measures without a time position lose all their
// markers on the way; the first measure that has one is trimmed on its outer side only and stops
// the walk, so markers further in are kept.
void TrimEdgeSpanMarkers(CStaff& staff, COperationRecorder& recorder) {
    const int count = staff.GetMeasureCount();
    for (int j = 0; j < count; ++j)
        if (CMeasure* m = staff.GetMeasure(j); m && TrimSpanMarkers(*m, recorder, false))
            break;
    for (int j = count - 1; j >= 0; --j)
        if (CMeasure* m = staff.GetMeasure(j); m && TrimSpanMarkers(*m, recorder, true))
            break;
}

// Missing measures count as empty, and so does a staff with no measures at all.
bool StaffIsWithoutContent(const CStaff& staff) {
    for (int j = 0; j < staff.GetMeasureCount(); ++j)
        if (const CMeasure* m = staff.GetMeasure(j); m && !m->IsEmpty())
            return false;
    return true;
}

// The span paste's view of a paste at a position: each copied measure maps to the target measure the
// copy's k-th measure column lands on before the shift, and the span walks on from there by the shift.
class CShiftedPasteMap : public IPasteMap {
public:
    explicit CShiftedPasteMap(const CPasteAssociationsMap& objects) : objects_(objects) {}
    // Null for a measure that was never given a base, and also for one whose base would lie past
    // the end of the target.
    CMeasure* MapMeasure(int32_t sourceMeasureId, int32_t) const override {
        const auto it = bases_.find(sourceMeasureId);
        return it == bases_.end() ? nullptr : it->second;
    }
    CChunk* MapChunk(int32_t sourceChunkId) const override {
        return dynamic_cast<CChunk*>(objects_.Find(sourceChunkId));
    }
    void SetBase(int32_t sourceMeasureId, CMeasure* base) { bases_[sourceMeasureId] = base; }

private:
    // A reference, not a copy: the measure pastes add their objects after this map is made, and
    // the spans must find them.
    const CPasteAssociationsMap& objects_;
    std::map<int32_t, CMeasure*> bases_;
};

} // namespace

// --- life -------------------------------------------------------------------------------------------------

void CMeasureClipboard::SetOptionsDialog(OptionsDialog dialog) {
    Dialog() = std::move(dialog);
}

CMeasureClipboard::CMeasureClipboard() = default;

CMeasureClipboard::~CMeasureClipboard() {
    Clear();
    // Compared first, so that destroying another clipboard leaves the registration alone. After
    // this Get returns the fallback instead of a dead pointer.
    if (Registered() == this)
        Registered() = nullptr;
}

CMeasureClipboard& CMeasureClipboard::Get() {
    if (CMeasureClipboard* registered = Registered())
        return *registered;
    static CMeasureClipboard fallback;
    return fallback;
}

void CMeasureClipboard::Register(CMeasureClipboard* clipboard) {
    Registered() = clipboard;
}

// The part is taken out while the private score still exists. The score lives inside the document,
// so both pointers into it are set to null before the document is released. May be called
// repeatedly or on an empty clipboard.
void CMeasureClipboard::Clear() {
    CPasteAssociationsMap::Clear();
    if (copiedPart_ && privateScore_) {
        const int index = privateScore_->IndexOfPart(copiedPart_);
        if (index >= 0)
            privateScore_->RemovePartAt(index);
    }
    copiedPart_ = nullptr;
    privateScore_ = nullptr;
    privateDocument_.reset();
}

// --- copy -------------------------------------------------------------------------------------------------

bool CMeasureClipboard::CopyMeasures(CPart* part, bool trimSystems, bool dropEmptyStaves) {
    if (!part || !ReadCopy(part)) {
        Clear();
        return false;
    }
    // The -1 means that no single staff is singled out.
    return FinishCopy(trimSystems, dropEmptyStaves, -1);
}

bool CMeasureClipboard::CopyStaff(CPart* part, bool trimSystems, int staffIndex) {
    // A negative index is refused here because FinishCopy would read it as keeping all staves. An
    // index past the last staff marks every staff for deletion there, and the copy fails.
    if (!part || staffIndex < 0 || !ReadCopy(part)) {
        Clear();
        return false;
    }
    return FinishCopy(trimSystems, false, staffIndex);
}

// Fills the clipboard with an untrimmed copy that shares no objects with the source part. Until
// the tree is claimed and adopted, the loaded objects belong to the local list, so each early
// return has to abandon them. The callers clear the clipboard on false.
bool CMeasureClipboard::ReadCopy(CPart* part) {
    CLoadedObjects copies;
    if (!CopyThroughMemory([part](CZazWriter& writer) { part->WriteZAZ(writer, true); }, copies)) {
        copies.AbandonAll();
        return false;
    }
    if (!privateDocument_) {
        privateDocument_ = std::make_unique<CStandaloneScoreDocument>();
        privateScore_ = &privateDocument_->score;
    }
    // The previous copy goes only once the new one has been read; the document and its id counter
    // are used again.
    if (copiedPart_) {
        const int index = privateScore_->IndexOfPart(copiedPart_);
        if (index >= 0)
            privateScore_->RemovePartAt(index);
        copiedPart_ = nullptr;
    }
    CIdCounter& counter = privateDocument_->counter;
    // The copy keeps its source ids until it is trimmed; the counter stays above them, so the clefs the
    // trim makes cannot take one of them.
    for (const CScoreObject* object : copies.List())
        if (object && object->GetId() > counter.load())
            counter.store(object->GetId());

    // The index is kept along with the pointer because ownership is later handed over by position
    // in the list.
    CPart* copy = nullptr;
    size_t copyIndex = 0;
    for (size_t i = 0; i < copies.Size(); ++i)
        if (CScoreObject* object = copies.List()[i]; object && object->GetTag() == kTagPart) {
            copy = static_cast<CPart*>(object);
            copyIndex = i;
        }
    if (!copy) {
        copies.AbandonAll();
        return false;
    }
    // The order matters: the manager is created from the stored links, the remaining links are
    // resolved by id, and only then can the part claim its tree.
    copy->CreateManagerFromLinks(&counter);
    CScoreIdMap ids;
    IndexObjectsById(copies.List(), ids);
    for (CScoreObject* object : copies.List())
        if (object)
            object->ResolveLinks(ids);
    if (!copy->ClaimLoadedTree()) {
        copies.AbandonAll();
        return false;
    }
    copy->NumberMeasures();
    // The copied staves and texts refer to templates and styles by index, so the source's tables
    // come along and a later paste can match them with the target's.
    if (const CScore* source = part->GetScore())
        privateScore_->CopyTablesFrom(*source);
    privateScore_->AddPart(std::unique_ptr<CPart>(static_cast<CPart*>(copies.Adopt(copyIndex).release())));
    copiedPart_ = copy;

    CScoreObjectList inTree;
    copy->AddToList(inTree);
    // A lookup of the objects that belong to the tree; loaded objects outside it are not asked
    // whether they are incomplete.
    const std::unordered_set<const CScoreObject*> claimed(inTree.begin(), inTree.end());
    for (CScoreObject* object : inTree)
        object->AfterLoad();
    // An object that drops itself must also leave the list, which would otherwise keep a pointer
    // to it.
    for (size_t i = 0; i < copies.Size(); ++i)
        if (CScoreObject* object = copies.List()[i];
            object && claimed.count(object) && object->DropIfIncomplete(nullptr))
            copies.Forget(i);
    copy->GetSystemManager()->LinkAllKeySignatures();
    copies.AdoptReachable(*copy);
    return true;
}

// Trims what ReadCopy loaded and gives it its final ids. The trimming uses the same recorded
// operations as ordinary editing, but on the private document, so the user's score is not touched.
// A keepStaff of 0 or more keeps just that staff and overrides dropEmptyStaves.
bool CMeasureClipboard::FinishCopy(bool trimSystems, bool dropEmptyStaves, int keepStaff) {
    CSystemManager* manager = copiedPart_ ? copiedPart_->GetSystemManager() : nullptr;
    if (!manager) {
        Clear();
        return false;
    }
    CIdCounter& counter = privateDocument_->counter;
    COperationRecorder recorder(privateDocument_.get(), nullptr, &counter);
    recorder.Begin(0);
    for (int k = 0; k < manager->GetStaffCount(); ++k)
        if (CStaff* staff = manager->GetStaff(k))
            TrimEdgeSpanMarkers(*staff, recorder);
    if (trimSystems) {
        if (manager->GetSystem(0)->AllFollowingEmpty()) {
            // Nothing in any system: nothing to paste.
            recorder.End();
            Clear();
            return false;
        }
        // Only leading and trailing empty systems go; one in the middle of the music stays. A system that
        // goes hands its clef changes on first.
        std::vector<CSystem*> systems;
        // Collected first, because removing a system shifts the indexes of those after it.
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            systems.push_back(manager->GetSystem(i));
        for (CSystem* system : systems) {
            // With systems that are empty, filled, empty, filled and empty, the first and the last
            // go and the third stays.
            if (!system->IsEmpty() || (!system->AllPrecedingEmpty() && !system->AllFollowingEmpty()))
                continue;
            system->CarryEndClefsForward(counter);
            system->RemoveIfEmpty(nullptr, true);
        }
    }
    std::vector<CStaff*> doomed;
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        CStaff* staff = manager->GetStaff(k);
        // The condition splits at the question mark: with keepStaff 2 out of four staves, 0, 1 and
        // 3 are marked; with -1 only staves without content are, and only if asked for.
        if (keepStaff >= 0 ? k != keepStaff : dropEmptyStaves && StaffIsWithoutContent(*staff))
            doomed.push_back(staff);
    }
    // If all staves are marked none is deleted one by one, since the whole copy is cleared below.
    // A manager without staves ends up here as well, because 0 equals 0.
    const bool nothingLeft = doomed.size() == size_t(manager->GetStaffCount());
    if (!nothingLeft)
        for (CStaff* staff : doomed)
            manager->DeleteStaffWithUndo(recorder, staff);
    recorder.End();
    if (nothingLeft || manager->GetStaffCount() == 0 || manager->GetSystemCount() == 0) {
        Clear();
        return false;
    }
    // Numbers, key signature links and event times are worked out again because systems and staves
    // may have gone.
    manager->NumberMeasures();
    manager->LinkAllKeySignatures();
    manager->ComputeAllEventTimes();
    CScoreObjectList list;
    copiedPart_->AddToList(list);
    // Comes last, so that only objects that survived the trimming get new ids. The paste maps use
    // these ids as their keys.
    CIdAssigner(&counter).AssignNewIds(list);
    return true;
}

// --- paste ------------------------------------------------------------------------------------------------

bool CMeasureClipboard::AskOptions() {
    // Returns true when nobody needs to be asked; only a dialog that answers false cancels the
    // paste.
    if (!showDialog_ || !prefs::GetPrefBool(GetProgramOwner(), ProgPref::kPasteOptionsDialog))
        return true;
    const OptionsDialog& dialog = Dialog();
    return !dialog || dialog(*this);
}

// Works on a copy of the target's styles and records a change only if the merge made it longer.
// With 6 styles in the target and 2 new ones, before is 6 and after is 8, and styles 6 and 7 are
// the candidates for CompactTextStyles. Styles without a counterpart are left out of textStyleMap.
void CMeasureClipboard::MergeScoreTables(CScore& target, COperationRecorder& recorder, int& before,
                                         int& after) {
    before = target.TextStyles().GetSize();
    CETextStyleMgr merged = target.TextStyles();
    std::map<int, int> associations;
    merged.Merge(privateScore_->TextStyles(), associations);
    textStyleMap.clear();
    for (const auto& [from, to] : associations)
        if (to >= 0)
            textStyleMap[from] = to;
    after = merged.GetSize();
    if (after != before)
        target.ChangeTextStylesWithUndo(recorder, merged);
}

void CMeasureClipboard::PasteAtBarline(CSystemManager* target, int systemIndex, COperationRecorder& recorder,
                                       bool replace) {
    CPart* targetPart = target ? target->GetPart() : nullptr;
    CScore* targetScore = targetPart ? targetPart->GetScore() : nullptr;
    if (IsEmpty() || !targetScore)
        return;
    CPasteAssociationsMap::Clear();
    options_.option[CPasteOptions::kAtBarline] = true;
    options_.option[CPasteOptions::kReserved] = false;
    if (replace) {
        options_.SetInsert(false);
        options_.SetReplace(true);
    }
    // Asked before Begin, so a cancelled paste leaves no operation behind and the target's tables
    // unchanged.
    if (!AskOptions())
        return;

    recorder.Begin(kCaptionPaste);
    CInstrumentTemplateTable templates = targetScore->InstrumentTemplates();
    const int templatesBefore = templates.Count();
    std::vector<int> mapping;
    templates.Merge(privateScore_->InstrumentTemplates(), mapping);
    // Maps each template index of the copy to its index in the target; an index the merge gave no
    // place maps to itself.
    for (int i = 0; i < CPartCopyOptions::kTemplates; ++i)
        options_.templateMap[size_t(i)] =
            i < int(mapping.size()) && mapping[size_t(i)] >= 0 ? mapping[size_t(i)] : i;
    const int templatesAfter = templates.Count();
    if (templatesAfter != templatesBefore)
        targetScore->ReplaceInstrumentTemplatesWithUndo(recorder, templates);
    int stylesBefore = 0;
    int stylesAfter = 0;
    usedTextStyles.clear();
    // These point at members of this clipboard for the length of the paste and are set back to
    // null before the end.
    options_.textStyleAssociations = &textStyleMap;
    options_.referencedTextStyles = &usedTextStyles;
    MergeScoreTables(*targetScore, recorder, stylesBefore, stylesAfter);
    CPasteAssociationsMap::Clear();

    // The part copy records into a map of its own; what it recorded becomes this paste's associations.
    CPartCopyMap map;
    // Handed over before the copy starts, so that texts can be given the target's style indexes as
    // they are created.
    map.objects.textStyleMap = textStyleMap;
    copiedPart_->CopyIntoPart(targetPart, systemIndex, recorder, map, &options_);
    for (const auto& [id, object] : map.objects)
        Insert(id, object);
    for (const auto& [id, positions] : map.objects.Positions())
        for (const auto& [position, object] : positions)
            AddAt(id, position, object);
    usedTextStyles = map.objects.usedTextStyles;
    // Marks the target templates that the copied staves ended up with. Flags below templatesBefore
    // have no effect, since the compaction keeps those rows in any case.
    options_.usedFlags.fill(0);
    const CSystemManager* copied = copiedPart_->GetSystemManager();
    for (int k = 0; k < copied->GetStaffCount(); ++k) {
        // The clamp keeps a staff's template index inside templateMap.
        const int source =
            std::clamp(copied->GetStaff(k)->GetTemplateIndex(), 0, CPartCopyOptions::kTemplates - 1);
        const int32_t used = options_.templateMap[size_t(source)];
        if (used >= 0 && used < CPartCopyOptions::kTemplates)
            options_.usedFlags[size_t(used)] = 1;
    }
    CompactInstrumentTemplates(*targetScore, recorder, options_.usedFlags, templatesBefore, templatesAfter);
    CompactTextStyles(*targetScore, recorder, usedTextStyles, stylesBefore, stylesAfter);
    options_.textStyleAssociations = nullptr;
    options_.referencedTextStyles = nullptr;
    recorder.End();
}

// Pastes so that the first content of the copy lands on the given position, with the copy's staves
// going to the target staff and those below it. No dialog is shown. False means that nothing was
// pasted.
bool CMeasureClipboard::PasteAtPosition(CMeasure* measure, int32_t position, COperationRecorder& recorder,
                                        bool replace) {
    CStaff* targetStaff = measure ? measure->GetStaff() : nullptr;
    CSystemManager* targetManager = targetStaff ? targetStaff->GetManager() : nullptr;
    CPart* targetPart = targetManager ? targetManager->GetPart() : nullptr;
    CScore* targetScore = targetPart ? targetPart->GetScore() : nullptr;
    if (IsEmpty() || !targetScore)
        return false;
    CPasteAssociationsMap::Clear();
    options_.SetReplace(replace);
    options_.option[CPasteOptions::kReserved] = false;
    options_.option[CPasteOptions::kAtBarline] = false;

    recorder.Begin(kCaptionPaste);
    usedTextStyles.clear();
    options_.textStyleAssociations = &textStyleMap;
    options_.referencedTextStyles = &usedTextStyles;
    int stylesBefore = 0;
    int stylesAfter = 0;
    MergeScoreTables(*targetScore, recorder, stylesBefore, stylesAfter);

    // Where the copy's music starts: the earliest first content of the first measures, in the first system
    // that holds any (the systems passed on the way are leading systems).
    const CSystemManager* copied = copiedPart_->GetSystemManager();
    int32_t start = 0;
    int leading = 0;
    for (int i = 0; i < copied->GetSystemCount(); ++i) {
        int32_t first = INT32_MAX;
        const CSystem* system = copied->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (const CMeasure* m = system->GetMeasure(k))
                first = std::min(first, FirstContentPosition(*m));
        if (first != INT32_MAX) {
            start = first;
            leading = i;
            break;
        }
    }
    // The measure passed in is where the music should start, so the paste begins as many measures
    // earlier as the copy has leading systems without content. If the target has too few measures
    // in front, nothing is pasted.
    CMeasure* into = measure;
    for (int i = 0; i < leading && into; ++i)
        into = into->GetPreviousSystemMeasure();
    bool pasted = false;
    if (into) {
        // Content starting at 0x1000 and pasted at 0x4000 gives 0x3000. The shift is negative when
        // the music moves towards the start of the measure.
        const int32_t shift = position - start;
        const uint32_t word = options_.PasteOptions() | kOptionsGiven;
        const int column = into->GetSystemIndex();
        const int firstStaff = targetManager->IndexOfStaff(targetStaff);
        // Shared by all staves of the paste, so what is recorded for one staff is still known for
        // the next.
        CMeasurePasteMap measures;
        measures.objects = this;
        CShiftedPasteMap spans(*this);
        // Copied staves that would fall below the target's last staff are left out.
        for (int k = 0; k < copied->GetStaffCount() && firstStaff + k < targetManager->GetStaffCount(); ++k) {
            const CStaff* from = copied->GetStaff(k);
            CStaff* to = targetManager->GetStaff(firstStaff + k);
            CMeasure* base = to ? to->GetMeasure(column) : nullptr;
            if (!from || !base)
                continue;
            // The old content must go before this staff's measures are pasted, or the clearing
            // would take the new notes as well.
            if (options_.Replace()) {
                // The span the staff's content covers, in positions from the start of the first measure.
                int64_t low = INT64_MAX;
                int64_t high = INT64_MIN;
                for (int j = 0; j < from->GetMeasureCount(); ++j)
                    if (const CMeasure* m = from->GetMeasure(j); m && !m->IsEmpty()) {
                        low = std::min<int64_t>(low, int64_t(j) * kWholeMeasure + FirstContentPosition(*m));
                        high = std::max<int64_t>(high, int64_t(j) * kWholeMeasure + LastContentPosition(*m));
                    }
                int64_t origin = 0;
                // Walks the target measures with origin as the start of each. Content from 0x1000
                // to 0x9000 shifted by 0x3000 covers 0x4000 to 0xC000: the base is cleared from
                // 0x4000 to 0x8000, the next measure from 0 to 0x4000, and at the third b is
                // negative and the walk ends. A staff without content keeps low above high and
                // clears nothing.
                for (CMeasure* m = base; m && low <= high;
                     m = m->GetNextSystemMeasure(), origin += kWholeMeasure) {
                    const int64_t a = low + shift - origin;
                    const int64_t b = high + shift - origin;
                    if (a > kWholeMeasure)
                        continue;
                    if (b < 0)
                        break;
                    m->ClearRangeWithUndo(recorder, 0, int32_t(std::max<int64_t>(a, 0)),
                                          int32_t(std::min<int64_t>(b, kWholeMeasure)), false, false);
                }
            }
            CMeasure* column0 = base;
            for (int j = 0; j < from->GetMeasureCount(); ++j) {
                CMeasure* m = from->GetMeasure(j);
                if (!m)
                    continue;
                spans.SetBase(m->GetId(), column0);
                // The offset counts from the start of base, whichever copied measure is pasted.
                // With a shift of 0x3000, an object at 0x1000 in the second measure gets 0xC000,
                // which is 0x4000 in the measure after base.
                m->PasteWithUndo(base, recorder, measures, word, shift + j * kWholeMeasure);
                column0 = column0 ? column0->GetNextSystemMeasure() : nullptr;
            }
            std::vector<CLongChunkData*> data;
            for (const auto& span : from->AttachedObjects())
                data.push_back(span.get());
            // Spans come after all measures of the staff, because they look up their measures and
            // end objects in what the loop above has recorded.
            for (CLongChunkData* span : data)
                span->CloneInto(to, &recorder, spans, column, shift);
            pasted = true;
        }
    }
    // Runs before End, so the added and removed styles belong to the same operation as the paste.
    CompactTextStyles(*targetScore, recorder, usedTextStyles, stylesBefore, stylesAfter);
    options_.textStyleAssociations = nullptr;
    options_.referencedTextStyles = nullptr;
    recorder.End();
    return pasted;
}

// --- compaction ---------------------------------------------------------------------------------------

void CMeasureClipboard::CompactInstrumentTemplates(
    CScore& target, COperationRecorder& recorder,
    const std::array<int32_t, CPartCopyOptions::kTemplates>& usedFlags, int n, int m) {
    const CInstrumentTemplateTable& old = target.InstrumentTemplates();
    m = std::min(m, old.Count());
    // No rows were added, so there is nothing to take out.
    if (n < 0 || n >= m)
        return;
    CInstrumentTemplateTable table(std::string{});
    table.SetSchemes(old.InstrumentScheme(), old.DrumScheme());
    std::map<int, int> renumber;
    for (int i = 0; i < old.Count(); ++i) {
        // Rows below n were there before the paste and stay even if unused; of the added rows only
        // the used ones stay. With n 10, m 13 and only row 12 used, rows 10 and 11 go and row 12
        // becomes row 10.
        if (i >= n && (i >= m || !usedFlags[size_t(i)]))
            continue;
        const int at = table.AddRow();
        if (at < 0)
            break;
        table.At(at) = old.At(i);
        table.At(at).index = static_cast<int16_t>(at);
        renumber[i] = at;
    }
    // Every added row was used, so no index moves and nothing is recorded.
    if (table == old)
        return;
    for (int p = 0; p < target.GetPartCount(); ++p) {
        const CSystemManager* manager = target.GetPart(p)->GetSystemManager();
        for (int k = 0; manager && k < manager->GetStaffCount(); ++k) {
            CStaff* staff = manager->GetStaff(k);
            // Each staff is looked up once by its old index, so a chain such as 12 to 11 and 11 to
            // 10 cannot move it twice.
            const auto it = renumber.find(staff->GetTemplateIndex());
            if (it != renumber.end() && it->second != it->first)
                recorder.Execute(std::make_unique<COpStaffTemplate>(staff, it->second));
        }
    }
    target.ReplaceInstrumentTemplatesWithUndo(recorder, table);
}

void CMeasureClipboard::CompactTextStyles(CScore& target, COperationRecorder& recorder,
                                          const std::set<int32_t>& referenced, int n, int m) {
    const CETextStyleMgr& old = target.TextStyles();
    // Styles past m would change their indexes: the compaction runs right after the merge that added m.
    m = old.GetSize();
    if (n < 0 || n >= m)
        return;
    CETextStyleMgr styles = old;
    // Cuts all added styles off, then appends the referenced ones again in their old order. With n
    // 6, a size of 9 and only style 7 referenced, style 7 becomes 6 and the table ends with 7
    // styles.
    styles.SetSize(n);
    std::map<int, int> renumber;
    for (int i = n; i < m; ++i)
        if (referenced.count(i)) {
            const int at = styles.Add(old.GetAt(i));
            if (at != i)
                renumber[i] = at;
        }
    if (styles.GetSize() == old.GetSize())
        return;
    // Texts are changed in all parts of the score and only where an index moved; when the kept
    // styles come first among the added ones, just the table gets shorter.
    if (!renumber.empty())
        for (int p = 0; p < target.GetPartCount(); ++p) {
            const CSystemManager* manager = target.GetPart(p)->GetSystemManager();
            for (int i = 0; manager && i < manager->GetSystemCount(); ++i) {
                const CSystem* system = manager->GetSystem(i);
                for (int k = 0; k < system->GetMeasureCount(); ++k)
                    if (CMeasure* measure = system->GetMeasure(k))
                        measure->RemapTextStyles(recorder, renumber);
            }
        }
    // Put in place last, because old refers to the target's own table and is read until here.
    target.ChangeTextStylesWithUndo(recorder, styles);
}
