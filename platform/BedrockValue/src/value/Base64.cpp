/*
 * Converts bytes to and from Base64 text, in the padded standard form and in an unpadded form with
 * "-" and "_" in place of "+" and "/". The encoders share one loop that turns three bytes into
 * four digits, and the decoders share one reader of padded text. The unpadded form only rewrites
 * text around that core, so a change to the core affects both. Malformed text gives nullopt, not
 * an exception.
 */
#include "BedrockValue/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bedrock::base64 {
namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotADigit = 0xFF;

// Each character's value in the standard alphabet, kNotADigit for the others.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotADigit);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kDigits[i])] = i;
    return values;
}();

std::uint8_t valueOf(char c) {
    return kValues[static_cast<unsigned char>(c)];
}

// Bytes missing from the last group count as zero and their digits become padding: the single byte
// 0x4D gives the group 0x4D0000, digits 19 and 16, and so "TQ==". No bytes give empty text.
std::string encodeBytes(const unsigned char* bytes, std::size_t count) {
    std::string text;
    text.reserve(4 * ((count + 2) / 3));
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        text += kDigits[group >> 18];
        text += kDigits[(group >> 12) & 63];
        text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        text += left > 2 ? kDigits[group & 63] : '=';
    }
    return text;
}

// Checked padded text to bytes. Bits left over beside the padding are
// dropped, not checked: the standard form has always accepted them.
std::optional<std::string> decodeStandard(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // At most two signs count as padding; a third stays among the digits and fails the check
    // below.
    if (padding == 1 && text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return valueOf(c) != kNotADigit; }))
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = i; j < i + 4; ++j) group = group << 6 | (j < digits.size() ? valueOf(text[j]) : 0);
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>((group >> 8) & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    // Padding was read as zero digits, so each sign left one surplus byte: "TQ==" yields three
    // bytes and keeps one.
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

// Re-encoding must reproduce the input, so "TR" is refused because its byte 0x4D encodes as "TQ";
// text that brings its own padding fails the same way.
std::optional<std::string> decodeURL(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string padded(text);
    for (char& c : padded) {
        if (c == '+' || c == '/') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    // The outer remainder adds nothing to a length already divisible by four; six characters get
    // two signs.
    padded.append((4 - padded.size() % 4) % 4, '=');
    std::optional<std::string> bytes = decodeStandard(padded);
    // Left-over bits must be zero, so every byte string has one encoding.
    if (!bytes || encodeURL(*bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace bedrock::base64
