#pragma once
// The response of a data request: the platform response's facts and a
// two-case result holding the raw body. Built by the send pipeline and the
// mocks through DataResponse(data, url, response, error), which decides
// success or failure itself (status 200-206 succeed; see HTTPErrors.hpp for
// the failures). Plain values; copies share the platform response object.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "BedrockValue/Value.hpp"
#include "Fetchwell/BodyResult.hpp"
#include "Fetchwell/HTTPStatus.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Orbis/HTTPHeaderFields.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLResponse.hpp"

namespace fetchwell {

// The facts every response carries, taken from the platform response.
struct ResponseFacts {
    std::optional<bedrock::Data> data;
    std::optional<orbis::HTTPHeaderFields> headers;
    HTTPStatus status = HTTPStatus::unknown;
    std::optional<std::int64_t> expectedContentLength;
    std::optional<std::string> suggestedFilename;
    std::optional<std::string> mimeType;
    std::optional<std::string> textEncodingName;
    std::optional<orbis::URL> url;
    orbis::URLResponsePtr urlResponse;

    // Headers only from an HTTP response; status `unknown` without one;
    // suggestedFilename from any response unless `filenameOnlyFromHTTP`.
    static ResponseFacts from(const orbis::URLResponsePtr& response, std::optional<bedrock::Data> data,
                              bool filenameOnlyFromHTTP = false);
    // Every fact given; urlResponse is an HTTP response built from them.
    static ResponseFacts fromFields(std::optional<bedrock::Data> data, std::optional<orbis::HTTPHeaderFields> headers,
                                    HTTPStatus status, std::optional<std::int64_t> expectedContentLength,
                                    std::optional<std::string> suggestedFilename, std::optional<std::string> mimeType,
                                    std::optional<std::string> textEncodingName, std::optional<orbis::URL> url);
};

// True for the statuses `success` to `partialContent` (200-206).
bool isSuccessStatus(HTTPStatus status);

// ---------------------------------------------------------------------------

// The result of a data request: the raw body (optional) or an error.
using DataResult = BodyResult<bedrock::Data>;

class DataResponse : public ResponseFacts {
public:
    using Result = DataResult;
    using Body = bedrock::Data;

    static constexpr std::string_view typeName = "DataResponse";

    // The response of a finished exchange: the error when one is given, else
    // success for an HTTP status 200-206, unacceptableStatus for any other
    // status, dataResponseFailedToConstruct without an HTTP response. The
    // url argument is not used: url comes from the platform response.
    DataResponse(std::optional<bedrock::Data> data, std::optional<orbis::URL> url, orbis::URLResponsePtr response,
                 bedrock::ErrorRef error);

    // A failure with `error`, facts from the response if any.
    static DataResponse fromFailure(orbis::URLResponsePtr response, std::optional<bedrock::Data> data,
                                    bedrock::ErrorRef error);
    // The given result, facts from an HTTP response.
    static DataResponse fromResult(DataResult result, std::optional<bedrock::Data> data,
                                   std::shared_ptr<const orbis::HTTPURLResponse> response);
    // Every field given; urlResponse is an HTTP response built from them
    // (version "1.1", URL "/" when absent).
    static DataResponse fromFields(DataResult result, std::optional<bedrock::Data> data,
                                   std::optional<orbis::HTTPHeaderFields> headers, HTTPStatus status,
                                   std::optional<std::int64_t> expectedContentLength,
                                   std::optional<std::string> suggestedFilename, std::optional<std::string> mimeType,
                                   std::optional<std::string> textEncodingName, std::optional<orbis::URL> url);

    // debugStatusAndHeaders alone; the body does not appear.
    std::string debugDescription() const;

    DataResult result;

private:
    DataResponse(DataResult result, ResponseFacts facts) : ResponseFacts(std::move(facts)), result(std::move(result)) {}
};

// ---------------------------------------------------------------------------

// What every result offers: the body of a success (nullptr when absent) and
// the error of a failure.
template <class R>
concept HTTPResultableType = requires(const R& result) {
    result.body();
    { result.error() } -> std::convertible_to<bedrock::ErrorRef>;
};

// What the send pipeline and the debug output ask of a response type.
template <class R>
concept HTTPResponsableType = std::derived_from<R, ResponseFacts> &&
    std::constructible_from<R, std::optional<bedrock::Data>, std::optional<orbis::URL>, orbis::URLResponsePtr,
                            bedrock::ErrorRef> && requires(const R& response) {
    typename R::Body;
    requires HTTPResultableType<typename R::Result>;
    { response.result } -> std::convertible_to<typename R::Result>;
    { response.debugDescription() } -> std::convertible_to<std::string>;
};

namespace detail {
std::string statusAndHeadersText(const std::string& typeName, HTTPStatus status,
                                 const std::optional<orbis::HTTPHeaderFields>& headers);
}  // namespace detail

// "    ·Type: <type>\n    ·HTTP Status: <case>\n    ·Headers:" and one line
// "\t<name>: <value>\n" per header.
template <class Response>
requires std::derived_from<Response, ResponseFacts> std::string debugStatusAndHeaders(const Response& response) {
    return detail::statusAndHeadersText(typeName<Response>(), response.status, response.headers);
}

}  // namespace fetchwell
