/*
 * Converts a notation score into a MIDI model and keeps single measures, parts and events of that
 * model in step with later edits. Control runs from score to part to staff to measure to chunk,
 * and each level down to the measure makes a MIDI counterpart linked to its score object, through
 * which MidiOf finds it again. A staff's measures are all appended before the first is converted,
 * and note groups render once the whole part has its notes. The chunk functions serve both first
 * conversion and updates: they take an event to reuse, or null to find or make one.
 */
#include "playback/ScoreToMidi.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/ScoreMidiConverter.h"
#include "midi/StaffInstruments.h"
#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/ArticulationRecord.h"
#include "notation/DurationChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GlissChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MidiChunks.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "playback/NoteGroups.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/ScoreSyncObject.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <vector>

namespace {

// The MIDI signature values of a column without a time signature, and the fixed metronome fields.
constexpr int32_t kDefaultNumerator = 4;
constexpr int32_t kDefaultDenominator = 4;
constexpr int32_t kClocksPerClick = 120;
constexpr int32_t kThirtySecondsPerQuarter = 8;
// Voices of a staff are numbered 0 to 3; the loops over a vertical event's voice chunks and the
// range check in VoiceInstrument share this bound.
constexpr int kVoiceSlots = 4;
// A pitch bend's range around its centre 0.
constexpr int32_t kPitchBendLowest = -8192;
// In a MIDI message the same range is the 14-bit values 0 to 16383 with 8192 as the centre: -8192
// is sent as 0 and 8191 as 16383.
constexpr int32_t kPitchBendHighest = 8191;
// The share of a chord's length an arpeggio rolls over, in 1/128, when the program has no setting.
constexpr int32_t kDefaultArpeggioSpread = 32;

// Follows a score object's link to its MIDI counterpart. The result is null for a null object, for
// one without a link and for one linked to a MIDI object of another type.
template <typename T> T* MidiOf(const CScoreSyncObject* object) {
    return object ? dynamic_cast<T*>(object->GetMidiObject()) : nullptr;
}

// Clips (start, length) to a measure of `measureLength` ticks.
void ClipToMeasure(int32_t measureLength, int32_t& start, int32_t& length) {
    // The sum is taken in 64 bits because two large 32-bit values could overflow. In a measure of
    // 1920 ticks, start 1800 with length 480 is cut to length 120, and start 2000 becomes start
    // 1920 with length 0.
    if (int64_t(start) + length > measureLength) {
        length = measureLength - start;
        if (length <= 0) {
            length = 0;
            start = measureLength;
        }
    }
}

// The instrument of a voice of a staff: the staff's own, so that the voice plays with the port, channel,
// transposition, volume, pan, mute and solo the staff stores for it. A staff of a score without a
// document gets one made in the model's set and linked to it the same way.
CMidiInstrument* VoiceInstrument(CMidiMeasure* midiMeasure, int voice) {
    // The whole chain from measure to track, staff, part, model and instrument set is needed. A
    // track without a staff, or a voice outside 0 to 3, gives no instrument.
    CMidiTrack* track = midiMeasure ? midiMeasure->GetTrack() : nullptr;
    auto* staff = track ? dynamic_cast<CStaff*>(track->GetScoreObject()) : nullptr;
    CMidi* model = track && track->GetPart() ? track->GetPart()->GetModel() : nullptr;
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    if (!staff || !set || voice < 0 || voice >= kVoiceSlots)
        return nullptr;
    // A link to an instrument of another model (a model built before) does not count.
    CMidiInstrument* own = staff->GetLinkedVoiceInstrument(voice);
    if (!own || !set->Contains(own)) {
        IScoreDocument* document = model->GetDocument();
        // The staff makes or finds its instrument through the document just when this model is the
        // document's own. For any other model the result is null and the search goes on in the
        // model's own records below.
        own = document && document->GetMidi() == model ? staff->GetVoiceInstrument(voice, document) : nullptr;
    }
    // The set is tested again because the pointer may have been replaced since the first test, and
    // an instrument from outside this model's set must not reach its events.
    if (own && set->Contains(own)) {
        // The set's one percussion instrument is no voice's own.
        if (!staff->HasPercussionClef())
            model->SetVoiceInstrument(staff->GetId(), voice, own);
        return own;
    }
    // Later events of a voice find here what the first one made and recorded below. Without this
    // lookup they could each create another instrument for the same voice.
    if (CMidiInstrument* found = model->FindVoiceInstrument(staff->GetId(), voice))
        return found;
    CMidiInstrument* made = model->CreateInstrument();
    if (!made)
        return nullptr;
    // Recorded under staff id and voice for the lookup above. ControlValueToMidi reads the same
    // record to see whether a voice plays at all, so an instrument must not be made without
    // recording it.
    model->SetVoiceInstrument(staff->GetId(), voice, made);
    if (staff->HasPercussionClef()) {
        made->SetPercussion(true);
        // The General MIDI percussion channel.
        made->SetChannel(9);
        made->SetChannelLock(true);
        return made;
    }
    if (GetStaffInstrumentHost()) {
        staff->AttachVoiceInstrument(made, voice);
        staff->RefreshVoiceInstrument(voice);
        return made;
    }
    // Without the staves' instrument host (a tool that links no MIDI side of the staves) the template's
    // program and percussion are taken here.
    int program = staff->GetVoiceProgram(voice);
    bool percussion = false;
    if (const CInstrumentTemplateTable* templates = staff->GetInstrumentTemplates()) {
        const int row = staff->GetTemplateIndex();
        if (row >= 0 && row < templates->Count()) {
            // A voice with a program of its own keeps it; the marker kTemplateProgram means that
            // the template's program applies. Percussion is taken from the template in both cases.
            if (program == CStaffVoiceInstrument::kTemplateProgram)
                program = templates->At(row).program;
            percussion = templates->At(row).percussion != 0;
        }
    }
    // If the marker is still there, no template row supplied a program, and the instrument keeps
    // the one it was made with. Clamping the marker would turn it into a real program number.
    if (program != CStaffVoiceInstrument::kTemplateProgram)
        made->SetProgram(std::clamp(program, 0, 127));
    made->SetPercussion(percussion);
    if (percussion) {
        // Channels count from 0 here, so 9 is the percussion channel that General MIDI writes as
        // 10. The lock goes with it, as for a percussion clef above.
        made->SetChannel(9);
        made->SetChannelLock(true);
    }
    return made;
}

// Sets the instrument of a voice on a channel event. Null events and events without a channel are
// passed over, an event keeps its instrument when VoiceInstrument finds none, and SetInstrument is
// called just when the instrument really differs.
void GiveInstrument(CMidiTrackEvent* event, CMidiMeasure* midiMeasure, int voice) {
    CMidiEvent* channelEvent = event ? event->AsChannelEvent() : nullptr;
    if (!channelEvent)
        return;
    if (CMidiInstrument* instrument = VoiceInstrument(midiMeasure, voice))
        if (channelEvent->GetInstrument() != instrument)
            channelEvent->SetInstrument(instrument);
}

// Removes what the score made in the measure before: linked events and whatever groups generated.
void ClearScoreEvents(CMidiMeasure* midiMeasure) {
    // The measure's own groups are destroyed, since the conversion makes them again from the
    // marks. Groups still listed after that, such as spans held by the part, survive and lose just
    // what they generated here.
    midiMeasure->DestroyOwnedGroups();
    // The loop runs over a copy, so a change to the measure's list during DeleteGenerated cannot
    // invalidate it.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(midiMeasure->GetNoteGroups()))
        group->DeleteGenerated(midiMeasure);
    // Events are collected first and removed after the scan, because removing one inside the loop
    // would change the container being walked.
    std::vector<CMidiTrackEvent*> dying;
    for (const auto& event : midiMeasure->GetEvents()) {
        // Controller events are tied to their symbol by a control index rather than by a score
        // object, so an index of 0 or more also marks an event as the score's.
        auto* control = dynamic_cast<CMidiControlEvent*>(event.get());
        if (event->GetScoreObject() || event->IsScoreObjectGone() || event->GetGroup() ||
            (control && control->GetControlIndex() >= 0))
            dying.push_back(event.get());
    }
    for (CMidiTrackEvent* event : dying) {
        if (event->GetMeasure() == midiMeasure)
            midiMeasure->RemoveEvent(event, true);
    }
}

// Gives the measure one note group for each mark set on the stem: staccato together with tenuto
// makes two CMidiStaccatoTenuto groups, told apart by the flag. ConvertMeasure converts the stem's
// noteheads before it comes here, so that their MIDI notes exist.
void MakeArticulationGroups(CStemChunk* stem, CMidiMeasure* midiMeasure) {
    const CArticulationRecord& marks = stem->GetArticulations();
    auto add = [&](std::unique_ptr<CMidiArticulationGroup> group) {
        // The raw pointer is taken before the move, as the unique_ptr is empty once the measure
        // owns the group.
        CMidiArticulationGroup* raw = group.get();
        midiMeasure->AdoptNoteGroup(std::move(group));
        raw->SetStem(stem);
    };
    if (marks.Get(CArticulationRecord::kStaccato) != 0)
        add(std::make_unique<CMidiStaccatoTenuto>(stem, true));
    if (marks.Get(CArticulationRecord::kAccent) != 0)
        add(std::make_unique<CMidiAccent>(CMidiNoteGroup::kAccentFirst, stem));
    if (marks.Get(CArticulationRecord::kSoftAccent) != 0)
        add(std::make_unique<CMidiAccent>(CMidiNoteGroup::kAccentSecond, stem));
    if (marks.Get(CArticulationRecord::kTurn) != 0)
        add(std::make_unique<CMidiTurn>(stem));
    if (marks.Get(CArticulationRecord::kTenuto) != 0)
        add(std::make_unique<CMidiStaccatoTenuto>(stem, false));
    if (marks.Get(CArticulationRecord::kMordent) != 0)
        add(std::make_unique<CMidiMordent>(stem, false));
    if (marks.Get(CArticulationRecord::kInvertedMordent) != 0)
        add(std::make_unique<CMidiMordent>(stem, true));
    if (marks.Get(CArticulationRecord::kTremoloStrokes) != 0)
        add(std::make_unique<CMidiTremolo>(stem));
    // The accent kind is a level, read as signed. kSforzato gives the first accent level, other
    // values from kSforzando upward the second, and the rest nothing. A stem gets at most one of
    // these two groups, but may have an accent group from above as well.
    const int level = marks.GetSigned(CArticulationRecord::kAccentKind);
    if (level == CArticulationRecord::kSforzato)
        add(std::make_unique<CMidiAccent>(CMidiNoteGroup::kAccentLevel1, stem));
    else if (level >= CArticulationRecord::kSforzando)
        add(std::make_unique<CMidiAccent>(CMidiNoteGroup::kAccentLevel2, stem));
}

// Works on any duration chunk, because ChunkToMidi calls it for rests as well as for stems; the
// group is therefore built from the chunk and not from notes.
void MakeFermata(CDurationChunk* chunk, CMidiMeasure* midiMeasure) {
    if (chunk->GetFermata() == 0)
        return;
    auto fermata = std::make_unique<CMidiFermata>(chunk);
    CMidiFermata* raw = fermata.get();
    midiMeasure->AdoptNoteGroup(std::move(fermata));
    raw->SetMeasure(midiMeasure);
}

void MakeArpeggio(CVerticalEventChunk* event, CMidiMeasure* midiMeasure) {
    auto* arpeggio = dynamic_cast<CArpeggioChunk*>(event->GetArpeggio());
    if (!arpeggio || arpeggio->GetPrevious())
        return; // only the first arpeggio of a chain rolls
    // A stored setting of 0 or less leaves the default of 32, a quarter of the chord's length.
    // Larger settings are capped, so 200 becomes 127, just short of the whole length.
    int32_t spread = kDefaultArpeggioSpread;
    const int32_t stored = prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kArpeggioPlayback);
    if (stored > 0)
        spread = std::min(stored, 127);
    auto group = std::make_unique<CMidiArpeggio>(spread, arpeggio->GetKind() == CArpeggioChunk::kRolledDown);
    CMidiArpeggio* raw = group.get();
    midiMeasure->AdoptNoteGroup(std::move(group));
    // The signs of a chain roll as one: the notes of all their chords go into a single group,
    // which belongs to the measure of the first sign.
    for (CArpeggioChunk* a = arpeggio; a; a = a->GetNext()) {
        CVerticalEventChunk* chord = a->GetVerticalEvent();
        for (int slot = 0; chord && slot < kVoiceSlots; ++slot) {
            auto* stem = dynamic_cast<CStemChunk*>(chord->GetVoiceChunk(slot));
            for (int h = 0; stem && h < stem->GetNoteHeadCount(); ++h) {
                CNoteChunk* head = stem->GetNoteHeadAt(h);
                // A head joins just when its height lies within the sign's reach, so a sign beside
                // part of a chord leaves the other notes unrolled. The heads of all four voices
                // are tested.
                if (a->Covers(head->GetHeight()))
                    raw->AddNote(MidiOf<CMidiNote>(head));
            }
        }
        // Ends the walk on a chain whose last member points back to the first, which would
        // otherwise run forever.
        if (a->GetNext() == arpeggio)
            break;
    }
}

