/*
 * Writes and verifies compact three-segment tokens signed with HMAC-SHA256. Encoding signs the
 * joined header and payload and appends the signature. Decoding checks shape, header and signature
 * before it parses the payload, then checks the times and the issuer, so no claim is read until
 * the signature over it has matched. Refusals are thrown as TokenError with a text that names the
 * failed check.
 */
#include "HS256Token.hpp"

#include <cctype>
#include <optional>

#include "Bedrock/Digest.hpp"
#include "BedrockValue/Base64.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Orbis/CryptoLibrary.hpp"  // constantTimeEqual

namespace foliankit::detail {
namespace {

bedrock::Data hmacSHA256(std::string_view key, std::string_view message) {
    bedrock::Result<bedrock::Data> digest = bedrock::digest::hmac(bedrock::digest::Algorithm::sha256, key, message);
    if (digest.isFailure()) throw TokenError("The signature could not be computed: " + digest.error().message());
    return std::move(*digest.body());
}

bedrock::Dictionary decodeSegmentObject(std::string_view segment, const char* what) {
    std::optional<std::string> bytes = bedrock::base64::decodeURL(segment);
    // Text that cannot be decoded and text that decodes to nothing are refused alike; the second
    // argument only names the segment in the message.
    if (!bytes || bytes->empty()) throw TokenError(std::string("The token's ") + what + " is not base64url text.");
    bedrock::Value value;
    try {
        // Parser exceptions are replaced by TokenError, so callers meet one type of refusal for a
        // bad segment.
        value = bedrock::json::parse(*bytes);
    } catch (const std::exception&) {
        throw TokenError(std::string("The token's ") + what + " is not JSON.");
    }
    bedrock::Dictionary* object = value.asDictionary();
    if (!object) throw TokenError(std::string("The token's ") + what + " is not a JSON object.");
    // The explicit move is needed because the dictionary is part of a local value, and returning
    // it plainly would copy it.
    return std::move(*object);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The algorithm is required and compared exactly, so "hs256" and "none" are refused. The type may
// be absent, but if present it must be JWT in any letter case.
void checkHeader(const bedrock::Dictionary& header) {
    const bedrock::Value* algorithm = header.find("alg");
    if (!algorithm || !algorithm->asText() || *algorithm->asText() != "HS256")
        throw TokenError("The token's algorithm is not HS256.");
    if (const bedrock::Value* type = header.find("typ");
        type && (!type->asText() || !equalsIgnoringCase(*type->asText(), "JWT")))
        throw TokenError("The token's type is not JWT.");
    // No critical extension is understood here, so the member's presence is enough to refuse,
    // whatever it holds.
    if (header.contains("crit")) throw TokenError("The token names critical extensions that are not supported.");
}

// Both claims are optional, but one that is present must be a number. The start is inclusive and
// the end exclusive: with nbf 100 and exp 200, a time of 100 passes and 200 is refused.
void checkTimeClaims(const bedrock::Dictionary& claims, double now) {
    if (const bedrock::Value* expiry = claims.find("exp")) {
        std::optional<double> seconds = expiry->asReal();
        if (!seconds) throw TokenError("The token's expiry is not a number.");
        if (now >= *seconds) throw TokenError("The token has expired.");
    }
    if (const bedrock::Value* notBefore = claims.find("nbf")) {
        std::optional<double> seconds = notBefore->asReal();
        if (!seconds) throw TokenError("The token's not-before time is not a number.");
        if (now < *seconds) throw TokenError("The token is not valid yet.");
    }
}

}  // namespace

std::string encodeHS256(const bedrock::Dictionary& claims, std::string_view key) {
    std::string signingInput = bedrock::base64::encodeURL(kHS256Header);
    signingInput += '.';
    signingInput += bedrock::base64::encodeURL(bedrock::json::serialize(bedrock::Value(claims)));
    // Signed before the second dot is added, because the signature covers only header and payload
    // with the dot between them. Decoding recomputes it over the same span.
    bedrock::Data signature = hmacSHA256(key, signingInput);
    signingInput += '.';
    signingInput +=
        bedrock::base64::encodeURL(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    return signingInput;
}

bedrock::Dictionary decodeHS256(std::string_view token, std::string_view key, std::string_view issuer,
                                double nowSince1970) {
    std::size_t first = token.find('.');
    // A missing first dot carries over into second, so the one test below refuses too few dots as
    // well as a third. For aa.bb.cc, first is 2 and second is 5, which gives aa.bb as signed text
    // and cc as signature.
    std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        throw TokenError("The text is not a token of three segments.");
    std::string_view headerSegment = token.substr(0, first);
    std::string_view signingInput = token.substr(0, second);
    std::string_view signatureSegment = token.substr(second + 1);

    // The header can only confirm HS256, never select another algorithm; the signature below is
    // computed the same way for each token.
    checkHeader(decodeSegmentObject(headerSegment, "header"));

    std::optional<std::string> signature = bedrock::base64::decodeURL(signatureSegment);
    bedrock::Data expected = hmacSHA256(key, signingInput);
    // The sizes are compared first because constantTimeEqual reads expected.size() bytes from both
    // buffers. The constant-time comparison keeps its duration from showing how many leading bytes
    // matched.
    if (!signature || signature->size() != expected.size() ||
        !orbis::constantTimeEqual(signature->data(), expected.data(), expected.size()))
        throw TokenError("The token's signature does not verify.");

    bedrock::Dictionary claims = decodeSegmentObject(token.substr(first + 1, second - first - 1), "payload");
    checkTimeClaims(claims, nowSince1970);
    const bedrock::Value* tokenIssuer = claims.find("iss");
    // Compared byte for byte, so letter case matters.
    if (!tokenIssuer || !tokenIssuer->asText() || *tokenIssuer->asText() != issuer)
        throw TokenError("The token's issuer is missing or differs.");
    return claims;
}

}  // namespace foliankit::detail
