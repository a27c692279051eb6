#pragma once
// The shapes of text that once made the secret scan read what it had read
// again, each at any length: the tests count the scan's steps on them, the
// benchmark times them (bench/logging_bench.cpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace chronicle::hostile_shapes {

// Text that repeats `unit` (after `head`) up to exactly `size` bytes.
// Whole units only: a unit cut short at the end may be a value hidden at
// one size and not at the next, and a text that changed is scanned again.
inline std::string repeated(std::size_t size, std::string_view unit, std::string_view head = {}) {
    std::string text(head);
    while (text.size() + unit.size() <= size) text += unit;
    return text;
}

// `text` as a JSON string's content.
inline std::string jsonEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A secret under a name, re-escaped into a string under a secret name again
// and again: the quotes of the innermost carry 2^depth - 1 backslashes.
inline std::string reescaped(std::size_t size) {
    std::string text = R"({"token":"Zq7Wx9Lm2Np4"})";
    while (text.size() < size) text = R"({"token":")" + jsonEscaped(text) + R"("})";
    text.resize(size);
    return text;
}

// Names of `unit` repeated to 1,008 bytes, then `tail`, nine in turn, each
// after `before` and given a value ("=x "), to `size`.
inline std::string longNames(std::size_t size, std::string_view unit, std::string_view tail,
                             std::string_view before = {}) {
    std::string text;
    for (char turn = 'A'; text.size() < size; turn = turn == 'I' ? 'A' : static_cast<char>(turn + 1)) {
        const std::string name =
            std::string(before) + repeated(1008 - tail.size() - 1, unit) + turn + std::string(tail);
        if (text.size() + name.size() + 3 > size) break;
        text += name + "=x ";
    }
    return text;
}

// A container under a name quoted at a great depth, holding one run of backslashes.
inline std::string deepContainer(std::size_t size) {
    const std::string escapes(size / 8, '\\');
    return repeated(size, "\\", escapes + "\"token" + escapes + "\":[");
}

