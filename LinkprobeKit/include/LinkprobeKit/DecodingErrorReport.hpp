#pragma once
// One debug entry "Decoding Error" on the library's logger with the kind of
// a decoding failure and its details broken out into user-info fields
// ("error type", and "type", "codingKey" or "context"). Never throws.

namespace bedrock {
class DecodingError;
}

namespace linkprobekit {

void printDetailedDescription(const bedrock::DecodingError& error);

}  // namespace linkprobekit
