// OUT ending in .nif: every score part to its own NIFF file (version "6b", as Save As writes its "NIFF"
// type), "_part1", "_part2", ... before the extension when there are several. OUT ending in .fin: the
// whole score as one FFIN file.
#include "tools/zazexport/ZazExport.h"

#include "interchange/niff/NiffExport.h"

#include <iostream>

namespace {

int Report(const niff::CZaz_FIN& writer, int result, const std::string& path) {
    if (result == niff::CZaz_FIN::kWritten)
        return 0;
    if (result == niff::CZaz_FIN::kBuildFailed)
        std::cerr << "zazexport: the score cannot be written as " << path << "\n";
    else
        std::cerr << "zazexport: cannot write " << writer.FailedPath() << ": " << writer.WriteError() << "\n";
    return 1;
}

} // namespace

int ExportNiff(CScore& score, const std::string& path) {
    niff::CZaz_FIN writer;
    return Report(writer, writer.WriteParts(score, path, true, false, false, false), path);
}

int ExportFfin(CScore& score, const std::string& path) {
    niff::CZaz_FIN writer;
    return Report(writer, writer.WriteFFIN(score, path), path);
}
