// Copying music from one part into another, system by system and staff by staff, with undo.
#include "score/PartCopy.h"

#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

// Pastes one part's systems into another in two passes joined by a shared CPartCopyMap.
// CPart::CopyIntoPart hands over to the system managers. There each source system reuses or
// inserts a target system, picks a target measure for each of its measures by staff template, and
// pastes into it. After all systems are through, the staves with a partner in the map copy their
// spans and voice settings, so the measures must land first. CStaff::CopyIntoPart can also copy a
// whole staff with its measures. Changes go through the recorder, and the options carry use counts
// that are reset for each system.
uint32_t CPartCopyOptions::PasteOptions() const {
    uint32_t bytes = 0;
    // Option n becomes the value 1 in byte n - 1, so options 1 and 3 alone give 0x00010001. Option
    // 0 and those above 4 are not passed on this way.
    for (int n = 1; n <= 4; ++n)
        if (option[size_t(n)])
            bytes |= 1u << (8 * (n - 1));
    return bytes;
}

// A source measure may have landed in several pieces, each valid from its own position; the piece
// with the greatest start not after `position` wins. With pieces from 0 and 480, position 300
// gives the first and 480 the second. On equal starts the later entry wins, and null means no
// piece reaches back that far.
CMeasure* CPartCopyMap::MapMeasure(int32_t sourceMeasureId, int32_t position) const {
    CMeasure* best = nullptr;
    int32_t from = INT32_MIN;
    for (const auto& landing : measures.measures)
        if (landing.measureId == sourceMeasureId && landing.from <= position && landing.from >= from) {
            best = landing.target;
            from = landing.from;
        }
    return best;
}

// Null also when the id maps to an object that is not a chunk.
CChunk* CPartCopyMap::MapChunk(int32_t sourceChunkId) const {
    return dynamic_cast<CChunk*>(objects.Find(sourceChunkId));
}

CStaff* CPartCopyMap::MapStaff(int32_t sourceStaffId) const {
    const auto it = measures.staves.find(sourceStaffId);
    return it == measures.staves.end() ? nullptr : it->second;
}

// --- systems ---------------------------------------------------------------------------------------------

CMeasure* CSystem::FindTargetMeasure(const CStaff* sourceStaff, COperationRecorder& recorder,
                                     CPartCopyOptions& options) {
    if (!sourceStaff || !manager_)
        return nullptr;
    const int source = std::clamp(sourceStaff->GetTemplateIndex(), 0, CPartCopyOptions::kTemplates - 1);
    const int32_t mapped = options.templateMap[size_t(source)];
    const int u = std::clamp(int(mapped), 0, CPartCopyOptions::kTemplates - 1);
    // The number of matching measures already given out for this system; that many are skipped.
    // With a count of 1 and matches at slots 0 and 2, slot 0 uses up the count and slot 2 is
    // returned.
    int32_t n = options.useCounts[size_t(u)];
    for (int k = 0; k < GetMeasureCount(); ++k) {
        CMeasure* m = GetMeasure(k);
        if (!m || !m->GetStaff() || m->GetStaff()->GetTemplateIndex() != u)
            continue;
        if (n == 0) {
            ++options.useCounts[size_t(u)];
            return m;
        }
        --n;
    }
    CStaff* staff = manager_->InsertStaff(recorder, CStaff::kRegular, manager_->GetStaffCount());
    if (!staff)
        return nullptr;
    // The new staff must carry template `u`, or the next system's search would not find it and
    // would add yet another staff.
    recorder.Execute(std::make_unique<COpStaffTemplate>(staff, u));
    recorder.Execute(std::make_unique<COpStaffNameAbbr>(staff, sourceStaff->GetOwnName(),
                                                        sourceStaff->GetOwnAbbreviation()));
    recorder.Execute(std::make_unique<COpStaffBracketing>(staff, sourceStaff->GetBracketing()));
    ++options.useCounts[size_t(u)];
    return staff->GetMeasure(GetIndex());
}

