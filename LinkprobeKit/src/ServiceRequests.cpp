/*
 * Maps the service's messages to and from coded form, builds the request URL and prints requests
 * as curl commands for debugging. An identifier that cannot be a path segment makes path() empty
 * and url() the empty URL, while validate() throws and names the culprit. The curl texts are made
 * from copies with a shortened token, so the request itself keeps the full one.
 */
#include "LinkprobeKit/ServiceRequests.hpp"

#include <fstream>
#include <iterator>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "Fetchwell/EmptyURL.hpp"
#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/URLComponents.hpp"

namespace linkprobekit {

// Only `runTest` is required. The other two may be absent, and encode then leaves them out again.
ShouldPerformLinkprobeResponse ShouldPerformLinkprobeResponse::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    ShouldPerformLinkprobeResponse response;
    response.runTest = c.decode<bool>("runTest");
    response.waitTime = c.decodeIfPresent<std::int64_t>("waitTime");
    response.token = c.decodeIfPresent<std::string>("token");
    return response;
}

void ShouldPerformLinkprobeResponse::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("runTest", runTest);
    c.encodeIfPresent("waitTime", waitTime);
    c.encodeIfPresent("token", token);
}

GetVersionResponse GetVersionResponse::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    GetVersionResponse response;
    response.version = c.decode<std::string>("version");
    response.minOS = c.decode<std::string>("minOS");
    return response;
}

void GetVersionResponse::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("version", version);
    c.encode("minOS", minOS);
}

// Opens the container and writes no keys, as the message has no members to send.
void SubmitResultsResponse::encode(bedrock::Encoder& encoder) const {
    encoder.container();
}
void CancelLinkprobeResults::encode(bedrock::Encoder& encoder) const {
    encoder.container();
}

void CancelLinkprobeBody::encode(bedrock::Encoder& encoder) const {
    encoder.container().encode("token", token);
}

// Any value other than shouldPerformLinkprobe selects the version response. A file that is not in
// the bundle or cannot be opened gives nullopt.
std::optional<bedrock::Data> data(MockResponse response) {
    const char* name =
        response == MockResponse::shouldPerformLinkprobe ? "ShouldPerformLinkprobeResponse" : "GetVersionResponse";
    auto file = linkprobeKitBundle().url(name, "json");
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bedrock::Data(bytes.begin(), bytes.end());
}

// "." and ".." are refused because percent-encoding leaves dots alone and URL resolution would
// take them as steps in the path. An empty segment would leave two slashes side by side.
std::optional<std::string> pathSegment(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return std::nullopt;
    return orbis::percentEncoding::encodePathSegment(text);
}

std::string redactedToken(std::string_view token) {
    // Whole code points only, so the prefix stays valid UTF-8.
    std::size_t end = 0;
    // Each round takes a lead byte and the continuation bytes after it, at most four times.
    // "abcdefgh" becomes "abcd... (8 characters)"; with a three-byte first character the prefix is
    // 3 + 1 + 1 + 1 = 6 bytes long.
    for (int shown = 0; shown < 4 && end < token.size(); ++shown) {
        ++end;
        while (end < token.size() && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(token.substr(0, end)) + "... (" + std::to_string(token.size()) + " characters)";
}

std::string ShouldPerformLinkprobeRequest::path() const {
    auto serial = pathSegment(serialNumber);
    auto store = pathSegment(posID);
    if (!serial || !store) return {};
    return std::string(pathPrefix) + *serial + "/store/" + *store;
}

orbis::URL ShouldPerformLinkprobeRequest::url() const {
    std::string encodedPath = path();
    if (encodedPath.empty()) return fetchwell::emptyURL();
    orbis::URL base = baseURL();
    orbis::URLComponents parts(base, true);
    // Trailing slashes are cut from the base path before joining: "/api/" counts as "/api".
    std::string basePath = parts.percentEncodedPath();
    while (!basePath.empty() && basePath.back() == '/') basePath.pop_back();
    // The segments are encoded already, so the path goes in as percent-encoded; encoding it again
    // would turn each "%" into "%25".
    parts.setPercentEncodedPath(basePath + encodedPath);
    // Drops any query that came with the base URL.
    parts.setQueryItems(std::nullopt);
    auto built = parts.url();
    return built ? *built : fetchwell::emptyURL();
}

// Applies the same test as path(), so identifiers that pass here give a path. The serial number is
// reported first when both are bad.
void ShouldPerformLinkprobeRequest::validate() const {
    if (!pathSegment(serialNumber)) throw InvalidPathSegmentError("serial number");
    if (!pathSegment(posID)) throw InvalidPathSegmentError("store identifier");
}

namespace {

// Prints the body as it is given, so callers shorten the token beforehand.
template <class R>
std::string curlWithBody(const R& shown) {
    std::vector<std::string> parts = fetchwell::_curlCommand(shown);
    parts.push_back(" -d " + fetchwell::detail::httpDebugSummaryOfString(shown.body.jsonString(true)));
    return fetchwell::detail::joinedWithBlanks(parts);
}

}  // namespace

std::string SubmitResultsRequest::curlCommand() const {
    // A copy, because the token is overwritten for display.
    SubmitResultsRequest shown = *this;
    if (shown.body.token) shown.body.token = redactedToken(*shown.body.token);
    return curlWithBody(shown);
}

std::string CancelLinkprobeRequest::curlCommand() const {
    CancelLinkprobeRequest shown = *this;
    shown.body.token = redactedToken(shown.body.token);
    return curlWithBody(shown);
}

}  // namespace linkprobekit
