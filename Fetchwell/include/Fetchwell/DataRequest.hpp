#pragma once
// Ready-made raw-data requests, for a request without a type of its own:
//
//   fetchwell::send(fetchwell::DataGetRequest(*orbis::URL::parse("https://cdn.example/logo.png")),
//                   [](fetchwell::DataResponse response) { ... });
//
// The URL is sent as given; queryItems are kept with the request (they
// appear in its URL text) but do not change the URL. Headers are the
// request's own; shared headers are empty.

#include "Fetchwell/HTTPRequestable.hpp"

namespace fetchwell {

namespace detail {

// What every ready-made request holds besides method and body.
struct ReadyMadeRequest {
    orbis::URL url;
    Headers headers;
    QueryItems queryItems;

    static Headers sharedHeaders() { return {}; }
    // The base the URL was formed against, else the empty URL.
    orbis::URL baseURL() const { return url.baseURL() ? *url.baseURL() : emptyURL(); }
};

}  // namespace detail

struct DataRequest : DataRequestable, HTTPBodyRequestable, detail::ReadyMadeRequest {
    DataRequest(orbis::URL url, HTTPMethod method, bedrock::Data body, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)},
          method(std::move(method)),
          body(std::move(body)) {}

    HTTPMethod method;
    bedrock::Data body;
};

struct DataGetRequest : DataGetRequestable, detail::ReadyMadeRequest {
    explicit DataGetRequest(orbis::URL url, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)} {}
    static HTTPMethod method() { return HTTPMethod::get(); }
};

struct DataDeleteRequest : DataDeleteRequestable, detail::ReadyMadeRequest {
    explicit DataDeleteRequest(orbis::URL url, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)} {}
    static HTTPMethod method() { return HTTPMethod::delete_(); }
};

namespace detail {

// A raw-data request with a body and a fixed method.
template <class Family>
struct DataBodyRequest : Family, ReadyMadeRequest {
    DataBodyRequest(orbis::URL url, bedrock::Data body, Headers headers = {}, QueryItems queryItems = {})
        : ReadyMadeRequest{std::move(url), std::move(headers), std::move(queryItems)}, body(std::move(body)) {}
    bedrock::Data body;
};

}  // namespace detail

struct DataPostRequest : detail::DataBodyRequest<DataPostRequestable> {
    using DataBodyRequest::DataBodyRequest;
    static HTTPMethod method() { return HTTPMethod::post(); }
};
struct DataPatchRequest : detail::DataBodyRequest<DataPatchRequestable> {
    using DataBodyRequest::DataBodyRequest;
    static HTTPMethod method() { return HTTPMethod::patch(); }
};
struct DataPutRequest : detail::DataBodyRequest<DataPutRequestable> {
    using DataBodyRequest::DataBodyRequest;
    static HTTPMethod method() { return HTTPMethod::put(); }
};

}  // namespace fetchwell
