#pragma once
// Random (version 4) UUIDs, the one generator for every library.

#include <string>

namespace orbis {

// 36 characters of upper-case hex with hyphens ("1B4E28BA-2FA1-41D2-883F-
// 0016D3CCA427"): 122 bits from the system's random source (getrandom) for
// every UUID. Throws std::system_error when the system gives no random bytes.
std::string makeUUIDString();

}  // namespace orbis
