#include "app/ui/MultiExtDocTemplate.h"

#include "platform/PathName.h"

#include <QString>
#include <QStringList>

namespace app {

platform::DocTemplate::Confidence CMultiExtDocTemplate::MatchDocType(const std::string& path,
                                                                     platform::Document*& match) {
    match = nullptr;
    for (platform::Document* doc : Documents())
        if (!doc->GetPathName().empty() && platform::SamePath(doc->GetPathName(), path)) {
            match = doc;
            return yesAlreadyOpen;
        }
    // The extension starts at the last dot of the last path element.
    const std::string dotted = platform::ExtensionOf(path);
    if (dotted.empty())
        return yesAttemptForeign;
    QString ext = QString::fromStdString(dotted);
    std::string field;
    if (GetDocString(field, filterExt) && !field.empty())
        for (const QString& piece : QString::fromStdString(field).split(';'))
            if (piece.compare(ext, Qt::CaseInsensitive) == 0)
                return yesAttemptNative;
    return yesAttemptForeign;
}

} // namespace app
