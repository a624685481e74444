#pragma once
// One syllable of lyrics, as a vertical event keeps it for each verse. A value: copied freely.
#include <cstdint>
#include <string>

class CZazReader;
class CZazWriter;

class CLyricSyllable {
public:
    CLyricSyllable() = default;
    // Empty exactly when the text is "".
    CLyricSyllable(std::string text, char separator, int32_t verse);

    const std::string& GetText() const { return text_; }
    char GetSeparator() const { return separator_; }
    int32_t GetWidth() const { return width_; }
    void SetWidth(int32_t width) { width_ = width; }
    int32_t GetVerse() const { return verse_; }
    bool IsEmpty() const { return empty_; }

    // An empty syllable is the single byte 1; otherwise 0, verse, separator and the counted text.
    void ReadZAZ(CZazReader& reader);
    void WriteZAZ(CZazWriter& writer) const;
    // Stores the text's width in the lyric style; "_" and "-" take no room of their own.
    void SetMeasuredWidth(int32_t width);
    // Joins the other syllable onto this one; false when both are empty.
    bool Merge(const CLyricSyllable& other);

    bool operator==(const CLyricSyllable& other) const = default;

private:
    std::string text_;
    char separator_ = ' ';
    int32_t width_ = 0;
    int32_t verse_ = 0;
    bool empty_ = true;
};
