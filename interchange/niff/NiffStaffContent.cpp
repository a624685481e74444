// What the chunks of one NIFF staff become: signatures, notes and rests with what hangs on them, markings.
#include "interchange/niff/NiffImport.h"

#include "notation/ArticulationRecord.h"
#include "notation/DurationChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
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
constexpr int kTrillShape = 7, kTrillLineShape = 10;
constexpr std::string_view kSyllableJoin = "\\-";

// The octave counts for shapes 1 and 2 and the staff step for shape 3, where steps 2 and 4 have
// kinds of their own and the others share 5. 0 means unknown, which ReadSignatures drops.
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

// Bit 0x04 is free in all these values, so ReadNotes can add kParenthesised on top: a flat in
// parentheses is 0x20 + 0x04 = 0x24.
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

// Walks the staff on its own, separately from ReadNotes and ReadMarkings. Time-slices move
// slicePosition_, and the signatures that follow are measured from it, so the chunks must be taken
// in file order.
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
            // A clef without a place of its own stands half a staff height into the line at
            // position 0, but before the slice elsewhere, ahead of the notes it governs. With a
            // staff height of 400, a slice at 1000 puts it at 800.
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
            // Codes 1 to 7 count sharps and those from 8 on count flats, so 10 is three flats. 0
            // is a signature without signs; negative codes make nothing.
            if (code >= 0 && code <= 7)
                builder_->AddKeySignature(scale.X(x), CKeySignatureChunk::kSharps, code);
            else if (code > 7)
                builder_->AddKeySignature(scale.X(x), CKeySignatureChunk::kFlats, code - 7);
            break;
        }
        case kNiffTimeSig: {
            const int64_t x = slicePosition_ + (placed ? h : halfHeight);
            const int top = c.Byte(0), bottom = c.Byte(1);
            // These two tops stand for a time sign instead of a fraction; the bottom of 0, no real
            // denominator, tells the sign from a signature written in figures.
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

// A tuplet puts `actual` notes in the time of `normal`: a triplet has 3 and 2. The member chunks
// after the opening one are counted in `seen`, which is compared with `notes` to know when the
// tuplet is full.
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

// Fermatas fit a stem or a rest; the other marks need a stem, and unlisted shapes are dropped.
// Unless the file says otherwise, a mark goes to the notehead side: above for a stem that points
// down, below for one that points up. Fermatas and marks without a stem default to above.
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

bool AnchoredOn(const CNiffRead& reader, NiffChunk c, uint32_t type) {
    const NiffTag anchor = reader.FindTag(c, kTagAnchorOvr);
    return anchor && anchor.Size() >= 4 && GetU32(anchor.Data()) == type;
}

// The accidental of an ornament: the 'acdl' right after it, anchored on it.
uint8_t OrnamentAccidental(const CNiffRead& reader, NiffChunk next) {
    if (!next || next.Kind() != kNiffAccidental || !AnchoredOn(reader, next, FourCC("ornm")))
        return 0;
    const int a = next.Byte(0);
    return a == 2 ? 0x20 : a == 3 ? 0x08 : a == 4 ? 0x80 : 0;
}

bool IsTrill(NiffChunk ornament) {
    return ornament.Short(0) == kTrillShape || ornament.Short(0) == kTrillLineShape;
}

// Hidden ornaments and shapes other than 1, 2 and 5 leave the stem as it was. The two mordents
// keep their accidentals in separate slots, so one stem can carry both; a turn takes none.
void ApplyOrnament(const CNiffRead& reader, NiffChunk c, NiffChunk next, CStemChunk* stem) {
    if (!stem)
        return;
    const int shape = c.Short(0);
    if (reader.FindTag(c, kTagInvisible))
        return;
    const int placement = Placement(reader, c, stem->GetStemHeight() <= 0 ? kAbove : kBelow);
    const uint8_t accidental = OrnamentAccidental(reader, next);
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
        return;
    }
    stem->SetArticulations(record);
}

} // namespace

