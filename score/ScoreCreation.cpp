// Making a score: new from the new-score settings or from a template file, and the clean-up of a score
// merged from recognised pages.
#include "notation/TextChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "platform/DataPaths.h"
#include "score/ETextStyleMgr.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/ScoreDocument.h"
#include "score/ScoreOperations.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/SystemTemplateTable.h"
#include "services/NewScoreInfo.h"
#include "services/ProgressTracker.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {
// The folder of the template scores inside the data folder.
constexpr const char* kTemplateFolder = "Templates/";
// The step "Remove useless clefs".
constexpr int32_t kCaptionRemoveUselessClefs = 44094;

// A recorder without undo history on the document's id counter, whose score operations act on `score`.
class CDirectRecorder {
public:
    CDirectRecorder(IScoreDocument* document, CScore* score)
        : recorder_(document, nullptr, document ? document->GetIdCounter() : score->GetIdCounter()) {
        SetScoreOverride(recorder_, score);
    }
    COperationRecorder& operator*() { return recorder_; }

private:
    COperationRecorder recorder_;
};
} // namespace

bool CScore::CreateNew(IScoreDocument* document, const CSystemTemplateTable& templates, int choice,
                       const CPageFormat& pageFormat, CNewScoreInfo& info, CSystemDescriptor& staffSettings,
                       const CPageFormatList& formats) {
    SetDocument(document);
    CIdCounter* counter = document ? document->GetIdCounter() : GetIdCounter();
    const int32_t firstId = counter ? counter->load() : 0;
    const bool fromSettings = choice == kFromSettings;
    if (!fromSettings) {
        const CSystemTemplate* entry = templates.Get(choice);
        const std::string path = entry && !entry->fileName.empty()
                                     ? platform::DataFilePath(kTemplateFolder + entry->fileName)
                                     : "";
        CZazReader reader(path);
        if (path.empty() || !reader.LoadFile() || !LoadZAZ(document, reader, false))
            return false;
    }
    // The instrument templates were loaded when the score was made (the user's file, else the default).
    if (fromSettings) {
        staffSettings.RefreshStaffLooks(templates, pageFormat.paperType);
        for (int i = 0; i < CNewScoreInfo::kStaffEntries; ++i) {
            const CSystemDescriptorRow& row = staffSettings.rows[static_cast<size_t>(i)];
            info.clefTypes[static_cast<size_t>(i)] = row.clefCode;
            info.keyValues[static_cast<size_t>(i)] = row.keySignature;
        }
    }
    SetTitle(info.title);
    SetComposer(info.composer);
    if (fromSettings) {
        CDirectRecorder recorder(document, this);
        (*recorder).Begin(0);
        BuildFirstPartFromSettings(*recorder, 0, pageFormat, info, staffSettings, formats);
        (*recorder).End();
    }
    ApplyDefaultTempo(info.tempoBeatUnit, info.tempoDots, info.tempo);
    NumberParts();
    Repaginate(nullptr);
    AdvanceLayoutCounter();
    if (!fromSettings) {
        CDirectRecorder recorder(document, this);
        (*recorder).Begin(0);
        ApplyPageTemplatesToAllParts(*recorder, formats, true, nullptr);
        (*recorder).End();
        Repaginate(nullptr);
        AdvanceLayoutCounter();
    }
    // Every id taken here belongs to the new score: it takes them again as a load of its file gives them
    // (in the order of its records), so that saving, reopening and saving again writes the same bytes.
    CZazWriter writer;
    WriteZAZ(writer, false);
    if (counter)
        counter->store(firstId);
    CZazReader reader(writer);
    if (writer.Failed() || !LoadZAZ(document, reader, false))
        return false;
    return true;
}

CPart* CScore::BuildFirstPartFromSettings(COperationRecorder& recorder, int index,
                                          const CPageFormat& pageFormat, const CNewScoreInfo& info,
                                          const CSystemDescriptor& staffSettings,
                                          const CPageFormatList& formats) {
    const int32_t partId = recorder.NextObjectId();
    recorder.Begin(kCaptionInsertPart);
    CPartStartIds ids{};
    for (auto& id : ids)
        id = recorder.NextObjectId();
    recorder.Execute(std::make_unique<COpPartIns>(index, partId, ids));
    CPart* part = FindPartById(partId);
    if (part)
        part->ApplyNewScoreSettings(recorder, pageFormat, info, staffSettings, formats);
    recorder.End();
    Repaginate(nullptr);
    AdvanceLayoutCounter();
    return part;
}

int CScore::AddPartFromSettings(COperationRecorder& recorder, int index, const CPageFormat& pageFormat,
                                const CNewScoreInfo& info, const CSystemDescriptor& staffSettings,
                                const CPageFormatList& formats) {
    index = std::clamp(index, 0, GetPartCount());
    const CPart* part = BuildFirstPartFromSettings(recorder, index, pageFormat, info, staffSettings, formats);
    return part ? part->GetIndex() : -1;
}

void CScore::ApplyPageTemplatesToAllParts(COperationRecorder& recorder, const CPageFormatList& formats,
                                          bool rescale, CProgressTracker* progress) {
    if (progress)
        progress->PushRange(GetPartCount());
    for (const auto& part : parts_) {
        CPageFormatList copy = part->PageFormats();
        copy.SetMode(formats.GetMode());
        copy.SetDefaultPaper(formats.GetDefaultPaperType(), formats.GetDefaultOrientation());
        for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot)
            copy.SetTemplateFormat(slot, formats.GetTemplateFormat(slot));
        part->SetPageTemplates(recorder, copy, rescale, progress);
        if (progress)
            progress->Advance();
    }
    if (progress)
        progress->PopRange();
}

