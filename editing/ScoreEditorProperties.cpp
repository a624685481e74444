// A properties-mode click: the dialog of the touched object's kind, its result one undo step.
//
// Each dialog is filled from the object and the program's settings; Cancel changes nothing. On OK the
// values go to the object, or with "apply to all" to every object of its kind in the score, inside one
// step; settings asked for are written as well (those are not undone).
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditor.h"
#include "editing/TempoMarkEdit.h"
#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/DynamicsChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/StringTable.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "score/TempoLength.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/Units.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// Turns a click in properties mode into a dialog and then into one undo step. ShowProperties picks
// an edit function by the tag of the touched chunk and hands it a Context holding the recorder,
// the score and the dialogs. An edit function fills a property struct, runs the dialog, writes the
// result between Begin and End, and returns Follow bits that tell ShowProperties which passes to
// run once the step is closed. Spans with a start and an end share RunRangeDialog, driven by a
// RangeUse. A click on none of the handled kinds is tried as a staff label by EditStaffAt.
constexpr int32_t kStepDynamicsProperties = 44104;
constexpr int32_t kStepSlurProperties = 44105;
constexpr int32_t kStepTrillProperties = 44107;
constexpr int32_t kStepAccelerandoProperties = 44108;
constexpr int32_t kStepDynamicSymbolProperties = 44109;
constexpr int32_t kStepTempoProperties = 44111;
constexpr int32_t kStepArpeggioProperties = 44163;
constexpr int32_t kStepProperties = 44164;
constexpr int32_t kStepStaffProperties = 44151;
// A barline's rectangle at a line's end.
constexpr uint32_t kFlagBarlineAtSystemEnd = 0xC;

// Texts of the value dialog.
constexpr unsigned kIdsHairpinApplyAll = 61447;
constexpr unsigned kIdsStart = 61448;
constexpr unsigned kIdsEnding = 61449;
constexpr unsigned kIdsHairpinTitle = 61450;
constexpr unsigned kIdsCrescendoApplyAll = 61451;
constexpr unsigned kIdsDecrescendoApplyAll = 61452;
constexpr unsigned kIdsCrescendoTitle = 61453;
constexpr unsigned kIdsDecrescendoTitle = 61454;
constexpr unsigned kIdsTempoLabel = 61455;
constexpr unsigned kIdsTempoWordTitle = 61456;
constexpr unsigned kIdsTempoWordApplyAll = 61458;
constexpr unsigned kIdsDynamicTitle = 61459;
constexpr unsigned kIdsDynamicApplyAll = 61460;
constexpr unsigned kIdsVolume = 61461;
constexpr unsigned kIdsTempoLineApplyAll = 61462;
constexpr unsigned kIdsAccelerandoTitle = 61463;
constexpr unsigned kIdsDecelerandoTitle = 61464;
constexpr unsigned kIdsPercentEnding = 61465;
constexpr unsigned kIdsPercentStart = 61466;
constexpr unsigned kIdsSlurExtend = 61479;
constexpr unsigned kIdsSlurTitle = 61480;
constexpr unsigned kIdsSlurApplyAll = 61481;
constexpr unsigned kIdsRitenutoTitle = 63009;
constexpr unsigned kIdsBackToDefault = 63508;

// Velocity and tempo ranges of the sliders.
constexpr int kMinVelocity = 10;
constexpr int kMaxVelocity = 127;
constexpr int kMinSlurExtend = 10;
constexpr int kMaxSlurExtend = 50;
constexpr int kMinWordTempo = 20;
constexpr int kMaxWordTempo = 400;
// A dynamic mark of a kind without a setting of its own plays at this volume.
constexpr int kOtherDynamicVolume = 85;
// A tempo word of a kind outside 1..9 plays at this tempo.
constexpr int kOtherWordTempo = 120;
// Lento (kind 1) is 30 quarters a minute, each faster word 30 more.
constexpr int kWordTempoStep = 30;
// Repeat counts the barline dialog offers start at 2.
constexpr int kFirstRepeatCount = 2;
// The key signature dialog's index of "no accidentals".
constexpr int kNoKeyIndex = 7;

std::string Text(unsigned id) {
    return platform::LoadString(id);
}

// May be null, so callers test it before reading or writing a setting.
IPropertiesOwner* Settings() {
    return GetProgramOwner();
}

// A stored setting in the range, else the fallback.
int SettingOr(uint32_t id, int fallback, int low, int high) {
    IPropertiesOwner* owner = Settings();
    // Without an owner the value is -1, which lies below each range used here and so leads to the
    // fallback.
    const int32_t stored = owner ? prefs::GetSettingInt(owner, id) : -1;
    return stored >= low && stored <= high ? stored : fallback;
}

// Goes straight to the settings owner and not through the recorder; without an owner it does
// nothing.
void WriteSetting(uint32_t id, int value) {
    if (IPropertiesOwner* owner = Settings())
        owner->SetSettingInt(id, value);
}

// What a dialog's OK asks of the editor once its step is closed.
enum Follow : unsigned {
    // The values are bits joined with |, and a cancelled dialog returns kNothing. kChanged asks
    // for a redraw, the others for a pass over the parts or the layout before it.
    kNothing = 0,
    kChanged = 1,
    kEventTimes = 2,
    kRepaginate = 4,
    kTempo = 8,
};

// What the property commands work with.
struct Context {
    // The references are bound by ShowProperties only after it has checked the pointers behind
    // them, so the edit functions use them untested. A Context lives for one click.
    COperationRecorder& recorder;
    CScore& score;
    IScoreEditorDialogs& dialogs;
    // The editor's automatic passes over a measure whose music changed (inside the open step).
    std::function<void(CMeasure*)> autoPasses;
    // The clicked object's rectangle: its row's line and the x it stands at.
    CHitRect* touched = nullptr;
};

// --- two-value spans: hairpins, crescendo and tempo lines ----------------------------------------------

