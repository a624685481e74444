/*
 * Keeps a table of instrument templates and moves it between three places: the side files in text
 * form, the score's binary block, and other tables. Building a table from a folder tries the
 * user's file first and the default file if that fails. LoadText is strict and refuses a file at
 * the first row that does not parse, while ReadZAZ reads through the stored rows and keeps what
 * fits. Rows are addressed by position, and count_ says how many are in use. FindOrAdd and Merge
 * carry templates over from another table and give back their positions here, so that references
 * can be renumbered.
 */
#include "score/InstrumentTemplateTable.h"
#include "platform/AtomicFile.h"
#include "platform/FixedText.h"

#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "score/SideFiles.h"
#include "services/ZazStream.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {

constexpr unsigned kPianoStringId = 24737;
constexpr unsigned kIdsUserTemplatesDamaged = 64811;
// Without the line feed: a read takes at most 1024 characters, and the rest of a longer line comes
// out as the next line.
constexpr size_t kTextLineLimit = 1023;
// Name and abbreviation travel in text rows with a "\0" marker; these many characters are searched for it.
constexpr size_t kNameScan = 27;
// The backslash itself is among these characters, so a name can have at most 26 characters and an
// abbreviation 12.
constexpr size_t kAbbreviationScan = 13;
// Further pairs are still read from the stream but not kept.
constexpr int kLegacyPairLimit = 21;

using platform::FixedText;
using platform::FixedTextBytes;