void CScore::ApplyTwoFourTempoRule(COperationRecorder& recorder) {
    // Two-four is counted in quarters: the default quarter = 120 would run twice too fast.
    constexpr int32_t kQuarter = 4, kSlowBpm = 60;
    for (const auto& part : parts_) {
        const CSystemManager* manager = part->GetSystemManager();
        const CSystem* first = manager ? manager->GetFirstSystem() : nullptr;
        const CTimeSignatureChunk* time = first ? first->GetTimeSignature() : nullptr;
        if (!time)
            continue;
        // A denominator of 0 stands for the numerator: 2 over 0 is no two-four.
        const int32_t numerator = time->GetNumerator();
        const int32_t denominator = time->GetDenominator() == 0 ? numerator : time->GetDenominator();
        if (numerator == 2 && denominator == 4) {
            SetDefaultTempo(recorder, kQuarter, 0, kSlowBpm);
            return;
        }
    }
}

void CScore::FinishRecognisedScore() {
    for (const auto& part : parts_)
        part->AssignDefaultInstruments();
    for (const auto& part : parts_)
        if (CSystemManager* manager = part->GetSystemManager())
            manager->ComputeAllEventTimes();
    Repaginate(nullptr);
    AdvanceLayoutCounter();
    CDirectRecorder recorder(GetDocument(), this);
    (*recorder).Begin(0);
    for (const auto& part : parts_)
        part->CopyParamsFromFollowingAll(*recorder);
    (*recorder).Begin(kCaptionRemoveUselessClefs);
    for (const auto& part : parts_)
        part->RemoveRedundantClefs(*recorder, nullptr);
    (*recorder).End();
    for (const auto& part : parts_)
        if (CSystemManager* manager = part->GetSystemManager())
            manager->CopyStartSpacingToHiddenMeasures(*recorder);
    ApplyTwoFourTempoRule(*recorder);
    (*recorder).End();
}

bool CScore::AppendScore(CScore& other, bool asNewPart, int32_t value) {
    if (other.parts_.empty())
        return false;
    CPart* part = other.parts_.front().get();
    // The other score's own styles (after the five standard ones) find their match here by height and
    // italics, or are added as recognition styles.
    std::map<int, int> styleMap;
    const CETextStyleMgr& theirs = other.TextStyles();
    for (int i = CETextStyleMgr::kFirstRecognitionStyle; i < theirs.GetSize(); ++i) {
        const tagETextStyle& style = theirs.GetAt(i);
        // A height read from a damaged file that has no negation keeps the first style.
        if (style.font.height == std::numeric_limits<int32_t>::min()) {
            styleMap[i] = 0;
            continue;
        }
        const int size = -style.font.height;
        const bool italic = style.font.italic != 0;
        int found = textStyles_.FindRecognitionStyle(size, italic);
        if (found < 0)
            found = textStyles_.AddRecognitionStyle(size, italic);
        styleMap[i] = found;
    }
    // The part's free texts take their styles' numbers here, whether the part stays a part or its music
    // joins the last part.
    if (CSystemManager* manager = part->GetSystemManager())
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            for (int k = 0; k < manager->GetSystem(i)->GetMeasureCount(); ++k)
                if (CMeasure* measure = manager->GetSystem(i)->GetMeasure(k))
                    for (const auto& chunk : measure->Chunks())
                        if (chunk->GetTag() == CTextChunk::kTag) {
                            auto* text = static_cast<CTextChunk*>(chunk.get());
                            if (const auto it = styleMap.find(text->GetStyle()); it != styleMap.end()) {
                                CStyledText moved = text->Text();
                                moved.style = it->second;
                                text->SetText(moved);
                            }
                        }
    // Only the moved part leaves the other score; parts after it stay there rather than being dropped.
    std::unique_ptr<CPart> moved = std::move(other.parts_.front());
    other.parts_.erase(other.parts_.begin());
    other.NumberParts();
    other.RebuildPageList();
    if (other.currentPart_ == part)
        other.currentPart_ = nullptr;
    if (!asNewPart && !parts_.empty()) {
        // `value` set: new staves join at the top, so the staves pair from the bottom.
        parts_.back()->AppendPart(*moved, value != 0);
        return true;
    }
    AddPart(std::move(moved));
    // A page's score numbers its measures without this score's preferences: the part counts as this
    // score's now.
    part->NumberMeasures();
    return true;
}

std::unique_ptr<CScore> CScore::CloneIntoNewScore(IScoreDocument* document, const CPart* part) const {
    auto score = std::make_unique<CScore>();
    score->SetDocument(document);
    CIdCounter* counter = document ? document->GetIdCounter() : score->GetIdCounter();
    for (const auto& source : parts_) {
        if (part && source.get() != part)
            continue;
        std::unique_ptr<CPart> clone = source->Clone(counter);
        if (!clone)
            return nullptr;
        CPart* raw = clone.get();
        score->AddPart(std::move(clone));
        if (source.get() == currentPart_)
            score->SetCurrentPart(raw);
    }
    score->textStyles_ = textStyles_;
    *score->instrumentTemplates_ = *instrumentTemplates_;
    score->percussionKeys_ = percussionKeys_;
    score->drumPlan_ = drumPlan_;
    score->tempo_ = tempo_;
    score->title_ = title_;
    score->composer_ = composer_;
    score->scannedLayout_ = scannedLayout_;
    score->Repaginate(nullptr);
    score->AdvanceLayoutCounter();
    return score;
}
