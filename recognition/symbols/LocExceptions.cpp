/*
 * Formats the text of the exceptions that carry numbers in a fixed stack buffer, where snprintf
 * cuts longer text at 95 characters.
 */
#include "recognition/symbols/LocExceptions.h"

#include <cstdio>

namespace recognition {

std::string LocExcIndexText(const char* name, int index) {
    char text[96];
    std::snprintf(text, sizeof text, "%s(%d)", name, index);
    return text;
}

std::string CLocExc_BadRect::Text() const {
    char text[96];
    std::snprintf(text, sizeof text, "CLocExc_BadRect(%d,%d,%d,%d)", left_, top_, right_, bottom_);
    return text;
}

} // namespace recognition
