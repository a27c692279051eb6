#include "Fetchwell/EmptyURL.hpp"

namespace fetchwell {

const orbis::URL& emptyURL() {
    static const orbis::URL empty = *orbis::URL::parse("/");
    return empty;
}

}  // namespace fetchwell
