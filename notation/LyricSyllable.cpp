/*
 * Keeps one verse's syllable and stores it in the ZAZ stream, where a leading byte of 1 stands for
 * an empty syllable and nothing follows it. Merge joins two syllables into one.
 */
#include "notation/LyricSyllable.h"

#include "services/ZazStream.h"

// The empty flag is computed from the member because the parameter has already been moved from;
// this relies on text_ being declared before empty_.
CLyricSyllable::CLyricSyllable(std::string text, char separator, int32_t verse)
    : text_(std::move(text)), separator_(separator), verse_(verse), empty_(text_.empty()) {}

void CLyricSyllable::ReadZAZ(CZazReader& reader) {
    if (reader.ReadByte() == 1) {
        empty_ = true;
        return;
    }
    empty_ = false;
    verse_ = reader.ReadByte();
    separator_ = static_cast<char>(reader.ReadByte());
    reader.ReadString(text_);
    empty_ = text_.empty();
}

void CLyricSyllable::WriteZAZ(CZazWriter& writer) const {
    // A syllable without text is stored as empty whatever its flag says, so that it reads back as one.
    if (empty_ || text_.empty()) {
        writer.WriteInt(1, 1);
        return;
    }
    writer.WriteInt(0, 1);
    writer.WriteInt(static_cast<uint8_t>(verse_), 1);
    writer.WriteInt(static_cast<uint8_t>(separator_), 1);
    writer.WriteString(text_);
}

void CLyricSyllable::SetMeasuredWidth(int32_t width) {
    width_ = text_ == "_" || text_ == "-" ? 0 : width;
}

bool CLyricSyllable::Merge(const CLyricSyllable& other) {
    if (empty_ && other.empty_)
        return false;
    if (other.empty_)
        return true;
    if (empty_) {
        *this = other;
        return true;
    }
    text_ += other.text_;
    // The other syllable now ends the joined text, so its separator is the one that counts.
    separator_ = other.separator_;
    return true;
}
