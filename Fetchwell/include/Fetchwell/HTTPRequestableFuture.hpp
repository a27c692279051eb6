#pragma once
// send(request) returning a future: settled once, when the exchange ends,
// with an HTTPResponse (the response's facts and its unwrapped body) or
// failed with the response's error (HTTPResponseError::noContent when there
// is neither error nor body). The completion runs on the queue send() was
// called on. A request whose shouldSend is false leaves the future pending.
//
//   fetchwell::send(GetVersionRequest{}).onSuccess([](const auto& response) { use(response.body); });

#include <concepts>
#include <string>

#include "Bedrock/Future.hpp"
#include "Bedrock/JSONDecodable.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/UI/Image.hpp"

namespace fetchwell {

template <class T>
struct HTTPResponse : ResponseFacts {
    using Body = T;

    std::string debugDescription;
    T body;

    template <HTTPResponsableType Response>
        requires std::derived_from<Response, ResponseFacts>
    HTTPResponse(const Response& response, T body)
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

template <HTTPRequestableType R>
bedrock::Future<HTTPResponse<typename R::Response::Body>> send(const R& request) {
    using Response = typename R::Response;
    bedrock::Future<HTTPResponse<typename Response::Body>> future;
    std::unique_ptr<orbis::DispatchQueue> current = orbis::DispatchQueue::current();
    CompletionQueue queue = current ? CompletionQueue(*current) : std::nullopt;
    send(request, std::move(queue), Completion<R>([future](Response response) { detail::fulfill(future, response); }));
    return future;
}

}  // namespace fetchwell
