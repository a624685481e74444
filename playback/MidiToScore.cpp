#include "playback/MidiToScore.h"

#include "midi/Midi.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/ScoreMidiConverter.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TupletChunk.h"
#include "playback/NoteSnapper.h"
#include "playback/NoteTranscription.h"
#include "playback/VoiceAssignment.h"
#include "score/DeferredSpanLayout.h"
#include "score/LastWrittenMeasure.h"
#include "score/Measure.h"
#include "score/MeasureMarks.h"
#include "score/MeasureRefresh.h"
#include "score/OwnEventTimes.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/ScoreDocument.h"
#include "score/ScoreOperations.h"
#include "score/ScoreSyncObject.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kVoices = 4;
// Layout values a converted column starts with: the first line's indent, the others', the distance
// below the line and the spacing weight.
constexpr int32_t kFirstSystemIndent = 6705;
constexpr int32_t kOtherSystemIndent = 2133;
constexpr int32_t kSystemBelow = -1524;
constexpr int32_t kSystemSpacing = 304;
constexpr int kSingleBarline = 1;
// Columns on a line while the layout is left to itself ("Auto").
constexpr int32_t kAutoPerLine = 4;
// The final barline that closes the last column.
constexpr int32_t kFinalBarline = 3;
// A track whose notes average middle C or above is written in the treble clef.
constexpr double kTrebleMeanPitch = 60.0;
// The percussion channel.
constexpr int32_t kDrumChannel = 9;
// A key signature shows at most seven sharps or flats.
constexpr int32_t kMostAccidentals = 7;
// A tempo mark's position is a fraction of the measure in 1/32768.
constexpr int64_t kMeasureFraction = 32768;
// The MIDI tempo counts quarters.
constexpr int32_t kQuarterCode = 4;
// More links than any chain of notes holds.
constexpr size_t kChainBound = 1u << 20;

bool IsKeyEvent(const CMidiTrackEvent* e) {
    return e->GetStatus() == kStatusMeta && e->GetSubType() == kMetaKeySignature;
}

// The key in force in each measure of a track: its own key events, else those of the part's first
// track; a change inside a measure counts from the next one.
class KeyFollower {
public:
    std::optional<int32_t> At(const CMidiMeasure& measure, const CMidiMeasure* firstTrackMeasure) {
        Take(own_, measure, true);
        if (firstTrackMeasure && firstTrackMeasure != &measure)
            Take(fallback_, *firstTrackMeasure, true);
        const std::optional<int32_t> now = own_ ? own_ : fallback_;
        Take(own_, measure, false);
        if (firstTrackMeasure && firstTrackMeasure != &measure)
            Take(fallback_, *firstTrackMeasure, false);
        return now;
    }

private:
    static void Take(std::optional<int32_t>& key, const CMidiMeasure& measure, bool atStart) {
        for (const auto& e : measure.GetEvents())
            if (IsKeyEvent(e.get()) && (e->GetTime() == 0) == atStart)
                key = static_cast<const CMidiMetaKeySignature*>(e.get())->GetCount();
    }
    std::optional<int32_t> own_, fallback_;
};

// The sharps (negative: flats) a key gains when its music is written `semitones` higher: a fifth up
// (7 semitones) adds one sharp, so every semitone adds 7 modulo 12, taken between 5 flats and 6 sharps.
int32_t KeyShiftFor(int32_t semitones) {
    const int32_t fifths = ((semitones % 12) * 7 % 12 + 12) % 12;
    return fifths > 6 ? fifths - 12 : fifths;
}

// A template sounding `keyOffset` semitones away is written that much the other way, and its key
// signature moves with its notes; past seven accidentals the key is the enharmonic one.
void ApplyKeySignature(COperationRecorder& recorder, CMeasure& measure, int32_t keyOffset, int32_t sharps) {
    int32_t k = sharps + KeyShiftFor(-keyOffset);
    if (k > kMostAccidentals)
        k -= 12;
    else if (k < -kMostAccidentals)
        k += 12;
    const uint8_t kind = k < 0 ? CKeySignatureChunk::kFlats : k > 0 ? CKeySignatureChunk::kSharps : 0;
    measure.SetKeySignature(recorder, std::abs(k), kind, false);
}

