#pragma once
// The request protocol family. A request is a small value type that derives
// from one family base and declares only what differs from the defaults:
//
//   struct GetStoresRequest : fetchwell::JSONGetRequestable<StoresPage> {
//       std::string query;
//       static constexpr const char* baseURL = "https://service.example";
//       static constexpr const char* path = "/api/stores";
//       fetchwell::QueryItems queryItems() const { return {{"q", query}, {"size", 50}}; }
//       static fetchwell::Headers sharedHeaders() { return {}; }
//   };
//
// A requirement may be declared as a member function (static or not), a data
// member or a static constant; the library reads it through the free
// function of the same name (fetchwell::path(request), ...), which falls back
// to the most specific default that applies (HTTPRequestableDefaultImplementations.hpp).
// Functions the library adds beside the requirements (urlString, createURL,
// generateRequest, _headers, isAcceptable(request, response)) are free
// functions only: a request cannot replace them. See docs/requests.md.
//
// The bases are empty tags: they fix the response type (Response), the JSON
// type (JSON) and the family defaults (method, accept type, content type).

#include <concepts>
#include <type_traits>

namespace fetchwell {

class DataResponse;
template <class T>
class JSONResponse;
template <class T>
class DownloadResponse;

namespace detail {
struct RequestFamily {};
struct BodyFamily {};
struct DataFamily {};
struct JSONFamily {};
struct JSONBodyFamily {};
struct GetFamily {};
struct PostFamily {};
struct PutFamily {};
struct DeleteFamily {};
struct PatchFamily {};
struct CancelableFamily {};
struct MockableFamily {};
struct TestMockableFamily {};
struct DownloadFamily {};
struct UploadFamily {};
struct MultipartUploadFamily {};
struct PollingFamily {};
struct RetryAttemptingFamily {};
}  // namespace detail

// Every request. `Response` is the response type it produces.
template <class ResponseType>
struct HTTPRequestable : detail::RequestFamily {
    using Response = ResponseType;
};

// A request that carries a body; adopted beside HTTPRequestable (or a
// refinement). The body is the request's `body` member, whose type is
// bedrock::Data or adopts bedrock::DataRepresentable.
struct HTTPBodyRequestable : detail::BodyFamily {};

// Method families: each fixes `method`.
template <class ResponseType>
struct HTTPGetRequestable : HTTPRequestable<ResponseType>, detail::GetFamily {};
template <class ResponseType>
struct HTTPPostRequestable : HTTPRequestable<ResponseType>, HTTPBodyRequestable, detail::PostFamily {};
template <class ResponseType>
struct HTTPPutRequestable : HTTPRequestable<ResponseType>, HTTPBodyRequestable, detail::PutFamily {};
template <class ResponseType>
struct HTTPDeleteRequestable : HTTPRequestable<ResponseType>, detail::DeleteFamily {};
template <class ResponseType>
struct HTTPPatchRequestable : HTTPRequestable<ResponseType>, HTTPBodyRequestable, detail::PatchFamily {};

// Requests answered by the raw body (DataResponse). A JSON-encodable body gets
// the content type "application/json".
struct DataRequestable : HTTPRequestable<DataResponse>, detail::DataFamily {};
struct DataGetRequestable : HTTPGetRequestable<DataResponse>, detail::DataFamily {};
struct DataPostRequestable : HTTPPostRequestable<DataResponse>, detail::DataFamily {};
struct DataPutRequestable : HTTPPutRequestable<DataResponse>, detail::DataFamily {};
struct DataPatchRequestable : HTTPPatchRequestable<DataResponse>, detail::DataFamily {};
struct DataDeleteRequestable : HTTPDeleteRequestable<DataResponse>, detail::DataFamily {};

// Requests answered by a decoded JSON body (JSONResponse<JSONType>); they
// accept "application/json".
template <class JSONType>
struct JSONRequestable : HTTPRequestable<JSONResponse<JSONType>>, detail::JSONFamily {
    using JSON = JSONType;
};

// A body request whose body is JSON-encodable; content type "application/json".
struct JSONBodyRequestable : HTTPBodyRequestable, detail::JSONBodyFamily {};

template <class JSONType>
struct JSONGetRequestable : JSONRequestable<JSONType>, detail::GetFamily {};
template <class JSONType>
struct JSONPostRequestable : JSONRequestable<JSONType>, JSONBodyRequestable, detail::PostFamily {};
template <class JSONType>
struct JSONPutRequestable : JSONRequestable<JSONType>, JSONBodyRequestable, detail::PutFamily {};
template <class JSONType>
struct JSONDeleteRequestable : JSONRequestable<JSONType>, detail::DeleteFamily {};
template <class JSONType>
struct JSONPatchRequestable : JSONRequestable<JSONType>, JSONBodyRequestable, detail::PatchFamily {};

// What a type adopts.
template <class R>
concept HTTPRequestableType = std::is_base_of_v<detail::RequestFamily, R> && requires {
    typename R::Response;
};
template <class R>
concept HTTPBodyRequestableType = HTTPRequestableType<R> && std::is_base_of_v<detail::BodyFamily, R>;
template <class R>
concept DataRequestableType = HTTPRequestableType<R> && std::is_base_of_v<detail::DataFamily, R>;
template <class R>
concept JSONRequestableType = HTTPRequestableType<R> && std::is_base_of_v<detail::JSONFamily, R> && requires {
    typename R::JSON;
};
template <class R>
concept JSONBodyRequestableType = HTTPBodyRequestableType<R> && std::is_base_of_v<detail::JSONBodyFamily, R>;

// A request whose running task can be cancelled: it declares `requestUUID`
// (text that stays the same while a send may run). See HTTPRequestCancelable.hpp.
struct HTTPRequestCancelable : detail::CancelableFamily {};

// A request that can answer itself from canned values (mockStatus,
// mockResponseData, ...), and one with a second set (testStatus, ...). See
// HTTPMockable.hpp.
struct HTTPMockable : detail::MockableFamily {};
struct HTTPTestMockable : HTTPMockable, detail::TestMockableFamily {};

template <class R>
concept HTTPRequestCancelableType = HTTPRequestableType<R> && std::is_base_of_v<detail::CancelableFamily, R>;
template <class R>
concept HTTPMockableType = HTTPRequestableType<R> && std::is_base_of_v<detail::MockableFamily, R>;
template <class R>
concept HTTPTestMockableType = HTTPMockableType<R> && std::is_base_of_v<detail::TestMockableFamily, R>;

// A request fetched into a file (DownloadRequestable.hpp). `Download` is the
// body type, built from the file (bedrock::FileInitializable); the response
// is DownloadResponse<Download> unless another response with that body is named.
// Method default "GET".
template <class DownloadType, class ResponseType = DownloadResponse<DownloadType>>
struct DownloadRequestable : HTTPRequestable<ResponseType>, detail::DownloadFamily {
    using Download = DownloadType;
};

// A request whose body goes up through an upload task, from memory or
// streamed from a file (UploadRequestable.hpp). Method default "POST".
template <class ResponseType>
struct UploadRequestable : HTTPRequestable<ResponseType>, HTTPBodyRequestable, detail::UploadFamily {};

// An upload whose body is a list of multipart form sections, sent as
// "multipart/form-data" with the library's boundary (MultipartForm.hpp).
template <class ResponseType>
struct MultipartUploadRequestable : UploadRequestable<ResponseType>, detail::MultipartUploadFamily {};

// A request type polled on a timer (HTTPPolling.hpp): it declares
// `static std::optional<Self> init()`, and may declare `pollingRate`
// (seconds, default 300) and `shouldFirePoll` (default true).
struct HTTPPolling : detail::PollingFamily {};

// A request type resent after failures (HTTPRetryAttempting.hpp): it declares
// static `retryInterval` (seconds), `maxRetryCount` and `retryDelta` (seconds).
struct HTTPRetryAttempting : detail::RetryAttemptingFamily {};

template <class R>
concept DownloadRequestableType = HTTPRequestableType<R> && std::is_base_of_v<detail::DownloadFamily, R> && requires {
    typename R::Download;
};
template <class R>
concept UploadRequestableType = HTTPBodyRequestableType<R> && std::is_base_of_v<detail::UploadFamily, R>;
template <class R>
concept MultipartUploadRequestableType =
    UploadRequestableType<R> && std::is_base_of_v<detail::MultipartUploadFamily, R>;
template <class R>
concept HTTPPollingType = HTTPRequestableType<R> && std::is_base_of_v<detail::PollingFamily, R>;
template <class R>
concept HTTPRetryAttemptingType = HTTPRequestableType<R> && std::is_base_of_v<detail::RetryAttemptingFamily, R>;

}  // namespace fetchwell

#include "Fetchwell/HTTPRequestableDefaultImplementations.hpp"
