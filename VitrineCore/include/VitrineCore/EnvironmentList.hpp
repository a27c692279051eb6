#pragma once
// The six server environments of the device-management service, and the
// start-up step that makes one of them current from the bundle setting
// "Environment".
//
//   name     base URL                                  HMAC key (EnvironmentConfiguration)
//   mocked   http://mocked.devices.kelda.invalid       "mocked"
//   dev      https://dev.devices.kelda.example         "dev"
//   it       https://it.devices.kelda.example          "it"
//   qa       https://qa.devices.kelda.example          "dev"
//   uat      https://qa.devices.kelda.example          "dev"
//   prod     kerrow::Environment::defaultBaseURL()      "prod"
//
// The placeholder host of "mocked" reaches no server. Key texts come from
// the configuration file, never from the program; without a usable file
// every environment has an empty key, and signing with it fails.

#include <memory>
#include <vector>

#include "Kerrow/Environment.hpp"

namespace vitrinecore {

// Built afresh at each call, in the order above: equal contents, distinct objects.
std::vector<std::shared_ptr<const kerrow::Environment>> allEnvironments();

// Makes current the environment whose name equals the main bundle's
// "Environment" text exactly. A missing information dictionary, a missing
// or non-text setting, or a name that matches none leaves the current
// environment as it was. Logs and throws nothing.
void setBundleEnvironment();

}  // namespace vitrinecore
