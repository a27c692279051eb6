#pragma once
// Sending a request. send(request, completionQueue, completion) calls the
// completion exactly once, on the completion queue (the main queue unless
// given), with the request's Response, which carries every outcome, errors
// included; a request whose shouldSend is false is not sent and its
// completion never runs. Sending never throws.
//
//   fetchwell::send(GetStoresRequest{.query = "zurich"}, [](fetchwell::JSONResponse<StoresPage> response) { ... });
//
// The road: shouldSend, validate(), the cached session (HTTPService),
// urlRequest(), a data task registered for cancelable requests, then on the
// service's isolation queue: the outcome check, the response, validate(response),
// the debug output, and the completion handed to its queue.
//
// A request may replace send with a member `void send(std::optional<orbis::DispatchQueue>,
// std::function<void(Response)>) const`; mockable requests answer from their
// canned values when Fetchwell::isMocked is on (HTTPMockable.hpp).

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Bedrock/Async.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/HTTPProgress.hpp"
#include "Fetchwell/HTTPRequestCancelable.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/HTTPService.hpp"
#include "Fetchwell/Requirement.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/URLError.hpp"
#include "Orbis/URLSession.hpp"

namespace fetchwell {

using CompletionQueue = std::optional<orbis::DispatchQueue>;
template <HTTPRequestableType R>
using Completion = std::function<void(typename R::Response)>;

// The serial background queue on which canned responses are made.
orbis::DispatchQueue mockBackgroundQueue();

template <class R>
void mock(const R& request, CompletionQueue completionQueue, std::function<void(typename R::Response)> completion);
template <class R>
void test(const R& request, CompletionQueue completionQueue, std::function<void(typename R::Response)> completion);

// A download or an upload (DownloadRequestable.hpp, UploadRequestable.hpp).
template <class R>
concept TransferRequestableType = DownloadRequestableType<R> || UploadRequestableType<R>;

template <TransferRequestableType R>
void send(const R& request, CompletionQueue completionQueue, ProgressHandler progress, Completion<R> completion);
// The send of a polled request type (HTTPPolling.hpp).
template <HTTPPollingType R>
void polledSend(const R& request, CompletionQueue completionQueue, Completion<R> completion);

namespace detail {

// The task's error as the pipeline reports it: codes of the network-services
// domain become NetworkErrorCode, a cancelled load taskCancelled, other
// errors stay as they are. Without an error, an unacceptable status gives
// unacceptableStatus (`unknown` for no HTTP response or a code without case).
// No error when the outcome is acceptable.
template <HTTPRequestableType R>
bedrock::ErrorRef check(const R& request, const bedrock::ErrorRef& error, const orbis::URLResponsePtr& response) {
    if (error) {
        if (auto* platform = error.as<orbis::Error>()) {
            if (platform->domain() == orbis::kNetworkServicesErrorDomain)
                return NetworkErrorCode(static_cast<std::int32_t>(platform->code()));
            if (platform->domain() == orbis::URLError::kDomain && platform->code() == orbis::URLError::cancelled)
                return HTTPResponseError::taskCancelled();
        }
        return error;
    }
    if (isAcceptable(request, response)) return {};
    const orbis::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
    std::optional<HTTPStatus> listed =
        http ? fromRawValue(std::type_identity<HTTPStatus>(), http->statusCode()) : std::nullopt;
    return HTTPResponseError::unacceptableStatus(listed.value_or(HTTPStatus::unknown));
}

// A separate block on the completion queue; handed off, so a session's worker
// that finished the task may run it itself once the queue is idle.
template <class Response>
void deliver(const CompletionQueue& queue, std::function<void(Response)> completion, Response response) {
    orbis::Block block = [completion = std::move(completion), response = std::move(response)]() mutable {
        if (completion) completion(std::move(response));
    };
    if (queue)
        queue->handOff(std::move(block));
    else
        bedrock::async(std::nullopt, std::move(block));
}

}  // namespace detail

// Delivers a response made of the error alone. The registry is not touched:
// a send that fails before its task exists has no entry of its own.
template <HTTPRequestableType R>
void report(const R&, bedrock::ErrorRef error, CompletionQueue queue, Completion<R> completion) {
    typename R::Response response(std::nullopt, std::nullopt, nullptr, std::move(error));
    detail::deliver(queue, std::move(completion), std::move(response));
}

// Turns one finished task into the final response and delivers it; the
// task leaves the registry first, if it is still the one registered.
template <HTTPRequestableType R>
void processTaskCompletion(const R& request, std::optional<bedrock::Data> data, std::optional<orbis::URL> url,
                           orbis::URLResponsePtr urlResponse, bedrock::ErrorRef error, CompletionQueue queue,
                           Completion<R> completion, const TaskRegistration& registration = {}) {
    using Response = typename R::Response;
    bedrock::ErrorRef checked = detail::check(request, error, urlResponse);
    Response response(data, url, urlResponse, checked);
    try {
        validate(request, static_cast<const Response&>(response));
    } catch (...) {
        response = Response(data, url, urlResponse, bedrock::ErrorRef::current());
    }
    printDebugOutput(request, error, response, data);
    registration.remove();
    detail::deliver(queue, std::move(completion), std::move(response));
}

namespace detail {

struct PreparedSend {
    std::shared_ptr<orbis::URLSession> session;
    orbis::URLRequest urlRequest;
    TaskRegistration registration;

