// An insert-mode click: each tool group with a checked tool acts on the touched object or at the point.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TextChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <utility>

namespace {

// Undo captions (string-table ids).
constexpr int32_t kStepInsertNote = 44009;
constexpr int32_t kStepInsertNoteInEvent = 44010;
constexpr int32_t kStepInsertRest = 44013;
constexpr int32_t kStepInsertRestInEvent = 44014;
constexpr int32_t kStepAddNotehead = 44007;
constexpr int32_t kStepChangeNote = 44158;
constexpr int32_t kStepChangeRest = 44159;
constexpr int32_t kStepFlipStems = 44092;
constexpr int32_t kStepArticulation = 44041;
constexpr int32_t kStepTremolo = 44192;
constexpr int32_t kStepFermata = 44162;
constexpr int32_t kStepDots = 44085;
constexpr int32_t kStepAccidental = 44046;
constexpr int32_t kStepAltRepeat = 44122;
constexpr int32_t kStepChunkVisibility = 44115;

// Notes are taken from 11 half-spaces below the bottom line to 19 above it (exclusive bounds).
constexpr int32_t kNoteBandLow = 0x87FF4;
// With both bounds exclusive, the lowest position that takes a note is 0x87FF5 and the highest
// 0x88013.
constexpr int32_t kNoteBandHigh = 0x88014;
// Inside the staff, for the measure-wide symbols.
constexpr int32_t kStaffBottom = 0x88000;
// Eight half-spaces above the bottom line. Unlike the note band, these two bounds are tested
// inclusively, so a click exactly on the bottom or top line counts as inside the staff.
constexpr int32_t kStaffTop = 0x88008;
// Positions at or above this one want a downward stem; the middle line and below an upward one.
constexpr int32_t kStemDownFrom = 0x88005;
// Set in a position before a notehead is looked up or created. The values of the note band have it
// already (0x87FF5 | 0x80000 is still 0x87FF5), so for them the OR changes nothing.
constexpr int32_t kOwnStaffBit = 0x80000;
// Added to the voice order of an upward stem put in with the palette.
constexpr int kUpwardVoiceOrder = 4;
// Note values up to the whole note have no stem drawn.
constexpr int kLastStemless = 2;
// Hit rectangle flag of a barline area at a system's end.
constexpr uint32_t kAtSystemEnd = 0x8;

// Articulation codes of the palette tools.
int ArticulationCode(int tool) {
    // Maps a tool id to the number the stem stores. 0 means the tool has no articulation, and
    // SetArticulation then leaves without recording anything.
    switch (tool) {
    case tool::kStaccato:
        return 1;
    case tool::kTenuto:
        return 2;
    case tool::kAccent:
        return 3;
    case tool::kSoftAccent:
        return 4;
    case tool::kDownBow:
        return 9;
    case tool::kUpBow:
        return 10;
    case tool::kSforzando:
        return 11;
    case tool::kSforzato:
        return 12;
    case tool::kTurn:
        return 13;
    case tool::kMordent:
        return 14;
    case tool::kInvertedMordent:
        return 15;
    default:
        // The tremolos fill the codes from 5 up to the 9 of the down bow: kTremolo1 gives 5, and
        // the tool two ids after it gives 7. The tool ids must stay consecutive for this to hold.
        if (tool >= tool::kTremolo1 && tool <= tool::kTremolo4)
            return 5 + tool - tool::kTremolo1;
        return 0;
    }
}

// Chooses the checked tools that InsertWithTool hands to SetArticulation. A tool added here also
// needs a code in ArticulationCode, or its click does nothing.
bool IsArticulationTool(int t) {
    return t == tool::kStaccato || t == tool::kTenuto || t == tool::kAccent || t == tool::kSoftAccent ||
           (t >= tool::kMordent && t <= tool::kTremolo4) || t == tool::kSforzato || t == tool::kSforzando ||
           (t >= tool::kTurn && t <= tool::kUpBow);
}

// These marks are handed to InsertSimpleMark with the touched rectangle, whether or not the
// touched object passes the filter. The ranges depend on the order of the tool ids.
bool IsSimpleMarkTool(int t) {
    return (t >= tool::kPPP && t <= tool::kFFF) || t == tool::kFortepiano || t == tool::kPPPP ||
           t == tool::kFFFF || (t >= tool::kLento && t <= tool::kPrestissimo) || t == tool::kPedalPed ||
           t == tool::kPedalStar || t == tool::kBreath ||
           (t >= tool::kFirstRehearsal && t <= tool::kLastRehearsal) || t == tool::kATempo;
}

// The plain pedal line is a span only when nothing is touched. On a touched object the same tool
// goes to InsertPedalMark instead, so one click never does both.
bool IsSpanTool(int t, bool touched) {
    return t == tool::kLegato || t == tool::kArpeggio ||
           (t >= tool::kFirstHairpin && t <= tool::kLastHairpin) || t == tool::kRitenuto ||
           t == tool::kAccelerando || t == tool::kDecel || t == tool::kOttavaAlto ||
           t == tool::kOttavaBasso || t == tool::kTrill || (t >= tool::kDuplet && t <= tool::kQuintuplet) ||
           t == tool::kSeptuplet || t == tool::kCustomTuplet || (t == tool::kPedalLine && !touched) ||
           t == tool::kPedalNotched;
}

// Jump tools act only on a touched barline that passes the filter; elsewhere the click leaves them
// without effect.
bool IsJumpTool(int t) {
    return t == tool::kDaCapo || t == tool::kDalSegno || (t >= tool::kDaCapoAlCoda && t <= tool::kSegno) ||
           (t >= tool::kDalSegnoAlFine && t <= tool::kToCoda);
}

} // namespace

