#include "notation/NotationKinds.h"

#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/ObjectFactory.h"
#include "score/Tags.h"

void RegisterNotationKinds(CObjectFactory& factory) {
    factory.Register(kTagBarline, [](uint32_t, int32_t id) { return std::make_unique<CBarlineChunk>(id); });
    factory.Register(kTagClef, [](uint32_t, int32_t id) { return std::make_unique<CClefChunk>(id); });
    factory.Register(kTagKeySignature,
                     [](uint32_t, int32_t id) { return std::make_unique<CKeySignatureChunk>(id); });
    factory.Register(kTagTimeSignature,
                     [](uint32_t, int32_t id) { return std::make_unique<CTimeSignatureChunk>(id); });
    factory.Register(kTagVerticalEvent,
                     [](uint32_t, int32_t id) { return std::make_unique<CVerticalEventChunk>(id); });
    // TODO: the other notation kinds of the factory table register here with their classes.
}