// Every new score reads the template files: a bad file is reported the first time only.
void ReportOnce(const std::string& path, const std::string& text) {
    static std::mutex guard;
    static std::set<std::string> reported;
    {
        const std::lock_guard<std::mutex> lock(guard);
        // The path alone is the key, so a second, different problem with the same file stays
        // silent.
        if (!reported.insert(path).second)
            return;
    }
    // The lock is released by now, so another thread with a report does not wait for this message.
    platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// As the C library's atoi: blanks, an optional sign, digits; no digits gives 0.
int64_t AtoI(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int64_t v = 0;
    // Clamping after every digit keeps the product far inside 64 bits however long the number is,
    // and still lets a full 32-bit colour through.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT64_C(0xFFFFFFFF));
    return negative ? -v : v;
}

// A quoted field of the text form: the text, a backslash and a 0, then full stops up to `width`.
std::string QuotedField(std::string_view text, size_t width) {
    // Cut first, because the padding length below is unsigned and would wrap for a longer text.
    // With width 8, Flute gives "Flute\0...".
    text = text.substr(0, std::min(text.size(), width));
    std::string out = "\"";
    out += text;
    out += "\\0";
    out.append(width - text.size(), '.');
    out += "\"";
    return out;
}

// A text row scanner: the position moves forward only, and a missing mark ends the row.
class RowScanner {
public:
    // Keeps only a view, so the row's string must outlive the scanner and the pieces taken from
    // it.
    explicit RowScanner(std::string_view row) : row_(row) {}
    bool SkipPast(char c) {
        const auto p = row_.find(c, pos_);
        if (p == std::string_view::npos)
            return false;
        pos_ = p + 1;
        return true;
    }
    // The text up to the last backslash among the next `scan` characters; the position moves past it.
    bool TakeToLastBackslash(size_t scan, std::string_view& out) {
        const std::string_view window = row_.substr(pos_, scan);
        // The last backslash is taken, not the first, so a name that has a backslash of its own is
        // kept whole up to the marker.
        const auto b = window.rfind('\\');
        if (b == std::string_view::npos)
            return false;
        out = window.substr(0, b);
        pos_ += b + 1;
        return true;
    }
    // The integer before the next comma; the position moves past that comma.
    bool TakeInt(int64_t& out) {
        // A number with no comma after it counts as missing, even at the end of the row.
        const auto p = row_.find(',', pos_);
        if (p == std::string_view::npos)
            return false;
        out = AtoI(row_.substr(pos_, p - pos_));
        pos_ = p + 1;
        return true;
    }

private:
    std::string_view row_;
    size_t pos_ = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TInstrumentTemplate

std::string TInstrumentTemplate::Name() const {
    return FixedText(name);
}
std::string TInstrumentTemplate::Abbreviation() const {
    return FixedText(abbreviation);
}
void TInstrumentTemplate::SetName(const std::string& text) {
    platform::SetFixedText(name, text);
}
void TInstrumentTemplate::SetAbbreviation(const std::string& text) {
    platform::SetFixedText(abbreviation, text);
}

// The index is left out, so a template matches wherever it stands in the other table. Percussion
// counts only as set or not set.
bool TInstrumentTemplate::SameAs(const TInstrumentTemplate& other) const {
    return FixedTextBytes(name) == FixedTextBytes(other.name) &&
           FixedTextBytes(abbreviation) == FixedTextBytes(other.abbreviation) && program == other.program &&
           transposition == other.transposition && colour == other.colour &&
           (percussion != 0) == (other.percussion != 0);
}

// ---------------------------------------------------------------------------------------------------------
// CInstrumentTemplateTable

CInstrumentTemplateTable::CInstrumentTemplateTable() : CInstrumentTemplateTable(SideFileFolder()) {}

CInstrumentTemplateTable::CInstrumentTemplateTable(const std::string& folder) {
    // An empty folder reads nothing. The default file is tried when the user's file is absent and
    // also when it is refused.
    if (!folder.empty() && !LoadUserFile(folder))
        LoadDefaultFile(folder);
}

bool CInstrumentTemplateTable::LoadUserFile(const std::string& folder, bool* present) {
    const std::string path = SideFileToRead(folder, kUserFileName);
    const QFileInfo info(QString::fromStdString(path));
    // The file to read may lie elsewhere than the user's own path, and only the user's own counts
    // as present. A link whose target is gone fails exists(), so links are tested separately.
    const bool own = path == SideFilePath(folder, kUserFileName) && (info.exists() || info.isSymLink());
    if (present)
        *present = own;
    if (LoadText(path))
        return true;
    // A file the user can read but this program cannot make sense of stays as the user left it.
    if (own && info.isFile() && info.isReadable())
        ReportOnce(path, platform::FormatString(kIdsUserTemplatesDamaged, {info.fileName().toStdString()}));
    return false;
}

bool CInstrumentTemplateTable::LoadDefaultFile(const std::string& folder) {
    return LoadText(SideFileToRead(folder, kDefaultFileName));
}

bool CInstrumentTemplateTable::SaveUserFile(const std::string& folder) const {
    // Saving goes to the user's own path, even when the table was read from another file.
    const std::string path = SideFilePath(folder, kUserFileName);
    if (MakeSideFileFolder(path) && SaveText(path))
        return true;
    platform::ReportSaveFailure(path);
    return false;
}

bool CInstrumentTemplateTable::SaveText(const std::string& path) const {
    char line[256];
    std::snprintf(line, sizeof line, "%d, %d, %d,\n", count_, instrumentScheme_, drumScheme_);
    std::string text = line;
    for (int i = 0; i < count_; ++i) {
        const TInstrumentTemplate& t = At(i);
        const std::string name = QuotedField(FixedTextBytes(t.name), TInstrumentTemplate::kNameSize - 1);
        const std::string abbr =
            QuotedField(FixedTextBytes(t.abbreviation), TInstrumentTemplate::kAbbreviationSize - 1);
        // The colour is written as a signed number, so 0xFF000000 becomes -16777216; the cast to
        // uint32_t in LoadText turns it back into the same bits. The first column is the row's
        // position, which LoadText checks.
        std::snprintf(line, sizeof line, "        %3d, %s, %s, %3d, %3d, 0, %3d, \"\\000\", \"\\000\", 0,\n",
                      i, name.c_str(), abbr.c_str(), t.program, t.transposition, static_cast<int>(t.colour));
        text += line;
    }
    return platform::WriteFileAtomically(path, text);
}

bool CInstrumentTemplateTable::LoadText(const std::string& path) {
    std::string text;
    const platform::ReadResult result = platform::ReadWholeFile(path, kMaxSideFileBytes, text);
    if (result != platform::ReadResult::ok) {
        // An empty problem text means this result is not worth a message, and the load just fails.
        if (const std::string problem = platform::ReadProblemText(result, path); !problem.empty())
            ReportOnce(path, problem);
        return false;
    }
    // Lines as a text-mode line reader gives them: at most the line limit, a CR before the LF dropped.
    size_t at = 0;
    auto nextLine = [&text, &at](std::string& out) {
        if (at >= text.size())
            return false;
        const size_t lf = text.find('\n', at);
        // For "2, 0, 0,\r\n" the line feed is at 9, so 10 characters are taken and the CR is then
        // dropped.
        const size_t end = std::min(lf == std::string::npos ? text.size() : lf + 1, at + kTextLineLimit + 1);
        out = text.substr(at, end - at);
        at = end;
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)
            out.replace(out.size() - 2, 2, "\n");
        return true;
    };
    std::string header;
    if (!nextLine(header))
        return false;
    const std::string_view h = header;
    const auto c1 = h.find(',');
    const auto c2 = c1 == std::string_view::npos ? std::string_view::npos : h.find(',', c1 + 1);
    // For "2, 5, 7,\n" the commas at 1 and 4 give count 2, instrument scheme 5 and drum scheme 7.
    // A header with fewer commas leaves the later values at 0, and a missing comma makes substr
    // run to the end of the line.
    const int64_t count = AtoI(h.substr(0, c1));
    const int64_t instrument = c1 == std::string_view::npos ? 0 : AtoI(h.substr(c1 + 1, c2 - c1 - 1));
    int64_t drum = 0;
    if (c2 != std::string_view::npos) {
        std::string_view rest = h.substr(c2 + 1);
        if (!rest.empty())
            rest.remove_suffix(1);
        drum = AtoI(rest);
    }
    // Refused before any row is touched, so the table stays as it was.
    if (count <= 0)
        return false;

    for (int64_t i = 0; i < count; ++i) {
        // A count above the limit refuses the file here, unlike in ReadZAZ, which drops the
        // surplus rows.
        if (i >= kMaxTemplates)
            return false;
        std::string row;
        if (!nextLine(row))
            return false;
        RowScanner scan(row);
        int64_t number = 0;
        // Rows must be numbered 0, 1, 2 and so on; a lost, doubled or swapped row refuses the
        // file.
        if (!scan.TakeInt(number) || number != i)
            return false;
        std::string_view name, abbr;
        int64_t program = 0, transposition = 0, ignored = 0, colour = 0;
        // A comma inside the name does no harm, because the name is taken up to its backslash
        // before the scan looks for a comma. The SkipPast after it then jumps over the padding and
        // the closing quote. The ignored number is the constant 0 that SaveText writes, and the
        // columns after the colour are not read.
        if (!scan.SkipPast('"') || !scan.TakeToLastBackslash(kNameScan, name) || !scan.SkipPast(',') ||
            !scan.SkipPast('"') || !scan.TakeToLastBackslash(kAbbreviationScan, abbr) ||
            !scan.SkipPast(',') || !scan.TakeInt(program) || !scan.TakeInt(transposition) ||
            !scan.TakeInt(ignored) || !scan.TakeInt(colour))
            return false;
        const int position = static_cast<int>(i);
        // Rows already in the table are overwritten in place; the table grows only when the file
        // has more.
        if (position >= count_ && AddRow() < 0)
            return false;
        TInstrumentTemplate& t = At(position);
        platform::SetFixedTextBytes(t.name, name);
        platform::SetFixedTextBytes(t.abbreviation, abbr);
        t.program = static_cast<int16_t>(program);
        t.transposition = static_cast<int16_t>(transposition);
        t.colour = static_cast<uint32_t>(colour);
    }
    // Cuts off rows left from a longer table that was loaded before.
    if (count_ > count)
        count_ = static_cast<int16_t>(count);
    // The schemes change only once every row has parsed, so a refused file leaves them alone.
    instrumentScheme_ = static_cast<int16_t>(instrument);
    drumScheme_ = static_cast<int16_t>(drum);
    return true;
}

// The order and widths here must match ReadZAZ for current versions. The drum scheme is not part
// of this block.
void CInstrumentTemplateTable::WriteZAZ(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint16_t>(count_), 2);
    writer.WriteInt(static_cast<uint16_t>(instrumentScheme_), 2);
    for (int i = 0; i < count_; ++i) {
        const TInstrumentTemplate& t = At(i);
        // The top bit of the index word carries percussion, leaving 15 bits for the index: index 5
        // with percussion is stored as 0x8005.
        const uint32_t word = (static_cast<uint32_t>(t.index) & 0x7FFF) | (t.percussion ? 0x8000u : 0u);
        writer.WriteInt(word, 2);
        writer.WriteCountedBytes(t.name.data(), TInstrumentTemplate::kNameSize);
        writer.WriteCountedBytes(t.abbreviation.data(), TInstrumentTemplate::kAbbreviationSize);
        writer.WriteInt(static_cast<uint16_t>(t.program), 2);
        writer.WriteInt(static_cast<uint16_t>(t.transposition), 2);
        writer.WriteInt(t.colour, 4);
    }
}

