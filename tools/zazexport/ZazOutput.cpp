// OUT ending in .zaz: the score saved as the program saves it (an imported NIFF file becomes a score file).
#include "tools/zazexport/ZazExport.h"

#include "score/Score.h"
#include "services/ZazStream.h"

#include <iostream>

int ExportZaz(CScore& score, const std::string& path) {
    CZazWriter writer(path);
    score.WriteZAZ(writer, false);
    if (!writer.SaveFile()) {
        std::cerr << "zazexport: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
