#pragma once
// Signed tokens of the catalog app messages: compact JSON Web Tokens signed
// with HMAC-SHA-256 (HS256) under the shared key (JWTConfiguration).
//
// A message type adopts both mixins next to its bedrock coding functions:
//
//   struct FirstLaunchRequest : JWTEncodable<FirstLaunchRequest>, JWTDecodable<FirstLaunchRequest> {
//       static FirstLaunchRequest decode(bedrock::Decoder& decoder);
//       void encode(bedrock::Encoder& encoder) const;
//   };
//   std::string token = request.createJWT();            // throws JWTError
//   auto same = FirstLaunchRequest::fromJWT(token);     // throws JWTError
//
// The token's claims are the top-level members of the value's JSON object
// and the issuer ("iss"); nothing else, so tokens never expire. Decoding
// verifies the algorithm, the signature and the issuer, then decodes the
// value from all the claims; members the type does not read are ignored.
//
// Both directions may run on any thread at once.

#include <concepts>
#include <exception>
#include <string>
#include <string_view>

#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/JSONEncoder.hpp"
#include "BedrockValue/Value.hpp"
#include "FolianKit/JWTError.hpp"

namespace foliankit {

namespace detail {

// The codec's process-wide coders, with default settings.
const bedrock::JSONEncoder& jwtJSONEncoder();
const bedrock::JSONDecoder& jwtJSONDecoder();
// The token of a value's JSON bytes.
std::string createJWT(const bedrock::Data& json);
// The verified claims of a token, as JSON bytes.
bedrock::Data claimsData(std::string_view jwt);

}  // namespace detail

template <class T>
class JWTEncodable {
public:
    std::string createJWT() const {
        bedrock::Data json;
        try {
            json = detail::jwtJSONEncoder().encode(static_cast<const T&>(*this));
        } catch (const std::exception& error) {
            throw JWTError("Failure encoding json", error);
        }
        return detail::createJWT(json);
    }

    friend constexpr bool operator==(const JWTEncodable&, const JWTEncodable&) { return true; }
};

template <class T>
class JWTDecodable {
public:
    static T fromJWT(std::string_view jwt) {
        bedrock::Data claims = detail::claimsData(jwt);
        try {
            return detail::jwtJSONDecoder().decode<T>(claims);
        } catch (const std::exception& error) {
            throw JWTError("Failure decoding jwt token data to self", error);
        }
    }

    friend constexpr bool operator==(const JWTDecodable&, const JWTDecodable&) { return true; }
};

template <class T>
concept JWTEncodableType = requires(const T& value) {
    { value.createJWT() } -> std::same_as<std::string>;
};

template <class T>
concept JWTDecodableType = requires(std::string_view jwt) {
    { T::fromJWT(jwt) } -> std::same_as<T>;
};

}  // namespace foliankit