void CInstrumentTemplateTable::ReadZAZ(CZazReader& reader) {
    const int stored = reader.ReadU16();
    instrumentScheme_ = reader.ReadI16();
    const bool padded = reader.Version() < kVersionWithoutPadding;
    // Every stored row is read so the block ends where it should; only the first 256 are kept.
    count_ = 0;
    for (int i = 0; i < stored && !reader.Overrun(); ++i) {
        TInstrumentTemplate t;
        const uint16_t word = reader.ReadU16();
        t.index = static_cast<int16_t>(word & 0x7FFF);
        t.percussion = (word & 0x8000) ? 1 : 0;
        reader.ReadCountedBytes(t.name.data(), TInstrumentTemplate::kNameSize);
        reader.ReadCountedBytes(t.abbreviation.data(), TInstrumentTemplate::kAbbreviationSize);
        // Bytes after a terminator are kept, so that the record writes back as it was read.
        platform::TerminateFixedText(t.name);
        platform::TerminateFixedText(t.abbreviation);
        t.program = reader.ReadI16();
        // Older blocks have four more bytes between program and transposition; without the skip
        // every later field would be read from the wrong place.
        if (padded)
            reader.Skip(4);
        t.transposition = reader.ReadI16();
        t.colour = reader.ReadU32();
        // The overrun test comes after the row's last field, so a row cut short by the end of the
        // data is not kept. With 300 stored rows, all 300 are read and count_ stops at 256.
        if (i < kMaxTemplates && !reader.Overrun()) {
            templates_[static_cast<size_t>(i)] = t;
            count_ = static_cast<int16_t>(i + 1);
        }
    }
}

