/*
 * Describes which devices something applies to: all of them, a list of model identifiers, or one
 * interface idiom. The payload's active alternative goes with the kind, and matching, text output
 * and encoding each switch on that kind. Encoding writes a single key named after the case, and
 * decoding tries those keys in turn.
 */
#include "Vitrine/Models/DeviceDescriptor.hpp"

#include <algorithm>

namespace vitrine {

std::optional<UserInterfaceIdiom> DeviceDescriptor::idiom() const {
    if (auto* idiom = std::get_if<1>(&payload_)) return *idiom;
    return std::nullopt;
}

// Only the argument relevant to the kind is examined. Model comparison is exact and
// case-sensitive, so an empty identifier list matches nothing.
bool DeviceDescriptor::matches(std::string_view model, UserInterfaceIdiom idiom) const {
    switch (kind()) {
        case Kind::all:
            return true;
        case Kind::modelIdentifiers: {
            const auto& list = *identifiers();
            return std::find(list.begin(), list.end(), model) != list.end();
        }
        case Kind::userInterfaceIdiom:
            return std::get<1>(payload_) == idiom;
    }
    return false;
}

std::string DeviceDescriptor::description() const {
    switch (kind()) {
        case Kind::all:
            return "All";
        case Kind::modelIdentifiers: {
            std::string text = "Model Indentifiers: [";
            bool first = true;
            for (const std::string& identifier : *identifiers()) {
                if (!first) text += ", ";
                first = false;
                text += "\"" + identifier + "\"";
            }
            return text + "]";
        }
        case Kind::userInterfaceIdiom:
            return "UserInterfaceIdiom: " + vitrine::description(std::get<1>(payload_));
    }
    return {};
}

DeviceDescriptor DeviceDescriptor::decode(bedrock::Decoder& decoder) {
    // The first key that decodes wins, in the order All, ModelIdentifiers, UserInterfaceIdiom. A
    // DecodingError from the first two only means trying the next form.
    auto c = decoder.container();
    try {
        c.decode<bool>("All");
        return all();
    } catch (const bedrock::DecodingError&) {
    }
    try {
        return modelIdentifiers(c.decode<std::vector<std::string>>("ModelIdentifiers"));
    } catch (const bedrock::DecodingError&) {
    }
    std::optional<std::string> word;
    try {
        word = c.decode<std::string>("UserInterfaceIdiom");
    } catch (const bedrock::DecodingError&) {
    }
    // The idiom may be stored as a word or as a number. A string that names no known idiom is an
    // error at once and is not retried as a number.
    if (word) {
        if (auto idiom = vitrine::userInterfaceIdiom(*word)) return userInterfaceIdiom(*idiom);
        throw bedrock::DecodingError::dataCorrupted({decoder.codingPath(), "No valid enum values were found."});
    }
    // Reads the numeric form that encode writes. This last attempt is not caught, so input that
    // fits no form reaches the caller as its error.
    return userInterfaceIdiom(static_cast<UserInterfaceIdiom>(c.decode<std::int64_t>("UserInterfaceIdiom")));
}

void DeviceDescriptor::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    switch (kind()) {
        case Kind::all:
            c.encode("All", true);
            break;
        case Kind::modelIdentifiers:
            c.encode("ModelIdentifiers", *identifiers());
            break;
        case Kind::userInterfaceIdiom:
            c.encode("UserInterfaceIdiom", rawValue(std::get<1>(payload_)));
            break;
    }
}

}  // namespace vitrine
