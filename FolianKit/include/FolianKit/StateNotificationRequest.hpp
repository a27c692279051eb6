#pragma once
// The state notification pair: the application tells the catalog app about
// a screen change.
//   request  {"requestType": "StateNotificationRequest", "state": <raw value>}
//   response {} (reads nothing, so it never fails to decode)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/ExtensionRequest.hpp"
#include "FolianKit/Folian.hpp"

namespace foliankit {

struct StateNotificationResponse : ExtensionResponse<StateNotificationResponse> {
    static StateNotificationResponse decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder&) const {}
    friend bool operator==(const StateNotificationResponse&, const StateNotificationResponse&) = default;
};

struct StateNotificationRequest : ExtensionRequest<StateNotificationRequest, StateNotificationResponse> {
    explicit StateNotificationRequest(Folian::State state) : state(state) {}

    ExtensionRequestType requestType() const { return ExtensionRequestType::stateNotificationRequest; }
    Folian::State state;

    static StateNotificationRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const StateNotificationRequest&, const StateNotificationRequest&) = default;
};

}  // namespace foliankit
