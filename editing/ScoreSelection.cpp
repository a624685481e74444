/*
 * Keeps the lists behind an editor's selection and turns one into another. Touched rectangles are
 * filtered by tool and mode into selected objects, those objects yield the measures they stand in,
 * and the measures can be widened to a full block of staves and systems. FilterByTool must
 * therefore run before CollectMeasures, and CollectMeasures before ExpandToBlock, unless the lists
 * were filled by hand. The lists hold plain pointers, so the score objects and hit rectangles must
 * outlive their use here.
 */
#include "editing/ScoreSelection.h"

#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/Chunk.h"
#include "notation/DurationChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/SelectionRect.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>

namespace {

// A measure without a staff counts as staff 0, so it sorts together with the measures of the first
// staff.
int StaffIndexOf(const CMeasure* m) {
    return m->GetStaff() ? m->GetStaff()->GetIndex() : 0;
}

// Kinds that stand in a measure beside the music rather than being part of an event or the bar's frame.
bool StandsByItself(uint32_t tag) {
    switch (tag) {
    case kTagArpeggio:
    case kTagBarline:
    case kTagJump:
    case kTagKeySignature:
    case kTagTimeSignature:
    case kTagNote:
    case kTagRest:
    case kTagStem:
        return false;
    default:
        return true;
    }
}

} // namespace

void CScoreSelection::SetRect(CSelectionRect* rect) {
    rect_ = rect;
    if (!rect)
        return;
    // The corner positions are copied, so a later move of the rectangle shows here only after
    // another SetRect. With a null rectangle the old numbers stay.
    anchorX = rect->GetAnchor().pageX;
    anchorY = rect->GetAnchor().pageY;
    currentX = rect->GetCurrent().pageX;
    currentY = rect->GetCurrent().pageY;
}

void CScoreSelection::FilterByTool(const CPaletteSet& palette) {
    selected_.clear();
    // The mask drops the switches such as automatic beaming, so the filter sees the active mode
    // alone.
    const uint32_t mode = palette.GetEditMode() & editmode::kToolMask;
    const int tool = palette.GetCurrentTool();
    for (CHitRect* r : touched_)
        if (r && r->chunk && r->chunk->MatchesFilter(r, mode, tool, 0))
            selected_.push_back(r->chunk);
}

void CScoreSelection::SelectObjects() {
    for (CScoreObject* o : selected_)
        o->Select();
    for (CMeasure* m : measures_)
        m->SelectMeasure();
}

void CScoreSelection::Highlight(CScoreEditor& editor, bool on) {
    for (CHitRect* r : touched_)
        editor.SetObjectSelected(r, on, false);
    for (CMeasure* m : measures_) {
        if (on)
            m->MarkMeasure();
        else
            m->UnmarkMeasure();
    }
    // One repaint covers all measures, however many were marked.
    if (!measures_.empty())
        editor.InvalidateView();
}

int CScoreSelection::GetCommonVoice() const {
    if (selected_.empty())
        return -2;
    int voice = 0;
    bool first = true;
    for (CScoreObject* o : selected_) {
        auto* chunk = dynamic_cast<CChunk*>(o);
        // An object that is not a CChunk counts as voice -1. Voices 2, 2 give 2, while 2, 3 give
        // -1 at the second object.
        const int v = chunk ? chunk->GetVoice() : -1;
        if (first) {
            voice = v;
            first = false;
        } else if (v != voice) {
            return -1;
        }
    }
    return voice;
}

void CScoreSelection::CollectMeasures() {
    measures_.clear();
    for (CScoreObject* o : selected_) {
        CMeasure* m = nullptr;
        // A stem reaches its measure through its vertical event. Noteheads, rests and the other
        // kinds StandsByItself refuses add no measure, so a selection of noteheads alone leaves
        // the list empty.
        if (o->GetTag() == kTagStem) {
            auto* stem = dynamic_cast<CDurationChunk*>(o);
            if (stem && stem->GetVerticalEvent())
                m = stem->GetVerticalEvent()->GetMeasure();
        } else if (StandsByItself(o->GetTag())) {
            if (auto* chunk = dynamic_cast<CMeasureChunk*>(o))
                m = chunk->GetMeasure();
        }
        if (m && std::find(measures_.begin(), measures_.end(), m) == measures_.end())
            measures_.push_back(m);
    }
}

void CScoreSelection::ExpandToBlock(const CSystemManager& manager) {
    if (measures_.empty())
        return;
    // Measures at staff 1, system 4 and staff 3, system 2 give staves 1 to 3 and systems 2 to 4,
    // nine places in all. The extremes must be known before the list is cleared below.
    int firstSystem = INT_MAX, lastSystem = -1, firstStaff = INT_MAX, lastStaff = -1;
    for (const CMeasure* m : measures_) {
        const int system = m->GetSystemIndex();
        const int staff = manager.IndexOfStaff(m->GetStaff());
        firstSystem = std::min(firstSystem, system);
        lastSystem = std::max(lastSystem, system);
        firstStaff = std::min(firstStaff, staff);
        lastStaff = std::max(lastStaff, staff);
    }
    measures_.clear();
    for (int staff = firstStaff; staff <= lastStaff; ++staff)
        for (int system = firstSystem; system <= lastSystem; ++system) {
            CSystem* s = manager.GetSystem(system);
            CMeasure* m = s ? s->GetMeasure(staff) : nullptr;
            // Places without a system or measure are left out, so the block may have holes.
            if (!m)
                continue;
            m->MarkMeasure();
            measures_.push_back(m);
        }
}

CMeasure* CScoreSelection::FirstMeasure(int staff) const {
    CMeasure* best = nullptr;
    for (CMeasure* m : measures_) {
        const int k = StaffIndexOf(m);
        if (staff >= 0 && k != staff)
            continue;
        if (!best || k < StaffIndexOf(best) ||
            (k == StaffIndexOf(best) && m->GetSystemIndex() < best->GetSystemIndex()))
            best = m;
    }
    return best;
}

// An empty list gives INT_MAX here and -1 from LastSystemIndex, so a loop from first to last then
// does nothing.
int CScoreSelection::FirstSystemIndex() const {
    int first = INT_MAX;
    for (const CMeasure* m : measures_)
        first = std::min(first, m->GetSystemIndex());
    return first;
}

int CScoreSelection::LastSystemIndex() const {
    int last = -1;
    for (const CMeasure* m : measures_)
        last = std::max(last, m->GetSystemIndex());
    return last;
}

// Entries are compared by pointer, and each one is searched for in the whole other list, so the
// cost grows with the product of the two lengths.
std::unique_ptr<CScoreSelection> CScoreSelection::Difference(const CScoreSelection& other) const {
    auto result = std::make_unique<CScoreSelection>();
    for (CHitRect* r : touched_)
        if (std::find(other.touched_.begin(), other.touched_.end(), r) == other.touched_.end())
            result->touched_.push_back(r);
    for (CMeasure* m : measures_)
        if (std::find(other.measures_.begin(), other.measures_.end(), m) == other.measures_.end())
            result->measures_.push_back(m);
    return result;
}
