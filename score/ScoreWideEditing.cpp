// Changes applied to every matching object of every part, each in one undo step of its own or inside the
// caller's step.
#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <functional>

namespace {

// Caption numbers passed to COperationRecorder::Begin when a step is opened below. Related methods
// share one, so compressing and resetting velocities open steps with the same caption, as do
// hairpin and crescendo text changes.
constexpr int32_t kCaptionChangeVelocity = 44130;
constexpr int32_t kCaptionEditTempo = 63503;
constexpr int32_t kCaptionDynamicsProperties = 44104;
constexpr int32_t kCaptionSlurProperties = 44105;
constexpr int32_t kCaptionTrillProperties = 44107;
constexpr int32_t kCaptionAccelerandoProperties = 44108;
constexpr int32_t kCaptionDynamicSymbolProperties = 44109;
constexpr int32_t kCaptionTempoProperties = 44111;

// Goes part by part, then system by system, then measure by measure. A part without a system
// manager and a null measure are skipped, so `visit` gets a real measure. Nothing is copied here,
// unlike in ForEachSpan, so a `visit` that added or removed measures would shift the ones still to
// come.
void ForEachMeasure(const CScore& score, const std::function<void(CMeasure&)>& visit) {
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager* manager = score.GetPart(p)->GetSystemManager();
        if (!manager)
            continue;
        for (int i = 0; i < manager->GetSystemCount(); ++i) {
            const CSystem* system = manager->GetSystem(i);
            for (int k = 0; k < system->GetMeasureCount(); ++k)
                if (CMeasure* m = system->GetMeasure(k))
                    visit(*m);
        }
    }
}

// The tag filter is what makes the callers' static_cast valid: a caller passes the tag of one
// class and casts to that class, so the two must be changed together. The copied list holds plain
// pointers, so `visit` may reorder the staff's list but must not destroy a span that is still
// waiting its turn.
void ForEachSpan(const CScore& score, uint32_t tag, const std::function<void(CLongChunkData&)>& visit) {
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager* manager = score.GetPart(p)->GetSystemManager();
        if (!manager)
            continue;
        for (int k = 0; k < manager->GetStaffCount(); ++k) {
            // A copy: a change may rebuild the staff's list.
            std::vector<CLongChunkData*> spans;
            for (const auto& data : manager->GetStaff(k)->AttachedObjects())
                if (data && data->GetTag() == tag)
                    spans.push_back(data.get());
            for (CLongChunkData* data : spans)
                visit(*data);
        }
    }
}

// Runs `change` inside a step of its own.
template <class F> auto InStep(COperationRecorder& recorder, int32_t caption, F change) {
    recorder.Begin(caption);
    // A void result cannot be stored in a variable, so the two cases need separate branches,
    // chosen at compile time. In both, End comes after the whole change.
    if constexpr (std::is_void_v<decltype(change())>) {
        change();
        recorder.End();
    } else {
        // The result is held in a local so that End runs before the caller gets it back.
        auto result = change();
        recorder.End();
        return result;
    }
}

} // namespace

bool CScore::CompressVelocities(COperationRecorder& recorder, double factor) {
    return InStep(recorder, kCaptionChangeVelocity, [&] {
        bool any = false;
        // The measure's call stands before `|| any` on purpose. With results false, true, false,
        // `any` becomes false, true, true and all three measures are changed; written as `any ||
        // ...`, the third would be skipped once the second had returned true.
        ForEachMeasure(*this,
                       [&](CMeasure& m) { any = m.CompressVelocitiesWithUndo(recorder, factor) || any; });
        return any;
    });
}

bool CScore::ResetVelocities(COperationRecorder& recorder) {
    return InStep(recorder, kCaptionChangeVelocity, [&] {
        bool any = false;
        // The call comes first here too, so a change in one measure does not stop the reset of the
        // later ones.
        ForEachMeasure(*this, [&](CMeasure& m) { any = m.SetDefaultVelocityWithUndo(recorder) || any; });
        return any;
    });
}

// Returns true when at least one measure reported a deletion. The step is opened and closed either
// way.
bool CScore::RemoveUnsetTempoMarks(COperationRecorder& recorder) {
    return InStep(recorder, kCaptionEditTempo, [&] {
        bool any = false;
        ForEachMeasure(*this,
                       [&](CMeasure& m) { any = m.DeleteInvisibleTempoMarksWithUndo(recorder) || any; });
        return any;
    });
}

