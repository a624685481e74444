// Spans drawn over music the span tool's rubber band selected: slurs, hairpins, crescendo and tempo lines,
// ottavas, trills and tuplets, each one undo step built when the button goes up.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "editing/ToolIds.h"
#include "notation/ArpeggioChunk.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/RestChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/StemSpanData.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdio>

namespace {

// Undo captions (string-table ids).
constexpr int32_t kStepInsertLegato = 44054;
constexpr int32_t kStepInsertRitenuto = 44056;
constexpr int32_t kStepInsertAccelerando = 44058;
constexpr int32_t kStepInsertDecelerando = 44060;
constexpr int32_t kStepInsertCrescendo = 44062;
constexpr int32_t kStepInsertDecrescendo = 44064;
constexpr int32_t kStepInsertOttavaAlto = 44072;
constexpr int32_t kStepInsertOttavaBasso = 44074;
constexpr int32_t kStepInsertTrill = 44076;
constexpr int32_t kStepInsertTuplet = 44081;
constexpr int32_t kStepInsertArpeggio = 44118;
constexpr int32_t kStepInsertPedal = 44131;

// Height words: six half-spaces below the bottom line, and fourteen above it (six above the top line of
// a five-line staff). A span placed by the band keeps at least that far from the staff.
constexpr int32_t kLowestAbove = 0x8800E00;
// Heights grow upward in 1/256 half-spaces, with the bottom line at 0x8800000: 0x8800000 - 6 * 256
// gives 0x87FFA00, and 0x8800000 + 14 * 256 gives the 0x8800E00 above.
constexpr int32_t kHighestBelow = 0x87FFA00;
// Distances from the notes, in 1/256 half-spaces: five half-spaces for hairpins (and ottavas below),
// three for the lines.
constexpr int32_t kHairpinGap = 1280;
constexpr int32_t kLineGap = 768;

// The tuplet tools and their numbers: actual notes in the time of normal ones.
struct TupletTool {
    int tool;
    int actual;
    int normal;
};
// Each row reads as actual notes in the time of normal ones: {16500, 4, 3} puts four in the time
// of three. The actual number alone also becomes the label.
constexpr TupletTool kTupletTools[] = {{16498, 2, 3}, {16499, 3, 2}, {16500, 4, 3},
                                       {16501, 5, 4}, {16502, 6, 4}, {16561, 7, 4}};

// A span's height: below the notes (a band dragged upward) or above them.
int32_t PlaceBelow(int32_t bottom, int32_t gap) {
    // The lower of the two heights wins. With the lowest note on the bottom line and a gap of 768,
    // 0x8800000 - 0x300 is 0x87FFD00, too near the staff, so 0x87FFA00 is used; a note at
    // 0x87FFA00 gives 0x87FF700.
    return std::min(bottom - gap, kHighestBelow);
}
int32_t PlaceAbove(int32_t top, int32_t gap) {
    // The mirror case: a top of 0x8800800, the top line, plus 768 is 0x8800B00, which is raised to
    // 0x8800E00.
    return std::max(top + gap, kLowestAbove);
}

} // namespace

