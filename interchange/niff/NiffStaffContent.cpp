// What the chunks of one NIFF staff become: signatures, notes and rests with what hangs on them, markings.
#include "interchange/niff/NiffImport.h"

#include "notation/ArticulationRecord.h"
#include "notation/DurationChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

using namespace niff;

namespace {

constexpr int32_t kNoteHeightBase = 0x88000; // own staff, bottom line
constexpr int kMaxValueCode = 9;
constexpr int kNoVoice = 255;
constexpr int kVoiceCount = 4;
constexpr int kMultiRestShape = 12;
constexpr int kMultiRestBase = 0x80;
constexpr int kBreathShape = 14;
constexpr uint8_t kParenthesisAccidental = 7;
constexpr uint8_t kParenthesised = 0x04;
constexpr uint8_t kLogicalAbove = 1;
constexpr uint8_t kLogicalBelow = 2;
constexpr int kAbove = -1, kBelow = 1;
constexpr int kFermataShape = 8;
constexpr std::string_view kSyllableJoin = "\\-";

int ClefKind(int shape, int octave, int step) {
    switch (shape) {
    case 1:
        return octave == 1 ? 6 : octave == 2 ? 7 : 1;
    case 2:
        return octave == 1 ? 8 : octave == 2 ? 9 : 2;
    case 3:
        return step == 2 ? 3 : step == 4 ? 4 : 5;
    case 4:
        return 10;
    default:
        return 0;
    }
}

uint8_t AccidentalByte(int shape) {
    switch (shape) {
    case 1:
        return 0x30; // double flat
    case 2:
        return 0x20; // flat
    case 3:
        return 0x08; // natural
    case 4:
        return 0x80; // sharp
    case 5:
        return 0xC0; // double sharp
    default:
        return 0;
    }
}

int JumpKind(int code) {
    static const std::map<int, int> kinds = {{1, 6},  {2, 8},  {11, 11}, {12, 3}, {13, 4}, {15, 12},
                                             {16, 7}, {17, 5}, {18, 8},  {19, 9}, {20, 1}, {21, 2}};
    const auto it = kinds.find(code);
    return it == kinds.end() ? -1 : it->second;
}

} // namespace

void CNiffImport::ReadSignatures(int page, int system, int staff, const StaffScale& scale) {
    const int64_t halfHeight = scale.niffHeight / 2;
    for (NiffChunk c = FirstChunk(page, system, staff); c; c = reader_.NextChunk(cursor_, 1)) {
        int h = 0, v = 0;
        const bool placed = OwnPlacement(c, h, v);
        switch (c.Kind()) {
        case kNiffTimeSlice:
            UpdateSlicePosition(c);
            break;
        case kNiffClef: {
            int64_t x = slicePosition_ + h;
            if (!placed)
                x = slicePosition_ == 0 ? halfHeight : slicePosition_ - halfHeight;
            const int kind = ClefKind(c.Byte(0), c.Byte(2), c.SignedByte(1));
            // A clef of a shape we do not know is dropped: guessing one would misread every pitch after it.
            if (kind > 0)
                builder_->AddClef(scale.X(x), kind, Hidden(c));
            break;
        }
        case kNiffKeySig: {
            const int64_t x = slicePosition_ + (placed ? h : halfHeight);
            const int code = c.SignedByte(0);
            if (code >= 0 && code <= 7)
                builder_->AddKeySignature(scale.X(x), CKeySignatureChunk::kSharps, code);
            else if (code > 7)
                builder_->AddKeySignature(scale.X(x), CKeySignatureChunk::kFlats, code - 7);
            break;
        }
        case kNiffTimeSig: {
            const int64_t x = slicePosition_ + (placed ? h : halfHeight);
            const int top = c.Byte(0), bottom = c.Byte(1);
            if (top == 255)
                builder_->AddTimeSignature(scale.X(x), 4, 0);
            else if (top == 254)
                builder_->AddTimeSignature(scale.X(x), 2, 0);
            else
                builder_->AddTimeSignature(scale.X(x), top, bottom);
            break;
        }
        default:
            break;
        }
    }
}

