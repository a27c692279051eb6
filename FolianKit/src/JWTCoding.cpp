/*
 * Converts JSON objects to signed tokens and back. createJWT parses the JSON, rewrites whole
 * reals, adds the configured issuer and signs; claimsData verifies a token and returns its claims
 * as JSON bytes. Both fetch the current configuration on each call. Failures to parse, load the
 * configuration or verify are rethrown as JWTError with a phrase for the step.
 */
#include "FolianKit/JWTCoding.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "BedrockValue/TextFormats.hpp"
#include "FolianKit/JWTConfiguration.hpp"
#include "HS256Token.hpp"
#include "Orbis/Clock.hpp"

namespace foliankit::detail {
namespace {

// Whole reals travel as JSON integers (120.0 is written 120).
bedrock::Value wholeRealsAsIntegers(const bedrock::Value& value) {
    if (std::optional<double> real = value.isReal() ? value.asReal() : std::nullopt) {
        constexpr double kExactLimit = 9007199254740992.0;  // 2^53
        // Up to this limit a whole double converts to an integer exactly; 2.5, infinities and
        // larger values stay reals. The finite and range tests also guard the cast, which is
        // undefined for values outside long long.
        if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) <= kExactLimit)
            return bedrock::Value(static_cast<long long>(*real));
        return value;
    }
    if (const bedrock::Array* array = value.asArray()) {
        bedrock::Array converted;
        converted.reserve(array->size());
        // Recurses so that nested numbers follow the same rule: [1.0, [2.5]] becomes [1, [2.5]].
        for (const bedrock::Value& element : *array) converted.push_back(wholeRealsAsIntegers(element));
        return bedrock::Value(std::move(converted));
    }
    if (const bedrock::Dictionary* dictionary = value.asDictionary()) {
        bedrock::Dictionary converted;
        converted.reserve(dictionary->size());
        for (const auto& [key, member] : *dictionary) converted.set(key, wholeRealsAsIntegers(member));
        return bedrock::Value(std::move(converted));
    }
    return value;
}

// Lets each caller put its own phrase on a configuration failure, so the error tells whether a
// token was being made or read.
std::shared_ptr<const JWTConfiguration> configuration(std::string_view phrase) {
    try {
        return JWTConfiguration::current();
    } catch (const std::exception& error) {
        throw JWTError(phrase, error);
    }
}

}  // namespace

const bedrock::JSONEncoder& jwtJSONEncoder() {
    static const auto* encoder = new bedrock::JSONEncoder();
    return *encoder;
}

const bedrock::JSONDecoder& jwtJSONDecoder() {
    static const auto* decoder = new bedrock::JSONDecoder();
    return *decoder;
}

std::string createJWT(const bedrock::Data& json) {
    bedrock::Value tree;
    try {
        tree = bedrock::json::parse(json);
    } catch (const std::exception& error) {
        throw JWTError("Failure creating json dict", error);
    }
    const bedrock::Dictionary* members = tree.asDictionary();
    // Valid JSON such as [1] or "a" is refused here, since claims need names.
    if (!members) throw JWTError("Couldn't convert json to dictionary failure" + std::string(JWTError::separator));

    // The shared pointer keeps this configuration alive for the whole call, so issuer and key come
    // from the same one even if another is set meanwhile.
    auto signing = configuration("Couldn't create token");
    bedrock::Dictionary claims;
    claims.reserve(members->size() + 1);
    for (const auto& [name, value] : *members) claims.set(name, wholeRealsAsIntegers(value));
    // Set after the copied members, so that an "iss" in the input cannot overwrite the configured
    // issuer that claimsData demands.
    claims.set("iss", signing->issuer());
    return encodeHS256(claims, signing->secretKey());
}

bedrock::Data claimsData(std::string_view jwt) {
    auto signing = configuration("Couldn't decode token");
    bedrock::Dictionary claims;
    try {
        claims = decodeHS256(jwt, signing->secretKey(), signing->issuer(),
                             orbis::Clock::current().now().timeIntervalSince1970());
    } catch (const std::exception& error) {
        throw JWTError("Couldn't decode token", error);
    }
    std::string text;
    try {
        // The verified claims are returned whole, so the issuer added by createJWT is among them.
        text = bedrock::json::serialize(bedrock::Value(std::move(claims)));
    } catch (const std::exception& error) {
        throw JWTError("Couldn't convert JWT dict to data", error);
    }
    return bedrock::Data(text.begin(), text.end());
}

}  // namespace foliankit::detail
