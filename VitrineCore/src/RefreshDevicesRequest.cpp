/*
 * Builds the URL of a paged request for one device in one store, and supplies a response for tests
 * from the library's bundle. url() checks both identifiers, joins the base URL's path with path()
 * and then attaches the query items. Identifiers that cannot be path segments, or parts that form
 * no URL, give fetchwell's empty URL rather than an exception.
 */
#include "VitrineCore/RefreshDevicesRequest.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Orbis/Bundle.hpp"
#include "Orbis/URLComponents.hpp"

namespace vitrinecore {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte: "A/1" becomes "A%2F1" and cannot add a path segment. The bytes must be
// unsigned, or the shift below could give a negative index into kHex.
std::string percentEncodedSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

// Empty, "." and ".." are not resources of their own: servers merge or
// resolve them (also when percent-encoded) into another path.
bool namesResource(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != "..";
}

const orbis::Bundle& libraryBundle() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::Bundle& bundle = *new orbis::Bundle([] {
        std::optional<orbis::Bundle> found = orbis::Bundle::withIdentifier("com.kelda.vzr.VitrineCore");
        if (!found) {
            std::fprintf(stderr, "VitrineCore: the library's bundle com.kelda.vzr.VitrineCore is missing\n");
            std::abort();
        }
        return *found;
    }());
    return bundle;
}

}  // namespace

RefreshDevicesRequest::RefreshDevicesRequest(std::string serialNumber, std::string storeID, std::int64_t pageIndex,
                                             std::int64_t pageSize)
    : pageIndex(pageIndex), pageSize(pageSize), serialNumber_(std::move(serialNumber)), storeID_(std::move(storeID)) {}

std::string RefreshDevicesRequest::path() const {
    return "/views/vitrineservice/api/v1/device/" + percentEncodedSegment(serialNumber_) + "/store/" +
           percentEncodedSegment(storeID_);
}

orbis::URL RefreshDevicesRequest::url() const {
    // Needed before encoding, because dots are unreserved and percentEncodedSegment would pass "."
    // and ".." through unchanged.
    if (!namesResource(serialNumber_) || !namesResource(storeID_)) return fetchwell::emptyURL();
    const orbis::URL base = fetchwell::baseURL(*this);
    // path() starts with a slash, so a base path of "/api/" is cut to "/api" first to avoid a
    // double slash.
    std::string fullPath = base.percentEncodedPath();
    while (!fullPath.empty() && fullPath.back() == '/') fullPath.pop_back();
    fullPath += path();

    orbis::URLComponents parts(base, true);
    // The path is already escaped; a setter that encoded it again would turn "%2F" into "%252F".
    parts.setPercentEncodedPath(std::move(fullPath));
    std::vector<orbis::URLQueryItem> items;
    for (const auto& [name, value] : fetchwell::queryItems(*this)) items.push_back({name, value.description()});
    parts.setQueryItems(items);
    return parts.url().value_or(fetchwell::emptyURL());
}

// Gives nullopt when the bundle has no such resource or it cannot be opened.
std::optional<bedrock::Data> RefreshDevicesRequest::testResponseData() const {
    std::optional<std::filesystem::path> file = libraryBundle().url("RefreshDevicesResponse", "json");
    if (!file) return std::nullopt;
    std::ifstream stream(*file, std::ios::binary);
    if (!stream) return std::nullopt;
    bedrock::Data bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    return bytes;
}

}  // namespace vitrinecore
