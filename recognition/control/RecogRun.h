#pragma once
// The recognition run: the pages of a job list recognised on several threads, each page into a page score
// of its own, then merged in the order the pages were taken into the document's score.
//
// Ownership: the context owns the page results and the threads; a thread owns its page recogniser and,
// while it recognises a page, that page's result (nothing else touches it until the thread hands it back
// under the context's lock). The job list, the page images in it and the progress dialog belong to the
// caller. Everything shared (the job list's iteration, page images, the result list, the prompts) is
// reached only under the context's one lock.
#include "recognition/control/PageDriver.h"
#include "recognition/control/RecogList.h"
#include "score/StandaloneScoreDocument.h"
#include "services/Thread.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMultithreadProgressDlg;
class CProgressTracker;
class CScore;
class IPropertiesOwner;

namespace recognition {

// The page parameters a thread hands to its page recogniser; cleared for every page.
struct TPageJob {
    std::string path;
    int page = 0;
    const images::TBitmapInfoHeader* header = nullptr;
    int16_t paperClass = 0; // 0 up to 11 inches, 1 up to 11.7, 2 up to 14, 3 larger
    int16_t landscape = 0;
    double paperWidth = 0;
    double paperHeight = 0;
    int mode = 4;
    TRecogSettings settings;
    int retryAllowed = 1; // a first attempt may ask for a retry after deskewing
    int proposedSkew = 0; // set by the page recogniser, 0 for none
    CRecogItem* item = nullptr;
    bool newPart = false; // a job entry was passed over before this page
    std::string failure;  // why the page failed, when a stage said so; empty otherwise
};

// The paper class of the larger side of a page, in inches.
int16_t PaperClassOf(double largerSide);

// The statistics of a run, in their stored order: systems, pages, the largest number of staves of one
// system with the count of such systems and its page, the smallest likewise.
using TRecogStatisticsFields = std::array<int32_t, 8>;

// Recognises the job's page into the builder: the page model, a deskew proposal, the page started in the
// builder, barlines, systems and measures, then the symbols. False when the page failed; the job's
// proposed skew is set when a retry after deskewing is wanted. Never throws: a failing stage fails the
// page. Whatever was emitted stays in the builder; a started page is finished on every path.
bool RecognizePage(CPageRecognizer& recognizer, CPageScoreBuilder& builder, TPageJob& job,
                   CProgressTracker* progress);

// One page result: the builder and the page score it owns.
struct TPageResult {
    TPageResult();
    ~TPageResult();
    CStandaloneScoreDocument document; // gives the page score its own id counter
    std::unique_ptr<CPageScoreBuilder> builder;
};

class CPageResultList {
public:
    explicit CPageResultList(CScore* score) : score_(score) {}
    // A new result at the end of the list; null when it cannot be made.
    TPageResult* NewPageResult();
    void DeletePageResult(TPageResult* result);
    // Appends every page score in order into the document's score (each starting a new part when its
    // builder says so, or while the score has no part), gives every object of the score a fresh id from
    // `ids` in collection order and finishes the recognised score. False when there is no page result.
    bool MergeIntoScore(bool newStavesAtTop, CIdCounter* ids);
    TRecogStatisticsFields Summarize() const;
    int GetCount() const { return static_cast<int>(results_.size()); }
    void Clear() { results_.clear(); }

private:
    CScore* score_;
    std::vector<std::unique_ptr<TPageResult>> results_;
};

// What a run asks of the program: the user's answers, from any recognition thread (the context holds its
// lock meanwhile, so the answers come one at a time).
struct TRecogRunHost {
    // The failure prompt: false when the user chose Cancel. Without it the run goes on.
    std::function<bool(const std::string& text, const std::string& caption)> askContinueAfterFailure;
    // The resolution dialog for a page outside 100..1200 dpi: true with the dpi the user entered.
    std::function<bool(const std::string& path, int page, int& xDpi, int& yDpi)> askResolution;
};

class CRecogThread;

class CRecogContext {
public:
    // `score` receives the merged pages; `ids` gives the merged objects their ids.
    CRecogContext(CScore* score, CRecogList* jobs, CIdCounter* ids);
    ~CRecogContext();
    CRecogContext(const CRecogContext&) = delete;
    CRecogContext& operator=(const CRecogContext&) = delete;

    void SetHost(TRecogRunHost host) { host_ = std::move(host); }
    // The settings every page of the run uses.
    void SetSettings(const TRecogSettings& settings) { settings_ = settings; }
    const TRecogSettings& Settings() const { return settings_; }

    // Runs one recognition thread per tracker of the dialog (at least one), waits for all of them and
    // merges the recognised pages. False without a job list, when no thread started or no page was
    // recognised.
    bool Run(CMultithreadProgressDlg* dialog);

    // Under the lock, from the threads.
    bool TakeNextPage(TPageJob& job, bool newPart);
    bool PreparePageImage(TPageJob& job);
    bool DeskewAndReload(TPageJob& job, int skew);
    void ReleasePageImage(TPageJob& job);
    void ResetTracker(int i);
    void CountPageDone(int i);
    bool IsCancelled() const;
    void CancelAll();
    CProgressTracker* Tracker(int i) const;
    CPageResultList& Results() { return results_; }
    const TRecogRunHost& Host() const { return host_; }
    std::mutex& Mutex() { return mutex_; }

    // The statistics of the pages recognised by the last Run.
    TRecogStatisticsFields GetStatistics() const { return statistics_; }
    // Under the lock: a line for the System Report, for every page dropped (the page and the reason) and
    // every page whose stages left notices, in the order the pages ended.
    void AddReportLine(const std::string& text) { reportLines_.push_back(text); }
    // The lines of the last Run.
    const std::vector<std::string>& ReportLines() const { return reportLines_; }

private:
    CRecogList* jobs_;
    CPageResultList results_;
    CIdCounter* ids_;
    CMultithreadProgressDlg* dialog_ = nullptr;
    TRecogSettings settings_;
    TRecogRunHost host_;
    TRecogStatisticsFields statistics_{0, 0, 0, 0, 0, 0x7fffffff, 0, 0};
    std::vector<std::string> reportLines_;
    std::mutex mutex_;
};

class CRecogThread : public CThread {
public:
    CRecogThread(CRecogContext* context, int index);
    ~CRecogThread() override;
    // The page loop: pages until none is left; false when it ended by cancellation.
    bool RecognizePages();
    bool Result() const { return result_; }

protected:
    int Execute() override;

private:
    CRecogContext* context_;
    int index_;
    std::unique_ptr<CPageRecognizer> recognizer_;
    TPageJob job_;
    bool result_ = true;
};

} // namespace recognition