// Turns the touched rectangles and selected objects into a list without duplicates, ordered by
// time. kEvents collects vertical events, kStems chords only, kDurations chords and rests. The
// list is empty without a selection or a current row with a staff.
std::vector<CScoreEditor::SpanMember> CScoreEditor::GatherSpanMembers(SpanGather what) const {
    std::vector<SpanMember> members;
    const CStaff* staff = row_ ? row_->GetStaff() : nullptr;
    if (!selection_ || !staff)
        return members;
    const std::vector<CMeasure*>& rowMeasures = row_->Measures();
    const auto add = [&](CChunk* chunk, CHitRect* rect) {
        CChunk* object = nullptr;
        CVerticalEventChunk* event = nullptr;
        // A chord or rest is replaced by its vertical event here, so several of them at one event
        // count as one member.
        if (what == SpanGather::kEvents) {
            event = dynamic_cast<CVerticalEventChunk*>(chunk);
            if (!event)
                if (auto* duration = dynamic_cast<CDurationChunk*>(chunk))
                    event = duration->GetVerticalEvent();
            object = event;
        } else if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
            object = stem;
            event = stem->GetVerticalEvent();
        } else if (auto* rest = dynamic_cast<CRestChunk*>(chunk); rest && what == SpanGather::kDurations) {
            object = rest;
            event = rest->GetVerticalEvent();
        }
        CMeasure* measure = event ? event->GetMeasure() : nullptr;
        // Only the row the band was drawn on: a tall event rectangle of a line below can reach into the band,
        // and its notes, on the same staff, would carry the span into that line.
        if (!object || !measure || measure->GetStaff() != staff || event->IsGrace() ||
            std::find(rowMeasures.begin(), rowMeasures.end(), measure) == rowMeasures.end())
            return;
        // An object may be hit through several rectangles and may also be selected. It stays one
        // member, whose extent grows to cover them: tops 10 and 14 with bottoms 2 and 5 become top
        // 14 and bottom 2.
        for (SpanMember& m : members)
            if (m.object == object) {
                if (rect) {
                    m.top = std::max(m.top, rect->top);
                    m.bottom = std::min(m.bottom, rect->bottom);
                }
                return;
            }
        // A selected object that came without a rectangle looks up its own.
        CHitRect* own = rect ? rect : object->FindHitRect(nullptr);
        members.push_back({object, event, measure, staff->IndexOfMeasure(measure), own ? own->top : 0,
                           own ? own->bottom : 0});
    };
    for (CHitRect* rect : selection_->Touched())
        if (rect && rect->chunk)
            add(rect->chunk, rect);
    // Comes after the touched rectangles, so an object found in both keeps the extent of the
    // rectangles that were hit.
    for (CScoreObject* object : selection_->Selected())
        if (auto* chunk = dynamic_cast<CChunk*>(object))
            add(chunk, nullptr);
    // CreateSpanOver and BuildSpan take the first and last members as the ends of the span, so the
    // order must be by measure and then by position.
    std::stable_sort(members.begin(), members.end(), [](const SpanMember& a, const SpanMember& b) {
        return a.measureIndex != b.measureIndex ? a.measureIndex < b.measureIndex
                                                : a.event->GetPosition() < b.event->GetPosition();
    });
    return members;
}

// Needs a sorted list that is not empty, as it reads front and back unchecked; BuildSpan sees to
// that with a minimum of at least 1 from its callers. The kind is used only for spans other than
// slurs and tuplets.
CLongChunkData* CScoreEditor::CreateSpanOver(const std::vector<SpanMember>& members, uint32_t dataTag,
                                             int kind) {
    CMeasure* first = members.front().measure;
    CMeasure* last = members.back().measure;
    // The ends lie one position outside the outer events, so these fall within the span: events at
    // 480 and 960 give 479 to 961. A single event still gets a span of some width.
    const int32_t begin = members.front().event->GetPosition() - 1;
    const int32_t end = members.back().event->GetPosition() + 1;
    if (dataTag == kTagSlurData)
        return CreateSlurWithUndo(recorder_, first, begin, last, end);
    if (dataTag == kTagTupletData)
        return CreateTupletWithUndo(recorder_, first, begin, last, end);
    return CreateKindSpanWithUndo(recorder_, dataTag, kind, first, begin, last, end);
}