bool CScore::CompressTempos(COperationRecorder& recorder, double factor) {
    return InStep(recorder, kCaptionEditTempo, [&] {
        bool any = false;
        ForEachMeasure(*this, [&](CMeasure& m) { any = m.CompressTempiWithUndo(recorder, factor) || any; });
        return any;
    });
}

void CScore::SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    InStep(recorder, kCaptionDynamicsProperties, [&] {
        // Spans of another kind stay as they are; the kind is compared before the cast, on the
        // base class.
        ForEachSpan(*this, kTagHairpinData, [&](CLongChunkData& d) {
            if (d.GetKind() == kind)
                static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
        });
    });
}

void CScore::SetCrescendoTextVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    InStep(recorder, kCaptionDynamicsProperties, [&] {
        // Differs from SetHairpinVelocities only in the tag. Spans of both tags are handled as
        // CDynamicsChunkData, so a change to that class's velocity setter affects both methods.
        ForEachSpan(*this, kTagCrescendoData, [&](CLongChunkData& d) {
            if (d.GetKind() == kind)
                static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
        });
    });
}

void CScore::SetSlurExtendDuration(COperationRecorder& recorder, int32_t value, bool enabled) {
    InStep(recorder, kCaptionSlurProperties, [&] {
        // There is no kind filter: each slur of each staff gets the same value and switch.
        ForEachSpan(*this, kTagSlurData, [&](CLongChunkData& d) {
            static_cast<CSlurChunkData&>(d).SetExtendDurationWithUndo(&recorder, value, enabled);
        });
    });
}

void CScore::SetTrillProperties(COperationRecorder& recorder, int32_t level) {
    InStep(recorder, kCaptionTrillProperties, [&] {
        ForEachSpan(*this, kTagTrillData, [&](CLongChunkData& d) {
            static_cast<CTrillChunkData&>(d).SetPropertiesWithUndo(&recorder, level);
        });
    });
}

void CScore::SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    InStep(recorder, kCaptionAccelerandoProperties, [&] {
        // As with the hairpins, only spans whose kind equals `kind` take the new values; the tag
        // alone would reach the other kinds as well.
        ForEachSpan(*this, kTagAccelerandoData, [&](CLongChunkData& d) {
            if (d.GetKind() == kind)
                static_cast<CAccelerandoChunkData&>(d).SetBeginEndValuesWithUndo(&recorder, begin, end);
        });
    });
}

void CScore::SetDynamicSymbolVolume(COperationRecorder& recorder, int volume, int symbol) {
    InStep(recorder, kCaptionDynamicSymbolProperties, [&] {
        // The symbol goes down to the measure, which has to pick the matching marks itself. No
        // result comes back, so the caller cannot tell from here whether a mark was changed.
        ForEachMeasure(*this, [&](CMeasure& m) { m.SetDynamicsVolumeWithUndo(recorder, volume, symbol); });
    });
}

void CScore::SetTempoSymbolTempo(COperationRecorder& recorder, int tempo, int symbol) {
    InStep(recorder, kCaptionTempoProperties, [&] {
        ForEachMeasure(*this, [&](CMeasure& m) { m.SetTempoWordTempoWithUndo(recorder, tempo, symbol); });
    });
}

// Opens no step, so the changes join whatever step the caller has begun. The same goes for the
// other methods below that take a recorder and call neither InStep nor Begin.
void CScore::SetArpeggioStyleAll(COperationRecorder& recorder, uint8_t style) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetArpeggioStyleWithUndo(recorder, style); });
}

void CScore::ChangeDurationParamAll(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                                    bool rests) {
    ForEachMeasure(
        *this, [&](CMeasure& m) { m.ChangeDurationParamWithUndo(recorder, parameter, value, stems, rests); });
}

void CScore::SetTupletDataAll(COperationRecorder& recorder, int32_t count, int32_t normal,
                              const std::string& label) {
    // Only tuplets that already have this ratio are touched: with count 3 and normal 2, a 3:2
    // tuplet gets the new label and a 5:4 tuplet is left alone. Each call gets its own copy of the
    // label, since one string serves many tuplets.
    ForEachSpan(*this, kTagTupletData, [&](CLongChunkData& d) {
        auto& tuplet = static_cast<CTupletChunkData&>(d);
        if (tuplet.GetActual() == count && tuplet.GetNormal() == normal)
            tuplet.SetDataWithUndo(&recorder, count, normal, std::string(label));
    });
}

