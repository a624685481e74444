#pragma once
// The undoable operations on the frame of a part (staves, systems and the measures at their crossings)
// and on the settings of the score and its parts. Each finds its target again by ids, so that it works
// after undo re-created the objects; structural inserts and deletes come in pairs that are each other's
// inverse and re-create objects with the ids they had.
#include "score/DrumTrackPlan.h"
#include "score/ETextStyleMgr.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/RecogRect.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/Staff.h"
#include "score/System.h"

#include <array>
#include <memory>
#include <string>

class CMeasure;
class CPart;
class CStaff;
class CSystem;

// Undo-step captions (string-table ids).
inline constexpr int32_t kCaptionShowHideMeasure = 44000;
inline constexpr int32_t kCaptionInsertSystem = 44001;
inline constexpr int32_t kCaptionDeleteSystem = 44003;
inline constexpr int32_t kCaptionDeleteStaff = 44004;
inline constexpr int32_t kCaptionInsertMultiRest = 44088;
inline constexpr int32_t kCaptionSetDefaultTempo = 44098;
inline constexpr int32_t kCaptionChangeHeader = 44103;
inline constexpr int32_t kCaptionChangeBracketing = 44106;
inline constexpr int32_t kCaptionCreateStaff = 44112;
inline constexpr int32_t kCaptionChangeChunkVisibility = 44115;
inline constexpr int32_t kCaptionInsertPart = 44121;
inline constexpr int32_t kCaptionDeletePart = 44124;

// The inverse, merge and value fields of an operation that changes one value: the inverse writes the old
// value back, and merged steps keep the first old value and the last new one. `code` says which value for
// the classes that address several. `Base` finds the target; `Derived::Apply` writes the value.
template <class Derived, class Base, class Value> class CValueChangeOperation : public Base {
public:
    std::unique_ptr<COperation> CreateInverse() override {
        auto inverse = std::make_unique<Derived>();
        this->CopyPathTo(*inverse);
        inverse->code = code;
        inverse->newValue = oldValue;
        inverse->oldValue = newValue;
        inverse->mergeKey = this->mergeKey;
        return inverse;
    }
    bool CanMerge(const COperation& next) const override {
        auto* other = dynamic_cast<const Derived*>(&next);
        return this->mergeKey != 0 && other && other->code == code && this->IsSameTarget(*other);
    }
    std::optional<size_t> MergeBucket() const override {
        return this->TargetMergeBucket(typeid(Derived), code);
    }
    bool Merge(std::unique_ptr<COperation>& next) override {
        auto* other = dynamic_cast<Derived*>(next.get());
        if (!other)
            return false;
        newValue = other->newValue;
        next.reset();
        return true;
    }

    int32_t code = 0;
    Value newValue{};
    Value oldValue{};
};

// A change of one value of the object the path ends in (or of the score itself, level -1).
template <class Derived, class Target, class Value, int TargetLevel>
class CValueOperation : public CValueChangeOperation<Derived, CScoreAtomOperation, Value> {
public:
    bool Execute() override {
        Target* target = GetTarget();
        if (!target)
            return false;
        static_cast<Derived*>(this)->Apply(*target, this->newValue);
        return true;
    }

protected:
    Target* GetTarget() {
        if constexpr (TargetLevel < 0) {
            return this->score;
        } else {
            if (!this->EnsureResolved())
                return nullptr;
            return static_cast<Target*>(this->GetObject(TargetLevel));
        }
    }
};

// --- staves -------------------------------------------------------------------------------------------

class COpStaffBracketing
    : public CValueOperation<COpStaffBracketing, CStaff, int32_t, CScoreAtomOperation::kStaff> {
public:
    COpStaffBracketing() = default;
    COpStaffBracketing(CStaff* staff, int32_t bracketing);
    void Apply(CStaff& staff, int32_t value);
};

class COpStaffTemplate
    : public CValueOperation<COpStaffTemplate, CStaff, int32_t, CScoreAtomOperation::kStaff> {
public:
    COpStaffTemplate() = default;
    COpStaffTemplate(CStaff* staff, int32_t templateIndex);
    void Apply(CStaff& staff, int32_t value);
};

class COpStaffVoiceInstr
    : public CValueOperation<COpStaffVoiceInstr, CStaff, int32_t, CScoreAtomOperation::kStaff> {
public:
    COpStaffVoiceInstr() = default;
    // `code` is the voice; 255 stands for the template's program.
    COpStaffVoiceInstr(CStaff* staff, int voice, int32_t program);
    void Apply(CStaff& staff, int32_t value);
};

// A voice's whole MIDI settings (the part copy hands them on).
class COpStaffVoiceSettings : public CValueOperation<COpStaffVoiceSettings, CStaff, CStaffVoiceInstrument,
                                                     CScoreAtomOperation::kStaff> {
public:
    COpStaffVoiceSettings() = default;
    // `code` is the voice.
    COpStaffVoiceSettings(CStaff* staff, int voice, const CStaffVoiceInstrument& settings);
    void Apply(CStaff& staff, const CStaffVoiceInstrument& value);
};

