// The log's secret scanner over arbitrary text, with a secret planted in one
// of its shapes between two halves of the input. It must never crash, a
// second pass must change nothing, and the planted secret never comes out
// whole (unless the input itself holds it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Chronicle/Redaction.hpp"

namespace {

constexpr std::string_view kSecret = "Zq7Wx9Lm2Np4Rt6Y";

std::string planted(unsigned shape) {
    const std::string s(kSecret);
    switch (shape % 27) {
        case 0:
            return "password=" + s;
        case 1:
            return R"({"token":")" + s + R"("})";
        case 2:
            return "Authorization: Bearer " + s;
        case 3:
            return "X-Upload-Digest: " + s;
        case 4:
            return "https://ann:" + s + "@h.example/v.mp4";
        case 5:
            return "{'password': '" + s + "'}";
        case 6:
            return R"({"tokens":[")" + s + R"("]})";
        case 7:
            return "Bearer " + s;
        case 8:
            return R"({"a":"{\"api_key\":\")" + s + R"(\"}"})";
        case 9:
            return "access_token=" + s + "&page=2";
        case 10:
            return "login failed, password: " + s;
        case 11:
            return R"({"secret" : {"value":")" + s + R"("}})";
        case 12:
            return R"(Authorization: Digest username="ann", response=")" + s + R"(")";
        case 13:
            return ":password => '" + s + "'";
        case 14:
            return "user[password]=" + s;
        case 15:
            return "next=%2Fcb%3Fpass%77ord%3D" + s + "%26n%3D1";
        case 16:
            return R"({"pass\u0077ord":")" + s + R"("})";
        case 17:
            return "<password>" + s + "</password>";
        case 18:
            return "<key>PSK</key>\n\t<string>" + s + "</string>";
        case 19:
            return "https://cdn.example/v.mp4?Expires=1700000000&Signature=" + s;
        case 20:
            return R"({"PassWord":")" + s + R"(","wep_key0":")" + s + R"("})";
        case 21:
            return "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ." + s;
        case 22:
            return "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE" + s + "\n-----END EC PRIVATE KEY-----";
        case 23:
            return "Cookie: sid=" + s + "; theme=\"dark\"";
        case 24:
            return "GET /login?password=it's%20(" + s + ")%20ok!&page=2";
        case 25:
            return "rtsp://kiosk:'" + s + "@10.0.0.2/live";
        default:
            return "https://cdn.example/v.webm?auth=" + s;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string once = chronicle::redactingSecrets(input);
    if (chronicle::redactingSecrets(once) != once) std::abort();

    if (size < 2) return 0;
    const std::size_t cut = 2 + (size - 2) * data[1] / 256;
    const std::string text = input.substr(2, cut - 2) + "\n" + planted(data[0]) + "\n" + input.substr(cut);
    const std::string shown = chronicle::redactingSecrets(text);
    if (chronicle::redactingSecrets(shown) != shown) std::abort();
    if (input.find(kSecret) == std::string::npos && shown.find(kSecret) != std::string::npos) std::abort();
    return 0;
}
