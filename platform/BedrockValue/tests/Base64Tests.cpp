#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Bedrock/Base64.hpp"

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