// How one kind of two-value span fills the value dialog and where its defaults live. The settings hold
// the range in the order of `lowSetting`, `highSetting`; `swapped` kinds read and write them the other way
// round (a decrescendo starts high).
struct RangeUse {
    unsigned title;
    unsigned applyAll;
    unsigned firstLabel;
    unsigned secondLabel;
    int minimum;
    int maximum;
    uint32_t lowSetting;
    uint32_t highSetting;
    int lowFactory;
    int highFactory;
    bool swapped;
};

// The settings pair depends on `line` alone: both kinds of hairpin share one pair and both kinds
// of text line share the other, whatever the setting names say. The kind decides `swapped` and,
// for lines, the title and the apply-all text.
RangeUse HairpinUse(int kind, bool line) {
    const bool decrescendo = kind == CDynamicsChunkData::kDecrescendo;
    const uint32_t low = line ? ProgSetting::kDecrescendoDialogLow : ProgSetting::kCrescendoStartVelocity;
    const uint32_t high = line ? ProgSetting::kDecrescendoDialogHigh : ProgSetting::kCrescendoEndVelocity;
    const unsigned title =
        line ? (decrescendo ? kIdsDecrescendoTitle : kIdsCrescendoTitle) : kIdsHairpinTitle;
    const unsigned applyAll =
        line ? (decrescendo ? kIdsDecrescendoApplyAll : kIdsCrescendoApplyAll) : kIdsHairpinApplyAll;
    return {title,
            applyAll,
            kIdsStart,
            kIdsEnding,
            kMinVelocity,
            kMaxVelocity,
            low,
            high,
            CDynamicsChunkData::kDefaultLowVelocity,
            CDynamicsChunkData::kDefaultHighVelocity,
            decrescendo};
}

// For the slowing kinds `lowSetting` and `lowFactory` hold the start, which is the larger number:
// 100 against 35. They are therefore not `swapped`; RunRangeDialog sees from the factory values
// that they fall.
RangeUse TempoLineUse(int kind) {
    // Accelerandos run from 100 to 400 per cent, the slowing kinds from 100 down to 15.
    constexpr int kSlowest = 15, kPlain = 100, kFastest = 400;
    switch (kind) {
    case CAccelerandoChunkData::kDecelerando:
        return {kIdsDecelerandoTitle,
                kIdsTempoLineApplyAll,
                kIdsPercentStart,
                kIdsPercentEnding,
                kSlowest,
                kPlain,
                ProgSetting::kDecelerandoStart,
                ProgSetting::kDecelerandoEnd,
                100,
                35,
                false};
    case CAccelerandoChunkData::kRitenuto:
        return {kIdsRitenutoTitle,
                kIdsTempoLineApplyAll,
                kIdsPercentStart,
                kIdsPercentEnding,
                kSlowest,
                kPlain,
                ProgSetting::kRitenutoStart,
                ProgSetting::kRitenutoEnd,
                100,
                35,
                false};
    // Any kind other than the two slowing ones is edited as an accelerando.
    default:
        return {kIdsAccelerandoTitle,
                kIdsTempoLineApplyAll,
                kIdsPercentStart,
                kIdsPercentEnding,
                kPlain,
                kFastest,
                ProgSetting::kAccelerandoStart,
                ProgSetting::kAccelerandoEnd,
                100,
                150,
                false};
    }
}

// The values are in the order of the span, not sorted by size: a decrescendo from 90 to 40 has
// begin 90 and end 40.
struct ChosenRange {
    int begin = 0;
    int end = 0;
    bool all = false;
};

// Runs the value dialog for a range from `begin` to `end`; nothing on Cancel.
std::optional<ChosenRange> RunRangeDialog(IScoreEditorDialogs& dialogs, const RangeUse& use, int begin,
                                          int end) {
    // One dialog struct carries four pairs: the span's current values, the stored defaults, the
    // factory values and the allowed range.
    CValueProperties v;
    v.caption = Text(use.title);
    v.firstLabel = Text(use.firstLabel);
    v.secondLabel = Text(use.secondLabel);
    v.applyAllText = Text(use.applyAll);
    v.minimum = use.minimum;
    v.maximum = use.maximum;
    v.firstValue = begin;
    v.secondValue = end;
    // A stored value outside the dialog's range counts as not stored: a hairpin setting of 5 lies
    // below the minimum of 10 and gives the factory value.
    const int low = SettingOr(use.lowSetting, use.lowFactory, use.minimum, use.maximum);
    const int high = SettingOr(use.highSetting, use.highFactory, use.minimum, use.maximum);
    // With 40 stored as low and 90 as high, a crescendo is offered 40 to 90 and a decrescendo 90
    // to 40.
    v.firstDefault = use.swapped ? high : low;
    v.secondDefault = use.swapped ? low : high;
    v.firstFactory = use.swapped ? use.highFactory : use.lowFactory;
    v.secondFactory = use.swapped ? use.lowFactory : use.highFactory;
    // Growing kinds start at most where they end; the others the other way round.
    const bool growing = !use.swapped && use.lowFactory <= use.highFactory;
    // An accelerando has factory values 100 and 150 and counts as growing; a decelerando has 100
    // and 35 and does not. A decrescendo is ruled out by `swapped` before its factory values are
    // compared.
    v.firstAtMostSecond = growing;
    v.firstAtLeastSecond = !growing;
    if (!dialogs.EditValueProperties(v))
        return std::nullopt;
    // Reset comes before the future-files write, so when both are chosen the dialog's values
    // replace the factory values just stored.
    if (v.resetPressed) {
        WriteSetting(use.lowSetting, use.lowFactory);
        WriteSetting(use.highSetting, use.highFactory);
    }
    if (v.futureFiles) {
        // Undoes the exchange made for the defaults: a decrescendo set from 90 to 40 stores 40 as
        // low and 90 as high, so a crescendo sharing the pair still reads it the right way up.
        WriteSetting(use.lowSetting, use.swapped ? v.secondValue : v.firstValue);
        WriteSetting(use.highSetting, use.swapped ? v.firstValue : v.secondValue);
    }
    return ChosenRange{v.firstValue, v.secondValue, v.applyToAll};
}

