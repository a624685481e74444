/*
 * Builds indented XML in one growing memory block and hands the finished text to an atomic file
 * save. Open elements sit on a stack: its depth sets the indentation, and its top entry tells how
 * a tag is to be closed. Attribute values and element text pass through AppendEscaped, while
 * names, the declaration and numbers in elements are appended as they are. Callers must keep the
 * order: attributes go between StartElement and CloseStartTag, and EndElement is called only for
 * elements not started as empty.
 */
#include "interchange/musicxml/XmlTextBuilder.h"

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 text, or U+FFFD for a byte that does not start a well-formed sequence
// (which is then skipped alone).
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    // Needs i inside the text and always moves it on by at least one byte, so the loop in
    // AppendEscaped is sure to end. Here n counts the bytes after the first, and min is the
    // smallest code point that needs this length. The bytes C3 A9 give n = 1 and cp = 3, then 3 *
    // 64 + 0x29 = 0xE9.
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t n = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // i + n is the index of the last byte, so a sequence cut off by the end of the text is caught
    // before it is read.
    if (i + n >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= n; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and surrogates. C0 80 would decode to 0, which
    // is below its min of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += n + 1;
    return cp;
}

// XML 1.0 allows TAB, LF and CR below the blank, and nothing of U+FFFE and U+FFFF. Such characters cannot
// even be written as references, so they are left out.
bool AllowedInXml(char32_t cp) {
    if (cp < 0x20)
        return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

} // namespace

// The block comes from malloc and realloc, so it must go back through free and not delete.
void CXmlTextBuilder::FreeBlock::operator()(char* p) const {
    std::free(p);
}

CXmlTextBuilder::CXmlTextBuilder(SourceText source)
    : source_(source), buffer_(static_cast<char*>(std::malloc(kInitialCapacity))),
      capacity_(kInitialCapacity) {
    if (!buffer_)
        throw std::bad_alloc();
}

void CXmlTextBuilder::Reserve(size_t n) {
    // The strict comparison keeps the length below the capacity at all times. With 10000 of 10240
    // bytes used, a request for 240 already grows the block to 20480.
    if (length_ + n < capacity_)
        return;
    // Steps are linear, so a large document grows many times: realloc lets the system move whole pages
    // rather than copy the text each time.
    const size_t capacity = capacity_ + std::max(n, kGrowStep);
    // If realloc fails, the old block is still valid and still owned by buffer_, so the text
    // survives the exception. If it succeeds, the old pointer is dead, and buffer_ has to release
    // it without freeing before it takes the new one.
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (!grown)
        throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    capacity_ = capacity;
}

void CXmlTextBuilder::Append(const char* data, size_t n) {
    Reserve(n);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(buffer_.get() + length_, data, n);
    length_ += n;
}

void CXmlTextBuilder::AppendByte(char c) {
    Reserve(1);
    buffer_.get()[length_++] = c;
}

void CXmlTextBuilder::LineBreak(size_t indent) {
    AppendByte('\r');
    AppendByte('\n');
    for (size_t i = 0; i < indent; ++i)
        AppendByte('\t');
}

void CXmlTextBuilder::WriteDeclaration(bool standalone) {
    Append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"");
    Append(standalone ? "yes" : "no");
    Append("\"?>");
    LineBreak(0);
}

void CXmlTextBuilder::WriteDoctype(std::string_view text) {
    Append("<!DOCTYPE ");
    Append(text);
    Append(">");
    LineBreak(0);
}

void CXmlTextBuilder::WriteSeparatorComment() {
    Append("<!--");
    LineBreak(0);
    Append(std::string(kSeparatorWidth, '='));
    LineBreak(0);
    Append("-->");
    LineBreak(0);
}

// Puts the element on a new line and notes in its parent that it has children. Pass
// attributesFollow when attributes come next; the caller then has to call CloseStartTag. An empty
// element without attributes is finished on return.
void CXmlTextBuilder::StartElement(std::string_view name, bool empty, bool attributesFollow) {
    if (!stack_.empty())
        stack_.back().hasChildren = true;
    LineBreak(stack_.size());
    AppendByte('<');
    Append(name);
    // Pushed before CloseStartTag runs, because that looks at the top entry.
    stack_.push_back({std::string(name), empty, false});
    if (!attributesFollow)
        CloseStartTag();
}

