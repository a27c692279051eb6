#pragma once
// The extension channel: the one way the application talks to the running
// catalog app. A channel object hands the catalog app's extension one
// request (its envelope, as the single data attachment of one input item) and
// takes back one answer, the token of the request's Response.
//
//   auto fetch = Folian::FetchTransition::create();           // throws
//   fetch->send([](const Result<TransitionExtensionResponse>& result) { ... });
//
// Lifetime: while a request is under way the object keeps itself alive, so a
// caller need not keep a command it has sent. It lets go after every outcome:
// the answer, a failure of the answer, an interruption or cancellation, a
// missing view controller, or a request that could not be encoded.
//
// Requests in flight: every object looks the extension up for itself and
// gets a handle of its own, whose answer handlers are its own; two commands
// in flight on two objects cannot receive each other's answers. One object
// runs one request at a time: a second send() on it replaces the handlers of
// the first.
//
// Queues: the platform delivers outcomes on queues of its own; a command's
// send() moves answers and answer-path failures to the main queue (see
// CommandExtension), Folian::AppExtension moves nothing.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "FolianKit/ExtensionBase.hpp"
#include "FolianKit/ExtensionError.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/JWTError.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace foliankit {

template <ExtensionRequestValue T>
class Folian::Extension : public detail::ExtensionBase {
public:
    using Request = T;
    using Response = typename T::Response;
    using CompletionHandler = std::function<void(const Response& response)>;

    const T& request() const { return request_; }

protected:
    // Throws Folian::Error(notInstalled) or ExtensionError::initError.
    explicit Extension(T request) : request_(std::move(request)) {}

    // Starts the request. The completion gets the remote view controller, or
    // (at once, on this thread) requestEncodingFailure when the request
    // cannot be encoded (nothing is sent), or viewControllerNotProvided. The
    // answer reaches the completion handler; failures of the request reach
    // the failure handler. Each start replaces the handlers of the last.
    void _vendViewController(VendCompletion completion) { startRequest(std::move(completion)); }

    CompletionHandler completionHandler() const {
        std::lock_guard lock(stateMutex());
        return onCompletion_;
    }
    void setCompletionHandler(CompletionHandler handler) {
        std::lock_guard lock(stateMutex());
        onCompletion_ = std::move(handler);
    }

private:
    bedrock::Data makeAttachment() const override { return request_.extensionAttachment(); }

    void deliverAnswer(const std::string& jwt) override {
        std::optional<Response> response;
        try {
            response.emplace(Response::fromJWT(jwt));
        } catch (...) {
            reportFailure(ExtensionError::responseDecodingFailure(bedrock::ErrorRef::current()));
            return;
        }
        if (CompletionHandler handler = completionHandler()) handler(*response);
        releaseSelf();
    }

    const T request_;
    CompletionHandler onCompletion_;
};

// A headless command: the remote view controller is only the means of
// delivery and is dropped.
template <ExtensionRequestValue T>
class Folian::CommandExtension : public Folian::Extension<T> {
public:
    using Response = typename Folian::Extension<T>::Response;
    using Completion = std::function<void(const Result<Response>& result)>;

    // Sends the request once. The completion runs exactly once: with the
    // decoded response or an answer-path failure on the main queue, or with a
    // failure to vend or to encode where that arises (for an encoding
    // failure, before send() returns).
    void send(Completion completion) {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        auto finish = [delivered, completion = std::move(completion)](const Result<Response>& result) {
            if (!delivered->exchange(true) && completion) completion(result);
        };
        this->setCompletionHandler([finish](const Response& response) {
            orbis::DispatchQueue::main().async([finish, response] { finish(Result<Response>::success(response)); });
        });
        this->setFailureHandler([finish](const FolianKitError& error) {
            orbis::DispatchQueue::main().async(
                [finish, error = error.errorRef()] { finish(Result<Response>::failure(error)); });
        });
        this->_vendViewController([finish](const detail::ExtensionBase::ViewControllerResult& result) {
            if (result.isFailure()) finish(Result<Response>::failure(result.error()));
        });
    }

protected:
    using Folian::Extension<T>::Extension;
};

}  // namespace foliankit
