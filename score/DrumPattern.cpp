/*
 * Keeps drum patterns as events placed by measure, beat and thousandths of a beat, so that one
 * pattern fits measures of different tick lengths. Patterns are written to and read from small
 * little-endian style files whose path is built from the pattern's name. AddEvent keeps the length
 * and beat count large enough for the events, both when loading and when editing. A cursor then
 * plays back one measure at a time: SeekMeasure picks the pattern measure for a score measure, and
 * repeated NextEvent calls return its events.
 */
#include "score/DrumPattern.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"

#include "platform/WholeFile.h"
#include "score/SideFiles.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr char kMagic[4] = {'B', 'V', 'D', 'P'};
constexpr uint16_t kStyleFileVersion = 1;
// Magic 4, version 2, style 1, beats 2, length 2 and event count 4 bytes; the encoder and the
// loader must both keep to this sum.
constexpr size_t kHeaderSize = 15;
// Measure 2, beat 1, position 2, key 1, duration 2 and velocity 1 bytes.
constexpr size_t kEventSize = 9;
constexpr int32_t kThousandths = 1000;

// Style files store the index into this table, so reordering or inserting names would rename the
// style of existing files.
constexpr std::array<const char*, kDrumStyleCount> kStyleNames{
    "Rock",
    "Pop",
    "Rock & Roll",
    "Rhythm & Blues",
    "Blues",
    "Dance",
    "Disco",
    "Triad Jazz",
    "Contemp Jazz",
    "Latin",
    "Caribbean",
    "Country & Western",
    "World Music",
    "Ballroom Standard",
    "Ballroom Latin",
    "Classic",
    "Swing",
    "Easy Jazz",
    "Rap",
    "House",
    "Trance",
    "AfroCuban",
    "New Country",
    "Waltz",
};

// The beat of a measure in ticks; a degenerate measure still gets a one-tick beat.
int32_t BeatTicks(int32_t measureTicks, int32_t numerator) {
    const int32_t b = numerator > 0 ? measureTicks / numerator : 0;
    return b > 0 ? b : 1;
}

