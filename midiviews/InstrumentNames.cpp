/*
 * Turns program and key numbers into display names and keeps the program-wide custom names. Fixed
 * schemes are looked up through a table of string ids, while the two custom schemes read a table
 * in memory under a mutex. That table is filled at start from the last used INI file or from the
 * General MIDI names, and afterwards through the setters or by reading another file. A successful
 * read or write stores its path for the next start.
 */
#include "midiviews/InstrumentNames.h"
#include "platform/AtomicFile.h"

#include "platform/IniText.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QFileInfo>
#include <QString>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// 256 names in an INI file take a few kilobytes; a larger file is not a names file.
constexpr size_t kMaxNamesFileBytes = 1u << 20;

// One row for each scheme, indexed by scheme number. Names exist for `count` numbers from
// firstNumber on, with consecutive string ids: key 36 under {20763, 22301, 35, 47} gives string
// 22302, and key 82 lies just past the end.
struct NamingScheme {
    unsigned captionId;
    unsigned firstStringId; // 0: no string-table names
    int firstNumber;
    int count;
};

// Roland GS and Yamaha XG share the General MIDI names; the drum schemes share one list.
constexpr std::array<NamingScheme, kNamingSchemeCount> kSchemes{{
    {20756, 22001, 0, 128},
    {20757, 22129, 0, 128},
    {20758, 22001, 0, 128},
    {20759, 22001, 0, 128},
    {20760, 0, 0, 0},
    {20761, 0, 0, 128},
    {20762, 0, 0, 0},
    {20763, 22301, 35, 47},
    {20764, 22301, 35, 47},
    {20765, 22301, 35, 47},
    {20766, 0, 0, 0},
    {20767, 0, 0, 128},
}};

constexpr const char* kInstrumentSection = "InstrumentNames";
constexpr const char* kDrumSection = "DrumNames";

// The mutex is not recursive and is held for one name at a time, so a reader can meet a half
// replaced table but never a half written name.
struct CustomNames {
    std::mutex mutex;
    std::array<std::string, kCustomNameCount> instruments;
    std::array<std::string, kCustomNameCount> drums;
};

// Made on first use, so it is ready however early a caller asks.
CustomNames& Names() {
    static CustomNames names;
    return names;
}

bool ValidNumber(int number) {
    return number >= 0 && number < kCustomNameCount;
}

// Counts from 1 as the user does: number 0 reads " - 1 - ".
std::string NumericName(int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " - %u - ", static_cast<unsigned>(number + 1));
    return buf;
}

// Text of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The file holds ANSI text under keys counted from 0, while the table holds UTF-8.
std::string Lookup(const platform::IniText& ini, const char* section, int number) {
    return Trim(platform::AnsiToUtf8(ini.Value(section, std::to_string(number))));
}

// The file last read or written is the one the next start reads.
void RememberPath(const std::string& path) {
    // Without a program owner the path is simply not remembered.
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingString(ProgSetting::kCustomInstrumentFile, path);
}

} // namespace

std::string GetNamingSchemeCaption(int scheme) {
    if (scheme < 0 || scheme >= kNamingSchemeCount)
        return {};
    return platform::LoadString(kSchemes[static_cast<size_t>(scheme)].captionId);
}

std::string GetInstrumentName(int number, int scheme) {
    // Returned as it is, even when empty: a cleared custom name does not fall back to the number.
    if (scheme == kCustomInstrumentScheme)
        return GetCustomInstrumentName(number);
    if (scheme >= 0 && scheme < kNamingSchemeCount) {
        const NamingScheme& row = kSchemes[static_cast<size_t>(scheme)];
        if (row.firstStringId != 0 && number >= row.firstNumber && number < row.firstNumber + row.count) {
            std::string name =
                platform::LoadString(row.firstStringId + static_cast<unsigned>(number - row.firstNumber));
            // A string missing from the table falls through to the numeric name.
            if (!name.empty())
                return name;
        }
    }
    return NumericName(number);
}

