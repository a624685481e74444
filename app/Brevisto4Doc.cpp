#include "app/Brevisto4Doc.h"

#include "app/RequestFlags.h"
#include "platform/PathName.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QFileInfo>
#include <QString>

namespace app {

namespace {
constexpr unsigned kIdsCannotOpenYet = 63540;
} // namespace

bool ReportCannotOpenYet(const std::string& path, const std::string& kind) {
    platform::ShowMessage(platform::FormatString(kIdsCannotOpenYet, {platform::FileNameOf(path), kind}),
                          platform::MB_ICONEXCLAMATION);
    return false;
}

bool CBrevisto4Doc::OnNewDocument() {
    // The new-document entry consumes the MIDI requests whether or not it can act on them yet.
    // TODO: a new MIDI document (and recording from MIDI input) once MIDI documents exist.
    ClearRequest(REQ_NEW_MIDI | REQ_MIDI_INPUT);
    return platform::Document::OnNewDocument();
}

bool CBrevisto4Doc::OnOpenDocument(const std::string& path) {
    QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    bool midi = ext == "mid" || ext == "midi" || ext == "rmi";
    return ReportCannotOpenYet(path, midi ? "MIDI" : "ZAZ");
}

} // namespace app
