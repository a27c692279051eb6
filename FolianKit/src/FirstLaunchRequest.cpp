/*
 * Reads and writes a first-launch request as a keyed object with one boolean, using the same key
 * in both directions.
 */
#include "FolianKit/FirstLaunchRequest.hpp"

namespace foliankit {

FirstLaunchRequest FirstLaunchRequest::decode(bedrock::Decoder& decoder) {
    auto container = decoder.container();
    return FirstLaunchRequest(container.decode<bool>("isFirstLaunch"));
}

void FirstLaunchRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("isFirstLaunch", isFirstLaunch);
}

}  // namespace foliankit