// A string may hold several syllables: "A\-ma\-zing" is split at the joins and kept as the verse's
// chain. This call returns "A" with '-', and later lyrics with a negative offset take "ma" with
// '-' and "zing" with ' '. The chain outlives the call, so lyrics must be read in file order and
// once.
CLyricSyllable CNiffImport::LyricSyllable(NiffChunk lyric, int& verse) {
    // The text offset takes four bytes in the long layout and two in the short, which moves the
    // verse byte behind it from 2 to 4.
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

// Reads the staff for one pass: ordinary stems and rests, or grace stems alone. A stem chunk makes
// nothing yet; it fills `pending`, marks that come before its first notehead are held, and that
// notehead makes the stem, because the value depends on head shape, flags and beams together.
// Returns whether a grace stem was met, in either pass, so the caller can tell if a grace pass has
// work.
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

    // Entries live in slurs_ by ID, so the two ends may come in either order and in different
    // passes. A chunk with a node count is the start and settles direction and visibility; the
    // other end sets `last` alone. Without a direction tag the slur goes above when the stem
    // height is 0 or less.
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

    // Uses `stem` and `pending` as they are at the call, so a held ornament must wait until its
    // stem exists. The chunk after it is looked up from the ornament itself, where its accidental
    // would be.
    auto ornament = [&](NiffChunk c) {
        if (!stem)
            return;
        if (IsTrill(c))
            RecordTrill(c, reader_.NextChunkInFile(c), pending.x, scale);
        else
            ApplyOrnament(reader_, c, reader_.NextChunkInFile(c), stem);
    };

    // Syllables read since the time-slice began move to the event. They are cleared even if no
    // event could be made, so they cannot slip to a later one.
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
        // Skipping lasts until a stem or rest this pass accepts. Time-slices still get through,
        // because slicePosition_ has to stay right for the stems that follow.
        if (skipping && !sliceLyric && kind != kNiffStem && kind != kNiffRest && kind != kNiffTimeSlice)
            continue;
        int h = 0, v = 0;
        OwnPlacement(c, h, v);
        switch (kind) {
        case kNiffTimeSlice:
            UpdateSlicePosition(c);
            // In the ordinary pass the next note or rest makes a new event, and those after it in
            // the slice share that event.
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
            // Beam, tremolo and held marks belong to one stem; without the reset they would carry
            // over to the next.
            beam = tremolo = NiffChunk();
            articulations.clear();
            ornaments.clear();
            slurs.clear();
            haveStem = firstNote = true;
            pending = StemState();
            pending.hidden = Hidden(c);
            // Without a logical place, the first object of the slice points up and later ones
            // down, the usual reading of two voices on one staff.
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
            // Flags and beams both shorten the value, and beams win when there are any. A head of
            // shape 4 with one beam on one side and two on the other gives 4 + 2 = 6, a sixteenth;
            // the result stops at kMaxValueCode.
            int extra = pending.flags;
            if (beam && (beam.Byte(0) || beam.Byte(1)))
                extra = std::max(beam.Byte(0), beam.Byte(1));
            const int code = std::min(shape + extra, kMaxValueCode);
            const int32_t x = scale.X(pending.x);
            // A grace stem gets an event of its own each time, while ordinary stems of one slice
            // stand on a common event.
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
                // The count is still 0 at the chunk that opened the tuplet, so this stem starts
                // it; a later member extends it.
                if (found->second.seen == 0)
                    builder_->StartTuplet(*it, stem, found->second.normal, found->second.actual);
                else
                    builder_->ExtendTuplet(*it, stem);
            }
            tupletStack.clear();
            for (NiffChunk a : articulations)
                ApplyArticulation(reader_, a, stem, stem);
            for (NiffChunk o : ornaments)
                ornament(o);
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
            // Rests belong to the ordinary pass; the grace pass skips them with what hangs on
            // them.
            if (gracePass) {
                skipping = true;
                current = nullptr;
                break;
            }
            skipping = false;
            const int shape = c.Byte(0);
            int code = 0;
            // The count sits on top of kMultiRestBase: 12 measures give 0x80 + 12 = 0x8C, and a
            // missing count is taken as 1.
            if (shape == kMultiRestShape) {
                const NiffTag count = reader_.FindTag(c, kTagMultiMeasureRest);
                code = kMultiRestBase + (count && count.Size() >= 2 ? count.Byte(1) : 1);
            } else if (shape >= 1 && shape <= kMaxValueCode) {
                code = shape;
            } else {
                // Other shapes are not rests with a value. Shape 14, the breath, is among them;
                // ReadMarkings makes that one.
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
            // A hidden beam is ignored, so the flags give the stem's value.
            if (!Hidden(c))
                beam = c;
            break;
        case kNiffLyric: {
            // Reading a syllable uses up its chain, so lyrics are read in the ordinary pass alone;
            // doing it again in the grace pass would shift the syllables.
            if (gracePass)
                break;
            int verse = 0;
            const CLyricSyllable syllable = LyricSyllable(c, verse);
            if (syllable.IsEmpty())
                break;
            // Before the slice's first stem or rest, `event` is still the one of an earlier slice,
            // so the syllable waits for newEvent.
            if (newSlice || !event)
                lyrics.emplace_back(verse, syllable);
            else
                event->SetSyllable(syllable, verse);
            break;
        }
        case kNiffSlur:
            // Between a stem chunk and its first notehead there is no stem object yet; the slur
            // waits until the notehead makes it. Articulations and ornaments are held in the same
            // way.
            if (firstNote && haveStem)
                slurs.push_back(c);
            else
                slurAt(c, stem);
            break;
        case kNiffTie:
            // The node count marks the start of a tie; the end chunk adds nothing. The head is
            // kept in ties_, with direction 0 when the file gives none.
            if (head && reader_.FindTag(c, kTagNumNodes)) {
                int direction = 0;
                if (const NiffTag dir = reader_.FindTag(c, kTagTieDir); dir && dir.Size() >= 1)
                    direction = dir.Byte(0) == 1 ? -1 : 1;
                ties_.push_back({head, direction, Hidden(c)});
            }
            break;
        case kNiffAccidental:
            // An accidental with an anchor belongs to something other than the notehead; one
            // anchored on an ornament is read by OrnamentAccidental.
            if (head && !Hidden(c) && !reader_.FindTag(c, kTagAnchorOvr))
                head->SetAccidental(AccidentalByte(c.Byte(0)));
            break;
        case kNiffAugDot:
            // A dotted chord may bring a dot for each head, but dots are counted for the whole
            // stem, so they are taken while it has at most one head. Three dotted heads then give
            // one dot, not three. Rests have no such limit.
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
                ornament(c);
            break;
        case kNiffTremolo:
            if (!Hidden(c))
                tremolo = c;
            break;
        case kNiffTuplet: {
            const NiffTag id = reader_.FindTag(c, kTagID);
            const NiffTag nodes = reader_.FindTag(c, kTagNumNodes);
            const NiffTag description = reader_.FindTag(c, kTagTupletDes);
            // The chunk comes in three forms: ID, node count and description open a tuplet; an ID
            // without both of the others adds a member; a description without an ID is a tuplet of
            // one note. IDs pushed here take effect at the next notehead that starts a stem.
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
                // Pushing stops once the announced nodes are used up: with 3, the opening chunk
                // and two members count (seen 1 and 2), and a third member fails the test at 3 <
                // 3.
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
            // The parenthesis must directly follow the accidental. A second one has the first as
            // its previous chunk, so the bit is added once and does not carry into the bits above
            // it.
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

// A trill chunk is one of three things. A node count marks a start, complete if it has a width and
// otherwise waiting in trills_ for its end by ID. Neither node count nor ID is a sign over one
// note, with its end equal to its start. An ID without a node count is the end of an earlier
// start. The position x is the stem's, in NIFF units.
void CNiffImport::RecordTrill(NiffChunk ornament, NiffChunk next, int64_t x, const StaffScale& scale) {
    TrillData trill;
    trill.start = scale.X(x);
    trill.accidental = OrnamentAccidental(reader_, next);
    trill.hidden = Hidden(ornament);
    if (const NiffTag id = reader_.FindTag(ornament, kTagID); id && id.Size() >= 2)
        trill.id = id.Short(0);
    const NiffTag width = reader_.FindTag(ornament, kTagWidth);
    if (reader_.FindTag(ornament, kTagNumNodes)) {
        if (width && width.Size() >= 2) {
            trill.end = scale.X(x + width.Short(0));
            trill.ended = true;
        } else if (trill.id < 0) {
            return;
        }
        trills_.push_back(trill);
        return;
    }
    if (trill.id < 0) {
        // A trill sign over one note.
        trill.end = trill.start;
        trill.ended = true;
        trills_.push_back(trill);
        return;
    }
    // The end of a trill line ends its start record at this stem. A start that gave its width was ended
    // already: a second trill would double it, so the end only moves on to this stem when it is further.
    const auto first =
        std::find_if(trills_.begin(), trills_.end(), [&](const TrillData& t) { return t.id == trill.id; });
    if (first == trills_.end())
        return;
    // A start whose width reached 1500 keeps that when this stem is at 1300 and moves to 1800 when
    // the stem is there.
    first->end = first->ended ? std::max(first->end, trill.start) : trill.start;
    first->ended = true;
}

namespace {

// The notes are 1 to 7 for C to B, with kSharp or kFlat set for a sign; 0 means no note.
struct ChordName {
    uint8_t root = 0;
    uint8_t bass = 0;
    std::string quality, extension, alteration;
};

std::string Trimmed(std::string_view text) {
    const size_t from = text.find_first_not_of(' ');
    if (from == std::string_view::npos)
        return {};
    return std::string(text.substr(from, text.find_last_not_of(' ') - from + 1));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// A note letter with its sign at the front of `text`, taken off it; 0 when the text starts otherwise.
uint8_t TakeNote(std::string& text) {
    // "C#m7" gives 1 with kSharp and leaves "m7" in the text. Lower-case letters are taken too.
    static constexpr std::string_view kLetters = "CDEFGAB";
    if (text.empty())
        return 0;
    const size_t letter = kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (letter == std::string_view::npos)
        return 0;
    uint8_t note = static_cast<uint8_t>(letter + 1);
    size_t used = 1;
    if (text.size() > 1 && text[1] == '#') {
        note |= CGuitarChordData::kSharp;
        ++used;
    } else if (text.size() > 1 && text[1] == 'b') {
        note |= CGuitarChordData::kFlat;
        ++used;
    }
    text.erase(0, used);
    return note;
}

// A chord name as NIFF writes it ("C#m7/G", '@' for a flat sign).
ChordName ParseChordName(std::string_view written) {
    // "C#m7/G" yields root C sharp, quality "m", extension "7", no alteration and bass G. The
    // parts are cut off the front in turn, so their order is fixed.
    std::string text = Trimmed(written);
    std::replace(text.begin(), text.end(), '@', 'b');
    ChordName name;
    name.root = TakeNote(text);
    // The first match wins, so longer spellings come before their own beginnings: with "m" in
    // front, "maj7" would leave "aj7" behind.
    for (std::string_view quality : {"maj", "ma", "min", "mi", "m", "dim", "aug"})
        if (StartsWithNoCase(text, quality)) {
            name.quality = text.substr(0, quality.size());
            text.erase(0, quality.size());
            break;
        }
    // Digits after the quality form the extension. "sus" takes their place, so "sus4" gives the
    // extension "sus" and the alteration "4".
    size_t digits = 0;
    if (StartsWithNoCase(text, "sus"))
        digits = 3;
    else
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
    name.extension = text.substr(0, digits);
    text.erase(0, digits);
    const size_t slash = text.find('/');
    name.alteration = text.substr(0, slash);
    if (slash != std::string::npos) {
        std::string bass = text.substr(slash + 1);
        name.bass = TakeNote(bass);
    }
    return name;
}

// Tempo words by kind from 1, and the words of accelerando lines with their line kinds.
constexpr std::array<std::string_view, 9> kTempoWords = {
    "Lento", "Largo", "Adagio", "Andante", "Allegro", "Allegretto", "Presto", "Prestissimo", "a tempo"};
constexpr std::array<std::pair<std::string_view, int>, 5> kTempoChangeWords = {
    {{"Rit.", 9}, {"Ritenuto", 9}, {"Accel.", 3}, {"Accelerando", 3}, {"Decel.", 4}}};
constexpr int kSlowestTempo = 30, kFastestTempo = 200;

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

} // namespace

// A text takes precedence: a known word becomes a tempo symbol or an accelerando line, and an
// unknown one drops the whole chunk, numbers included. Beat and rate are read when the text offset
// is negative.
void CNiffImport::ReadTempo(NiffChunk tempo, int32_t x) {
    const bool longLayout = reader_.LongLayout();
    const uint32_t s = longLayout ? 4 : 2;
    const int32_t text = longLayout ? tempo.Long(0) : tempo.Short(0);
    const bool hidden = Hidden(tempo);
    if (text >= 0) {
        const std::string word = Trimmed(reader_.GetString(text));
        for (size_t k = 0; k < kTempoWords.size(); ++k)
            if (EqualNoCase(word, kTempoWords[k])) {
                builder_->AddTempoSymbol(x, static_cast<int>(k) + 1, hidden);
                return;
            }
        for (const auto& [change, kind] : kTempoChangeWords)
            if (EqualNoCase(word, change)) {
                builder_->AddAccelerando(x, kind, hidden);
                return;
            }
        return;
    }
    const int numerator = tempo.Short(s), denominator = tempo.Short(s + 2), perMinute = tempo.Short(s + 4);
    if (perMinute < kSlowestTempo || perMinute > kFastestTempo)
        return;
    int beat = 0;
    bool dotted = false;
    // Value codes as for stems: 5 an eighth, 4 a quarter, 3 a half; 3/8 becomes a dotted quarter.
    // Other beats make no mark.
    if (numerator == 1 && denominator == 8)
        beat = 5;
    else if (numerator == 1 && denominator == 4)
        beat = 4;
    else if (numerator == 1 && denominator == 2)
        beat = 3;
    else if (numerator == 3 && denominator == 8)
        beat = 4, dotted = true;
    else
        return;
    builder_->AddTempoMark(x, beat, dotted, perMinute, hidden);
}

CGuitarChordChunk* CNiffImport::ReadGuitarGrid(NiffChunk grid, int32_t x) {
    CGuitarChordChunk* chord = builder_->AddGuitarChord(x, Hidden(grid));
    if (!chord)
        return nullptr;
    const int frets = grid.Byte(0), strings = grid.Byte(1);
    const std::string text = reader_.GetString(reader_.LongLayout() ? grid.Long(2) : grid.Short(2));
    CGuitarChordData& data = chord->Chord();
    // Frets in the low four bits, strings above them; sixteen strings and more wrap to none.
    data.grid = static_cast<uint8_t>(frets + 16 * std::min(strings, CGuitarChordData::kMaxStrings));
    const size_t count = std::min(
        {static_cast<size_t>(strings), text.size(), static_cast<size_t>(CGuitarChordData::kMaxStrings)});
    for (size_t k = 0; k < count; ++k) {
        const char c = text[k];
        // '0' an unplayed string, '9' an open one, '1' to '8' the fret.
        data.strings[k] = c == '0'   ? 0
                          : c == '9' ? CGuitarChordData::kMarkPlayed
                                     : static_cast<uint8_t>(CGuitarChordData::kMarkPlayed + (c - '0'));
    }
    return chord;
}

// A name anchored on a grid goes to the one last read and is dropped if there is none. One
// anchored on 'tmsl' gets a chunk of its own at x. A name with neither anchor is dropped.
void CNiffImport::ReadChordSymbol(NiffChunk chord, int32_t x, CGuitarChordChunk* grid) {
    CGuitarChordChunk* target = nullptr;
    if (AnchoredOn(reader_, chord, FourCC("gtgr")))
        target = grid;
    else if (AnchoredOn(reader_, chord, FourCC("tmsl")))
        target = builder_->AddGuitarChord(x, Hidden(chord));
    if (!target)
        return;
    const ChordName name =
        ParseChordName(reader_.GetString(reader_.LongLayout() ? chord.Long(0) : chord.Short(0)));
    target->SetChord(name.root, name.bass, name.quality.c_str(), name.extension.c_str(),
                     name.alteration.c_str());
}

// Walks the same chunks as ReadNotes but makes what does not hang on a stem, placing it at the
// slice position plus its own offset. Grids and chord names depend on file order, since a name
// looks back to its grid.
void CNiffImport::ReadMarkings(int page, int system, int staff, const StaffScale& scale) {
    static constexpr std::array<int, 10> kDynamicKinds = {13, 3, 4, 5, 6, 7, 8, 9, 10, 14};
    // Dynamics codes of the crescendo (16, 17) and diminuendo (18, 19) words.
    constexpr int kFirstCrescendoCode = 16, kFirstDiminuendoCode = 18, kLastDiminuendoCode = 19;
    constexpr int kHairpinDecrescendoShape = 1;
    constexpr int kOctaveAltaDirection = 1;
    constexpr int kRehearsalCodes = 10;
    CGuitarChordChunk* grid = nullptr; // the staff's latest guitar grid
    for (NiffChunk c = FirstChunk(page, system, staff); c; c = reader_.NextChunk(cursor_, 1)) {
        int h = 0, v = 0;
        const bool placed = OwnPlacement(c, h, v);
        const int32_t x = scale.X(slicePosition_ + h);
        auto width = [&]() -> std::optional<int32_t> {
            const NiffTag w = reader_.FindTag(c, kTagWidth);
            if (!w || w.Size() < 2)
                return std::nullopt;
            return scale.X(slicePosition_ + h + w.Short(0));
        };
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
            else if (code >= kFirstCrescendoCode && code <= kLastDiminuendoCode)
                builder_->AddCrescendoLine(x, code < kFirstDiminuendoCode ? 1 : 2, Hidden(c));
            break;
        }
        case kNiffHairpin:
            if (const auto end = width(); placed && end && reader_.FindTag(c, kTagHeight))
                builder_->AddHairpin(x, *end, c.Byte(0) == kHairpinDecrescendoShape ? 2 : 1, Hidden(c));
            break;
        case kNiffFingering:
            // Rehearsal marks arrive as fingerings anchored on 'tmsl', with codes 1 to 10; other
            // fingerings make nothing here.
            if (placed && AnchoredOn(reader_, c, FourCC("tmsl")) && c.Byte(0) >= 1 &&
                c.Byte(0) <= kRehearsalCodes)
                builder_->AddRehearsal(x, c.Byte(0), Hidden(c));
            break;
        case kNiffChordSymbol:
            ReadChordSymbol(c, x, grid);
            break;
        case kNiffTempo:
            ReadTempo(c, x);
            break;
        case kNiffPedalPiano:
            if (c.Byte(0) == 1 || c.Byte(0) == 2)
                builder_->AddPedal(x, c.Byte(0) == 1 ? 1 : 0, Hidden(c));
            break;
        case kNiffOctaveSign:
            if (const auto end = width(); placed && end && c.Byte(0) != 0)
                builder_->AddOctaveLine(x, *end,
                                        c.Byte(1) == kOctaveAltaDirection ? CAll8ChunkData::kAlta
                                                                          : CAll8ChunkData::kBassa,
                                        Hidden(c));
            break;
        case kNiffGuitarGrid:
            // Replaced even when the result is null, so a name after a grid outside the line is
            // dropped instead of landing on an older grid.
            grid = ReadGuitarGrid(c, x);
            break;
        default:
            break;
        }
    }
}
