#pragma once
// The store-demo daemon's device options in typed form: the store and
// programme of the demonstration unit, its support model and country, and
// five switches. Coded under the daemon's snake_case keys; every field is
// optional, read only when present and written only when set.

#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"

namespace vitrinecore {

struct DemoDeviceOptions {
    std::optional<std::string> hqID;
    std::optional<std::string> storeID;
    std::optional<std::string> storeProgram;
    std::optional<std::string> supportModelCode;
    std::optional<std::string> supportModelDetails;
    std::optional<std::string> country;
    std::optional<bool> enableCellularSupport;
    std::optional<bool> enableOnDeviceUnlock;
    std::optional<bool> enableOnDeviceLogs;
    std::optional<bool> enableOnDeviceReset;
    std::optional<bool> enableOnDeviceUnenroll;

    DemoDeviceOptions() = default;
    // The conversion of the daemon's dictionary, through its JSON form: a
    // value JSON cannot hold (a date, bytes, a non-finite number) throws
    // bedrock::FormatError; a value of the wrong kind for its key (a switch
    // given as a number or a text, a text field given as a number) throws
    // bedrock::DecodingError. No partial record is made. Unknown keys are ignored.
    explicit DemoDeviceOptions(const bedrock::Dictionary& dictionary);

    static DemoDeviceOptions decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const DemoDeviceOptions&, const DemoDeviceOptions&) = default;
};

}  // namespace vitrinecore
