#pragma once
// A country of the store directory. JSON: {"code", "name", "localecode"},
// all three required strings. Ordered by name alone.

#include <compare>
#include <string>
#include <string_view>

#include "BedrockValue/Coding.hpp"

namespace kerrow {

struct Country {
    static constexpr std::string_view typeName = "Country";

    std::string code;        // "GB"
    std::string name;        // "United Kingdom"
    std::string localecode;  // language and country in lower case: "en_gb"

    Country() = default;
    // localecode is formed from the current locale's language code and
    // countryCode ("en_gb" when the locale has no language); the third
    // argument has no effect on the record.
    Country(std::string countryCode, std::string name, std::string_view localeCode);

    static Country decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    // Field by field, texts under canonical equivalence.
    friend bool operator==(const Country& a, const Country& b);
    // By name, as canonical Unicode text; records with equal names are unordered.
    friend std::weak_ordering operator<=>(const Country& a, const Country& b);
};

}  // namespace kerrow