// What a track's conversion reads off all of its events before the measures: the pitches of its notes
// (for the clef) and whether it holds a track-name event. One walk, as the events lie cold in memory.
struct TrackSurvey {
    int64_t pitchSum = 0;
    int32_t noteOns = 0;
    bool named = false;
};

TrackSurvey SurveyTrack(const CMidiTrack& track) {
    TrackSurvey survey;
    for (const CMidiMeasure* measure = track.GetFirstMeasure(); measure; measure = measure->GetNext())
        for (const auto& e : measure->GetEvents()) {
            if (e->GetStatus() == kStatusNoteOn) {
                survey.pitchSum += static_cast<const CMidiNote*>(e.get())->GetPitch();
                ++survey.noteOns;
            } else if (e->GetStatus() == kStatusMeta && e->GetSubType() == kMetaTrackName) {
                survey.named = true;
            }
        }
    return survey;
}

// The notes a converted track ties across its barlines once both pieces are written.
struct TrackTies {
    transcribe::WrittenNotes written;
    std::vector<std::pair<const CMidiNote*, const CMidiNote*>> pending;
    // The notes of the pending pairs: a conversion keeps the noteheads of these alone (each is met before
    // its measure is written), where writing measures again keeps all of them for its callers.
    transcribe::NoteSet paired;
    // While measures are written again: the listed ones, whose notes tie back to those left as they were.
    bool outsideOnly = false;
    std::set<const CMidiMeasure*> listed;

    void Add(const CMidiNote* from, const CMidiNote* to) {
        pending.emplace_back(from, to);
        if (!outsideOnly) {
            paired.insert(from);
            paired.insert(to);
        }
    }
    const transcribe::NoteSet* Kept() const { return outsideOnly ? nullptr : &paired; }

    // The voices' event lists of the measure in hand, kept for the next measure.
    std::array<std::vector<CMidiTrackEvent*>, kVoices> lists;

    // The notehead a side of a pair ends (or starts) on: the one just written, else the one a note left
    // as it was (outside the measures written again) is still linked to.
    CNoteChunk* Head(const CMidiNote* note, bool last) const {
        if (auto it = written.find(note); it != written.end())
            return last ? it->second.last : it->second.first;
        CNoteChunk* head = dynamic_cast<CNoteChunk*>(note->GetScoreObject());
        while (last && head && head->GetTiedNext())
            head = head->GetTiedNext();
        return head;
    }

    void Resolve(COperationRecorder& recorder) {
        for (const auto& [a, b] : pending) {
            CNoteChunk* from = Head(a, true);
            CNoteChunk* to = Head(b, false);
            if (from && to && from != to && !from->GetOutgoingTie())
                from->TieToWithUndo(&recorder, to, false);
        }
        pending.clear();
    }
};

// A note that stood for a notehead before its measure is written again, with what the new noteheads are to
// take over: the note's notated velocity (which a MIDI edit may have changed) and the old head's shape.
struct HeldNote {
    const CMidiNote* note;
    int32_t velocity;
    int32_t shape;
};

std::vector<HeldNote> HeldNotes(const std::vector<std::pair<CMidiMeasure*, CMeasure*>>& pairs) {
    std::vector<HeldNote> held;
    for (const auto& pair : pairs)
        for (const auto& e : pair.first->GetEvents())
            if (auto* head = dynamic_cast<CNoteChunk*>(e->GetScoreObject());
                head && e->GetStatus() == kStatusNoteOn) {
                auto* note = static_cast<const CMidiNote*>(e.get());
                held.push_back({note, note->GetAltVelocity(), head->GetHeadShape()});
            }
    return held;
}

// Every notehead written for a held note, along its ties, takes the note's velocity and the old shape.
void ApplyHeldNotes(const std::vector<HeldNote>& held, const transcribe::WrittenNotes& written,
                    COperationRecorder& recorder) {
    for (const HeldNote& h : held) {
        auto found = written.find(h.note);
        if (found == written.end())
            continue;
        for (CNoteChunk* head = found->second.first; head; head = head->GetTiedNext()) {
            if (head->GetVelocity() != h.velocity)
                head->SetVelocityWithUndo(&recorder, h.velocity);
            if (head->GetHeadShape() != h.shape)
                head->SetHeadShapeWithUndo(&recorder, h.shape);
            if (head == found->second.last)
                break;
        }
    }
}