namespace {

// What the notes walk keeps for the stem it reads.
struct StemState {
    bool hidden = false;
    bool up = true;
    int flags = 0;
    int voice = kNoVoice;
    int64_t x = 0;
};

struct TupletRecord {
    int notes = 0;
    int seen = 0;
    int actual = 0;
    int normal = 0;
    bool hidden = false;
};

// Above (-1) or below (1) from tag 22's vertical byte; `fallback` without it.
int Placement(const CNiffRead& reader, NiffChunk c, int fallback) {
    const NiffTag logical = reader.FindTag(c, kTagLogPlace);
    if (logical && logical.Size() >= 2) {
        if (logical.Byte(1) == kLogicalAbove)
            return kAbove;
        if (logical.Byte(1) == kLogicalBelow)
            return kBelow;
    }
    return fallback;
}

void ApplyArticulation(const CNiffRead& reader, NiffChunk c, CDurationChunk* target, CStemChunk* stem) {
    if (!target)
        return;
    const int shape = c.Short(0);
    const bool down = stem && stem->IsStemDown();
    const int placement = Placement(reader, c, shape == kFermataShape || !stem || down ? kAbove : kBelow);
    if (shape == kFermataShape) {
        target->SetFermata(placement);
        return;
    }
    int byte = -1;
    switch (shape) {
    case 1:
        byte = CArticulationRecord::kSoftAccent;
        break;
    case 2:
        byte = CArticulationRecord::kAccent;
        break;
    case 3:
        byte = CArticulationRecord::kTenuto;
        break;
    case 4:
        byte = CArticulationRecord::kStaccato;
        break;
    default:
        return;
    }
    if (!stem)
        return;
    CArticulationRecord record = stem->GetArticulations();
    record.Set(byte, static_cast<uint8_t>(placement));
    stem->SetArticulations(record);
}

void ApplyOrnament(const CNiffRead& reader, NiffChunk c, NiffChunk next, CStemChunk* stem) {
    if (!stem)
        return;
    const int shape = c.Short(0);
    if (reader.FindTag(c, kTagInvisible))
        return;
    const int placement = Placement(reader, c, stem->GetStemHeight() <= 0 ? kAbove : kBelow);
    uint8_t accidental = 0;
    if (next && next.Kind() == kNiffAccidental)
        if (const NiffTag anchor = reader.FindTag(next, kTagAnchorOvr);
            anchor && anchor.Size() >= 4 && GetU32(anchor.Data()) == FourCC("ornm")) {
            const int a = next.Byte(0);
            accidental = a == 2 ? 0x20 : a == 3 ? 0x08 : a == 4 ? 0x80 : 0;
        }
    CArticulationRecord record = stem->GetArticulations();
    switch (shape) {
    case 1:
        record.Set(CArticulationRecord::kMordent, static_cast<uint8_t>(placement));
        if (accidental)
            record.Set(CArticulationRecord::kOrnamentAccidental1, accidental);
        break;
    case 2:
        record.Set(CArticulationRecord::kInvertedMordent, static_cast<uint8_t>(placement));
        if (accidental)
            record.Set(CArticulationRecord::kOrnamentAccidental2, accidental);
        break;
    case 5:
        record.Set(CArticulationRecord::kTurn, static_cast<uint8_t>(placement));
        break;
    default:
        // TODO: trills (shapes 7 and 10) become trill records and trill lines; issue #68 "NIFF import" builds
        // them.
        return;
    }
    stem->SetArticulations(record);
}

} // namespace

CLyricSyllable CNiffImport::LyricSyllable(NiffChunk lyric, int& verse) {
    const bool longLayout = reader_.LongLayout();
    const int32_t offset = longLayout ? lyric.Long(0) : lyric.Short(0);
    // NIFF counts verses from 1; 0 stands for the first as well.
    verse = std::max(lyric.Byte(longLayout ? 4 : 2) - 1, 0);
    std::deque<std::string>& chain = lyricChains_[verse];
    if (offset < 0) {
        if (chain.empty())
            return {};
    } else {
        chain.clear();
        const std::string text = reader_.GetString(offset);
        for (size_t from = 0;;) {
            const size_t join = text.find(kSyllableJoin, from);
            chain.push_back(text.substr(from, join == std::string::npos ? std::string::npos : join - from));
            if (join == std::string::npos)
                break;
            from = join + kSyllableJoin.size();
        }
    }
    std::string text = std::move(chain.front());
    chain.pop_front();
    return CLyricSyllable(std::move(text), chain.empty() ? ' ' : '-', verse);
}