using platform::GetLe;
void PutLe(std::vector<uint8_t>& out, uint32_t v, int n) {
    platform::AppendLe(out, v, n);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CDrumPatternEvent

void CDrumPatternEvent::SetFromTicks(int32_t ticks, int32_t durationTicks, int32_t measureTicks,
                                     int32_t numerator) {
    // With 1920 ticks in 4 beats, a beat is 480: tick 720 becomes beat 1, position 240 * 1000 /
    // 480 = 500. A duration may exceed one beat, so 960 ticks are stored as 2000. The products are
    // taken in 64 bits to keep them from overflowing.
    const int32_t b = BeatTicks(measureTicks, numerator);
    beat = static_cast<uint8_t>(ticks / b);
    position = static_cast<uint16_t>(static_cast<int64_t>(ticks % b) * kThousandths / b);
    duration = static_cast<uint16_t>(static_cast<int64_t>(durationTicks) * kThousandths / b);
}

int32_t CDrumPatternEvent::GetStartTick(int32_t measureTicks, int32_t numerator) const {
    // The reverse of SetFromTicks, for whatever measure is given: beat 1, position 500 is tick 720
    // with beats of 480 ticks, but 360 with beats of 240.
    const int32_t b = BeatTicks(measureTicks, numerator);
    return static_cast<int32_t>(static_cast<int64_t>(b) * beat +
                                static_cast<int64_t>(b) * position / kThousandths);
}

int32_t CDrumPatternEvent::GetDurationTicks(int32_t measureTicks, int32_t numerator) const {
    const int32_t b = BeatTicks(measureTicks, numerator);
    const auto d = static_cast<int32_t>(static_cast<int64_t>(b) * duration / kThousandths);
    // Rounding down can turn a very short hit into nothing: 2 thousandths of a 480-tick beat is 0.
    // One tick is the least returned.
    return d == 0 ? 1 : d;
}

std::string GetDrumStyleName(int index) {
    // Only the low byte counts, so 256 gives the first name, while -1 becomes 255 and gives
    // "Unknown".
    const int i = index & 0xFF;
    return i < kDrumStyleCount ? kStyleNames[static_cast<size_t>(i)] : "Unknown";
}

// ---------------------------------------------------------------------------------------------------------
// CDrumPattern

void CDrumPattern::SetNameFromFileName(const std::string& fileName) {
    // Cuts at the first dot, not the last: "rock.v2.x" becomes "rock". A name without a dot is
    // kept whole.
    name_ = fileName.substr(0, fileName.find('.'));
}

// Leaves the style, beats and length as they are. With the name empty, LoadStyleFile succeeds with
// no events and SaveStyleFile refuses.
void CDrumPattern::MakeSilent() {
    name_.clear();
    events_.clear();
}

std::string CDrumPattern::GetStyleFilePath(const std::string& programFolder, bool createFolder) const {
    const std::string relative = StyleFileName();
    if (relative.empty())
        return {};
    const std::string path = SideFilePath(programFolder, relative);
    if (createFolder)
        MakeSideFileFolder(path);
    return path;
}

// An empty result means the name cannot be used, and the path builders pass that on. The explicit
// length 3 keeps the NUL in the search set; without it the literal would end before it.
std::string CDrumPattern::StyleFileName() const {
    // The name comes from score files too: it may only name a file inside the style folder.
    if (name_.empty() || name_.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return {};
    return std::string(kStyleFolder) + "/" + name_ + kStyleExtension;
}

std::string CDrumPattern::StyleFileToRead(const std::string& programFolder) const {
    const std::string relative = StyleFileName();
    return relative.empty() ? std::string() : SideFileToRead(programFolder, relative);
}

std::vector<uint8_t> EncodeDrumStyleFile(const CDrumPattern& pattern) {
    // Two events make 15 + 2 * 9 = 33 bytes. The name, startMeasure and endMeasure are not
    // written, so a loaded file leaves them alone.
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutLe(out, kStyleFileVersion, 2);
    PutLe(out, pattern.styleIndex, 1);
    PutLe(out, pattern.beats, 2);
    PutLe(out, pattern.length, 2);
    PutLe(out, static_cast<uint32_t>(pattern.Events().size()), 4);
    for (const CDrumPatternEvent& e : pattern.Events()) {
        PutLe(out, e.measure, 2);
        PutLe(out, e.beat, 1);
        PutLe(out, e.position, 2);
        PutLe(out, e.key, 1);
        PutLe(out, e.duration, 2);
        PutLe(out, e.velocity, 1);
    }
    return out;
}

bool CDrumPattern::SaveStyleFile(const std::string& programFolder) const {
    if (name_.empty())
        return false;
    const std::vector<uint8_t> bytes = EncodeDrumStyleFile(*this);
    const std::string path = GetStyleFilePath(programFolder, true);
    // A name that StyleFileName refuses ends here without a report; only a failed write is
    // reported.
    if (path.empty())
        return false;
    if (platform::WriteFileAtomically(path, bytes.data(), bytes.size()))
        return true;
    platform::ReportSaveFailure(path);
    return false;
}

bool CDrumPattern::LoadStyleFile(const std::string& programFolder, bool withEvents) {
    // Cleared before anything can fail, so a failed load leaves no old events behind. The style,
    // beats and length may already be replaced when the event list is refused.
    events_.clear();
    if (name_.empty())
        return true;
    const std::string path = StyleFileToRead(programFolder);
    std::vector<uint8_t> raw;
    const platform::ReadResult result = platform::ReadWholeFile(path, kMaxSideFileBytes, raw);
    if (result != platform::ReadResult::ok) {
        platform::ReportReadProblem(result, path);
        return false;
    }
    const uint8_t* p = raw.data();
    const auto size = static_cast<size_t>(raw.size());
    // The size test comes first because memcmp and the version read need those 6 bytes. Versions
    // above the current one are refused, since their layout is unknown here.
    if (size < 6 || std::memcmp(p, kMagic, 4) != 0 || GetLe(p + 4, 2) > kStyleFileVersion)
        return false;
    // 11 bytes reach the end of the length field, which is enough for a caller that wants no
    // events.
    if (size < 11)
        return false;
    styleIndex = p[6];
    beats = static_cast<uint16_t>(GetLe(p + 7, 2));
    length = static_cast<uint16_t>(GetLe(p + 9, 2));
    if (!withEvents)
        return true;
    if (size < kHeaderSize)
        return false;
    // Dividing the remaining size instead of multiplying the count avoids overflow, and the header
    // test above keeps the subtraction from wrapping. A 33-byte file allows (33 - 15) / 9 = 2
    // events. This also bounds the reserve below.
    const uint32_t count = GetLe(p + 11, 4);
    // A file cut inside its event list is refused whole: a pattern with hits missing would play wrong.
    if (count > (size - kHeaderSize) / kEventSize)
        return false;
    events_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + kHeaderSize + i * kEventSize;
        CDrumPatternEvent ev;
        ev.measure = static_cast<uint16_t>(GetLe(e, 2));
        ev.beat = e[2];
        ev.position = static_cast<uint16_t>(GetLe(e + 3, 2));
        ev.key = e[5];
        ev.duration = static_cast<uint16_t>(GetLe(e + 6, 2));
        ev.velocity = e[8];
        // Goes through AddEvent so that a header with too small a length or beat count is raised
        // to fit its events.
        AddEvent(ev);
    }
    return true;
}

bool CDrumPattern::StyleFileExists(const std::string& programFolder) const {
    // Only a regular file: opening a FIFO to test it would block.
    return platform::IsRegularFile(StyleFileToRead(programFolder));
}

void CDrumPattern::AddEvent(const CDrumPatternEvent& event) {
    events_.push_back(event);
    // Measure 0xFFFF is left out because adding one would wrap to 0 in 16 bits.
    if (event.measure < 0xFFFF)
        SetMinLength(static_cast<uint16_t>(event.measure + 1));
    if (beats < event.beat + 1)
        beats = static_cast<uint16_t>(event.beat + 1);
}

void CDrumPattern::SetMinLength(uint16_t n) {
    if (length < n)
        length = n;
}

void CDrumPatternCursor::SeekMeasure(int32_t number) {
    // Restarts the scan, so call this before each pass. -1 selects the events of all measures.
    next_ = 0;
    if (number == -1 || !pattern_) {
        selected_ = -1;
        return;
    }
    // Unsigned, as the stored measures are: a number before the entry's start wraps instead of going
    // negative.
    const uint32_t length = pattern_->length > 0 ? pattern_->length : 1;
    // The pattern repeats from its start measure: with start 4 and length 2, measure 7 gives 3 % 2
    // = 1. A length of 0 counts as 1, which avoids dividing by zero.
    selected_ = static_cast<int32_t>(
        (static_cast<uint32_t>(number) - static_cast<uint32_t>(pattern_->startMeasure)) % length);
}

const CDrumPatternEvent* CDrumPatternCursor::NextEvent() {
    if (!pattern_)
        return nullptr;
    const std::vector<CDrumPatternEvent>& events = pattern_->Events();
    while (next_ < events.size()) {
        // Steps past the event before testing it, so the next call goes on behind it. Events come
        // in stored order and need not be sorted by measure. The pointer leads into the pattern's
        // vector and does not survive adding events.
        const CDrumPatternEvent& e = events[next_++];
        if (selected_ < 0 || e.measure == selected_)
            return &e;
    }
    return nullptr;
}

std::string CDrumPattern::FormatCaption() const {
    char buf[64];
    // Measures are stored from 0 and shown from 1: start 0 and end 3 read as 1 - 4. Widening
    // before the + 1 keeps the largest value from overflowing.
    if (endMeasure == kOpenEnd)
        std::snprintf(buf, sizeof buf, "%3lli - ...\t", static_cast<long long>(startMeasure) + 1);
    else
        std::snprintf(buf, sizeof buf, "%3lli - %-3lli\t", static_cast<long long>(startMeasure) + 1,
                      static_cast<long long>(endMeasure) + 1);
    return buf + name_;
}