void CScore::ResetTextStyleAll(COperationRecorder& recorder, int style) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ResetTextStylesWithUndo(recorder, style); });
}

void CScore::SetTextStyleOfSelected(COperationRecorder& recorder, int style) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetSelectedTextStyleWithUndo(recorder, style); });
}

void CScore::RemoveEmptyOssiaStaves(COperationRecorder& recorder) {
    for (int p = 0; p < GetPartCount(); ++p)
        GetPart(p)->RemoveEmptyOssiaStaves(recorder);
}

// Takes no recorder, so no undo entry is passed on from here.
void CScore::LayoutAllVoices() {
    ForEachMeasure(*this, [](CMeasure& m) { m.LayoutVoices(); });
}

bool CScore::RebeamSelectedMeasures(COperationRecorder& recorder) {
    bool any = false;
    // Measures on ossia staves are left out even when selected. The result says that a selected
    // measure was found and handed on, not that its beams came out different.
    ForEachMeasure(*this, [&](CMeasure& m) {
        if (m.IsMeasureSelected() && !m.IsOnOssiaStaff()) {
            m.RebeamWithUndo(recorder);
            any = true;
        }
    });
    return any;
}

bool CScore::UpdateSystemsWithSelection(COperationRecorder& recorder) {
    bool any = false;
    for (int p = 0; p < GetPartCount(); ++p) {
        const CSystemManager* manager = GetPart(p)->GetSystemManager();
        // The test of `manager` sits in the loop condition, so a part without one runs the loop
        // zero times. A system is updated once, however many of its measures are selected.
        for (int i = 0; manager && i < manager->GetSystemCount(); ++i)
            if (CSystem* system = manager->GetSystem(i); system->HasSelectedMeasure()) {
                system->UpdateTimesAndSpacing(recorder);
                any = true;
            }
    }
    return any;
}

CPart* CScore::InsertPartWithUndo(COperationRecorder& recorder, int index) {
    recorder.Begin(kCaptionInsertPart);
    // All ids are drawn before the operation is built and are stored in it: first the part's, then
    // the start ids in array order. The operation makes the part itself, so the part's id is the
    // only handle this method has for finding it afterwards.
    const int32_t partId = recorder.NextObjectId();
    CPartStartIds ids{};
    for (auto& id : ids)
        id = recorder.NextObjectId();
    recorder.Execute(std::make_unique<COpPartIns>(index, partId, ids));
    recorder.End();
    return FindPartById(partId);
}

void CScore::DeletePartWithUndo(CPart* part, COperationRecorder& recorder) {
    // A null part, or one that is not in this score, is turned away before a step is begun.
    if (!part || IndexOfPart(part) < 0)
        return;
    recorder.Begin(kCaptionDeletePart);
    part->DeleteWithUndo(recorder);
    NumberParts();
    Repaginate(nullptr);
    AdvanceLayoutCounter();
}

void CScore::ReplaceInstrumentTemplatesWithUndo(COperationRecorder& recorder,
                                                const CInstrumentTemplateTable& table) {
    recorder.Execute(std::make_unique<COpScoreVoicesChange>(this, table));
}

// Copies the contents into the table the score already has instead of swapping the table object,
// so references to that object stay valid and see the new templates. It records nothing;
// ReplaceInstrumentTemplatesWithUndo is the way to change them with undo.
void CScore::SetInstrumentTemplates(const CInstrumentTemplateTable& table) {
    *instrumentTemplates_ = table;
}

void CScore::ChangeTextStylesWithUndo(COperationRecorder& recorder, const CETextStyleMgr& styles) {
    recorder.Execute(std::make_unique<COpScoreTextStylesChange>(this, styles));
}

// Both tables are copied by value, so later edits in one score do not reach the other. Nothing is
// recorded for undo.
void CScore::CopyTablesFrom(const CScore& other) {
    if (&other == this)
        return;
    *instrumentTemplates_ = *other.instrumentTemplates_;
    textStyles_ = other.textStyles_;
}