// The same data class serves hairpins and crescendo text lines; `line` selects the settings and
// texts and, for apply to all, which of the two groups in the score is changed.
unsigned EditDynamicsSpan(Context& c, CDynamicsChunkData& data, bool line) {
    const int kind = data.GetKind();
    const auto r =
        RunRangeDialog(c.dialogs, HairpinUse(kind, line), data.GetBeginVelocity(), data.GetEndVelocity());
    if (!r)
        return kNothing;
    // The step is opened after the dialog, so Cancel leaves no empty step behind. No path returns
    // between Begin and End.
    c.recorder.Begin(kStepDynamicsProperties);
    if (!r->all)
        data.SetBeginEndVelocityWithUndo(&c.recorder, r->begin, r->end);
    else if (line)
        c.score.SetCrescendoTextVelocities(c.recorder, r->begin, r->end, kind);
    else
        c.score.SetHairpinVelocities(c.recorder, r->begin, r->end, kind);
    c.recorder.End();
    return kChanged;
}

// Works like EditDynamicsSpan with per cent values; apply to all passes the kind on, so the score
// knows which sort of tempo line is meant.
unsigned EditTempoLine(Context& c, CAccelerandoChunkData& data) {
    const int kind = data.GetKind();
    const auto r = RunRangeDialog(c.dialogs, TempoLineUse(kind), data.GetBeginValue(), data.GetEndValue());
    if (!r)
        return kNothing;
    c.recorder.Begin(kStepAccelerandoProperties);
    if (r->all)
        c.score.SetAccelerandoValues(c.recorder, r->begin, r->end, kind);
    else
        data.SetBeginEndValuesWithUndo(&c.recorder, r->begin, r->end);
    c.recorder.End();
    return kChanged;
}

// --- single values: slurs, dynamic marks and tempo words ------------------------------------------------

unsigned EditSlur(Context& c, CSlurChunkData& data) {
    // The dialog is used in its one-value form: the first value is hidden and the extension sits
    // in the second. The `none` box stands for the extension being switched off.
    CValueProperties v;
    v.caption = Text(kIdsSlurTitle);
    v.secondLabel = Text(kIdsSlurExtend);
    v.applyAllText = Text(kIdsSlurApplyAll);
    v.minimum = kMinSlurExtend;
    v.maximum = kMaxSlurExtend;
    v.hideFirst = true;
    v.hideNone = false;
    v.secondValue = data.GetExtendDuration();
    v.none = data.IsExtendDurationOff();
    // One setting packs two things: the low seven bits hold the amount and kExtendOffBit says that
    // the extension is off. Both are unpacked below.
    const int stored = Settings() ? prefs::GetSettingInt(Settings(), ProgSetting::kSlurPlayback) : -1;
    // Accepts one byte, 0 to 255. The -1 used when there is no settings owner fails the test, so
    // the default amount with the box unchecked is offered.
    const bool haveStored = stored >= 0 && stored <= 0xFF;
    v.secondDefault = haveStored ? stored & 0x7F : CSlurChunkData::kDefaultExtend;
    v.noneDefault = haveStored && (stored & CSlurChunkData::kExtendOffBit) != 0;
    v.secondFactory = CSlurChunkData::kDefaultExtend;
    // The box starts checked, so a plain OK changes the slurs of the whole score and not just the
    // clicked one.
    v.applyToAll = true;
    if (!c.dialogs.EditValueProperties(v))
        return kNothing;
    // The factory amount is stored without kExtendOffBit, which turns the extension on again for
    // later reads.
    if (v.resetPressed)
        WriteSetting(ProgSetting::kSlurPlayback, CSlurChunkData::kDefaultExtend);
    // Packs amount and box back into one number, in the form the defaults above are read from.
    // Written after the reset, so it has the last word.
    if (v.futureFiles)
        WriteSetting(ProgSetting::kSlurPlayback,
                     (v.secondValue & 0x7F) | (v.none ? CSlurChunkData::kExtendOffBit : 0));
    // Brings the amount into 0 to 127 whatever sign the dialog returns; values in the slider's
    // range of 10 to 50 pass unchanged.
    const int value = std::abs(v.secondValue) & 0x7F;
    c.recorder.Begin(kStepSlurProperties);
    // Both calls take "extension on" as their last argument, the opposite of the dialog's box.
    if (v.applyToAll)
        c.score.SetSlurExtendDuration(c.recorder, value, !v.none);
    else
        data.SetExtendDurationWithUndo(&c.recorder, value, !v.none);
    c.recorder.End();
    return kChanged;
}

// The uncommon name an OK leaves on a mark: always stored, as the dialog shows it.
void StoreName(Context& c, CMeasureChunk& mark, const std::string& name) {
    // An equal name is skipped, so it adds nothing to the open step.
    if (mark.GetUncommonName() != name)
        mark.SetUncommonNameWithUndo(&c.recorder, name);
}

