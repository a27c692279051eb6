#pragma once
// Canned answers. A request that adopts HTTPMockable answers from its mock
// values while Fetchwell::isMocked is on (read once per send); one that
// adopts HTTPTestMockable answers from its test values, each of which
// defaults to the mock value of the same name. Declare only what differs:
//
//   struct VersionRequest : fetchwell::JSONGetRequestable<Version>, fetchwell::HTTPTestMockable {
//       static constexpr double mockResponseTime = 0.5;
//       std::optional<bedrock::Data> mockResponseData() const { return bytes(R"({"version":"2.1"})"); }
//       ...
//   };
//
// The canned answer is made on mockBackgroundQueue() after the response
// time (answers come in deadline order), through the response type's own
// constructor, and handed to the completion queue. It skips shouldSend,
// the hooks, the task registry and the debug output. A download request's
// canned bytes are written to a new "<UUID>.tmp" file in the temporary
// folder (never removed by the library), from which its response reads.

#include <cstdint>
#include <optional>
#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "Fetchwell/DownloadFiles.hpp"
#include "Fetchwell/DownloadResponse.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/HTTPURLResponse.hpp"

namespace fetchwell {

// The request's member of this name (Requirement.hpp), else the fallback.
#define FETCHWELL_CANNED_VALUE(name, Type, fallback)                                         \
    namespace requirements {                                                                 \
    FETCHWELL_REQUIREMENT(name);                                                             \
    }                                                                                        \
    template <HTTPMockableType R>                                                            \
    Type name(const R& request) {                                                            \
        return requirement::read<requirements::name>(                                        \
            request, []([[maybe_unused]] const auto& request) -> Type { return fallback; }); \
    }

FETCHWELL_CANNED_VALUE(mockHeaders, std::optional<HeaderDictionary>, stringified(headers(request)))
FETCHWELL_CANNED_VALUE(mockURL, std::optional<orbis::URL>, url(request))
FETCHWELL_CANNED_VALUE(mockStatus, HTTPStatus, HTTPStatus::success)
FETCHWELL_CANNED_VALUE(mockResponseTime, double, 0.0)
// Part of the canned values but not of the canned response, which carries
// only URL, status, version and headers.
FETCHWELL_CANNED_VALUE(mockExpectedContentLength, std::optional<std::int64_t>, std::nullopt)
FETCHWELL_CANNED_VALUE(mockSuggestedFilename, std::optional<std::string>, std::nullopt)
FETCHWELL_CANNED_VALUE(mockMimeType, std::optional<std::string>, std::nullopt)
FETCHWELL_CANNED_VALUE(mockTextEncodingName, std::optional<std::string>, std::nullopt)
FETCHWELL_CANNED_VALUE(mockError, bedrock::ErrorRef, bedrock::ErrorRef())
FETCHWELL_CANNED_VALUE(mockResponseData, std::optional<bedrock::Data>, std::nullopt)

FETCHWELL_CANNED_VALUE(testHeaders, std::optional<HeaderDictionary>, mockHeaders(request))
FETCHWELL_CANNED_VALUE(testURL, std::optional<orbis::URL>, mockURL(request))
FETCHWELL_CANNED_VALUE(testStatus, HTTPStatus, mockStatus(request))
FETCHWELL_CANNED_VALUE(testResponseTime, double, mockResponseTime(request))
FETCHWELL_CANNED_VALUE(testExpectedContentLength, std::optional<std::int64_t>, mockExpectedContentLength(request))
FETCHWELL_CANNED_VALUE(testSuggestedFilename, std::optional<std::string>, mockSuggestedFilename(request))
FETCHWELL_CANNED_VALUE(testMimeType, std::optional<std::string>, mockMimeType(request))
FETCHWELL_CANNED_VALUE(testTextEncodingName, std::optional<std::string>, mockTextEncodingName(request))
FETCHWELL_CANNED_VALUE(testError, bedrock::ErrorRef, mockError(request))
FETCHWELL_CANNED_VALUE(testResponseData, std::optional<bedrock::Data>, mockResponseData(request))
#undef FETCHWELL_CANNED_VALUE

namespace detail {

// The values one canned answer is made of.
struct CannedValues {
    std::optional<HeaderDictionary> headers;
    std::optional<orbis::URL> url;
    HTTPStatus status = HTTPStatus::success;
    double responseTime = 0;
    bedrock::ErrorRef error;
    std::optional<bedrock::Data> responseData;
};

// Placeholder URLs of canned responses without a URL.
orbis::URL mockPlaceholderURL();
orbis::URL testPlaceholderURL();

// An HTTP response with version "1.1" from the canned values.
std::shared_ptr<const orbis::HTTPURLResponse> cannedURLResponse(const CannedValues& values,
                                                                const orbis::URL& placeholder);

template <HTTPMockableType R>
bedrock::ErrorRef computedError(const R& request, const CannedValues& values) {
    if (values.error) return values.error;
    try {
        if (!isAcceptable(request, values.status)) return HTTPResponseError::unacceptableStatus(values.status);
        try {
            (void)urlRequest(request);
        } catch (...) {
            return HTTPRequestError::malformedURL(urlString(request));
        }
    } catch (...) {
        return bedrock::ErrorRef::current();
    }
    return {};
}

// A canned download: the bytes go to a new "<UUID>.tmp" file in the
// temporary folder, which the response reads. A file that cannot be
// written gives a failure carrying the write error.
template <class Response>
Response cannedDownload(const CannedValues& values, const orbis::URL& placeholder) {
    if (!values.responseData)
        return Response(std::nullopt, std::nullopt, cannedURLResponse(values, placeholder), bedrock::ErrorRef());
    std::optional<orbis::URL> file;
    try {
        file = writeTemporaryFile(*values.responseData);
    } catch (...) {
        return Response(std::nullopt, std::nullopt, nullptr, bedrock::ErrorRef::current());
    }
    return Response(std::nullopt, std::move(file), cannedURLResponse(values, placeholder), bedrock::ErrorRef());
}

template <HTTPMockableType R>
void sendCanned(const R& request, CannedValues values, orbis::URL placeholder, CompletionQueue queue,
                Completion<R> completion) {
    double delay = values.responseTime > 0 ? values.responseTime : 0;
    mockBackgroundQueue().asyncAfter(
        orbis::Seconds(delay), [request, values = std::move(values), placeholder = std::move(placeholder),
                                queue = std::move(queue), completion = std::move(completion)]() mutable {
            using Response = typename R::Response;
            bedrock::ErrorRef error = computedError(request, values);
            std::optional<Response> response;
            if (error)
                response.emplace(std::nullopt, std::nullopt, nullptr, std::move(error));
            else if constexpr (DownloadRequestableType<R>)
                response.emplace(cannedDownload<Response>(values, placeholder));
            else
                response.emplace(values.responseData, std::nullopt, cannedURLResponse(values, placeholder),
                                 bedrock::ErrorRef());
            deliver(queue, std::move(completion), std::move(*response));
        });
}

}  // namespace detail

template <HTTPMockableType R>
std::shared_ptr<const orbis::HTTPURLResponse> mockURLResponse(const R& request) {
    return detail::cannedURLResponse({mockHeaders(request), mockURL(request), mockStatus(request), 0, {}, {}},
                                     detail::mockPlaceholderURL());
}

template <HTTPTestMockableType R>
std::shared_ptr<const orbis::HTTPURLResponse> testURLResponse(const R& request) {
    return detail::cannedURLResponse({testHeaders(request), testURL(request), testStatus(request), 0, {}, {}},
                                     detail::testPlaceholderURL());
}

namespace detail {

// The canned answer from the values `read` gives; values that cannot be read
// (a request that cannot be signed, say) are answered as a failure carrying
// the error.
template <HTTPMockableType R, class Read>
void answerCanned(const R& request, Read&& read, orbis::URL placeholder, CompletionQueue queue,
                  Completion<R> completion) {
    std::optional<CannedValues> values;
    try {
        values = read();
    } catch (...) {
        return report(request, bedrock::ErrorRef::current(), std::move(queue), std::move(completion));
    }
    sendCanned(request, std::move(*values), std::move(placeholder), std::move(queue), std::move(completion));
}

}  // namespace detail

// The canned answer from the mock values, whatever Fetchwell::isMocked says.
template <class R>
void mock(const R& request, CompletionQueue completionQueue, std::function<void(typename R::Response)> completion) {
    static_assert(HTTPMockableType<R>, "mock() needs a request that adopts HTTPMockable");
    auto values = [&] {
        return detail::CannedValues{mockHeaders(request),      mockURL(request),   mockStatus(request),
                                    mockResponseTime(request), mockError(request), mockResponseData(request)};
    };
    detail::answerCanned(request, values, detail::mockPlaceholderURL(), std::move(completionQueue),
                         std::move(completion));
}

// The canned answer from the test values, whatever Fetchwell::isMocked says.
template <class R>
void test(const R& request, CompletionQueue completionQueue, std::function<void(typename R::Response)> completion) {
    static_assert(HTTPTestMockableType<R>, "test() needs a request that adopts HTTPTestMockable");
    auto values = [&] {
        return detail::CannedValues{testHeaders(request),      testURL(request),   testStatus(request),
                                    testResponseTime(request), testError(request), testResponseData(request)};
    };
    detail::answerCanned(request, values, detail::testPlaceholderURL(), std::move(completionQueue),
                         std::move(completion));
}

}  // namespace fetchwell
