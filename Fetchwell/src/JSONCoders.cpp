#include "Fetchwell/JSONCoders.hpp"

namespace fetchwell {

const bedrock::JSONEncoder& jsonEncoder() {
    static const bedrock::JSONEncoder* encoder = new bedrock::JSONEncoder();
    return *encoder;
}

const bedrock::JSONDecoder& jsonDecoder() {
    static const bedrock::JSONDecoder* decoder = new bedrock::JSONDecoder();
    return *decoder;
}

}  // namespace fetchwell
