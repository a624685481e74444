#include "score/Part.h"

#include "score/Tags.h"
#include "services/ZazStream.h"

CPart::CPart(int32_t id) : CScoreObject(kTagPart, id) {}

CPart::~CPart() = default;

void CPart::AttachAfterLoad(CScore* score) {
    score_ = score;
    // TODO: build the system manager from the pending staff and system rows once the part's tree exists.
}

void CPart::WriteZAZ(CZazWriter& writer) const {
    writer.BeginRecord(kTagPart, static_cast<uint32_t>(GetId()));
    // TODO: the part's body (name, flags, staff and system ids, page formats) and the records of its
    // staves and systems, with the part's own record.
    writer.EndRecord();
}
