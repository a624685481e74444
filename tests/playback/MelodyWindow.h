#pragma once
// The melody of the program-level MIDI tests (four quarters C4 to F4, then a whole G4 on one staff of
// `systems` systems), written into a folder and opened as the program opens a file.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "platform/ui/DocTemplate.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace midifix {

inline std::string WriteMelody(const QTemporaryDir& folder, int systems) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, systems);
    doc.Melody(doc.Measure(part, 0), kNoteValueQuarter, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kNoteValueWhole, {G4});
    doc.Finish();
    const std::vector<uint8_t> bytes = doc.Save();
    const std::string path = folder.path().toStdString() + "/melody.zaz";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Null when the program did not open it.
inline app::CBrevisto4Doc* OpenMelody(app::CBrevisto4App& app, const QTemporaryDir& folder, int systems) {
    auto* doc = dynamic_cast<app::CBrevisto4Doc*>(
        app.GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(WriteMelody(folder, systems)));
    QCoreApplication::processEvents();
    return doc;
}

} // namespace midifix
