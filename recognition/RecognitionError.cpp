/*
 * Resolves the message text before throwing, so a catcher needs no string table lookup.
 */
#include "recognition/RecognitionError.h"

#include "platform/StringTable.h"

namespace recognition {

void ThrowRecognitionError(unsigned stringId, const char* caption) {
    throw RecognitionError(stringId, platform::LoadString(stringId), caption);
}

} // namespace recognition
