// recognise PAGE [--page N] OUT.zaz: recognises one page image (TIFF, BMP, or PDF through Ghostscript)
// with every recognition stage the program runs, saves the score and prints what it holds:
//   systems N  measures N  notes N  stems N  beams N
// Exit status: 0 saved, 1 no staves found, 2 the page cannot be read or the score not written,
// 3 recognition failed.
#include "images/Gear.h"
#include "images/PdfToTiff.h"
#include "notation/NotationKinds.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/PageDriver.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/StandaloneScoreDocument.h"
#include "services/ZazStream.h"
#include "tools/recognise/ScoreCounts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace recognition;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: recognise PAGE [--page N] OUT.zaz\n");
    return 2;
}

// The length must exceed four, so a bare ".pdf" does not count, and the start given to substr
// cannot wrap below zero. Capitals are accepted.
bool IsPdf(const std::string& path) {
    return path.size() > 4 && QString::fromStdString(path.substr(path.size() - 4)).toLower() == ".pdf";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string path;
    std::string out;
    int pageNumber = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // When --page is the last argument this test fails, and the leading dash then sends it to
        // the usage message.
        if (arg == "--page" && i + 1 < argc) {
            pageNumber = std::atoi(argv[++i]);
            // atoi gives 0 for text that is not a number, so "--page abc" ends here as well.
            if (pageNumber < 1)
                return Usage();
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            // The first bare argument is the page and the second the output; a third finds both
            // taken and gives the usage message.
            path = arg;
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty() || out.empty())
        return Usage();
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    std::string imagePath = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    if (IsPdf(path)) {
        const std::string tiff = images::TiffPathForPdf(path);
        if (!images::ConvertPdfToTiff(path.c_str(), tiff.c_str())) {
            std::fprintf(stderr, "recognise: cannot convert %s\n", path.c_str());
            return 2;
        }
        path = tiff;
        // For a PDF, the path handed on with the page number is that of the converted TIFF, which
        // is also the file loaded below.
        imagePath = QFileInfo(QString::fromStdString(tiff)).absoluteFilePath().toStdString();
    }
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), pageNumber, false) != 0 || !gear.Image() || !gear.IsBilevel()) {
        std::fprintf(stderr, "recognise: cannot read page %d of %s\n", pageNumber, path.c_str());
        return 2;
    }
    CStandaloneScoreDocument doc;
    int found = 0;
    // An error thrown by recognition skips ClosePart and everything after it, so no file is
    // written and nothing is printed on standard output.
    try {
        CPageRecognizer recognizer;
        CPageScoreBuilder builder(&doc.score);
        builder.OpenPart();
        found = RecognisePageInto(recognizer, builder, gear.Image(), imagePath, pageNumber);
        builder.ClosePart();
    } catch (const RecognitionError& error) {
        std::fprintf(stderr, "recognise: %s\n", error.what());
        return 3;
    }
    if (!found) {
        std::fprintf(stderr, "recognise: no staves found\n");
        return 1;
    }
    // Finishing comes before both the writing and the counting, so the saved file and the printed
    // totals describe the same score.
    doc.score.FinishRecognisedScore();
    CZazWriter writer(out);
    doc.score.WriteZAZ(writer, false);
    // SaveFile runs only if writing the score into the writer has not already failed.
    if (writer.Failed() || !writer.SaveFile()) {
        std::fprintf(stderr, "recognise: cannot write %s\n", out.c_str());
        return 2;
    }
    const recognise::TScoreCounts counts = recognise::CountScore(doc.score);
    std::printf("systems %d\tmeasures %d\tnotes %d\tstems %d\tbeams %d\n", counts.systems, counts.measures,
                counts.notes, counts.stems, counts.beams);
    return 0;
}