// The common path of the spans built from notes: gather members, check them, create the span, then
// set voice, hidden state and height in the same undo step. The place callback receives the
// highest top and lowest bottom of the members and must record its changes through the recorder.
bool CScoreEditor::BuildSpan(int32_t caption, SpanGather what, size_t minimum, uint32_t dataTag, int kind,
                             bool withVoice,
                             const std::function<void(CLongChunkData&, int32_t, int32_t)>& place) {
    const std::vector<SpanMember> members = GatherSpanMembers(what);
    if (members.size() < minimum || !recorder_)
        return false;
    // The members are sorted, so equal outer measures mean that the whole group lies in one
    // measure. A tuplet may not cross a barline.
    if (dataTag == kTagTupletData && members.front().measure != members.back().measure)
        return false;
    int32_t top = members.front().top;
    int32_t bottom = members.front().bottom;
    for (const SpanMember& m : members) {
        top = std::max(top, m.top);
        bottom = std::min(bottom, m.bottom);
    }
    recorder_->Begin(caption);
    CLongChunkData* data = CreateSpanOver(members, dataTag, kind);
    if (data) {
        if (withVoice) {
            // Voices 1, 1, 1 give the span voice 1, while 1, 1, 2 give -1, as no single voice
            // fits.
            const int voice = members.front().object->GetVoice();
            const bool common = std::all_of(members.begin(), members.end(), [voice](const SpanMember& m) {
                return m.object->GetVoice() == voice;
            });
            data->SetVoiceWithUndo(recorder_, common ? voice : -1);
        }
        data->SetHiddenWithUndo(recorder_, IsHiddenSymbolsMode());
        place(*data, top, bottom);
    }
    // Closed whether or not a span was created, so Begin and End stay paired.
    recorder_->End();
    if (!data)
        return false;
    // The staff's segments are rebuilt from its spans, so this has to follow the creation; the
    // repagination is left to the caller.
    if (CStaff* staff = members.front().measure->GetStaff())
        staff->RebuildSpanSegments();
    return true;
}

bool CScoreEditor::BandDraggedUpward() const {
    if (!rubberBand_)
        return false;
    // Works on a copy, because updating the direction changes the rectangle and this method is
    // const. Without a band the answer is false, which places spans above the notes.
    CSelectionRect band = *rubberBand_;
    band.UpdateDirection();
    return band.IsUpward();
}

