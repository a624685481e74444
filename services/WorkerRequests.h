#pragma once
// Worker threads never open windows: they ask the main frame, which runs the dialog or box on the
// user-interface thread and stores the answer. Requests from several workers are served one at a time,
// so each gets its own answer.
#include "platform/Messages.h"

#include <functional>
#include <string>

namespace app {

// Private messages of the main frame.
constexpr unsigned WM_OPEN_FILE_ATOM = 0x801;
constexpr unsigned WM_WORKER_DIALOG = 0x802;
constexpr unsigned WM_WORKER_MESSAGEBOX_IDS = 0x803;
constexpr unsigned WM_WORKER_MESSAGEBOX = 0x804;

// The window that answers (the main frame); 0 when there is none.
void SetWorkerRequestTarget(platform::TargetHandle target);
platform::TargetHandle WorkerRequestTarget();

// On a worker thread: runs `dialog` on the user-interface thread (it makes, runs and destroys its window
// there) and returns its result; 0 at once when there is no main window.
int RunDialogFromWorker(const std::function<int()>& dialog);
// On a worker thread: an OK/Cancel box; IDOK or IDCANCEL, 0 when there is no main window.
int MessageBoxFromWorker(const std::string& text, const std::string& caption);
// The same with string-table ids (0 keeps the previous text of that part).
int MessageBoxIdsFromWorker(unsigned textId, unsigned captionId);

// On the user-interface thread, from the main frame's handlers: runs the request `msg` and releases
// the waiting worker.
void AnswerWorkerRequest(const platform::Message& msg);
// The main frame is going away: any worker still waiting gets 0.
void AbandonWorkerRequests();

} // namespace app
