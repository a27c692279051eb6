#pragma once
// A platform error object: a domain, an integer code and a localized
// description. Older selector-style interfaces report failures with it
// through an out-parameter; it is also thrown and logged as an exception.

#include <exception>
#include <string>

namespace orbis {

class Error : public std::exception {
public:
    Error() = default;
    Error(std::string domain, long code, std::string localizedDescription)
        : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription)) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_ && a.description_ == b.description_;
    }

private:
    std::string domain_;
    long code_ = 0;
    std::string description_;
};

}  // namespace orbis