// Goes through the span tools in turn and builds a span for each one that is on, so several tools
// can act on one selection, each with an undo step of its own. Returns whether anything was built.
bool CScoreEditor::InsertSpanOverSelection() {
    CPaletteSet& palette = Palette();
    const bool upward = BandDraggedUpward();
    const auto checked = [&](int id) { return palette.IsToolChecked(id); };
    const auto enabled = [&](int id) { return palette.IsToolCheckedEnabled(id); };
    bool built = false;
    // A span set at a height: below the notes with a gap of its own for a band dragged upward, else above.
    const auto spanWithHeight = [&](int32_t caption, SpanGather what, size_t minimum, uint32_t tag, int kind,
                                    bool voice, int32_t gap, int32_t gapBelow) {
        // The |= operator always evaluates its right side, so an earlier success does not keep
        // later tools from running.
        built |= BuildSpan(caption, what, minimum, tag, kind, voice,
                           [&](CLongChunkData& data, int32_t top, int32_t bottom) {
                               data.SetBaseHeightWithUndo(recorder_, upward ? PlaceBelow(bottom, gapBelow)
                                                                            : PlaceAbove(top, gap));
                           });
    };
    if (enabled(tool::kLegato))
        built |= BuildSpan(kStepInsertLegato, SpanGather::kStems, 2, kTagSlurData, 0, true,
                           [&](CLongChunkData& data, int32_t, int32_t) {
                               if (auto* slur = dynamic_cast<CSlurChunkData*>(&data))
                                   slur->SetDirectionWithUndo(recorder_, upward);
                           });
    if (enabled(tool::kArpeggio))
        built |= InsertArpeggioOverSelection();
    // The first two tools give hairpins of kind 1 and 2, by t - kFirstHairpin + 1.
    for (int t = tool::kFirstHairpin; t <= tool::kFirstHairpin + 1; ++t)
        if (checked(t))
            spanWithHeight(t == tool::kFirstHairpin ? kStepInsertCrescendo : kStepInsertDecrescendo,
                           SpanGather::kStems, 2, kTagHairpinData, t - tool::kFirstHairpin + 1, true,
                           kHairpinGap, kHairpinGap);
    // The tools that follow give crescendo lines and subtract 1 instead: kFirstHairpin + 2 becomes
    // kind 1 and kFirstHairpin + 3 kind 2.
    for (int t = tool::kFirstHairpin + 2; t <= tool::kLastHairpin; ++t)
        if (checked(t))
            spanWithHeight(t == tool::kFirstHairpin + 2 ? kStepInsertCrescendo : kStepInsertDecrescendo,
                           SpanGather::kStems, 2, kTagCrescendoData, t - tool::kFirstHairpin - 1, true,
                           kLineGap, kLineGap);
    const struct {
        int tool;
        int32_t caption;
        int kind;
    } tempoSpans[] = {{tool::kRitenuto, kStepInsertRitenuto, 9},
                      {tool::kAccelerando, kStepInsertAccelerando, 3},
                      {tool::kDecel, kStepInsertDecelerando, 4}};
    // Tempo spans belong to no voice, so they gather events and skip the voice; one event is
    // enough.
    for (const auto& s : tempoSpans)
        if (enabled(s.tool))
            spanWithHeight(s.caption, SpanGather::kEvents, 1, kTagAccelerandoData, s.kind, false, kLineGap,
                           kLineGap);
    for (const TupletTool& t : kTupletTools)
        if (t.tool == tool::kSeptuplet ? enabled(t.tool) : checked(t.tool))
            built |= InsertTupletOverSelection(t.actual, t.normal, std::to_string(t.actual));
    // A custom tuplet shows both numbers: 5 and 3 give the label 5:3, where a table tuplet of five
    // shows just 5.
    if (checked(tool::kCustomTuplet)) {
        char label[32];
        std::snprintf(label, sizeof label, "%i:%i", int(palette.tupletDivisions), int(palette.tupletValue));
        built |= InsertTupletOverSelection(palette.tupletDivisions, palette.tupletValue, label);
    }
    // Both ottavas follow the direction of the band, with 768 as the gap above the notes and the
    // wider 1280 below.
    if (checked(tool::kOttavaAlto))
        spanWithHeight(kStepInsertOttavaAlto, SpanGather::kStems, 1, kTagOttavaData, 5, true, kLineGap,
                       kHairpinGap);
    if (checked(tool::kOttavaBasso))
        spanWithHeight(kStepInsertOttavaBasso, SpanGather::kStems, 1, kTagOttavaData, 6, true, kLineGap,
                       kHairpinGap);
    // A trill ignores the direction of the band and goes above the notes.
    if (enabled(tool::kTrill))
        built |= BuildSpan(kStepInsertTrill, SpanGather::kStems, 1, kTagTrillData, 0, true,
                           [&](CLongChunkData& data, int32_t top, int32_t) {
                               data.SetBaseHeightWithUndo(recorder_, PlaceAbove(top, kLineGap));
                           });
    // Pedal lines take their ends from the rubber band itself, not from the selected notes.
    for (int t : {tool::kPedalLine, tool::kPedalNotched})
        if (enabled(t))
            built |= InsertPedalLine(t);
    if (built)
        Repaginate();
    return built;
}

