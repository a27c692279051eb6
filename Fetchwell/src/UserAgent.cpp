#include "Fetchwell/UserAgent.hpp"

#include <algorithm>

#include "Orbis/Bundle.hpp"

namespace fetchwell {
namespace {

std::string orUnknown(const std::optional<std::string>& value) {
    return value.value_or("Unknown");
}

// The library's own bundle: Fetchwell.bundle beside the library file.
std::optional<std::string> libraryShortVersion() {
    static const int anchor = 0;
    return orbis::Bundle::containing(&anchor).shortVersion();
}

std::optional<ApplicationInfo> mainApplicationInfo() {
    orbis::Bundle main = orbis::Bundle::main();
    if (!main.infoDictionary()) return std::nullopt;
    return ApplicationInfo{main.executableName(), main.bundleIdentifier(), main.shortVersion(), main.buildVersion()};
}

}  // namespace

std::string makeUserAgent(const std::optional<ApplicationInfo>& application,
                          const std::optional<std::string>& libraryVersion,
                          const orbis::OperatingSystemVersion& operatingSystem) {
    if (!application) return "Fetchwell";
    std::string system = "Orbis " + std::to_string(operatingSystem.majorVersion) + "." +
                         std::to_string(operatingSystem.minorVersion) + "." +
                         std::to_string(operatingSystem.patchVersion);
    std::string library = libraryVersion ? "Fetchwell/" + *libraryVersion : "Unknown";
    return orUnknown(application->executableName) + "/" + orUnknown(application->shortVersion) + " (" +
           orUnknown(application->bundleIdentifier) + "; build:" + orUnknown(application->buildVersion) + "; " +
           system + ") " + library;
}

const std::string& userAgent() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const std::string& value = *new std::string(
        makeUserAgent(mainApplicationInfo(), libraryShortVersion(), orbis::ProcessInfo::operatingSystemVersion()));
    return value;
}

std::string acceptLanguage(const std::vector<std::string>& preferredLanguages) {
    static constexpr const char* kQualities[] = {"1.0", "0.9", "0.8", "0.7", "0.6", "0.5"};
    std::string value;
    std::size_t count = std::min<std::size_t>(preferredLanguages.size(), std::size(kQualities));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) value += ", ";
        value.append(preferredLanguages[i]).append(";q=").append(kQualities[i]);
    }
    return value;
}

}  // namespace fetchwell
