#pragma once
// The score document, shared by the ZAZ and the MIDI template.
// TODO: the score document's data, its new-document entry (new-score dialog, recognition, MIDI
// conversion), loading, saving and closing belong to the score document's own work; until then a new
// document is empty and opening a file says plainly that it cannot be read yet.
#include "platform/Document.h"

namespace app {

class CBrevisto4Doc : public platform::Document {
public:
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
};

// Reports that files of `kind` ("ZAZ", "MIDI", "image") cannot be opened yet; always false.
bool ReportCannotOpenYet(const std::string& path, const std::string& kind);

} // namespace app
