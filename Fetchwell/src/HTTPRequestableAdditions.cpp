#include "Fetchwell/HTTPRequestableAdditions.hpp"

namespace fetchwell {

orbis::DispatchQueue mockBackgroundQueue() {
    static const orbis::DispatchQueue* queue = new orbis::DispatchQueue("com.kelda.fetchwell.mock");
    return *queue;
}

}  // namespace fetchwell