    // Registers the task, then starts it.
    void start(const std::shared_ptr<orbis::URLSessionTask>& task) const {
        registration.insert(task);
        task->resume();
    }
};

// What every send does before its task: validate(), the cached session,
// urlRequest(), the registry identifier, then `more` on the built request.
// The first error is reported to the completion and ends the send (none).
template <HTTPRequestableType R, class More = std::nullptr_t>
std::optional<PreparedSend> prepareSend(const R& request, CompletionQueue& completionQueue, Completion<R>& completion,
                                        More more = nullptr) {
    try {
        validate(request);
        auto session = HTTPService::shared().urlSession(request);
        PreparedSend prepared{std::move(session), urlRequest(request), taskRegistration(request)};
        if constexpr (!std::is_null_pointer_v<More>) more(prepared.urlRequest);
        return prepared;
    } catch (...) {
        report(request, bedrock::ErrorRef::current(), std::move(completionQueue), std::move(completion));
        return std::nullopt;
    }
}

// The completion steps of a task answered with data; `after` runs once the
// response is on its way.
template <HTTPRequestableType R>
orbis::URLSessionTask::DataCompletion dataTaskCompletion(const R& request, const TaskRegistration& registration,
                                                         CompletionQueue completionQueue, Completion<R> completion,
                                                         orbis::Block after = nullptr) {
    return [boxed = std::make_shared<const R>(request), registration, completionQueue = std::move(completionQueue),
            completion = std::move(completion),
            after = std::move(after)](std::optional<bedrock::Data> data, orbis::URLResponsePtr response,
                                      std::optional<orbis::URLError> error) mutable {
        bedrock::ErrorRef taskError = error ? bedrock::ErrorRef(std::move(*error)) : bedrock::ErrorRef();
        processTaskCompletion(*boxed, std::move(data), std::nullopt, std::move(response), std::move(taskError),
                              std::move(completionQueue), std::move(completion), registration);
        if (after) after();
    };
}

// Whether the request is to be sent; a shouldSend that throws is reported
// as the send's failure (false).
template <HTTPRequestableType R>
bool checkShouldSend(const R& request, CompletionQueue& completionQueue, Completion<R>& completion) {
    try {
        return shouldSend(request);
    } catch (...) {
        report(request, bedrock::ErrorRef::current(), std::move(completionQueue), std::move(completion));
        return false;
    }
}

}  // namespace detail

// The network path.
template <HTTPRequestableType R>
void sendToNetwork(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    if (!detail::checkShouldSend(request, completionQueue, completion)) return;
    auto prepared = detail::prepareSend(request, completionQueue, completion);
    if (!prepared) return;
    auto task = prepared->session->dataTask(
        std::move(prepared->urlRequest),
        detail::dataTaskCompletion(request, prepared->registration, std::move(completionQueue), std::move(completion)));
    task->setDeadline(Fetchwell::requestDeadline);
    prepared->start(task);
}

namespace detail {

// The canned answer while Fetchwell::isMocked is on, for a mockable request
// (its test values for a test-mockable one); otherwise sendToNetwork.
template <HTTPRequestableType R>
void sendMockAware(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    if constexpr (HTTPTestMockableType<R>) {
        if (Fetchwell::isMocked.load()) return test(request, std::move(completionQueue), std::move(completion));
    } else if constexpr (HTTPMockableType<R>) {
        if (Fetchwell::isMocked.load()) return mock(request, std::move(completionQueue), std::move(completion));
    }
    sendToNetwork(request, std::move(completionQueue), std::move(completion));
}

}  // namespace detail

namespace requirements {
FETCHWELL_REQUIREMENT(send);
}  // namespace requirements

// Requirement with a default: a member send when the request declares one;
// downloads and uploads without progress; the polled send of a polled type;
// for mockable requests the canned answer while Fetchwell::isMocked is on;
// otherwise sendToNetwork.
template <HTTPRequestableType R>
void send(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    constexpr bool takesProgress = requirements::send::callable<R, CompletionQueue&, ProgressHandler&, Completion<R>&>;
    try {
        requirement::read<requirements::send, takesProgress>(
            request,
            [&](const auto& r) {
                if constexpr (DownloadRequestableType<R> || UploadRequestableType<R>)
                    send(r, std::move(completionQueue), ProgressHandler(), std::move(completion));
                else if constexpr (HTTPPollingType<R>)
                    polledSend(r, std::move(completionQueue), std::move(completion));
                else
                    detail::sendMockAware(r, std::move(completionQueue), std::move(completion));
            },
            completionQueue, completion);
    } catch (...) {
        // Only a request's own send or hooks get here; the library's paths
        // report their failures themselves.
        report(request, bedrock::ErrorRef::current(), std::move(completionQueue), std::move(completion));
    }
}

// Requirement with a default for transfers: a member send taking progress
// (`void send(fetchwell::CompletionQueue, fetchwell::ProgressHandler,
// std::function<void(Response)>) const`) when the request declares one; for
// a mockable download the canned download while Fetchwell::isMocked is on
// (progress is then never reported); otherwise the transfer's sendToNetwork.
template <TransferRequestableType R>
void send(const R& request, CompletionQueue completionQueue, ProgressHandler progress, Completion<R> completion) {
    constexpr bool sendsWithoutProgress = requirements::send::callable<R, CompletionQueue&, Completion<R>&>;
    requirement::read<requirements::send, sendsWithoutProgress>(
        request,
        [&](const auto& r) {
            if constexpr (DownloadRequestableType<R> && HTTPMockableType<R>) {
                if (Fetchwell::isMocked.load()) return mock(r, std::move(completionQueue), std::move(completion));
            }
            sendToNetwork(r, std::move(completionQueue), std::move(progress), std::move(completion));
        },
        completionQueue, progress, completion);
}

// The same, completing on the main queue.
template <HTTPRequestableType R>
void send(const R& request, Completion<R> completion) {
    send(request, orbis::DispatchQueue::main(), std::move(completion));
}

}  // namespace fetchwell

// The mock paths, the future-returning send and the transfers complete this interface.
#include "Fetchwell/DownloadRequestable.hpp"
#include "Fetchwell/HTTPMockable.hpp"
#include "Fetchwell/HTTPPolling.hpp"
#include "Fetchwell/HTTPRequestableArray.hpp"
#include "Fetchwell/HTTPRequestableFuture.hpp"
#include "Fetchwell/HTTPRetryAttempting.hpp"
#include "Fetchwell/UploadRequestable.hpp"
