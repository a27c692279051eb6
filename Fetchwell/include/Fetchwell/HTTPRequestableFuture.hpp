#pragma once
// send(request) returning a future: settled once, when the exchange ends,
// with an HTTPResponse (the response's facts and its unwrapped body) or
// failed with the response's error (HTTPResponseError::noContent when there
// is neither error nor body). The completion runs on the queue send() was
// called on. A request whose shouldSend is false leaves the future pending.
//
//   fetchwell::send(GetVersionRequest{}).onSuccess([](const auto& response) { use(response.body); });
//
// A download's future also hands its progress to handlers registered with
// during(), on their executors:
//
//   auto future = fetchwell::send(FetchVideoRequest{.url = link});
//   fetchwell::during(future, [](fetchwell::HTTPProgress p) { bar.set(*p.percentCompleted()); });

#include <concepts>
#include <string>
#include <vector>

#include "Bedrock/Async.hpp"
#include "Bedrock/Executor.hpp"
#include "Bedrock/Future.hpp"
#include "BedrockValue/JSONDecodable.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/HTTPProgress.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/UI/Image.hpp"

namespace fetchwell {

template <class T>
struct HTTPResponse : ResponseFacts {
    using Body = T;

    std::string debugDescription;
    T body;

    template <HTTPResponsableType Response>
    requires std::derived_from<Response, ResponseFacts> HTTPResponse(const Response& response, T body)
        : ResponseFacts(response), debugDescription(response.debugDescription()), body(std::move(body)) {}

    // The body under a name that suits its type. `bodyData()` stands for the
    // body of a bytes-built type, since `data` holds the raw bytes here.
    const T& json() const requires bedrock::JSONDecodableType<T> { return body; }
    const T& image() const requires std::same_as<T, orbis::ui::Image> { return body; }
    const T& bodyData() const requires bedrock::DataInitializable<T> { return body; }
    const T& fileURL() const requires bedrock::FileInitializable<T> { return body; }
};

namespace detail {

template <class Response>
void fulfill(const bedrock::Future<HTTPResponse<typename Response::Body>>& future, const Response& response) {
    if (bedrock::ErrorRef error = response.result.error()) {
        future.markFailure(std::move(error));
    } else if (const auto* body = response.result.body()) {
        future.markCompletion(HTTPResponse<typename Response::Body>(response, *body));
    } else {
        future.markFailure(HTTPResponseError::noContent());
    }
}

}  // namespace detail

namespace detail {

// The progress handlers a download future keeps, in the order registered.
using ProgressHandlers = std::vector<bedrock::ExecutorReference<HTTPProgress>>;
inline constexpr const char* progressHandlersName = "_progressHandlers";

// The future's list, stored empty first when there is none.
template <class T>
ProgressHandlers progressHandlers(const bedrock::Future<T>& future) {
    if (auto stored = future.template get<ProgressHandlers>(progressHandlersName)) return *stored;
    future.set(progressHandlersName, ProgressHandlers());
    return {};
}

}  // namespace detail

template <HTTPRequestableType R>
bedrock::Future<HTTPResponse<typename R::Response::Body>> send(const R& request) {
    using Response = typename R::Response;
    bedrock::Future<HTTPResponse<typename Response::Body>> future;
    std::unique_ptr<orbis::DispatchQueue> current = orbis::DispatchQueue::current();
    CompletionQueue queue = current ? CompletionQueue(*current) : std::nullopt;
    send(request, std::move(queue), Completion<R>([future](Response response) { detail::fulfill(future, response); }));
    return future;
}

// A download's future: as above, and every progress value goes to the
// handlers registered with during(), each on its own executor.
template <DownloadRequestableType R>
bedrock::Future<HTTPResponse<typename R::Download>> send(const R& request) {
    using Response = typename R::Response;
    bedrock::Future<HTTPResponse<typename R::Download>> future;
    CompletionQueue queue = bedrock::currentQueue();
    ProgressHandler progress = [future](HTTPProgress value) {
        for (const auto& handler : detail::progressHandlers(future)) handler.execute(value);
    };
    send(request, std::move(queue), std::move(progress),
         Completion<R>([future](Response response) { detail::fulfill(future, response); }));
    return future;
}

// Registers a progress handler on a download's future, to run on the
// executor (the main queue unless given); it hears of the values reported
// after it was registered. Register on the queue send() was called on.
// Answers the same future.
template <bedrock::FileInitializable T>
const bedrock::Future<HTTPResponse<T>>& during(const bedrock::Future<HTTPResponse<T>>& future,
                                               bedrock::FutureExecutor executor, ProgressHandler handler) {
    detail::ProgressHandlers handlers = detail::progressHandlers(future);
    handlers.emplace_back(std::move(executor), [handler = std::move(handler)](const HTTPProgress& value) {
        if (handler) handler(value);
    });
    future.set(detail::progressHandlersName, std::move(handlers));
    return future;
}

template <bedrock::FileInitializable T>
const bedrock::Future<HTTPResponse<T>>& during(const bedrock::Future<HTTPResponse<T>>& future,
                                               ProgressHandler handler) {
    return during(future, orbis::DispatchQueue::main(), std::move(handler));
}

}  // namespace fetchwell
