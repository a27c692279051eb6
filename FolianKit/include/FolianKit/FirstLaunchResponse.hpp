#pragma once
// The catalog app's answer in the first-launch exchange, the token in the
// "jwt" query item of the URL by which it opens this application. JSON:
// {"transition": <raw value>}, required; any other text fails to decode.

#include <string_view>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/JWTCoding.hpp"
#include "FolianKit/LaunchTransition.hpp"

namespace foliankit {

struct FirstLaunchResponse : JWTEncodable<FirstLaunchResponse>, JWTDecodable<FirstLaunchResponse> {
    static constexpr std::string_view key = "Folian.LaunchResponse";

    explicit FirstLaunchResponse(LaunchTransition transition) : transition(transition) {}

    LaunchTransition transition;

    static FirstLaunchResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const FirstLaunchResponse&, const FirstLaunchResponse&) = default;
};

}  // namespace foliankit