// The group a spanning mark's data renders through, made when missing.
template <typename Group> Group* SpanGroupOf(CMidiPart* part, CLongChunkData* data) {
    // The part looks the group up by the mark's data, so the segments of one mark in several
    // measures share a single group. A group of another class counts as missing.
    auto* group = dynamic_cast<Group*>(part->FindSpanGroup(data));
    if (!group)
        group = static_cast<Group*>(part->AdoptSpanGroup(data, std::make_unique<Group>()));
    group->SetSource(data);
    return group;
}

// A group takes the MIDI notes of the stems' noteheads afresh.
void FeedStems(CMidiNoteGroup* group, const std::vector<CStemChunk*>& stems) {
    // The list is replaced as a whole, because converting a measure again makes new MIDI notes and
    // the group would still refer to the former ones. The measures are queued after the new list
    // is attached, so that the mark is rendered over the current notes.
    group->RemoveAllNotes();
    for (CStemChunk* stem : stems) {
        for (int h = 0; stem && h < stem->GetNoteHeadCount(); ++h)
            group->AddNote(MidiOf<CMidiNote>(stem->GetNoteHeadAt(h)));
    }
    group->AttachToMeasures();
    group->QueueAllMeasures();
}

// A spanning mark's data feeds its group in the part the notes under it.
void FeedSpanRenderer(CLongChunkData* data, CMidiPart* part) {
    if (!data || !part)
        return;
    // The tag decides both the static cast and the class of the group, so the two must stay
    // matched in each branch. Data with a tag not listed here is ignored.
    const uint32_t tag = data->GetTag();
    if (tag == kTagSlurData) {
        auto* slur = static_cast<CSlurChunkData*>(data);
        auto* group = SpanGroupOf<CMidiSlur>(part, data);
        group->SetLegato(uint8_t(slur->GetExtendByte()));
        std::vector<CStemChunk*> stems;
        for (CChunk* member : slur->Members())
            if (auto* stem = dynamic_cast<CStemChunk*>(member))
                stems.push_back(stem);
        FeedStems(group, stems);
    } else if (tag == kTagHairpinData || tag == kTagCrescendoData) {
        auto* dynamics = static_cast<CDynamicsChunkData*>(data);
        auto* group = SpanGroupOf<CMidiCrescendo>(part, data);
        group->SetValues(dynamics->GetBeginVelocity(), dynamics->GetEndVelocity());
        FeedStems(group, dynamics->Members());
    } else if (tag == kTagTrillData) {
        auto* trill = static_cast<CTrillChunkData*>(data);
        auto* group = SpanGroupOf<CMidiTrill>(part, data);
        group->SetProperties(trill->GetTrillLevel(), uint8_t(trill->GetAccidental()));
        FeedStems(group, trill->Members());
    } else if (tag == kTagAccelerandoData) {
        auto* line = static_cast<CTempoChunkData*>(data);
        auto* group = SpanGroupOf<CMidiAccelerando>(part, data);
        group->SetValues(line->GetStartTick(), line->GetEndTick(), line->GetBeginValue(),
                         line->GetEndValue());
        // This line holds vertical events rather than stems, so the stems are gathered from all
        // four voices of each event. Rests and empty voices drop out through the cast.
        std::vector<CStemChunk*> stems;
        for (CVerticalEventChunk* event : line->Events())
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                    stems.push_back(stem);
        FeedStems(group, stems);
    } else if (tag == kTagGlissandoData) {
        auto* gliss = static_cast<CGlissChunkData*>(data);
        auto* group = SpanGroupOf<CMidiGlissando>(part, data);
        // A glissando joins two given heads instead of the notes of a list of stems, so it does
        // not go through FeedStems and has to queue its measures itself.
        group->SetHeads(gliss->GetFirstNote(), gliss->GetSecondNote());
        group->QueueAllMeasures();
    } else if (tag == kTagTremoloData) {
        auto* tremolo = static_cast<CLongTremoloChunkData*>(data);
        auto* group = SpanGroupOf<CMidiAltTremolo>(part, data);
        group->SetStrokes(tremolo->GetStrokes());
        group->RemoveAllNotes();
        // The highest notehead of each stem alternates.
        for (CChunk* chunk : {tremolo->GetFirstStem(), tremolo->GetSecondStem()}) {
            auto* stem = dynamic_cast<CStemChunk*>(chunk);
            // The search runs down from the last head and stops at the first one that has a MIDI
            // note, so a stem adds one note at most. A null stem starts at -1 and adds none.
            for (int h = stem ? stem->GetNoteHeadCount() - 1 : -1; h >= 0; --h) {
                if (auto* note = MidiOf<CMidiNote>(stem->GetNoteHeadAt(h))) {
                    group->AddNote(note);
                    break;
                }
            }
        }
        group->AttachToMeasures();
        group->QueueAllMeasures();
    }
}

// Finds the part through the measure's track, because a span's group is kept by the part and may
// reach over several measures. A measure outside a track passes null, and FeedSpanRenderer then
// does nothing.
void LongChunkToMidi(CLongChunkData* data, CMidiMeasure* midiMeasure) {
    FeedSpanRenderer(data,
                     midiMeasure && midiMeasure->GetTrack() ? midiMeasure->GetTrack()->GetPart() : nullptr);
}

