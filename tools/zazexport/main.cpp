// zazexport IN.zaz|IN.nif|IN.mid OUT [--layout] [--format 0|1] [--page N] [--dpi D] [--voices N] [--notated]:
// reads a score (or imports a NIFF file, or converts a MIDI file) as the program does, lays it out, and
// writes it in the form the flag or the extension of OUT names. Exit status 0 done, 1 the output failed, 2
// the input could not be read or no output form fits.
#include "tools/zazexport/ZazExport.h"

#include "notation/NotationKinds.h"
#include "platform/WholeFile.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "services/ZazStream.h"
#include "undo/IdCounter.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// One output form: chosen by its flag, or by OUT's extension when no flag is given.
struct ExportForm {
    const char* flag;      // "--layout"; null when only an extension selects it
    const char* extension; // ".mid"; null when only a flag selects it
    ExportFunction run;
};

// Outputs add one row here and one file beside this one.
// clang-format off
const ExportForm kForms[] = {
    {"--layout", nullptr, ExportLayout},
    {nullptr, ".mid", ExportMidi},
    {nullptr, ".xml", ExportMusicXml},
    {nullptr, ".png", ExportPng},
    {nullptr, ".nif", ExportNiff},
    {nullptr, ".fin", ExportFfin},
    {nullptr, ".zaz", ExportZaz},
};
// clang-format on

// What a score needs of its document while loading: the id counter.
class ExportDocument : public IScoreDocument {
public:
    CScore* GetScore() override { return nullptr; }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter_; }
    void UpdateMidiViews(int32_t, CHint*) override {}

private:
    CIdCounter counter_{0};
};

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

const ExportForm* ChooseForm(const std::vector<std::string>& flags, const std::string& out) {
    for (const std::string& flag : flags)
        for (const ExportForm& form : kForms)
            if (form.flag && flag == form.flag)
                return &form;
    if (!flags.empty())
        return nullptr;
    for (const ExportForm& form : kForms)
        if (form.extension && EndsWith(out, form.extension))
            return &form;
    return nullptr;
}

int Usage() {
    std::cerr << "usage: zazexport IN.zaz|IN.nif|IN.mid OUT [--layout] [--format 0|1] [--page N] [--dpi D] "
                 "[--voices N] [--notated]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Pages are drawn with fonts, which need the GUI library but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::string> positional, flags;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The MIDI file format takes a value of its own.
        if (arg == "--format" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "0" && value != "1")
                return Usage();
            gMidiFileFormat = value == "0" ? 0 : 1;
            continue;
        }
        if (arg == "--notated") {
            gMidiNotated = true;
            continue;
        }
        // The voices a converted MIDI file may use on each staff.
        if (arg == "--voices" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value.size() != 1 || value[0] < '1' || value[0] > '4')
                return Usage();
            gMidiVoices = value[0] - '0';
            continue;
        }
        // The page and resolution of a drawn page.
        if ((arg == "--page" || arg == "--dpi") && i + 1 < argc) {
            char* end = nullptr;
            const std::string value = argv[++i];
            const double number = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0')
                return Usage();
            if (arg == "--page") {
                if (number < 1 || number > 1e6 || number != std::floor(number))
                    return Usage();
                gPngPage = static_cast<int>(number);
            } else {
                if (!(number >= kPngMinDpi && number <= kPngMaxDpi))
                    return Usage();
                gPngDpi = number;
            }
            continue;
        }
        (arg.size() > 2 && arg.rfind("--", 0) == 0 ? flags : positional).push_back(arg);
    }
    if (positional.size() != 2)
        return Usage();
    const ExportForm* form = ChooseForm(flags, positional[1]);
    if (!form) {
        std::cerr << "zazexport: no output form for " << positional[1] << "\n";
        return Usage();
    }

    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    ExportDocument document;
    CScore score;
    score.SetDocument(&document);
    if (EndsWith(positional[0], ".nif")) {
        // The importer reports a refused file on standard error.
        if (!score.LoadNIFF(&document, positional[0]))
            return 2;
        return form->run(score, positional[1]);
    }
    if (EndsWith(positional[0], ".mid") || EndsWith(positional[0], ".midi") ||
        EndsWith(positional[0], ".rmi")) {
        if (const int status = ImportMidi(score, positional[0]))
            return status;
        return form->run(score, positional[1]);
    }
    std::vector<uint8_t> bytes;
    const platform::ReadResult read = platform::ReadWholeFile(positional[0], kZazMaxFileBytes, bytes);
    if (read != platform::ReadResult::ok) {
        std::cerr << "zazexport: " << platform::ReadProblemText(read, positional[0]) << "\n";
        return 2;
    }
    CZazReader reader(std::move(bytes));
    if (!score.LoadZAZ(&document, reader, false)) {
        std::cerr << "zazexport: not a readable ZAZ score: " << positional[0] << "\n";
        return 2;
    }
    return form->run(score, positional[1]);
}
