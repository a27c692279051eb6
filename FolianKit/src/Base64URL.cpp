/*
 * Turns bytes into unpadded base64url text and back, six bits per character. Both directions
 * derive from kAlphabet, the decoder through a reverse table built from it at compile time.
 */
#include "Base64URL.hpp"

#include <array>
#include <cstdint>

namespace foliankit::detail {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> makeReverse() {
    std::array<std::int8_t, 256> table{};
    // Zero cannot mark a missing character, because it is the value of 'A'.
    for (auto& entry : table) entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kReverse = makeReverse();

}  // namespace

std::string base64URLEncode(std::string_view bytes) {
    std::string text;
    // Exact length, rounded up: 1 byte gives 6 / 3 = 2 characters, 2 bytes give 10 / 3 = 3.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    // The missing low bits are zero: the single byte "M" (77) gives 19 and 16, so "TQ".
    if (rest == 1) {
        std::uint32_t group = byte(i) << 16;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
    } else if (rest == 2) {
        std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
    }
    return text;
}

std::optional<std::string> base64URLDecode(std::string_view text) {
    // One character beyond a full group holds only six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        std::int8_t value = kReverse[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Old bits are never cleared; they shift out of the unsigned buffer, and the masks below
        // ignore them.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Left-over bits must be zero, so every byte string has one encoding.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    // "TQ" gets here with four zero bits left, while "TR" leaves 0001 and is refused.
    return bytes;
}

}  // namespace foliankit::detail