// Edits one volume and the mark's name. The volume can go to all marks of this kind, the name to
// the clicked mark alone.
unsigned EditDynamicMark(Context& c, CDynaSymbolChunk& mark) {
    const int kind = mark.GetType();
    // Guards each use of DynamicsVelocity(kind) below: a kind outside 0 to kMaxType has no
    // setting, so neither its default nor a write may ask for one.
    const bool ownSetting = kind >= 0 && kind <= CDynaSymbolChunk::kMaxType;
    CValueProperties v;
    v.caption = Text(kIdsDynamicTitle);
    v.secondLabel = Text(kIdsVolume);
    v.applyAllText = Text(kIdsDynamicApplyAll);
    v.minimum = kMinVelocity;
    v.maximum = kMaxVelocity;
    v.hideFirst = true;
    v.showName = true;
    v.name = mark.GetUncommonName();
    v.secondValue = mark.GetVolume();
    v.secondFactory = ownSetting ? DefaultDynamicVelocity(kind) : kOtherDynamicVolume;
    v.secondDefault = ownSetting ? SettingOr(ProgSetting::DynamicsVelocity(kind), v.secondFactory, 0, 127)
                                 : kOtherDynamicVolume;
    v.applyToAll = true;
    if (!c.dialogs.EditValueProperties(v))
        return kNothing;
    // For a kind without a setting, reset and future files store nothing, though the score is
    // still changed.
    if (ownSetting && v.resetPressed)
        WriteSetting(ProgSetting::DynamicsVelocity(kind), v.secondFactory);
    if (ownSetting && v.futureFiles)
        WriteSetting(ProgSetting::DynamicsVelocity(kind), v.secondValue);
    c.recorder.Begin(kStepDynamicSymbolProperties);
    // Must stand inside the step so that one undo takes back the name together with the volume.
    StoreName(c, mark, v.name);
    if (v.applyToAll)
        c.score.SetDynamicSymbolVolume(c.recorder, v.secondValue, kind);
    else
        mark.SetVolumeWithUndo(&c.recorder, v.secondValue);
    c.recorder.End();
    return kChanged | kRepaginate;
}

// Edits a word's tempo and name. The number 0 has a meaning of its own, in the word as in the
// setting: follow the score's default tempo.
unsigned EditTempoWord(Context& c, CTempoSymbolChunk& word) {
    const int kind = word.GetType();
    // Kinds outside this range have no setting of their own, so nothing is read or stored for
    // them.
    const bool named = kind >= CTempoSymbolChunk::kFirstType && kind <= CTempoSymbolChunk::kATempo;
    const int scoreTempo = DefaultQuarterTempo(c.score);
    CValueProperties v;
    v.caption = Text(kIdsTempoWordTitle);
    v.secondLabel = Text(kIdsTempoLabel);
    v.applyAllText = Text(kIdsTempoWordApplyAll);
    v.noneText = Text(kIdsBackToDefault);
    v.minimum = kMinWordTempo;
    v.maximum = kMaxWordTempo;
    v.hideFirst = true;
    v.hideNone = false;
    v.showName = true;
    v.name = word.GetUncommonName();
    // A word of tempo 0 follows the score's default tempo: shown with the box checked.
    v.none = word.GetTempo() == 0;
    // Shows the tempo the word really plays at, since a bare 0 would lie outside the slider's
    // range of 20 to 400.
    v.secondValue = v.none ? scoreTempo : word.GetTempo();
    // A word of kind 3 gets 30 * 3 = 90. The a tempo kind has no number of its own and takes the
    // score's tempo.
    v.secondFactory = !named                               ? kOtherWordTempo
                      : kind == CTempoSymbolChunk::kATempo ? scoreTempo
                                                           : kWordTempoStep * kind;
    v.noneFactory = kind == CTempoSymbolChunk::kATempo;
    // Three cases come out: -1 for nothing usable stored, 0 for "follow the score", and above 0 a
    // tempo. The fallback -1 keeps the first apart from the second.
    const int kept = named ? SettingOr(ProgSetting::TempoWord(kind), -1, 0, kMaxWordTempo) : -1;
    // With nothing stored, kind 3 gives an unchecked box and a tempo a checked one. A stored 0
    // checks the box for either.
    v.noneDefault = kept == 0 || (kept < 0 && v.noneFactory);
    // For kind 3 a stored 100 is offered as it is, a stored 0 shows the score's tempo, and nothing
    // stored gives 90.
    v.secondDefault = kept > 0 ? kept : v.noneDefault ? scoreTempo : v.secondFactory;
    v.applyToAll = true;
    if (!c.dialogs.EditValueProperties(v))
        return kNothing;
    // A checked box discards the number beside it; the 0 is what the word, the score call and the
    // setting receive.
    const int tempo = v.none ? 0 : v.secondValue;
    // One write at most: when both are chosen, the future-files value wins and the reset is passed
    // over.
    if (named && v.futureFiles)
        WriteSetting(ProgSetting::TempoWord(kind), tempo);
    else if (named && v.resetPressed)
        WriteSetting(ProgSetting::TempoWord(kind), v.noneFactory ? 0 : v.secondFactory);
    c.recorder.Begin(kStepTempoProperties);
    StoreName(c, word, v.name);
    if (v.applyToAll)
        c.score.SetTempoSymbolTempo(c.recorder, tempo, kind);
    else
        word.SetTempoWithUndo(&c.recorder, tempo);
    c.recorder.End();
    // kTempo makes ShowProperties propagate tempo through the parts, since a changed word affects
    // the tempo of the music after it.
    return kChanged | kRepaginate | kTempo;
}

// --- symbols --------------------------------------------------------------------------------------------

unsigned EditArpeggio(Context& c, CArpeggioChunk& arpeggio) {
    CArpeggioProperties v;
    v.settings = Settings();
    // The dialog counts in levels while the chunk and the setting hold style codes, so the value
    // is converted here and back after OK.
    v.level = CArpeggioProperties::LevelOfKind(arpeggio.GetStyle());
    if (!c.dialogs.EditArpeggio(v))
        return kNothing;
    const auto style = static_cast<uint8_t>(CArpeggioProperties::KindOfLevel(v.level));
    c.recorder.Begin(kStepArpeggioProperties);
    if (v.applyToAll)
        c.score.SetArpeggioStyleAll(c.recorder, style);
    else
        arpeggio.SetStyleWithUndo(c.recorder, style);
    // Stores the style code, not the dialog's level. The write does not pass through the recorder,
    // so undoing this step leaves it in place.
    if (v.futureFiles)
        WriteSetting(ProgSetting::kArpeggioPlayback, style);
    c.recorder.End();
    return kChanged;
}