// Tempo marks and tempo words: a tempo event in the tempo track at the mark's time.
CMidiTrackEvent* TempoChunkToMidi(ITempoChange* tempo, CChunk* chunk, CMidiMeasure* midiMeasure,
                                  CMidiTrackEvent* event) {
    if (!tempo || !midiMeasure)
        return nullptr;
    // The event passed in is reused first, then the one already linked to the mark. A new event is
    // made when neither of them is a tempo event.
    auto* tempoEvent = dynamic_cast<CMidiTempo*>(event);
    if (!tempoEvent)
        tempoEvent = MidiOf<CMidiTempo>(chunk);
    const int32_t tick = midiMeasure->ScoreDurationToTicks(tempo->GetTime());
    if (!tempoEvent) {
        auto made = std::make_unique<CMidiTempo>(chunk->GetId());
        made->SetTimes(tick, tick);
        tempoEvent = static_cast<CMidiTempo*>(midiMeasure->AddEvent(std::move(made)));
    } else {
        tempoEvent->SetTimes(tick, tick);
        // The event's own measure is asked for, not midiMeasure: the event lies in the tempo
        // track, while midiMeasure belongs to the staff that carries the mark.
        if (CMidiMeasure* holder = tempoEvent->GetMeasure())
            holder->RepositionEvent(tempoEvent, nullptr);
    }
    tempoEvent->SetScoreObject(chunk);
    // A MIDI tempo event stores the length of a quarter note, and zero beats per minute would have
    // none, so 1 is the lowest tempo passed on.
    tempoEvent->SetBpm(std::max(tempo->GetQuarterTempo(), 1));
    return tempoEvent;
}

// Renders every group of a freshly converted part once, after all its notes exist.
void RenderPart(CMidiPart* part) {
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
        CMidiTrack* track = part->GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
            CMidiMeasure* measure = track->GetMeasureAt(m);
            CMidi* model = part->GetModel();
            // With a swing style set, measures without any group are rendered too. Otherwise an
            // empty group list means that there is nothing to render.
            if (!measure->GetNoteGroups().empty() || (model && model->GetSwingStyle()))
                measure->RenderNoteGroups();
        }
    }
}

// Lets the MIDI side call this conversion through an interface, without knowing the functions
// behind it. It holds no state, so a single instance serves every score and model.
class ScoreMidiConverter : public IScoreMidiConverter {
public:
    // The leading :: is needed here and in the methods below that share a name with a free
    // function: the bare name would find the method itself and call it without end.
    bool BuildMidiFromScore(CScore* score, CMidi* midi) override { return ::BuildMidiFromScore(score, midi); }
    CMidiTrackEvent* UpdateMidiEventFromChunk(CMidiTrackEvent* event) override {
        return ::UpdateMidiEventFromChunk(event);
    }
    void RebuildMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) override {
        MeasureToMidi(measure, midiMeasure);
        // Neighbours whose notes tie into this measure, and every group of it, render again.
        midiMeasure->QueueUpdate(true);
        if (CMidiMeasure* previous = midiMeasure->GetPrevious())
            previous->QueueUpdate(false);
        if (CMidiMeasure* next = midiMeasure->GetNext())
            next->QueueUpdate(false);
    }
    void FeedSpanRenderer(CLongChunkData* data, CMidiPart* part) override { ::FeedSpanRenderer(data, part); }
    bool RebuildPart(CPart* part, CMidi* midi) override {
        if (!part || !midi)
            return false;
        auto* midiPart = MidiOf<CMidiPart>(part);
        // The link may lead to a MIDI part of another model, for which GetPartIndex is negative.
        // Such a part is left as it is, and a new one is added to this model.
        if (!midiPart || midi->GetPartIndex(midiPart) < 0)
            return AddMidiPartForScorePart(part, midi) != nullptr;
        const bool ok = PartToMidi(part, midiPart);
        // PartToMidi resets the part's tracks, so the model is asked once more to make sure of its
        // tempo at the start.
        midi->EnsureInitialTempo();
        return ok;
    }
};

} // namespace

void RegisterScoreToMidi() {
    // A local static is built on the first call and lives until the program ends, so the
    // registered pointer stays valid. Calling again, as WithScoreMidi does for each export,
    // registers the same object.
    static ScoreMidiConverter converter;
    SetScoreMidiConverter(&converter);
    RegisterStaffInstruments();
}

bool BuildMidiFromScore(CScore* score, CMidi* midi) {
    if (!midi)
        return false;
    const bool ok = ScoreToMidi(score, midi);
    // A conversion that fails midway leaves the parts made so far. They are removed here, so that
    // the caller gets either the whole score or a model without parts.
    if (!ok)
        midi->RemoveAllParts();
    return ok;
}

bool ScoreToMidi(CScore* score, CMidi* midi) {
    if (!score || !midi)
        return false;
    midi->RemoveAllParts();
    midi->EnsureInitialTempo();
    // A score without parts counts as a failure, on which BuildMidiFromScore clears the model.
    if (score->GetPartCount() == 0)
        return false;
    const bool withDrums = score->DrumPlan().Count() > 0;
    // A single part carries the drum track: the current one, or the first when none is current.
    CPart* drumPart = score->GetCurrentPart() ? score->GetCurrentPart() : score->GetPart(0);
    for (int i = 0; i < score->GetPartCount(); ++i) {
        CPart* part = score->GetPart(i);
        auto made = std::make_unique<CMidiPart>(part->GetId(), midi);
        CMidiPart* midiPart = made.get();
        // The model takes ownership first. If it refuses the part, the short circuit keeps
        // PartToMidi from touching an object the model does not hold.
        if (!midi->InsertPart(i, std::move(made)) || !PartToMidi(part, midiPart))
            return false;
        // Set after the conversion, because PartToMidi begins by resetting the tracks of the part.
        if (withDrums && part == drumPart)
            midi->SetDrumTrackPart(midiPart);
    }
    midi->EnsureInitialTempo();
    return true;
}

bool PartToMidi(CPart* part, CMidiPart* midiPart) {
    if (!part || !midiPart)
        return false;
    CMidi* model = midiPart->GetModel();
    // Read before ResetTracks drops the tracks. The drum track is put back after the staves are
    // converted, so that rebuilding a part does not lose its drums.
    const bool hadDrums = midiPart->GetDrumTrack() != nullptr;
    midiPart->ResetTracks();
    midiPart->SetScoreObject(part);
    CSystemManager* manager = part->GetSystemManager();
    if (!manager)
        return false;
    // The columns come before the staves: StaffToMidiTrack hands each measure the MIDI system
    // linked here and reads the number of systems to fill up short staves.
    for (CSystem* system = manager->GetFirstSystem(); system; system = system->GetNext()) {
        CMidiSystem* midiSystem = midiPart->InsertSystem(system->GetId(), system->GetIndex(), false);
        midiSystem->SetScoreObject(system);
        UpdateMidiSystemFromScore(system, midiSystem);
        // Indices must grow along the chain. A next system whose index is equal or smaller ends
        // the loop, after the current system has been converted.
        if (system->GetNext() && system->GetNext()->GetIndex() <= system->GetIndex())
            break; // a damaged chain must not loop
    }
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        CStaff* staff = manager->GetStaff(k);
        // Empty places in the list and ossia staves get no track, so the position of a track in
        // the part does not follow from k.
        if (!staff || staff->IsOssia())
            continue;
        // The track joins the part before its conversion, because key signatures are set by the
        // track's index in the part.
        auto track = std::make_unique<CMidiTrack>(staff->GetId(), midiPart, false);
        CMidiTrack* raw = track.get();
        midiPart->AppendTrack(std::move(track));
        if (!StaffToMidiTrack(staff, raw))
            return false;
    }
    // The start of a column depends on the lengths of those before it, which the staves may still
    // have changed. They are therefore counted afresh here, before the ends of the tracks are
    // taken from them: two columns of 1920 ticks start at 0 and 1920, and the tracks end at 3840.
    if (CMidiSystem* first = midiPart->GetFirstSystem())
        first->RecomputeStartTicks();
    for (int32_t t = 0; t < midiPart->GetTrackCount(); ++t) {
        // Tracks without a score object were not made from a staff and keep the end they have.
        CMidiTrack* track = midiPart->GetTrack(t);
        if (CMidiSystem* last = midiPart->GetLastSystem(); last && track->GetScoreObject())
            track->SetEndOfTrack(last->GetStartTick() + last->GetLengthTicks());
    }
    if (hadDrums && model)
        model->SetDrumTrackPart(midiPart);
    RenderPart(midiPart);
    return true;
}

