#pragma once
// The default "User-Agent", "Accept-Language" and "Accept-Encoding" values.
//
// User-Agent, made once per process from the main bundle's information, the
// library bundle's version and the operating-system version:
//   <executable>/<short version> (<bundle identifier>; build:<build>; Orbis <major>.<minor>.<patch>)
//   Fetchwell/<version>
// Missing application values read "Unknown"; without an information
// dictionary the value is "Fetchwell" alone; without a library version the
// last part is "Unknown" alone.

#include <optional>
#include <string>
#include <vector>

#include "Orbis/ProcessInfo.hpp"

namespace fetchwell {

// The application facts the user agent shows; none for a value that is
// absent or not text.
struct ApplicationInfo {
    std::optional<std::string> executableName;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;
};

// The user agent for these inputs; `application` is none when the
// application has no information dictionary.
std::string makeUserAgent(const std::optional<ApplicationInfo>& application,
                          const std::optional<std::string>& libraryVersion,
                          const orbis::OperatingSystemVersion& operatingSystem);

// The user agent of this process, made once on first use.
const std::string& userAgent();

// "en-US;q=1.0, de;q=0.9, ..." for at most the first six languages, most
// preferred first; the empty text for none.
std::string acceptLanguage(const std::vector<std::string>& preferredLanguages);

// The "Accept-Encoding" value every request sends.
inline constexpr const char* kAcceptEncoding = "gzip;q=1.0, compress;q=0.5";

}  // namespace fetchwell
