/*
 * Takes one page image from pixels to a finished page in the score builder, under settings copied
 * out beforehand. The recogniser finds the staves, the builder turns them into lines with measure
 * columns, and the barline stage then cuts those columns through the builder. Ossias and symbols
 * follow only when that stage succeeds.
 */
#include "recognition/control/PageDriver.h"

#include "recognition/control/Barlines.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

namespace recognition {

TRecogSettings TRecogSettings::FromSettings(const IPropertiesOwner& owner) {
    TRecogSettings settings;
    settings.hymnalFonts = owner.GetSettingBool(ProgSetting::kRecogHymnalFonts);
    settings.bowings = owner.GetSettingBool(ProgSetting::kRecogBowings);
    settings.pedals = owner.GetSettingBool(ProgSetting::kRecogPedals);
    // Stored as an integer; any non-zero value turns the option on.
    settings.partsToBottom = owner.GetSettingInt(ProgSetting::kRecogPartLinking) != 0;
    settings.endings = owner.GetSettingBool(ProgSetting::kRecogEndings);
    settings.triplets = owner.GetSettingBool(ProgSetting::kRecogTriplets);
    settings.impliedTriplets = owner.GetSettingBool(ProgSetting::kRecogImpliedTriplets);
    settings.ossias = owner.GetSettingBool(ProgSetting::kRecogOssias);
    settings.pageOption = owner.GetSettingInt(ProgSetting::kRecogPageOption);
    settings.fretboardStrings = owner.GetSettingInt(ProgSetting::kRecogFretboardStrings);
    settings.heavyBeams = owner.GetSettingBool(ProgSetting::kRecogHeavyBeams);
    return settings;
}

CPageRecognizer::TNoteOptions TRecogSettings::NoteOptions() const {
    // Values go in by position, so their order must match TNoteOptions. partsToBottom and ossias
    // stay out because RecognisePageInto acts on them itself.
    return {hymnalFonts, bowings, pedals, endings, triplets, impliedTriplets, fretboardStrings, heavyBeams};
}

int RecognisePageInto(CPageRecognizer& recognizer, CPageScoreBuilder& builder, const images::TPageImage* page,
                      const std::string& imagePath, int pageNumber, CProgressTracker* progress,
                      const TRecogSettings& settings) {
    if (!page)
        return 0;
    recognizer.SetNoteOptions(settings.NoteOptions());
    builder.SetAddPartsToBottom(settings.partsToBottom);
    recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
    // Leaving before StartPage keeps a page without staves out of the builder.
    if (recognizer.BuildPageModel(page->bits) <= 0)
        return 0;
    CPageFormat format;
    format.SetSizeFromPixels(recognizer.Width(), recognizer.Height(), recognizer.Dpi());
    format.topMargin = format.bottomMargin = format.leftMargin = format.rightMargin = 0;
    builder.StartPage(imagePath, pageNumber, format, recognizer.Dpi());
    // The barline stage walks the builder's lines, so they must be there before
    // FindBarlinesAndMeasures runs.
    builder.AddStavesAndMeasures(recognizer.PageRecord());
    // On 0 the ossias and symbols are skipped, yet the page is still finished with its staves and
    // the result is 1.
    if (FindBarlinesAndMeasures(recognizer, builder)) {
        // The taken-area stage erases the barlines before the second sign pass.
        recognizer.EmitBarlinesToLocalizer();
        // The ossias go into the stave table and the page score before the symbols, which read them as
        // staves.
        if (settings.ossias) {
            recognizer.RecognizeOssias();
            builder.AddOssiaStaves(recognizer.PageRecord());
        }
        recognizer.RecognizeSymbols(progress, &builder);
    }
    builder.FinishPage();
    return 1;
}

} // namespace recognition
