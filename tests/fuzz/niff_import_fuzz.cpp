// libFuzzer target for the whole NIFF import: any bytes go through the reader and, when it accepts them,
// both passes of the importer and the score builder, then the passes a score opened for the view gets.
// Nothing may crash, hang or read out of bounds; a refusal is a message, never a half-built part.
//   build/fuzz/niff_seeds CORPUS && build/fuzz/niff_import_fuzz -max_total_time=600 CORPUS
#include "interchange/niff/NiffImport.h"
#include "notation/NotationKinds.h"
#include "platform/UiService.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/StandaloneScoreDocument.h"
#include "undo/OperationRecorder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ScriptedResponder quiet;
    static const bool registered = [] {
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        platform::SetUiService(&quiet);
        return true;
    }();
    (void)registered;
    quiet.Clear();
    CStandaloneScoreDocument doc;
    doc.score.SetDocument(&doc);
    const int parts = doc.score.GetPartCount();
    bool imported = false;
    {
        COperationRecorder recorder(&doc, nullptr, doc.GetIdCounter());
        SetScoreOverride(recorder, &doc.score);
        CNiffImport importer(&doc.score);
        imported = importer.ImportBytes(recorder, data, size, "fuzz.nif");
    }
    if (!imported) {
        // A refused file leaves the score as it was.
        if (doc.score.GetPartCount() != parts)
            __builtin_trap();
        return 0;
    }
    doc.score.LinkAllKeySignatures();
    doc.score.ComputeAllEventTimes();
    doc.score.NumberAllMeasures();
    doc.score.Repaginate(nullptr);
    return 0;
}
