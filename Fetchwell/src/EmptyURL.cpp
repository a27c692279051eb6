#include "Fetchwell/EmptyURL.hpp"

namespace fetchwell {

const orbis::URL& emptyURL() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::URL& empty = *new orbis::URL(*orbis::URL::parse("/"));
    return empty;
}

}  // namespace fetchwell
