#pragma once
// The one failure of the token codec: a text that says what went wrong,
// usually a fixed phrase, " - " and the underlying error's description.

#include <exception>
#include <string>
#include <string_view>

namespace foliankit {

class JWTError : public std::exception {
public:
    explicit JWTError(std::string message) : message_(std::move(message)) {}
    // "<phrase> - <localized description of underlying>".
    JWTError(std::string_view phrase, const std::exception& underlying);

    const std::string& message() const { return message_; }
    const std::string& localizedDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const JWTError& a, const JWTError& b) { return a.message_ == b.message_; }

    // The separator between a phrase and the underlying error's description.
    static constexpr std::string_view separator = " - ";

private:
    std::string message_;
};

// The localized description of any error: a decoding error's text for
// people, a platform error's description, else what().
std::string localizedDescription(const std::exception& error);

}  // namespace foliankit
