/*
 * Reads and writes the reply to a first launch, an object with one LaunchTransition under a key
 * that both directions share.
 */
#include "FolianKit/FirstLaunchResponse.hpp"

namespace foliankit {

FirstLaunchResponse FirstLaunchResponse::decode(bedrock::Decoder& decoder) {
    auto container = decoder.container();
    return FirstLaunchResponse(container.decode<LaunchTransition>("transition"));
}

void FirstLaunchResponse::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("transition", transition);
}

}  // namespace foliankit