// The measures as they stood before they are written again, read off each measure alone, so that the new
// notation can take over what the notes do not carry: the marks and stem lengths of the events and the
// beam groups.
class OldNotation {
public:
    explicit OldNotation(const std::vector<std::pair<CMidiMeasure*, CMeasure*>>& pairs) {
        marks_.reserve(pairs.size());
        for (const auto& pair : pairs)
            marks_.push_back(CMeasureMarks::Of(*pair.second));
    }

    // The pair's measure takes back what it held.
    void HandOver(const std::vector<std::pair<CMidiMeasure*, CMeasure*>>& pairs,
                  COperationRecorder& recorder) const {
        for (size_t i = 0; i < pairs.size() && i < marks_.size(); ++i) {
            pairs[i].second->CopyEventPropertiesFrom(recorder, marks_[i]);
            pairs[i].second->CopyVoiceBeamsFrom(recorder, marks_[i]);
        }
    }

private:
    std::vector<CMeasureMarks> marks_;
};

// The tuplets that begin in the measure and hold notes or rests.
std::vector<CTupletChunkData*> BracketedTuplets(const CMeasure& measure) {
    std::vector<CTupletChunkData*> out;
    for (const auto& chunk : measure.Chunks())
        if (chunk->GetTag() == kTagTupletBegin)
            if (auto* tuplet =
                    dynamic_cast<CTupletChunkData*>(static_cast<CLongChunkEnd*>(chunk.get())->GetData());
                tuplet && !tuplet->Members().empty() &&
                std::find(out.begin(), out.end(), tuplet) == out.end())
                out.push_back(tuplet);
    return out;
}

class Converter {
public:
    Converter(CMidi& source, CScore& score, const Midi2ScoreOptions& options,
              const MidiToScoreProgress& progress)
        : source_(source), score_(score), options_(options), progress_(progress) {}

    bool Run(COperationRecorder& recorder) {
        total_ = 0;
        for (int32_t p = 0; p < source_.GetPartCount(); ++p)
            if (CMidiPart* part = source_.GetPart(p))
                if (CMidiTrack* track = part->GetFirstTrack())
                    total_ += int64_t(part->GetTrackCount()) * std::max(track->GetMeasureCount(), 1);
        for (int32_t p = 0; p < source_.GetPartCount(); ++p) {
            CMidiPart* midiPart = source_.GetPart(p);
            CPart* part = score_.InsertPartWithUndo(recorder, score_.GetPartCount());
            if (!midiPart || !part || !ConvertPart(*midiPart, *part, recorder))
                return false;
            if (options_.measuresPerSystemIndex > 0) {
                // These paginations only make the lines: the score's pagination at the end lays the spans
                // out along them once.
                const CDeferredSpanLayout deferred;
                part->Repaginate();
                part->SetSystemsPerLine(recorder, 0, std::numeric_limits<int>::max(),
                                        options_.measuresPerSystemIndex);
            }
        }
        return true;
    }

private:
    bool Step() {
        ++done_;
        return !progress_ || progress_(done_, std::max(total_, done_));
    }