// Null covers two cases: no rectangle under the pointer, and a rectangle that belongs to no
// object.
CChunk* CScoreEditor::TouchedChunk() const {
    return touched_ ? touched_->chunk : nullptr;
}

// True only with a touched object that accepts the current tool, so callers that have seen true
// may read touched_ without another null test. The edit mode is cut to the tool bits here, whereas
// ToggleHidden keeps the hit-testing bits.
bool CScoreEditor::TouchedMatches() const {
    return touched_ && touched_->chunk &&
           touched_->chunk->MatchesFilter(touched_, GetEditMode() & editmode::kToolMask,
                                          Palette().GetCurrentTool(), 0);
}

// Finds the measure of the current row under a page x and turns the offset inside it into a
// position in the system's time. Without a row or measure the result is null and *position keeps
// its old value, which is why callers start it at 0.
CMeasure* CScoreEditor::MeasureAt(int32_t x, int32_t* position) const {
    if (!row_)
        return nullptr;
    int32_t offset = 0;
    CMeasure* m = row_->MeasureAtX(x, false, &offset);
    if (m && position)
        *position = m->XToSystemFraction(offset);
    return m;
}

// Records a step only for a measure that is not shown yet, so inserting into a visible one adds
// nothing to the undo data.
void CScoreEditor::ShowMeasure(CMeasure* measure) {
    if (measure && !measure->IsShown())
        measure->SetShownWithUndo(*recorder_, true);
}

// Runs the automatic passes that the edit mode asks for after notes or rests changed. Beaming
// comes before spacing, so the spacing is computed with the new beams in place. It records through
// recorder_, so callers run it before they end their step.
void CScoreEditor::AutoPasses(CMeasure* measure) {
    if (!measure)
        return;
    const uint32_t mode = GetEditMode();
    if (mode & editmode::kAutoBeaming)
        measure->RebeamWithUndo(*recorder_);
    if ((mode & editmode::kAutoSpacing) && measure->GetSystem())
        measure->GetSystem()->UpdateTimesAndSpacing(*recorder_);
}

namespace {

// Whether the systems of a laid-out line add up to the width the pagination filled the line with.
bool LineKeepsItsWidth(const CSystemBlock& block) {
    // Adds up in 64 bits, with an entry that has no system counting as 0: widths 300, none and 200
    // match a total width of 500 and no other.
    int64_t total = 0;
    for (const CBlockSystemEntry& e : block.Entries())
        total += e.system ? e.system->GetLaidOutLayoutWidth() : 0;
    return total == block.GetTotalWidth();
}

} // namespace

// Lays out the whole part again and then brings the editor's own state in line. Without a part
// only the second half happens.
void CScoreEditor::Repaginate() {
    if (part_)
        part_->Repaginate();
    SyncWithScore();
}

