/*
 * Pairs a platform with its software version, as text for display and as a keyed container for
 * coding.
 */
#include "Kerrow/OSInfo.hpp"

namespace kerrow {

std::string OSInfo::description() const {
    return "Platform: " + rawValue(type) + ", Version: " + version.description();
}

OSInfo OSInfo::decode(bedrock::Decoder& decoder) {
    auto container = decoder.container();
    OSInfo info;
    // The platform type is stored under "name", so encode must use the same key.
    info.type = container.decode<PlatformType>("name");
    info.version = container.decode<SoftwareVersion>("version");
    return info;
}

void OSInfo::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("name", type);
    container.encode("version", version);
}

}  // namespace kerrow
