#pragma once
// The user-interaction timer pair: the catalog app answers when no one has
// touched it for `timerInterval` seconds.
//   request  {"requestType": "TimerRequest", "timerInterval": <number>}
//   response {} (reads nothing, so it never fails to decode)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

struct UserInteractionTimerExtensionResponse : ExtensionResponse<UserInteractionTimerExtensionResponse> {
    static UserInteractionTimerExtensionResponse decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder&) const {}
    friend bool operator==(const UserInteractionTimerExtensionResponse&,
                           const UserInteractionTimerExtensionResponse&) = default;
};

struct UserInteractionTimerExtensionRequest
    : ExtensionRequest<UserInteractionTimerExtensionRequest, UserInteractionTimerExtensionResponse> {
    explicit UserInteractionTimerExtensionRequest(double timerInterval) : timerInterval(timerInterval) {}

    ExtensionRequestType requestType() const { return ExtensionRequestType::timerRequest; }
    // Seconds.
    double timerInterval;

    static UserInteractionTimerExtensionRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const UserInteractionTimerExtensionRequest&,
                           const UserInteractionTimerExtensionRequest&) = default;
};

}  // namespace foliankit
