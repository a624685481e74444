#pragma once
// Small kinds for the measure tests. They use tags of kinds nobody else builds in these tests ('text',
// 'meta', 'brth') so that they load through the program's factory.
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/VerticalEventChunk.h"
#include "score/ObjectFactory.h"
#include "score/Tags.h"

namespace measurefix {

inline constexpr uint32_t kTagText = MakeTag("text");
inline constexpr uint32_t kTagBreath = MakeTag("brth");
inline constexpr uint32_t kTagVert = MakeTag("vert");

class TextChunk : public CMeasureChunk {
public:
    explicit TextChunk(int32_t id) : CMeasureChunk(kTagText, id) {}
};

class MetaChunk : public CMeasureChunk {
public:
    MetaChunk(int32_t id, int32_t kind) : CMeasureChunk(kTagMeta, id), kind_(kind) {}
    int32_t GetCreateParam() const override { return kind_; }

private:
    int32_t kind_;
};

// A vertical event with the time the timing pass would give it.
inline std::unique_ptr<CVerticalEventChunk> MakeEvent(int32_t id, int32_t time) {
    auto event = std::make_unique<CVerticalEventChunk>(id);
    event->SetEventTime(time);
    return event;
}

class BreathChunk : public CSimpleMeasureChunk {
public:
    BreathChunk(int32_t id, int32_t type)
        : CSimpleMeasureChunk(kTagBreath, id, static_cast<uint16_t>(type)) {}
    int32_t GetValue() const override { return value; }
    void SetValue(int32_t v) override { value = v; }
    int32_t value = 0;
};

inline void RegisterTestKinds() {
    CObjectFactory& factory = GetObjectFactory();
    factory.Register(kTagText, [](uint32_t, int32_t id) { return std::make_unique<TextChunk>(id); });
    factory.Register(kTagMeta, [](uint32_t, int32_t id) { return std::make_unique<MetaChunk>(id, 0); });
    factory.Register(kTagBreath, [](uint32_t, int32_t id) { return std::make_unique<BreathChunk>(id, 0); });
    RegisterMeasureChunkCreator(kTagText,
                                [](int32_t id, int32_t) { return std::make_unique<TextChunk>(id); });
    RegisterMeasureChunkCreator(
        kTagMeta, [](int32_t id, int32_t kind) { return std::make_unique<MetaChunk>(id, kind); });
    RegisterMeasureChunkCreator(
        kTagBreath, [](int32_t id, int32_t kind) { return std::make_unique<BreathChunk>(id, kind); });
}

} // namespace measurefix