// Copies this system to index `counter` of the target and moves `counter` on, so that successive
// calls fill successive systems. Returns the target system, or null when none could be inserted;
// `counter` then stays where it was.
CSystem* CSystem::CopyIntoPart(CSystemManager* target, int& counter, COperationRecorder& recorder,
                               CPartCopyMap& map, CPartCopyOptions* options) {
    if (!target)
        return nullptr;
    // FindTargetMeasure needs a template map and use counts even when the caller gives no options.
    // `opt` still answers false for every number in that case.
    CPartCopyOptions defaults;
    CPartCopyOptions& o = options ? *options : defaults;
    auto opt = [&](int n) { return options && options->option[size_t(n)]; };
    // Counting restarts for each system; otherwise the second system would skip the staves the
    // first one filled and add new ones.
    o.useCounts.fill(0);
    // Option 1 inserts a new system every time. Without it the existing system is pasted into, and
    // one is inserted only where the target has none at this index. Only an inserted system takes
    // this system's width.
    CSystem* system = opt(1) ? nullptr : target->GetSystem(counter);
    if (!system) {
        system = target->InsertSystem(recorder, counter, opt(1) ? (opt(0) ? 1 : 0) : 1);
        if (!system)
            return nullptr;
        system->Resize(recorder, layoutWidth_);
    }
    ++counter;
    const uint32_t pasteOptions = options ? options->PasteOptions() : 0;
    for (int k = 0; k < GetMeasureCount(); ++k) {
        CMeasure* m = GetMeasure(k);
        if (!m)
            continue;
        // Hidden measures are left out unless option 2 or 4 is set. A copy without options takes
        // them along.
        if (options && !opt(4) && !opt(2) && !m->IsShown())
            continue;
        CMeasure* into = system->FindTargetMeasure(m->GetStaff(), recorder, o);
        if (!into)
            continue;
        // The old content has to go before the paste, or the pasted chunks would be deleted with
        // it.
        if (opt(6))
            into->DeleteAllChunksWithUndo(recorder, false);
        m->PasteWithUndo(into, recorder, map.measures, pasteOptions, 0);
    }
    // System-wide settings travel in a copy without options, with option 4, or when options 1 and
    // 3 together insert systems.
    if (!options || opt(4) || (opt(1) && opt(3))) {
        if (timeSignature_ && timeSignature_->StartsAt(this)) {
            timeSignature_->PasteWithUndo(system, recorder, &map.objects);
        } else {
            // No signature starts at the source system, so the target must supply one. If none
            // stands at or before the new system, as when systems are inserted ahead of the first
            // signature, the next one further on is moved here. It is pasted before it is deleted
            // because it is the source of the paste.
            bool any = false;
            for (const CSystem* s = system; s && !any; s = s->GetPrevious())
                any = s->GetTimeSignature() != nullptr;
            if (!any)
                for (CSystem* s = system->GetNext(); s; s = s->GetNext())
                    if (CTimeSignatureChunk* found = s->GetTimeSignature()) {
                        found->PasteWithUndo(system, recorder, &map.objects);
                        recorder.Execute(std::make_unique<COpTimeSignatureDel>(found));
                        break;
                    }
        }
        system->SetFavSysParam(recorder, 0, GetFavSysParam(0));
        system->SetFavSysParam(recorder, 3, GetFavSysParam(3));
        // Parameters 1 and 2 come from the source only in a copy without options or with option 4.
        // Otherwise the system takes them from its neighbour in the target, the following one
        // first, and keeps its own when it stands alone.
        if (!options || opt(4)) {
            system->SetFavSysParam(recorder, 1, GetFavSysParam(1));
            system->SetFavSysParam(recorder, 2, GetFavSysParam(2));
        } else if (const CSystem* near = system->GetNext() ? system->GetNext() : system->GetPrevious()) {
            system->SetFavSysParam(recorder, 1, near->GetFavSysParam(1));
            system->SetFavSysParam(recorder, 2, near->GetFavSysParam(2));
        }
    }
    // Here just one barline takes the source's properties: the start barline with option 0, the
    // end barline without it. With option 4 or no options, neither is touched.
    if (options && !opt(4)) {
        if (opt(0)) {
            if (startBarline_ && system->GetStartBarline())
                startBarline_->PasteProperties(*system->GetStartBarline(), recorder);
            system->SetMultiRest(recorder, multiRestCount_);
            return system;
        }
        if (endBarline_ && system->GetEndBarline())
            endBarline_->PasteProperties(*system->GetEndBarline(), recorder);
    }
    system->SetMultiRest(recorder, multiRestCount_);
    return system;
}

// --- staves ----------------------------------------------------------------------------------------------

