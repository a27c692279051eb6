#pragma once
// The metadata of a URL load's answer: URL, MIME type, expected length, text
// encoding. HTTP answers are HTTPURLResponse (Orbis/HTTPURLResponse.hpp).
// Responses are immutable and shared as std::shared_ptr<const URLResponse>.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/URL.hpp"

namespace orbis {

class HTTPURLResponse;

class URLResponse {
public:
    URLResponse(URL url, std::optional<std::string> mimeType, std::optional<std::int64_t> expectedContentLength,
                std::optional<std::string> textEncodingName)
        : url_(std::move(url)),
          mimeType_(std::move(mimeType)),
          expectedContentLength_(expectedContentLength),
          textEncodingName_(std::move(textEncodingName)) {}
    virtual ~URLResponse() = default;

    const URL& url() const { return url_; }
    // Lower-case "type/subtype", or nothing when unknown.
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    // Nothing when the length is not known in advance.
    std::optional<std::int64_t> expectedContentLength() const { return expectedContentLength_; }
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // A file name for saving the content: the last path component of the
    // URL, or "Unknown" when it has none. HTTP answers prefer the
    // Content-Disposition file name.
    virtual std::optional<std::string> suggestedFilename() const;

    // This response as an HTTP one, or nullptr.
    virtual const HTTPURLResponse* asHTTP() const { return nullptr; }

private:
    URL url_;
    std::optional<std::string> mimeType_;
    std::optional<std::int64_t> expectedContentLength_;
    std::optional<std::string> textEncodingName_;
};

using URLResponsePtr = std::shared_ptr<const URLResponse>;

}  // namespace orbis
