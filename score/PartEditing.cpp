// The part's editing operations: staff insertion with its brackets, lines of systems, deleting the part
// and its voices, and the forwarders that run one operation over every measure, staff or system.
#include "notation/AccelerandoChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/SlurChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <functional>

namespace {

// Far wider than any line, so that pagination gives a new system a line of its own.
constexpr int32_t kFullLineWidth = 429496729;
constexpr size_t kMaxVoiceStaves = 100;

void ForEachMeasure(const CPart& part, const std::function<void(CMeasure&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int i = 0; manager && i < manager->GetSystemCount(); ++i) {
        const CSystem* system = manager->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (CMeasure* m = system->GetMeasure(k))
                visit(*m);
    }
}

void ForEachSpan(const CPart& part, uint32_t tag, const std::function<void(CLongChunkData&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k) {
        std::vector<CLongChunkData*> spans;
        for (const auto& data : manager->GetStaff(k)->AttachedObjects())
            if (data && data->GetTag() == tag)
                spans.push_back(data.get());
        for (CLongChunkData* data : spans)
            visit(*data);
    }
}

void ForEachSystem(const CPart& part, const std::function<void(CSystem&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int i = 0; manager && i < manager->GetSystemCount(); ++i)
        visit(*manager->GetSystem(i));
}

} // namespace

// --- staves and brackets ----------------------------------------------------------------------------------

CStaff* CPart::InsertStaff(COperationRecorder& recorder, int index, int ossiaKind, CStaff* reference) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return nullptr;
    recorder.Begin(kCaptionCreateStaff);
    CStaffBracketTable table(*this);
    index = std::clamp(index, 0, manager->GetStaffCount());
    CStaff* staff = manager->InsertStaff(recorder, ossiaKind, index);
    if (staff) {
        if (reference) {
            for (int i = 0; i < manager->GetSystemCount(); ++i) {
                CMeasure* from = reference->GetMeasure(i);
                CMeasure* to = staff->GetMeasure(i);
                if (from && to)
                    from->CopyParamsTo(to, recorder, false);
            }
            CMeasure* first = reference->GetMeasure(0);
            const CClefChunk* clef = first ? first->GetStartClef() : nullptr;
            if (clef && staff->GetMeasure(0))
                if (CClefChunk* made =
                        CreateClefWithUndo(recorder, staff->GetMeasure(0), 0, recorder.NextObjectId()))
                    made->SetTypeWithUndo(recorder, clef->GetType());
        }
        for (int i = 0; i < staff->GetMeasureCount(); ++i)
            if (CMeasure* m = staff->GetMeasure(i))
                recorder.Execute(std::make_unique<COpHideMeasure>(m, true));
        table.InsertEntry(index, staff, reference);
        table.Apply(recorder);
    }
    recorder.End();
    return staff;
}

void CPart::RebuildBracketing(COperationRecorder& recorder) {
    CStaffBracketTable table(*this);
    table.Normalize();
    table.Apply(recorder);
}

// --- lines of systems -------------------------------------------------------------------------------------

void CPart::AppendLines(COperationRecorder& recorder, int lines, int systemsPerLine) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    const int n = std::max(systemsPerLine, 1);
    const CSystem* last = manager->GetLastSystem();
    for (int line = 0; line < lines && last; ++line) {
        CSystem* system = manager->InsertSystem(recorder, manager->GetSystemCount(), 0);
        if (!system)
            break;
        system->Resize(recorder, kFullLineWidth);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (CMeasure* m = system->GetMeasure(k); m && m->GetStaff() && !m->GetStaff()->IsOssia())
                recorder.Execute(std::make_unique<COpHideMeasure>(m, false));
        last->CopyParamsTo(system, recorder, true);
        Repaginate();
        const int32_t width = system->GetWidth() / n;
        system->Resize(recorder, width);
        for (int s = 1; s < n; ++s) {
            CSystem* more = manager->InsertSystem(recorder, manager->GetSystemCount(), 0);
            if (!more)
                break;
            more->Resize(recorder, width);
            last->CopyParamsTo(more, recorder, true);
        }
    }
    Repaginate();
}

// --- deleting -------------------------------------------------------------------------------------------