void CStaff::CopyIntoPart(CStaff* target, COperationRecorder& recorder, CPartCopyMap& map,
                          CPartCopyOptions* options, int systemIndex, int32_t shift, bool staffOnly) {
    if (!target || !target->GetManager())
        return;
    CSystemManager* into = target->GetManager();
    const CMeasure* first = GetMeasure(0);
    const CSystem* firstSystem = first ? first->GetSystem() : nullptr;
    auto opt = [&](int n) { return options && options->option[size_t(n)]; };
    auto giveParams = [&](CSystem* to, const CSystem* from) {
        to->Resize(recorder, from->GetLayoutWidth());
        for (int n : {0, 3, 1, 2})
            to->SetFavSysParam(recorder, n, from->GetFavSysParam(n));
    };
    if (firstSystem && !target->GetMeasure(systemIndex)) {
        const int at = into->GetSystemCount() == 0 ? 0 : std::clamp(systemIndex, 0, into->GetSystemCount());
        if (CSystem* made = into->InsertSystem(recorder, at, 1))
            giveParams(made, firstSystem);
    }
    if (!staffOnly && first) {
        if (CSystem* at = into->GetSystem(systemIndex);
            at && firstSystem && firstSystem->GetStartBarline() && at->GetStartBarline())
            firstSystem->GetStartBarline()->PasteProperties(*at->GetStartBarline(), recorder);
        const uint32_t pasteOptions = options ? options->PasteOptions() : 0;
        int d = systemIndex;
        // Source measures and target index `d` advance together. A target system that is missing
        // or has zero width is not reused: a new one is inserted at `d`, or at the end when `d`
        // lies beyond it. A reused system takes the source's width and parameters only when
        // options 4 and 5 are both set.
        for (CMeasure* m = GetMeasure(0); m; m = m->GetNextSystemMeasure(), ++d) {
            const CSystem* from = m->GetSystem();
            CSystem* to = into->GetSystem(d);
            if (to && to->GetLayoutWidth() != 0) {
                if (opt(4) && opt(5))
                    giveParams(to, from);
            } else {
                to = into->InsertSystem(recorder, std::min(d, into->GetSystemCount()), 1);
                if (!to)
                    break;
                giveParams(to, from);
            }
            // The index is asked of the system itself, since an insertion capped at the end may
            // not sit at `d`.
            if (CMeasure* targetMeasure = target->GetMeasure(to->GetIndex()))
                m->PasteWithUndo(targetMeasure, recorder, map.measures, pasteOptions, 0);
            if (CTimeSignatureChunk* time = from->GetTimeSignature(); time && time->StartsAt(from))
                time->PasteWithUndo(to, recorder, &map.objects);
            to->SetFavSysParam(recorder, 0, from->GetFavSysParam(0));
            if (from->GetEndBarline() && to->GetEndBarline())
                from->GetEndBarline()->PasteProperties(*to->GetEndBarline(), recorder);
        }
    }
    // The pointers are gathered first so that the cloning loop does not depend on `spans_` staying
    // unchanged. It runs after the measures, whose landings `map` then already holds.
    std::vector<CLongChunkData*> spans;
    for (const auto& data : spans_)
        spans.push_back(data.get());
    for (CLongChunkData* data : spans)
        data->CloneInto(target, &recorder, map, systemIndex, shift);
    // The target's voices take the source's program, port, channel, channel lock and transposition; their
    // own volume, pan, mute and solo stay, as the mix belongs to the target.
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        const CStaffVoiceInstrument& from = voices_[size_t(voice)];
        CStaffVoiceInstrument settings = target->GetVoiceInstrument(voice);
        settings.program = from.program;
        settings.port = from.port;
        settings.channel = from.channel;
        settings.channelLock = from.channelLock;
        settings.transposition = from.transposition;
        // Equal settings record nothing, which keeps empty operations out of the undo step.
        if (settings != target->GetVoiceInstrument(voice))
            recorder.Execute(std::make_unique<COpStaffVoiceSettings>(target, voice, settings));
    }
    if (!staffOnly) {
        recorder.Execute(std::make_unique<COpStaffBracketing>(target, bracketing_));
        recorder.Execute(std::make_unique<COpStaffTemplate>(target, templateIndex_));
        recorder.Execute(std::make_unique<COpStaffNameAbbr>(target, name_, abbreviation_));
    }
    map.AddStaff(GetId(), target);
}

