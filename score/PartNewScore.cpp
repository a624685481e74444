// A new part set up from the new-score settings.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "score/DeferredSpanLayout.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/PaginationStop.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/SystemTemplateTable.h"
#include "services/NewScoreInfo.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>

namespace {
// The dialog's lengths are in 1/720 inch; layout units are 1/9144 inch.
constexpr double kDialogToLayout = 12.7;
// System parameters: vertical margin, left indent, and the third (the right-hand reserve).
constexpr int kParamVerticalMargin = 0, kParamLeftIndent = 1, kParamReserve = 3;
constexpr int32_t kFirstSystemIndent = 6705; // room for the staff names of the first line
constexpr int32_t kSystemReserve = -3048;
// Measure parameters: gap above, gap below, distance between staff lines.
constexpr int kMeasureGapAbove = 0, kMeasureGapBelow = 1, kMeasureStaffSpace = 2;
// Common time: 4 over 0 shows the C symbol.
constexpr int32_t kCommonNumerator = 4, kCommonDenominator = 0;
// A system with more staves than the dialog allows is cut to what the settings tables hold.
constexpr int kMaxStaves = 64;
// More than this many measures per part is refused by the dialog's bounds (32 systems x 16 measures).
constexpr int kMaxSystems = 32 * 16;

// The line that holds the system, looked for from the last page on: a step's pagination ends with it.
const CSystemBlock* LineHoldingSystem(const std::vector<std::unique_ptr<CPageLayout>>& pages,
                                      int systemIndex) {
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        if (const CSystemBlock* block = (*page)->FindBlockOfSystemIndex(systemIndex))
            return block;
    return nullptr;
}
} // namespace

void CPart::ApplyNewScoreSettings(COperationRecorder& recorder, const CPageFormat& pageFormat,
                                  const CNewScoreInfo& info, const CSystemDescriptor& system,
                                  const CPageFormatList& formats) {
    (void)pageFormat;
    ChangeParam(recorder, kParamShowTitle, info.showTitle);
    ChangeParam(recorder, kParamShowComposer, info.showComposer);
    recorder.Execute(std::make_unique<COpPartName>(this, info.partName));

    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    const int systems =
        std::clamp(std::max(info.numberOfSystems, 1) * std::max(info.measuresInSystem, 1), 1, kMaxSystems);
    for (int i = 1; i < systems; ++i)
        manager->InsertSystem(recorder, 1, 1);
    const int32_t margin = (info.systemSpacing - info.staffSpacing) * 127 / 2;
    for (int i = 0; i < manager->GetSystemCount(); ++i) {
        CSystem* s = manager->GetSystem(i);
        s->SetFavSysParam(recorder, kParamLeftIndent, i == 0 ? kFirstSystemIndent : 0);
        s->SetFavSysParam(recorder, kParamReserve, kSystemReserve);
        s->SetFavSysParam(recorder, kParamVerticalMargin, margin);
    }

    // A description without staves (no template loaded) still gives the part its one staff.
    const int staves = std::clamp<int>(system.staffCount, 1, kMaxStaves);
    for (int i = 0; i < staves; ++i) {
        CStaff* staff =
            i == 0 ? manager->GetStaff(0) : manager->InsertStaff(recorder, 0, manager->GetStaffCount());
        if (!staff)
            break;
        manager->CreateMissingMeasures(staff->GetIndex(), recorder);
        for (int m = 0; m < staff->GetMeasureCount(); ++m)
            if (CMeasure* measure = staff->GetMeasure(m); measure && !measure->IsShown())
                recorder.Execute(std::make_unique<COpHideMeasure>(measure, false));
        const CSystemDescriptorRow& row = system.rows[static_cast<size_t>(i)];
        recorder.Execute(std::make_unique<COpStaffBracketing>(staff, row.bracketing));
        recorder.Execute(std::make_unique<COpStaffTemplate>(staff, row.instrumentTemplate));
    }

    if (CTimeSignatureChunk* time =
            CreateTimeSignatureWithUndo(recorder, manager->GetFirstSystem(), recorder.NextObjectId()))
        recorder.Execute(
            std::make_unique<COpTimeSignatureChg>(time, kCommonNumerator, kCommonDenominator, true));

    ApplyStaffSettings(recorder, info);
    recorder.Execute(std::make_unique<COpPartPageTemplates>(this, formats));
    Repaginate();
    SetSystemsPerLine(recorder, 0, manager->GetSystemCount() - 1, info.measuresInSystem);
}

void CPart::SetSystemsPerLine(COperationRecorder& recorder, int first, int last, int count) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    count = std::max(count, 1);
    last = std::min(last, manager->GetSystemCount() - 1);
    bool stepped = false;
    {
        // The spans follow the lines once, when the last step has made them: the steps only read the lines.
        // Each step's pagination starts at the lines the step changed and ends with the line where the next
        // step starts; the last one paginates everything.
        CDeferredSpanLayout deferred;
        CPaginationStop steps(-1);
        for (int c = std::max(first, 0); c <= last; c += count) {
            const CSystemBlock* block = LineHoldingSystem(pages_, c);
            if (!block || block->Entries().empty())
                break;
            const int32_t width = block->GetAvailableWidth() / count;
            CSystem* system = block->Entries().front().system;
            steps.Changed(std::min(c, system->GetIndex()));
            for (int k = 0; k < count && system; ++k, system = system->GetNext())
                system->Resize(recorder, width);
            stepped = true;
            if (c + count > last)
                break;
            steps.StopAfter(c + count);
            Repaginate();
        }
    }
    if (stepped)
        Repaginate();
}

void CPart::ApplyStaffSettings(COperationRecorder& recorder, const CNewScoreInfo& info) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    const auto gap = static_cast<int32_t>(info.staffSpacing * 0.5 * kDialogToLayout);
    const auto lineDistance = static_cast<int32_t>(info.lineSpacing * kDialogToLayout);
    for (int i = 0; i < manager->GetStaffCount(); ++i) {
        CStaff* staff = manager->GetStaff(i);
        for (int m = 0; m < staff->GetMeasureCount(); ++m) {
            CMeasure* measure = staff->GetMeasure(m);
            if (!measure)
                continue;
            recorder.Execute(std::make_unique<COpMeasureParam>(measure, kMeasureGapAbove, gap));
            recorder.Execute(std::make_unique<COpMeasureParam>(measure, kMeasureGapBelow, gap));
            recorder.Execute(std::make_unique<COpMeasureParam>(measure, kMeasureStaffSpace, lineDistance));
        }
        CMeasure* first = staff->GetMeasure(0);
        if (info.insertClefs && first) {
            // Every staff its own clef: the piano's treble staff keeps its treble clef.
            const size_t entry = static_cast<size_t>(std::min(i, CNewScoreInfo::kStaffEntries - 1));
            if (CClefChunk* clef = CreateClefWithUndo(recorder, first, 0, recorder.NextObjectId()))
                recorder.Execute(std::make_unique<COpClefChg>(clef, info.clefTypes[entry]));
            if (info.systemType != kPianoSystemType) {
                const int32_t k = info.keyValues[entry];
                if (CKeySignatureChunk* key =
                        CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), first))
                    recorder.Execute(std::make_unique<COpKeySignatureChg>(
                        key, std::min(std::abs(k), 7),
                        k > 0 ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, true));
            }
        }
        staff->AfterLoad();
    }
}
