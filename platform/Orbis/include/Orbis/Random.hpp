#pragma once
// Bytes from the system's random source (getrandom), for salts, keys and
// identifiers.

#include <cstddef>

namespace orbis {

// Fills the buffer; throws std::system_error when the source fails.
void randomBytes(void* buffer, std::size_t length);

}  // namespace orbis