bool StaffToMidiTrack(CStaff* staff, CMidiTrack* track) {
    if (!staff || !track)
        return false;
    track->SetScoreObject(staff);
    CMidiPart* part = track->GetPart();
    CMidi* model = part ? part->GetModel() : nullptr;
    struct Converted {
        CMeasure* measure;
        CMidiMeasure* midiMeasure;
    };
    // Two passes are needed. The first appends all the measures, the second converts them, because
    // a conversion may look at a neighbour: a tie over a barline is made just when GetNext leads
    // from one measure to the other.
    std::vector<Converted> pairs;
    pairs.reserve(size_t(std::max(staff->GetMeasureCount(), 0)));
    for (int k = 0; k < staff->GetMeasureCount(); ++k) {
        CMeasure* measure = staff->GetMeasure(k);
        if (!measure)
            continue;
        auto* midiSystem = MidiOf<CMidiSystem>(measure->GetSystem());
        auto made = std::make_unique<CMidiMeasure>(measure->GetId());
        CMidiMeasure* midiMeasure = made.get();
        if (!track->AppendMeasure(std::move(made), midiSystem))
            return false;
        midiMeasure->SetScoreObject(measure);
        // PartToMidi has already updated its columns, but AddMidiTrackForStaff comes here without
        // that step.
        if (midiSystem)
            UpdateMidiSystemFromScore(measure->GetSystem(), midiSystem);
        pairs.push_back({measure, midiMeasure});
    }
    // A staff that ends early is filled with empty measures to the last column.
    while (part && track->GetMeasureCount() < part->GetSystemCount()) {
        // The new measure goes into the column numbered by the current count: a track of 3
        // measures in a part of 5 systems gets measures for systems 3 and 4. Leaving on a refusal
        // also matters for the loop, whose count would no longer grow.
        if (!track->AppendMeasure(std::make_unique<CMidiMeasure>(model ? model->NewObjectId() : 0),
                                  part->GetSystem(track->GetMeasureCount())))
            return false;
    }
    for (Converted& pair : pairs)
        MeasureToMidi(pair.measure, pair.midiMeasure);
    // Spans that continue into later measures see all their notes now.
    staff->UpdateSpanRenderers();
    return true;
}

void UpdateMidiSystemFromScore(CSystem* system, CMidiSystem* midiSystem) {
    if (!system || !midiSystem)
        return;
    int32_t numerator = kDefaultNumerator;
    int32_t denominator = kDefaultDenominator;
    if (const CTimeSignatureChunk* signature = system->GetTimeSignature())
        signature->GetFraction(numerator, denominator);
    // A denominator below 1 is replaced by the numerator, so 3 over 0 is read as 3/3, a measure of
    // one whole note, and no zero reaches the length calculation.
    if (denominator < 1)
        denominator = numerator;
    // A change passes on to the following columns; the first column always writes its signature.
    if (numerator != midiSystem->GetNumerator() || denominator != midiSystem->GetDenominator() ||
        (midiSystem->GetIndex() == 0 && !midiSystem->GetTimeSignatureEvent()))
        midiSystem->SetTimeSignature(numerator, denominator, kClocksPerClick, kThirtySecondsPerQuarter);
    // A multi-measure rest makes one column stand for several measures. A count of 0 or less is
    // taken as a single measure.
    const int32_t count = std::max(system->GetMultiRestCount(), 1);
    if (count != midiSystem->GetMeasureCount())
        midiSystem->SetMeasureCount(count);
    // Comes last, when the signature and the measure count are in place. It is called even if
    // neither changed, because it also depends on the system's flag, which the tests above do not
    // cover.
    midiSystem->SetLengthFromTimeSignatureDirect(system->GetMidiFlag());
}

void ApplyKeySignatureToMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) {
    CMidiSystem* column = midiMeasure ? midiMeasure->GetSystem() : nullptr;
    CMidiTrack* track = midiMeasure ? midiMeasure->GetTrack() : nullptr;
    const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
    if (!column || !track || !key)
        return;
    // Only where a key begins: later measures of the same key need no event of their own, and lose one a
    // key that went (an undone change) left behind.
    if (!key->StartsAt(measure) && midiMeasure->GetIndexInTrack() != 0) {
        // The first measure of a track never comes here: it states its key even when that key
        // began elsewhere.
        column->RemoveKeySignature(track->GetIndex());
        return;
    }
    // Sharps count upward and flats downward, as in a MIDI key signature: three sharps give 3 and
    // two flats give -2. Any other kind stays at 0, the value for no accidentals.
    int32_t fifths = 0;
    if (key->GetKind() == CKeySignatureChunk::kSharps)
        fifths = key->GetCount();
    else if (key->GetKind() == CKeySignatureChunk::kFlats)
        fifths = -key->GetCount();
    column->SetKeySignature(track->GetIndex(), fifths, 0);
}

// Tempo events of the column's tempo track whose mark is gone or belongs to this measure (made again).
void ClearTempoEvents(CMeasure* measure, CMidiMeasure* midiMeasure) {
    // Tempo events lie in the tempo track's measure of the same column and not in the measure
    // being converted, so ClearScoreEvents does not reach them.
    CMidiSystem* column = midiMeasure->GetSystem();
    CMidiMeasure* tempoMeasure = column ? column->GetTempoTrackMeasure() : nullptr;
    CMidi* model = tempoMeasure ? tempoMeasure->GetTrack()->GetPart()->GetModel() : nullptr;
    if (!tempoMeasure || tempoMeasure == midiMeasure)
        return;
    std::vector<CMidiTrackEvent*> dying;
    for (const auto& event : tempoMeasure->GetEvents()) {
        // Three kinds stay: events that are not tempo events, tempo events that belong to a group,
        // and the model's initial tempo, which need not have a mark and could be taken for a
        // leftover.
        if (event->GetStatus() != kStatusMeta || event->GetSubType() != kMetaTempo || event->GetGroup() ||
            (model && event.get() == model->GetInitialTempo()))
            continue;
        // Several staves share the tempo track, so a mark in another staff's measure keeps its
        // event: that measure is not being converted and would not make it again. A null mark
        // means that no measure chunk stands behind the event.
        auto* mark = dynamic_cast<CMeasureChunk*>(event->GetScoreObject());
        if (!mark || mark->GetMeasure() == measure)
            dying.push_back(event.get());
    }
    for (CMidiTrackEvent* event : dying)
        tempoMeasure->RemoveEvent(event, true);
}

