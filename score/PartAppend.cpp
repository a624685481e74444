// One part taking over another part's pages and music: how the pages of a recognition run that continue a
// part join it.
#include "notation/BarlineChunk.h"
#include "notation/DurationChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool StavesPair(const CStaff* a, const CStaff* b) {
    return a->GetOssiaKind() == b->GetOssiaKind() && a->HasPercussionClef() == b->HasPercussionClef();
}

// A recognised page index moved by `shift` pages (an index that would leave 16 bits is left alone).
void ShiftPage(CRecogRect& rect, int shift) {
    if (!rect.IsRecognised())
        return;
    const int moved = rect.pageIndex + shift;
    if (moved <= std::numeric_limits<int16_t>::max())
        rect.pageIndex = static_cast<int16_t>(moved);
}

} // namespace

void CStaff::AppendStaff(CStaff& other) {
    for (CMeasure* measure : other.measures_) {
        if (measure)
            measure->SetStaff(this);
        measures_.push_back(measure);
    }
    other.measures_.clear();
    while (!other.spans_.empty())
        AttachObject(other.RemoveAttachedObject(other.spans_.front().get()));
}

CStaff* CSystemManager::CreateStaffWithMeasures(int ossiaKind, int index) {
    CStaff* staff = CreateStaff(0, ossiaKind, index);
    for (int i = 0; i < GetSystemCount(); ++i) {
        CSystem* system = GetSystem(i);
        auto measure = std::make_unique<CMeasure>(NextId());
        // The pages these systems came from did not print this staff.
        measure->SetSystemAndShown(system, false);
        staff->SetMeasure(i, measure.get());
        system->AttachMeasure(staff->GetIndex(), std::move(measure));
    }
    return staff;
}

void CSystemManager::AppendSystemsOf(CSystemManager& other, bool fromBottom) {
    if (&other == this)
        return;
    // 1. The staff pairs, walked from the chosen end.
    std::vector<CStaff*> mine = Staves();
    std::vector<CStaff*> theirs = other.Staves();
    if (fromBottom) {
        std::reverse(mine.begin(), mine.end());
        std::reverse(theirs.begin(), theirs.end());
    }
    std::vector<std::pair<CStaff*, CStaff*>> pairs;
    size_t i = 0;
    size_t j = 0;
    for (; i < mine.size() && j < theirs.size(); ++i, ++j) {
        if (StavesPair(mine[i], theirs[j])) {
            pairs.emplace_back(mine[i], theirs[j]);
        } else {
            pairs.emplace_back(mine[i], nullptr);
            pairs.emplace_back(nullptr, theirs[j]);
        }
    }
    for (; i < mine.size(); ++i)
        pairs.emplace_back(mine[i], nullptr);
    for (; j < theirs.size(); ++j)
        pairs.emplace_back(nullptr, theirs[j]);
    if (fromBottom)
        std::reverse(pairs.begin(), pairs.end());

    // 2. Every entry gets a staff on both sides, at its own position, so that slot k of every system of
    // either manager is the staff of entry k.
    for (size_t k = 0; k < pairs.size(); ++k) {
        auto& [a, b] = pairs[k];
        if (!a)
            a = CreateStaffWithMeasures(b->GetOssiaKind(), static_cast<int>(k));
        if (!b)
            b = other.CreateStaffWithMeasures(a->GetOssiaKind(), static_cast<int>(k));
    }

    // 3. The systems change hands, with the barlines and signatures they share.
    CSystem* last = GetLastSystem();
    CSystem* first = other.GetFirstSystem();
    for (auto& system : other.systems_) {
        system->SetManager(this);
        systems_.push_back(std::move(system));
    }
    other.systems_.clear();
    for (auto& barline : other.barlines_) {
        barline->SetPart(part_);
        barlines_.push_back(std::move(barline));
    }
    other.barlines_.clear();
    for (auto& signature : other.timeSignatures_)
        timeSignatures_.push_back(std::move(signature));
    other.timeSignatures_.clear();
    for (auto& signature : other.keySignatures_)
        keySignatures_.push_back(std::move(signature));
    other.keySignatures_.clear();

    // 4. The boundary: this part's last end barline becomes the first appended system's start barline.
    if (last && first) {
        CBarlineChunk* end = last->GetEndBarline();
        CBarlineChunk* start = first->GetStartBarline();
        if (end && start && end != start) {
            end->TakeOver(*start);
            start->DetachFromSystem(first);
        }
        if (end)
            end->SetSystem(first, CBarlineChunk::kSideStart);
    }
    NumberSystems();
    other.NumberSystems();

    // 6. Each staff takes its partner's measures and spans.
    for (auto& [a, b] : pairs)
        a->AppendStaff(*b);
    DropUnused();
    NumberMeasures();
}

void CPart::AppendPart(CPart& other, bool fromBottom) {
    if (&other == this)
        return;
    const int shift = pageImages_.GetCount();
    CScoreObjectList objects;
    other.AddToList(objects);
    for (CScoreObject* object : objects) {
        if (auto* measure = dynamic_cast<CMeasure*>(object)) {
            CRecogRect rect = measure->GetRecogRect();
            ShiftPage(rect, shift);
            measure->SetRecogRectDirect(rect);
        } else if (auto* duration = dynamic_cast<CDurationChunk*>(object)) {
            CRecogRect rect = duration->GetRecogRect();
            ShiftPage(rect, shift);
            duration->SetRecogRect(rect);
        } else if (auto* note = dynamic_cast<CNoteChunk*>(object)) {
            CRecogRect rect = note->RecogRect();
            ShiftPage(rect, shift);
            note->SetRecogRect(rect);
        }
    }
    pageImages_.Append(other.pageImages_);
    for (const CPageFormat& format : other.pageFormats_.PageFormats())
        pageFormats_.AddRecognizedPage(format);
    if (systemManager_ && other.systemManager_)
        systemManager_->AppendSystemsOf(*other.systemManager_, fromBottom);
    BumpLayoutCounter();
}