namespace {

// The music around a range of inserted systems keeps its clefs: the range's first measure does not repeat
// the clef in effect before it, and the measure after the range gets back the clef it had.
void MakeClefsContinuous(const CSystem& first, const CSystem& last, COperationRecorder& recorder) {
    // Slot k is taken as the same staff in both systems. Say clef A is in effect before the range:
    // a range opening with its own A loses that clef, and if the range ends in B, the measure
    // after it gets a new A. A staff with no clef before the range is skipped entirely.
    for (int k = 0; k < first.GetMeasureCount(); ++k) {
        CMeasure* a = first.GetMeasure(k);
        CMeasure* b = last.GetMeasure(k);
        const CMeasure* p = a ? a->GetPreviousSystemMeasure() : nullptr;
        CMeasure* n = b ? b->GetNextSystemMeasure() : nullptr;
        const CClefChunk* before = p ? p->GetEndClef() : nullptr;
        if (!a || !b || !before)
            continue;
        const int type = before->GetType();
        CClefChunk* own = a->GetStartClef();
        // The start clef can be one inherited from an earlier measure; only a clef that belongs to
        // `a` itself may be deleted.
        if (own && own != before && own->GetMeasure() == a && own->GetType() == type)
            own->DeleteWithUndo(&recorder, nullptr);
        const CClefChunk* after = n ? n->GetStartClef() : nullptr;
        // Sharing the range's end clef means `n` has no start clef of its own. One that has its
        // own is unaffected by the range and stays as it is.
        if (n && after && after == b->GetEndClef() && after->GetType() != type)
            if (CClefChunk* made = CreateClefWithUndo(recorder, n, 0, recorder.NextObjectId())) {
                made->SetHiddenWithUndo(&recorder, false);
                made->SetTypeWithUndo(recorder, type);
            }
    }
}

} // namespace

// --- the part ------------------------------------------------------------------------------------------

bool CSystemManager::CopyIntoPart(CSystemManager* target, int start, COperationRecorder& recorder,
                                  CPartCopyMap& map, CPartCopyOptions* options) {
    if (!target || target == this)
        return false;
    int counter = start;
    CSystem* first = nullptr;
    CSystem* last = nullptr;
    // The map may already hold landings from earlier copies; only entries from this index on
    // belong to this paste.
    const size_t landedBefore = map.measures.measures.size();
    // While the flag is set, following measures are left to the single update below. The caller's
    // value is put back afterwards.
    const bool followingWasUpdated = map.measures.followingUpdatedByCaller;
    map.measures.followingUpdatedByCaller = true;
    for (int i = 0; i < GetSystemCount(); ++i) {
        CSystem* made = GetSystem(i)->CopyIntoPart(target, counter, recorder, map, options);
        if (!first)
            first = made;
        if (made)
            last = made;
    }
    map.measures.followingUpdatedByCaller = followingWasUpdated;
    // Each staff's first landing brings every measure after it up to date, once for the whole paste.
    std::map<int, CMeasure*> firstLanding;
    for (size_t i = landedBefore; i < map.measures.measures.size(); ++i) {
        CMeasure* landed = map.measures.measures[i].target;
        if (!landed || !landed->GetStaff())
            continue;
        // A staff seen for the first time gets a null entry, which the test below fills. Landings
        // at systems 5, 3 and 4 leave the measure of system 3.
        CMeasure*& earliest = firstLanding[landed->GetStaff()->GetIndex()];
        if (!earliest || landed->GetSystemIndex() < earliest->GetSystemIndex())
            earliest = landed;
    }
    for (const auto& [staff, measure] : firstLanding)
        measure->UpdateVerticalEvents(recorder, false, false);
    // Only inserted systems come between a measure and its former neighbour, so pasting into
    // existing systems skips this.
    if (options && options->option[1] && first && last)
        MakeClefsContinuous(*first, *last, recorder);
    for (int k = 0; k < GetStaffCount(); ++k) {
        CStaff* staff = GetStaff(k);
        if (CStaff* partner = map.MapStaff(staff->GetId()))
            staff->CopyIntoPart(partner, recorder, map, options, start, 0, true);
    }
    // FindTargetMeasure may have added staves with bracketing copied from the source, so the begin
    // and end bits of the groups need completing.
    if (target->GetPart())
        target->GetPart()->RebuildBracketing(recorder);
    return true;
}

// `start` is a system index in the target. False means a missing target or system manager, or a
// part copied into itself; true does not promise that anything landed, as an empty source also
// gives it.
bool CPart::CopyIntoPart(CPart* target, int start, COperationRecorder& recorder, CPartCopyMap& map,
                         CPartCopyOptions* options) {
    CSystemManager* manager = GetSystemManager();
    return manager && target && target->GetSystemManager() &&
           manager->CopyIntoPart(target->GetSystemManager(), start, recorder, map, options);
}
