#pragma once
// An operating system and its version. JSON: {"name": <PlatformType raw
// value>, "version": <SoftwareVersion text>}, both keys required.

#include <string>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "Kerrow/Platform.hpp"
#include "Kerrow/SoftwareVersion.hpp"

namespace kerrow {

struct OSInfo : JSONCodable<OSInfo> {
    PlatformType type = PlatformType::unknown;
    SoftwareVersion version;

    OSInfo() = default;
    OSInfo(PlatformType type, SoftwareVersion version) : type(type), version(std::move(version)) {}

    // "Platform: Orbis, Version: 12.1.0"
    std::string description() const;

    static OSInfo decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const OSInfo& a, const OSInfo& b) { return a.type == b.type && a.version == b.version; }
};

}  // namespace kerrow
