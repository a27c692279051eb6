/*
 * Supplies the catalog and download code with URL helpers, device idioms and two sets of
 * process-wide settings. Time units and transfer limits each sit behind a mutex of their own; the
 * public accessors take it and hand back copies, so callers need no lock. The functions relative
 * and appendingPathComponent work in opposite directions: one strips a base from an address, the
 * other adds an escaped name to it. The idiom functions map words, stored numbers and the
 * platform's idiom to one enum, which description turns into text.
 */
#include "Vitrine/ContentManagement/ContentUtilities.hpp"

#include <cctype>
#include <mutex>
#include <vector>

#include "Fetchwell/Redaction.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/URLComponents.hpp"

namespace vitrine {

namespace {

// Larger units are worked out from the next smaller one at first use and then kept: a minute of 60
// gives 3600, 86400 and 604800. The methods ending in Locked need the mutex held already. They
// call one another and must not lock it themselves, because std::mutex is not recursive.
struct TimeUnits {
    std::mutex mutex;
    double minute = 60;
    std::optional<double> hour, day, week;

    double hourLocked() {
        if (!hour) hour = minute * 60;
        return *hour;
    }
    double dayLocked() {
        if (!day) day = hourLocked() * 24;
        return *day;
    }
    double weekLocked() {
        if (!week) week = dayLocked() * 7;
        return *week;
    }
};

TimeUnits& timeUnits() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& units = *new TimeUnits;
    return units;
}

struct SharedTransferLimits {
    std::mutex mutex;
    TransferLimits limits;
};

SharedTransferLimits& transferLimits() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& shared = *new SharedTransferLimits;
    return shared;
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed: tolower is undefined for the negative values a plain
    // char can have.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Path components without the leading "/" marker.
std::vector<std::string> components(const orbis::URL& url) {
    std::vector<std::string> parts = url.pathComponents();
    if (!parts.empty() && parts.front() == "/") parts.erase(parts.begin());
    return parts;
}

// Allows the characters RFC 3986 permits unescaped in a path segment. "/" and "%" are not among
// them, so both get escaped.
bool isUnreservedOrSubDelim(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a UTF-8 character becomes several escapes. The high four bits pick the
// first digit and the low four the second: "/" is 0x2F and gives "%2F". Text that is already
// escaped would be escaped again, so pass the plain name.
std::string percentEncodedComponent(std::string_view component) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : component) {
        if (isUnreservedOrSubDelim(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

}  // namespace

// Returns a copy, so work that has read its limits keeps them when setCurrent replaces the set
// later.
TransferLimits TransferLimits::current() {
    std::lock_guard lock(transferLimits().mutex);
    return transferLimits().limits;
}

void TransferLimits::setCurrent(const TransferLimits& limits) {
    std::lock_guard lock(transferLimits().mutex);
    transferLimits().limits = limits;
}

double TimeUnit::minute() {
    std::lock_guard lock(timeUnits().mutex);
    return timeUnits().minute;
}
double TimeUnit::hour() {
    std::lock_guard lock(timeUnits().mutex);
    return timeUnits().hourLocked();
}
double TimeUnit::day() {
    std::lock_guard lock(timeUnits().mutex);
    return timeUnits().dayLocked();
}
double TimeUnit::week() {
    std::lock_guard lock(timeUnits().mutex);
    return timeUnits().weekLocked();
}
// Reaches the larger units only while they are unset. With 1 set before the first read, hour()
// gives 60; once hour() has given 3600, it stays at 3600.
void TimeUnit::setMinute(double seconds) {
    std::lock_guard lock(timeUnits().mutex);
    timeUnits().minute = seconds;
}
void TimeUnit::setHour(double seconds) {
    std::lock_guard lock(timeUnits().mutex);
    timeUnits().hourLocked();
    timeUnits().hour = seconds;
}
void TimeUnit::setDay(double seconds) {
    std::lock_guard lock(timeUnits().mutex);
    timeUnits().dayLocked();
    timeUnits().day = seconds;
}
void TimeUnit::setWeek(double seconds) {
    std::lock_guard lock(timeUnits().mutex);
    timeUnits().weekLocked();
    timeUnits().week = seconds;
}

// Schemes are compared without regard to case, so "HTTPS" passes. A relative URL has no scheme and
// does not.
bool isHTTPURL(const orbis::URL& url) {
    if (!url.scheme()) return false;
    std::string scheme = lowercased(*url.scheme());
    return scheme == "http" || scheme == "https";
}

// Builds the address from scheme, host, port and path alone, so user name, password, query and
// fragment stay out of the log. The rest still passes through the redaction.
std::string loggedAddress(const orbis::URL& url) {
    std::string address = url.scheme().value_or("") + "://";
    if (const auto& host = url.percentEncodedHost()) {
        // An IPv6 literal keeps its brackets.
        address += host->find(':') != std::string::npos && !host->starts_with("[") ? "[" + *host + "]" : *host;
    }
    if (url.port()) address += ":" + std::to_string(*url.port());
    address += url.percentEncodedPath();
    return fetchwell::redactingSecrets(address);
}

// Gives the part of url below base, or nullopt when scheme or host differ or url does not lie
// below base. With base /data and url /data/Library/a.mov the result is "Library/a.mov".
std::optional<orbis::URL> relative(const orbis::URL& url, const orbis::URL& base) {
    if (url.host() != base.host()) return std::nullopt;
    if (url.scheme() != base.scheme()) return std::nullopt;
    std::vector<std::string> own = url.pathComponents();
    std::vector<std::string> baseComponents = base.pathComponents();
    // Equal paths are refused too, since nothing would be left for the result.
    if (own.size() <= baseComponents.size()) return std::nullopt;
    // Whole components are compared, so /database does not count as lying below /data.
    for (std::size_t i = 0; i < baseComponents.size(); ++i)
        if (own[i] != baseComponents[i]) return std::nullopt;
    std::string joined;
    for (std::size_t i = baseComponents.size(); i < own.size(); ++i) {
        if (!joined.empty()) joined += '/';
        joined += own[i];
    }
    orbis::URLComponents result;
    result.setPath(joined);
    return result.url();
}

orbis::URL appendingPathComponent(const orbis::URL& url, std::string_view component) {
    orbis::URLComponents parts(url);
    std::string path = parts.percentEncodedPath();
    // Adds the slash only when it is missing: "/a" and "/a/" both become "/a/b".
    if (path.empty() || path.back() != '/') path += '/';
    path += percentEncodedComponent(component);
    parts.setPercentEncodedPath(std::move(path));
    // When the parts make no valid URL, the caller gets the address back without the component.
    if (auto appended = parts.url()) return *appended;
    return url;
}

orbis::URL appendingPathComponents(const orbis::URL& url, const orbis::URL& other) {
    orbis::URL result = url;
    // The root marker of other is dropped first, so /a and /b/c join to /a/b/c.
    for (const std::string& component : components(other)) result = appendingPathComponent(result, component);
    return result;
}

orbis::URL dataContainerURL() {
    std::filesystem::path root = orbis::paths::dataRoot();
    return orbis::URL::fileURL(root);
}

std::optional<UserInterfaceIdiom> userInterfaceIdiom(std::string_view word) {
    std::string lower = lowercased(word);
    if (lower == "phone") return UserInterfaceIdiom::phone;
    if (lower == "pad") return UserInterfaceIdiom::pad;
    if (lower == "tv") return UserInterfaceIdiom::tv;
    if (lower == "drivedeck") return UserInterfaceIdiom::drivedeck;
    return std::nullopt;
}

std::string description(UserInterfaceIdiom idiom) {
    switch (idiom) {
        case UserInterfaceIdiom::unspecified:
            return "Unspecified";
        case UserInterfaceIdiom::phone:
            return "Phone";
        case UserInterfaceIdiom::pad:
            return "Pad";
        case UserInterfaceIdiom::tv:
            return "TV";
        case UserInterfaceIdiom::drivedeck:
            return "Drivedeck";
    }
    // Reached by values that match no enumerator, which the cast in userInterfaceIdiomFromRawValue
    // can produce.
    return "Unknown (" + std::to_string(rawValue(idiom)) + ")";
}

std::optional<UserInterfaceIdiom> userInterfaceIdiomFromRawValue(const bedrock::KeyedDecodingContainer& container,
                                                                 std::string_view key) {
    // Text is tried first; an unknown word returns nullopt and does not go on to the number. Only
    // when the value does not decode as text is it read as an integer, and a failure there is
    // thrown to the caller.
    try {
        return userInterfaceIdiom(container.decode<std::string>(key));
    } catch (const bedrock::DecodingError&) {
    }
    return static_cast<UserInterfaceIdiom>(container.decode<std::int64_t>(key));
}

UserInterfaceIdiom userInterfaceIdiom(orbis::ui::InterfaceIdiom idiom) {
    switch (idiom) {
        case orbis::ui::InterfaceIdiom::phone:
            return UserInterfaceIdiom::phone;
        case orbis::ui::InterfaceIdiom::pad:
            return UserInterfaceIdiom::pad;
        case orbis::ui::InterfaceIdiom::tv:
            return UserInterfaceIdiom::tv;
        // Platform idioms without a counterpart here end up as unspecified.
        default:
            return UserInterfaceIdiom::unspecified;
    }
}

}  // namespace vitrine
