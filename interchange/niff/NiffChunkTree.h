#pragma once
// The NIFF/FFIN file held as a tree of chunks in memory while the writer fills it. Every node keeps its
// exact RIFF size at all times: whatever grows a node (a child, a tag, a string) adds the growth to the
// node and to every ancestor at once, so the tree is written in one pass into a buffer of exactly its
// footprint, without measuring.
//
// A file holds hundreds of thousands of chunks and tags, so the nodes a root's factory makes live in the
// root's own storage, one bump of a pointer each, linked to their siblings, and go with the root; a chunk
// made on its own holds no tags or children.
//
// Allocation failures are caught by the factory of `finscore`: it sets the root's error flag and returns
// null. A write error of the output propagates as the output's exception.
#include "interchange/niff/NiffFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace niff {

// Where a tree is written: a node comes as one buffer. Implementations throw CFinFileError when a write
// fails.
class CFinFile {
public:
    virtual ~CFinFile() = default;
    virtual void Write(const void* data, size_t count) = 0;
};

class CFinFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Collects the bytes in memory.
class CFinMemoryFile : public CFinFile {
public:
    void Write(const void* data, size_t count) override;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------------------------------------------------
// Tags

// The most data bytes any tag class holds ('tupl' descriptions).
inline constexpr uint8_t kMaxTagData = 10;

// A tag is its number, its size and its data, stored in place: writing one needs no call of its own.
class tag {
public:
    tag(uint8_t number, uint8_t size) : number_(number), size_(size) {}