bool CNiffImport::ReadNotes(int page, int system, int staff, const StaffScale& scale, bool gracePass) {
    bool hasGrace = false;
    bool skipping = false;  // the stem or rest read is not imported in this pass, nor what hangs on it
    bool haveStem = false;  // a stem was read whose first note is still to come
    bool firstNote = false; // the next note starts the stem
    bool newSlice = false;
    int objectsInSlice = 0;
    StemState pending;
    CStemChunk* stem = nullptr;
    CDurationChunk* current = nullptr;
    CNoteChunk* head = nullptr;
    CVerticalEventChunk* event = nullptr;
    NiffChunk beam, tremolo, previous;
    std::vector<NiffChunk> articulations, ornaments, slurs;
    std::vector<std::pair<int, CLyricSyllable>> lyrics; // of the time-slice, until its event is made
    std::vector<int> tupletStack;
    std::map<int, TupletRecord> tuplets;

    auto slurAt = [&](NiffChunk c, CStemChunk* s) {
        const NiffTag id = reader_.FindTag(c, kTagID);
        if (!id || id.Size() < 2 || !s)
            return;
        SlurData& slur = slurs_[id.Short(0)];
        int direction = s->GetStemHeight() <= 0 ? -1 : 1;
        if (const NiffTag dir = reader_.FindTag(c, kTagTieDir); dir && dir.Size() >= 1)
            direction = dir.Byte(0) == 1 ? -1 : 1;
        if (reader_.FindTag(c, kTagNumNodes)) {
            slur.first = s;
            slur.direction = direction;
            slur.hidden = Hidden(c);
        } else {
            slur.last = s;
        }
    };

    auto newEvent = [&](int32_t x) {
        event = builder_->AddVerticalEvent(x, gracePass);
        if (event)
            for (const auto& [verse, syllable] : lyrics)
                event->SetSyllable(syllable, verse);
        lyrics.clear();
    };

    for (NiffChunk c = FirstChunk(page, system, staff); c; previous = c, c = reader_.NextChunk(cursor_, 1)) {
        const NiffChunkIndex kind = c.Kind();
        // A lyric before the slice's first stem or rest belongs to the slice, not to a skipped stem.
        const bool sliceLyric = kind == kNiffLyric && newSlice;
        if (skipping && !sliceLyric && kind != kNiffStem && kind != kNiffRest && kind != kNiffTimeSlice)
            continue;
        int h = 0, v = 0;
        OwnPlacement(c, h, v);
        switch (kind) {
        case kNiffTimeSlice:
            UpdateSlicePosition(c);
            newSlice = true;
            objectsInSlice = 0;
            lyrics.clear();
            break;
        case kNiffStem: {
            const bool grace = static_cast<bool>(reader_.FindTag(c, kTagGraceNote));
            hasGrace = hasGrace || grace;
            head = nullptr;
            current = nullptr;
            stem = nullptr;
            if (grace != gracePass) {
                skipping = true;
                haveStem = false;
                break;
            }
            skipping = false;
            beam = tremolo = NiffChunk();
            articulations.clear();
            ornaments.clear();
            slurs.clear();
            haveStem = firstNote = true;
            pending = StemState();
            pending.hidden = Hidden(c);
            if (const NiffTag logical = reader_.FindTag(c, kTagLogPlace); logical && logical.Size() >= 2)
                pending.up = logical.Byte(1) == kLogicalAbove;
            else
                pending.up = objectsInSlice == 0;
            if (const NiffTag flags = reader_.FindTag(c, kTagNumFlags); flags && flags.Size() >= 1)
                pending.flags = flags.Byte(0);
            if (const NiffTag voice = reader_.FindTag(c, kTagVoiceID); voice && voice.Size() >= 2)
                pending.voice = voice.Short(0) % kVoiceCount;
            pending.x = slicePosition_ + h;
            ++objectsInSlice;
            break;
        }
        case kNiffNotehead: {
            if (!haveStem)
                break;
            const int32_t height = kNoteHeightBase + c.SignedByte(1);
            if (!firstNote) {
                head = builder_->AddNote(stem, height);
                break;
            }
            firstNote = false;
            int shape = c.Byte(0);
            if (shape == 0 || shape > 4)
                shape = 4;
            int extra = pending.flags;
            if (beam && (beam.Byte(0) || beam.Byte(1)))
                extra = std::max(beam.Byte(0), beam.Byte(1));
            const int code = std::min(shape + extra, kMaxValueCode);
            const int32_t x = scale.X(pending.x);
            if (newSlice || gracePass || !event)
                newEvent(x);
            newSlice = false;
            const bool beamed = beam && beam.Byte(0) != 0;
            stem = builder_->AddStem(event, pending.voice, code, 0, pending.up, beamed, x);
            current = stem;
            if (!stem) {
                head = nullptr;
                break;
            }
            if (pending.hidden)
                stem->SetHidden(true);
            head = builder_->AddNote(stem, height);
            // Tuplets pushed since the last stem, newest first.
            for (auto it = tupletStack.rbegin(); it != tupletStack.rend(); ++it) {
                const auto found = tuplets.find(*it);
                if (found == tuplets.end())
                    continue;
                if (found->second.seen == 0)
                    builder_->StartTuplet(*it, stem, found->second.normal, found->second.actual);
                else
                    builder_->ExtendTuplet(*it, stem);
            }
            tupletStack.clear();
            for (NiffChunk a : articulations)
                ApplyArticulation(reader_, a, stem, stem);
            for (NiffChunk o : ornaments)
                ApplyOrnament(reader_, o, reader_.NextChunkInFile(o), stem);
            if (tremolo) {
                CArticulationRecord record = stem->GetArticulations();
                record.Set(CArticulationRecord::kTremoloStrokes, tremolo.Byte(0));
                stem->SetArticulations(record);
            }
            for (NiffChunk s : slurs)
                slurAt(s, stem);
            articulations.clear();
            ornaments.clear();
            slurs.clear();
            break;
        }
        case kNiffRest: {
            head = nullptr;
            stem = nullptr;
            haveStem = false;
            if (gracePass) {
                skipping = true;
                current = nullptr;
                break;
            }
            skipping = false;
            const int shape = c.Byte(0);
            int code = 0;
            if (shape == kMultiRestShape) {
                const NiffTag count = reader_.FindTag(c, kTagMultiMeasureRest);
                code = kMultiRestBase + (count && count.Size() >= 2 ? count.Byte(1) : 1);
            } else if (shape >= 1 && shape <= kMaxValueCode) {
                code = shape;
            } else {
                skipping = true;
                current = nullptr;
                break;
            }
            int voice = kNoVoice;
            if (const NiffTag tag = reader_.FindTag(c, kTagVoiceID); tag && tag.Size() >= 2)
                voice = tag.Short(0) % kVoiceCount;
            const int32_t x = scale.X(slicePosition_ + h);
            if (newSlice || !event)
                newEvent(x);
            newSlice = false;
            CRestChunk* rest = builder_->AddRest(event, voice, code, 0, x);
            if (rest && Hidden(c))
                rest->SetHidden(true);
            current = rest;
            ++objectsInSlice;
            break;
        }
        case kNiffBeam:
            if (!Hidden(c))
                beam = c;
            break;
        case kNiffLyric: {
            if (gracePass)
                break;
            int verse = 0;
            const CLyricSyllable syllable = LyricSyllable(c, verse);
            if (syllable.IsEmpty())
                break;
            if (newSlice || !event)
                lyrics.emplace_back(verse, syllable);
            else
                event->SetSyllable(syllable, verse);
            break;
        }
        case kNiffSlur:
            if (firstNote && haveStem)
                slurs.push_back(c);
            else
                slurAt(c, stem);
            break;
        case kNiffTie:
            if (head && reader_.FindTag(c, kTagNumNodes)) {
                int direction = 0;
                if (const NiffTag dir = reader_.FindTag(c, kTagTieDir); dir && dir.Size() >= 1)
                    direction = dir.Byte(0) == 1 ? -1 : 1;
                ties_.push_back({head, direction, Hidden(c)});
            }
            break;
        case kNiffAccidental:
            if (head && !Hidden(c) && !reader_.FindTag(c, kTagAnchorOvr))
                head->SetAccidental(AccidentalByte(c.Byte(0)));
            break;
        case kNiffAugDot:
            if (current && !Hidden(c) && (current != stem || stem->GetNoteHeadCount() <= 1))
                current->SetDots(current->GetParam(CDurationChunk::kParamDots) + 1);
            break;
        case kNiffArticulation:
            if (Hidden(c))
                break;
            if (firstNote && haveStem)
                articulations.push_back(c);
            else
                ApplyArticulation(reader_, c, current, stem);
            break;
        case kNiffOrnament:
            if (firstNote && haveStem)
                ornaments.push_back(c);
            else
                ApplyOrnament(reader_, c, reader_.NextChunkInFile(c), stem);
            break;
        case kNiffTremolo:
            if (!Hidden(c))
                tremolo = c;
            break;
        case kNiffTuplet: {
            const NiffTag id = reader_.FindTag(c, kTagID);
            const NiffTag nodes = reader_.FindTag(c, kTagNumNodes);
            const NiffTag description = reader_.FindTag(c, kTagTupletDes);
            if (id && id.Size() >= 2 && nodes && description) {
                TupletRecord& r = tuplets[id.Short(0)];
                r = TupletRecord();
                r.notes = nodes.Byte(1);
                r.actual = description.Byte(1);
                r.normal = description.Byte(5);
                r.hidden = Hidden(c);
                tupletStack.push_back(id.Short(0));
            } else if (id && id.Size() >= 2) {
                const auto it = tuplets.find(id.Short(0));
                if (it != tuplets.end() && ++it->second.seen < it->second.notes)
                    tupletStack.push_back(id.Short(0));
            } else if (description) {
                // A tuplet of one note, under an ID no file can give.
                constexpr int kOneNoteTuplet = -1;
                tuplets[kOneNoteTuplet] = {1, 0, description.Byte(1), description.Byte(5), Hidden(c)};
                tupletStack.push_back(kOneNoteTuplet);
            }
            break;
        }
        case kNiffParenthesis:
            if (head && !Hidden(c) && c.Byte(0) == kParenthesisAccidental && previous &&
                previous.Kind() == kNiffAccidental)
                head->SetAccidental(static_cast<uint8_t>(head->GetAccidental() + kParenthesised));
            break;
        default:
            break;
        }
    }
    return hasGrace;
}

