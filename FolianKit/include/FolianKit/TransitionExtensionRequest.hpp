/*
 * Ties an otherwise empty request to the response that carries the chosen transition; the
 * request's second template argument names that response type.
 */
#pragma once
// The transition pair: which launch transition the catalog app wants.
//   request  {"requestType": "TransitionRequest"}
//   response {"transition": <raw value>}   (required)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/ExtensionRequest.hpp"
#include "FolianKit/LaunchTransition.hpp"

namespace foliankit {

struct TransitionExtensionResponse : ExtensionResponse<TransitionExtensionResponse> {
    // There is no default transition, so decode() must obtain one before it can build a response;
    // explicit stops a bare LaunchTransition from turning into a response unnoticed.
    explicit TransitionExtensionResponse(LaunchTransition transition) : transition(transition) {}

    LaunchTransition transition;

    static TransitionExtensionResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const TransitionExtensionResponse&, const TransitionExtensionResponse&) = default;
};

struct TransitionExtensionRequest : ExtensionRequest<TransitionExtensionRequest, TransitionExtensionResponse> {
    // Fixed per type rather than stored, so it cannot differ between two requests.
    ExtensionRequestType requestType() const { return ExtensionRequestType::transitionRequest; }

    static TransitionExtensionRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const TransitionExtensionRequest&, const TransitionExtensionRequest&) = default;
};

}  // namespace foliankit