    bool ConvertPart(CMidiPart& midiPart, CPart& part, COperationRecorder& recorder) {
        CSystemManager* m = part.GetSystemManager();
        if (!m || m->GetSystemCount() == 0 || m->GetStaffCount() == 0)
            return false;
        // Columns first, then the staves that fill them. A new column starts as a share of the first one's
        // line, so that the lines hold whole columns before they are spread.
        const int32_t lineWidth = m->GetSystem(0)->GetWidth();
        const int32_t share =
            std::max(lineWidth / (options_.measuresPerSystemIndex > 0 ? options_.measuresPerSystemIndex
                                                                      : kAutoPerLine),
                     1);
        for (int32_t i = 0; i < midiPart.GetSystemCount(); ++i) {
            CSystem* system =
                i == 0 ? m->GetSystem(0) : m->InsertSystem(recorder, m->GetSystemCount(), kSingleBarline);
            if (!system)
                return false;
            system->SetFavSysParam(recorder, 1, i == 0 ? kFirstSystemIndent : kOtherSystemIndent);
            system->SetFavSysParam(recorder, 3, kSystemBelow);
            system->Resize(recorder, share);
            system->SetFavSysParam(recorder, 0, kSystemSpacing);
            SetupSystem(*midiPart.GetSystem(i), *system, recorder, i == 0);
        }
        if (CSystem* last = m->GetLastSystem())
            if (CBarlineChunk* barline = last->GetEndBarline())
                barline->SetParamWithUndo(recorder, 0, kFinalBarline);

        int staffIndex = 0;
        for (int32_t t = 0; t < midiPart.GetTrackCount(); ++t) {
            CMidiTrack* track = midiPart.GetTrack(t);
            if (!track || track->IsTempoTrack())
                continue;
            CStaff* staff =
                staffIndex == 0 ? m->GetStaff(0) : m->InsertStaff(recorder, 0, m->GetStaffCount());
            if (!staff || !ConvertTrack(*track, *staff, staffIndex, part, recorder))
                return false;
            ++staffIndex;
            DropFinishedOperations(recorder);
        }
        AddTempoMarks(midiPart, *m, recorder);
        m->LinkTimeSignatures();
        // The key signatures linked before the clefs: the clefs' pass then gives every event its tables
        // once, with both in place.
        m->LinkAllKeySignatures();
        return true;
    }

    // A step without a history keeps its operations only to take them back, which the conversion never
    // does: a staff's operations go once its ties are made, so that their memory serves the next staff.
    static void DropFinishedOperations(COperationRecorder& recorder) {
        if (recorder.HasHistory() || recorder.GetNesting() != 1)
            return;
        recorder.End();
        recorder.Begin(0);
    }

    void SetupSystem(CMidiSystem& column, CSystem& system, COperationRecorder& recorder, bool first) {
        system.SetTimeSignature(recorder, column.GetNumerator(), column.GetDenominator());
        if (!first)
            return;
        if (const auto* tempo =
                dynamic_cast<const CMidiTempo*>(source_.FindTempoEvent(column.GetStartTick() + 1)))
            score_.SetDefaultTempo(recorder, kQuarterCode, 0, tempo->GetBpm());
    }

    // The staff's name and instrument from the track's first instrument and the score's templates; returns
    // the key offset the template transposes by (0 without one).
    int32_t SetInstrument(const CMidiTrack& track, CStaff& staff, COperationRecorder& recorder) {
        const CMidiInstrument* instrument = track.GetInitialInstrument();
        std::string name = track.GetName();
        if (name.empty() && instrument)
            name = instrument->GetDisplayName();
        if (!instrument) {
            if (!name.empty())
                staff.SetNameAndAbbreviation(recorder, name, name);
            return 0;
        }
        const bool drums = instrument->GetChannel() == kDrumChannel;
        const int program = instrument->GetProgram();
        if (drums)
            for (int v = 0; v < kVoices; ++v) {
                CStaffVoiceInstrument settings = staff.GetVoiceInstrument(v);
                settings.channel = uint8_t(kDrumChannel);
                settings.channelLock = true;
                recorder.Execute(std::make_unique<COpStaffVoiceSettings>(&staff, v, settings));
            }
        const int row = FindTemplate(score_.InstrumentTemplates(), track.GetName(), program, drums);
        if (row >= 0) {
            staff.SetTemplate(recorder, row);
            return score_.InstrumentTemplates().At(row).transposition;
        }
        if (!name.empty())
            staff.SetNameAndAbbreviation(recorder, name, name);
        for (int v = 0; v < kVoices; ++v)
            staff.SetVoiceInstrument(recorder, v, program);
        return 0;
    }

    // The template of the track's name and program, else the first of its program. On the percussion
    // channel a program chooses a drum kit, not an instrument, so only percussion templates count there
    // (and only the others elsewhere): a drum track never turns into a piano staff.
    static int FindTemplate(const CInstrumentTemplateTable& table, const std::string& name, int program,
                            bool drums) {
        auto fits = [&](int i) {
            return table.At(i).program == program && (table.At(i).percussion != 0) == drums;
        };
        for (int i = 0; i < table.Count(); ++i)
            if (fits(i) && !name.empty() && table.At(i).Name() == name)
                return i;
        for (int i = 0; i < table.Count(); ++i)
            if (fits(i))
                return i;
        return -1;
    }

