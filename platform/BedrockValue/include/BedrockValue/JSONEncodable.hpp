#pragma once
// Types encoded as JSON adopt JSONEncodable<T> (CRTP) next to their
// `void encode(Encoder&) const`, which gives them
//
//   Data asData() const                         // throws EncodingError
//   std::string jsonString(bool makePretty) const  // never fails: empty text on error
//
// The encoder used is T::encoder(): by default the process-wide
// JSONEncoder::shared() (default settings); a type declares
// `static const bedrock::JSONEncoder& encoder()` to use another one.

#include <concepts>
#include <string>

#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/JSONEncoder.hpp"

namespace bedrock {

template <class T>
class JSONEncodable {
public:
    static const JSONEncoder& encoder() { return JSONEncoder::shared(); }

    Data asData() const { return T::encoder().encode(self()); }

    // With makePretty the text is indented whatever the encoder's setting.
    std::string jsonString(bool makePretty) const noexcept {
        try {
            const JSONEncoder& base = T::encoder();
            if (!makePretty || base.outputFormatting.prettyPrinted) return base.encodeToString(self());
            JSONEncoder pretty = base;
            pretty.outputFormatting.prettyPrinted = true;
            return pretty.encodeToString(self());
        } catch (...) {
            return {};
        }
    }

    friend constexpr bool operator==(const JSONEncodable&, const JSONEncodable&) { return true; }

private:
    const T& self() const { return static_cast<const T&>(*this); }
};

// What generic code asks of a JSON-encodable type.
template <class T>
concept JSONEncodableType = Encodable<T> && DataRepresentable<T> && requires {
    { T::encoder() } -> std::convertible_to<const JSONEncoder&>;
};

}  // namespace bedrock
