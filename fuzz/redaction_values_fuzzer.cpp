// The log's secret scanner with a secret planted inside a value, in each shape
// the scan knows, behind fuzzed bytes holding every character that does not
// end that shape (a header's value has no line break, a JSON string's bytes
// are escaped at its depth, an element's have no "<", a form field's no "&",
// "#" or blank, ...): raw, or written by the program's own encoders (a query
// value, a URL's user part). A value ends only where its shape ends, so
// whatever the bytes, the secret never comes out whole (unless the bytes hold
// it), and a second pass changes nothing. With the first byte's top bit set,
// the text is one the logger cut: it ends in the cut note, and the secret (or
// its first 6 to 16 characters) runs to the cut; none of it may show.
//
// Input: <shape> <variant> <before>[\0<after>[\0<lead>[\0<tail>]]]
//   shape:   the low six bits pick the shape (60 to 63 the last four, any
//            other value its remainder by ten), bit 6 an option of it, bit 7
//            the cut
//   variant: the low four bits pick the name (a supplicant's setting from the
//            low three, SET_CRED with the fourth), the high four how much of
//            the secret a cut text holds
//   before, after: the value's bytes before and after the secret
//   lead:    text before the shape: a member or field before it, or an earlier line
//   tail:    text on a line after the shape
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Chronicle/LogEntry.hpp"
#include "Chronicle/Redaction.hpp"
#include "Orbis/URLComponents.hpp"

