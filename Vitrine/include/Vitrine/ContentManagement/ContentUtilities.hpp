#pragma once
// Small shared pieces of the content code: the two-case result of catalog
// fetches, file lookups and store saves; time units; the limits of the
// application's own transfers; address helpers for
// catalog and file locations; and the device idiom read from catalog text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bedrock/Result.hpp"
#include "BedrockValue/Decoder.hpp"
#include "Orbis/URL.hpp"

namespace orbis::ui {
enum class InterfaceIdiom;
}

namespace vitrine {

template <class T>
using FailableResult = bedrock::Result<T>;

// Time units in seconds. Each derived unit is computed once, from the unit
// below as it is at that moment; every unit can be set (thread-safe).
struct TimeUnit {
    static double minute();
    static double hour();
    static double day();
    static double week();
    static void setMinute(double seconds);
    static void setHour(double seconds);
    static void setDay(double seconds);
    static void setWeek(double seconds);
};

// What ends the application's own transfers whatever a server does: a
// catalog fetch may take `catalogFetchDeadline` in all; a video download
// ends once it moves fewer than `videoMinimumBytesPerSecond` for
// `videoSlowPeriod`. Either failure says which limit it met and runs the
// retry schedule. Read as each transfer starts; tests shorten them
// (thread-safe).
struct TransferLimits {
    std::chrono::milliseconds catalogFetchDeadline{std::chrono::minutes(2)};
    long videoMinimumBytesPerSecond = 8 * 1024;
    std::chrono::seconds videoSlowPeriod{60};

    static TransferLimits current();
    static void setCurrent(const TransferLimits& limits);
};

// When the content code tries a failed step again: first after 5 s, then
// after twice the last pause, up to 5 min.
struct RetrySchedule {
    static constexpr std::chrono::seconds first{5};
    static constexpr std::chrono::seconds longest{300};
    static constexpr std::chrono::seconds after(std::chrono::seconds pause) {
        return pause * 2 < longest ? pause * 2 : longest;
    }
};

// True when the scheme, lower-cased, is "http" or "https".
bool isHTTPURL(const orbis::URL& url);

// A catalog's or a video's address as it may be logged: scheme, host, port
// and path, without user, password, query or fragment (a signed address
// carries its signature in its query).
std::string loggedAddress(const orbis::URL& url);

// The part of `url` below `base`: same host and scheme (both absent or
// equal), more path components than the base and the base's components
// first; the rest joined with "/" and percent-encoded. None otherwise.
std::optional<orbis::URL> relative(const orbis::URL& url, const orbis::URL& base);

// `url` with each (decoded) path component of `other` appended in order.
orbis::URL appendingPathComponents(const orbis::URL& url, const orbis::URL& other);
// `url` with one component appended ("/" and "%" in it are escaped).
orbis::URL appendingPathComponent(const orbis::URL& url, std::string_view component);

// The root of the application's data container (the parent of its Library
// folder) as a file URL.
orbis::URL dataContainerURL();

// The device idiom; any integer is a valid raw value.
enum class UserInterfaceIdiom : std::int64_t { unspecified = -1, phone = 0, pad = 1, tv = 2, drivedeck = 3 };

inline std::int64_t rawValue(UserInterfaceIdiom idiom) {
    return static_cast<std::int64_t>(idiom);
}
inline std::optional<UserInterfaceIdiom> fromRawValue(std::type_identity<UserInterfaceIdiom>, std::int64_t raw) {
    return static_cast<UserInterfaceIdiom>(raw);
}
// "phone", "pad", "tv" or "drivedeck" in any letter case; none otherwise.
std::optional<UserInterfaceIdiom> userInterfaceIdiom(std::string_view word);
// "Unspecified", "Phone", "Pad", "TV", "Drivedeck"; "Unknown (<n>)" for others.
std::string description(UserInterfaceIdiom idiom);
// The value under the key as a word (none for an unknown word), else as an
// integer raw value; throws the integer reading's error when both fail.
std::optional<UserInterfaceIdiom> userInterfaceIdiomFromRawValue(const bedrock::KeyedDecodingContainer& container,
                                                                 std::string_view key);
// The idiom of the platform's interface idiom.
UserInterfaceIdiom userInterfaceIdiom(orbis::ui::InterfaceIdiom idiom);

}  // namespace vitrine
