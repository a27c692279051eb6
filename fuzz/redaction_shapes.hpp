#pragma once
// The shapes the secret scanner knows, each with a secret planted inside a
// value between fuzzed bytes that hold every character that does not end
// the shape. Shared by fuzz_redaction_values and the scanner's step-count test,
// which repeats each shape to a great length.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Orbis/URLComponents.hpp"

namespace redaction_shapes {

constexpr std::string_view kSecret = "Zq7Wx9Lm2Np4Rt6Y";

// Names of secrets, chosen ones and others; then names in camelCase and
// upper case, as APIs and environments write them (the value fuzzer draws
// these in shape 28, the others by their index).
constexpr std::string_view kNames[] = {"password",     "PIN",          "psk",          "passphrase",    "token",
                                       "access_token", "secret",       "api_key",      "Authorization", "wifi_key",
                                       "passwd",       "sig",          "Digest",       "PassWord",      "user_pin",
                                       "otp",          "userPassword", "refreshToken", "sessionId",     "clientSecret",
                                       "X-Api-Key",    "PASSWORD",     "DB_PASSWORD",  "API_TOKEN"};
// Kept sentences under a secret's name: its name, ":" and a word of prose.
constexpr std::string_view kKeptSentences[] = {"token: invalid ", "Signature: expired ", "HMAC: failed for ",
                                               "key: the key x9,", "Cookie: not "};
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

inline std::string without(std::string_view bytes, std::string_view ends) {
    std::string kept;
    for (char c : bytes)
        if (ends.find(c) == std::string_view::npos) kept += c;
    return kept;
}

// The bytes with no closing tag in them ("</", "<\\/"): it would end the
// element a value stands in.
inline std::string withoutClosingTags(std::string_view bytes) {
    std::string kept;
    for (char c : bytes)
        if (kept.empty() || kept.back() != '<' || (c != '/' && c != '\\')) kept += c;
    return kept;
}

inline bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

inline std::string tokenChars(std::string_view bytes) {
    std::string kept;
    for (char c : bytes)
        if (isTokenChar(c)) kept += c;
    return kept;
}

// The characters of a credential after its scheme ("Bearer <token>").
inline std::string credentialChars(std::string_view bytes) {
    std::string kept;
    for (char c : tokenChars(bytes))
        if (c != '=') kept += c;
    return kept;
}

// The characters of a private key's body (Base64).
inline std::string base64Chars(std::string_view bytes) {
    std::string kept;
    for (char c : tokenChars(bytes))
        if (std::string_view("-._~").find(c) == std::string_view::npos) kept += c;
    return kept;
}

// JSON's own white space, one character for each of the bytes.
inline std::string jsonSpace(std::string_view bytes) {
    std::string space;
    for (char c : bytes) space += " \t\r\n"[static_cast<unsigned char>(c) % 4];
    return space;
}

// The name spelled another way, as the bytes choose for each letter: its
// case turned or not, and "_", "-" or nothing before it.
inline std::string respelled(std::string_view name, std::string_view choices) {
    std::string spelled;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned choice =
            choices.empty() ? static_cast<unsigned>(i) * 3 : static_cast<unsigned char>(choices[i % choices.size()]);
        char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && (choice & 1)) c = static_cast<char>(c ^ 0x20);
        if (i > 0 && letter && !spelled.empty() && spelled.back() != '_' && spelled.back() != '-') {
            if ((choice & 6) == 2) spelled += '_';
            if ((choice & 6) == 4) spelled += '-';
        }
        spelled += c;
    }
    return spelled;
}

