#pragma once
// A drum pattern: a named, repeating sequence of percussion hits a few measures long, kept one per style
// file "<name>.bvd" in the folder "Style" of the program folder. Hits are stored in musical units (measure,
// beat, thousandths of a beat), so that one pattern fits any tempo, resolution and measure length.
#include <cstdint>
#include <string>
#include <vector>

struct CDrumPatternEvent {
    uint16_t measure = 0;
    uint8_t beat = 0;
    uint16_t position = 0; // thousandths of a beat
    uint8_t key = 0;
    uint16_t duration = 0; // thousandths of a beat
    uint8_t velocity = 0;

    // Conversions for a measure of `measureTicks` ticks with time-signature numerator `numerator`.
    void SetFromTicks(int32_t ticks, int32_t durationTicks, int32_t measureTicks, int32_t numerator);
    int32_t GetStartTick(int32_t measureTicks, int32_t numerator) const;
    // Never 0: a hit always sounds for at least one tick.
    int32_t GetDurationTicks(int32_t measureTicks, int32_t numerator) const;

    friend bool operator==(const CDrumPatternEvent&, const CDrumPatternEvent&) = default;
};

inline constexpr int kDrumStyleCount = 24;
// The style name for a style index (low 8 bits); "Unknown" above the table.
std::string GetDrumStyleName(int index);

class CDrumPattern {
public:
    // The end measure of an entry that runs to the end of the score.
    static constexpr int32_t kOpenEnd = 2147483647;
    static constexpr const char* kStyleFolder = "Style";
    static constexpr const char* kStyleExtension = ".bvd";

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    // The file name cut before its first ".": "Funk.old.bvd" names the pattern "Funk".
    void SetNameFromFileName(const std::string& fileName);
    bool IsSilent() const { return name_.empty(); }
    // Empties the name and the events; the header fields stay.
    void MakeSilent();

    // The style file of this pattern under `programFolder`; with `createFolder` the "Style" folder is made.
    // Empty for a name that is not a plain file name (silent, or holding a path separator).
    std::string GetStyleFilePath(const std::string& programFolder, bool createFolder) const;
    bool SaveStyleFile(const std::string& programFolder) const;
    bool LoadStyleFile(const std::string& programFolder, bool withEvents);
    bool StyleFileExists(const std::string& programFolder) const;
    // "Style/<name>.bvd", or empty for a name that is not a plain file name.
    std::string StyleFileName() const;
    // The style file to read: the one under `programFolder`, else (for the user's folder) the default.
    std::string StyleFileToRead(const std::string& programFolder) const;

    void AddEvent(const CDrumPatternEvent& event);
    void SetMinLength(uint16_t n);
    bool HasEvents() const { return !events_.empty(); }
    const std::vector<CDrumPatternEvent>& Events() const { return events_; }

    // The entry's line in the drum-track sequence list.
    std::string FormatCaption() const;

    uint8_t styleIndex = 0;
    uint16_t length = 1;
    uint16_t beats = 1;
    int32_t startMeasure = 0;
    int32_t endMeasure = kOpenEnd;

private:
    std::string name_;
    std::vector<CDrumPatternEvent> events_;
};

// Walks the hits of one drum-track entry's pattern, one pattern measure at a time, leaving the pattern
// untouched: the drum track fills its measures through it.
class CDrumPatternCursor {
public:
    CDrumPatternCursor() = default;
    explicit CDrumPatternCursor(const CDrumPattern* pattern) : pattern_(pattern) {}
    const CDrumPattern* GetPattern() const { return pattern_; }
    // The last score measure of the cursor's entry (CDrumPattern::kOpenEnd for an open end).
    int32_t GetLastMeasure() const { return pattern_ ? pattern_->endMeasure : -1; }
    // Selects the pattern measure that plays in score measure `number`: (number − the entry's first
    // measure) modulo the pattern's length; -1 selects every pattern measure. Rewinds to the first hit.
    void SeekMeasure(int32_t number);
    // The next hit of the selected pattern measure, in stored order; null after the last.
    const CDrumPatternEvent* NextEvent();

private:
    const CDrumPattern* pattern_ = nullptr;
    size_t next_ = 0;
    int32_t selected_ = -1;
};

// The drum style file form, for tools and tests that build pattern files.
std::vector<uint8_t> EncodeDrumStyleFile(const CDrumPattern& pattern);