// Each shape a scanner meets, at any length.
struct HostileShape {
    const char* name;
    std::string (*make)(std::size_t size);
};
inline const HostileShape kHostileShapes[] = {
    {"backslashes", [](std::size_t n) { return repeated(n, "\\"); }},
    {"backslashes after a secret name", [](std::size_t n) { return repeated(n, "\\", "password=\""); }},
    {"re-escaped JSON under a secret name", reescaped},
    {"escaped members", [](std::size_t n) { return repeated(n, R"({\"token\":\")"); }},
    {"container at depth", deepContainer},
    {"\\u runs", [](std::size_t n) { return repeated(n, "\\u"); }},
    {"\\u0074 runs", [](std::size_t n) { return repeated(n, "\\u0074"); }},
    {"deep \\u0074 runs", [](std::size_t n) { return repeated(n, "\\\\\\\\\\\\\\u0074"); }},
    {"% runs", [](std::size_t n) { return repeated(n, "%"); }},
    {"%25 runs", [](std::size_t n) { return repeated(n, "25", "%"); }},
    {"encoded names", [](std::size_t n) { return repeated(n, "pass%77ord%3D"); }},
    {"quotes", [](std::size_t n) { return repeated(n, "\""); }},
    {"escaped quotes", [](std::size_t n) { return repeated(n, "\\\""); }},
    {"quoted secret names", [](std::size_t n) { return repeated(n, R"("token":")"); }},
    {"single quotes", [](std::size_t n) { return repeated(n, "'token': '"); }},
    {"= runs", [](std::size_t n) { return repeated(n, "="); }},
    {"& runs", [](std::size_t n) { return repeated(n, "&"); }},
    {": runs", [](std::size_t n) { return repeated(n, ":"); }},
    {"secret names and =", [](std::size_t n) { return repeated(n, "token="); }},
    {"secret names and :", [](std::size_t n) { return repeated(n, "pin: "); }},
    {"addresses", [](std::size_t n) { return repeated(n, "a://b:"); }},
    {"names", [](std::size_t n) { return repeated(n, "tokentoken"); }},
    {"<key> runs", [](std::size_t n) { return repeated(n, "<key>"); }},
    {"property-list secrets", [](std::size_t n) { return repeated(n, "<key>pin</key>\\n<string>"); }},
    {"elements", [](std::size_t n) { return repeated(n, "<password>"); }},
    {"closing tags", [](std::size_t n) { return repeated(n, "</password>"); }},
    {"-----BEGIN runs", [](std::size_t n) { return repeated(n, "-----BEGIN "); }},
    {"private-key headers", [](std::size_t n) { return repeated(n, "-----BEGIN PRIVATE KEY-----\n"); }},
    {"bearer runs", [](std::size_t n) { return repeated(n, "Bearer "); }},
    {"web token parts", [](std::size_t n) { return repeated(n, "eyJhbGciOi."); }},
    {"open brackets", [](std::size_t n) { return repeated(n, "[{", "token="); }},
    {"open brackets in fields in strings", [](std::size_t n) { return repeated(n, R"("token=[a",)"); }},
    {"open brackets in fields in single quotes", [](std::size_t n) { return repeated(n, "'x token=[a' "); }},
    {"arrays in fields ended by an escaped tab", [](std::size_t n) { return repeated(n, R"(psk=[\t)", "\""); }},
    {"redacted marks", [](std::size_t n) { return repeated(n, "…<redacted, "); }},
    // values kept, on one line
    {"PWD paths", [](std::size_t n) { return repeated(n, "PWD: /a "); }},
    {"OLDPWD paths", [](std::size_t n) { return repeated(n, "OLDPWD: /a "); }},
    {"pwd paths", [](std::size_t n) { return repeated(n, "pwd: /a "); }},
    {"PWD= paths", [](std::size_t n) { return repeated(n, "PWD=/a "); }},
    {"kept sentences", [](std::size_t n) { return repeated(n, "HMAC: the key is empty "); }},
    {"kept algorithm sentences", [](std::size_t n) { return repeated(n, "Signature: HMAC-SHA256 failed "); }},
    {"kept states", [](std::size_t n) { return repeated(n, "PIN: wrong, 2 tries left; "); }},
    // kept at every size: it ends in a whole word
    {"long states", [](std::size_t n) { return repeated(n, "not ", "pin: no "); }},
    {"absent values", [](std::size_t n) { return repeated(n, "token: none "); }},
    {"absent JSON values", [](std::size_t n) { return repeated(n, R"("token":"none",)"); }},
    {"credentials in a sentence", [](std::size_t n) { return repeated(n, "a/Zq7Wx9", "token: expired "); }},
    {"words in a sentence", [](std::size_t n) { return repeated(n, "a/", "token: expired "); }},
    {"supplicant quotes", [](std::size_t n) { return repeated(n, R"(SET_NETWORK 0 psk \"x")"); }},
    {"supplicant quotes after two backslashes",
     [](std::size_t n) { return repeated(n, R"(SET_NETWORK 0 psk \\"x\")"); }},
    {"quoted words of a header", [](std::size_t n) { return repeated(n, "password: a \""); }},
    // values that run to their shape's end, whatever is inside them
    {"marks in a header value", [](std::size_t n) { return repeated(n, "a\"b\\c\td'", "password: "); }},
    {"header values with marks", [](std::size_t n) { return repeated(n, "password: a\"b\\c\td' "); }},
    {"long kept statement", [](std::size_t n) { return repeated(n, "set; not. ", "password: "); }},
    {"kept statements with marks", [](std::size_t n) { return repeated(n, "PIN: wrong; set. "); }},
    {"cut notes in a value", [](std::size_t n) { return repeated(n, "…<cut, ", "password: "); }},
    {"cut notes as values", [](std::size_t n) { return repeated(n, "password=…<cut, 1 bytes>"); }},
    {"cut notes in strings", [](std::size_t n) { return repeated(n, R"("token":"…<cut, 2 bytes>",)"); }},
    {"headers in JSON strings", [](std::size_t n) { return repeated(n, R"({"msg":"token: expired"},)"); }},
    {"headers in escaped strings", [](std::size_t n) { return repeated(n, R"(\"PIN: wrong, 2 tries left\",)"); }},
    {"headers in open strings", [](std::size_t n) { return repeated(n, R"("token: expired )"); }},
    {"line breaks in a string", [](std::size_t n) { return repeated(n, R"(token: expired\n)", "\""); }},
    {"fields begun in values in strings", [](std::size_t n) { return repeated(n, R"("'pwd'=[:sig=]]",)", "{"); }},
    // arrays under a secret's name whose strings close on their line
    {"arrays of single-quoted members in strings", [](std::size_t n) { return repeated(n, R"("{'pwd': [x",)", "{"); }},
    {"arrays of single-quoted fields in strings", [](std::size_t n) { return repeated(n, R"("'pwd'=[x",)", "{"); }},
    {"fields of arrays of single-quoted strings", [](std::size_t n) { return repeated(n, "pwd=['x', "); }},
    {"a plural's objects", [](std::size_t n) { return repeated(n, "{'a': 1}, ", "{'tokens': ["); }},
    {"a plural's objects after an arrow", [](std::size_t n) { return repeated(n, "{'a': 1}, ", "tokens => ["); }},
    {"a plural's objects in a string",
     [](std::size_t n) { return repeated(n, R"({\"a\": 1}, )", R"({"a":"{\"tokens\": [)") + R"("})"; }},
    {"a name of many parts", [](std::size_t n) { return repeated(n - 2, "P_A_S_S_W_O_R_D_") + "=x"; }},
    // names just short of the length taken for a secret's, nine in turn, so
    // that no name the scan keeps from those before saves their judging
    {"long names of short words", [](std::size_t n) { return longNames(n, "Key", ""); }},
    {"long names of short parts", [](std::size_t n) { return longNames(n, "key_", ""); }},
    {"long secret names of short words", [](std::size_t n) { return longNames(n, "Key", "ApiKey"); }},
    {"long secret names of short parts", [](std::size_t n) { return longNames(n, "key_", "_api_key"); }},
    // ... each after a line break escaped in a string, or a string deeper:
    // there the name is judged twice, the slowest shape
    {"long secret names after escaped line breaks", [](std::size_t n) { return longNames(n, "Key", "ApiKey", "\\n"); }},
    {"long secret names after line breaks escaped a string deeper",
     [](std::size_t n) { return longNames(n, "Key", "ApiKey", "\\\\n"); }},
    // shapes begun in one word of a kept sentence, each read by its reader, and in a value hidden
    {"tags of a secret's name in one word of a kept sentence",
     [](std::size_t n) { return repeated(n, "<password>a</password>", "token: invalid "); }},
    {"property list keys in one word of a kept sentence",
     [](std::size_t n) { return repeated(n, "<key>pin</key><string>a</string>", "token: invalid "); }},
    {"tags of a secret's name in a hidden value",
     [](std::size_t n) { return repeated(n, "<password>a</password>", "token=abc"); }},
    // what a hidden value takes past its end, read on in turn
    {"keys each taking the next past a hidden value",
     [](std::size_t n) { return repeated(n, "<key>otp</key>\n", "token: "); }},
    {"members over lines in a hidden value",
     [](std::size_t n) { return repeated(n, "\"password\"\n\n:\n", "token: {"); }},
    {"quoted names over lines in a kept sentence",
     [](std::size_t n) { return repeated(n, "{\"DB_PASSWORD\"\r \n ", "Cookie: no "); }},
};

}  // namespace chronicle::hostile_shapes