    bool ConvertTrack(CMidiTrack& track, CStaff& staff, int staffIndex, CPart& part,
                      COperationRecorder& recorder) {
        CSystemManager* m = part.GetSystemManager();
        const TrackSurvey survey = SurveyTrack(track);
        // Separating a file's tracks by channel moves the track-name events without the names.
        if (track.GetName().empty() && survey.named)
            track.RefreshNameFromEvent();
        const int32_t keyOffset = SetInstrument(track, staff, recorder);

        const bool treble =
            survey.noteOns > 0 && double(survey.pitchSum) / survey.noteOns >= kTrebleMeanPitch;
        m->CreateMissingMeasures(staffIndex, recorder);
        if (CMeasure* first = staff.GetMeasure(0))
            first->EnsureStartClefWithUndo(recorder,
                                           treble ? CClefChunk::kTrebleType : CClefChunk::kBassType);
        staff.RelinkClefs();

        // Each measure gets its voices just before the one before it is written (which may hand a note
        // sounding on over the barline its voice), rather than in a walk of its own over the whole track:
        // the measure is then still at hand when it is written.
        CVoiceAssigner voices(options_.maxVoicesIndex);
        int32_t voiced = 0;
        auto voiceThrough = [&](int32_t last) {
            for (; voiced <= last && voiced < track.GetMeasureCount(); ++voiced)
                if (CMidiMeasure* next = track.GetMeasureAt(voiced))
                    voices.Assign(*next);
        };
        voiceThrough(0);

        const CMidiTrack* firstTrack = track.GetPart() ? track.GetPart()->GetFirstTrack() : nullptr;
        KeyFollower keys;
        std::optional<int32_t> writtenKey;
        TrackTies ties;
        bool anyShown = false;
        for (int32_t i = 0; i < track.GetMeasureCount() && i < staff.GetMeasureCount(); ++i) {
            CMidiMeasure* midiMeasure = track.GetMeasureAt(i);
            CMeasure* measure = staff.GetMeasure(i);
            if (!midiMeasure || !measure)
                continue;
            const std::optional<int32_t> key =
                keys.At(*midiMeasure, firstTrack ? firstTrack->GetMeasureAt(i) : nullptr);
            if (key && key != writtenKey) {
                ApplyKeySignature(recorder, *measure, keyOffset, *key);
                writtenKey = key;
            }
            voiceThrough(i + 1);
            // The staff is written in order: nothing stands after this measure yet.
            const CLastWrittenMeasure last(measure);
            anyShown |= ConvertMeasure(*midiMeasure, *measure, recorder, true, keyOffset, &ties);
            if (!Step()) {
                voiceThrough(track.GetMeasureCount());
                return false;
            }
        }
        voiceThrough(track.GetMeasureCount());
        ties.Resolve(recorder);
        if (anyShown)
            staff.ShowAllMeasures(recorder);
        return true;
    }

public:
    // Returns whether the measure received notes.
    static bool ConvertMeasure(CMidiMeasure& midiMeasure, CMeasure& measure, COperationRecorder& recorder,
                               bool refresh, int32_t keyOffset, TrackTies* ties) {
        midiMeasure.SortEventsByAltTime();
        std::array<std::vector<CMidiTrackEvent*>, kVoices> ownLists;
        std::array<std::vector<CMidiTrackEvent*>, kVoices>& lists = ties ? ties->lists : ownLists;
        for (std::vector<CMidiTrackEvent*>& list : lists)
            list.clear();
        bool hasNotes = false;
        const int64_t length = midiMeasure.GetLengthTicks();
        for (const auto& owned : midiMeasure.GetEvents()) {
            CMidiTrackEvent* e = owned.get();
            if (e->GetStatus() == kStatusNoteOn) {
                auto* note = static_cast<CMidiNote*>(e);
                const int32_t v = note->GetVoice();
                if (e->GetGroup() || v < 0 || v >= kVoices)
                    continue;
                lists[size_t(v)].push_back(e);
                hasNotes = true;
                if (!ties)
                    continue;
                if (CMidiNote* previous = note->GetTiePrevious();
                    previous && ties->outsideOnly && !ties->listed.count(previous->GetMeasure()))
                    ties->Add(previous, note);
                if (CMidiNote* next = note->GetTieNext()) {
                    ties->Add(note, next);
                } else if (!note->GetEndEvent() &&
                           int64_t(note->GetAltTime()) + note->GetAltDuration() == length) {
                    // Sounding on over the barline without a chain: the same pitch at the next measure's
                    // start continues it in this voice.
                    if (CMidiMeasure* following = midiMeasure.GetNext())
                        if (CMidiNote* found = following->FindNote(0, note->GetPitch())) {
                            found->SetVoice(v);
                            ties->Add(note, found);
                        }
                }
            } else if (e->GetStatus() == kStatusNoteOff && e->IsEndEvent()) {
                const auto* end = static_cast<const CMidiDurationEndEvent*>(e);
                const CMidiNote* owner = end->GetOwnerNote();
                const int32_t v = owner ? owner->GetVoice() : -1;
                if (owner && !owner->GetGroup() && v >= 0 && v < kVoices)
                    lists[size_t(v)].push_back(e);
            } else if (e->GetStatus() == kStatusMeta) {
                lists[0].push_back(e);
            }
        }
        midiMeasure.CollectUsedVoices();
        transcribe::WrittenNotes local;
        transcribe::WrittenNotes& written = ties ? ties->written : local;
        const transcribe::NoteSet* kept = ties ? ties->Kept() : nullptr;
        bool any = false;
        for (int32_t v = 0; v < kVoices; ++v)
            if (midiMeasure.UsesVoice(v)) {
                transcribe::TranscribeVoice(lists[size_t(v)], midiMeasure, measure, recorder, v, keyOffset,
                                            written, kept);
                any = true;
            }
        if (!any)
            transcribe::TranscribeVoice(lists[0], midiMeasure, measure, recorder, 0, keyOffset, written,
                                        kept);
        if (refresh) {
            measure.UpdateVerticalEvents(recorder, false, true);
            measure.FlipOddVoiceStems(recorder);
            measure.AutoBeam(recorder);
        }
        measure.SetShownWithUndo(recorder, hasNotes);
        midiMeasure.SortEvents();
        return hasNotes;
    }

private:
    // A tempo change after the start becomes a tempo mark in the first shown measure of its column.
    void AddTempoMarks(CMidiPart& midiPart, CSystemManager& m, COperationRecorder& recorder) {
        const CMidiTrack* tempoTrack = source_.GetFirstTrack();
        if (!tempoTrack || m.GetStaffCount() == 0)
            return;
        for (int32_t j = 0; j < tempoTrack->GetMeasureCount() && j < m.GetSystemCount(); ++j) {
            const CMidiMeasure* tempoMeasure = tempoTrack->GetMeasureAt(j);
            const CMidiSystem* column = midiPart.GetSystem(j);
            CMeasure* target = m.GetSystem(j)->GetMeasure(0);
            while (target && !target->IsShown())
                target = target->GetMeasureBelow(false);
            if (!tempoMeasure || !column || !target)
                continue;
            const int64_t measureTicks = column->GetMeasureLengthTicks();
            for (const auto& e : tempoMeasure->GetEvents()) {
                const auto* tempo = dynamic_cast<const CMidiTempo*>(e.get());
                // The tempo at the very start is the score's default tempo.
                if (!tempo || measureTicks <= 0 || (j == 0 && tempo->GetTime() == 0))
                    continue;
                const int64_t position = std::clamp<int64_t>(
                    int64_t(tempo->GetTime()) * kMeasureFraction / measureTicks, 0, kMeasureFraction - 1);
                if (CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&recorder, target, int32_t(position),
                                                                    recorder.NextObjectId()))
                    mark->SetTempo(kQuarterCode, 0, tempo->GetBpm(), false);
            }
        }
    }

    CMidi& source_;
    CScore& score_;
    const Midi2ScoreOptions& options_;
    const MidiToScoreProgress& progress_;
    int64_t done_ = 0, total_ = 0;
};

} // namespace