// Gathers rests as well as chords, so a group may begin or end with a rest. It does not
// repaginate; InsertSpanOverSelection does that once after all tools.
bool CScoreEditor::InsertTupletOverSelection(int actual, int normal, const std::string& label) {
    const bool upward = BandDraggedUpward();
    return BuildSpan(kStepInsertTuplet, SpanGather::kDurations, 1, kTagTupletData, 0, true,
                     [&](CLongChunkData& data, int32_t top, int32_t bottom) {
                         auto* tuplet = dynamic_cast<CTupletChunkData*>(&data);
                         if (!tuplet)
                             return;
                         const int32_t height =
                             upward ? PlaceBelow(bottom, kLineGap) : PlaceAbove(top, kLineGap);
                         // Ends 0 and 1 get the same height, which makes the bracket level.
                         tuplet->SetBracketPositionWithUndo(recorder_, 0, height);
                         tuplet->SetBracketPositionWithUndo(recorder_, 1, height);
                         tuplet->SetDataWithUndo(recorder_, actual, normal, label);
                         // The group's notes are beamed and spaced again, in the same step.
                         if (CLongChunkEnd* begin = tuplet->GetBeginMarker())
                             AutoPasses(begin->GetMeasure());
                     });
}

// Sorts the selected noteheads by staff, then gives one chord on each of a run of neighbouring
// staves an arpeggio and connects these from staff to staff. It does not use BuildSpan, since a
// roll hangs on a single event of each staff.
bool CScoreEditor::InsertArpeggioOverSelection() {
    const CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr;
    if (!selection_ || !manager || !recorder_)
        return false;
    // The selected noteheads of each staff.
    struct Head {
        CNoteChunk* note;
        CVerticalEventChunk* event;
        // Positions are compared only within a measure, so the index of the measure is kept to
        // find the earliest head.
        int measureIndex;
    };
    std::vector<std::vector<Head>> staves(static_cast<size_t>(manager->GetStaffCount()));
    const auto addHead = [&](CNoteChunk* note) {
        CStemChunk* stem = note ? note->GetStem() : nullptr;
        CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
        CMeasure* measure = event ? event->GetMeasure() : nullptr;
        CStaff* staff = measure ? measure->GetStaff() : nullptr;
        // Heads on staves of another part get -1 and are dropped, which also keeps the index
        // within the list.
        const int k = staff && staff->GetPart() == part_ ? staff->GetIndex() : -1;
        if (k < 0 || k >= static_cast<int>(staves.size()))
            return;
        std::vector<Head>& heads = staves[size_t(k)];
        // A notehead can come in by its own rectangle, through its stem and from the selection,
        // but is listed once.
        if (std::none_of(heads.begin(), heads.end(), [note](const Head& h) { return h.note == note; }))
            heads.push_back({note, event, staff->IndexOfMeasure(measure)});
    };
    // A selected chord (its stem) brings all its noteheads.
    const auto add = [&](CChunk* chunk) {
        if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                addHead(stem->GetNoteHeadAt(i));
        else
            addHead(dynamic_cast<CNoteChunk*>(chunk));
    };
    for (CHitRect* rect : selection_->Touched())
        if (rect && rect->chunk)
            add(rect->chunk);
    for (CScoreObject* object : selection_->Selected())
        add(dynamic_cast<CChunk*>(object));
    const auto firstStaff =
        std::find_if(staves.begin(), staves.end(), [](const std::vector<Head>& h) { return !h.empty(); });
    if (firstStaff == staves.end())
        return false;
    // A band dragged downward rolls the chord downward.
    const int kind = BandDraggedUpward() ? CArpeggioChunk::kRolledUp : CArpeggioChunk::kRolledDown;
    recorder_->Begin(kStepInsertArpeggio);
    CArpeggioChunk* previous = nullptr;
    // Stops at the first staff without heads: with heads on staves 0, 1 and 3, only 0 and 1 are
    // rolled.
    for (auto it = firstStaff; it != staves.end() && !it->empty(); ++it) {
        // Of several selected chords on a staff only the earliest is rolled.
        const Head first = *std::min_element(it->begin(), it->end(), [](const Head& a, const Head& b) {
            return a.measureIndex != b.measureIndex ? a.measureIndex < b.measureIndex
                                                    : a.event->GetPosition() < b.event->GetPosition();
        });
        CMeasure* measure = first.event->GetMeasure();
        // A roll runs down one column of measures, one chord a staff.
        if (first.event->GetArpeggio() ||
            (previous && previous->GetVerticalEvent()->GetMeasure()->GetSystem() != measure->GetSystem()))
            break;
        // Reached only for an event without an arpeggio. If the very first staff fails the test
        // above, previous stays null and the method returns false.
        CArpeggioChunk* arpeggio = CreateArpeggioWithUndo(*recorder_, first.event, kind);
        if (!arpeggio)
            break;
        int32_t top = INT32_MIN;
        int32_t bottom = INT32_MAX;
        // The range covers the selected heads of this event, not the whole chord: steps 3, 5 and 8
        // give top 8 and bottom 3. The start values lie at the extremes so that the first head
        // replaces both.
        for (const Head& h : *it)
            if (h.event == first.event) {
                top = std::max(top, height::Step(h.note->GetHeight()));
                bottom = std::min(bottom, height::Step(h.note->GetHeight()));
            }
        arpeggio->SetRangeWithUndo(*recorder_, top, bottom);
        // Links each arpeggio to the next one down, so the staves form a chain.
        if (previous)
            previous->ConnectWithUndo(*recorder_, arpeggio);
        previous = arpeggio;
    }
    recorder_->End();
    if (!previous)
        return false;
    Repaginate();
    return true;
}

