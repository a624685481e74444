/*
 * Fills two tables with functions that make notation objects. The object factory is keyed by tag
 * and hands its function the tag and an id, which is how a symbol is built before its record is
 * read. The measure-chunk creators are keyed by tag too, but hand over an id and a kind, for a
 * symbol inserted with its type already chosen. One entry call does the whole job, passing the
 * same factory on to the expression, MIDI and guitar chord registrations. No object is made here,
 * only the functions that will make them.
 */
#include "notation/NotationKinds.h"

#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/MidiChunks.h"
#include "notation/NoteChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/ObjectFactory.h"
#include "score/Tags.h"

// Each function passes the given id to the constructor unchanged, because records refer to each
// other by id: a notehead read with stem id 12 joins its stem only when an object tagged as a stem
// with id 12 is offered to it.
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
    // An insertion needs this second entry, as it goes by the creator table and not the factory.
    // The kind argument is dropped, since the constructor takes only an id.
    RegisterMeasureChunkCreator(
        kTagVerticalEvent, [](int32_t id, int32_t) { return std::make_unique<CVerticalEventChunk>(id); });
    factory.Register(kTagRest, [](uint32_t, int32_t id) { return std::make_unique<CRestChunk>(id); });
    factory.Register(MakeTag("arpg"),
                     [](uint32_t, int32_t id) { return std::make_unique<CArpeggioChunk>(id); });
    factory.Register(kTagStem, [](uint32_t, int32_t id) { return std::make_unique<CStemChunk>(id); });
    factory.Register(kTagNote, [](uint32_t, int32_t id) { return std::make_unique<CNoteChunk>(id); });
    // One function can serve all five tags because it builds from the tag it is called with, not
    // from the loop variable. The last argument is a fixed 0, as the factory signature has no room
    // for a kind.
    for (uint32_t tag : {kTagSlurData, kTagTieData, kTagBeamData, kTagTupletData, kTagTremoloData})
        factory.Register(tag, [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
            return CreateSpanData(t, id, 0);
        });
    // The ends are chunks of their own, apart from the span data above. Ties get none here: a tie
    // is associated with its two noteheads directly.
    for (uint32_t tag : {kTagSlurBegin, kTagSlurEnd, kTagTupletBegin, kTagTupletEnd})
        factory.Register(tag, [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
            return std::make_unique<CLongChunkEnd>(t, id);
        });
    RegisterExpressionKinds(factory);
    RegisterMidiChunkKinds(factory);
    RegisterGuitarChordKind(factory);
}

namespace {

// A measure symbol is made the same way by the loader (type read later) and by an insertion (type given).
template <class Make> void RegisterSymbol(CObjectFactory& factory, uint32_t tag, Make make) {
    // The maker is captured by value, so the stored function doesn't refer to a parameter that is
    // gone once this call returns.
    factory.Register(tag,
                     [make](uint32_t, int32_t id) -> std::unique_ptr<CScoreObject> { return make(id, 0); });
    RegisterMeasureChunkCreator(
        tag, [make](int32_t id, int32_t kind) -> std::unique_ptr<CMeasureChunk> { return make(id, kind); });
}

} // namespace

void RegisterExpressionKinds(CObjectFactory& factory) {
    // Makers that leave their second parameter unnamed ignore the kind, so an insertion's type has
    // no effect on the object they build.
    RegisterSymbol(factory, kTagTempoMark,
                   [](int32_t id, int32_t) { return std::make_unique<CTempoMarkChunk>(id); });
    RegisterSymbol(factory, kTagTempoWord,
                   [](int32_t id, int32_t type) { return std::make_unique<CTempoSymbolChunk>(id, type); });
    RegisterSymbol(factory, kTagDynamicsSymbol,
                   [](int32_t id, int32_t type) { return std::make_unique<CDynaSymbolChunk>(id, type); });
    RegisterSymbol(factory, kTagBreathMark,
                   [](int32_t id, int32_t) { return std::make_unique<CBreathChunk>(id); });
    RegisterSymbol(factory, kTagExpression,
                   [](int32_t id, int32_t) { return std::make_unique<CExpressionChunk>(id); });
    RegisterSymbol(factory, kTagPedalMark,
                   [](int32_t id, int32_t type) { return std::make_unique<CPedalChunk>(id, type); });
    RegisterSymbol(factory, kTagRehearsal,
                   [](int32_t id, int32_t type) { return std::make_unique<CRehearsalChunk>(id, type); });
    RegisterSymbol(factory, MakeTag("text"),
                   [](int32_t id, int32_t) { return std::make_unique<CTextChunk>(id); });
    RegisterSymbol(factory, kTagPedalLineStep,
                   [](int32_t id, int32_t) { return std::make_unique<CLongPedalStepChunk>(id); });
    // Unlike the symbols above, span data gets a factory entry only, with no measure-chunk
    // creator.
    for (uint32_t tag : {kTagAccelerandoData, kTagHairpinData, kTagCrescendoData, kTagOttavaData,
                         kTagTrillData, kTagGlissandoData, kTagPedalData, kTagOssiaData})
        factory.Register(tag, [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
            return CreateSpanData(t, id, 0);
        });
    // Six of the eight span kinds get a begin and an end tag, twelve entries in all. Glissando and
    // pedal data are left out: a glissando is associated with noteheads, as a tie is. A new span
    // kind with end chunks must be added to both lists.
    for (uint32_t tag : {kTagAccelerandoData, kTagHairpinData, kTagCrescendoData, kTagOttavaData,
                         kTagTrillData, kTagOssiaData})
        for (char end : {'[', ']'})
            factory.Register(SpanTagWith(tag, end),
                             [](uint32_t t, int32_t id) -> std::unique_ptr<CScoreObject> {
                                 // The tag is kept in the object, as it alone tells a begin from
                                 // an end and one span kind from another.
                                 return std::make_unique<CLongChunkEnd>(t, id);
                             });
}