// Runs the tool groups one after the other in a fixed order, so one click can serve several of
// them, such as a note with its dots. After most groups settle() renews what the next one reads.
// Only opening a text or lyric box or starting a rectangle leaves without a layout at the end.
void CScoreEditor::InsertWithTool(platform::Point device, bool leftButton) {
    if (IsPreviewShown() || !recorder_)
        return;
    // Drops a note left waiting by an earlier click, which would otherwise sound with this one.
    previewStem_ = nullptr;
    // Must come before the touched object and the row are read, since both may belong to an older
    // layout.
    EnsureSynced();
    CPaletteSet& palette = Palette();
    const uint32_t mode = GetEditMode();
    const bool hidden = mode & editmode::kHiddenSymbols;
    const int32_t x = ToPage(device.x);
    const auto checked = [&](int first, int last) { return palette.GetCheckedTool(first, last); };
    const auto on = [&](int id) { return palette.IsToolCheckedEnabled(id); };
    bool matches = TouchedMatches();
    CChunk* touched = TouchedChunk();
    // A note or rest put into a shown measure changes nothing outside the measure's line: only that line is
    // laid out again at the end, instead of every page of the part.
    CMeasure* lineMeasure = nullptr;
    // Measures that are hidden, repeat the last one or lie in a multi-measure rest are left out:
    // InsertNoteAt and InsertRestAt change that state too, and then laying out one line is not
    // enough. lineMeasure stays null for them and the click ends in a full pagination.
    if (palette.GetCheckedTool(tool::kNoteBreve, tool::kNote128th) ||
        palette.GetCheckedTool(tool::kRestBreve, tool::kRest128th))
        if (CMeasure* m = MeasureAt(x, nullptr); m && m->IsShown() && !m->GetRepeatLast() && m->GetSystem() &&
                                                 m->GetSystem()->GetMultiRestCount() == 0)
            lineMeasure = m;
    // An action may lay its line out again, which makes new rows and rectangles: the editor follows before
    // the next group looks at the row or the touched object.
    const auto settle = [&] {
        // The sync runs only if the layout counter moved, but the touched object and its filter
        // result are read again each time, because a group may have changed either without a new
        // layout.
        if (score_->GetLayoutCounter() != layoutSnapshot_)
            SyncWithScore();
        touched = TouchedChunk();
        matches = TouchedMatches();
    };
    // The double dot wins if both tools are on. The number goes into a new or changed note or
    // rest; group 9 handles dots on their own.
    const int dots = on(tool::kDoubleDot) ? 2 : on(tool::kDot) ? 1 : 0;

    // 1. Barlines.
    if (checked(tool::kBarline, tool::kDoubleRepeat)) {
        // The kind is the tool's place in the range, counted from 1, so the third barline tool
        // gives 3. If a tool is checked but none is enabled, the kind stays 1.
        int kind = 1;
        for (int t = tool::kBarline; t <= tool::kDoubleRepeat; ++t)
            if (on(t)) {
                kind = 1 + t - tool::kBarline;
                break;
            }
        if (auto* barline = dynamic_cast<CBarlineChunk*>(touched))
            ChangeBarline(barline, kind, touched_->flags & kAtSystemEnd);
        else
            InsertBarline(x, kind);
    }
    settle();
    // 2. Alternative repeats.
    if (auto* barline = dynamic_cast<CBarlineChunk*>(touched)) {
        // The two tools alternate: after the start is set the palette moves to the end tool, and
        // after the end back to the start, so the user can click through a repeat without
        // returning to the palette.
        if (on(tool::kStartAltRep)) {
            AltRepeatNumberDialog(barline);
            palette.SelectTool(tool::kEndAltRep);
        } else if (on(tool::kEndAltRep)) {
            recorder_->Begin(kStepAltRepeat);
            barline->SetAltRepeatEndWithUndo(*recorder_, true);
            recorder_->End();
            palette.SelectTool(tool::kStartAltRep);
        }
    }
    settle();
    // 3. Notes.
    if (const int t = checked(tool::kNoteBreve, tool::kNote128th)) {
        const int32_t p = CoarsePosition(device.y, false);
        // A click outside the band adds no note, but the groups below still run.
        if (p > kNoteBandLow && p < kNoteBandHigh) {
            // Codes count from 1 at the breve, so the whole note is 2, which is the limit
            // kLastStemless tests. Rests are numbered in the same way further down.
            const int code = t - (tool::kNoteBreve - 1);
            auto* event = dynamic_cast<CVerticalEventChunk*>(touched);
            auto* stem = dynamic_cast<CStemChunk*>(touched);
            // A touched event gains another voice and a touched stem is changed. Anything else,
            // including an object that fails the filter, leads to a new event at x. A click with
            // the other button arrives as the "right" argument.
            if (matches && event)
                AddNoteToEvent(event, code, p, dots, !leftButton, hidden);
            else if (matches && stem)
                ChangeStem(stem, code, p, dots, !leftButton, hidden);
            else
                InsertNoteAt(x, code, p, dots, !leftButton, on(tool::kGraceNote), hidden);
            if (part_)
                part_->ClearMarks();
        }
    }
    settle();
    // 4. Rests.
    if (const int t = checked(tool::kRestBreve, tool::kRest128th)) {
        // Rests are not held to the note band: the height matters only for an event with several
        // voices, as AddRestToEvent shows.
        const int32_t p = CoarsePosition(device.y, false);
        const int code = t - (tool::kRestBreve - 1);
        auto* event = dynamic_cast<CVerticalEventChunk*>(touched);
        auto* rest = dynamic_cast<CRestChunk*>(touched);
        if (matches && event)
            AddRestToEvent(event, code, p, dots, hidden);
        else if (matches && rest)
            ChangeRest(rest, code, dots, hidden);
        else
            InsertRestAt(x, code, p, dots, hidden);
    }
    settle();
    // 5. Cluster: a notehead on the touched stem, possibly on the neighbouring staff.
    if (on(tool::kCluster))
        if (auto* stem = dynamic_cast<CStemChunk*>(touched); stem && matches)
            AddNotehead(stem, CoarsePosition(device.y, true));
    settle();
    // 6. Articulations; 7. two-note tremolos; 8. fermata.
    const int fine = FinePosition(device.y);
    const bool above = touched_ && touched_->IsAbove(fine);
    // The first checked articulation tool ends the search, even if no matching stem was touched,
    // so a click sets at most one mark.
    for (int t = tool::kFirst; t <= tool::kLast; ++t)
        if (IsArticulationTool(t) && palette.IsToolChecked(t)) {
            if (auto* stem = dynamic_cast<CStemChunk*>(touched); stem && matches)
                SetArticulation(stem, t, above);
            break;
        }
    settle();
    // The tool's place in its range is the number of strokes: the first tool gives 1 and the
    // fourth 4.
    if (const int t = checked(tool::kTremolo2Notes1, tool::kTremolo2Notes4))
        if (auto* stem = dynamic_cast<CStemChunk*>(touched); stem && matches)
            SetTremolo(stem, t - (tool::kTremolo2Notes1 - 1));
    settle();
    if (on(tool::kFermata) && touched && matches)
        SetFermata(touched, touched_->IsAbove(fine));
    settle();
    // 9. Dots on their own.
    if (!checked(tool::kRestBreve, tool::kRest128th) && !checked(tool::kNoteBreve, tool::kNote128th) &&
        touched && matches) {
        if (on(tool::kDot))
            AddDots(touched, 1);
        else if (on(tool::kDoubleDot))
            AddDots(touched, 2);
    }
    settle();
    // 10. Accidentals on a notehead; 11. on a trill.
    if (checked(tool::kSharp, tool::kNatural) && matches && dynamic_cast<CNoteChunk*>(touched)) {
        // Indexed by the tool id minus kSharp, so this table must keep the order of the tool ids
        // from sharp to natural. The parentheses are a flag added to the code, not a code of their
        // own.
        static constexpr uint8_t kCodes[] = {accidental::kSharp, accidental::kDoubleSharp, accidental::kFlat,
                                             accidental::kDoubleFlat, accidental::kNatural};
        uint8_t code = kCodes[checked(tool::kSharp, tool::kNatural) - tool::kSharp];
        if (on(tool::kParenthesis))
            code |= accidental::kParentheses;
        SetAccidental(touched, code);
    }
    if (auto* trill = dynamic_cast<CTrillChunk*>(touched); trill && matches) {
        // Sharp, flat and natural are tried in that order. A double sharp or double flat leaves -1
        // here, which reaches the trill as 0; with no accidental tool on, the trill is not
        // touched.
        const int32_t code = on(tool::kSharp)     ? accidental::kSharp
                             : on(tool::kFlat)    ? accidental::kFlat
                             : on(tool::kNatural) ? accidental::kNatural
                                                  : -1;
        if (code >= 0 || on(tool::kDoubleSharp) || on(tool::kDoubleFlat))
            trill->SetAccidentalWithUndo(recorder_, std::max(code, 0));
    }
    settle();
    // 12.-15. Guitar chords, expressions, texts and lyrics.
    if (on(tool::kGuitarChord)) {
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(touched); chord && matches)
            EditGuitarChord(chord, hidden, leftButton);
        else
            InsertGuitarChord(x, hidden);
    }
    if (on(tool::kExpression)) {
        // A null expression stands for a click that hit no matching one.
        auto* expression = dynamic_cast<CExpressionChunk*>(touched);
        EditExpression(x, matches ? expression : nullptr);
    }
    // Leaves at once when the box opens, so neither the later groups nor the final layout run
    // while the user types. The other button and rows of an ossia never open it.
    if (on(tool::kText) && leftButton && row_ && !row_->IsOssia()) {
        if (touched_ && dynamic_cast<CTextChunk*>(touched))
            OpenTextBoxOnText(device, touched_, kTextObject);
        else
            OpenTextBox(device, kTextNew);
        return;
    }
    if (on(tool::kLyric) && touched) {
        // The syllable belongs to the event, whether its note, its stem or the event itself was touched.
        auto* event = dynamic_cast<CVerticalEventChunk*>(touched);
        // Climbs from head to stem to event. A head without a stem leaves touched null, and
        // dynamic_cast of a null pointer gives null, so the chain then ends without a box. The
        // settle() below restores touched if no box opened.
        if (auto* head = dynamic_cast<CNoteChunk*>(touched))
            touched = head->GetStem();
        if (auto* duration = dynamic_cast<CDurationChunk*>(touched); duration && !event)
            event = duration->GetVerticalEvent();
        if (CHitRect* rect = event ? event->FindHitRect(nullptr) : nullptr;
            rect && OpenLyricBox(rect, kTextLyricFirst, false))
            return;
    }
    settle();
    // 16. Simple marks; 17. metronome marks; 18.-19. clefs.
    for (int t = tool::kFirst; t <= tool::kLast; ++t)
        if (IsSimpleMarkTool(t) && palette.IsToolChecked(t)) {
            InsertSimpleMark(t, x, fine, hidden, touched_);
            // settle() reloads touched from touched_, so clearing only the local pointer would
            // bring the old object back for the groups that follow.
            touched_ = nullptr;
            touched = nullptr;
            break;
        }
    settle();
    if (on(tool::kMetronomeMark))
        InsertTempoMark(x, hidden);
    settle();
    if (const int t = checked(tool::kTrebleClef, tool::kLastClef))
        InsertClef(x, t, hidden, touched_);
    settle();
    if (on(tool::kPercussionClef))
        InsertPercussionClef();
    settle();
    // 20. Span tools start a rectangle, built when the button goes up.
    if (leftButton)
        for (int t = tool::kFirst; t <= tool::kLast; ++t)
            if (IsSpanTool(t, touched != nullptr) && palette.IsToolChecked(t)) {
                // The span is built over what the band takes, never over an earlier selection.
                if (selection_ && !selection_->IsEmpty())
                    ClearSelection(true);
                // The rectangle itself is the signal for the end of this method: while rubberBand_
                // exists no layout is run, and the build waits for the button to go up.
                dragState_ = kDragSpan;
                rubberBand_ = std::make_unique<CSelectionRect>();
                // The band works in zoomed units, so the device point is first taken to page units
                // and then scaled by the current zoom.
                rubberBand_->Start(SetZoomedSize({x, ToPage(device.y)}, dc_.zoom));
                rubberBand_->Reset(true);
                // The span over what the band takes is built when the button goes up.
                break;
            }
    settle();
    // 21. A step of a pedal line.
    if (on(tool::kPedalLine) && touched)
        InsertPedalMark(touched, x);
    settle();
    // 22. Ties and glissandi.
    if (touched && matches) {
        if (on(tool::kTie)) {
            if (auto* head = dynamic_cast<CNoteChunk*>(touched)) {
                // The object is deselected before the tie is made, and the same is done for the
                // other two tools of this group.
                SetObjectSelected(touched_, false, false);
                // The left button on a head above the middle line passes 0 and on a lower head 1;
                // the other button passes the opposite. A head exactly on the middle line counts
                // as low.
                const bool high = height::Step(head->GetHeight()) > height::kMiddleLine;
                head->TieToNextWithUndo(recorder_, hidden, leftButton != high ? 1 : 0);
                Repaginate();
            }
        } else if (on(tool::kMultipleTie)) {
            if (auto* stem = dynamic_cast<CStemChunk*>(touched)) {
                SetObjectSelected(touched_, false, false);
                stem->TieAllWithUndo(recorder_, !leftButton);
                Repaginate();
            }
        } else if (on(tool::kGlissando)) {
            if (auto* head = dynamic_cast<CNoteChunk*>(touched)) {
                SetObjectSelected(touched_, false, false);
                head->AddGlissandoWithUndo(recorder_);
            }
        }
    }
    settle();
    // 23.-27. Signatures, jumps, repeat signs and multi-measure rests.
    if (const int t = checked(tool::kFirstTimeSig, tool::kLastTimeSig))
        InsertTimeSignature(x, t, 0, 0, hidden);
    else if (on(tool::kCustomTimeSig))
        InsertTimeSignature(x, tool::kCustomTimeSig, palette.timeNumerator, palette.timeDenominator, hidden);
    settle();
    if (const int t = checked(tool::kFirstKeySig, tool::kLastKeySig))
        InsertKeySignature(x, t, hidden);
    settle();
    // Looks the touched object up afresh instead of using the local copies, so the signatures just
    // inserted cannot leave an old barline here.
    if (auto* barline = dynamic_cast<CBarlineChunk*>(TouchedChunk()); barline && TouchedMatches())
        for (int t = tool::kFirst; t <= tool::kLast; ++t)
            if (IsJumpTool(t) && palette.IsToolChecked(t)) {
                InsertJump(barline, t, hidden);
                break;
            }
    settle();
    if (on(tool::kRepeatLast) || on(tool::kMultiRest)) {
        const int32_t p = CoarsePosition(device.y, false);
        // Inclusive test: 0x88000 and 0x88008 both count as inside the staff, while a click one
        // half-space outside does nothing.
        if (p >= kStaffBottom && p <= kStaffTop) {
            if (on(tool::kRepeatLast))
                InsertRepeatLast(x);
            if (on(tool::kMultiRest))
                SetMultiRest(x, palette.multiRestCount);
        }
    }
    settle();
    // 28. With no tool, the hidden-symbols mode toggles what is clicked.
    if ((mode & editmode::kHiddenSymbols) && palette.GetCheckedTool(tool::kFirst, tool::kLast) == 0)
        ToggleHidden(device);
    // 29.
    if (rubberBand_)
        return;
    // Tries the cheap way first. When RelayoutLineOf returns false it may already have laid the
    // line out again, so the full pagination below must follow to put the pages right.
    if (lineMeasure && lineMeasure->IsShown() && RelayoutLineOf(lineMeasure))
        return;
    Repaginate();
}

