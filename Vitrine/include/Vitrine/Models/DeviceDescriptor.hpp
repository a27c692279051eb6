#pragma once
// Which devices a catalog asset is for: every device, the devices whose
// model identifier is listed (exact, case-sensitive), or one interface idiom.
// Coded as a dictionary with one of "All" (a Boolean, whose value is not
// consulted), "ModelIdentifiers" (a list of texts) or "UserInterfaceIdiom" (a
// word or an integer raw value; written as the integer).

#include <string>
#include <variant>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"

namespace vitrine {

class DeviceDescriptor {
public:
    enum class Kind { modelIdentifiers, userInterfaceIdiom, all };

    static DeviceDescriptor modelIdentifiers(std::vector<std::string> identifiers) {
        return DeviceDescriptor(std::move(identifiers));
    }
    static DeviceDescriptor userInterfaceIdiom(UserInterfaceIdiom idiom) { return DeviceDescriptor(idiom); }
    static DeviceDescriptor all() { return DeviceDescriptor(std::monostate{}); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // The list of modelIdentifiers, else null.
    const std::vector<std::string>* identifiers() const { return std::get_if<0>(&payload_); }
    // The idiom of userInterfaceIdiom, else none.
    std::optional<UserInterfaceIdiom> idiom() const;

    // The device matches this descriptor.
    bool matches(std::string_view model, UserInterfaceIdiom idiom) const;

    // "All", "Model Indentifiers: [\"a\", \"b\"]", "UserInterfaceIdiom: Pad".
    std::string description() const;

    // "All", then "ModelIdentifiers", then "UserInterfaceIdiom" as a word,
    // then as an integer; the first reading that succeeds wins.
    static DeviceDescriptor decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

private:
    using Payload = std::variant<std::vector<std::string>, UserInterfaceIdiom, std::monostate>;
    explicit DeviceDescriptor(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

}  // namespace vitrine