unsigned EditTrill(Context& c, CTrillChunkData& trill) {
    CTrillProperties v;
    v.settings = Settings();
    v.level = trill.GetTrillLevel();
    if (!c.dialogs.EditTrill(v))
        return kNothing;
    // Drops bits that do not belong to the level before the value reaches a trill.
    const int32_t level = v.level & CTrillChunkData::kLevelMask;
    c.recorder.Begin(kStepTrillProperties);
    if (v.applyToAll)
        c.score.SetTrillProperties(c.recorder, level);
    else
        trill.SetPropertiesWithUndo(&c.recorder, level);
    c.recorder.End();
    return kChanged;
}

// Edits the ratio of a tuplet, the label built from it and whether its symbol is hidden.
unsigned EditTuplet(Context& c, CTupletChunkData& tuplet) {
    CTupletProperties v;
    v.notes = tuplet.GetActual();
    v.normal = tuplet.GetNormal();
    // The label itself tells which form is in use: "3" has no colon and checks the box, "3:2"
    // leaves it unchecked.
    v.hideNumber = tuplet.GetLabel().find(':') == std::string::npos;
    v.hideSymbol = tuplet.GetHiddenFlag();
    if (!c.dialogs.EditTuplet(v))
        return kNothing;
    // Neither side of the ratio may be below 1; an entry of 0 becomes 1.
    const int32_t notes = std::max(v.notes, 1);
    const int32_t normal = std::max(v.normal, 1);
    // For 3 notes in the time of 2 this gives "3" with the box checked and "3:2" without. It must
    // keep the colon form, because the next opening of the dialog looks for it.
    const std::string label =
        v.hideNumber ? std::to_string(notes) : std::to_string(notes) + ":" + std::to_string(normal);
    c.recorder.Begin(kStepProperties);
    // The clicked tuplet is written first in either case; the call for the whole score below comes
    // on top of it.
    tuplet.SetDataWithUndo(&c.recorder, notes, normal, label);
    // The dialog offers the hidden state for this tuplet alone (its "all subsequent" choice stays off).
    if (v.hideSymbol != tuplet.GetHiddenFlag())
        tuplet.SetHiddenWithUndo(&c.recorder, v.hideSymbol);
    if (v.numbersApplyTo == 1)
        c.score.SetTupletDataAll(c.recorder, notes, normal, label);
    c.recorder.End();
    // A new ratio changes how long the notes last, so event times are computed again before the
    // pages are laid out.
    return kChanged | kEventTimes | kRepaginate;
}

unsigned EditKeySignature(Context& c, CKeySignatureChunk& key) {
    CKeySignatureProperties v;
    // Flats count down from 7 and sharps up: two flats give index 5, three sharps give 10.
    v.index = key.HasFlats() ? kNoKeyIndex - key.GetCount() : kNoKeyIndex + key.GetCount();
    v.noCourtesy = !key.GetShowChangeAtEnd();
    if (!c.dialogs.EditKeySignature(v))
        return kNothing;
    // The reverse: index 5 gives a count of 2 and flats, index 10 a count of 3 and sharps. Index 7
    // gives a count of 0 and is passed on as sharps.
    const int count = std::abs(v.index - kNoKeyIndex);
    const uint8_t kind = v.index < kNoKeyIndex ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps;
    c.recorder.Begin(kStepProperties);
    // The box says "no courtesy sign" while the chunk stores "show the change", hence the negation
    // here and when the dialog is filled.
    key.ChangeWithUndo(c.recorder, count, kind, !v.noCourtesy);
    c.recorder.End();
    return kChanged | kEventTimes | kRepaginate;
}

// Follows the same course as EditKeySignature, with the two numbers handed on as the dialog
// returns them.
unsigned EditTimeSignature(Context& c, CTimeSignatureChunk& time) {
    CTimeSignatureProperties v;
    v.numerator = time.GetNumerator();
    v.denominator = time.GetDenominator();
    v.noCourtesy = !time.GetShowChangeAtEnd();
    if (!c.dialogs.EditTimeSignature(v))
        return kNothing;
    c.recorder.Begin(kStepProperties);
    time.ChangeWithUndo(c.recorder, v.numerator, v.denominator, !v.noCourtesy);
    c.recorder.End();
    return kChanged | kEventTimes | kRepaginate;
}

