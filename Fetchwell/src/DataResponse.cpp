/*
 * Gathers what is known of one response into ResponseFacts and joins it to a result. Facts come
 * either from a response object, which is read field by field, or from loose fields, out of which
 * a response object is then built. The constructor that takes data, URL, response and error judges
 * success or failure itself; the from... functions of DataResponse keep the result or error they
 * are given.
 */
#include "Fetchwell/DataResponse.hpp"

#include "Fetchwell/EmptyURL.hpp"
#include "Fetchwell/HTTPErrors.hpp"

namespace fetchwell {

ResponseFacts ResponseFacts::from(const orbis::URLResponsePtr& response, std::optional<bedrock::Data> data,
                                  bool filenameOnlyFromHTTP) {
    ResponseFacts facts;
    facts.data = std::move(data);
    facts.urlResponse = response;
    // Without a response the data is still kept, and the remaining facts stay at their defaults.
    if (!response) return facts;
    const orbis::HTTPURLResponse* http = response->asHTTP();
    if (http) facts.headers = http->allHeaderFields();
    // The qualifier is needed: inside this member function a plain status would name the field and
    // not the free function.
    facts.status = fetchwell::status(response.get());
    facts.expectedContentLength = response->expectedContentLength();
    facts.mimeType = response->mimeType();
    facts.textEncodingName = response->textEncodingName();
    facts.url = response->url();
    // A response that is not HTTP gives its file name unless filenameOnlyFromHTTP is set; an HTTP
    // response gives it either way.
    if (http || !filenameOnlyFromHTTP) facts.suggestedFilename = response->suggestedFilename();
    return facts;
}

bool isSuccessStatus(HTTPStatus status) {
    // The numbers are compared with both ends included, so success and partialContent themselves
    // pass and a code just above partialContent fails.
    int code = rawValue(status);
    return code >= rawValue(HTTPStatus::success) && code <= rawValue(HTTPStatus::partialContent);
}

// The URL argument is ignored; the url fact comes from the response. The data is copied into the
// facts here because the success branch below moves it into the result. The first result is a
// placeholder that each branch replaces.
DataResponse::DataResponse(std::optional<bedrock::Data> data, std::optional<orbis::URL> /*url*/,
                           orbis::URLResponsePtr response, bedrock::ErrorRef error)
    : ResponseFacts(ResponseFacts::from(response, data)), result(DataResult::success(std::nullopt)) {
    const orbis::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
    // An error wins over the status: a 200 response that arrives with an error is a failure,
    // though its facts can still be read.
    if (error) {
        result = DataResult::failure(std::move(error));
    } else if (http && isSuccessStatus(status)) {
        // The data may be none here; a good status is enough for success.
        result = DataResult::success(std::move(data));
    } else if (http) {
        result = DataResult::failure(HTTPResponseError::unacceptableStatus(status));
    } else {
        // Reached without an error when the response is null or is not HTTP, so there is no status
        // to judge.
        result = DataResult::failure(
            HTTPUnknownError::dataResponseFailedToConstruct(SourcePosition::current("init(data:url:response:error:)")));
    }
}

DataResponse DataResponse::fromFailure(orbis::URLResponsePtr response, std::optional<bedrock::Data> data,
                                       bedrock::ErrorRef error) {
    return DataResponse(DataResult::failure(std::move(error)), ResponseFacts::from(response, std::move(data)));
}

DataResponse DataResponse::fromResult(DataResult result, std::optional<bedrock::Data> data,
                                      std::shared_ptr<const orbis::HTTPURLResponse> response) {
    // The result is not compared with the response's status, so the caller answers for the two
    // agreeing.
    return DataResponse(std::move(result), ResponseFacts::from(response, std::move(data)));
}

DataResponse DataResponse::fromFields(DataResult result, std::optional<bedrock::Data> data,
                                      std::optional<orbis::HTTPHeaderFields> headers, HTTPStatus status,
                                      std::optional<std::int64_t> expectedContentLength,
                                      std::optional<std::string> suggestedFilename, std::optional<std::string> mimeType,
                                      std::optional<std::string> textEncodingName, std::optional<orbis::URL> url) {
    return DataResponse(std::move(result),
                        ResponseFacts::fromFields(std::move(data), std::move(headers), status, expectedContentLength,
                                                  std::move(suggestedFilename), std::move(mimeType),
                                                  std::move(textEncodingName), std::move(url)));
}

ResponseFacts ResponseFacts::fromFields(std::optional<bedrock::Data> data,
                                        std::optional<orbis::HTTPHeaderFields> headers, HTTPStatus status,
                                        std::optional<std::int64_t> expectedContentLength,
                                        std::optional<std::string> suggestedFilename,
                                        std::optional<std::string> mimeType,
                                        std::optional<std::string> textEncodingName, std::optional<orbis::URL> url) {
    ResponseFacts facts;
    facts.data = std::move(data);
    // Copied and not moved, as is the URL below, because both are read again to build the
    // response.
    facts.headers = headers;
    facts.status = status;
    facts.expectedContentLength = expectedContentLength;
    facts.suggestedFilename = std::move(suggestedFilename);
    facts.mimeType = std::move(mimeType);
    facts.textEncodingName = std::move(textEncodingName);
    facts.url = url;
    facts.urlResponse = orbis::HTTPURLResponse::make(url.value_or(emptyURL()), rawValue(status), "1.1",
                                                     headers.value_or(orbis::HTTPHeaderFields()));
    return facts;
}

std::string DataResponse::debugDescription() const {
    return debugStatusAndHeaders(*this);
}

namespace detail {

std::string statusAndHeadersText(const std::string& typeName, HTTPStatus status,
                                 const std::optional<orbis::HTTPHeaderFields>& headers) {
    std::string text = "    \u00B7Type: " + typeName;
    text += "\n    \u00B7HTTP Status: " + std::string(caseName(status));
    text += "\n    \u00B7Headers:";
    if (headers) {
        // Each header ends its own line, and the first follows the title directly: one header A
        // with value b gives "Headers:", a tab, "A: b" and a line break. With no headers the text
        // ends at the colon.
        for (const auto& [name, value] : *headers) text += "\t" + name + ": " + value + "\n";
    }
    return text;
}

}  // namespace detail
}  // namespace fetchwell