// Returns true only if the new layout of the line leaves every page break valid and the editor has
// been synchronised. On false the caller must repaginate.
bool CScoreEditor::RelayoutLineOf(CMeasure* measure) {
    if (!measure || !part_ || !part_->IsLayoutCurrent() || !measure->GetSystem())
        return false;
    // The line is laid out again with its rows' rectangles; the other pages keep theirs as long as the
    // page breaks hold: the line keeps its height on its page and its systems their widths, so every line
    // still fits where it was put. Otherwise the caller paginates the part again.
    CSystemBlock* block = part_->FindBlockOfSystem(measure->GetSystem());
    if (!block)
        return false;
    // Height and counter have to be read before RefreshLayout, since the test afterwards compares
    // against them. An unchanged counter means that no layout took place, which also counts as
    // failure.
    const int32_t heightBefore = block->GetHeight();
    const int32_t before = score_->GetLayoutCounter();
    measure->RefreshLayout();
    if (score_->GetLayoutCounter() == before || block->GetHeight() != heightBefore ||
        !LineKeepsItsWidth(*block))
        return false;
    // The line's rectangles were renewed along with its layout, so the snapshot takes the new
    // counter before the sync compares it.
    hitRectSnapshot_ = score_->GetLayoutCounter();
    SyncWithScore();
    return true;
}

