#pragma once
// The answer of an HTTP load: status code, HTTP version and header fields
// (looked up without regard to case). MIME type, text encoding and expected
// length come from the Content-Type and Content-Length fields.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/HTTPHeaderFields.hpp"
#include "Orbis/URLResponse.hpp"

namespace orbis {

class HTTPURLResponse final : public URLResponse {
public:
    // `httpVersion` as the server or the maker gives it, e.g. "HTTP/1.1" or "1.1".
    HTTPURLResponse(URL url, int statusCode, std::optional<std::string> httpVersion, HTTPHeaderFields headerFields);

    static std::shared_ptr<const HTTPURLResponse> make(URL url, int statusCode, std::optional<std::string> httpVersion,
                                                       HTTPHeaderFields headerFields) {
        return std::make_shared<const HTTPURLResponse>(std::move(url), statusCode, std::move(httpVersion),
                                                       std::move(headerFields));
    }

    int statusCode() const { return statusCode_; }
    const std::optional<std::string>& httpVersion() const { return httpVersion_; }
    const HTTPHeaderFields& allHeaderFields() const { return headerFields_; }
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const {
        return headerFields_.value(forHTTPHeaderField);
    }

    std::optional<std::string> suggestedFilename() const override;
    const HTTPURLResponse* asHTTP() const override { return this; }

private:
    int statusCode_ = 0;
    std::optional<std::string> httpVersion_;
    HTTPHeaderFields headerFields_;
};

}  // namespace orbis
