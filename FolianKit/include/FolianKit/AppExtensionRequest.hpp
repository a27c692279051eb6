#pragma once
// The app pair: the request that brings up the catalog's own screen inside
// the application, and the catalog app's answer when that screen finishes.
//   request  {"requestType": "AppRequest"}
//   response {"destination": "quit"}   (required)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/AppExitDestination.hpp"
#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

struct AppExtensionResponse : ExtensionResponse<AppExtensionResponse> {
    explicit AppExtensionResponse(AppExitDestination destination) : destination(destination) {}

    AppExitDestination destination;

    static AppExtensionResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const AppExtensionResponse&, const AppExtensionResponse&) = default;
};

struct AppExtensionRequest : ExtensionRequest<AppExtensionRequest, AppExtensionResponse> {
    ExtensionRequestType requestType() const { return ExtensionRequestType::appRequest; }

    static AppExtensionRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const AppExtensionRequest&, const AppExtensionRequest&) = default;
};

}  // namespace foliankit
