#pragma once
// A dotted version number that compares part by part, as numbers: 1.10 > 1.9,
// and trailing zero parts don't count (1.2 == 1.2.0.0).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bedrock/AppError.hpp"

namespace bedrock {
class Decoder;
class Encoder;
}  // namespace bedrock

namespace kerrow {

class SoftwareVersionError : public bedrock::AppError {
public:
    enum class Case { InvalidFormat };
    explicit SoftwareVersionError(Case c = Case::InvalidFormat) : case_(c) {}
    Case kind() const { return case_; }
    std::string message() const override { return "Invalid software version format"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }

private:
    Case case_;
};

struct SoftwareVersion {
    std::vector<std::int64_t> versionNumbers;

    SoftwareVersion() = default;
    SoftwareVersion(std::initializer_list<std::int64_t> parts) : versionNumbers(parts) {}
    explicit SoftwareVersion(std::vector<std::int64_t> parts) : versionNumbers(std::move(parts)) {}

    // None when any dot-separated piece is not a base-10 integer (an optional
    // sign, then digits) within the signed 64-bit range.
    static std::optional<SoftwareVersion> fromString(std::string_view text);

    std::string description() const;

    // JSON: the description as one string. A string that does not parse is
    // a dataCorrupted error.
    static SoftwareVersion decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const SoftwareVersion& a, const SoftwareVersion& b);
    friend bool operator<(const SoftwareVersion& a, const SoftwareVersion& b);
    friend bool operator>(const SoftwareVersion& a, const SoftwareVersion& b) { return b < a; }
    friend bool operator<=(const SoftwareVersion& a, const SoftwareVersion& b) { return !(b < a); }
    friend bool operator>=(const SoftwareVersion& a, const SoftwareVersion& b) { return !(a < b); }
};

}  // namespace kerrow
