/*
 * Keeps the parts of one request as a copyable value. The inline setters overwrite a single member
 * and check nothing, while header calls go through to HTTPHeaderFields. URLSession's task makers
 * take the request by value, so later changes to the caller's copy do not reach a task already
 * made.
 */
#pragma once
// The URL-request value handed to URL loading: URL, method, ordered header
// fields, body, time-out and cache policy.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"
#include "Orbis/HTTPHeaderFields.hpp"
#include "Orbis/URL.hpp"

namespace orbis {

enum class URLRequestCachePolicy {
    useProtocolCachePolicy,
    reloadIgnoringLocalCacheData,
    reloadIgnoringLocalAndRemoteCacheData,
    returnCacheDataElseLoad,
    returnCacheDataDontLoad,
    reloadRevalidatingCacheData,
};

class URLRequest {
public:
    // In seconds. It bounds silences, not the whole load: with 60.0, a transfer that keeps moving
    // data may run for ten minutes; URLSessionTask::setDeadline limits the total.
    static constexpr double kDefaultTimeoutInterval = 60.0;

    explicit URLRequest(URL url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval)
        : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }

    // "GET" unless set.
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }

    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    // Replaces every header field by these, in their order.
    void setAllHTTPHeaderFields(const HTTPHeaderFields& fields);
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const {
        return headers_.value(forHTTPHeaderField);
    }
    // Sets a field (any case matches); nothing removes it.
    void setValue(std::optional<std::string_view> value, std::string_view forHTTPHeaderField);
    // The value comes first here but the name comes first in headers_.add; both are string views,
    // so the compiler would not catch a swap.
    void addValue(std::string_view value, std::string_view forHTTPHeaderField) {
        headers_.add(forHTTPHeaderField, value);
    }

    // No body and an empty body are distinct states, and operator== tells them apart.
    const std::optional<bedrock::Data>& httpBody() const { return body_; }
    void setHTTPBody(std::optional<bedrock::Data> body) { body_ = std::move(body); }

    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

    // Compares member by member, time-out and cache policy included; URLs match by absolute
    // string, so their bases may differ.
    friend bool operator==(const URLRequest&, const URLRequest&) = default;

private:
    URL url_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    std::optional<bedrock::Data> body_;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::useProtocolCachePolicy;
    double timeoutInterval_ = kDefaultTimeoutInterval;
};

}  // namespace orbis
