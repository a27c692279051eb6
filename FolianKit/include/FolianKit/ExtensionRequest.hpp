#pragma once
// The protocols of the extension messages.
//
// A request adopts ExtensionRequest<Self, Response>: it is a signed token
// both ways (JWTCoding.hpp), names its kind with `requestType()` and its
// answer type as `Response`, and writes its envelope:
//
//   {"jwt": <the request's token>, "type": <requestType().rawValue()>}
//
// compact UTF-8 JSON, the only attachment the extension channel sends. A
// response adopts ExtensionResponse<Self>. Generic code asks for the
// concepts ExtensionRequestValue and ExtensionResponseValue.

#include <concepts>
#include <string>

#include "BedrockValue/Value.hpp"
#include "FolianKit/ExtensionRequestType.hpp"
#include "FolianKit/JWTCoding.hpp"

namespace foliankit {

namespace detail {
// The envelope's bytes; the JSON writer's errors reach the caller unchanged.
bedrock::Data extensionEnvelope(const std::string& jwt, ExtensionRequestType type);
}  // namespace detail

template <class Self>
class ExtensionResponse : public JWTEncodable<Self>, public JWTDecodable<Self> {
public:
    friend constexpr bool operator==(const ExtensionResponse&, const ExtensionResponse&) { return true; }
};

template <class Self, class ResponseType>
class ExtensionRequest : public JWTEncodable<Self>, public JWTDecodable<Self> {
public:
    using Response = ResponseType;

    // The envelope. A JWTError of the token passes through unchanged.
    bedrock::Data extensionAttachment() const {
        const Self& self = static_cast<const Self&>(*this);
        std::string jwt = self.createJWT();
        return detail::extensionEnvelope(jwt, self.requestType());
    }

    friend constexpr bool operator==(const ExtensionRequest&, const ExtensionRequest&) { return true; }
};

template <class T>
concept ExtensionResponseValue = JWTEncodableType<T> && JWTDecodableType<T>;

template <class T>
concept ExtensionRequestValue = JWTEncodableType<T> && JWTDecodableType<T> && requires(const T& request) {
    typename T::Response;
    { request.requestType() } -> std::same_as<ExtensionRequestType>;
    { request.extensionAttachment() } -> std::same_as<bedrock::Data>;
} && ExtensionResponseValue<typename T::Response>;

}  // namespace foliankit