struct CStaffNames {
    std::string name;
    std::string abbreviation;
};

class COpStaffNameAbbr
    : public CValueOperation<COpStaffNameAbbr, CStaff, CStaffNames, CScoreAtomOperation::kStaff> {
public:
    COpStaffNameAbbr() = default;
    COpStaffNameAbbr(CStaff* staff, const std::string& name, const std::string& abbreviation);
    void Apply(CStaff& staff, const CStaffNames& value);
};

// What a re-created staff gets back besides its id, index and ossia kind: a staff deleted and restored by
// undo keeps its names, template and voice settings.
struct CStaffSettings {
    std::string name;
    std::string abbreviation;
    int32_t templateIndex = 0;
    std::array<CStaffVoiceInstrument, CStaff::kVoiceCount> voices{};
    bool valid = false;
};

class COpStaffIns : public CScoreAtomOperation {
public:
    COpStaffIns(CPart* part, int index, int32_t staffId, int ossiaKind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t staffId = 0;
    int index = 0;
    int ossiaKind = 0;
    CStaffSettings settings;
};

class COpStaffDel : public CScoreAtomOperation {
public:
    explicit COpStaffDel(CStaff* staff);
    COpStaffDel() = default;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t staffId = 0;
    int index = 0;
    int ossiaKind = 0;
    CStaffSettings settings;
};

// --- measures -----------------------------------------------------------------------------------------

class COpHideMeasure : public CValueOperation<COpHideMeasure, CMeasure, bool, CScoreAtomOperation::kMeasure> {
public:
    COpHideMeasure() = default;
    COpHideMeasure(CMeasure* measure, bool hidden);
    void Apply(CMeasure& measure, bool hidden);
};

class COpMeasureMakeRepeatLast
    : public CValueOperation<COpMeasureMakeRepeatLast, CMeasure, bool, CScoreAtomOperation::kMeasure> {
public:
    COpMeasureMakeRepeatLast() = default;
    COpMeasureMakeRepeatLast(CMeasure* measure, bool flag);
    void Apply(CMeasure& measure, bool flag);
};

class COpMeasureParam
    : public CValueOperation<COpMeasureParam, CMeasure, int32_t, CScoreAtomOperation::kMeasure> {
public:
    COpMeasureParam() = default;
    COpMeasureParam(CMeasure* measure, int code, int32_t value);
    void Apply(CMeasure& measure, int32_t value);
};

class COpMeasureRecogRect
    : public CValueOperation<COpMeasureRecogRect, CMeasure, CRecogRect, CScoreAtomOperation::kMeasure> {
public:
    COpMeasureRecogRect() = default;
    COpMeasureRecogRect(CMeasure* measure, const CRecogRect& rect);
    void Apply(CMeasure& measure, const CRecogRect& rect);
};

class COpMeasureCreate : public CScoreAtomOperation {
public:
    COpMeasureCreate(CStaff* staff, CSystem* system, int32_t measureId);
    COpMeasureCreate() = default;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t measureId = 0;
};

class COpMeasureDel : public CScoreAtomOperation {
public:
    explicit COpMeasureDel(CMeasure* measure);
    COpMeasureDel() = default;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// Records the deletion of a measure: what the bare delete would not restore is first set back, with undo,
// to what a re-created measure has (hidden, default parameters, no repeat sign, no rectangle).
void DeleteMeasureWithUndo(COperationRecorder& recorder, CMeasure* measure);

// --- systems ------------------------------------------------------------------------------------------

class COpSystemFavSysParam
    : public CValueOperation<COpSystemFavSysParam, CSystem, int32_t, CScoreAtomOperation::kSystem> {
public:
    COpSystemFavSysParam() = default;
    COpSystemFavSysParam(CSystem* system, int code, int32_t value);
    void Apply(CSystem& system, int32_t value);
};

class COpSystemResize
    : public CValueOperation<COpSystemResize, CSystem, int32_t, CScoreAtomOperation::kSystem> {
public:
    COpSystemResize() { mergeKey = kMergeKeySystemResize; }
    COpSystemResize(CSystem* system, int32_t width);
    void Apply(CSystem& system, int32_t width);

protected:
    bool ReachesMidi() const override { return false; }
};

class COpSystemSetMultiRest
    : public CValueOperation<COpSystemSetMultiRest, CSystem, int32_t, CScoreAtomOperation::kSystem> {
public:
    COpSystemSetMultiRest() = default;
    COpSystemSetMultiRest(CSystem* system, int32_t count);
    void Apply(CSystem& system, int32_t count);
};

class COpSystemIns : public CScoreAtomOperation {
public:
    COpSystemIns(CPart* part, int32_t systemId, int32_t barlineId, int index, bool barlineFlag,
                 int barlineType = 1);
    COpSystemIns() = default;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t systemId = 0;
    int32_t barlineId = 0;
    int index = 0;
    bool barlineFlag = false;
    int barlineType = 1;
    // The only system of a part takes its second barline along too.
    int32_t otherBarlineId = 0;
};

class COpSystemDel : public CScoreAtomOperation {
public:
    COpSystemDel(CSystem* system, bool barlineFlag);
    COpSystemDel() = default;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t systemId = 0;
    int32_t barlineId = 0;
    int index = 0;
    bool barlineFlag = false;
    int barlineType = 1;
    // The only system of a part takes its second barline along too.
    int32_t otherBarlineId = 0;
};

// --- score and part settings --------------------------------------------------------------------------

class COpScoreDefaultTempo : public CValueOperation<COpScoreDefaultTempo, CScore, CScore::Tempo, -1> {
public:
    COpScoreDefaultTempo() = default;
    COpScoreDefaultTempo(CScore* score, int32_t beatUnit, int32_t dots, int32_t bpm);
    void Apply(CScore& score, const CScore::Tempo& tempo);
};

class COpScoreDrumSet : public CValueOperation<COpScoreDrumSet, CScore, CPercussionKeyMap, -1> {
public:
    COpScoreDrumSet() = default;
    COpScoreDrumSet(CScore* score, const CPercussionKeyMap& keys);
    void Apply(CScore& score, const CPercussionKeyMap& keys);
};

struct CDrumTrackState {
    CDrumTrackPlan plan;
    int32_t partId = -1;
};

class COpScoreDrumTrack : public CValueOperation<COpScoreDrumTrack, CScore, CDrumTrackState, -1> {
public:
    COpScoreDrumTrack() = default;
    COpScoreDrumTrack(CScore* score, const CDrumTrackPlan* plan, CPart* drumPart);
    void Apply(CScore& score, const CDrumTrackState& state);
};

class COpScoreParam : public CValueOperation<COpScoreParam, CScore, int32_t, -1> {
public:
    COpScoreParam() = default;
    COpScoreParam(CScore* score, int code, int32_t value);
    void Apply(CScore& score, int32_t value);
};

class COpScoreTextStylesChange
    : public CValueOperation<COpScoreTextStylesChange, CScore, CETextStyleMgr, -1> {
public:
    COpScoreTextStylesChange() = default;
    COpScoreTextStylesChange(CScore* score, const CETextStyleMgr& styles);
    void Apply(CScore& score, const CETextStyleMgr& styles);
};

struct CTitleComposer {
    std::string title;
    std::string composer;
};

class COpScoreTitleComposer : public CValueOperation<COpScoreTitleComposer, CScore, CTitleComposer, -1> {
public:
    COpScoreTitleComposer() = default;
    COpScoreTitleComposer(CScore* score, const std::string& title, const std::string& composer);
    void Apply(CScore& score, const CTitleComposer& value);
};

class COpScoreVoicesChange
    : public CValueOperation<COpScoreVoicesChange, CScore, CInstrumentTemplateTable, -1> {
public:
    COpScoreVoicesChange() = default;
    COpScoreVoicesChange(CScore* score, const CInstrumentTemplateTable& table);
    void Apply(CScore& score, const CInstrumentTemplateTable& table);
};

// The ids a new part starts with: staff, system, measure, start barline, end barline.
using CPartStartIds = std::array<int32_t, 5>;

class COpPartIns : public CScoreAtomOperation {
public:
    COpPartIns(int index, int32_t partId, const CPartStartIds& ids);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int index = 0;
    int32_t partId = 0;
    CPartStartIds startIds{};
};

class COpPartDel : public CScoreAtomOperation {
public:
    COpPartDel(int index, int32_t partId, const CPartStartIds& ids);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int index = 0;
    int32_t partId = 0;
    CPartStartIds startIds{};
};

class COpPartName : public CValueOperation<COpPartName, CPart, std::string, CScoreAtomOperation::kPart> {
public:
    COpPartName() = default;
    COpPartName(CPart* part, const std::string& name);
    void Apply(CPart& part, const std::string& name);
};

class COpPartPageTemplates
    : public CValueOperation<COpPartPageTemplates, CPart, CPageFormatList, CScoreAtomOperation::kPart> {
public:
    COpPartPageTemplates() = default;
    COpPartPageTemplates(CPart* part, const CPageFormatList& formats);
    void Apply(CPart& part, const CPageFormatList& formats);
};

class COpPartParam : public CValueOperation<COpPartParam, CPart, int32_t, CScoreAtomOperation::kPart> {
public:
    COpPartParam() = default;
    COpPartParam(CPart* part, int code, int32_t value);
    void Apply(CPart& part, int32_t value);
};
