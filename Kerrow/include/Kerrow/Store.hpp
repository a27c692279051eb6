#pragma once
// A shop of the store directory. Also a wire format: network check results
// carry it, and user defaults keep it.
//
// JSON: one object with the field names as keys. "keldaId" (integer) and
// "storeName" (string) are required; every other key may be missing or null
// (absent) and is written only when present. Unknown keys are ignored; a
// value of the wrong type (a non-integer "keldaId") fails the record.
//
// Build one with designated initialisers:
//   kerrow::Store store{.keldaId = 12, .storeName = "Kiosk", .city = "London"};

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/Country.hpp"
#include "Orbis/Location/GeoLocation.hpp"

namespace kerrow {

struct Store {
    static constexpr std::string_view typeName = "Store";

    std::int64_t keldaId = 0;
    std::optional<std::int64_t> hqKeldaId;
    std::string storeName;
    std::optional<std::string> companyName;
    std::optional<std::string> address;
    std::optional<std::string> city;
    std::optional<std::string> district;
    std::optional<std::string> state;
    std::optional<std::string> zip;
    std::optional<std::string> countryCode;
    std::optional<double> latitude;
    std::optional<double> longitude;

    // A shop the user typed in: the name ("" without one), the address as
    // given and the country's code; nothing else.
    static Store manualEntry(std::int64_t id, const std::optional<Country>& country,
                             const std::optional<std::string>& storeName, const std::optional<std::string>& address);

    // Present when both coordinates are.
    std::optional<orbis::GeoLocation> location() const;

    // The postal address for display: the trimmed address, then "\n" city,
    // ", " state, "\n" zip (those present), title-cased by the current
    // locale's rules. None without an address.
    std::optional<std::string> fullAddress() const;

    static Store decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    // All twelve fields; texts under canonical equivalence.
    friend bool operator==(const Store& a, const Store& b);
    // By storeName alone, as canonical Unicode text; records with equal names
    // are unordered.
    friend std::weak_ordering operator<=>(const Store& a, const Store& b);
};

}  // namespace kerrow