// Covers several owners at once: the barline's own parameters, the playback flag of a neighbouring
// system and the line break in the block.
unsigned EditBarline(Context& c, CBarlineChunk& barline) {
    // The system that the barline closes is preferred; the one after it serves a barline with
    // nothing before it. Both may be null.
    CSystem* system = barline.GetSystemBefore() ? barline.GetSystemBefore() : barline.GetSystemAfter();
    const IPropertiesOwner* docPrefs = c.score.GetDocumentPreferences();
    CBarlineProperties v;
    // The playback choice is offered unless the document locks playback to the time signature.
    v.enablePlayback = system && prefs::GetPrefInt(docPrefs, DocPref::kLockToTimeSignature) != 1;
    // A barline inside a line may split it there; one that ends a line already stands at a line's end.
    CHitRect* rect = c.touched && c.touched->chunk == &barline ? c.touched : nullptr;
    // A non-null block implies a non-null rect, which lets the next test read the rect's flags.
    // Without a rectangle for this very barline no split is offered.
    CSystemBlock* block = rect && rect->row ? rect->row->GetBlock() : nullptr;
    // Both bits of the mask must be set for a line's end. A split also needs a system on each
    // side, both found in this block, so that each half keeps at least one.
    v.enableSplit = block && (rect->flags & kFlagBarlineAtSystemEnd) != kFlagBarlineAtSystemEnd &&
                    barline.GetSystemBefore() && barline.GetSystemAfter() &&
                    block->FindEntry(barline.GetSystemBefore()) && block->FindEntry(barline.GetSystemAfter());
    v.enableRepeat = barlinekind::BeginsRepeat(barline.GetType());
    // The dialog's choice runs opposite to the flag: 0 stands for the flag set, 1 for clear. The
    // write below turns it back.
    v.playback = system && system->GetPlaybackFlag() ? 0 : 1;
    const int mode = barline.GetBreakMode();
    // The dialog takes the break mode's own value here, not an index, with 0 for neither of the
    // two modes.
    v.pageLayout = mode == CBarlineChunk::kBreakPage || mode == CBarlineChunk::kBreakNever ? mode : 0;
    v.invisible = barline.GetParam(CBarlineChunk::kParamHidden) != 0;
    // Turns a count into a list index: 2 times is entry 0, 4 times is entry 2. Counts below 2 are
    // shown as entry 0.
    v.repeat = std::max(barline.GetRepeatCount() - kFirstRepeatCount, 0);
    if (!c.dialogs.EditBarline(v))
        return kNothing;
    c.recorder.Begin(kStepProperties);
    if (v.enablePlayback && system) {
        const int32_t flag = v.playback == 0 ? 1 : 0;
        // The flag lives in the system, not in the barline, so it is compared and written apart
        // from the parameters below.
        if (system->GetFavSysParam(CSystem::kPlaybackFlagParam) != flag)
            system->SetFavSysParam(c.recorder, CSystem::kPlaybackFlagParam, flag);
    }
    // Writes a parameter only when it differs, which keeps untouched values out of the step.
    const auto set = [&](int code, int32_t value) {
        if (barline.GetParam(code) != value)
            barline.SetParamWithUndo(c.recorder, code, value);
    };
    set(CBarlineChunk::kParamBreakMode, v.pageLayout);
    set(CBarlineChunk::kParamHidden, v.invisible ? 1 : 0);
    // The count is stored for barlines that begin a repeat; index 2 goes back to 4 times.
    if (v.enableRepeat)
        set(CBarlineChunk::kParamRepeatCount, v.repeat + kFirstRepeatCount);
    // enableSplit was set only with a block and a rectangle present, so both can be used here. The
    // rectangle's value is the x of the split.
    if (v.enableSplit && v.splitSystems)
        block->SplitLineAt(c.recorder, &barline, rect->value);
    c.recorder.End();
    return kChanged | kEventTimes | kRepaginate;
}

// --- notes and rests ------------------------------------------------------------------------------------

// The duration parameter behind each amount of the note dialog, and whether rests carry it.
struct AmountParam {
    int param;
    bool rests;
};
// The order is fixed: `present` and the dialog's `amount` and `applyToAll` in EditNote use the
// same index, so a reordering must be made in all of them.
constexpr AmountParam kAmountParams[CNoteProperties::kAmounts] = {
    {CStemChunk::kParamStaccatoLength, false},
    {CStemChunk::kParamTenutoLength, false},
    {CDurationChunk::kParamFermataTempo, true},
    {CStemChunk::kParamAccentStrength, false},
};

// Serves a note head or a rest. A head leads to its stem, which holds the duration and the
// articulations; a rest is its own duration chunk and has neither head nor stem settings.
unsigned EditNote(Context& c, CNoteChunk* head, CRestChunk* rest) {
    CStemChunk* stem = head ? head->GetStem() : nullptr;
    // The cast gives both branches a common base type. With neither a stem nor a rest there is
    // nothing to edit.
    CDurationChunk* duration = stem ? static_cast<CDurationChunk*>(stem) : rest;
    if (!duration)
        return kNothing;
    using R = CArticulationRecord;
    CNoteProperties v;
    v.settings = Settings();
    v.hasStem = stem != nullptr;
    // Whole and double whole notes keep their one head shape.
    constexpr int kFirstStemmedValue = 3;
    // Note values count from 1, and those below 3 are the whole-note kinds, so a head shape is
    // offered from 3 on.
    v.hasNotehead = stem && stem->GetNoteValue() >= kFirstStemmedValue;
    v.hasDuration = true;
    v.stemValueCode = stem ? stem->GetNoteValue() : 0;
    v.halfBeamAllowed = stem && stem->IsBeamed();
    if (stem)
        v.articulations = stem->GetArticulations().Bytes();
    v.fermata = duration->GetFermata() != 0;
    v.fermataAmount = duration->GetFermataTempo();
    // The list starts at 0 and note values at 1: note value 3 is shown as entry 2 and gets 1 added
    // back when written.
    v.durationIndex = duration->GetNoteValue() - 1;
    v.dots = duration->GetDots();
    v.headShape = head ? head->GetHeadShape() : 0;
    v.halfBeam = stem ? stem->GetHookSide() : 0;
    // The ornament accidentals are bytes of the articulation record and are changed here into list
    // indexes; AccidentalCode turns them back after OK.
    v.upperAccidental = CNoteProperties::AccidentalIndex(v.articulations[R::kOrnamentAccidental1]);
    v.lowerAccidental = CNoteProperties::AccidentalIndex(v.articulations[R::kOrnamentAccidental2]);
    if (!c.dialogs.EditNoteProperties(v))
        return kNothing;

    const auto& a = v.articulations;
    // Taken from the state the dialog returns, so an amount is written only for a mark that is
    // there at OK. Both accent forms share one strength.
    const bool present[CNoteProperties::kAmounts] = {a[R::kStaccato] != 0, a[R::kTenuto] != 0, v.fermata,
                                                     a[R::kAccent] != 0 || a[R::kSoftAccent] != 0};
    c.recorder.Begin(kStepProperties);
    if (v.hasNotehead && head && v.headShape != head->GetHeadShape())
        head->SetHeadShapeWithUndo(&c.recorder, v.headShape);
    if (stem && v.halfBeam != stem->GetHookSide())
        stem->ChangeParamWithUndo(&c.recorder, CStemChunk::kParamHookSide, v.halfBeam);
    // Must be worked out before the setters below run, since they change the very values it
    // compares.
    const bool timing = v.durationIndex + 1 != duration->GetNoteValue() || v.dots != duration->GetDots();
    if (v.durationIndex + 1 != duration->GetNoteValue())
        duration->SetDurationKindWithUndo(&c.recorder, v.durationIndex + 1);
    if (v.dots != duration->GetDots())
        duration->SetDotsWithUndo(&c.recorder, v.dots, false);
    for (int kind = 0; kind < CNoteProperties::kAmounts; ++kind) {
        const AmountParam& p = kAmountParams[kind];
        const uint8_t byte = v.amount[size_t(kind)];
        // A rest has no stem and gets past this test with the fermata alone, the one amount marked
        // for rests.
        if (!present[kind] || (!stem && !p.rests))
            continue;
        // Apply to all is passed on even when the clicked object already has the value, because
        // others in the score may differ.
        if (v.applyToAll[size_t(kind)])
            c.score.ChangeDurationParamAll(c.recorder, p.param, byte, true, p.rests);
        else if (duration->GetParam(p.param) != byte)
            duration->ChangeParamWithUndo(&c.recorder, p.param, byte);
    }
    if (stem) {
        // Starts from the stem's current record, so the two ornament accidentals are the only
        // bytes this write can change.
        CArticulationRecord record = stem->GetArticulations();
        record.Set(R::kOrnamentAccidental1, CNoteProperties::AccidentalCode(v.upperAccidental));
        record.Set(R::kOrnamentAccidental2, CNoteProperties::AccidentalCode(v.lowerAccidental));
        if (!(record == stem->GetArticulations()))
            stem->SetArticulationsWithUndo(&c.recorder, record);
    }
    CVerticalEventChunk* event = duration->GetVerticalEvent();
    // A new value or dot count shifts what follows in the measure. Updating the events and running
    // the automatic passes before End puts their changes in the same step, so one undo restores
    // all of it.
    if (timing && event && event->GetMeasure()) {
        event->GetMeasure()->UpdateVerticalEventsHere(c.recorder);
        c.autoPasses(event->GetMeasure());
    }
    c.recorder.End();
    return kChanged | kRepaginate;
}