void CNiffImport::ReadMarkings(int page, int system, int staff, const StaffScale& scale) {
    static constexpr std::array<int, 10> kDynamicKinds = {13, 3, 4, 5, 6, 7, 8, 9, 10, 14};
    for (NiffChunk c = FirstChunk(page, system, staff); c; c = reader_.NextChunk(cursor_, 1)) {
        int h = 0, v = 0;
        const bool placed = OwnPlacement(c, h, v);
        const int32_t x = scale.X(slicePosition_ + h);
        switch (c.Kind()) {
        case kNiffTimeSlice:
            UpdateSlicePosition(c);
            break;
        case kNiffRest:
            if (c.Byte(0) == kBreathShape && placed)
                builder_->AddBreath(x, Hidden(c));
            break;
        case kNiffRepeatSign: {
            const int code = c.Short(0);
            if (code == 7)
                builder_->MarkRepeatLastMeasure(x);
            else if (const int jump = JumpKind(code); jump >= 0)
                builder_->AddJump(x, jump);
            break;
        }
        case kNiffDynamic: {
            const int code = c.Byte(0);
            if (code >= 1 && code <= 10)
                builder_->AddDynamic(x, kDynamicKinds[static_cast<size_t>(code - 1)], Hidden(c));
            // TODO: codes 16 to 19 become crescendo (kind 1) and diminuendo (kind 2) lines to the measure's
            // end; issue #68 "NIFF import" builds them.
            break;
        }
        case kNiffPedalPiano:
            if (c.Byte(0) == 1 || c.Byte(0) == 2)
                builder_->AddPedal(x, c.Byte(0) == 1 ? 1 : 0, Hidden(c));
            break;
        default:
            // TODO: 'hrpn' hairpins, 'fing' rehearsal marks, 'chrd' chord symbols, 'tmpo' tempo words,
            // accelerando lines and metronome marks, 'octv' octave lines and 'gtgr' guitar grids; issue #68
            // "NIFF import".
            break;
        }
    }
}
