/*
 * Defines a parameterless command and its acknowledgement, tied together by the Response type that
 * ExtensionRequest exposes; Folian::Extension uses that type to decode the answer.
 */
#pragma once
// The app reset pair.
//   request  {"requestType": "AppResetRequest"}
//   response {} (reads nothing, so it never fails to decode)

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

struct AppResetExtensionResponse : ExtensionResponse<AppResetExtensionResponse> {
    // The decoder goes unread, so members present in the answer are ignored rather than rejected.
    static AppResetExtensionResponse decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder&) const {}
    friend bool operator==(const AppResetExtensionResponse&, const AppResetExtensionResponse&) = default;
};

struct AppResetExtensionRequest : ExtensionRequest<AppResetExtensionRequest, AppResetExtensionResponse> {
    // extensionAttachment() calls this on the derived type to fill the envelope's "type";
    // ExtensionRequestValue demands exactly this return type.
    ExtensionRequestType requestType() const { return ExtensionRequestType::appResetRequest; }

    static AppResetExtensionRequest decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const AppResetExtensionRequest&, const AppResetExtensionRequest&) = default;
};

}  // namespace foliankit
