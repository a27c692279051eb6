/*
 * Hands out one JSON decoder and one JSON encoder, each built on first use and never destroyed.
 */
#include "Kerrow/JSONCoding.hpp"

namespace kerrow {

const bedrock::JSONDecoder& sharedJSONDecoder() {
    static const auto* decoder = new bedrock::JSONDecoder();
    return *decoder;
}

const bedrock::JSONEncoder& sharedJSONEncoder() {
    static const auto* encoder = new bedrock::JSONEncoder();
    return *encoder;
}

}  // namespace kerrow