    uint8_t Number() const { return number_; }
    uint8_t DataSize() const { return size_; }
    const uint8_t* Data() const { return data_.data(); }
    // Bytes the tag occupies in its chunk: always even.
    uint32_t TotalSize() const { return 2u + size_ + (size_ & 1u); }
    // Number, size, data and a zero pad byte when the size is odd, from `out`; the end.
    uint8_t* Put(uint8_t* out) const {
        out[0] = number_;
        out[1] = size_;
        std::memcpy(out + 2, data_.data(), size_);
        if (size_ & 1u)
            out[2 + size_] = 0;
        return out + TotalSize();
    }

protected:
    // Values are stored big-endian at their place; SHORT fields keep the low 16 bits.
    void PutByte(size_t at, int v) { data_[at] = static_cast<uint8_t>(v); }
    void PutShort(size_t at, int32_t v) { PutU16(&data_[at], static_cast<uint32_t>(v)); }
    void PutLong(size_t at, int32_t v) { PutU32(&data_[at], static_cast<uint32_t>(v)); }

private:
    template <uint32_t, uint32_t> friend class finchunk;
    tag* next_ = nullptr; // the chunk's next tag
    uint8_t number_;
    uint8_t size_;
    std::array<uint8_t, kMaxTagData> data_{};
};

template <uint8_t TagNo, uint8_t DataBytes> class fintag : public tag {
    static_assert(DataBytes <= kMaxTagData, "a tag's data is stored in place");

public:
    static constexpr uint8_t kNumber = TagNo;
    static constexpr uint8_t kSize = DataBytes;
    fintag() : tag(TagNo, DataBytes) {}
};

// Tags of no data: their presence is the information.
template <uint8_t Number> class FlagTag : public fintag<Number, 0> {};
// Tags of one SHORT.
template <uint8_t Number> class ShortTag : public fintag<Number, 2> {
public:
    void Set(int32_t value) { this->PutShort(0, value); }
};
// Tags of two SHORTs (a point, an offset, or a RATIONAL numerator and denominator).
template <uint8_t Number> class PairTag : public fintag<Number, 4> {
public:
    void Set(int32_t first, int32_t second) {
        this->PutShort(0, first);
        this->PutShort(2, second);
    }
};

using tag_AbsPlace = PairTag<kTagAbsPlace>;   // horizontal, vertical
using tag_BezierIn = PairTag<kTagBezierIn>;   // offset from the end point
using tag_BezierOut = PairTag<kTagBezierOut>; // offset from the start point
using tag_GraceNote = PairTag<kTagGraceNote>; // RATIONAL offset in the grace group
using tag_FontID = ShortTag<kTagFontID>;
using tag_Height = ShortTag<kTagHeight>;
using tag_ID = ShortTag<kTagID>;
using tag_NumNodes = ShortTag<kTagNumNodes>;
using tag_PartID = ShortTag<kTagPartID>;
using tag_VoiceID = ShortTag<kTagVoiceID>;
using tag_Width = ShortTag<kTagWidth>;
using tag_MultiSPart = ShortTag<kTagMultiSPart>;
using tag_Invisible = FlagTag<kTagInvisible>;
using tag_MEndSys = FlagTag<kTagMEndSys>;
using tag_MStartSys = FlagTag<kTagMStartSys>;
using tag_Slashed = FlagTag<kTagSlashed>;
using tag_SmallSize = FlagTag<kTagSmallSize>;
using tag_StaffName = FlagTag<kTagStaffName>;

class tag_AlterEnd : public fintag<kTagAlterEnd, 1> {
public:
    void Set(int value) { PutByte(0, value); }
};
class tag_AnchorOvr : public fintag<kTagAnchorOvr, 4> {
public:
    void Set(uint32_t chunkType) { PutLong(0, static_cast<int32_t>(chunkType)); }
};
class tag_LogPlace : public fintag<kTagLogPlace, 3> {
public:
    void Set(int horizontal, int vertical, int proximity) {
        PutByte(0, horizontal);
        PutByte(1, vertical);
        PutByte(2, proximity);
    }
};
class tag_LyricVOff : public fintag<kTagLyricVOff, 3> {
public:
    void Set(int verse, int32_t offset) {
        PutByte(0, verse);
        PutShort(1, offset);
    }
};
class tag_NumFlags : public fintag<kTagNumFlags, 1> {
public:
    void Set(int flags) { PutByte(0, flags); }
};
class tag_RefPointOvr : public fintag<kTagRefPointOvr, 4> {
public:
    // Reference points of the anchor and of the dependent chunk, horizontal and vertical.
    void Set(int anchorH, int anchorV, int dependentH, int dependentV) {
        PutByte(0, anchorH);
        PutByte(1, anchorV);
        PutByte(2, dependentH);
        PutByte(3, dependentV);
    }
};
class tag_TieDir : public fintag<kTagTieDir, 1> {
public:
    void Set(int direction) { PutByte(0, direction); }
};
class tag_TupletDes : public fintag<kTagTupletDes, 10> {
public:
    void Set(int32_t actual, int32_t actualUnit, int32_t normal, int32_t normalUnit, int bracket = 0,
             int number = 0) {
        PutShort(0, actual);
        PutShort(2, actualUnit);
        PutShort(4, normal);
        PutShort(6, normalUnit);
        PutByte(8, bracket);
        PutByte(9, number);
    }
};
class tag_SPartID : public fintag<kTagSPartID, 4> {
public:
    void Set(int32_t partIndex, int32_t nameOffset) {
        PutShort(0, partIndex);
        PutShort(2, nameOffset);
    }
};
class tag_lSPartID : public fintag<kTagSPartID, 6> {
public:
    void Set(int32_t partIndex, int32_t nameOffset) {
        PutShort(0, partIndex);
        PutLong(2, nameOffset);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Chunks and lists

class finlist;

class chunk {
public:
    explicit chunk(uint32_t type, uint32_t size = 0) : type_(type), size_(size) {}
    chunk(const chunk&) = delete;
    chunk& operator=(const chunk&) = delete;
    virtual ~chunk() = default;
    // Header, data, and a zero byte when the size is odd: Footprint() bytes from `out` for a Writable()
    // node; the end.
    virtual uint8_t* Put(uint8_t* out) const;
    // The same bytes handed to `file` in one piece; CFinFileError when the node is not Writable().
    void Write(CFinFile& file) const;
    // Links a tag of the root's storage; plain chunks and lists hold none (null result).
    virtual tag* AddTag(tag* t);

    uint32_t Type() const { return type_; }
    // Data bytes, without the header and the pad byte.
    uint32_t Size() const { return size_; }
    // Bytes the node occupies inside its parent: header, data and pad byte.
    uint32_t Footprint() const { return kHeaderSize + size_ + (size_ & 1u); }
    finlist* Parent() const { return parent_; }
    // The next node of the parent's list.
    const chunk* Next() const { return next_; }

    // Changes this node's size and every ancestor's by n. A root's size stops at kOverfull, where the
    // format's 32-bit sizes can no longer hold it.
    void AddToSize(uint32_t n);
    void SubtractFromSize(uint32_t n);
    // Whether the node's footprint fits the format's sizes: only a root past 4 GB does not.
    bool Writable() const { return size_ <= kMaxWritableSize; }

    static constexpr uint32_t kOverfull = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxWritableSize = kOverfull - kHeaderSize - 1;

protected:
    uint8_t* PutHeader(uint8_t* out) const {
        PutU32(out, type_);
        PutU32(out + 4, size_);
        return out + kHeaderSize;
    }
    uint8_t* PutPad(uint8_t* out) const {
        if (size_ & 1u)
            *out++ = 0;
        return out;
    }

private:
    friend class finlist;
    uint32_t type_;
    uint32_t size_;
    finlist* parent_ = nullptr;
    chunk* next_ = nullptr;
};

class finlist : public chunk {
public:
    explicit finlist(uint32_t listType, uint32_t chunkType = kLIST)
        : chunk(chunkType, 4), listType_(listType) {}
    finlist(const finlist&) = delete;
    finlist& operator=(const finlist&) = delete;
    // Ends the children's lives; their storage is the root's.
    ~finlist() override;
    uint8_t* Put(uint8_t* out) const override;

    uint32_t ListType() const { return listType_; }
    const chunk* FirstChild() const { return first_; }
    // Appends `child`, made in the root's storage, and counts its footprint in this list and every
    // ancestor.
    chunk* AddChild(chunk* child);

protected:
    void DestroyChildren();

private:
    uint32_t listType_;
    chunk* first_ = nullptr;
    chunk* last_ = nullptr;
};

template <uint32_t TypeCode, uint32_t Fixed> class finchunk : public chunk {
public:
    static constexpr uint32_t kType = TypeCode;
    static constexpr uint32_t kFixedSize = Fixed;
    finchunk() : chunk(TypeCode, Fixed) {}
    uint8_t* Put(uint8_t* out) const override;
    tag* AddTag(tag* t) override;

    const std::array<uint8_t, Fixed>& FixedPart() const { return fixed_; }
    const tag* FirstTag() const { return firstTag_; }

protected:
    void PutByte(size_t at, int v) { fixed_[at] = static_cast<uint8_t>(v); }
    void PutShort(size_t at, int32_t v) { PutU16(&fixed_[at], static_cast<uint32_t>(v)); }
    void PutLong(size_t at, int32_t v) { PutU32(&fixed_[at], static_cast<uint32_t>(v)); }
    // A string offset: 4 bytes in the long layout, the low 16 bits in the short one.
    void PutStr(size_t at, int32_t offset, bool longLayout) {
        if (longLayout)
            PutLong(at, offset);
        else
            PutShort(at, offset);
    }
    void PutText(size_t at, std::string_view text, size_t width) {
        for (size_t i = 0; i < width; ++i)
            fixed_[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }

private:
    std::array<uint8_t, Fixed> fixed_{};
    tag* firstTag_ = nullptr;
    tag* lastTag_ = nullptr;
};

template <uint32_t TypeCode, uint32_t Fixed> uint8_t* finchunk<TypeCode, Fixed>::Put(uint8_t* out) const {
    out = PutHeader(out);
    if constexpr (Fixed > 0) {
        std::memcpy(out, fixed_.data(), Fixed);
        out += Fixed;
    }
    for (const tag* t = firstTag_; t; t = t->next_)
        out = t->Put(out);
    return PutPad(out);
}

template <uint32_t TypeCode, uint32_t Fixed> tag* finchunk<TypeCode, Fixed>::AddTag(tag* t) {
    if (!t)
        return nullptr;
    (lastTag_ ? lastTag_->next_ : firstTag_) = t;
    lastTag_ = t;
    // A tag's footprint is even, so the chunk's pad byte stays as it was.
    AddToSize(t->TotalSize());
    return t;
}

// Chunks of the setup section.
class chk_FFINInfo : public finchunk<kChunkInfo, kInfoChunkSize> {
public:
    void SetVersion(std::string_view text) { PutText(0, text, kVersionTextSize); }
    void SetProgramType(int v) { PutByte(8, v); }
    void SetStandardUnits(int v) { PutByte(9, v); }
    void SetAbsoluteUnits(int32_t v) { PutShort(10, v); }
    void SetMidiClocksPerQuarter(int32_t v) { PutShort(12, v); }
};

template <bool Long> class PartDescrT : public finchunk<kChunkPart, Long ? 14 : 10> {
    static constexpr size_t S = Long ? 4 : 2; // width of a string offset
public:
    void SetPartId(int32_t v) { this->PutShort(0, v); }
    void SetName(int32_t offset) { this->PutStr(2, offset, Long); }
    void SetAbbreviation(int32_t offset) { this->PutStr(2 + S, offset, Long); }
    void SetStaffCount(int v) { this->PutByte(2 + 2 * S, v); }
    void SetMidiChannel(int v) { this->PutByte(3 + 2 * S, v); }
    void SetMidiCable(int v) { this->PutByte(4 + 2 * S, v); }
    void SetTranspose(int v) { this->PutByte(5 + 2 * S, v); }
};
using chk_PartDescr = PartDescrT<false>;
using chk_lPartDescr = PartDescrT<true>;

template <bool Long> class FontDescrT : public finchunk<kChunkFont, Long ? 11 : 9> {
    static constexpr size_t S = Long ? 4 : 2;

public:
    void SetFontName(int32_t offset) { this->PutStr(0, offset, Long); }
    void SetSize(int32_t v) { this->PutShort(S, v); }
    void SetSpaceHeight(int32_t v) { this->PutShort(S + 2, v); }
    void SetWhere(int32_t v) { this->PutShort(S + 4, v); }
    void SetStyle(int v) { this->PutByte(S + 6, v); }
};
using chk_FontDescr = FontDescrT<false>;
using chk_lFontDescr = FontDescrT<true>;

// Chunks of the data section.
class chk_StaffGrp : public finchunk<FourCC("stfg"), 5> {
public:
    void SetGroupingType(int v) { PutByte(0, v); }
    void SetFirstStaff(int32_t v) { PutShort(1, v); }
    void SetLastStaff(int32_t v) { PutShort(3, v); }
};
class chk_PageHdr : public finchunk<FourCC("pghd"), 0> {};
class chk_SystemHdr : public finchunk<FourCC("syhd"), 0> {};
class chk_StaffHdr : public finchunk<FourCC("sthd"), 0> {};
class chk_TimeSlice : public finchunk<FourCC("tmsl"), 5> {
public:
    void SetType(int v) { PutByte(0, v); }
    void SetTime(int32_t numerator, int32_t denominator) {
        PutShort(1, numerator);
        PutShort(3, denominator);
    }
};
class chk_Accidental : public finchunk<FourCC("acdl"), 1> {
public:
    void SetShape(int v) { PutByte(0, v); }
};
class chk_Articln : public finchunk<FourCC("artc"), 2> {
public:
    void SetShape(int32_t v) { PutShort(0, v); }
};
class chk_AugmnDot : public finchunk<FourCC("augd"), 0> {};
class chk_Barline : public finchunk<FourCC("barl"), 4> {
public:
    void SetType(int v) { PutByte(0, v); }
    void SetExtendsTo(int v) { PutByte(1, v); }
    void SetStaffCount(int32_t v) { PutShort(2, v); }
};
class chk_Beam : public finchunk<FourCC("beam"), 2> {
public:
    void SetPartsLeft(int v) { PutByte(0, v); }
    void SetPartsRight(int v) { PutByte(1, v); }
};
template <bool Long> class ChordSymbolT : public finchunk<FourCC("chrd"), Long ? 4 : 2> {
public:
    void SetText(int32_t offset) { this->PutStr(0, offset, Long); }
};
using chk_ChordSymbol = ChordSymbolT<false>;
using chk_lChordSymbol = ChordSymbolT<true>;
class chk_Clef : public finchunk<FourCC("clef"), 3> {
public:
    void SetShape(int v) { PutByte(0, v); }
    void SetStaffStep(int v) { PutByte(1, v); }
    void SetOctave(int v) { PutByte(2, v); }
};
class chk_Dynamic : public finchunk<FourCC("dynm"), 1> {
public:
    void SetCode(int v) { PutByte(0, v); }
};
class chk_Fingering : public finchunk<FourCC("fing"), 1> {
public:
    void SetShape(int v) { PutByte(0, v); }
};
template <bool Long> class GuitarGridT : public finchunk<FourCC("gtgr"), Long ? 6 : 4> {
public:
    void SetFrets(int v) { this->PutByte(0, v); }
    void SetStrings(int v) { this->PutByte(1, v); }
    void SetText(int32_t offset) { this->PutStr(2, offset, Long); }
};
using chk_GuitarGrid = GuitarGridT<false>;
using chk_lGuitarGrid = GuitarGridT<true>;
class chk_Hairpin : public finchunk<FourCC("hrpn"), 1> {
public:
    void SetDirection(int v) { PutByte(0, v); }
};
class chk_KeySgn : public finchunk<FourCC("keys"), 1> {
public:
    void SetStandardCode(int v) { PutByte(0, v); }
};
template <bool Long> class LyricT : public finchunk<FourCC("lyrc"), Long ? 5 : 3> {
public:
    void SetText(int32_t offset) { this->PutStr(0, offset, Long); }
    void SetVerse(int v) { this->PutByte(Long ? 4 : 2, v); }
};
using chk_Lyric = LyricT<false>;
using chk_lLyric = LyricT<true>;
class chk_Notehead : public finchunk<FourCC("note"), 6> {
public:
    void SetShape(int v) { PutByte(0, v); }
    void SetStaffStep(int v) { PutByte(1, v); }
    void SetDuration(int32_t numerator, int32_t denominator) {
        PutShort(2, numerator);
        PutShort(4, denominator);
    }
};
template <bool Long> class OctaveSignT : public finchunk<FourCC("octv"), Long ? 7 : 5> {
public:
    void SetOctaves(int v) { this->PutByte(0, v); }
    void SetAboveBelow(int v) { this->PutByte(1, v); }
    void SetKind(int v) { this->PutByte(2, v); }
    void SetText(int32_t offset) { this->PutStr(3, offset, Long); }
};
using chk_OctaveSign = OctaveSignT<false>;
using chk_lOctaveSign = OctaveSignT<true>;
class chk_Ornament : public finchunk<FourCC("ornm"), 2> {
public:
    void SetShape(int32_t v) { PutShort(0, v); }
};
class chk_Parenthesis : public finchunk<FourCC("pren"), 1> {
public:
    void SetCode(int v) { PutByte(0, v); }
};
class chk_PedalPiano : public finchunk<FourCC("pdlp"), 1> {
public:
    void SetCode(int v) { PutByte(0, v); }
};
class chk_RepeatSign : public finchunk<FourCC("rept"), 3> {
public:
    void SetGraphicalCode(int32_t v) { PutShort(0, v); }
    void SetLogicalCode(int v) { PutByte(2, v); }
};
class chk_Rest : public finchunk<FourCC("rest"), 6> {
public:
    void SetShape(int v) { PutByte(0, v); }
    void SetStaffStep(int v) { PutByte(1, v); }
    void SetDuration(int32_t numerator, int32_t denominator) {
        PutShort(2, numerator);
        PutShort(4, denominator);
    }
};
class chk_Slur : public finchunk<FourCC("slur"), 0> {};
class chk_Stem : public finchunk<FourCC("stem"), 0> {};
template <bool Long> class TempoT : public finchunk<FourCC("tmpo"), Long ? 10 : 8> {
    static constexpr size_t S = Long ? 4 : 2;

public:
    void SetText(int32_t offset) { this->PutStr(0, offset, Long); }
    void SetBeatValue(int32_t numerator, int32_t denominator) {
        this->PutShort(S, numerator);
        this->PutShort(S + 2, denominator);
    }
    void SetBeatsPerMinute(int32_t v) { this->PutShort(S + 4, v); }
};
using chk_Tempo = TempoT<false>;
using chk_lTempo = TempoT<true>;
template <bool Long> class TextT : public finchunk<FourCC("text"), Long ? 4 : 2> {
public:
    void SetText(int32_t offset) { this->PutStr(0, offset, Long); }
};
using chk_Text = TextT<false>;
using chk_lText = TextT<true>;
class chk_Tie : public finchunk<FourCC("tie "), 0> {};
class chk_TimeSgn : public finchunk<FourCC("time"), 2> {
public:
    void SetTopNumber(int v) { PutByte(0, v); }
    void SetBottomNumber(int v) { PutByte(1, v); }
};
class chk_Tremolo : public finchunk<FourCC("tmlo"), 2> {
public:
    void SetStrokes(int v) { PutByte(0, v); }
    void SetSecondCount(int v) { PutByte(1, v); }
};
class chk_Tuplet : public finchunk<FourCC("tupl"), 0> {};
class chk_Arpeggio : public finchunk<FourCC("arpg"), 1> {
public:
    void SetShape(int v) { PutByte(0, v); }
};
class chk_Glissando : public finchunk<FourCC("glis"), 0> {};

// The chunk length table 'clt ' of one layout: constant data.
template <bool Long> class LengthTblT : public chunk {
public:
    LengthTblT() : chunk(kChunkLengthTable, kLengthTableSize) {}
    uint8_t* Put(uint8_t* out) const override;
};
extern template class LengthTblT<false>;
extern template class LengthTblT<true>;
using chk_LengthTbl = LengthTblT<false>;
using chk_lLengthTbl = LengthTblT<true>;

// The string table 'stbl': NUL-terminated strings, each distinct string stored once.
class chk_StringTbl : public chunk {
public:
    chk_StringTbl() : chunk(kChunkStringTable, 0) {}
    uint8_t* Put(uint8_t* out) const override;
    // The offset of `text` in the table, storing it when it is new; -1 when memory runs out. In the short
    // layout only offsets that fit a signed 16-bit field are shared.
    int32_t AddString(std::string_view text, bool longLayout);

    const std::vector<std::string>& Strings() const { return strings_; }
    uint32_t Total() const { return total_; }
    bool CountsPad() const { return padCounted_; }

private:
    std::vector<std::string> strings_;
    // Each text's first offset: a file names the same few texts (staff names, lyric words) over and over.
    std::unordered_map<std::string, uint32_t> firstOffset_;
    uint32_t total_ = 0;
    bool padCounted_ = false; // the parent counts a pad byte after the table
};

// A RIFF information chunk holding one NUL-terminated text.
template <uint32_t TypeCode> class chk_RiffInfo : public chunk {
public:
    static constexpr uint32_t kType = TypeCode;
    chk_RiffInfo() : chunk(TypeCode, 0) {}
    uint8_t* Put(uint8_t* out) const override {
        out = PutHeader(out);
        if (Size() > 0) { // a text was set: it goes with its NUL
            std::memcpy(out, text_.c_str(), text_.size() + 1);
            out += text_.size() + 1;
        }
        return PutPad(out);
    }
    void SetText(std::string_view text);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

template <uint32_t TypeCode> void chk_RiffInfo<TypeCode>::SetText(std::string_view text) {
    // Size and pad byte follow the text: a replaced text first gives back what it counted.
    std::string copy(text.substr(0, text.find('\0')));
    const uint32_t oldSize = Size();
    const uint32_t newSize = static_cast<uint32_t>(copy.size()) + 1;
    text_ = std::move(copy);
    if (oldSize > 0) {
        SubtractFromSize(oldSize);
        if ((oldSize & 1u) && Parent())
            Parent()->SubtractFromSize(1);
    }
    AddToSize(newSize);
    if ((newSize & 1u) && Parent())
        Parent()->AddToSize(1);
}
using chk_IART = chk_RiffInfo<FourCC("IART")>;
using chk_ICOP = chk_RiffInfo<FourCC("ICOP")>;
using chk_IENG = chk_RiffInfo<FourCC("IENG")>;
using chk_INAM = chk_RiffInfo<FourCC("INAM")>;
using chk_ISFT = chk_RiffInfo<FourCC("ISFT")>;

// ---------------------------------------------------------------------------------------------------------
// The root

class finscore : public finlist {
public:
    // Bytes of one block of the root's storage.
    static constexpr size_t kStorageBlock = 16 * 1024;

    // A root of form "NIFF" or "FFIN" with its empty 'setp' and 'data' lists. When memory runs out the
    // error flag is set.
    explicit finscore(uint32_t formType);
    // The nodes end before the storage they live in.
    ~finscore() override {
        DestroyChildren();
        KeepBlocks();
    }

    bool Error() const { return error_; }
    finlist* Setup() const { return setup_; }
    finlist* DataList() const { return data_; }

    // The open structure of the data section.
    struct SystemRecord {
        finlist* list = nullptr;
        std::vector<finlist*> staves;
    };
    struct PageRecord {
        finlist* list = nullptr;
        std::vector<SystemRecord> systems;
    };
    const std::vector<PageRecord>& Pages() const { return pages_; }
    int CurrentPage() const { return currentPage_; }
    int CurrentSystem() const { return currentSystem_; }
    int CurrentStaff() const { return currentStaff_; }
    finlist* CurrentStaffList() const;

    // Factory. Every operation returns the new node, or null when memory runs out (error flag set) or the
    // requested place does not exist.
    finlist* NewPage();
    finlist* NewSystem(int page = -1);
    finlist* NewStaff(int system = -1, int page = -1);
    finlist* NewPartsList() { return NewSetupList(kListParts); }
    finlist* NewFontsList() { return NewSetupList(kListFonts); }
    finlist* NewInfoList() { return NewSetupList(kListInfo); }
    finlist* NewGroupList(finlist* parent);
    chk_LengthTbl* NewLengthTbl() { return Append<chk_LengthTbl>(setup_); }
    chk_lLengthTbl* NewlLengthTbl() { return Append<chk_lLengthTbl>(setup_); }
    chk_FFINInfo* NewFFINInfo() { return Append<chk_FFINInfo>(setup_); }
    chk_StringTbl* NewStringTbl() { return Append<chk_StringTbl>(setup_); }
    // Any concrete chunk or information chunk, appended to `parent`, or to the current staff when null.
    template <class T> T* NewChunk(finlist* parent = nullptr) {
        return Append<T>(parent ? parent : CurrentStaffList());
    }
    // Any tag class, added to `target`.
    template <class T> T* NewTag(chunk* target);

private:
    finlist* NewSetupList(uint32_t listType) { return Append<finlist>(setup_, listType); }
    template <class T, class... Args> T* Append(finlist* parent, Args... args);
    // Room for one node, aligned for it; throws std::bad_alloc.
    template <class T> void* Room() {
        constexpr size_t kAlign = alignof(void*);
        static_assert(sizeof(T) <= kStorageBlock && alignof(T) <= kAlign);
        constexpr size_t kStep = (sizeof(T) + kAlign - 1) & ~(kAlign - 1);
        if (left_ < kStep) {
            blocks_.push_back(TakeBlock());
            next_ = blocks_.back().get();
            left_ = kStorageBlock;
        }
        void* at = next_;
        next_ += kStep;
        left_ -= kStep;
        return at;
    }

    // A block kept from an earlier tree of this thread, or a new one; throws std::bad_alloc.
    static std::unique_ptr<std::byte[]> TakeBlock();
    // Hands the blocks on to the next tree of this thread, up to a bound.
    void KeepBlocks() noexcept;

    // Every node and tag the factory makes. A large file's tree takes tens of megabytes, and memory the
    // system hands out afresh costs a page fault per page, more than the writing itself: blocks are
    // kept for the next tree instead of being given back.
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    size_t left_ = 0;
    finlist* setup_ = nullptr;
    finlist* data_ = nullptr;
    bool error_ = false;
    std::vector<PageRecord> pages_;
    int currentPage_ = -1;
    int currentSystem_ = -1;
    int currentStaff_ = -1;
};

template <class T, class... Args> T* finscore::Append(finlist* parent, Args... args) {
    if (!parent)
        return nullptr;
    try {
        T* node = new (Room<T>()) T(args...);
        parent->AddChild(node);
        return node;
    } catch (const std::bad_alloc&) {
        error_ = true;
        return nullptr;
    }
}

template <class T> T* finscore::NewTag(chunk* target) {
    static_assert(std::is_trivially_destructible_v<T>, "tags end with their root's storage");
    if (!target)
        return nullptr;
    try {
        return static_cast<T*>(target->AddTag(new (Room<T>()) T()));
    } catch (const std::bad_alloc&) {
        error_ = true;
        return nullptr;
    }
}

} // namespace niff