namespace {

constexpr std::string_view kSecret = "Zq7Wx9Lm2Np4Rt6Y";

// Names of secrets, chosen ones and others.
constexpr std::string_view kNames[] = {"password", "PIN",      "psk",           "passphrase", "token",  "access_token",
                                       "secret",   "api_key",  "Authorization", "wifi_key",   "passwd", "sig",
                                       "Digest",   "PassWord", "user_pin",      "otp"};
// A supplicant's secret settings.
constexpr std::string_view kSettings[] = {"psk", "password", "wep_key0", "sae_password", "private_key_passwd", "pin"};

// The ends of each shape's value.
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kFieldEnds = " \t\r\n&#";
// What a field before a form field holds: no quote or tag that would open a
// string or element the field then stands in.
constexpr std::string_view kLeadFieldEnds = " \t\r\n&#\"<";
constexpr std::string_view kSingleQuotedEnds = "'\\\r\n";
constexpr std::string_view kElementEnds = "<";
constexpr std::string_view kCommandQuotedEnds = "\"\r\n";
constexpr std::string_view kCommandEnds = " \t\"\r\n";
constexpr std::string_view kPasswordEnds = "@/?# \t\r\n";

std::string without(std::string_view bytes, std::string_view ends) {
    std::string kept;
    for (char c : bytes)
        if (ends.find(c) == std::string_view::npos) kept += c;
    return kept;
}

// The bytes with no closing tag in them ("</", "<\\/"): it would end the
// element a value stands in.
std::string withoutClosingTags(std::string_view bytes) {
    std::string kept;
    for (char c : bytes)
        if (kept.empty() || kept.back() != '<' || (c != '/' && c != '\\')) kept += c;
    return kept;
}

bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

std::string tokenChars(std::string_view bytes) {
    std::string kept;
    for (char c : bytes)
        if (isTokenChar(c)) kept += c;
    return kept;
}

// The bytes as a JSON string's content, escaped as a writer would.
std::string jsonEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The text around the secret: head + secret + rest.
struct Planted {
    std::string head;
    std::string rest;
};

struct Parts {
    std::string_view before, after, lead, tail;
    bool hasLead = false;
    bool option = false;
    std::string_view name;
    std::string_view setting;
    bool credential = false;  // SET_CRED rather than SET_NETWORK
};

// A JSON document at depth 1, or written as a string inside another (depth 2).
Planted atDepth(Planted document, bool nested) {
    if (!nested) return document;
    return {R"({"body":")" + jsonEscaped(document.head), jsonEscaped(document.rest) + R"("})"};
}

std::string leadMember(const Parts& p) {
    return p.hasLead ? R"("note":")" + jsonEscaped(p.lead) + R"(",)" : std::string();
}

std::string leadLine(const Parts& p) {
    return p.hasLead ? std::string(p.lead) + "\n" : std::string();
}

// A form field of the name: a field before it from the lead, its value's bytes raw.
Planted formField(const Parts& p) {
    return {(p.hasLead ? "a=" + without(p.lead, kLeadFieldEnds) + "&" : std::string()) + std::string(p.name) + "=" +
                without(p.before, kFieldEnds),
            without(p.after, kFieldEnds) + "&page=2"};
}

Planted planted(unsigned shape, const Parts& p) {
    using namespace orbis::percentEncoding;
    const std::string name(p.name);
    switch (shape) {
        case 0:  // a header line
            return {leadLine(p) + (p.option ? "login failed, " : "") + name + ": " + without(p.before, kLineEnds),
                    without(p.after, kLineEnds)};
        case 1:  // a form field
            return formField(p);
        case 2:  // a JSON member, plain or inside a string
            return atDepth(
                {"{" + leadMember(p) + "\"" + name + "\":\"" + jsonEscaped(p.before), jsonEscaped(p.after) + "\"}"},
                p.option);
        case 3:  // a header line inside a JSON string
            return atDepth(
                {"{" + leadMember(p) + "\"log\":\"" + jsonEscaped(name + ": " + without(p.before, kLineEnds)),
                 jsonEscaped(without(p.after, kLineEnds)) + "\"}"},
                p.option);
        case 4:  // single quotes
            return {leadLine(p) + "{'" + name + "': '" + without(p.before, kSingleQuotedEnds),
                    without(p.after, kSingleQuotedEnds) + "'}"};
        case 5:  // an element
            return {leadLine(p) + "<" + name + ">" + without(p.before, kElementEnds),
                    without(p.after, kElementEnds) + "</" + name + ">"};
        case 6:  // a property list's member
            return {leadLine(p) + "<key>" + name + "</key>" + (p.option ? "\n\t" : "") + "<string>" +
                        without(p.before, kElementEnds),
                    without(p.after, kElementEnds) + "</string>"};
        case 7: {  // a supplicant's command, quoted or to a blank
            const std::string command =
                std::string(p.credential ? "SET_CRED 1 " : "SET_NETWORK 0 ") + std::string(p.setting) + " ";
            if (p.option)
                return {leadLine(p) + command + without(p.before, kCommandEnds), without(p.after, kCommandEnds)};
            return {leadLine(p) + command + "\"" + without(p.before, kCommandQuotedEnds),
                    without(p.after, kCommandQuotedEnds) + "\""};
        }
        case 8:  // a URL's password, its slashes plain or escaped as JSON writes them
            return {leadLine(p) + (p.option ? "https:\\/\\/ann:" : "https://ann:") + without(p.before, kPasswordEnds),
                    without(p.after, kPasswordEnds) + (p.option ? "@h.example\\/v.mp4" : "@h.example/v.mp4")};
        case 9:  // a bearer token
            return {leadLine(p) + (p.option ? "sent with Bearer " : "Bearer ") + tokenChars(p.before),
                    tokenChars(p.after)};
        case 10: {  // a query written by the program's encoder, alone or in a quoted address
            const std::string lead = p.hasLead ? "q=" + encodeQueryComponent(p.lead) + "&" : std::string();
            const std::string head = "https://cdn.example/v.webm?" + lead + name + "=" + encodeQueryComponent(p.before);
            const std::string rest = encodeQueryComponent(p.after) + "&page=2";
            if (p.option) return {"Could not reach '" + head, rest + "' (timed out)"};
            return {head, rest};
        }
        case 11: {  // a URL's user part written by the program's encoder, alone or in a quoted address
            const std::string user = p.hasLead ? encodeHost(p.lead) : std::string("kiosk");
            const std::string head = "rtsp://" + user + ":" + encodeHost(p.before);
            const std::string rest = encodeHost(p.after) + "@10.0.0.2/live";
            if (p.option) return {"Could not open '" + head, rest + "' (timed out)"};
            return {head, rest};
        }
        case 12: {  // a form field inside a JSON string, plain or inside another
            const Planted field = formField(p);
            return atDepth({R"({"log":")" + jsonEscaped(field.head), jsonEscaped(field.rest) + R"("})"}, p.option);
        }
        default: {  // a query in an element, or in a property list's string
            const std::string open = p.option ? "<key>url</key><string>" : "<url>";
            const std::string close = p.option ? "</string>" : "</url>";
            return {leadLine(p) + open + "https://cdn.example/v.webm?" + name + "=" +
                        withoutClosingTags(without(p.before, kFieldEnds)),
                    withoutClosingTags(without(p.after, kFieldEnds)) + "&page=2" + close};
        }
    }
}

// The shape the low six bits of the first byte pick.
unsigned shapeOf(std::uint8_t first) {
    const unsigned pick = first & 0x3f;
    return pick >= 60 ? 10 + (pick - 60) : pick % 10;
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Says what failed, on what text, then stops the run.
[[noreturn]] void fail(const char* what, const std::string& text, const std::string& shown) {
    std::fprintf(stderr, "%s\ntext:  %s\nshown: %s\n", what, text.c_str(), shown.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t zero = bytes.find('\0', start);
        fields.push_back(bytes.substr(start, zero - start));
        if (zero == std::string_view::npos || fields.size() == 4) break;
        start = zero + 1;
    }
    fields.resize(4);

    const bool cut = (data[0] & 0x80) != 0;
    Parts parts;
    parts.before = fields[0];
    parts.after = fields[1];
    parts.lead = fields[2];
    parts.tail = fields[3];
    parts.hasLead = !fields[2].empty();
    parts.option = (data[0] & 0x40) != 0;
    parts.name = kNames[data[1] & 0x0f];
    parts.setting = kSettings[(data[1] & 0x07) % std::size(kSettings)];
    parts.credential = (data[1] & 0x08) != 0;
    const Planted around = planted(shapeOf(data[0]), parts);

    if (!cut) {
        std::string text = around.head + std::string(kSecret) + around.rest;
        if (!parts.tail.empty()) text += "\n" + std::string(parts.tail);
        const std::string shown = chronicle::redactingSecrets(text);
        if (chronicle::redactingSecrets(shown) != shown) fail("a second pass changed it", text, shown);
        if (occurrences(text, kSecret) == 1 && shown.find(kSecret) != std::string::npos)
            fail("the secret shows", text, shown);
        return 0;
    }

    // Cut by the logger within the secret or just after it.
    const std::string_view held = kSecret.substr(0, 6 + (data[1] >> 4) % (kSecret.size() - 5));
    chronicle::LogEntry entry;
    entry.text = around.head + std::string(held) + "…<cut, " + std::to_string(1 + (data[1] >> 4)) + " bytes>";
    const std::string text = entry.text;
    chronicle::redactSecrets(entry);
    const std::string shown = entry.text;
    chronicle::redactSecrets(entry);
    if (entry.text != shown) fail("a second pass changed it", text, shown);
    if (occurrences(text, held) == 1 && shown.find(held) != std::string::npos) fail("the secret shows", text, shown);
    return 0;
}
