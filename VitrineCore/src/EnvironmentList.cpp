/*
 * Turns a fixed table of deployment names into environment objects and makes one of them current.
 * setBundleEnvironment takes a name from the main bundle, builds the complete list through
 * allEnvironments and installs the first entry whose name matches exactly. A key file that cannot
 * be used costs the environments their keys, not their place: the list has the same names and
 * order either way.
 */
#include "VitrineCore/EnvironmentList.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Orbis/Bundle.hpp"
#include "VitrineCore/EnvironmentConfiguration.hpp"
#include "VitrineCore/Logger.hpp"

namespace vitrinecore {
namespace {

struct Entry {
    const char* name;
    const char* baseURL;  // nullptr: the service's built-in production URL
    // Kept apart from the name because rows can share a key: qa looks up "dev".
    const char* keyName;
};

// Deployment settings: hosts of the service instances.
constexpr Entry kEntries[] = {
    {"mocked", "http://mocked.devices.kelda.invalid", "mocked"},
    {"dev", "https://dev.devices.kelda.example", "dev"},
    {"it", "https://it.devices.kelda.example", "it"},
    {"qa", "https://qa.devices.kelda.example", "dev"},
    {"uat", "https://qa.devices.kelda.example", "dev"},
    {"prod", nullptr, "prod"},
};

orbis::URL baseURL(const Entry& entry) {
    if (!entry.baseURL) return kerrow::Environment::defaultBaseURL();
    std::optional<orbis::URL> url = orbis::URL::parse(entry.baseURL);
    if (!url) {
        std::fprintf(stderr, "VitrineCore: the built-in base URL of \"%s\" is not a URL\n", entry.name);
        std::abort();
    }
    return *url;
}

}  // namespace

std::vector<std::shared_ptr<const kerrow::Environment>> allEnvironments() {
    std::shared_ptr<const EnvironmentConfiguration> configuration;
    try {
        // When this throws, configuration stays null and the loop below gives each environment an
        // empty key.
        configuration = EnvironmentConfiguration::current();
    } catch (const std::exception& error) {
        // No usable key file: the environments have no keys and cannot sign.
        // The text names the file and the rule it breaks, never a key.
        logger().error(std::string("No HMAC keys, so no environment can sign its requests: ") + error.what());
    }
    std::vector<std::shared_ptr<const kerrow::Environment>> environments;
    for (const Entry& entry : kEntries) {
        environments.push_back(std::make_shared<const kerrow::Environment>(
            entry.name, baseURL(entry), configuration ? configuration->hmacValue(entry.keyName) : std::string()));
    }
    return environments;
}

void setBundleEnvironment() {
    const bedrock::Value* setting = orbis::Bundle::main().object("Environment");
    // A setting that is missing or not text leaves the current environment as it was, and so does
    // a name that matches no entry.
    if (!setting || !setting->asText()) return;
    for (auto& environment : allEnvironments()) {
        if (environment->name() == *setting->asText()) {
            kerrow::Environment::setCurrent(std::move(environment));
            return;
        }
    }
}

}  // namespace vitrinecore