void CInstrumentTemplateTable::ReadLegacyPairList(CZazReader& reader,
                                                  std::vector<std::pair<int16_t, int16_t>>& pairs) {
    pairs.clear();
    const int count = reader.ReadU16();
    // Reads on past the limit, as ReadZAZ does, so that the stream ends up behind the whole list.
    for (int i = 0; i < count && !reader.Overrun(); ++i) {
        const int16_t a = reader.ReadI16();
        const int16_t b = reader.ReadI16();
        if (i < kLegacyPairLimit && !reader.Overrun())
            pairs.emplace_back(a, b);
    }
}

int CInstrumentTemplateTable::ResetRow(int position) {
    // The bound is the capacity, not count_, because AddRow resets the slot just past the last row
    // before counting it. The colour is left alone.
    if (position < 0 || position >= kMaxTemplates)
        return -1;
    TInstrumentTemplate& t = At(position);
    const std::string piano = platform::Utf8ToAnsi(platform::LoadString(kPianoStringId));
    t.index = static_cast<int16_t>(position);
    // Cleared whole, because operator== also compares the bytes after the terminator.
    t.name.fill('\0');
    t.abbreviation.fill('\0');
    platform::SetFixedTextBytes(t.name, piano);
    platform::SetFixedTextBytes(t.abbreviation, piano);
    t.program = 0;
    t.transposition = 0;
    t.percussion = 0;
    return position;
}