void PrepareMidiForScore(CMidi& model, const Midi2ScoreOptions& options) {
    // Without quantisation both grids are the finest.
    const int32_t startGrid = Midi2ScoreOptions::GridTicks(
        model, options.noQuantisation ? Midi2ScoreOptions::kGrid128th : options.noteOnGrid);
    const int32_t otherGrid = Midi2ScoreOptions::GridTicks(
        model, options.noQuantisation ? Midi2ScoreOptions::kGrid128th : options.durationGrid);
    CNoteSnapper snapper;
    snapper.tuplets = options.tuplets;
    snapper.tolerance = CNoteSnapper::ToleranceFor(std::min(startGrid, otherGrid));
    snapper.mode = std::clamp<int32_t>(options.lengthRule, CNoteSnapper::kShorten, CNoteSnapper::kJustify);
    if (options.noteMode == Midi2ScoreOptions::kNoteOnDuration)
        snapper.SnapAll(&model, startGrid, otherGrid);
    else
        snapper.SnapAllOnOff(&model, startGrid, otherGrid);
    if (options.maxVoicesIndex <= 0)
        snapper.EqualizeChordsAll(&model, true);
    if (!model.GetTracksSeparated())
        model.SeparateTracks(options.byChannel);
}

bool ConvertMidiToScore(CMidi& source, CScore& score, const Midi2ScoreOptions& options,
                        const MidiToScoreProgress& progress) {
    IScoreDocument* document = score.GetDocument();
    COperationRecorder recorder(document, nullptr,
                                document ? document->GetIdCounter() : score.GetIdCounter());
    SetScoreOverride(recorder, &score);
    score.SetTitle({});
    score.SetComposer({});
    recorder.Begin(0);
    bool converted = false;
    {
        // The measures are written one after another: each new chunk times its own measure, and every
        // measure is timed once more below.
        COwnEventTimes ownTimes;
        // A new score has no undo to serve: its notes go in without holding other heads or recording
        // their events.
        const CFreshNotation fresh;
        Converter converter(source, score, options, progress);
        converted = converter.Run(recorder);
    }
    recorder.End();
    // Each converted part linked its key signatures and clefs once written, and the line layout since
    // changes neither; a part left half written is linked here.
    if (!converted)
        score.LinkAllKeySignatures();
    score.ComputeAllEventTimes();
    score.NumberAllMeasures();
    score.Repaginate(nullptr);
    return converted;
}