// The bytes as a JSON string's content, escaped as a writer would.
inline std::string jsonEscaped(std::string_view text) {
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

// An element's content before the secret: no tag in it, or in a text cut
// within the secret, no closing tag (its own may be past the cut).
inline std::string content(std::string_view bytes, bool cut) {
    return cut ? withoutClosingTags(bytes) : without(bytes, kElementEnds);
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
    // The text is cut within the secret: what would end an element's content
    // or a supplicant's quoted passphrase before the cut may stand before it
    // (a tag, "<![CDATA[", a quote), as the shape's end is past the cut.
    bool cut = false;
};

// A JSON document at depth 1, or written as a string inside another (depth 2).
inline Planted atDepth(Planted document, bool nested) {
    if (!nested) return document;
    return {R"({"body":")" + jsonEscaped(document.head), jsonEscaped(document.rest) + R"("})"};
}

inline std::string leadMember(const Parts& p) {
    return p.hasLead ? R"("note":")" + jsonEscaped(p.lead) + R"(",)" : std::string();
}

inline std::string leadLine(const Parts& p) {
    return p.hasLead ? std::string(p.lead) + "\n" : std::string();
}

// A form field of the name: a field before it from the lead, its value's bytes raw.
inline Planted formField(const Parts& p) {
    return {(p.hasLead ? "a=" + without(p.lead, kLeadFieldEnds) + "&" : std::string()) + std::string(p.name) + "=" +
                without(p.before, kFieldEnds),
            without(p.after, kFieldEnds) + "&page=2"};
}

inline unsigned shapeOf(std::uint8_t first);

inline Planted planted(unsigned shape, const Parts& p) {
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
            return {leadLine(p) + "<" + name + ">" + content(p.before, p.cut),
                    without(p.after, kElementEnds) + "</" + name + ">"};
        case 6:  // a property list's member
            return {leadLine(p) + "<key>" + name + "</key>" + (p.option ? "\n\t" : "") + "<string>" +
                        content(p.before, p.cut),
                    without(p.after, kElementEnds) + "</string>"};
        case 7: {  // a supplicant's command, quoted or to a blank
            const std::string command =
                std::string(p.credential ? "SET_CRED 1 " : "SET_NETWORK 0 ") + std::string(p.setting) + " ";
            if (p.option)
                return {leadLine(p) + command + without(p.before, kCommandEnds), without(p.after, kCommandEnds)};
            return {leadLine(p) + command + "\"" + without(p.before, p.cut ? kLineEnds : kCommandQuotedEnds),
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
        case 13: {  // a query in an element, or in a property list's string
            const std::string open = p.option ? "<key>url</key><string>" : "<url>";
            const std::string close = p.option ? "</string>" : "</url>";
            return {leadLine(p) + open + "https://cdn.example/v.webm?" + name + "=" +
                        withoutClosingTags(without(p.before, kFieldEnds)),
                    withoutClosingTags(without(p.after, kFieldEnds)) + "&page=2" + close};
        }
        case 14: {  // the name in another spelling: a header line, or a JSON member plain or inside a string
            const std::string spelled = respelled(p.name, p.lead);
            if (!p.option) return {spelled + ": " + without(p.before, kLineEnds), without(p.after, kLineEnds)};
            return atDepth({"{\"" + spelled + "\":\"" + jsonEscaped(p.before), jsonEscaped(p.after) + "\"}"},
                           p.tail.size() % 2 == 1);
        }
        case 15: {  // "user[name]=" written by the program's encoder, in a query, or encoded in another
            const std::string field = encodeQueryComponent("user[" + name + "]") + "=";
            if (p.option)
                return {"next=" + encodeQueryComponent("/signup?" + field + encodeQueryComponent(p.before)),
                        encodeQueryComponent(encodeQueryComponent(p.after) + "&a=1") + "&page=2"};
            const Planted query{field + encodeQueryComponent(p.before), encodeQueryComponent(p.after) + "&commit=1"};
            if (!p.hasLead) return query;
            return {R"({"body":")" + jsonEscaped(query.head), jsonEscaped(query.rest) + R"("})"};
        }
        case 16: {  // a credential as a name's value, read to its own end
            const std::string scheme = p.option ? "Basic " : "Bearer ";
            const std::string before = credentialChars(p.before);
            const std::string after = credentialChars(p.after);
            switch (p.lead.size() % 5) {
                case 0:
                    return {name + "=" + scheme + before, after + "&x=1"};
                case 1:
                    return {name + " => " + scheme + before, after};
                case 2:
                    return {"{b'" + name + "': " + (p.option ? "b'" : "") + scheme + before,
                            after + (p.option ? "'}" : "}")};
                case 3:
                    return {name + "=Digest username=\"ann\", response=\"" + without(p.before, kCommandQuotedEnds),
                            without(p.after, kCommandQuotedEnds) + "\""};
                default: {
                    const std::string indent = p.option ? "    " : "";
                    return {name + ": " + (p.option ? "|\n" : "") + indent + "-----BEGIN PRIVATE KEY-----\n" + indent +
                                base64Chars(p.before),
                            base64Chars(p.after) + "\n" + indent + "-----END PRIVATE KEY-----"};
                }
            }
        }
        case 17: {  // a JSON member with JSON's own white space around its colon, plain or inside a string
            const std::string space = jsonSpace(p.lead);
            return atDepth({"{\"" + name + "\"" + space.substr(0, space.size() / 2) + ":" +
                                space.substr(space.size() / 2) + "\"" + jsonEscaped(p.before),
                            jsonEscaped(p.after) + "\"}"},
                           p.option);
        }
        case 19: {  // a credential after its scheme's word in an unquoted JSON value
            const std::string scheme = p.option ? "Basic " : "Bearer ";
            return {"{\"" + name + "\": " + scheme + credentialChars(p.before), credentialChars(p.after) + "}"};
        }
        case 20: {  // a secret's name before "://", its slashes plain or escaped as JSON writes them
            constexpr std::string_view ends = "@:/?#\\\"' \t\r\n";
            return {leadLine(p) + name + (p.option ? ":\\/\\/" : "://") + without(p.before, ends),
                    without(p.after, ends)};
        }
        case 21: {  // a field whose name or "=" is encoded, inside a value; the secret after it
            constexpr std::string_view fields[] = {"pass%77ord=", "token%3D", "user%5Bpin%5D=", "pass\\u0077ord="};
            constexpr std::string_view ends = ",;&#[]{}()'\"\\ \t\r\n";
            const std::string field = std::string(fields[p.lead.size() % 4]) + "y";
            if (p.option)
                return {"'" + name + "'=[x&" + field + "]," + without(p.before, ends),
                        without(p.after, ends) + "&page=2"};
            return {"{'" + name + "': x&" + field + "," + without(p.before, ends), without(p.after, ends) + "}"};
        }
        case 22: {  // an element whose tag has a dotted prefix, or white space before its attributes
            const std::string tag = (p.option ? "my.ns:" : "") + name;
            return {"<" + tag + (p.lead.size() % 2 ? "\n " : "\t") + "type=\"text\">" + content(p.before, p.cut),
                    without(p.after, kElementEnds) + "</" + tag + ">"};
        }
        case 23:  // a secret's name read as another's value, with its own value after it
            return {"\"pwd\"" + jsonSpace(p.lead) + ":" + name + " => '" + without(p.before, kSingleQuotedEnds),
                    without(p.after, kSingleQuotedEnds) + "'"};
        case 24: {  // a name in brackets encoded five to eight levels deep
            std::string levels;
            for (std::size_t level = 0; level < 4 + p.lead.size() % 4; ++level) levels += "25";
            return {"user%" + levels + "5B" + name + "%" + levels + "5D=" + without(p.before, kFieldEnds),
                    without(p.after, kFieldEnds) + "&page=2"};
        }
        case 25: {  // an element of a secret's name opened in a string, its ">" left to the shape after it
            // That shape is the one the lead's first byte picks as the first byte does (none: the
            // supplicant's command), its bit 6 the shape's option, the rest of the lead the shape's
            // lead; the string runs to its line's end, or with bit 7 closes before the shape. The
            // element is named as the shape is, or with the option as a working folder is.
            const std::uint8_t pick = p.lead.empty() ? 7 : static_cast<std::uint8_t>(p.lead[0]);
            Parts inner = p;
            inner.lead = p.lead.substr(p.lead.empty() ? 0 : 1);
            inner.hasLead = !inner.lead.empty();
            inner.option = (pick & 0x40) != 0;
            const Planted after = planted(shapeOf(pick), inner);
            return {"\"<" + (p.option ? std::string("pwd") : name) + ((pick & 0x80) ? " a=\" " : "\n") + after.head,
                    after.rest};
        }
        case 26: {  // an element with white space before its attributes as a JSON string writes it, one or two deep
            constexpr std::string_view spaces[] = {"\\t", "\\n", "\\r\\n", "\\u000a", "\\n ", "\\u0009"};
            const std::string tag = (p.lead.size() % 3 == 1 ? "wsse:" : "") + name;
            const Planted element{jsonEscaped("<" + tag) + std::string(spaces[p.lead.size() % std::size(spaces)]) +
                                      jsonEscaped("Type=\"#PasswordText\">" + without(p.before, kElementEnds)),
                                  jsonEscaped(without(p.after, kElementEnds) + "</" + tag + ">")};
            return atDepth({"{" + leadMember(p) + R"("xml":")" + element.head, element.rest + "\"}"}, p.option);
        }
        case 27:  // an element of the name with one of its tag nested before the secret, on the secret's
                  // line or the line before
            return {"<" + name + ">" + without(p.lead, kElementEnds) + "<" + name + ">x</" + name + ">" +
                        (p.lead.size() % 2 ? "\n" : " ") + content(p.before, p.cut),
                    without(p.after, kElementEnds) + "</" + name + ">"};
        case 28: {  // a kept sentence before another shape on its line
            // That shape is the one the lead's first byte picks as the first byte does (none: an element),
            // its bit 6 the shape's option, its bit 7 a name in camelCase or upper case for it; the rest of
            // the lead is that shape's lead, on the same line. A run of sentences, as the lead's bytes pick
            // this shape again, is read in a loop, however long.
            std::string sentences;
            Parts inner = p;
            for (;;) {
                const std::uint8_t pick = inner.lead.empty() ? 5 : static_cast<std::uint8_t>(inner.lead[0]);
                sentences += kKeptSentences[p.tail.size() % std::size(kKeptSentences)];
                const std::size_t nameSize = inner.name.size();
                inner.lead = inner.lead.substr(inner.lead.empty() ? 0 : 1);
                inner.hasLead = false;
                inner.option = (pick & 0x40) != 0;
                if (pick & 0x80) inner.name = kNames[16 + (nameSize + inner.lead.size()) % 8];
                if (shapeOf(pick) == 28) continue;
                const Planted after = planted(shapeOf(pick), inner);
                return {sentences + after.head, after.rest};
            }
        }
        case 18:
        default: {  // an element with attributes, its name with a prefix or none
            const std::string tag = (p.option ? "wsse:" : "") + name;
            return {"<" + tag + " " + without(p.lead, "<>") + " >" + content(p.before, p.cut),
                    without(p.after, kElementEnds) + "</" + tag + ">"};
        }
    }
}

// Text inside each kind of string and container, as a shape nests in
// another: as it is, in a JSON string one or two deep, in single quotes,
// in an array or an object left open, or in an element.
constexpr unsigned kWraps = 7;
inline std::string wrapped(unsigned wrap, const std::string& inner) {
    switch (wrap % kWraps) {
        case 0:
            return inner;
        case 1:
            return R"({"a":")" + jsonEscaped(inner) + R"("})";
        case 2:
            return R"({"a":"{\"b\":\")" + jsonEscaped(jsonEscaped(inner)) + R"(\"}"})";
        case 3:
            return "'" + inner + "'";
        case 4:
            return "[" + inner + ", ";
        case 5:
            return "{'a': " + inner + ", ";
        default:
            return "<a>" + inner + "</a>";
    }
}

// The shape the low six bits of the first byte pick: 60 to 63 shapes 10 to
// 13, 54 to 58 shapes 14 to 18, 48 to 53 shapes 19 to 24, 47 shape 26, 45
// shape 27, 44 shape 28, any other its remainder by ten. Shape 25, which
// holds another, is picked by the value fuzzer alone.
constexpr unsigned kShapes = 29;
inline unsigned shapeOf(std::uint8_t first) {
    const unsigned pick = first & 0x3f;
    if (pick == 44) return 28;
    if (pick == 47) return 26;
    if (pick == 45) return 27;
    if (pick >= 60) return 10 + (pick - 60);
    if (pick >= 54 && pick <= 58) return 14 + (pick - 54);
    if (pick >= 48 && pick <= 53) return 19 + (pick - 48);
    return pick % 10;
}

}  // namespace redaction_shapes