int CInstrumentTemplateTable::AddRow() {
    if (count_ >= kMaxTemplates)
        return -1;
    const int position = count_;
    // A new row starts black, as the templates dialog shows it.
    At(position).colour = 0;
    ResetRow(position);
    // Counted only after the row is filled in.
    ++count_;
    return position;
}

// The position belongs to the other table, the result to this one. The first match wins.
int CInstrumentTemplateTable::FindRow(const CInstrumentTemplateTable& other, int position) const {
    if (position < 0 || position >= other.count_)
        return -1;
    const TInstrumentTemplate& wanted = other.At(position);
    for (int i = 0; i < count_; ++i)
        if (At(i).SameAs(wanted))
            return i;
    return -1;
}

int CInstrumentTemplateTable::FindOrAdd(const CInstrumentTemplateTable& other, int position) {
    if (position < 0 || position >= other.count_)
        return -1;
    const int found = FindRow(other, position);
    // A full table can still give back a match; -1 here means there is neither a match nor room.
    if (found >= 0 || count_ >= kMaxTemplates)
        return found;
    const int added = count_;
    At(added) = other.At(position);
    // The copy brings the index it had in the other table, which would be wrong at its new
    // position.
    At(added).index = static_cast<int16_t>(added);
    ++count_;
    return added;
}

void CInstrumentTemplateTable::Merge(const CInstrumentTemplateTable& other, std::vector<int>& mapping) {
    mapping.assign(static_cast<size_t>(other.count_), -1);
    // With Flute and Oboe here and Oboe and Harp in the other table, mapping becomes 1, 2 and Harp
    // is added as row 2. Equal rows in the other table share one position, since the first one
    // added is found for the next. Rows that find no room keep -1.
    for (int i = 0; i < other.count_; ++i)
        mapping[static_cast<size_t>(i)] = FindOrAdd(other, i);
}

int CInstrumentTemplateTable::FindByProgram(int program) const {
    for (int i = 0; i < count_; ++i)
        if (At(i).program == program)
            return i;
    return -1;
}

int CInstrumentTemplateTable::FindByProgramAndName(const std::string& name, int program) const {
    // The program is compared first, so the name is converted only for rows that can still match.
    for (int i = 0; i < count_; ++i)
        if (At(i).program == program && At(i).Name() == name)
            return i;
    return -1;
}

std::string CInstrumentTemplateTable::GetInstrumentTemplateName(int i) const {
    // These four accessors check against the capacity, not count_, so they also reach slots past
    // the last row; setting one there does not add a row.
    return i >= 0 && i < kMaxTemplates ? At(i).Name() : std::string();
}

std::string CInstrumentTemplateTable::GetInstrumentTemplateAbbreviation(int i) const {
    return i >= 0 && i < kMaxTemplates ? At(i).Abbreviation() : std::string();
}

void CInstrumentTemplateTable::SetInstrumentTemplateName(int i, const std::string& text) {
    if (i >= 0 && i < kMaxTemplates)
        At(i).SetName(text);
}

void CInstrumentTemplateTable::SetInstrumentTemplateAbbreviation(int i, const std::string& text) {
    if (i >= 0 && i < kMaxTemplates)
        At(i).SetAbbreviation(text);
}

// Stricter than SameAs: the index, the exact percussion value and the bytes after the terminators
// count too. Slots past count_ are not compared.
bool operator==(const CInstrumentTemplateTable& a, const CInstrumentTemplateTable& b) {
    if (a.count_ != b.count_ || a.instrumentScheme_ != b.instrumentScheme_ || a.drumScheme_ != b.drumScheme_)
        return false;
    for (int i = 0; i < a.count_; ++i) {
        const TInstrumentTemplate& x = a.At(i);
        const TInstrumentTemplate& y = b.At(i);
        if (x.index != y.index || x.name != y.name || x.abbreviation != y.abbreviation ||
            x.program != y.program || x.transposition != y.transposition || x.colour != y.colour ||
            x.percussion != y.percussion)
            return false;
    }
    return true;
}
