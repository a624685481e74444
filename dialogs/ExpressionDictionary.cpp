/*
 * Turns the bytes of a text file into a list of entries and answers lookups by walking that list
 * in file order. LoadDefault picks a path, Load reads the whole file and Parse splits it into
 * lines; Load and Parse both empty the list first, so a failed read leaves nothing old behind. The
 * lookups by text share one search, and to their callers a miss looks the same as an empty meaning
 * or an Italian entry. The current language is separate state that loading does not touch.
 */
#include "dialogs/ExpressionDictionary.h"

#include "platform/TextCodec.h"
#include "platform/WholeFile.h"
#include "score/SideFiles.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace {
// The position of a marker is its Language value, so the order must follow the enum: "@french" at
// position 2 gives kFrench. Lower case is needed because Parse compares lowered lines.
constexpr std::array<std::string_view, CExpressionDictionary::kLanguageCount> kMarkers{"@italian", "@german",
                                                                                       "@french", "@english"};
// Lines this short hold no entry.
constexpr size_t kShortestLine = 3;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A text file holds no control bytes besides white space.
bool LooksLikeText(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && !IsBlank(c)) || u == 0x7F;
    });
}

bool IsUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // Decoded for the error state alone. Stateless makes a sequence cut off at the end count as an
    // error instead of waiting for more bytes.
    const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

bool SameText(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
} // namespace

int& CurrentExpressionLanguage() {
    static int language = CExpressionDictionary::kItalian;
    return language;
}

CExpressionDictionary::Status CExpressionDictionary::Parse(std::string_view bytes) {
    entries_.clear();
    if (!LooksLikeText(bytes))
        return Status::damaged;
    // Declared outside the branch because `bytes` may become a view into it for the whole loop.
    std::string converted;
    if (!IsUtf8(bytes)) {
        converted = platform::AnsiToUtf8(bytes);
        bytes = converted;
    }
    int language = kItalian;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // The cut comes before the trim, so leading blanks count towards the limit; the trim also
        // drops the "\r" of a Windows line end.
        line = Trim(line.substr(0, kMaxLineBytes));
        // Counted in bytes after trimming: "a|b" is dropped, "a|bc" is kept.
        if (line.size() <= kShortestLine)
            continue;
        if (line.front() == '@') {
            const std::string lower =
                QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toLower().toStdString();
            const auto at = std::find(kMarkers.begin(), kMarkers.end(), lower);
            if (at != kMarkers.end())
                language = static_cast<int>(at - kMarkers.begin());
            continue;
        }
        Entry entry;
        entry.language = language;
        // Blanks beside the bar are kept: "dolce | sweet" gives the term "dolce ", which does not
        // match "dolce".
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            entry.meaning = line;
        } else {
            entry.term = line.substr(0, bar);
            entry.meaning = line.substr(bar + 1);
        }
        entries_.push_back(std::move(entry));
    }
    return Status::ok;
}

CExpressionDictionary::Status CExpressionDictionary::Load(const std::string& path) {
    entries_.clear();
    std::string bytes;
    switch (platform::ReadWholeFile(path, kMaxSideFileBytes, bytes)) {
    case platform::ReadResult::ok:
        return Parse(bytes);
    case platform::ReadResult::missing:
        return Status::missing;
    default:
        return Status::damaged;
    }
}

// The result is the status of the first file even when the fallback loads, so damaged may come
// with a filled dictionary.
CExpressionDictionary::Status CExpressionDictionary::LoadDefault(std::string* damagedPath) {
    const std::string user = SideFileToRead(UserSideFileFolder(), kFileName);
    const Status status = Load(user);
    if (damagedPath)
        damagedPath->clear();
    if (status != Status::damaged)
        return status;
    if (damagedPath)
        *damagedPath = user;
    const std::string factory = FactorySideFileFolder();
    if (factory.empty())
        return status;
    const std::string fallback = SideFilePath(factory, kFileName);
    // When both paths are equal, the damaged file is the program's own and a second read would
    // gain nothing.
    if (fallback == user || Load(fallback) != Status::ok)
        entries_.clear();
    return status;
}

// The pointer leads into entries_ and holds until the next Load or Parse.
const CExpressionDictionary::Entry* CExpressionDictionary::Find(const std::string& text) const {
    // An empty text names nothing, not the entries that have no term.
    if (text.empty())
        return nullptr;
    for (const Entry& entry : entries_)
        if (SameText(entry.term, text))
            return &entry;
    return nullptr;
}

std::string CExpressionDictionary::MeaningOf(const std::string& text) const {
    const Entry* entry = Find(text);
    return entry ? entry->meaning : std::string();
}

int CExpressionDictionary::LanguageOf(const std::string& text) const {
    const Entry* entry = Find(text);
    return entry ? entry->language : kItalian;
}

std::vector<std::string> CExpressionDictionary::Terms(int language) const {
    std::vector<std::string> terms;
    for (const Entry& entry : entries_)
        if (entry.language == language)
            terms.push_back(entry.term);
    return terms;
}