// Opens the outer step of a new note. The steps opened by AddNoteToEvent and AddNotehead nest
// inside it, and the note sounds only after this one has ended.
void CScoreEditor::InsertNoteAt(int32_t x, int code, int32_t p, int dots, bool right, bool grace,
                                bool hidden) {
    recorder_->Begin(kStepInsertNote);
    // The pointer marks the head's centre; the event stands at the head's left.
    const int32_t space = row_ ? row_->GetStaffSpace() : 0;
    // With a staff space of 16 the event moves 18 units to the left of the pointer, or 9 for the
    // smaller grace note. Without a row the shift is 0 and MeasureAt finds nothing.
    x -= grace ? space * 9 / 16 : space * 9 / 8;
    int32_t position = 0;
    CMeasure* m = MeasureAt(x, &position);
    if (m) {
        ShowMeasure(m);
        // A measure that repeats the last one or is part of a multi-measure rest has to become an
        // ordinary measure before it receives an event.
        if (m->GetRepeatLast())
            m->MakeRepeatLast(*recorder_, false);
        if (CSystem* system = m->GetSystem(); system && system->GetMultiRestCount() > 0)
            system->SetMultiRest(*recorder_, 0);
        // Position 0 is raised to 1, so a click at the very start of the measure still gives an
        // event after its beginning.
        if (CVerticalEventChunk* event = CreateVerticalEventWithUndo(recorder_, m, std::max(position, 1))) {
            if (grace)
                event->SetGraceWithUndo(recorder_, true);
            AddNoteToEvent(event, code, p, dots, right, hidden);
        }
    }
    recorder_->End();
    PlayNotePreview();
}

