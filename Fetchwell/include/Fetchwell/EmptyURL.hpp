#pragma once
// The URL "/", made once: the default base URL, and the URL of a request whose
// URL cannot be built (createURL() refuses it).

#include "Orbis/URL.hpp"

namespace fetchwell {

const orbis::URL& emptyURL();

}  // namespace fetchwell