// Draws the line between the two points of the band, so it needs no notes. Both ends must fall in
// a measure; otherwise nothing is recorded.
bool CScoreEditor::InsertPedalLine(int tool) {
    if (!rubberBand_ || !recorder_ || !row_)
        return false;
    const TZoomedPoint a = rubberBand_->GetAnchor();
    const TZoomedPoint b = rubberBand_->GetCurrent();
    int32_t firstPosition = 0;
    int32_t secondPosition = 0;
    CMeasure* first = MeasureAt(a.pageX, &firstPosition);
    CMeasure* second = MeasureAt(b.pageX, &secondPosition);
    if (!first || !second)
        return false;
    const int32_t firstHeight = FinePosition(a.deviceY);
    const int32_t secondHeight = FinePosition(b.deviceY);
    // The line runs left to right whichever way the band was dragged.
    const int firstIndex = first->GetStaff() ? first->GetStaff()->IndexOfMeasure(first) : 0;
    const int secondIndex = second->GetStaff() ? second->GetStaff()->IndexOfMeasure(second) : 0;
    // Position decides only within one measure. Measures and positions are swapped together, while
    // the heights can stay as they are because only their minimum and maximum are used below.
    if (secondIndex < firstIndex || (secondIndex == firstIndex && secondPosition < firstPosition)) {
        std::swap(first, second);
        std::swap(firstPosition, secondPosition);
    }
    const int kind =
        tool == tool::kPedalNotched ? CLongPedalChunkData::kPlain : CLongPedalChunkData::kNotched;
    recorder_->Begin(kStepInsertPedal);
    CLongPedalChunkData* line =
        CreatePedalLineWithUndo(recorder_, kind, first, firstPosition, second, secondPosition);
    if (line) {
        line->SetHiddenWithUndo(recorder_, IsHiddenSymbolsMode());
        // The lower end is the base and the distance between the ends is the value: 0x87FFA00 and
        // 0x87FF700 give base 0x87FF700 and value 768, whichever end was drawn first.
        line->SetBaseHeightWithUndo(recorder_, std::min(firstHeight, secondHeight));
        line->SetValuePropertyWithUndo(recorder_, std::max(firstHeight, secondHeight) -
                                                      std::min(firstHeight, secondHeight));
    }
    recorder_->End();
    if (!line)
        return false;
    // After the swap first is the left measure, so the segments are rebuilt on the staff where the
    // line begins.
    if (CStaff* staff = first->GetStaff())
        staff->RebuildSpanSegments();
    Repaginate();
    return true;
}
