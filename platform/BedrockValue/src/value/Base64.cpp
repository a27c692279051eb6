#include "Bedrock/Base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace bedrock::base64 {
namespace {

bool isStandardDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string encodeBytes(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return {};
    std::string text(4 * ((count + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.resize(static_cast<std::size_t>(std::max(written, 0)));
    return text;
}

// Checked padded text to bytes; OpenSSL would skip whitespace and read
// padding as zero bits, so the text is checked first and the padding
// bytes dropped after.
std::optional<std::string> decodeStandard(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (padding == 1 && text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isStandardDigit))
        return std::nullopt;
    if (text.empty()) return std::string();
    std::string bytes(text.size() / 4 * 3, '\0');
    int count = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (count < 0 || static_cast<std::size_t>(count) != bytes.size()) return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace

std::string encode(std::string_view bytes) {
    return encodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string encode(const Data& data) {
    return encodeBytes(data.data(), data.size());
}

std::optional<Data> decode(std::string_view text) {
    std::optional<std::string> bytes = decodeStandard(text);
    if (!bytes) return std::nullopt;
    return Data(bytes->begin(), bytes->end());
}

std::string encodeURL(std::string_view bytes) {
    std::string text = encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::optional<std::string> decodeURL(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string padded(text);
    for (char& c : padded) {
        if (c == '+' || c == '/') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    padded.append((4 - padded.size() % 4) % 4, '=');
    std::optional<std::string> bytes = decodeStandard(padded);
    // Left-over bits must be zero, so every byte string has one encoding.
    if (!bytes || encodeURL(*bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace bedrock::base64
