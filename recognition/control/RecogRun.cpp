/*
 * Recognises the pages of a job list on one or more threads and merges the page scores into one
 * score. Each thread loops under the context's mutex: it takes a prepared page and a new result,
 * gives the mutex up only while the page is recognised, then takes it again to record the outcome.
 * A page found skewed is rotated and goes round once more with the same result. When all threads
 * have ended, the statistics are gathered, and then the results are merged and dropped.
 */
#include "recognition/control/RecogRun.h"

#include "images/ImageOps.h"
#include "platform/StringTable.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/RecognitionStrings.h"
#include "score/IdAssigner.h"
#include "score/Part.h"
#include "score/Score.h"
#include "services/MultithreadProgressDlg.h"

#include <climits>
#include <cmath>
#include <new>

namespace recognition {

namespace {
constexpr unsigned kIdsRecognitionFailed = 24596; // "Recognition failed for page "
constexpr unsigned kIdsWarning = 24597;           // "WARNING"
constexpr double kDegreesPerRadian = 57.29577950560105;
constexpr const char* kUnknownFailure = "A recognition stage stopped with an unexpected error.";
constexpr const char* kNoStaves = "No staves were found on the page.";
constexpr const char* kNoMeasures = "No systems and measures were found on the page.";

// The page's notices, one after the other, or `otherwise` when it left none.
std::string NoticesText(const CPageRecognizer& recognizer, const char* otherwise) {
    std::string text;
    for (const TPageNotice& notice : recognizer.Notices())
        text += (text.empty() ? "" : " ") + notice.text;
    return text.empty() ? otherwise : text;
}
// The larger paper side (inches) up to which each paper class goes.
constexpr double kClassLimits[] = {11.0, 11.7, 14.0};
} // namespace

int16_t PaperClassOf(double largerSide) {
    int16_t paperClass = 0;
    // Limits are inclusive and ascending, so the first one that holds decides: 11.69 is over 11.0
    // but within 11.7 and gives 1, while 17 passes all three and gives 3.
    for (double limit : kClassLimits) {
        if (largerSide <= limit)
            return paperClass;
        ++paperClass;
    }
    return paperClass;
}

// --- one page ---------------------------------------------------------------------------------------------

bool RecognizePage(CPageRecognizer& recognizer, CPageScoreBuilder& builder, TPageJob& job,
                   CProgressTracker* progress) {
    // The recogniser serves page after page and a retry reuses the job, so text left from an
    // earlier attempt is cleared first.
    job.failure.clear();
    recognizer.ClearNotices();
    const images::TPageImage* page = job.item ? job.item->LoadedImage() : nullptr;
    if (!page)
        return false;
    bool ok = false;
    try {
        recognizer.SetNoteOptions(job.settings.NoteOptions());
        builder.SetAddPartsToBottom(job.settings.partsToBottom);
        recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
        if (recognizer.BuildPageModel(page->bits) > 0) {
            const int skew = recognizer.PageRecord().skew;
            // Returning false with a proposed skew and no failure text is how the page loop tells
            // a retry from a failed page. On the second attempt retryAllowed is 0, so any skew
            // still measured is ignored and the page is recognised as it is.
            if (skew != 0 && job.retryAllowed) {
                // Nothing is emitted yet: the page comes back once it has been turned straight.
                job.proposedSkew = skew;
            } else {
                CPageFormat format;
                format.SetSizeFromPixels(recognizer.Width(), recognizer.Height(), recognizer.Dpi());
                format.topMargin = format.bottomMargin = 0;
                builder.StartPage(job.path, job.page, format, recognizer.Dpi());
                // The result is kept rather than tested at once: the staves go into the builder
                // even when no barlines were found, and only the steps after that depend on it.
                const bool barlines = recognizer.GetBarlines() != 0;
                builder.AddStavesAndMeasures(recognizer.PageRecord());
                if (barlines &&
                    recognizer.BuildSystemsAndMeasures(builder, job.settings.endings ? 1 : 0) != 0) {
                    // The taken-area stage erases the barlines before the second sign pass.
                    recognizer.EmitBarlinesToLocalizer();
                    // The ossias go into the stave table and the page score before the symbols, which read
                    // them as staves.
                    if (job.settings.ossias) {
                        recognizer.RecognizeOssias();
                        builder.AddOssiaStaves(recognizer.PageRecord());
                    }
                    ok = recognizer.RecognizeSymbols(progress, &builder) != 0;
                } else {
                    // Covers both a page without barlines and one whose systems could not be
                    // built. When the symbol stage returns 0 instead, the failure text stays empty
                    // and the report names the page without a reason.
                    job.failure = kNoMeasures;
                }
                builder.FinishPage();
            }
        } else {
            job.failure = NoticesText(recognizer, kNoStaves);
        }
    } catch (const RecognitionError& e) {
        // The page is dropped; the builder's page stays unfinished, and its result goes with it. The
        // stage's message goes with the failure to the prompt and the report.
        job.failure = e.what();
        ok = false;
    } catch (const std::bad_alloc&) {
        job.failure = platform::LoadString(kIdsMemory);
        ok = false;
    } catch (...) {
        // Whatever else a stage lets out ends this page, not the thread and its share of the pages.
        job.failure = kUnknownFailure;
        ok = false;
    }
    // Reached after success, failure and a caught exception alike, so the recogniser lets go of
    // the page before the caller releases or rotates its image.
    recognizer.ReleasePage();
    return ok;
}

// --- page results
// -------------------------------------------------------------------------------------------

TPageResult::TPageResult() : builder(std::make_unique<CPageScoreBuilder>(&document.score)) {}
// The builder holds a pointer to document.score. As the later member it is destroyed first, so the
// order of the two members in the struct matters.
TPageResult::~TPageResult() = default;

// Results are held by pointer, so a thread can keep working on its own without the lock while
// other threads append theirs and the vector moves its storage.
TPageResult* CPageResultList::NewPageResult() {
    try {
        results_.push_back(std::make_unique<TPageResult>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return results_.back().get();
}

void CPageResultList::DeletePageResult(TPageResult* result) {
    std::erase_if(results_, [result](const auto& r) { return r.get() == result; });
}

bool CPageResultList::MergeIntoScore(bool newStavesAtTop, CIdCounter* ids) {
    if (results_.empty() || !score_)
        return false;
    for (const auto& result : results_) {
        CScore& page = result->document.score;
        // The first page appended to a score without parts has to start one, whatever its
        // builder's flag says.
        const bool newPart = result->builder->NewPartFlag() || score_->GetPartCount() == 0;
        score_->AppendScore(page, newPart, newStavesAtTop ? 1 : 0);
    }
    results_.clear();
    // A recognised part is laid out on the pages it was recognised from.
    for (int p = 0; p < score_->GetPartCount(); ++p)
        if (CPart* part = score_->GetPart(p); part && !part->PageFormats().PageFormats().empty())
            part->PageFormats().SetMode(CPageFormatList::kFromRecognition);
    // Collected only after every page is in: the page scores were numbered separately, so their
    // ids may coincide until the whole score is renumbered. Without a counter from the caller the
    // score's own is used.
    CScoreObjectList objects;
    score_->AddToList(objects);
    CIdAssigner(ids ? ids : score_->GetIdCounter()).AssignNewIds(objects);
    score_->FinishRecognisedScore();
    return true;
}

TRecogStatisticsFields CPageResultList::Summarize() const {
    // The smallest size starts at INT_MAX so that the first real value replaces it. A tie adds to
    // the count but keeps the earlier page: smallest sizes 4, 3, 3 with counts 2, 1, 2 on pages 1,
    // 2, 3 end as size 3, count 3, page 2.
    TRecogStatisticsFields f{0, 0, 0, 0, 0, INT_MAX, 0, 0};
    for (const auto& result : results_) {
        const CPageScoreBuilder::TStatistics& s = result->builder->Statistics();
        f[0] += s.systems;
        f[1] += s.pagesFinished;
        if (s.smallestLine < f[5]) {
            f[5] = s.smallestLine;
            f[6] = s.smallestCount;
            f[7] = s.smallestPage;
        } else if (s.smallestLine == f[5]) {
            f[6] += s.smallestCount;
        }
        if (s.largestLine > f[2]) {
            f[2] = s.largestLine;
            f[3] = s.largestCount;
            f[4] = s.largestPage;
        } else if (s.largestLine == f[2]) {
            f[3] += s.largestCount;
        }
    }
    return f;
}

// --- the run
// ------------------------------------------------------------------------------------------------

CRecogContext::CRecogContext(CScore* score, CRecogList* jobs, CIdCounter* ids)
    : jobs_(jobs), results_(score), ids_(ids) {}

CRecogContext::~CRecogContext() = default;

bool CRecogContext::Run(CMultithreadProgressDlg* dialog) {
    if (!jobs_)
        return false;
    jobs_->Rewind();
    reportLines_.clear();
    dialog_ = dialog;
    const int n = dialog ? std::max(1, dialog->GetWorkerCount()) : 1;
    std::vector<std::unique_ptr<CRecogThread>> threads;
    for (int i = 0; i < n; ++i) {
        auto thread = std::make_unique<CRecogThread>(this, i);
        // A thread that did not start is not waited for.
        if (thread->Start())
            threads.push_back(std::move(thread));
    }
    // Everything below touches the results without the lock, which is allowed only because all
    // threads have ended by then.
    for (auto& thread : threads)
        thread->Wait();
    const bool any = !threads.empty();
    threads.clear();
    dialog_ = nullptr;
    // The statistics stay readable after the merge: they are taken before it.
    statistics_ = results_.Summarize();
    // What the threads returned is not consulted, so pages completed before a cancel are still
    // merged.
    return any && results_.MergeIntoScore(!settings_.partsToBottom, ids_);
}

bool CRecogContext::TakeNextPage(TPageJob& job, bool newPart) {
    for (;;) {
        // A fresh job drops the path, skew and failure of the page before. When the list runs out,
        // the caller is left with this blank job.
        job = TPageJob{};
        job.newPart = newPart;
        job.settings = settings_;
        CRecogItem* item = jobs_ ? jobs_->Next() : nullptr;
        if (!item)
            return false;
        if (item->IsGroup() || !item->IsLoaded()) {
            // The flag stays set across further skipped entries until a page is accepted: with
            // page, group, page in the list, the second page starts a new part.
            newPart = true;
            continue;
        }
        job.item = item;
        job.path = item->Path();
        // A page that cannot be prepared is passed over like one that never loaded, rather than ending
        // this thread's share of the run.
        if (PreparePageImage(job))
            return true;
        newPart = true;
    }
}

bool CRecogContext::PreparePageImage(TPageJob& job) {
    if (!job.item)
        return false;
    images::TPageImage* image = job.item->GetImage();
    if (!image)
        return false;
    // The later stages get a two-level image, so other images are thresholded in place first. The
    // image pointer is then fetched again after NormalizeImage instead of trusting the earlier
    // one.
    if (!job.item->Gear().IsBilevel()) {
        if (images::ThresholdImageInPlace(image, images::AutoThreshold(image)) != 0)
            return false;
        job.item->Gear().NormalizeImage();
        image = job.item->LoadedImage();
        if (!image)
            return false;
    }
    images::TBitmapInfoHeader* header = images::GetImageHeader(image);
    if (!header)
        return false;
    job.header = header;
    job.page = job.item->Page();
    int xDpi = DpiFromPelsPerMeter(header->biXPelsPerMeter);
    int yDpi = DpiFromPelsPerMeter(header->biYPelsPerMeter);
    // Asked only when one direction is out of range. If there is no prompt, it is declined or a
    // value is not positive, the header keeps its numbers and the page goes on.
    if ((!IsUsableDpi(xDpi) || !IsUsableDpi(yDpi)) && host_.askResolution &&
        host_.askResolution(job.path, job.page, xDpi, yDpi) && xDpi > 0 && yDpi > 0) {
        // The answer goes into the image's own header because the recogniser is later given that
        // header, not these locals. At 0.0254 m to the inch, 300 dpi becomes 11811 pixels per
        // metre.
        header->biXPelsPerMeter = static_cast<int32_t>(xDpi / kMetresPerInch);
        header->biYPelsPerMeter = static_cast<int32_t>(yDpi / kMetresPerInch);
    }
    job.paperWidth = jobs_ ? jobs_->PaperWidth() : 0;
    job.paperHeight = jobs_ ? jobs_->PaperHeight() : 0;
    // The paper size comes from the job list, not from the image. A square or unknown size (0 by
    // 0) counts as portrait; 11 by 8.5 gives landscape and class 0.
    job.landscape = job.paperWidth > job.paperHeight ? 1 : 0;
    job.paperClass = PaperClassOf(std::max(job.paperWidth, job.paperHeight));
    return true;
}

bool CRecogContext::DeskewAndReload(TPageJob& job, int skew) {
    if (!job.item || skew == 0)
        return false;
    // The skew is the run for one unit of rise, so a larger number means a smaller tilt: 100 gives
    // atan(0.01), about 0.57 degrees, turned the opposite way. Zero is refused above as it would
    // divide by zero.
    job.item->Gear().RotateImage(-std::atan(1.0 / skew) * kDegreesPerRadian);
    return PreparePageImage(job);
}

void CRecogContext::ReleasePageImage(TPageJob& job) {
    if (job.item)
        job.item->ReleaseImage();
    // The header points into the image just released, so it is cleared along with the item, and a
    // second call does nothing.
    job.item = nullptr;
    job.header = nullptr;
}

CProgressTracker* CRecogContext::Tracker(int i) const {
    return dialog_ ? dialog_->GetTracker(i) : nullptr;
}

void CRecogContext::ResetTracker(int i) {
    if (CProgressTracker* tracker = Tracker(i))
        tracker->Reset();
}

void CRecogContext::CountPageDone(int) {
    if (dialog_)
        dialog_->AddItemDone();
}

bool CRecogContext::IsCancelled() const {
    return dialog_ && dialog_->IsCancelled();
}

// Without a dialog this has no effect, but then there is only one thread, and its own return ends
// the run.
void CRecogContext::CancelAll() {
    if (dialog_)
        dialog_->CancelAll();
}

// --- a thread's page loop -------------------------------------------------------------------------------

CRecogThread::CRecogThread(CRecogContext* context, int index)
    : context_(context), index_(index), recognizer_(std::make_unique<CPageRecognizer>()) {}

CRecogThread::~CRecogThread() {
    // Waits here, not in the base class: recognizer_ and job_ are destroyed before a base
    // destructor runs, and Execute still uses them.
    Wait();
}

int CRecogThread::Execute() {
    try {
        result_ = RecognizePages();
    } catch (...) {
        // Nothing may escape a thread; the context's lock is released by its guard on the way out.
        result_ = false;
    }
    return 0;
}

bool CRecogThread::RecognizePages() {
    CRecogContext& context = *context_;
    bool result = true;
    bool retry = false;
    TPageResult* current = nullptr;
    // Held at every step of the loop and at every return, except around RecognizePage.
    std::unique_lock lock(context.Mutex());
    for (;;) {
        // After a cancel no thread starts another page.
        if (context.IsCancelled())
            return false;
        context.ResetTracker(index_);
        if (retry) {
            context.DeskewAndReload(job_, job_.proposedSkew);
        } else {
            if (!context.TakeNextPage(job_, false))
                return result;
            // Made under the same hold of the lock as taking the page, so the results stand in
            // page order however long each page takes. A retry skips this and keeps its place, its
            // builder and the part already opened.
            current = context.Results().NewPageResult();
            if (!current)
                return false;
            current->builder->OpenPart();
            current->builder->SetNewPartFlag(job_.newPart);
        }
        const size_t slash = job_.path.find_last_of("/\\");
        const std::string status = (slash == std::string::npos ? job_.path : job_.path.substr(slash + 1)) +
                                   ", p. " + std::to_string(job_.page);
        CProgressTracker* tracker = context.Tracker(index_);
        if (tracker)
            tracker->SetStatusText(status);
        // Cleared only now, after DeskewAndReload has used the old skew. With retries off the
        // second time, a page gets at most two attempts.
        job_.retryAllowed = retry ? 0 : 1;
        job_.proposedSkew = 0;
        lock.unlock();
        const bool ok = RecognizePage(*recognizer_, *current->builder, job_, tracker);
        lock.lock();
        if (ok) {
            // Notices have to be read before the next page, whose recognition clears them.
            if (!recognizer_->Notices().empty())
                context.AddReportLine(status + ": " + NoticesText(*recognizer_, ""));
            context.CountPageDone(index_);
            context.ReleasePageImage(job_);
            current->builder->ClosePart();
            retry = false;
            result = true;
            continue;
        }
        if (job_.proposedSkew != 0) {
            retry = true;
            continue;
        }
        retry = false;
        current->builder->ClosePart();
        // The failed page leaves the list, so it counts in neither the statistics nor the merge.
        context.Results().DeletePageResult(current);
        current = nullptr;
        std::string text = platform::LoadString(kIdsRecognitionFailed) + status;
        if (!job_.failure.empty())
            text += ": " + job_.failure;
        context.AddReportLine(text);
        const auto& ask = context.Host().askContinueAfterFailure;
        // After a cancel the test stops before the prompt, so threads whose pages fail later do
        // not ask again. The prompt runs under the lock, so other threads wait at their next page
        // change until it is answered.
        if (context.IsCancelled() || (ask && !ask(text, platform::LoadString(kIdsWarning)))) {
            context.CancelAll();
            return false;
        }
        result = true;
    }
}

} // namespace recognition
