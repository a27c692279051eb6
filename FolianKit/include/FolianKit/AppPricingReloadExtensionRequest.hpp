/*
 * Pairs a request without parameters with an empty answer. A decoded response therefore carries no
 * result: it tells the caller only that the answer's token could be read.
 */
#pragma once
// The app pricing reload pair.
//   request  {"requestType": "AppPricingReloadRequest"}
//   response {} (reads nothing, so it never fails to decode)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

struct AppPricingReloadExtensionResponse : ExtensionResponse<AppPricingReloadExtensionResponse> {
    static AppPricingReloadExtensionResponse decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder&) const {}
    // With no members, this compares only the ExtensionResponse base, whose operator== returns
    // true, so two responses are equal whatever tokens they came from.
    friend bool operator==(const AppPricingReloadExtensionResponse&,
                           const AppPricingReloadExtensionResponse&) = default;
};

struct AppPricingReloadExtensionRequest
    : ExtensionRequest<AppPricingReloadExtensionRequest, AppPricingReloadExtensionResponse> {
    ExtensionRequestType requestType() const { return ExtensionRequestType::appPricingReloadRequest; }

    static AppPricingReloadExtensionRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const AppPricingReloadExtensionRequest&, const AppPricingReloadExtensionRequest&) = default;
};

}  // namespace foliankit