namespace {

// Asks for the whole of an object ahead of its reads.
template <typename T> void PrefetchObject(const T* object) {
    // One request is sent for each 64 bytes, the usual size of a cache line: an object of 200
    // bytes takes four, at 0, 64, 128 and 192. They are hints and change no data, so the
    // conversion gives the same result without them.
    const auto* bytes = reinterpret_cast<const char*>(object);
    for (std::size_t offset = 0; offset < sizeof(T); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// A measure's chunks, their voices and noteheads lie apart in memory. Asking for each level ahead in a
// short loop lets the reads of a measure overlap rather than wait one after the other in the conversion.
void PrefetchMeasure(const CMeasure* measure) {
    const auto& chunks = measure->Chunks();
    for (const auto& owned : chunks) {
        if (owned->GetTag() == kTagVerticalEvent)
            PrefetchObject(static_cast<const CVerticalEventChunk*>(owned.get()));
    }
    // Each loop reads what the one before it requested: the voice pointers come from the events
    // above, and the noteheads below from the stems requested here. Merging the loops would undo
    // this.
    for (const auto& owned : chunks) {
        if (owned->GetTag() != kTagVerticalEvent)
            continue;
        const auto* event = static_cast<const CVerticalEventChunk*>(owned.get());
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            if (const CDurationChunk* duration = event->GetVoiceChunk(slot))
                PrefetchObject(duration);
    }
    for (const auto& owned : chunks) {
        if (owned->GetTag() != kTagVerticalEvent)
            continue;
        const auto* event = static_cast<const CVerticalEventChunk*>(owned.get());
        for (int slot = 0; slot < kVoiceSlots; ++slot) {
            const CDurationChunk* duration = event->GetVoiceChunk(slot);
            if (!duration || duration->GetTag() != kTagStem)
                continue;
            const auto* stem = static_cast<const CStemChunk*>(duration);
            for (int h = 0; h < stem->GetNoteHeadCount(); ++h)
                PrefetchObject(stem->GetNoteHeadAt(h));
        }
    }
}

// A staff's own track-name symbol makes the name event with its measure. A staff without one (a score
// from before staves made it) still names its track: the event is the conversion's, unlinked, and gives way
// to the symbol once the staff has one.
void NameTrack(CMidiMeasure* midiMeasure) {
    CMidiTrack* track = midiMeasure->GetTrack();
    // Just the first measure of a track goes on from here; later measures, and tracks that do not
    // come from a staff, leave below.
    auto* staff = track && track->GetFirstMeasure() == midiMeasure
                      ? dynamic_cast<CStaff*>(track->GetScoreObject())
                      : nullptr;
    if (!staff)
        return;
    const bool hasSymbol = staff->FindTrackNameEvent() != nullptr;
    std::vector<CMidiTrackEvent*> unlinked;
    // Becomes true for a name event that stays: one linked to a score object, or an unlinked one
    // while the staff has no symbol. No second name is then added.
    bool named = false;
    for (const auto& event : midiMeasure->GetEvents()) {
        if (!dynamic_cast<CMidiTrackNameText*>(event.get()))
            continue;
        if (event->GetScoreObject())
            named = true;
        else if (hasSymbol)
            unlinked.push_back(event.get());
        else
            named = true;
    }
    for (CMidiTrackEvent* event : unlinked)
        midiMeasure->RemoveEvent(event, true);
    const std::string name = staff->GetName();
    // With a symbol nothing is added even if no event was found, because the name is then the
    // symbol's to supply.
    if (named || hasSymbol || name.empty())
        return;
    CMidi* model = track->GetPart() ? track->GetPart()->GetModel() : nullptr;
    // The event is left without a score object. ClearScoreEvents therefore keeps it, and the scan
    // above finds it when the measure is converted again.
    auto event = std::make_unique<CMidiTrackNameText>(model ? model->NewObjectId() : 0);
    event->SetText(name);
    midiMeasure->AddEvent(std::move(event));
}

// The ids, sorted, of the events that a rendering keeps and does not make again: the key signature is the
// column's, set again by every rendering.
std::vector<int32_t> KeptEventIds(const CMidiMeasure* midiMeasure) {
    // Called after the old events are cleared and before new ones are made, so just the survivors
    // are listed. Ids are stored instead of pointers, since an event could still be removed during
    // the conversion.
    std::vector<int32_t> ids;
    for (const auto& event : midiMeasure->GetEvents())
        if (event->GetStatus() != kStatusMeta || event->GetSubType() != kMetaKeySignature)
            ids.push_back(event->GetId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A first rendering makes the score's events into an empty measure, and what it adds last (the track's name)
// files behind them at their tick. Rendering again files the new events behind the kept ones, so the kept
// ones move behind those of their rank again: the measure then plays and writes the same whatever the
// history of its renderings.
void MoveKeptBehindEquals(CMidiMeasure* midiMeasure, const std::vector<int32_t>& keptIds) {
    if (keptIds.empty())
        return;
    // The id alone is not enough, because events made from the score may carry ids of their
    // chunks. Those linked to a score object or a group are therefore left out.
    std::vector<CMidiTrackEvent*> kept;
    for (const auto& event : midiMeasure->GetEvents())
        if (!event->GetScoreObject() && !event->GetGroup() &&
            std::binary_search(keptIds.begin(), keptIds.end(), event->GetId()))
            kept.push_back(event.get());
    // Program changes all rank first at their tick, so none of them sorts before another: a kept one is
    // equal to the rendered ones that follow it.
    auto equalRank = [](const CMidiTrackEvent* kept, const CMidiTrackEvent* e) {
        // The event e follows the kept one in the measure, so it cannot sort before it. If the
        // kept one does not sort before e either, the two are equal in order.
        return !CompareMidiEvents(kept, e) ||
               (kept->GetStatus() == kStatusProgram && e->GetStatus() == kStatusProgram);
    };
    // The scan ends at the first event of a later rank, so an event moves to the end of its own
    // rank and no further. Kept events hold their order among themselves: from K1, K2, A, moving
    // K1 gives K2, A, K1, and moving K2 then gives A, K1, K2.
    for (CMidiTrackEvent* event : kept) {
        CMidiTrackEvent* lastEqual = nullptr;
        for (CMidiTrackEvent* e = midiMeasure->GetNextEvent(event); e && equalRank(event, e);
             e = midiMeasure->GetNextEvent(e))
            lastEqual = e;
        if (lastEqual)
            midiMeasure->RepositionEvent(event, lastEqual);
    }
}

// Converts one measure in a fixed order: old events go, the survivors are noted, signature and key
// are set, then the chunks are converted, the spans fed, the survivors moved and the track named.
// The column must be up to date before the first chunk, because its signature decides the length
// that ticks are clipped to.
void ConvertMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) {
    PrefetchMeasure(measure);
    ClearScoreEvents(midiMeasure);
    ClearTempoEvents(measure, midiMeasure);
    const std::vector<int32_t> keptIds = KeptEventIds(midiMeasure);
    UpdateMidiSystemFromScore(measure->GetSystem(), midiMeasure->GetSystem());
    ApplyKeySignatureToMidiMeasure(measure, midiMeasure);
    if (measure->GetMidiMeasure() == midiMeasure)
        measure->SetMidiFlag(measure->GetRepeatLast());
    else
        midiMeasure->SetRepeatsPrevious(measure->GetRepeatLast());
    // Kinds are told by their tags: casts cost more than the rest of a note's conversion.
    bool hasSegments = false;
    for (const auto& owned : measure->Chunks()) {
        CMeasureChunk* chunk = owned.get();
        if (chunk->GetTag() == kTagVerticalEvent) {
            auto* event = static_cast<CVerticalEventChunk*>(chunk);
            for (int slot = 0; slot < kVoiceSlots; ++slot) {
                CDurationChunk* duration = event->GetVoiceChunk(slot);
                if (!duration)
                    continue;
                // The noteheads are converted before their stem, because the stem's marks make
                // groups that work on the MIDI notes of those heads.
                if (duration->GetTag() == kTagStem) {
                    auto* stem = static_cast<CStemChunk*>(duration);
                    for (int h = 0; h < stem->GetNoteHeadCount(); ++h)
                        NoteChunkToMidi(stem->GetNoteHeadAt(h), midiMeasure, nullptr);
                }
                ChunkToMidi(duration, midiMeasure, nullptr);
            }
        } else if (chunk->IsSpanSegment()) {
            hasSegments = true;
        }
        // The vertical event itself follows its voices, since its arpeggio collects the MIDI notes
        // just made for them.
        ChunkToMidi(chunk, midiMeasure, nullptr);
    }
    // Spans wait for a second pass: a segment may come before its notes in the chunk list, and its
    // group can take in just those MIDI notes that already exist.
    if (hasSegments) {
        for (const auto& owned : measure->Chunks()) {
            if (owned->IsSpanSegment())
                LongChunkToMidi(static_cast<CLongChunk*>(owned.get())->GetData(), midiMeasure);
        }
    }
    MoveKeptBehindEquals(midiMeasure, keptIds);
    NameTrack(midiMeasure);
}

} // namespace

// Null arguments count as nothing to do rather than as a failure, and the result is true in every
// case.
bool MeasureToMidi(CMeasure* measure, CMidiMeasure* midiMeasure) {
    if (!measure || !midiMeasure)
        return true;
    ConvertMeasure(measure, midiMeasure);
    return true;
}

// Chooses the conversion by the chunk's tag and returns the event made or reused. Null does not
// mean failure: stems and rests add note groups to the measure and have no event of their own to
// return.
CMidiTrackEvent* ChunkToMidi(CChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event) {
    if (!chunk || !midiMeasure)
        return nullptr;
    const uint32_t tag = chunk->GetTag();
    if (tag == kTagNote)
        return NoteChunkToMidi(static_cast<CNoteChunk*>(chunk), midiMeasure, dynamic_cast<CMidiNote*>(event));
    if (tag == kTagStem) {
        MakeArticulationGroups(static_cast<CStemChunk*>(chunk), midiMeasure);
        MakeFermata(static_cast<CDurationChunk*>(chunk), midiMeasure);
        return nullptr;
    }
    if (tag == kTagRest) {
        MakeFermata(static_cast<CDurationChunk*>(chunk), midiMeasure);
        return nullptr;
    }
    if (tag == kTagVerticalEvent) {
        // Verse 0 is the one turned into lyric events. The arpeggio is a group and has no part in
        // the returned event.
        auto* vertical = static_cast<CVerticalEventChunk*>(chunk);
        MakeArpeggio(vertical, midiMeasure);
        return LyricsToMidi(vertical, 0, midiMeasure, event);
    }
    // The cast crosses from the chunk to an interface it may also implement. Should it fail, the
    // null it gives makes TempoChunkToMidi return null; the controller branch below works the same
    // way.
    if (tag == kTagTempoMark || tag == kTagTempoWord)
        return TempoChunkToMidi(dynamic_cast<ITempoChange*>(chunk), chunk, midiMeasure, event);
    if (tag == kTagDynamicsSymbol || tag == kTagPedalMark || tag == kTagPedalLineStep ||
        tag == kTagControlEvent)
        return ControlChunkToMidi(dynamic_cast<IControlChange*>(chunk), midiMeasure, event);
    // The kinds left over share the CMidiChunk class with its event data. Any other chunk fails
    // the cast and makes no event here.
    auto* midiChunk = dynamic_cast<CMidiChunk*>(chunk);
    if (!midiChunk)
        return nullptr;
    switch (tag) {
    case kTagPitchBend:
        return PitchBendChunkToMidi(midiChunk, midiMeasure, event);
    case kTagChanPressure:
        return ChannelPressureChunkToMidi(midiChunk, midiMeasure, event);
    case kTagKeyPressure:
        return KeyPressureChunkToMidi(midiChunk, midiMeasure, event);
    case kTagMetaEvent:
        return MetaChunkToMidi(midiChunk, midiMeasure, event);
    case kTagProgramChange:
        return ProgramChangeChunkToMidi(midiChunk, midiMeasure, event);
    case kTagSysExEvent:
        return SysExChunkToMidi(midiChunk, midiMeasure, event);
    default:
        return nullptr;
    }
}

namespace {

// Every maker of the score's own MIDI events places its event the same way: at the chunk's time, reusing
// the given event when it is of the right kind, linked to the chunk, through the instrument of the
// chunk's voice where the kind plays through one.
template <typename Event, typename Make>
Event* PlaceChunkEvent(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* given, Make make) {
    if (!chunk || !midiMeasure)
        return nullptr;
    // A hostile time must not put the event before its measure or past its end.
    const int32_t tick = std::clamp(midiMeasure->ScoreDurationToTicks(std::max(chunk->GetEventTime(), 0)), 0,
                                    midiMeasure->GetLengthTicks());
    // The cast gives null both for no event and for one of another class. In the second case the
    // old event is taken out of its measure, so that the chunk does not end up with two.
    auto* event = dynamic_cast<Event*>(given);
    if (given && !event && given->GetMeasure())
        given->DetachFromMeasure(true); // of another kind than the chunk now asks for
    // An event that lies in a measure is moved within that measure. One without a measure is not
    // reused: a new event is made in its place.
    if (event && event->GetMeasure()) {
        event->SetTimes(tick, tick);
        event->GetMeasure()->RepositionEvent(event, nullptr);
    } else {
        CMidi* model = midiMeasure->GetTrack() && midiMeasure->GetTrack()->GetPart()
                           ? midiMeasure->GetTrack()->GetPart()->GetModel()
                           : nullptr;
        std::unique_ptr<Event> made = make(model ? model->NewObjectId() : 0);
        // The maker may decline, as the one in MetaChunkToMidi does when the event created for a
        // type is not a CMidiMetaEvent.
        if (!made)
            return nullptr;
        made->SetTimes(tick, tick);
        event = static_cast<Event*>(midiMeasure->AddEvent(std::move(made)));
    }
    // Meta and system exclusive events belong to no channel and are passed over. This comes after
    // the event is in its measure, as the instrument is found through that measure's track.
    if (event->AsChannelEvent())
        GiveInstrument(event, event->GetMeasure(), chunk->GetVoice());
    // A chunk that moved into another measure leaves its former event there without a score object: it is
    // to go when that measure is rendered again, not stay behind as an event of the MIDI side.
    CMidiSyncObject* former = chunk->GetLinkedEvent();
    // The former event has to be read before this call, which makes the new event the chunk's
    // linked one.
    event->SetScoreObject(chunk);
    // A former event that has a score object is still in use and is left alone.
    if (former && former != event && !former->GetScoreObject())
        former->ScoreObjectGone();
    return event;
}

// Meta types the model keeps from the score's own signs and marks, and the end of track it places itself:
// a score event of one of these would fight them.
bool IsModelOwnMetaType(int32_t type) {
    // The model gets three of these by other ways: tempo through TempoChunkToMidi, time signatures
    // through UpdateMidiSystemFromScore and keys through ApplyKeySignatureToMidiMeasure.
    return type == kMetaEndOfTrack || type == kMetaTempo || type == kMetaTimeSignature ||
           type == kMetaKeySignature;
}

} // namespace

CMidiTrackEvent* ChannelPressureChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure,
                                            CMidiTrackEvent* event) {
    auto* made = PlaceChunkEvent<CMidiChannelPressure>(
        chunk, midiMeasure, event, [](int32_t id) { return std::make_unique<CMidiChannelPressure>(id); });
    // MIDI data bytes hold 7 bits, so values are cut to the nearest end of the range: 200 becomes
    // 127 and -5 becomes 0.
    if (made)
        made->SetPressure(std::clamp(chunk->EventData().value, 0, 127));
    return made;
}

CMidiTrackEvent* KeyPressureChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure,
                                        CMidiTrackEvent* event) {
    auto* made = PlaceChunkEvent<CMidiKeyPressure>(
        chunk, midiMeasure, event, [](int32_t id) { return std::make_unique<CMidiKeyPressure>(id); });
    // Two fields are in use here: value is the pressure and param the key it applies to. Channel
    // pressure has no key and reads value alone.
    if (made) {
        made->SetPressure(std::clamp(chunk->EventData().value, 0, 127));
        made->SetKey(std::clamp(chunk->EventData().param, 0, 127));
    }
    return made;
}

