#pragma once
// Errors of the recognition layer.
//
// Recognition reports every failure by throwing RecognitionError: a stage that cannot go on (memory short,
// a page it cannot represent) throws, and the page driver catches, shows the message and drops the page.
// Outcomes that are not failures (a page without staves, a page with more staves than we keep) are results,
// and the notices that go with them are collected on the page recogniser for its owner to show.
#include <stdexcept>
#include <string>

namespace recognition {

class RecognitionError : public std::runtime_error {
public:
    // `text` is the message shown to the user, `caption` the title of its box.
    RecognitionError(unsigned stringId, const std::string& text, std::string caption)
        : std::runtime_error(text), stringId_(stringId), caption_(std::move(caption)) {}
    unsigned StringId() const { return stringId_; }
    const std::string& Caption() const { return caption_; }

private:
    unsigned stringId_;
    std::string caption_;
};

// Throws the error with the text of `stringId` from the string table.
[[noreturn]] void ThrowRecognitionError(unsigned stringId, const char* caption);

} // namespace recognition