void CScoreEditor::AddNoteToEvent(CVerticalEventChunk* event, int code, int32_t p, int dots, bool right,
                                  bool hidden) {
    // A missing event and one without a free voice slot both give a negative slot. Leaving before
    // Begin keeps an empty step out of the undo list.
    const int slot = event ? event->GetFreeVoiceSlot() : -1;
    if (slot < 0)
        return;
    // Button and flip mode cancel each other: the right button alone flips the stem, and so does
    // the mode alone, but both together give the normal direction.
    const bool flip = right != ((GetEditMode() & editmode::kFlipStem) != 0);
    recorder_->Begin(kStepInsertNoteInEvent);
    CStemChunk* stem = CreateStemWithUndo(recorder_, event, slot, code);
    if (!stem) {
        // Each Begin needs its End on this path too, or the nesting would never return to 0 and
        // PlayNotePreview would stay silent.
        recorder_->End();
        return;
    }
    if (hidden)
        stem->SetHiddenWithUndo(recorder_, true);
    AddNotehead(stem, p);
    if (dots)
        stem->SetDotsWithUndo(recorder_, dots, false);
    // Position 0x88004, the middle line, gives an upward stem and 0x88005 a downward one; a flip
    // swaps them. The result also sets the voice order below: slot 0 gets 5 going up and 1 going
    // down.
    const bool up = (p < kStemDownFrom) != flip;
    if (event->IsGrace()) {
        // A grace stem is half as long as a normal one, and the sign of its height gives the
        // direction, positive for up. Codes 1 and 2 get height 0 as they draw no stem.
        const int32_t h = code < 3 ? 0 : CStemChunk::kDefaultStemLength;
        stem->SetStemHeightWithUndo(recorder_, up ? h / 2 : -h / 2);
    } else if (!up) {
        // Only a downward stem is flipped, so this relies on new stems starting out upward.
        stem->FlipWithUndo(recorder_, true);
    }
    // An upward stem sorts after the downward voices of its event.
    stem->SetVoiceOrderWithUndo(recorder_, stem->GetVoiceSlot() + 1 + (up ? kUpwardVoiceOrder : 0));
    CMeasure* m = event->GetMeasure();
    if (m)
        m->UpdateVerticalEventsHere(*recorder_);
    CPaletteSet& palette = Palette();
    // The left tool joins the note to the next one and hands over to the right tool, which joins
    // to the previous one and hands back. The middle tool stays checked, so a run of inner notes
    // needs no palette clicks.
    if (palette.IsToolCheckedEnabled(tool::kLeftBeam)) {
        stem->BeamWithNextWithUndo(recorder_);
        palette.SelectTool(tool::kRightBeam);
    } else if (palette.IsToolCheckedEnabled(tool::kRightBeam)) {
        stem->BeamWithPreviousWithUndo(recorder_);
        palette.SelectTool(tool::kLeftBeam);
    } else if (palette.IsToolCheckedEnabled(tool::kMiddleBeam)) {
        stem->BeamWithNeighboursWithUndo(recorder_);
    }
    AutoPasses(m);
    recorder_->End();
    if (m && m->GetStaff())
        m->GetStaff()->RebuildSpanSegments();
    PlayNotePreview();
}

void CScoreEditor::ChangeStem(CStemChunk* stem, int code, int32_t p, int dots, bool right, bool hidden) {
    CMeasure* m = stem->GetVerticalEvent() ? stem->GetVerticalEvent()->GetMeasure() : nullptr;
    // The right button only turns the stem; value, dots and the other settings of the palette are
    // ignored.
    if (right) {
        recorder_->Begin(kStepFlipStems);
        stem->FlipWithUndo(recorder_, false);
        recorder_->End();
        return;
    }
    const bool headThere = stem->FindNoteHeadByPosition(p | kOwnStaffBit) != nullptr;
    // A new value, or a click on a head that is already there, rewrites the stem from the palette.
    // A new value clicked beside the heads adds no head. Only the stem's own value at a free
    // position goes to the else branch and adds one.
    if (code != stem->GetNoteValue() || headThere) {
        recorder_->Begin(kStepChangeNote);
        // Kept before the value is overwritten, because the stem length and direction below depend
        // on whether there was a stem before.
        const int old = stem->GetNoteValue();
        stem->SetDurationKindWithUndo(recorder_, code);
        stem->SetHiddenWithUndo(recorder_, hidden);
        stem->SetDotsWithUndo(recorder_, dots, false);
        // A stem that was already drawn keeps its length. Only a breve or whole note gets a new
        // one: from 2 to 4 it takes the default length, from 2 to 1 it stays 0.
        if (old <= kLastStemless)
            stem->SetStemHeightWithUndo(recorder_,
                                        code <= kLastStemless ? 0 : CStemChunk::kDefaultStemLength);
        // A beamed stem whose value changes leaves its beam, which splits around it.
        if (stem->IsBeamed())
            if (CStaff* staff = row_ ? row_->GetStaff() : nullptr)
                staff->SplitBeam(*recorder_, stem);
        // A former breve or whole note takes its direction from the clicked height: above the
        // middle line down, otherwise up. A stem drawn before keeps its direction.
        if (old <= kLastStemless && stem->IsStemDown() != (p > height::kMiddleLine))
            stem->FlipWithUndo(recorder_, true);
        if (m)
            m->UpdateVerticalEventsHere(*recorder_);
        if (const CNoteChunk* head = stem->FindNoteHeadByPosition(p | kOwnStaffBit))
            NoteToPreview(stem, head->GetHeight());
        CPaletteSet& palette = Palette();
        if (palette.IsToolCheckedEnabled(tool::kLeftBeam)) {
            stem->BeamWithNextWithUndo(recorder_);
            palette.SelectTool(tool::kRightBeam);
        } else if (palette.IsToolCheckedEnabled(tool::kRightBeam)) {
            stem->BeamWithPreviousWithUndo(recorder_);
            palette.SelectTool(tool::kLeftBeam);
        } else if (palette.IsToolCheckedEnabled(tool::kMiddleBeam)) {
            stem->BeamWithNeighboursWithUndo(recorder_);
        }
    } else {
        recorder_->Begin(kStepAddNotehead);
        AddNotehead(stem, p);
    }
    AutoPasses(m);
    recorder_->End();
    if (m && m->GetStaff())
        m->GetStaff()->RebuildSpanSegments();
    PlayNotePreview();
}

