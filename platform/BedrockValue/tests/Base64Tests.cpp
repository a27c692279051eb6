#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BedrockValue/Base64.hpp"

namespace {

std::optional<std::string> decoded(std::string_view text) {
    auto data = bedrock::base64::decode(text);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

}  // namespace

TEST(Base64Tests, StandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> pairs[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : pairs) {
        EXPECT_EQ(bedrock::base64::encode(bytes), text);
        EXPECT_EQ(bedrock::base64::encode(bedrock::Data(bytes.begin(), bytes.end())), text);
        EXPECT_EQ(decoded(text), bytes) << text;
    }
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zg=a", "Zm 9", "Zm9v\n", "=Zm9", "-_8=", "Zm9v===="})
        EXPECT_EQ(decoded(bad), std::nullopt) << bad;
}

TEST(Base64Tests, URLAlphabetWithoutPadding) {
    const std::pair<std::string, std::string> pairs[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"},
    };
    for (const auto& [bytes, text] : pairs) {
        EXPECT_EQ(bedrock::base64::encodeURL(bytes), text);
        EXPECT_EQ(bedrock::base64::decodeURL(text), bytes) << text;
    }
    // Padding, the standard alphabet, a lone character and stray low bits.
    for (const char* bad : {"Zg==", "+/8", "Z", "Zh", "Zm9", "Zm.v"})
        EXPECT_EQ(bedrock::base64::decodeURL(bad), std::nullopt) << bad;
}

TEST(Base64Tests, EveryByteAndEveryDigit) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    // Every 6-bit value turns up, so the whole alphabet is read and written.
    const std::string text = bedrock::base64::encode(bytes);
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
    EXPECT_EQ(decoded(text), bytes);
    for (std::size_t length = 0; length <= 4; ++length) {
        const std::string part = bytes.substr(250, length);
        EXPECT_EQ(decoded(bedrock::base64::encode(part)), part) << length;
        EXPECT_EQ(bedrock::base64::decodeURL(bedrock::base64::encodeURL(part)), part) << length;
    }
    EXPECT_EQ(bedrock::base64::decodeURL(bedrock::base64::encodeURL(bytes)), bytes);
}

TEST(Base64Tests, CharactersBesideTheAlphabet) {
    // The neighbours of each range of digits, a NUL and bytes above ASCII.
    for (const char* bad : {"Zm9@", "Zm9[", "Zm9`", "Zm9{", "Zm9.", "Zm9:", "Zm9,", "Zm9\x80", "Zm9\xff"}) {
        EXPECT_EQ(decoded(bad), std::nullopt) << bad;
        EXPECT_EQ(bedrock::base64::decodeURL(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(decoded(std::string_view("Zm9\0", 4)), std::nullopt);
    // The padded form ignores bits left over beside its padding; the URL form refuses them.
    EXPECT_EQ(decoded("Zh=="), "f");
    EXPECT_EQ(decoded("Zm9="), "fo");
}
