/*
 * Reads the network check settings from linkprobe.json and keeps them for the life of the process.
 * The first call to current() goes through load() and ConfigurationFile; a missing or unreadable
 * file yields default settings, so callers need no error handling. wifiInterfaceName() builds on
 * current() and falls back on airlink's default.
 */
#include "LinkprobeKit/LinkprobeConfiguration.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "Airlink/Airlink.hpp"
#include "BedrockValue/JSONDecoder.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "Orbis/Paths.hpp"

namespace linkprobekit {

namespace {

// Lets a key be absent: the list or text it would fill is then left empty.
struct ConfigurationFile {
    LinkprobeConfiguration value;

    static ConfigurationFile decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        ConfigurationFile file;
        file.value.tcpDomains =
            c.decodeIfPresent<std::vector<std::string>>("tcpDomains").value_or(std::vector<std::string>{});
        file.value.vocellaHost = c.decodeIfPresent<std::string>("vocellaHost").value_or("");
        file.value.speedTestBaseURL = c.decodeIfPresent<std::string>("speedTestBaseURL").value_or("");
        file.value.wifiInterface = c.decodeIfPresent<std::string>("wifiInterface").value_or("");
        return file;
    }
};

}  // namespace

std::filesystem::path LinkprobeConfiguration::defaultPath() {
    return orbis::paths::configuration() / "linkprobe.json";
}

// Throws when the file cannot be opened and lets decoding errors through; current() catches both.
LinkprobeConfiguration LinkprobeConfiguration::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), path.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bedrock::JSONDecoder().decode<ConfigurationFile>(std::string_view(text)).value;
}

// The static is initialized once, even if several threads call at the same time. Later edits to
// the file are not seen until the process restarts.
const LinkprobeConfiguration& LinkprobeConfiguration::current() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const LinkprobeConfiguration& configuration = *new LinkprobeConfiguration([] {
        const auto path = defaultPath();
        std::error_code ec;
        // With an error_code the check does not throw; if it fails it returns false, which counts
        // as no file.
        if (!std::filesystem::exists(path, ec)) {
            logger().info("No network check configuration", bedrock::Dictionary{{"path", path.string()}});
            return LinkprobeConfiguration{};
        }
        try {
            return load(path);
        } catch (const std::exception& error) {
            logError(error, "Network check configuration unreadable:", bedrock::Dictionary{{"path", path.string()}});
            return LinkprobeConfiguration{};
        }
    }());
    return configuration;
}

// Not a plain getter: a configured name is also made airlink's default on each call.
std::string wifiInterfaceName() {
    const auto& configured = LinkprobeConfiguration::current().wifiInterface;
    if (!configured.empty()) {
        airlink::setDefaultInterfaceName(configured);
        return configured;
    }
    return airlink::defaultInterfaceName();
}

}  // namespace linkprobekit