void CPart::DeleteWithUndo(COperationRecorder& recorder) {
    CSystemManager* manager = GetSystemManager();
    CScore* score = GetScore();
    if (!manager || !score) {
        recorder.End();
        return;
    }
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        std::vector<CLongChunkData*> spans;
        for (const auto& data : manager->GetStaff(k)->AttachedObjects())
            spans.push_back(data.get());
        for (CLongChunkData* data : spans)
            data->DeleteWithUndo(&recorder);
    }
    ForEachMeasure(*this, [&](CMeasure& m) { m.DeleteAllChunksWithUndo(recorder, false); });
    while (manager->GetStaffCount() > 1)
        manager->DeleteStaffWithUndo(recorder, manager->GetStaff(manager->GetStaffCount() - 1));
    while (manager->GetSystemCount() > 1)
        manager->DeleteSystemWithUndo(recorder, manager->GetLastSystem());
    if (recorder.HasHistory()) {
        recorder.Execute(std::make_unique<COpPartPageTemplates>(this, PageFormats()));
        SetName(recorder, std::string());
        ChangeParam(recorder, 1, 0);
        ChangeParam(recorder, 0, 0);
    }
    const CSystem* system = manager->GetSystem(0);
    const CStaff* staff = manager->GetStaff(0);
    const CMeasure* measure = system ? system->GetMeasure(0) : nullptr;
    CPartStartIds ids{};
    ids[0] = staff ? staff->GetId() : 0;
    ids[1] = system ? system->GetId() : 0;
    ids[2] = measure ? measure->GetId() : 0;
    ids[3] = system && system->GetStartBarline() ? system->GetStartBarline()->GetId() : 0;
    ids[4] = system && system->GetEndBarline() ? system->GetEndBarline()->GetId() : 0;
    recorder.Execute(std::make_unique<COpPartDel>(score->IndexOfPart(this), GetId(), ids));
    recorder.End();
}

void CPart::DeleteVoices(COperationRecorder& recorder, const std::vector<uint8_t>& keep) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    const size_t staves = std::min({size_t(manager->GetStaffCount()), kMaxVoiceStaves, keep.size() / 4});
    for (size_t i = 0; i < staves; ++i) {
        const CStaff* staff = manager->GetStaff(int(i));
        for (int voice = 0; voice < 4; ++voice) {
            if (keep[i * 4 + size_t(voice)] != 0)
                continue;
            for (int m = 0; m < staff->GetMeasureCount(); ++m)
                if (CMeasure* measure = staff->GetMeasure(m))
                    measure->DeleteVoiceWithUndo(recorder, voice);
        }
    }
    Repaginate();
}

// --- signatures across the part -------------------------------------------------------------------------

void CPart::KeepFirstTimeSignatureOnly(COperationRecorder& recorder) {
    CSystemManager* manager = GetSystemManager();
    if (!manager || manager->GetSystemCount() == 0)
        return;
    for (int i = 1; i < manager->GetSystemCount(); ++i) {
        CSystem* system = manager->GetSystem(i);
        CTimeSignatureChunk* time = system->GetTimeSignature();
        if (time && time->GetFirstSystem() == system)
            time->DeleteWithUndo(&recorder, nullptr);
    }
    CSystem* first = manager->GetSystem(0);
    if (!first->GetTimeSignature()) {
        recorder.Execute(std::make_unique<COpTimeSignatureIns>(first, recorder.NextObjectId()));
        if (CTimeSignatureChunk* made = first->GetTimeSignature())
            recorder.Execute(std::make_unique<COpTimeSignatureChg>(made, 4, 0, true));
    }
}

void CPart::UnifyKeySignaturesPerSystem(COperationRecorder& recorder) {
    ForEachSystem(*this, [&](CSystem& system) {
        CMeasure* reference = nullptr;
        for (int k = 0; k < system.GetMeasureCount() && !reference; ++k)
            if (CMeasure* m = system.GetMeasure(k); m && m->IsShown())
                reference = m;
        if (!reference)
            reference = system.GetMeasure(0);
        if (!reference)
            return;
        const CKeySignatureChunk* key = reference->GetOwnKeySignature();
        for (int k = 0; k < system.GetMeasureCount(); ++k) {
            CMeasure* m = system.GetMeasure(k);
            if (!m || m == reference)
                continue;
            if (CKeySignatureChunk* own = m->GetOwnKeySignature()) {
                if (key)
                    own->ChangeWithUndo(recorder, key->GetCount(), key->GetKind(), key->GetShowChangeAtEnd());
                else
                    own->DeleteWithUndo(&recorder, nullptr);
            } else if (key) {
                if (CKeySignatureChunk* made =
                        CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), m))
                    made->ChangeWithUndo(recorder, key->GetCount(), key->GetKind(),
                                         key->GetShowChangeAtEnd());
            }
        }
    });
}

// --- selection ------------------------------------------------------------------------------------------

void CPart::DeselectAll() {
    ForEachMeasure(*this, [](CMeasure& m) { m.DeselectAll(); });
}

void CPart::ClearMarks() {
    ForEachMeasure(*this, [](CMeasure& m) { m.ClearMarks(); });
}

void CPart::AddSelectedToSelection(std::vector<CChunk*>& selection) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.AddSelectedToSelection(selection); });
}

namespace {

void ForEachMeasureInRange(const CPart& part, int first, int last, int staff,
                           const std::function<void(CMeasure&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    if (!manager)
        return;
    const int from = first < 0 ? 0 : first;
    const int to = last < 0 ? manager->GetSystemCount() - 1 : std::min(last, manager->GetSystemCount() - 1);
    for (int i = from; i <= to; ++i) {
        const CSystem* system = manager->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (staff < 0 || k == staff)
                if (CMeasure* m = system->GetMeasure(k))
                    visit(*m);
    }
}

} // namespace

void CPart::SelectAllInRange(std::vector<CChunk*>& selection, int first, int last, int staff) {
    ForEachMeasureInRange(*this, first, last, staff, [&](CMeasure& m) { m.SelectAll(selection); });
}

void CPart::CollectMeasuresInRange(std::vector<CMeasure*>& list, int first, int last, int staff) {
    ForEachMeasureInRange(*this, first, last, staff, [&](CMeasure& m) { list.push_back(&m); });
}

// --- forwarders over measures ---------------------------------------------------------------------------

bool CPart::HumanizeVelocities(COperationRecorder& recorder, double factor) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.CompressVelocitiesWithUndo(recorder, factor) || any; });
    return any;
}

