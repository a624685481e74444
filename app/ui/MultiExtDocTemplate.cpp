/*
 * Rates how well a path fits a template that serves several extensions, and makes a new score
 * document out of a part of another one. An open document with the same path outranks the
 * extension test.
 */
#include "app/ui/MultiExtDocTemplate.h"

#include "app/Brevisto4Doc.h"
#include "platform/PathName.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QString>
#include <QStringList>

namespace app {

platform::DocTemplate::Confidence CMultiExtDocTemplate::MatchDocType(const std::string& path,
                                                                     platform::Document*& match) {
    // Cleared first, so match is set only together with yesAlreadyOpen.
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
    // Pieces are compared whole, with their dot and without regard to case: in ".abc;.xyz" a file
    // "song.XYZ" matches the second. Spaces around a piece are not trimmed and would prevent a
    // match.
    if (GetDocString(field, filterExt) && !field.empty())
        for (const QString& piece : QString::fromStdString(field).split(';'))
            if (piece.compare(ext, Qt::CaseInsensitive) == 0)
                return yesAttemptNative;
    return yesAttemptForeign;
}

CBrevisto4Doc* CBrevistoMultiDocTemplate::NewDocumentFromPart(CBrevisto4Doc* source, const CPart* part) {
    constexpr unsigned kIdsFailedToCreateEmptyDocument = 61700;
    platform::Document* made = OpenFilledDocument([source, part](platform::Document& doc) {
        auto* score = dynamic_cast<CBrevisto4Doc*>(&doc);
        return score && score->InitFromPart(source, part);
    });
    // The cast gives null both for a failed creation and for a document of another class, so one
    // test covers the two.
    auto* doc = dynamic_cast<CBrevisto4Doc*>(made);
    if (!doc)
        platform::ShowMessage(platform::LoadString(kIdsFailedToCreateEmptyDocument),
                              platform::MB_OK | platform::MB_ICONSTOP);
    return doc;
}

} // namespace app