// A long symbol is touched through a segment, while its values sit in the data object the segment
// refers to. Gives null when the chunk is no segment or its data is of another type, which `run`
// accepts.
template <class Data> Data* SpanData(CChunk* chunk) {
    auto* segment = dynamic_cast<CLongChunk*>(chunk);
    return segment ? dynamic_cast<Data*>(segment->GetData()) : nullptr;
}

} // namespace

// Returns true when the click was used up here. Expression, guitar chord and tempo mark clicks
// return false even though their own editors have run.
bool CScoreEditor::ShowProperties(platform::Point device) {
    if (IsPreviewShown())
        return true;
    // Comes before the touched object is looked at, so TouchedMatches judges it against the synced
    // state.
    EnsureSynced();
    CChunk* chunk = TouchedMatches() ? TouchedChunk() : nullptr;
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    std::optional<Context> context;
    // Left empty unless dialogs, recorder and score all exist. The captured `this` is safe to hold
    // because the Context does not outlive this call.
    if (dialogs && recorder_ && score_)
        context.emplace(Context{*recorder_, *score_, *dialogs, [this](CMeasure* m) { AutoPasses(m); },
                                TouchedMatches() ? touched_ : nullptr});
    // The kinds whose dialog this click runs; a kind without its object, or without the means to run the
    // dialog, is handled and changes nothing.
    unsigned follow = kNothing;
    // Returns true even for a null object or an empty context, so such a click counts as handled
    // and does not fall through to the staff label test.
    const auto run = [&](auto* object, auto edit) {
        if (object && context)
            follow = edit(*context, *object);
        return true;
    };
    bool handled = false;
    switch (chunk ? chunk->GetTag() : 0) {
    // This kind and the next two leave the function directly, so none of the follow-up passes
    // below run for them.
    case kTagExpression:
        EditExpression(ToPage(device.x), dynamic_cast<CExpressionChunk*>(chunk));
        return false;
    case kTagGuitarChord:
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk))
            EditGuitarChord(chord, IsHiddenSymbolsMode(), true);
        return false;
    case kTagTempoMark:
        if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk);
            mark && GetRecorder() && EditTempoMark(*GetRecorder(), *mark))
            RedrawView();
        return false;
    case kTagNote:
    case kTagRest:
        handled = true;
        // Takes two pointers, one of which is null, so it does not fit `run` and tests the context
        // itself.
        if (context)
            follow = EditNote(*context, dynamic_cast<CNoteChunk*>(chunk), dynamic_cast<CRestChunk*>(chunk));
        break;
    case kTagHairpinSegment:
    case kTagCrescendoSegment:
        // Two tags share one data class; the tag is what tells a text line from a hairpin.
        handled = run(SpanData<CDynamicsChunkData>(chunk), [&](Context& c, CDynamicsChunkData& d) {
            return EditDynamicsSpan(c, d, chunk->GetTag() == kTagCrescendoSegment);
        });
        break;
    case kTagAccelerandoSegment:
        handled = run(SpanData<CAccelerandoChunkData>(chunk), EditTempoLine);
        break;
    case kTagSlurSegment:
        handled = run(SpanData<CSlurChunkData>(chunk), EditSlur);
        break;
    case kTagTrillSegment:
        handled = run(SpanData<CTrillChunkData>(chunk), EditTrill);
        break;
    case kTagTupletSegment:
        handled = run(SpanData<CTupletChunkData>(chunk), EditTuplet);
        break;
    case kTagDynamicsSymbol:
        handled = run(dynamic_cast<CDynaSymbolChunk*>(chunk), EditDynamicMark);
        break;
    case kTagTempoWord:
        handled = run(dynamic_cast<CTempoSymbolChunk*>(chunk), EditTempoWord);
        break;
    case kTagArpeggio:
        handled = run(dynamic_cast<CArpeggioChunk*>(chunk), EditArpeggio);
        break;
    case kTagBarline:
        handled = run(dynamic_cast<CBarlineChunk*>(chunk), EditBarline);
        break;
    case kTagKeySignature:
        handled = run(dynamic_cast<CKeySignatureChunk*>(chunk), EditKeySignature);
        break;
    case kTagTimeSignature:
        handled = run(dynamic_cast<CTimeSignatureChunk*>(chunk), EditTimeSignature);
        break;
    default:
        break;
    }
    if (handled) {
        // The order matters: times first, then tempo, then the layout, and the redraw last so that
        // it shows the finished result. A bit can be set only if a context existed, so score_ is
        // valid in these loops.
        if (follow & kEventTimes) {
            for (int p = 0; p < score_->GetPartCount(); ++p)
                if (CSystemManager* manager = score_->GetPart(p)->GetSystemManager())
                    manager->ComputeAllEventTimes();
        }
        // Runs over the parts of the whole score, since apply to all may have changed words
        // outside the current one.
        if (follow & kTempo) {
            for (int p = 0; p < score_->GetPartCount(); ++p)
                if (CSystemManager* manager = score_->GetPart(p)->GetSystemManager())
                    manager->PropagateTempo();
        }
        if (follow & kRepaginate)
            Repaginate();
        if (follow & kChanged)
            RedrawView();
        return true;
    }
    // Reached for chunks without a dialog here and for clicks that touched none.
    if (EditStaffAt(device))
        return true;
    // Nothing was edited: the current part's tempo is propagated again, and the view is redrawn if
    // tempoClicks_ is set.
    if (CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr) {
        manager->PropagateTempo();
        if (tempoClicks_)
            RedrawView();
    }
    return false;
}