bool CPart::SetVelocities85(COperationRecorder& recorder) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.SetDefaultVelocityWithUndo(recorder) || any; });
    return any;
}

bool CPart::HumanizeTempi(COperationRecorder& recorder, double factor) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.CompressTempiWithUndo(recorder, factor) || any; });
    return any;
}

bool CPart::DeleteInvisibleTempoMarks(COperationRecorder& recorder) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.DeleteInvisibleTempoMarksWithUndo(recorder) || any; });
    return any;
}

void CPart::SetDynamicsVolume(COperationRecorder& recorder, int volume, int key) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetDynamicsVolumeWithUndo(recorder, volume, key); });
}

void CPart::SetTempoSymbolTempo(COperationRecorder& recorder, int tempo, int key) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetTempoWordTempoWithUndo(recorder, tempo, key); });
}

void CPart::SwapSelectedVoices(COperationRecorder& recorder) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SwapSelectedVoicesWithUndo(recorder); });
    DeselectAll();
}

void CPart::ToggleSelectedHookSides(COperationRecorder& recorder) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ToggleHookSidesWithUndo(recorder); });
    DeselectAll();
}

void CPart::ClearSelectedArticulations(COperationRecorder& recorder) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ClearArticulationsWithUndo(recorder); });
}

void CPart::ChangeSelectedArticulation(COperationRecorder& recorder, int mark, int placement) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ChangeArticulationWithUndo(recorder, mark, placement); });
}

void CPart::ShiftSelected(COperationRecorder& recorder, int steps, int staffChange) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ShiftSelectedWithUndo(recorder, steps, staffChange); });
}

// --- forwarders over span data --------------------------------------------------------------------------

void CPart::SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    ForEachSpan(*this, kTagHairpinData, [&](CLongChunkData& d) {
        if (d.GetKind() == kind)
            static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
    });
}

void CPart::SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    ForEachSpan(*this, kTagCrescendoData, [&](CLongChunkData& d) {
        if (d.GetKind() == kind)
            static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
    });
}

void CPart::SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled) {
    ForEachSpan(*this, kTagSlurData, [&](CLongChunkData& d) {
        static_cast<CSlurChunkData&>(d).SetExtendDurationWithUndo(&recorder, value, enabled);
    });
}

void CPart::SetTrillProperties(COperationRecorder& recorder, int32_t level) {
    ForEachSpan(*this, kTagTrillData, [&](CLongChunkData& d) {
        static_cast<CTrillChunkData&>(d).SetPropertiesWithUndo(&recorder, level);
    });
}

void CPart::SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    ForEachSpan(*this, kTagAccelerandoData, [&](CLongChunkData& d) {
        if (d.GetKind() == kind)
            static_cast<CAccelerandoChunkData&>(d).SetBeginEndValuesWithUndo(&recorder, begin, end);
    });
}

void CPart::UpdateAllSpanSegments() {
    const CSystemManager* manager = GetSystemManager();
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k)
        manager->GetStaff(k)->UpdateSpanSegments();
}

// --- forwarders over systems ----------------------------------------------------------------------------

void CPart::RespaceAll(COperationRecorder& recorder) {
    ForEachSystem(*this, [&](CSystem& s) { s.UpdateTimesAndSpacing(recorder); });
}

void CPart::SetFirstLineIndent(COperationRecorder& recorder, int32_t indent) {
    bool first = true;
    ForEachSystem(*this, [&](CSystem& s) {
        s.SetFavSysParam(recorder, 1, first ? indent : 0);
        s.SetFavSysParam(recorder, 2, 0);
        first = false;
    });
}

void CPart::SetSystemsParam0(COperationRecorder& recorder, int32_t value) {
    ForEachSystem(*this, [&](CSystem& s) { s.SetFavSysParam(recorder, 0, value); });
}

void CPart::SetAllMeasureParams(COperationRecorder& recorder, int32_t value, int32_t upper, int32_t lower) {
    ForEachSystem(*this, [&](CSystem& s) {
        s.SetFavSysParam(recorder, 0, value);
        for (int k = 0; k < s.GetMeasureCount(); ++k)
            if (CMeasure* m = s.GetMeasure(k)) {
                m->ChangeParamWithUndo(recorder, 0, upper);
                m->ChangeParamWithUndo(recorder, 1, lower);
            }
    });
}

void CPart::SetAllMeasureParam2(COperationRecorder& recorder, int32_t distance) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ChangeParamWithUndo(recorder, 2, distance); });
}
