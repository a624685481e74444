// libFuzzer target for the score load: any bytes go through the whole load (records, links, claims and
// every pass after them) and are loaded or refused as damaged, never crash, hang or read out of bounds.
// What loads must save again.
//   build/fuzz/zaz_load_fuzz -max_total_time=600 CORPUS tests/fixtures/scores tests/fixtures/scores/older
// (seeded with saved scores and with files of the older layout)
#include "notation/NotationKinds.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/StandaloneScoreDocument.h"
#include "services/ZazStream.h"
#include "undo/IdCounter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        return true;
    }();
    (void)registered;
    if (size > kZazMaxFileBytes)
        return 0;
    CStandaloneScoreDocument doc;
    doc.score.SetDocument(&doc);
    CZazReader reader(std::vector<uint8_t>(data, data + size));
    if (doc.score.LoadZAZ(&doc, reader, false)) {
        CZazWriter writer;
        doc.score.WriteZAZ(writer, false);
    }
    return 0;
}
