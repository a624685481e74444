// Time-signature reading over the run images.
// TODO: the stacked-digit reader and the common-time and cut-time tests; until they are built no time
// signature is read, so a stave's signatures end after its key.
#include "recognition/control/PageRecognizer.h"

namespace recognition {

int CPageRecognizer::ReadTimeSignature(TShortRect* box, int16_t* buffer) const {
    (void)box, (void)buffer;
    return 0;
}
int CPageRecognizer::CheckTimeSignatureAt(TShortRect* box, int16_t* buffer) const {
    (void)box, (void)buffer;
    return 0;
}
int CPageRecognizer::VerifyCommonTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const {
    (void)box, (void)lines, (void)buffer;
    return 0;
}
int CPageRecognizer::VerifyCutTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const {
    (void)box, (void)lines, (void)buffer;
    return 0;
}

} // namespace recognition