void ConvertMidiMeasure(CMidiMeasure& midiMeasure, CMeasure& measure, COperationRecorder& recorder,
                        bool refresh, int32_t keyOffset) {
    Converter::ConvertMeasure(midiMeasure, measure, recorder, refresh, keyOffset, nullptr);
}

CNoteChunk* UpdateScoreFromMidi(const std::vector<CMidiMeasure*>& measures, COperationRecorder& recorder,
                                const CMidiNote* follow) {
    std::vector<std::pair<CMidiMeasure*, CMeasure*>> pairs;
    for (CMidiMeasure* m : measures)
        if (auto* measure = m ? dynamic_cast<CMeasure*>(m->GetScoreObject()) : nullptr)
            pairs.emplace_back(m, measure);
    if (pairs.empty())
        return nullptr;
    recorder.Begin(0);
    const bool rendering = ScoreToMidiEnabled();
    SetScoreToMidiEnabled(false);
    TrackTies ties;
    ties.outsideOnly = true;
    for (const auto& [m, measure] : pairs) {
        ties.listed.insert(m);
        // The voices the notes have now stay theirs once their noteheads are gone; recorded notes that
        // have none are given one as a conversion would.
        bool unvoiced = false;
        for (const auto& e : m->GetEvents())
            if (e->GetStatus() == kStatusNoteOn) {
                auto* note = static_cast<CMidiNote*>(e.get());
                note->SetVoice(note->GetVoice());
                unvoiced |= note->GetVoice() < 0;
            }
        m->SortEvents();
        if (unvoiced)
            AssignMeasureVoices(*m, kVoices - 1);
    }
    const std::vector<HeldNote> held = HeldNotes(pairs);
    OldNotation old(pairs);
    // Every listed note lets go of its head before any head goes: a note moved to another listed measure
    // would otherwise go with the head it left.
    for (const auto& [m, measure] : pairs)
        m->UnlinkAllEvents();
    for (const auto& [m, measure] : pairs) {
        const std::vector<CTupletChunkData*> tuplets = BracketedTuplets(*measure);
        measure->DeleteVerticalEventsWithUndo(recorder);
        // A bracket whose notes went goes with them: the new notes get brackets where they are triplets.
        for (CTupletChunkData* tuplet : tuplets)
            if (tuplet->Members().empty())
                tuplet->DeleteWithUndo(&recorder);
    }
    for (const auto& [m, measure] : pairs)
        Converter::ConvertMeasure(*m, *measure, recorder, true, 0, &ties);
    ties.Resolve(recorder);
    const auto followed = follow ? ties.written.find(follow) : ties.written.end();
    CNoteChunk* followedHead = followed != ties.written.end() ? followed->second.first : nullptr;
    ApplyHeldNotes(held, ties.written, recorder);
    old.HandOver(pairs, recorder);
    // The measures play their new notation: the notes go and the score makes them again.
    for (const auto& [m, measure] : pairs) {
        std::vector<CMidiTrackEvent*> notes;
        for (const auto& e : m->GetEvents())
            if (e->GetStatus() == kStatusNoteOn)
                notes.push_back(e.get());
        for (CMidiTrackEvent* note : notes)
            m->RemoveEvent(note, true);
    }
    if (CMidiTrack* track = pairs.front().first->GetTrack())
        track->KeepEndOfTrackAtEnd();
    SetScoreToMidiEnabled(rendering);
    if (IScoreMidiConverter* converter = GetScoreMidiConverter())
        for (const auto& [m, measure] : pairs)
            converter->RebuildMeasure(measure, m);
    if (CStaff* staff = pairs.back().second->GetStaff())
        staff->RebuildSpanSegments();
    recorder.End();
    return followedHead;
}