CMidiTrackEvent* PitchBendChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event) {
    auto* made = PlaceChunkEvent<CMidiPitchBend>(
        chunk, midiMeasure, event, [](int32_t id) { return std::make_unique<CMidiPitchBend>(id); });
    // The bend is taken from param, not from value as the pressures are. It is signed around the
    // centre, so -10000 is cut to -8192.
    if (made)
        made->SetBend(std::clamp(chunk->EventData().param, kPitchBendLowest, kPitchBendHighest));
    return made;
}

CMidiTrackEvent* ProgramChangeChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure,
                                          CMidiTrackEvent* event) {
    auto* made = PlaceChunkEvent<CMidiProgramChange>(
        chunk, midiMeasure, event, [](int32_t id) { return std::make_unique<CMidiProgramChange>(id); });
    if (made) {
        // Marks the event as one that follows its chunk. UpdateMidiEventFromChunk leaves automatic
        // program changes to their instrument.
        made->SetAutomatic(false);
        // The mask works before the clamp, so just the low byte counts: 300 becomes 44, while 200
        // passes the mask and is cut to 127.
        made->SetProgram(std::clamp(chunk->EventData().param & 0xFF, 0, 127));
    }
    return made;
}

CMidiTrackEvent* MetaChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event) {
    const int32_t type = chunk ? chunk->EventData().eventType : 0;
    // A type outside 0 to 127, or one the model places itself, gets no event. An event the chunk
    // had until now is taken out, so that changing the type leaves nothing stale behind.
    if (!chunk || !midiMeasure || type < 0 || type > 0x7F || IsModelOwnMetaType(type)) {
        if (event && event->GetMeasure())
            event->DetachFromMeasure(true);
        return nullptr;
    }
    // A given event of another meta type is made again.
    if (event && event->GetSubType() != type) {
        if (event->GetMeasure())
            event->DetachFromMeasure(true);
        // Cleared so that PlaceChunkEvent makes a new object: CreateMidiEvent chooses the event by
        // its type, and an existing one is not converted.
        event = nullptr;
    }
    auto* made = PlaceChunkEvent<CMidiMetaEvent>(chunk, midiMeasure, event, [type](int32_t id) {
        // The class is checked before ownership is given up. If the check fails, the created event
        // is destroyed with its unique_ptr, and the empty result makes PlaceChunkEvent return
        // null.
        std::unique_ptr<CMidiTrackEvent> any = CreateMidiEvent(id, kStatusMeta, type);
        if (!dynamic_cast<CMidiMetaEvent*>(any.get()))
            return std::unique_ptr<CMidiMetaEvent>();
        return std::unique_ptr<CMidiMetaEvent>(static_cast<CMidiMetaEvent*>(any.release()));
    });
    if (made)
        made->SetData(chunk->EventData().data);
    return made;
}

CMidiTrackEvent* SysExChunkToMidi(CMidiChunk* chunk, CMidiMeasure* midiMeasure, CMidiTrackEvent* event) {
    // Any event type other than kStatusSysEx is treated as a system common packet. A null chunk
    // also comes out as false and is turned away by PlaceChunkEvent.
    const bool exclusive = chunk && chunk->EventData().eventType == kStatusSysEx;
    // A given packet of the other status is made again.
    if (event && event->GetStatus() != (exclusive ? kStatusSysEx : kStatusSysCommon)) {
        if (event->GetMeasure())
            event->DetachFromMeasure(true);
        event = nullptr;
    }
    auto* made = PlaceChunkEvent<CMidiSysExEvent>(chunk, midiMeasure, event, [exclusive](int32_t id) {
        // Both branches must have one type for the conditional, hence the conversion of the
        // CMidiSysCommon pointer to its base class.
        return exclusive ? std::make_unique<CMidiSysExEvent>(id)
                         : std::unique_ptr<CMidiSysExEvent>(std::make_unique<CMidiSysCommon>(id));
    });
    if (made)
        made->SetData(chunk->EventData().data);
    return made;
}

namespace {

void ControlValueToMidi(IControlChange* control, int index, CMidiControlEvent* event,
                        CMidiMeasure* midiMeasure) {
    // A symbol can hold several values at different times; the index picks the time, controller,
    // value and voice of one of them.
    const int32_t tick = midiMeasure->ScoreDurationToTicks(control->GetEventTime(index));
    event->SetTimes(tick, tick);
    event->SetController(control->GetController(index));
    event->SetValue(control->GetControllerValue(index));
    event->GetMeasure()->RepositionEvent(event, nullptr);
    // A voice that plays no note of the staff gets no channel of its own: its value goes to the first voice.
    int voice = control->GetEventVoice(index);
    CMidiTrack* track = midiMeasure->GetTrack();
    auto* staff = track ? dynamic_cast<CStaff*>(track->GetScoreObject()) : nullptr;
    CMidi* model = track && track->GetPart() ? track->GetPart()->GetModel() : nullptr;
    // The lookup creates nothing, whereas GiveInstrument would make an instrument for a voice not
    // yet known. That is why the voice is changed before the call.
    if (voice > 0 && staff && model && !model->FindVoiceInstrument(staff->GetId(), voice))
        voice = 0;
    GiveInstrument(event, midiMeasure, voice);
    // The stored control and index are what ClearScoreEvents recognises the event by, and what
    // UpdateMidiEventFromChunk uses to find its way back to the symbol.
    event->SetControlChange(control, index);
}

} // namespace

