#pragma once
// Download requests: the answer goes to a file, and the body (of type
// Download, built from the file) reaches the completion in a
// DownloadResponse<Download>. Progress, when asked for, arrives on the
// completion queue before the completion.
//
//   struct FetchVideoRequest : fetchwell::DownloadRequestable<orbis::URL> {
//       std::string url;
//       static fetchwell::Headers sharedHeaders() { return {}; }
//   };
//   fetchwell::send(FetchVideoRequest{.url = link}, orbis::DispatchQueue::main(),
//                   [](fetchwell::HTTPProgress p) { bar.set(*p.percentCompleted()); },
//                   [](fetchwell::DownloadResponse<orbis::URL> response) { play(*response.result.url()); });
//
// Each downloaded file lands in a new folder "Fetchwell-<UUID>" (mode 0700)
// of the process's temporary folder, under the server's suggested name when
// that is a plain file name, else under the session's temporary name. The
// library never removes these files. A download is sent whatever
// `shouldSend` says. A request may replace the send with a member
// `void send(fetchwell::CompletionQueue, fetchwell::ProgressHandler, std::function<void(Response)>) const`.

#include <functional>
#include <memory>
#include <optional>

#include "Fetchwell/DownloadFiles.hpp"
#include "Fetchwell/DownloadResponse.hpp"
#include "Fetchwell/HTTPProgress.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/Progress.hpp"
#include "Orbis/URLSession.hpp"

namespace fetchwell {

// The network path: validate(), the cached session, urlRequest(), a
// download task registered for cancelable requests; when it ends, on the
// session's delegate queue, the file is moved to its own folder and the
// response is made (reading the file) by processTaskCompletion.
template <DownloadRequestableType R>
void sendToNetwork(const R& request, CompletionQueue completionQueue, ProgressHandler progress,
                   Completion<R> completion) {
    auto prepared = detail::prepareSend(request, completionQueue, completion);
    if (!prepared) return;
    // Filled before the task resumes, so the completion always sees it.
    auto observation = std::make_shared<std::shared_ptr<orbis::ProgressObservation>>();
    auto boxed = std::make_shared<const R>(request);
    auto task = prepared->session->downloadTask(
        std::move(prepared->urlRequest),
        [boxed, observation, registration = prepared->registration, completionQueue,
         completion = std::move(completion)](std::optional<orbis::URL> location, orbis::URLResponsePtr response,
                                             std::optional<orbis::URLError> error) mutable {
            std::optional<orbis::URL> file;
            if (location) file = detail::moveDownloadedFile(*location, response);
            bedrock::ErrorRef taskError = error ? bedrock::ErrorRef(std::move(*error)) : bedrock::ErrorRef();
            processTaskCompletion(*boxed, std::nullopt, std::move(file), std::move(response), std::move(taskError),
                                  std::move(completionQueue), std::move(completion), registration);
            if (*observation) (*observation)->invalidate();
        });
    if (progress) *observation = HTTPProgress::observe(*task, completionQueue, std::move(progress));
    prepared->start(task);
}

}  // namespace fetchwell
