// libFuzzer target for the whole score chain: any bytes that load as a score are laid out, page 1 is
// drawn, and the score is converted to MIDI and to MusicXML, as the export tool does; none of it may
// crash, hang or read out of bounds, whatever the file holds.
//   build/fuzz/score_chain_fuzz -max_total_time=600 CORPUS tests/fixtures/scores
#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/musicxml/XmlTextBuilder.h"
#include "midi/MidiFileWriter.h"
#include "notation/NotationKinds.h"
#include "playback/ScoreMidiExport.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/StandaloneScoreDocument.h"
#include "services/ZazStream.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Drawn small: the page's content is what is checked, not its pixels.
constexpr double kDrawDpi = 24.0;
constexpr int kDrawMaxSide = 1000;

void Prepare() {
    static int argc = 1;
    static char name[] = "score_chain_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    RegisterNotationPainters();
    render::EnsureMusicFontLoaded();
    // The application goes before the font registry at exit, as in the tools, whose application is a
    // local of main: the registry's faces are released after Qt's font caches are gone.
    std::atexit([] { delete app; });
}

} // namespace

// Qt keeps its font caches to the end of the process; each input is still checked for leaks on its own.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (Prepare(), true);
    (void)prepared;
    if (size > kZazMaxFileBytes)
        return 0;
    CStandaloneScoreDocument doc;
    doc.score.SetDocument(&doc);
    CZazReader reader(std::vector<uint8_t>(data, data + size));
    if (!doc.score.LoadZAZ(&doc, reader, false))
        return 0;
    (void)DrawScorePage(doc.score, 0, kDrawDpi, kDrawMaxSide);
    WithScoreMidi(doc.score, 1, [](CMidiFileWriter& writer) { return writer.Build(0); });
    const CMusicXmlOptions options;
    for (int i = 0; i < doc.score.GetPartCount(); ++i) {
        CMusicXmlExport exporter(doc.score, "", options);
        CXmlTextBuilder b;
        exporter.BuildPart(b, i);
    }
    return 0;
}