CMidiTrackEvent* ControlChunkToMidi(IControlChange* control, CMidiMeasure* midiMeasure,
                                    CMidiTrackEvent* event) {
    if (!control || !midiMeasure)
        return nullptr;
    // Handed an event of this very symbol, the function refreshes that one value. In all other
    // cases it brings the symbol's whole set of events in step with its values.
    if (auto* own = dynamic_cast<CMidiControlEvent*>(event); own && own->GetControlChange() == control) {
        // An index at or beyond the count belongs to a value the symbol no longer has, and the
        // event is returned unchanged.
        if (own->GetControlIndex() < control->GetEventCount())
            ControlValueToMidi(control, own->GetControlIndex(), own,
                               own->GetMeasure() ? own->GetMeasure() : midiMeasure);
        return own;
    }
    // The symbol's events are reused in order; what it no longer needs goes.
    std::vector<CMidiControlEvent*> existing;
    // The events are gathered before anything changes, since adding and detaching below can alter
    // the symbol's own list.
    for (CMidiSyncObject* linked : control->MidiEvents())
        if (auto* e = dynamic_cast<CMidiControlEvent*>(linked))
            existing.push_back(e);
    const int count = control->GetEventCount();
    CMidi* model = midiMeasure->GetTrack() && midiMeasure->GetTrack()->GetPart()
                       ? midiMeasure->GetTrack()->GetPart()->GetModel()
                       : nullptr;
    CMidiTrackEvent* first = nullptr;
    // With 3 events and a count of 2, the first two are updated and the third is detached below.
    // With 1 event and a count of 2, one is reused and one made.
    for (int i = 0; i < count; ++i) {
        // One handed out of its measure (DetachControlChunkEvents) belongs to its taker.
        CMidiControlEvent* e =
            size_t(i) < existing.size() && existing[size_t(i)]->GetMeasure() ? existing[size_t(i)] : nullptr;
        if (!e)
            e = static_cast<CMidiControlEvent*>(
                midiMeasure->AddEvent(std::make_unique<CMidiControlEvent>(model ? model->NewObjectId() : 0)));
        ControlValueToMidi(control, i, e, midiMeasure);
        if (!first)
            first = e;
    }
    // A negative count is taken as 0, so that the conversion to an unsigned index does not skip
    // the clean-up.
    for (size_t i = size_t(std::max(count, 0)); i < existing.size(); ++i) {
        if (existing[i]->GetMeasure())
            existing[i]->DetachFromMeasure(true);
    }
    // This is the event of value 0, or null when the symbol has no values.
    return first;
}

// Takes a control symbol's events out of their measures and gives the caller ownership of those
// that DetachFromMeasure returns. Such an event has no measure any more, which is how
// ControlChunkToMidi knows that it may not be reused.
std::vector<std::unique_ptr<CMidiTrackEvent>> DetachControlChunkEvents(CChunk* chunk, bool destroy) {
    std::vector<std::unique_ptr<CMidiTrackEvent>> detached;
    const uint32_t tag = chunk ? chunk->GetTag() : 0;
    auto* control = dynamic_cast<IControlChange*>(chunk);
    if (!control || (tag != kTagDynamicsSymbol && tag != kTagPedalMark && tag != kTagPedalLineStep &&
                     tag != kTagControlEvent))
        return detached;
    // A copy is walked, because detaching an event can change the symbol's list during the loop.
    std::vector<CMidiSyncObject*> events(control->MidiEvents());
    for (CMidiSyncObject* linked : events) {
        auto* event = dynamic_cast<CMidiTrackEvent*>(linked);
        if (!event || !event->GetMeasure())
            continue;
        std::unique_ptr<CMidiTrackEvent> taken = event->DetachFromMeasure(destroy);
        if (taken)
            detached.push_back(std::move(taken));
    }
    return detached;
}

namespace {

// The written start and length of a duration chunk in ticks of its measure, clipped to the measure.
void NoteTicks(const CDurationChunk* duration, const CMidiMeasure* midiMeasure, int32_t& start,
               int32_t& length) {
    // Both results are set before the check, so a null chunk, which DurationChunkTicks also passes
    // for a chunk of another kind, gives start 0 and length 0.
    start = length = 0;
    if (!duration || !midiMeasure)
        return;
    start = midiMeasure->ScoreDurationToTicks(duration->GetTime());
    length = midiMeasure->ScoreDurationToTicks(duration->GetDuration(false));
    ClipToMeasure(midiMeasure->GetLengthTicks(), start, length);
}

// The played start and length: earlier by `advance` and longer by `advance` + `extension` (score
// units), clipped the same way.
void NoteAltTicks(const CDurationChunk* duration, const CMidiMeasure* midiMeasure, int32_t advance,
                  int32_t extension, int32_t& start, int32_t& length) {
    start = length = 0;
    if (!duration || !midiMeasure)
        return;
    // In score units, a chunk at 100 with duration 240, advance 30 and extension 10 starts at 70
    // and lasts 280. It ends at 350, the extension later than the written end at 340. A start
    // before the measure is held at 0.
    const int32_t time = std::max(duration->GetTime() - advance, 0);
    start = midiMeasure->ScoreDurationToTicks(time);
    length = midiMeasure->ScoreDurationToTicks(duration->GetDuration(false) + advance + extension);
    ClipToMeasure(midiMeasure->GetLengthTicks(), start, length);
}

} // namespace

void DurationChunkTicks(const CChunk* chunk, const CMidiMeasure* midiMeasure, int32_t& start,
                        int32_t& length) {
    NoteTicks(dynamic_cast<const CDurationChunk*>(chunk), midiMeasure, start, length);
}

bool AreTicksAdjacent(const CMidiMeasure* a, int32_t end, const CMidiMeasure* b, int32_t start) {
    if (!a || !b)
        return false;
    if (a == b)
        return end == start;
    // Over a barline the first note must reach the end of its measure, the second must start at
    // tick 0, and b must follow a directly. In a measure of 1920 ticks, an end of 1920 joins a
    // start of 0 in the next.
    return start == 0 && end >= a->GetLengthTicks() && a->GetNext() == b;
}

bool AreNotesAdjacent(const CMidiNote* a, const CMidiNote* b) {
    return a && b &&
           AreTicksAdjacent(a->GetMeasure(), a->GetTime() + a->GetDuration(), b->GetMeasure(), b->GetTime());
}

CMidiNote* NoteChunkToMidi(CNoteChunk* head, CMidiMeasure* midiMeasure, CMidiNote* note) {
    if (!ScoreToMidiEnabled())
        return note;
    if (!head || !midiMeasure)
        return note;
    // A head without a stem is still converted: NoteTicks gives it start 0 and length 0.
    CStemChunk* stem = head->GetStem();
    const int32_t pitch = std::clamp(head->GetMidiKey(), 0, 127);
    const int32_t velocity = std::clamp(head->GetVelocity(), 0, 127);
    int32_t start = 0;
    int32_t length = 0;
    NoteTicks(stem, midiMeasure, start, length);
    // The notation stores no playback advance of its events nor playback extension of its stems: the
    // played times are the written ones.
    constexpr int32_t kPlaybackAdvance = 0;
    constexpr int32_t kPlaybackExtension = 0;
    int32_t altStart = 0;
    int32_t altLength = 0;
    NoteAltTicks(stem, midiMeasure, kPlaybackAdvance, kPlaybackExtension, altStart, altLength);
    if (note) {
        note->SetPitch(pitch);
        note->SetVelocities(velocity, velocity, false);
        note->SetOffVelocities(velocity, velocity, false);
        note->SetTimes(start, altStart);
        note->SetDurations(length, altLength);
        // A changed start can break the order of events in the measure, so the note is filed
        // again.
        if (note->GetMeasure() == midiMeasure)
            midiMeasure->RepositionEvent(note, nullptr);
    } else {
        auto made = std::make_unique<CMidiNote>(head->GetId(), pitch, velocity, start, length);
        made->SetTimes(start, altStart);
        made->SetDurations(length, altLength);
        note = static_cast<CMidiNote*>(midiMeasure->AddEvent(std::move(made)));
    }
    GiveInstrument(note, midiMeasure, head->GetVoice());
    // The link is set before the ties are looked at, because a tied neighbour finds this note
    // through its head.
    note->SetScoreObject(head);
    // Tie forward: the next head's note, when it continues this one at once at the same pitch.
    if (CNoteChunk* nextHead = head->GetTiedNext()) {
        auto* next = MidiOf<CMidiNote>(nextHead);
        // A written tie joins two MIDI notes just when they are different notes of one pitch with
        // no gap between them. If not, the heads stay tied in the score and no MIDI link is made
        // here.
        if (next && next != note && next->GetPitch() == pitch && AreNotesAdjacent(note, next)) {
            // What note groups hung after this note goes before the written continuation takes its place.
            while (CMidiNote* hanging = note->GetTieNext()) {
                // The walk stops at the written continuation, at a note that no group made and at
                // one without a measure, so it does not delete notes that came from the score.
                if (hanging == next || !hanging->GetGroup() || !hanging->GetMeasure())
                    break;
                hanging->DetachFromMeasure(true);
            }
            note->SetTieNext(next);
        }
    }
    // Mirrors the step above. On a first conversion the later note usually does not exist yet when
    // the earlier one looks ahead, so the link is made from this side once the later one is
    // converted.
    if (CNoteChunk* previousHead = head->GetTiedPrevious()) {
        auto* previous = MidiOf<CMidiNote>(previousHead);
        if (previous && previous != note && previous->GetPitch() == pitch && AreNotesAdjacent(previous, note))
            previous->SetTieNext(note);
    }
    return note;
}

