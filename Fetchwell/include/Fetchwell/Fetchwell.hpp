#pragma once
// The library's process-wide settings. Nothing in the system sets them; they
// are for programs that embed the library. Each is safe to read and write
// from any thread; a send reads them when it starts.
//
//   fetchwell::Fetchwell::isMocked = true;                 // answer from mock values
//   fetchwell::Fetchwell::verbosity = HTTPVerbosityLevel::brief;
//   fetchwell::Fetchwell::addTrustedCertificate(orbis::URL::fileURL("/etc/vitrine/debug-ca.der"));

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Fetchwell/HTTPDebugCache.hpp"
#include "Orbis/URL.hpp"

namespace fetchwell {

// How much request and response text the debug output prints.
enum class HTTPVerbosityLevel { none, brief, verbose };

class Fetchwell {
public:
    Fetchwell() = delete;

    // When true, every mock-aware send answers from the request's mock values.
    static inline std::atomic<bool> isMocked{false};
    static inline std::atomic<HTTPVerbosityLevel> verbosity{HTTPVerbosityLevel::none};
    // The longest a request answered with data may take in all (its
    // timeoutInterval only bounds silences): past it the send fails with
    // orbis::URLError::timedOut, whose text names the limit. Downloads and
    // uploads have no such bound.
    static inline std::atomic<std::chrono::milliseconds> requestDeadline{std::chrono::minutes(2)};

    // Certificate files (DER) added as extra trust anchors, each once, in the
    // order first added.
    static std::vector<orbis::URL> trustedCertificates();
    static void addTrustedCertificate(const orbis::URL& at);
    static void addTrustedCertificates(const std::vector<orbis::URL>& at);

    // Invalidates and cancels every cached URL session and empties the
    // session cache; returns once that has run on the session service's
    // isolation queue. Not to be called from the session callbacks, which
    // run there.
    static void resetSessions();

    // Bodies parked by the debug output.
    static HTTPDebugCache& _httpResponseCache();
    // The body under a debug key: text when it is valid UTF-8, the bytes
    // otherwise, nothing when the key is unknown or was dropped.
    using DebugData = std::variant<std::string, bedrock::Data>;
    static std::optional<DebugData> httpDebugData(const std::string& key);
};

}  // namespace fetchwell