void CXmlTextBuilder::AddAttribute(std::string_view name, std::string_view value) {
    AppendByte(' ');
    Append(name);
    Append("=\"");
    AppendEscaped(value);
    AppendByte('"');
}

void CXmlTextBuilder::AddIntAttribute(std::string_view name, int value) {
    // Room enough for any 32-bit value: the longest, -2147483648, has 11 characters.
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, value);
    AddAttribute(name, std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

// An empty element is closed and taken off the stack here. A later EndElement would therefore end
// its parent.
void CXmlTextBuilder::CloseStartTag() {
    if (stack_.empty())
        return;
    if (!stack_.back().empty) {
        AppendByte('>');
        return;
    }
    Append("/>");
    stack_.pop_back();
}

void CXmlTextBuilder::EndElement() {
    if (stack_.empty())
        return;
    const OpenElement top = std::move(stack_.back());
    stack_.pop_back();
    // Only an element with child elements gets its end tag on a new line. After plain text a line
    // break would become part of the content.
    if (top.hasChildren)
        LineBreak(stack_.size());
    Append("</");
    Append(top.name);
    AppendByte('>');
}

void CXmlTextBuilder::AppendText(std::string_view text) {
    AppendEscaped(text);
}

void CXmlTextBuilder::AppendInt(int value) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, value);
    Append(text, static_cast<size_t>(r.ptr - text));
}

void CXmlTextBuilder::TextElement(std::string_view name, std::string_view text) {
    StartElement(name, false, false);
    AppendText(text);
    EndElement();
}

void CXmlTextBuilder::IntElement(std::string_view name, int value) {
    StartElement(name, false, false);
    AppendInt(value);
    EndElement();
}

void CXmlTextBuilder::RealElement(std::string_view name, double value) {
    // Two decimals with a point whatever the user's locale.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    StartElement(name, false, false);
    // A value too long for the buffer, such as 1e300, leaves the element empty.
    if (r.ec == std::errc())
        Append(text, static_cast<size_t>(r.ptr - text));
    EndElement();
}

void CXmlTextBuilder::AppendEscaped(std::string_view text) {
    // Kept in a local of its own because utf8 only points into it.
    const std::string converted =
        source_ == SourceText::Windows1252 ? platform::AnsiToUtf8(text) : std::string();
    const std::string_view utf8 = source_ == SourceText::Windows1252 ? std::string_view(converted) : text;
    for (size_t i = 0; i < utf8.size();) {
        // Plain printable ASCII, the bulk of any score's text, goes in one piece.
        size_t run = i;
        while (run < utf8.size() && utf8[run] >= 0x20 && utf8[run] < 0x7F &&
               !std::strchr("\"&'<>", utf8[run]))
            ++run;
        if (run > i) {
            Append(utf8.data() + i, run - i);
            i = run;
            continue;
        }
        const char32_t cp = DecodeUtf8(utf8, i);
        // A NUL ends the text, and whatever follows it is dropped.
        if (cp == 0)
            break;
        // Each `continue` goes on with the enclosing loop, past the encoding step below.
        switch (cp) {
        case '"':
            Append("&quot;");
            continue;
        case '&':
            Append("&amp;");
            continue;
        case '\'':
            Append("&apos;");
            continue;
        case '<':
            Append("&lt;");
            continue;
        case '>':
            Append("&gt;");
            continue;
        default:
            break;
        }
        if (!AllowedInXml(cp))
            continue;
        // Encodes the code point again instead of copying its source bytes, so a malformed byte
        // comes out as a proper U+FFFD. U+20AC becomes E2 82 AC.
        char out[4];
        size_t n = 0;
        if (cp < 0x80) {
            out[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            out[n++] = static_cast<char>(0xC0 | (cp >> 6));
            out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[n++] = static_cast<char>(0xE0 | ((cp >> 12) & 0x0F));
            out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xF0 | (cp >> 18));
            out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        Append(out, n);
    }
}

// Elements still open are not ended here; Depth() should be 0 before the call.
bool CXmlTextBuilder::WriteFile(const std::string& path, std::string* reason) const {
    return platform::WriteFileAtomically(path, buffer_.get(), length_, reason);
}
