#include "notation/NotationKinds.h"

#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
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
    factory.Register(kTagJump, [](uint32_t, int32_t id) { return std::make_unique<CJumpChunk>(id); });
    factory.Register(kTagVerticalEvent,
                     [](uint32_t, int32_t id) { return std::make_unique<CVerticalEventChunk>(id); });
    RegisterMeasureChunkCreator(
        kTagVerticalEvent, [](int32_t id, int32_t) { return std::make_unique<CVerticalEventChunk>(id); });
    factory.Register(kTagRest, [](uint32_t, int32_t id) { return std::make_unique<CRestChunk>(id); });
    factory.Register(MakeTag("arpg"),
                     [](uint32_t, int32_t id) { return std::make_unique<CArpeggioChunk>(id); });
    factory.Register(kTagStem, [](uint32_t, int32_t id) { return std::make_unique<CStemChunk>(id); });
    factory.Register(kTagNote, [](uint32_t, int32_t id) { return std::make_unique<CNoteChunk>(id); });
    for (uint32_t tag : {kTagSlurData, kTagTieData, kTagBeamData, kTagTupletData, kTagTremoloData})
        factory.Register(tag, [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
            return CreateSpanData(t, id, 0);
        });
    for (uint32_t tag : {kTagSlurBegin, kTagSlurEnd, kTagTupletBegin, kTagTupletEnd})
        factory.Register(tag, [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
            return std::make_unique<CLongChunkEnd>(t, id);
        });
    // TODO: the other notation kinds of the factory table register here with their classes.
}
