#pragma once
// Builds the text of one XML file in memory and writes it in one piece. The writers start an element, add
// attributes, close the start tag, add text and end the element; the builder supplies line breaks (CR LF),
// TAB indentation, the choice between an empty-element tag and an end tag, escaping and UTF-8.
// It writes, never reads, and knows nothing of any particular document type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CXmlTextBuilder {
public:
    // The encoding of the texts handed in. The program's own strings are UTF-8; Windows-1252 serves bytes
    // taken unchanged from files of the ANSI code page.
    enum class SourceText { Utf8, Windows1252 };

    static constexpr size_t kInitialCapacity = 10240;
    // The buffer grows by at least this much at a time.
    static constexpr size_t kGrowStep = 10240;
    // 59 equal signs between the lines of the separator comment.
    static constexpr size_t kSeparatorWidth = 59;

    explicit CXmlTextBuilder(SourceText source = SourceText::Utf8);

    void Reserve(size_t n);
    void WriteDeclaration(bool standalone);
    void WriteDoctype(std::string_view text);
    void WriteSeparatorComment();
    void StartElement(std::string_view name, bool empty, bool attributesFollow);
    void AddAttribute(std::string_view name, std::string_view value);
    void AddIntAttribute(std::string_view name, int value);
    void CloseStartTag();
    void EndElement();
    void AppendText(std::string_view text);
    void AppendInt(int value);
    void TextElement(std::string_view name, std::string_view text);
    void IntElement(std::string_view name, int value);
    void RealElement(std::string_view name, double value);
    // Writes the whole buffer through one atomic save: true only when every byte reached the file; a failed
    // write leaves any earlier file of that name as it was and tells the system's reason in `reason`.
    bool WriteFile(const std::string& path, std::string* reason = nullptr) const;

    const char* Data() const { return buffer_.get(); }
    size_t Length() const { return length_; }
    size_t Capacity() const { return capacity_; }
    std::string Text() const { return std::string(buffer_.get(), length_); }
    size_t Depth() const { return stack_.size(); }

private:
    struct OpenElement {
        std::string name;
        bool empty = false;
        bool hasChildren = false;
    };

    void Append(const char* data, size_t n);
    void Append(std::string_view s) { Append(s.data(), s.size()); }
    void AppendByte(char c);
    void LineBreak(size_t indent);
    void AppendEscaped(std::string_view text);

    struct FreeBlock {
        void operator()(char* p) const;
    };

    SourceText source_;
    // A malloc block, so that growing it can move pages instead of copying bytes.
    std::unique_ptr<char, FreeBlock> buffer_;
    size_t length_ = 0;
    size_t capacity_ = 0;
    std::vector<OpenElement> stack_;
};
