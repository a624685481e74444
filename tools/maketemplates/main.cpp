// maketemplates DATAFOLDER: writes the template score of every system kind of DATAFOLDER/SysTempl.dat
// into DATAFOLDER/Templates, each built from its kind's settings as File > New builds a custom score.
#include "notation/NotationKinds.h"
#include "platform/AtomicFile.h"
#include "score/ObjectFactory.h"
#include "score/PageFormat.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/StandaloneScoreDocument.h"
#include "score/SystemTemplateTable.h"
#include "services/NewScoreInfo.h"
#include "services/ZazStream.h"

#include <QCoreApplication>
#include <QDir>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // argc counts the program name too, so 2 means exactly one argument. Wrong usage exits with 2,
    // while a failure in the work itself exits with 1.
    if (argc != 2) {
        std::cerr << "usage: maketemplates DATAFOLDER\n";
        return 2;
    }
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    const std::string folder = argv[1];
    CSystemTemplateTable table;
    if (!table.Load(folder + "/" + CSystemTemplateTable::kFileName)) {
        std::cerr << "maketemplates: cannot read " << folder << "/" << CSystemTemplateTable::kFileName
                  << "\n";
        return 1;
    }
    // mkpath also succeeds when the folder already exists, so the tool can be run again over its
    // earlier output.
    QDir().mkpath(QString::fromStdString(folder + "/Templates"));
    // The index i is at once the table row, the system type stored in the settings and the number
    // in the error message. The first failure ends the run, and templates written before it stay
    // on disk.
    for (int i = 0; i < table.GetCount(); ++i) {
        CStandaloneScoreDocument doc;
        CNewScoreInfo info;
        info.title.clear();
        CSystemDescriptor system;
        system.FromTemplate(table, i, CPageFormat::kLetter);
        system.CopyToSettings(info);
        // Set after CopyToSettings, so that the type is the table row whatever the copy has put
        // there.
        info.systemType = i;
        CPageFormat page;
        CPageFormatList formats;
        // The same paper as the descriptor was filled for above; the two must change together.
        formats.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        if (!doc.score.CreateNew(&doc, table, CScore::kFromSettings, page, info, system, formats)) {
            std::cerr << "maketemplates: template " << i << " could not be built\n";
            return 1;
        }
        CZazWriter writer;
        doc.score.WriteZAZ(writer, false);
        const std::string path = folder + "/Templates/" + table.Get(i)->fileName;
        const std::vector<uint8_t>& bytes = writer.Bytes();
        if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size())) {
            std::cerr << "maketemplates: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