void UpdateScoreFromMidiTrack(CMidiTrack& track, COperationRecorder& recorder) {
    if (!dynamic_cast<CStaff*>(track.GetScoreObject()))
        return;
    // A measure whose notes all still stand for their noteheads keeps its notation: writing it again would
    // drop what the MIDI side does not hold (articulations, beams, stem directions).
    std::vector<CMidiMeasure*> measures;
    for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
        for (const auto& e : m->GetEvents())
            if (e->GetStatus() == kStatusNoteOn && !e->GetGroup() && !e->GetScoreObject()) {
                measures.push_back(m);
                break;
            }
    UpdateScoreFromMidi(measures, recorder);
}

void UpdateScoreFromMidiPart(CMidiPart& part, COperationRecorder& recorder) {
    if (!part.HasScorePart())
        return;
    for (int32_t t = 0; t < part.GetTrackCount(); ++t)
        UpdateScoreFromMidiTrack(*part.GetTrack(t), recorder);
}

void AddChainMeasures(const CMidiNote& note, std::vector<CMidiMeasure*>& measures) {
    std::sort(measures.begin(), measures.end(), CompareMidiMeasures);
    auto before = [](const CMidiNote* n) {
        return n->GetTiePrevious() ? n->GetTiePrevious() : n->GetPartnerPrevious();
    };
    auto after = [](const CMidiNote* n) { return n->GetTieNext() ? n->GetTieNext() : n->GetPartnerNext(); };
    const CMidiNote* first = &note;
    // A chain is a line; the bound only guards against a link that turns back on itself.
    for (size_t steps = 0; before(first) && before(first) != &note && steps < kChainBound; ++steps)
        first = before(first);
    const CMidiMeasure* previous = nullptr;
    size_t steps = 0;
    for (const CMidiNote* n = first; n && steps < kChainBound; n = after(n), ++steps) {
        CMidiMeasure* m = n->GetMeasure();
        if (!m || m == previous)
            continue;
        previous = m;
        const auto at = std::lower_bound(measures.begin(), measures.end(), m, CompareMidiMeasures);
        if (at == measures.end() || *at != m)
            measures.insert(at, m);
        if (after(n) == first)
            break;
    }
}
