#pragma once
// The expression dictionary: performance directions and their meanings, by language, read from the text
// file "expressions.dat" that the user may edit. One entry or marker a line, trimmed:
//   "@italian", "@german", "@french", "@english" (any case)  the lines after it are of that language
//   any other line starting with "@"                        ignored, the language stays
//   term|meaning                                            an entry (split at the first "|")
//   a line without "|"                                      an entry with no term, the line as meaning
//   a line of three characters or fewer                     ignored
// Lines before the first marker are Italian. The file is UTF-8; a file that is not is read as
// Windows-1252.
#include <string>
#include <string_view>
#include <vector>

class CExpressionDictionary {
public:
    enum Language { kItalian = 0, kGerman, kFrench, kEnglish, kLanguageCount };
    struct Entry {
        int language = kItalian;
        std::string term;
        std::string meaning;
    };
    enum class Status {
        ok,
        missing, // no file: the dictionary is empty
        damaged, // not a text file, too large or unreadable: the dictionary is empty
    };
    static constexpr const char* kFileName = "expressions.dat";
    // A line is looked at up to this many bytes; the rest of a longer line is dropped.
    static constexpr size_t kMaxLineBytes = 1023;

    Status Load(const std::string& path);
    // The user's file, else the program's; a damaged user file gives way to the program's. `damagedPath`
    // names the damaged file, empty when none was.
    Status LoadDefault(std::string* damagedPath = nullptr);
    // Parses file contents; damaged when they are no text (control bytes other than white space).
    Status Parse(std::string_view bytes);

    const std::vector<Entry>& Entries() const { return entries_; }
    // The meaning of the first entry, of any language, whose term equals `text` regardless of case; empty
    // when none does.
    std::string MeaningOf(const std::string& text) const;
    // The language of that entry; Italian when none.
    int LanguageOf(const std::string& text) const;
    // The terms of one language, in file order.
    std::vector<std::string> Terms(int language) const;

private:
    const Entry* Find(const std::string& text) const;
    std::vector<Entry> entries_;
};

// The language the expression dialog shows: one value for the whole program (Italian at start).
int& CurrentExpressionLanguage();