// Adds one head to a stem, either as a step of its own for the cluster tool or nested in the step
// of a note being inserted or changed.
void CScoreEditor::AddNotehead(CStemChunk* stem, int32_t p) {
    recorder_->Begin(kStepAddNotehead);
    CNoteChunk* head = CreateNoteHeadWithUndo(recorder_, stem, p | kOwnStaffBit);
    if (head)
        NoteToPreview(stem, head->GetHeight());
    // The beam is placed again only if the new head has the height of the first or last head of
    // the stem. A head put between them leaves the beam where it is.
    if (head && stem->IsBeamed() && stem->GetBeam() && stem->GetNoteHeadCount() > 0) {
        const int32_t h = head->GetHeight();
        if (h == stem->GetNoteHeadAt(0)->GetHeight() ||
            h == stem->GetNoteHeadAt(stem->GetNoteHeadCount() - 1)->GetHeight())
            stem->GetBeam()->AutoPositionWithUndo(recorder_);
    }
    CMeasure* m = stem->GetVerticalEvent() ? stem->GetVerticalEvent()->GetMeasure() : nullptr;
    // Spacing alone is enough here, since another head on the same stem does not change any
    // duration.
    if ((GetEditMode() & editmode::kAutoSpacing) && m && m->GetSystem())
        m->GetSystem()->UpdateTimesAndSpacing(*recorder_);
    recorder_->End();
    PlayNotePreview();
}

// Remembers a note instead of playing it, as beams and spacing are still to come. A later call
// replaces the earlier one.
void CScoreEditor::NoteToPreview(CStemChunk* stem, int32_t height) {
    previewStem_ = stem;
    previewHeight_ = height;
}

void CScoreEditor::PlayNotePreview() {
    // Takes the waiting stem out so that it sounds once. While a step is still open it is put
    // back, and the call made after the outermost End plays it.
    CStemChunk* stem = std::exchange(previewStem_, nullptr);
    // Only the outermost step of an insertion sounds its note, when all of it is in place.
    if (!stem || recorder_->GetNesting() > 0) {
        previewStem_ = stem;
        return;
    }
    // The head is searched by its height rather than kept as a pointer. If none has that height
    // any more, nothing sounds.
    for (int32_t i = 0; i < stem->GetNoteHeadCount(); ++i)
        if (CNoteChunk* head = stem->GetNoteHeadAt(i); head->GetHeight() == previewHeight_) {
            head->PlayPreview();
            return;
        }
}

// Works like InsertNoteAt, but uses the pointer's x without a shift.
void CScoreEditor::InsertRestAt(int32_t x, int code, int32_t p, int dots, bool hidden) {
    recorder_->Begin(kStepInsertRest);
    int32_t position = 0;
    if (CMeasure* m = MeasureAt(x, &position)) {
        ShowMeasure(m);
        if (m->GetRepeatLast())
            m->MakeRepeatLast(*recorder_, false);
        if (CSystem* system = m->GetSystem(); system && system->GetMultiRestCount() > 0)
            system->SetMultiRest(*recorder_, 0);
        if (CVerticalEventChunk* event = CreateVerticalEventWithUndo(recorder_, m, std::max(position, 1)))
            AddRestToEvent(event, code, p, dots, hidden);
    }
    recorder_->End();
}

void CScoreEditor::AddRestToEvent(CVerticalEventChunk* event, int code, int32_t p, int dots, bool hidden) {
    const int slot = event ? event->GetFreeVoiceSlot() : -1;
    if (slot < 0)
        return;
    recorder_->Begin(kStepInsertRestInEvent);
    if (CRestChunk* rest = CreateRestWithUndo(recorder_, event, slot, code)) {
        if (dots)
            rest->SetDotsWithUndo(recorder_, dots, false);
        if (hidden)
            rest->SetHiddenWithUndo(recorder_, true);
        // The count includes the rest just created. A rest alone in its event keeps its default
        // height; next to another voice it moves to the clicked one.
        if (event->CountVoices(false) > 1)
            rest->SetBasePitchWithUndo(recorder_, p);
    }
    if (CMeasure* m = event->GetMeasure()) {
        m->UpdateVerticalEventsHere(*recorder_);
        AutoPasses(m);
    }
    recorder_->End();
}

void CScoreEditor::ChangeRest(CRestChunk* rest, int code, int dots, bool hidden) {
    recorder_->Begin(kStepChangeRest);
    // Dots and visibility are set even when their tools are off, so clicking a dotted or hidden
    // rest with a plain tool clears both.
    rest->SetDurationKindWithUndo(recorder_, code);
    rest->SetDotsWithUndo(recorder_, dots, false);
    rest->SetHiddenWithUndo(recorder_, hidden);
    if (CMeasure* m = rest->GetVerticalEvent() ? rest->GetVerticalEvent()->GetMeasure() : nullptr) {
        m->UpdateVerticalEventsHere(*recorder_);
        AutoPasses(m);
    }
    recorder_->End();
}

void CScoreEditor::SetArticulation(CStemChunk* stem, int tool, bool above) {
    const int code = ArticulationCode(tool);
    if (code == 0)
        return;
    recorder_->Begin(kStepArticulation);
    // A selected stem passes the mark to every selected stem of the part.
    if (stem->IsSelected() && part_)
        part_->ChangeSelectedArticulation(*recorder_, code, above ? 1 : 0);
    else
        stem->ChangeArticulationWithUndo(recorder_, code, above);
    recorder_->End();
}