// Returns false when no usable staff label lies under the point. Once one is found the result is
// true, also on Cancel, so the caller does not go on with the click.
bool CScoreEditor::EditStaffAt(platform::Point device) {
    const CPageLayout* page = EnsureSynced() ? GetCurrentPageLayout() : nullptr;
    CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr;
    if (!page || !manager)
        return false;
    CStaffLabelRecord* label = nullptr;
    CSystemBlock* block = nullptr;
    // Stops at the first block with a label under the point. If none has one, the assignment in
    // the condition leaves `label` null.
    for (const auto& b : page->Blocks())
        if ((label = b->FindStaffLabelAt(device.x, device.y)) != nullptr) {
            block = b.get();
            break;
        }
    if (!label || !label->staff || !block || !block->GetFirstSystem())
        return false;
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    if (!dialogs || !recorder_)
        return true;
    CStaff* staff = label->staff;
    CBlockStaffRow* row = label->row;
    CStaffProperties v;
    v.partName = staff->GetName();
    // The spacing is copied from a measure reached through the row, so without a row the choice is
    // disabled.
    v.enableSpacing = row != nullptr;
    // The dialog keeps its visibility choice switched off, so the staff's visibility never changes here.
    v.showStaff = row != nullptr ? 1 : 0;
    if (!dialogs->EditStaff(v))
        return true;
    // The systems and staves "Apply to" names: all staves or the clicked one, over all systems, from the
    // line on, or over the line only.
    constexpr int kAllStaves = 0, kFromLine = 2, kLineOnly = 3;
    // In a part of 10 systems, with a clicked line holding systems 4 to 6, choices 0 and 1 cover 0
    // to 9, choice 2 covers 4 to 9 and choice 3 covers 4 to 6.
    const int first = v.applyTo >= kFromLine ? manager->IndexOfSystem(block->GetFirstSystem()) : 0;
    const int last = v.applyTo == kLineOnly ? manager->IndexOfSystem(block->GetLastSystem())
                                            : manager->GetSystemCount() - 1;
    std::vector<int> staves;
    // Choice 0 takes each staff of the part; the other three take the clicked staff alone.
    if (v.applyTo == kAllStaves)
        for (int k = 0; k < manager->GetStaffCount(); ++k)
            staves.push_back(k);
    else
        staves.push_back(manager->IndexOfStaff(staff));
    recorder_->Begin(kStepStaffProperties);
    // A negative index means that the line's first system was not found, and no spacing is copied
    // then.
    if (v.applySpacing && row && first >= 0) {
        // The row's spacing as its measure in the line's first system holds it.
        const CMeasure* source = block->GetFirstSystem()->GetMeasure(row->GetStaffIndex());
        // A missing source measure ends the loop before its first round.
        for (int i = first; source && i <= last; ++i)
            for (int k : staves) {
                CSystem* system = manager->GetSystem(i);
                CMeasure* measure = system ? system->GetMeasure(k) : nullptr;
                const CStaff* target = manager->GetStaff(k);
                // The source is not copied onto itself, and ossia staves keep their own spacing.
                if (!measure || measure == source || !target || target->IsOssia())
                    continue;
                // Copies the four spacing parameters, leaving out those that already match.
                for (int n : {0, 2, 1, 3})
                    if (measure->GetParam(n) != source->GetParam(n))
                        measure->ChangeParamWithUndo(*recorder_, n, source->GetParam(n));
            }
    }
    if (v.setMeasures && first >= 0 && last >= first) {
        // The part is laid out with the spacing just written before its systems are regrouped into
        // lines, all within the same undo step.
        part_->Repaginate();
        part_->SetSystemsPerLine(*recorder_, first, last, v.measures);
    }
    recorder_->End();
    // Runs after the step is closed, whichever of the two choices were made.
    Repaginate();
    RedrawView();
    return true;
}