std::string GetInstrumentOrDrumName(int number, int scheme) {
    if (scheme == kCustomDrumScheme)
        return GetCustomDrumName(number);
    return GetInstrumentName(number, scheme);
}

void SetCustomInstrumentName(int number, const std::string& text) {
    if (!ValidNumber(number))
        return;
    std::lock_guard lock(Names().mutex);
    Names().instruments[static_cast<size_t>(number)] = text;
}

void SetCustomDrumName(int number, const std::string& text) {
    if (!ValidNumber(number))
        return;
    std::lock_guard lock(Names().mutex);
    Names().drums[static_cast<size_t>(number)] = text;
}

std::string GetCustomInstrumentName(int number) {
    if (!ValidNumber(number))
        return {};
    // The copy is made while the lock is held, so the caller's string is independent of later
    // changes.
    std::lock_guard lock(Names().mutex);
    return Names().instruments[static_cast<size_t>(number)];
}

std::string GetCustomDrumName(int number) {
    if (!ValidNumber(number))
        return {};
    std::lock_guard lock(Names().mutex);
    return Names().drums[static_cast<size_t>(number)];
}

// Drum keys outside 35 to 81 have no General MIDI name and get their numeric one, so key 82
// becomes " - 83 - ".
void InitCustomNames() {
    for (int i = 0; i < kCustomNameCount; ++i) {
        SetCustomInstrumentName(i, GetInstrumentName(i, 0));
        SetCustomDrumName(i, GetInstrumentOrDrumName(i, kGeneralMidiDrumScheme));
    }
}

// Writes the names as the given schemes show them, so any scheme can be exported, not just the
// custom ones. Both sections always get all 128 keys.
bool WriteCustomNamesFile(int instrumentScheme, int drumScheme, const std::string& path) {
    std::string instruments = std::string("[") + kInstrumentSection + "]\n";
    std::string drums = std::string("[") + kDrumSection + "]\n";
    for (int i = 0; i < kCustomNameCount; ++i) {
        instruments +=
            std::to_string(i) + "=" + platform::Utf8ToAnsi(GetInstrumentName(i, instrumentScheme)) + "\n";
        drums +=
            std::to_string(i) + "=" + platform::Utf8ToAnsi(GetInstrumentOrDrumName(i, drumScheme)) + "\n";
    }
    const std::string text = instruments + "\n" + drums;
    // The path is remembered only after the write succeeded, so a failure keeps the earlier one.
    if (!platform::WriteFileAtomically(path, text))
        return false;
    RememberPath(path);
    return true;
}

bool ReadCustomNamesFile(const std::string& path) {
    // The file must be a writable regular file, so that a later save of the names can go back to it; the
    // path comes from the settings, and a device or FIFO there must not hang or fill memory at every start.
    if (!platform::IsRegularFile(path) || !QFileInfo(QString::fromStdString(path)).isWritable())
        return false;
    std::string raw;
    // The last check that can fail comes before the first name is replaced, so false means the
    // table is unchanged.
    if (platform::ReadWholeFile(path, kMaxNamesFileBytes, raw) != platform::ReadResult::ok)
        return false;
    const platform::IniText ini(raw);
    for (int i = 0; i < kCustomNameCount; ++i) {
        SetCustomInstrumentName(i, Lookup(ini, kInstrumentSection, i));
        SetCustomDrumName(i, Lookup(ini, kDrumSection, i));
    }
    RememberPath(path);
    return true;
}

void LoadCustomNames() {
    const IPropertiesOwner* owner = GetProgramOwner();
    const std::string lastPath =
        owner ? owner->GetSettingString(ProgSetting::kCustomInstrumentFile) : std::string();
    // A failed read leaves the remembered path alone, so the next start tries the same file again.
    if (lastPath.empty() || !ReadCustomNamesFile(lastPath))
        InitCustomNames();
}
