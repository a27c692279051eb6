#pragma once
// The gzip content encoder: a body request that declares
// `using contentEncoder = fetchwell::HTTPGzipContentEncoder;` sends its body
// gzip-compressed at zlib's default level, with "Content-Encoding: gzip".
// An empty body stays empty (the header is still set).

#include <utility>

#include "BedrockValue/Value.hpp"
#include "Fetchwell/GZip.hpp"
#include "Fetchwell/HTTPContentEncoder.hpp"

namespace fetchwell {

struct HTTPGzipContentEncoder {
    bedrock::Data originalData;

    explicit HTTPGzipContentEncoder(bedrock::Data originalData) : originalData(std::move(originalData)) {}

    HTTPContentEncodingType encodingType() const { return HTTPContentEncodingType::gzip(); }
    // Throws GZipError.
    bedrock::Data encodedData() const { return GZipArchiver(originalData).zip(GZipCompression::default_()); }
    bedrock::Data asData() const { return encodedData(); }
};

static_assert(HTTPContentEncoder<HTTPGzipContentEncoder>);

}  // namespace fetchwell
