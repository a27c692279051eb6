#pragma once
// The gzip codec over zlib: GZipArchiver makes one complete gzip member of its
// bytes, GZipUnarchiver reads one back. Both are pure values; any thread may
// use them, and every call owns its zlib stream and buffers.
//
//   bedrock::Data zipped = fetchwell::GZipArchiver(bytes).zip();
//   bedrock::Data plain = fetchwell::GZipUnarchiver(zipped).unzip();
//
// Bytes that already start with the gzip magic (1F 8B) are not zipped again,
// and bytes without it are "unzipped" to themselves. Failures throw GZipError.
// Inputs and outputs of any size are fed to zlib in windows of at most
// kGZipStreamWindow bytes, since its counts are 32-bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Bedrock/EnumError.hpp"
#include "BedrockValue/Value.hpp"

namespace fetchwell {

// A zlib compression level. Any raw value is accepted here; zlib refuses the
// ones it does not know when zipping (GZipError::stream).
struct GZipCompression {
    std::int32_t value;

    constexpr explicit GZipCompression(std::int32_t rawValue) : value(rawValue) {}
    constexpr std::int32_t rawValue() const { return value; }

    static constexpr GZipCompression none() { return GZipCompression(0); }
    static constexpr GZipCompression bestSpeed() { return GZipCompression(1); }
    static constexpr GZipCompression bestCompression() { return GZipCompression(9); }
    // zlib's default level.
    static constexpr GZipCompression default_() { return GZipCompression(-1); }

    friend bool operator==(const GZipCompression&, const GZipCompression&) = default;
};

// ---------------------------------------------------------------------------

enum class GZipErrorCase { stream, data, memory, buffer, version, unknown };

struct GZipErrorPayload {
    std::string text;  // zlib's message, or "unknown gzip error"
    int code = 0;      // unknown: the zlib status

    friend bool operator==(const GZipErrorPayload&, const GZipErrorPayload&) = default;
};

// A failure of zlib, by its status. The error code is the case's position.
class GZipError final : public bedrock::EnumError<GZipErrorCase, GZipErrorPayload> {
public:
    using EnumError::EnumError;

    static GZipError stream(std::string text) { return GZipError(Case::stream, {std::move(text), 0}); }
    static GZipError data(std::string text) { return GZipError(Case::data, {std::move(text), 0}); }
    static GZipError memory(std::string text) { return GZipError(Case::memory, {std::move(text), 0}); }
    static GZipError buffer(std::string text) { return GZipError(Case::buffer, {std::move(text), 0}); }
    static GZipError version(std::string text) { return GZipError(Case::version, {std::move(text), 0}); }
    static GZipError unknown(std::string text, int code) { return GZipError(Case::unknown, {std::move(text), code}); }

    const std::string& text() const { return payload().text; }
    int code() const { return payload().code; }

    std::string message() const override;
};

// ---------------------------------------------------------------------------

struct GZipArchiver {
    bedrock::Data uncompressedData;

    explicit GZipArchiver(bedrock::Data data) : uncompressedData(std::move(data)) {}

    // One gzip member of uncompressedData; the bytes themselves when they are
    // empty or already start with the gzip magic. Throws GZipError.
    bedrock::Data zip(GZipCompression compression = GZipCompression::default_()) const;
};

struct GZipUnarchiver {
    bedrock::Data compressedData;

    explicit GZipUnarchiver(bedrock::Data data) : compressedData(std::move(data)) {}

    // The bytes of the gzip member in compressedData; the bytes themselves
    // when they do not start with the gzip magic. Throws GZipError.
    bedrock::Data unzip() const;
};

// The largest count handed to zlib in one call (its counts are 32-bit).
inline constexpr std::size_t kGZipStreamWindow = std::size_t{1} << 30;

namespace detail {

// The error of a zlib status; `zlibMessage` is the stream's msg (may be null).
GZipError gzipError(int status, const char* zlibMessage);

// The codec with the window size as a parameter, so tests can drive the
// windowing with small inputs.
bedrock::Data gzipCompress(const bedrock::Data& input, GZipCompression compression, std::size_t window);
bedrock::Data gzipDecompress(const bedrock::Data& input, std::size_t window);

}  // namespace detail

}  // namespace fetchwell
