// OUT ending in .xml: the score as MusicXML 1.1, as Save As writes it with the default export options
// (one file per score part when there are several, "_part1", "_part2", ... before the extension). "-"
// writes the text of every part to standard output, one document after another.
#include "tools/zazexport/ZazExport.h"

#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/musicxml/XmlTextBuilder.h"
#include "score/Score.h"

#include <iostream>

int ExportMusicXml(CScore& score, const std::string& path) {
    const CMusicXmlOptions options;
    if (path == "-") {
        for (int i = 0; i < score.GetPartCount(); ++i) {
            CMusicXmlExport exporter(score, path, options);
            CXmlTextBuilder b;
            exporter.BuildPart(b, i);
            std::cout.write(b.Data(), std::streamsize(b.Length()));
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    std::string failed, reason;
    if (ExportScoreAsMusicXml(score, path, options, nullptr, &failed, &reason))
        return 0;
    std::cerr << "zazexport: cannot write " << failed << ": " << reason << "\n";
    return 1;
}
