#pragma once
// The application's question in the first-launch exchange: it travels as the
// token in the "jwt" query item of the catalog app's URL. JSON:
// {"isFirstLaunch": <bool>}, the member always written and required.

#include <string_view>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/JWTCoding.hpp"

namespace foliankit {

struct FirstLaunchRequest : JWTEncodable<FirstLaunchRequest>, JWTDecodable<FirstLaunchRequest> {
    static constexpr std::string_view key = "Folian.LaunchParams";

    explicit FirstLaunchRequest(bool isFirstLaunch) : isFirstLaunch(isFirstLaunch) {}

    bool isFirstLaunch;

    static FirstLaunchRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const FirstLaunchRequest&, const FirstLaunchRequest&) = default;
};

}  // namespace foliankit
