#pragma once
// One server environment of the device-management service: its name, base
// URL and the key text its requests are signed with; and the process-wide
// current environment that every service request reads anew.
//
// The key text is a secret: it goes to the signer only. Nothing here prints,
// logs or exports it, and neither may callers.
//
// current() and setCurrent() are safe from any thread.

#include <memory>
#include <string>

#include "Orbis/URL.hpp"

namespace kerrow {

class Environment {
public:
    Environment(std::string name, orbis::URL baseURL, std::string hmacValue)
        : name_(std::move(name)), baseURL_(std::move(baseURL)), hmacValue_(std::move(hmacValue)) {}

    const std::string& name() const { return name_; }
    const orbis::URL& baseURL() const { return baseURL_; }
    // Used as ASCII text, one key byte per character.
    const std::string& hmacValue() const { return hmacValue_; }

    // None at process start.
    static std::shared_ptr<const Environment> current();
    static void setCurrent(std::shared_ptr<const Environment> environment);

    // The service's base URL when no environment is current.
    static orbis::URL defaultBaseURL();

private:
    std::string name_;
    orbis::URL baseURL_;
    std::string hmacValue_;
};

}  // namespace kerrow
