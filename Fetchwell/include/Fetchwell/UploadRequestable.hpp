#pragma once
// Upload requests: the body goes up through an upload task, from memory or
// streamed from a file, with optional progress reports.
//
//   struct PhotoUpload : fetchwell::UploadRequestable<fetchwell::DataResponse> {   // POST
//       PhotoFile body;                       // a bedrock::FileRepresentable: streamed
//       static constexpr const char* contentType = "image/jpeg";
//       static constexpr const char* url = "https://service.example/photos";
//       static fetchwell::Headers sharedHeaders() { return {}; }
//   };
//   fetchwell::send(PhotoUpload{...}, orbis::DispatchQueue::main(),
//                   [](fetchwell::HTTPProgress progress) { ... },
//                   [](fetchwell::DataResponse response) { ... });
//
//   struct FormUpload : fetchwell::MultipartUploadRequestable<fetchwell::DataResponse> {
//       fetchwell::MultipartForm body;        // "multipart/form-data; boundary=..."
//       ...
//   };
//
// What travels is the body urlRequest() built (encoded when the request
// names a contentEncoder, with "Content-Encoding" set); a file body without
// encoder is streamed from its file instead of being held in memory.
// shouldSend is not consulted. Progress callbacks and then the completion run
// on the completion queue; the completion exactly once. A failure of
// validate(), urlRequest() or the body reaches the completion as a response
// made of that error, and nothing is sent. The 3-argument send uploads
// without progress.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/MultipartForm.hpp"

namespace fetchwell {

namespace detail {

// What an upload task sends: the file to stream, or bytes.
using UploadSource = std::variant<std::filesystem::path, bedrock::Data>;

// Takes the body out of the built request: the file of a file body without
// encoder, else the bytes urlRequest() built (the body's bytes when a
// request's own urlRequest() built none).
template <UploadRequestableType R>
UploadSource takeUploadSource(const R& request, orbis::URLRequest& built) {
    if constexpr (bedrock::FileRepresentable<BodyType<R>> && !HasContentEncoder<R>) {
        built.setHTTPBody(std::nullopt);
        return std::filesystem::path(body(request).fileURL());
    } else {
        if (!built.httpBody()) return bedrock::Data(bedrock::asData(body(request)));
        bedrock::Data bytes = *built.httpBody();
        built.setHTTPBody(std::nullopt);
        return bytes;
    }
}

}  // namespace detail

// The network path: validate(), the cached session, urlRequest() and the
// body, an upload task registered for cancelable requests.
template <UploadRequestableType R>
void sendToNetwork(const R& request, CompletionQueue completionQueue, ProgressHandler progress,
                   Completion<R> completion) {
    detail::UploadSource source;
    auto prepared = detail::prepareSend(request, completionQueue, completion, [&](orbis::URLRequest& built) {
        source = detail::takeUploadSource(request, built);
    });
    if (!prepared) return;

    // Filled before the task runs; read only by the completion steps.
    auto observation = std::make_shared<std::shared_ptr<orbis::ProgressObservation>>();
    orbis::URLSessionTask::DataCompletion finished = detail::dataTaskCompletion(
        request, prepared->registration, completionQueue, std::move(completion), [observation] {
            if (*observation) {
                (*observation)->invalidate();
                observation->reset();
            }
        });

    std::shared_ptr<orbis::URLSessionTask> task;
    if (auto* file = std::get_if<std::filesystem::path>(&source))
        task = prepared->session->uploadTask(std::move(prepared->urlRequest), std::move(*file), std::move(finished));
    else
        task = prepared->session->uploadTask(std::move(prepared->urlRequest),
                                             std::get<bedrock::Data>(std::move(source)), std::move(finished));
    *observation = HTTPProgress::observe(*task, completionQueue, std::move(progress));
    prepared->start(task);
}

}  // namespace fetchwell
