#include "Vitrine/Utilities/Coding.hpp"

#include "Bedrock/Digest.hpp"
#include "BedrockValue/Coding.hpp"

namespace vitrine {

namespace {

// Dashes in the date, colons in the time and fractional seconds.
bedrock::ISO8601DateFormatter strategyFormatter() {
    return bedrock::ISO8601DateFormatter(true);
}

}  // namespace

const bedrock::ISO8601DateFormatter& iso8601DateFormatter() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& formatter = *new bedrock::ISO8601DateFormatter(true);
    return formatter;
}

const bedrock::JSONDecoder& sharedJSONDecoder() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const bedrock::JSONDecoder& decoder = *new bedrock::JSONDecoder([] {
        bedrock::JSONDecoder made;
        made.dateDecodingStrategy = bedrock::DateDecodingStrategy::custom([](bedrock::Decoder& decoder) {
            auto container = decoder.singleValueContainer();
            std::string text = container.decode<std::string>();
            if (auto date = strategyFormatter().date(text)) return *date;
            throw bedrock::DecodingError::dataCorrupted({container.codingPath(), "Invalid date: " + text});
        });
        return made;
    }());
    return decoder;
}

const bedrock::JSONEncoder& sharedJSONEncoder() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const bedrock::JSONEncoder& encoder = *new bedrock::JSONEncoder([] {
        bedrock::JSONEncoder made;
        made.dateEncodingStrategy =
            bedrock::DateEncodingStrategy::custom([](bedrock::Date date, bedrock::Encoder& encoder) {
                std::string text = strategyFormatter().string(date);
                if (text.empty())
                    throw bedrock::EncodingError::invalidValue(
                        "date", {encoder.codingPath(), "Date cannot be written as ISO 8601."});
                encoder.singleValueContainer().encode(text);
            });
        return made;
    }());
    return encoder;
}

bedrock::Data sha256(const bedrock::Data& data) {
    return bedrock::digest::sha256(data).get();
}

std::string hexString(const bedrock::Data& data) {
    return bedrock::digest::hex(sha256(data));
}

std::string decodingErrorDescription(const bedrock::DecodingError& error) {
    std::string description = error.localizedDescription();
    if (description.empty()) description = "No Description";
    return "Error Decoding:\nDescription: " + description + "\nReason: " + error.failureReason().value_or("No Reason") +
           "\nAnchor: " + error.helpAnchor().value_or("No Help Anchor") +
           "\nSuggestion: " + error.recoverySuggestion().value_or("No Recovery Suggestion");
}

}  // namespace vitrine
