#pragma once
// Ready-made JSON requests (answer decoded into T) and the two JSON helpers
// they use: JSONReference, any encodable value as a body, and EmptyJSON, for
// answers with nothing worth decoding.
//
//   fetchwell::send(fetchwell::JSONPostRequest<Receipt>(url, fetchwell::JSONReference(order)), completion);

#include <functional>
#include <memory>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/DataRequest.hpp"
#include "Fetchwell/JSONCoders.hpp"

namespace fetchwell {

// Any encodable value, encoded as itself (a list stays a JSON array).
class JSONReference : public bedrock::JSONEncodable<JSONReference> {
public:
    template <bedrock::Encodable T>
    explicit JSONReference(T json)
        : json_([value = std::make_shared<const T>(std::move(json))](bedrock::Encoder& encoder) {
              encoder.encode(*value);
          }) {}

    void encode(bedrock::Encoder& encoder) const { json_(encoder); }
    static const bedrock::JSONEncoder& encoder() { return jsonEncoder(); }

private:
    std::function<void(bedrock::Encoder&)> json_;
};

// Decodes from any JSON value; encodes as an empty object.
struct EmptyJSON : bedrock::JSONDecodable<EmptyJSON>, bedrock::JSONEncodable<EmptyJSON> {
    static constexpr std::string_view typeName = "EmptyJSON";

    static EmptyJSON decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder& encoder) const { (void)encoder.container(); }
    static const bedrock::JSONDecoder& decoder() { return jsonDecoder(); }
    static const bedrock::JSONEncoder& encoder() { return jsonEncoder(); }
};

template <class T>
struct JSONRequest : JSONRequestable<T>, JSONBodyRequestable, detail::ReadyMadeRequest {
    JSONRequest(orbis::URL url, HTTPMethod method, JSONReference body, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)},
          method(std::move(method)),
          body(std::move(body)) {}

    HTTPMethod method;
    JSONReference body;
};

// GET with a JSON answer; its method is its own, not the GET family's.
template <class T>
struct JSONGetRequest : JSONRequestable<T>, detail::ReadyMadeRequest {
    explicit JSONGetRequest(orbis::URL url, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)} {}
    static HTTPMethod method() { return HTTPMethod::get(); }
};

template <class T>
struct JSONDeleteRequest : JSONDeleteRequestable<T>, detail::ReadyMadeRequest {
    explicit JSONDeleteRequest(orbis::URL url, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)} {}
    static HTTPMethod method() { return HTTPMethod::delete_(); }
};

namespace detail {

template <class Family>
struct JSONBodyRequest : Family, ReadyMadeRequest {
    JSONBodyRequest(orbis::URL url, JSONReference body, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)}, body(std::move(body)) {}
    JSONReference body;
};

}  // namespace detail

template <class T>
struct JSONPostRequest : detail::JSONBodyRequest<JSONPostRequestable<T>> {
    using detail::JSONBodyRequest<JSONPostRequestable<T>>::JSONBodyRequest;
    static HTTPMethod method() { return HTTPMethod::post(); }
};
template <class T>
struct JSONPatchRequest : detail::JSONBodyRequest<JSONPatchRequestable<T>> {
    using detail::JSONBodyRequest<JSONPatchRequestable<T>>::JSONBodyRequest;
    static HTTPMethod method() { return HTTPMethod::patch(); }
};
template <class T>
struct JSONPutRequest : detail::JSONBodyRequest<JSONPutRequestable<T>> {
    using detail::JSONBodyRequest<JSONPutRequestable<T>>::JSONBodyRequest;
    static HTTPMethod method() { return HTTPMethod::put(); }
};

}  // namespace fetchwell
