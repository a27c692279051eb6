#pragma once
// The response of a download request: the platform response's facts and a
// two-case result holding a body of type T built from the downloaded file.
// T is bedrock::FileInitializable (static fromFile(path)); when it is also
// DataInitializable (static fromData(bytes)), the file is read into memory
// and the body is built from the bytes instead.
//
// DownloadResponse(data, url, response, error) decides, first rule wins:
//   an error given                      -> failure with that error
//   HTTP status outside 200-206         -> failure unacceptableStatus (`unknown`
//                                          for a code without case)
//   HTTP status 204                     -> success without body, file not read
//   no file, HTTP response              -> success without body
//   file with an HTTP response          -> the body from the file; a read or
//                                          build error is the failure; fromData
//                                          giving nothing is malformedData with
//                                          the file's bytes (also in `data`)
//   anything else                       -> failure downloadResponseFailedToConstruct
// The file is never moved or removed here. `url` is the URL of the answer,
// not of the local file; expectedContentLength is -1 when the answer gave none.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/Value.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLResponse.hpp"

namespace fetchwell {

// The result of a download: the body built from the file (optional; `url()`
// when it is the file's URL) or an error.
template <class T>
using DownloadResult = BodyResult<T>;

namespace detail {

// The facts of a download's answer: those of any response, with the
// expected length -1 when the response does not know it.
ResponseFacts downloadFacts(const orbis::URLResponsePtr& response, std::optional<bedrock::Data> data);

}  // namespace detail

template <class T>
class DownloadResponse : public ResponseFacts {
    static_assert(bedrock::FileInitializable<T>, "a download's body type needs static fromFile(path)");

public:
    using Result = DownloadResult<T>;
    using Body = T;

    static std::string typeName() { return "DownloadResponse<" + fetchwell::typeName<T>() + ">"; }

    // The response of a finished download; `url` is the local file, if any.
    DownloadResponse(std::optional<bedrock::Data> data, std::optional<orbis::URL> url, orbis::URLResponsePtr response,
                     bedrock::ErrorRef error)
        : DownloadResponse(decide(std::move(data), std::move(url), std::move(response), std::move(error))) {}

    // A failure with `error`; facts from the response if any (headers only
    // from an HTTP response, status `unknown` without one).
    static DownloadResponse fromFailure(orbis::URLResponsePtr response, std::optional<bedrock::Data> data,
                                        bedrock::ErrorRef error) {
        return DownloadResponse(Result::failure(std::move(error)), detail::downloadFacts(response, std::move(data)));
    }
    // The given result, facts from an HTTP response.
    static DownloadResponse fromResult(Result result, std::optional<bedrock::Data> data,
                                       std::shared_ptr<const orbis::HTTPURLResponse> response) {
        return DownloadResponse(std::move(result), detail::downloadFacts(response, std::move(data)));
    }
    // Every field given; there is no platform response.
    static DownloadResponse fromFields(Result result, std::optional<bedrock::Data> data,
                                       std::optional<orbis::HTTPHeaderFields> headers, HTTPStatus status,
                                       std::optional<std::int64_t> expectedContentLength,
                                       std::optional<std::string> suggestedFilename,
                                       std::optional<std::string> mimeType, std::optional<std::string> textEncodingName,
                                       std::optional<orbis::URL> url) {
        ResponseFacts facts = ResponseFacts::fromFields(
            std::move(data), std::move(headers), status, expectedContentLength, std::move(suggestedFilename),
            std::move(mimeType), std::move(textEncodingName), std::move(url));
        facts.urlResponse.reset();
        return DownloadResponse(std::move(result), std::move(facts));
    }

    // debugStatusAndHeaders alone; the body does not appear.
    std::string debugDescription() const { return debugStatusAndHeaders(*this); }

    Result result;

private:
    DownloadResponse(Result result, ResponseFacts facts) : ResponseFacts(std::move(facts)), result(std::move(result)) {}

    static DownloadResponse decide(std::optional<bedrock::Data> data, std::optional<orbis::URL> file,
                                   orbis::URLResponsePtr response, bedrock::ErrorRef error) {
        if (error) return fromFailure(std::move(response), std::move(data), std::move(error));
        std::shared_ptr<const orbis::HTTPURLResponse> http;
        if (response && response->asHTTP()) http = std::static_pointer_cast<const orbis::HTTPURLResponse>(response);
        if (http) {
            HTTPStatus status = httpStatus(http->statusCode());
            if (!isSuccessStatus(status))
                return fromResult(Result::failure(HTTPResponseError::unacceptableStatus(status)), std::move(data),
                                  std::move(http));
            if (status == HTTPStatus::noContent || !file)
                return fromResult(Result::success(std::nullopt), std::move(data), std::move(http));
            return fromFile(file->filePath(), std::move(data), std::move(http));
        }
        return fromFailure(std::move(response), std::move(data),
                           HTTPUnknownError::downloadResponseFailedToConstruct(
                               SourcePosition::current("init(data:url:response:error:)")));
    }

    static DownloadResponse fromFile(const std::filesystem::path& path, std::optional<bedrock::Data> data,
                                     std::shared_ptr<const orbis::HTTPURLResponse> http) {
        if constexpr (bedrock::DataInitializable<T>) {
            bedrock::Data bytes;
            std::optional<T> body;
            try {
                bytes = bedrock::readDataFromFile(path);
                body = T::fromData(bytes);
            } catch (...) {
                return fromFailure(std::move(http), std::move(data), bedrock::ErrorRef::current());
            }
            if (!body) return fromFailure(std::move(http), bytes, HTTPResponseError::malformedData<T>(bytes));
            return fromResult(Result::success(std::move(body)), std::nullopt, std::move(http));
        } else {
            try {
                return fromResult(Result::success(T::fromFile(path)), std::nullopt, http);
            } catch (...) {
                return fromFailure(std::move(http), std::move(data), bedrock::ErrorRef::current());
            }
        }
    }
};

}  // namespace fetchwell