void CScoreEditor::SetTremolo(CStemChunk* stem, int strokes) {
    // An existing tremolo only gets the new number of strokes; partner and beams are left as they
    // are.
    if (CLongTremoloChunkData* tremolo = stem->GetTremolo()) {
        recorder_->Begin(kStepTremolo);
        tremolo->ChangePropertyWithUndo(recorder_, CLongTremoloChunkData::kPropertyStrokes, strokes);
        recorder_->End();
        return;
    }
    CStemChunk* partner = stem->FindUnisonNext();
    if (!partner)
        return;
    // From note value 5 on, a beam on either stem stops the tool before anything is recorded.
    // Stems of smaller values lose their beams below and get the tremolo instead.
    if (stem->GetNoteValue() >= 5 && (stem->IsBeamed() || partner->IsBeamed()))
        return;
    recorder_->Begin(kStepTremolo);
    // Each stem is asked for its beam only when its turn comes, so the second look already
    // reflects a deletion made for the first.
    for (CStemChunk* s : {stem, partner})
        if (CBeamData* beam = s->GetBeam())
            beam->DeleteWithUndo(recorder_);
    if (CLongTremoloChunkData* tremolo = CreateTwoNoteTremoloWithUndo(recorder_, stem, partner))
        tremolo->ChangePropertyWithUndo(recorder_, CLongTremoloChunkData::kPropertyStrokes, strokes);
    if (CMeasure* m = stem->GetVerticalEvent() ? stem->GetVerticalEvent()->GetMeasure() : nullptr) {
        // The event times are computed even with automatic spacing off, because the pair now
        // shares a tremolo.
        m->ComputeSystemEventTimes();
        if ((GetEditMode() & editmode::kAutoSpacing) && m->GetSystem())
            m->GetSystem()->UpdateTimesAndSpacing(*recorder_);
    }
    recorder_->End();
}

void CScoreEditor::SetFermata(CChunk* object, bool above) {
    // Takes only objects with a duration of their own. Unlike AddDots, it does not go from a
    // notehead to its stem.
    auto* duration = dynamic_cast<CDurationChunk*>(object);
    if (!duration)
        return;
    recorder_->Begin(kStepFermata);
    // The side is given as -1 for above and 1 for below, not as the 1 and 0 that SetArticulation
    // passes to the part.
    duration->SetFermataWithUndo(recorder_, above ? -1 : 1);
    recorder_->End();
}

void CScoreEditor::AddDots(CChunk* object, int n) {
    auto* duration = dynamic_cast<CDurationChunk*>(object);
    // A touched head stands for its stem, as the dots belong to the duration and so apply to all
    // heads of the chord.
    if (!duration)
        if (auto* head = dynamic_cast<CNoteChunk*>(object))
            duration = head->GetStem();
    if (!duration)
        return;
    recorder_->Begin(kStepDots);
    duration->SetDotsWithUndo(recorder_, n, true);
    AutoPasses(duration->GetVerticalEvent() ? duration->GetVerticalEvent()->GetMeasure() : nullptr);
    recorder_->End();
}

void CScoreEditor::SetAccidental(CChunk* notehead, uint8_t code) {
    auto* head = dynamic_cast<CNoteChunk*>(notehead);
    if (!head)
        return;
    recorder_->Begin(kStepAccidental);
    head->SetAccidentalWithUndo(recorder_, code);
    CStemChunk* stem = head->GetStem();
    CMeasure* m = stem && stem->GetVerticalEvent() ? stem->GetVerticalEvent()->GetMeasure() : nullptr;
    // An accidental takes room but changes no duration, so only the spacing is renewed and the
    // beams stay.
    if ((GetEditMode() & editmode::kAutoSpacing) && m && m->GetSystem())
        m->GetSystem()->UpdateTimesAndSpacing(*recorder_);
    recorder_->End();
}

// Works on the touched object and ignores the point. The step is opened only after the object has
// passed the filter.
void CScoreEditor::ToggleHidden(platform::Point) {
    if (IsPreviewShown() || !touched_ || !touched_->chunk)
        return;
    CChunk* chunk = touched_->chunk;
    // Matched with the hit-testing word: the object filters' word drops the hidden-symbols bit, and with it
    // every object would refuse the toggle.
    if (!chunk->MatchesFilter(touched_, GetEditMode() & editmode::kHitMask, Palette().GetCurrentTool(), 0))
        return;
    static const uint32_t kOwnHidden[] = {kTagAccelerandoSegment, kTagOttavaSegment,  kTagClef,
                                          kTagCrescendoSegment,   kTagDynamicsSymbol, kTagHairpinSegment,
                                          MakeTag("guch"),        kTagPedalMark,      kTagSlurSegment,
                                          kTagTempoWord,          kTagTrillSegment,   kTagTupletSegment};
    recorder_->Begin(kStepChunkVisibility);
    // This test and the chain below are independent. A type that the chain handles must stay out
    // of the tag list, or it would be toggled twice and end up as it was.
    if (std::find(std::begin(kOwnHidden), std::end(kOwnHidden), chunk->GetTag()) != std::end(kOwnHidden))
        if (auto* measureChunk = dynamic_cast<CMeasureChunk*>(chunk))
            measureChunk->SetHiddenWithUndo(recorder_, !measureChunk->IsHidden());
    // A notehead has no case of its own: it toggles its stem, so the whole chord changes together.
    if (auto* duration = dynamic_cast<CDurationChunk*>(chunk))
        duration->SetHiddenWithUndo(recorder_, !duration->IsHidden());
    else if (auto* head = dynamic_cast<CNoteChunk*>(chunk); head && head->GetStem())
        head->GetStem()->SetHiddenWithUndo(recorder_, !head->GetStem()->IsHidden());
    else if (auto* time = dynamic_cast<CTimeSignatureChunk*>(chunk))
        time->SetHiddenWithUndo(*recorder_, !time->IsHidden());
    else if (auto* key = dynamic_cast<CKeySignatureChunk*>(chunk))
        key->SetHiddenWithUndo(*recorder_, !key->IsHidden());
    recorder_->End();
}
