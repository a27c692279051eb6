#pragma once
// One demonstration device of a store as the device-management service
// lists it. JSON keys are the field names exactly (is_idle, is_resetting and
// is_stuck keep their underscores); "serialNumber", "udid" and "online" are required, every
// other field is optional (missing or null: absent; absent: not written).
// No field is interpreted here.
//
//   EnrolledDeviceInfo device{.serialNumber = "C02X", .udid = "0000-11", .online = true};
//   auto page = EnrolledDeviceInfo::fromData(bytes);

#include <cstdint>
#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/JSONCoding.hpp"

namespace vitrinecore {

struct EnrolledDeviceInfo : kerrow::JSONCodable<EnrolledDeviceInfo> {
    std::string serialNumber;
    std::string udid;
    std::optional<std::string> marketingName;
    std::optional<std::string> partDescription;
    std::optional<std::string> productVersion;
    std::optional<std::int64_t> diskCapacity;
    std::optional<std::int64_t> diskAvailable;
    std::optional<std::int64_t> deviceIndicatorStatus;
    std::optional<std::int64_t> deviceStatus;
    bool online = false;
    std::optional<std::string> lastPing;
    std::optional<std::int64_t> batteryCurrentCapacity;
    std::optional<std::int64_t> stage;
    std::optional<std::int64_t> progress;
    std::optional<std::int64_t> contentStatus;
    std::optional<std::string> ipAddress;
    std::optional<std::string> bundle;
    std::optional<bool> bundleStatus;
    std::optional<std::string> posId;
    std::optional<std::string> hqId;
    std::optional<std::int64_t> hqIndicator;
    std::optional<std::string> countryCode;
    std::optional<std::string> languageCode;
    std::optional<std::int64_t> categoryID;
    std::optional<bool> removable;
    std::optional<bool> is_idle;
    std::optional<bool> is_resetting;
    std::optional<bool> is_stuck;

    static constexpr std::string_view typeName = "EnrolledDeviceInfo";

    // lastPing read as an internet date-time without fractional seconds
    // ("2019-10-02T14:05:09Z", "2019-10-02T16:05:09+02:00"); nothing when
    // absent or in another form.
    std::optional<bedrock::Date> lastPingDate() const;

    static EnrolledDeviceInfo decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    // All 28 fields equal; texts compare under Unicode canonical equivalence.
    friend bool operator==(const EnrolledDeviceInfo& a, const EnrolledDeviceInfo& b);
};

}  // namespace vitrinecore