// Joins two heads that are both converted already. The earlier one must come first, because the
// end of a is compared with the start of b; the other way round no link is made.
void LinkTiedMidiNotes(CNoteChunk* head, CNoteChunk* other) {
    if (!ScoreToMidiEnabled() || !head || !other)
        return;
    auto* a = MidiOf<CMidiNote>(head);
    auto* b = MidiOf<CMidiNote>(other);
    if (a && b && a->GetPitch() == b->GetPitch() && AreNotesAdjacent(a, b))
        a->SetTieNext(b);
}

void ClearMidiTiePrevious(CNoteChunk* head) {
    if (!ScoreToMidiEnabled())
        return;
    // The tie is undone at the note before, as the link is set from there through SetTieNext.
    if (auto* note = MidiOf<CMidiNote>(head))
        if (CMidiNote* previous = note->GetTiePrevious())
            previous->SetTieNext(nullptr);
}

CMidiTrackEvent* LyricsToMidi(CVerticalEventChunk* event, int verse, CMidiMeasure* midiMeasure,
                              CMidiTrackEvent* lyric) {
    if (!event || !midiMeasure)
        return nullptr;
    if (!lyric)
        lyric = MidiOf<CMidiLyricText>(event);
    const CLyricSyllable syllable = event->GetSyllable(verse);
    // A syllable that has become empty takes its former event out of the measure, so that deleted
    // lyrics are not sung on in the MIDI model.
    if (syllable.IsEmpty()) {
        if (lyric && lyric->GetMeasure())
            lyric->DetachFromMeasure(true);
        return nullptr;
    }
    // A syllable of just an underscore becomes an event with empty text. Hyphen and underscore
    // separators are left out, and any other is appended: "la" before a hyphen stays "la", while
    // "la" before a space becomes "la" with the space.
    std::string text = syllable.GetText();
    if (text == "_")
        text.clear();
    else if (syllable.GetSeparator() != '-' && syllable.GetSeparator() != '_')
        text += syllable.GetSeparator();
    // An event that is not a lyric is not reused, and a new one is made for the syllable.
    auto* textEvent = dynamic_cast<CMidiLyricText*>(lyric);
    const int32_t tick = midiMeasure->ScoreDurationToTicks(event->GetEventTime());
    if (!textEvent) {
        auto made = std::make_unique<CMidiLyricText>(event->GetId());
        made->SetTimes(tick, tick);
        textEvent = static_cast<CMidiLyricText*>(midiMeasure->AddEvent(std::move(made)));
    } else {
        textEvent->SetTimes(tick, tick);
        if (textEvent->GetMeasure() == midiMeasure)
            midiMeasure->RepositionEvent(textEvent, nullptr);
    }
    textEvent->SetScoreObject(event);
    textEvent->SetText(text);
    return textEvent;
}

// Brings one event up to date with the score object behind it. The result can be another event, or
// null after an emptied syllable or a refused meta type, so the caller must go on with the result
// and not with the pointer passed in.
CMidiTrackEvent* UpdateMidiEventFromChunk(CMidiTrackEvent* event) {
    if (!ScoreToMidiEnabled())
        return nullptr;
    // Controller events hang on their symbol's value rather than on a score object of their own.
    if (auto* control = dynamic_cast<CMidiControlEvent*>(event); control && control->GetMeasure()) {
        if (IControlChange* source = control->GetControlChange())
            return ControlChunkToMidi(source, control->GetMeasure(), control);
        return event;
    }
    if (!event || !event->GetScoreObject() || !event->GetMeasure())
        return event;
    if (event->GetStatus() == kStatusNoteOn) {
        if (auto* head = dynamic_cast<CNoteChunk*>(event->GetScoreObject()))
            return NoteChunkToMidi(head, event->GetMeasure(), static_cast<CMidiNote*>(event));
    }
    // The score's own MIDI events, by the kind of their chunk.
    if (auto* chunk = dynamic_cast<CMidiChunk*>(event->GetScoreObject())) {
        CMidiMeasure* measure = event->GetMeasure();
        switch (event->GetStatus()) {
        case kStatusKeyPressure:
            return KeyPressureChunkToMidi(chunk, measure, event);
        case kStatusProgram:
            // One the track made for its instrument follows the instrument's program instead.
            if (auto* program = dynamic_cast<CMidiProgramChange*>(event); program && program->IsAutomatic())
                return event;
            return ProgramChangeChunkToMidi(chunk, measure, event);
        case kStatusChannelPressure:
            return ChannelPressureChunkToMidi(chunk, measure, event);
        case kStatusPitchBend:
            return PitchBendChunkToMidi(chunk, measure, event);
        case kStatusSysEx:
        case kStatusSysCommon:
            return SysExChunkToMidi(chunk, measure, event);
        case kStatusMeta:
            return MetaChunkToMidi(chunk, measure, event);
        default:
            return event;
        }
    }
    if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaTempo) {
        auto* chunk = dynamic_cast<CChunk*>(event->GetScoreObject());
        auto* tempo = dynamic_cast<ITempoChange*>(chunk);
        // The event lies in the tempo track, so its own measure is not the one that carries the
        // mark. The mark's measure is found through the chunk, and the time is converted there.
        auto* measureChunk = dynamic_cast<CMeasureChunk*>(chunk);
        CMeasure* measure = measureChunk ? measureChunk->GetMeasure() : nullptr;
        auto* midiMeasure = MidiOf<CMidiMeasure>(measure);
        if (tempo && midiMeasure)
            return TempoChunkToMidi(tempo, chunk, midiMeasure, event);
        return event;
    }
    if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaLyric) {
        if (auto* vertical = dynamic_cast<CVerticalEventChunk*>(event->GetScoreObject()))
            return LyricsToMidi(vertical, 0, event->GetMeasure(), event);
    }
    return event;
}

CMidiSystem* InsertLinkedMidiObject(CSystem* system, CMidiPart* midiPart) {
    // The system must be the one its manager holds at that index. Otherwise the new column would
    // take a place that belongs to another system.
    if (!system || !midiPart || !system->GetManager() ||
        system->GetManager()->GetSystem(system->GetIndex()) != system)
        return nullptr;
    CMidiSystem* made = midiPart->InsertSystem(system->GetId(), system->GetIndex(), false);
    made->SetScoreObject(system);
    UpdateMidiSystemFromScore(system, made);
    return made;
}

CMidiMeasure* AddMidiMeasureForMeasure(CMeasure* measure, CMidiSystem* midiSystem) {
    CStaff* staff = measure ? measure->GetStaff() : nullptr;
    auto* track = MidiOf<CMidiTrack>(staff);
    // Column and track must belong to the same part, because the column's index is used as the
    // place of the measure in the track.
    if (!midiSystem || !track || midiSystem->GetPart() != track->GetPart())
        return nullptr;
    auto made = std::make_unique<CMidiMeasure>(measure->GetId());
    CMidiMeasure* raw = made.get();
    if (!track->InsertMeasure(midiSystem->GetIndex(), std::move(made), midiSystem))
        return nullptr;
    // Linked before the conversion, which asks whether the score measure already points to this
    // MIDI measure.
    raw->SetScoreObject(measure);
    MeasureToMidi(measure, raw);
    return raw;
}

CMidiTrack* AddMidiTrackForStaff(CStaff* staff, CMidiPart* midiPart) {
    if (!staff || !midiPart || staff->IsOssia())
        return nullptr;
    // Staff 0 goes to track position 1 and staff 1 to position 2; a negative index is treated as
    // 0. The part must already have its columns, as StaffToMidiTrack attaches measures to them and
    // makes none.
    auto made = std::make_unique<CMidiTrack>(staff->GetId(), midiPart, false);
    CMidiTrack* raw = made.get();
    // The tempo track stays first.
    if (!midiPart->InsertTrack(std::max(staff->GetRegularIndex(), 0) + 1, std::move(made)))
        return nullptr;
    StaffToMidiTrack(staff, raw);
    return raw;
}

CMidiPart* AddMidiPartForScorePart(CPart* part, CMidi* midi) {
    if (!part || !midi)
        return nullptr;
    // Held between 0 and the number of parts, so an index past the end appends: with 2 parts in
    // the model, 5 becomes 2.
    const int index = std::clamp(part->GetIndex(), 0, int(midi->GetPartCount()));
    auto made = std::make_unique<CMidiPart>(part->GetId(), midi);
    CMidiPart* raw = made.get();
    if (!midi->InsertPart(index, std::move(made)))
        return nullptr;
    PartToMidi(part, raw);
    // Called after the part is filled, as in RebuildPart, so that a model that gets its first part
    // this way also has a tempo at the start.
    midi->EnsureInitialTempo();
    return raw;
}
