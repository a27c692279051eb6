#include "Chronicle/Redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogEntry.hpp"
#include "TextCut.hpp"

namespace chronicle {
namespace {

constexpr std::string_view kHidden = "…<redacted";
constexpr std::string_view kCutNoteStart = "…<cut, ";
constexpr std::string_view kMaskedPassword = "***";
constexpr std::size_t npos = std::string_view::npos;

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isNameChar(char c) {
    return isAlnum(c) || c == '_' || c == '-';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
char lower(char c) {
    return isUpper(c) ? static_cast<char>(c | 0x20) : c;
}
int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
// The characters of Base64url (JSON Web Tokens).
bool isBase64URLChar(char c) {
    return isAlnum(c) || c == '-' || c == '_';
}

// One character as written: "%XX" (percent-encoded, at `level` times:
// "%253D" is "=" twice over) or "\u00XX" (a JSON escape, at any depth).
struct Encoded {
    std::size_t length = 0;  // 0: none starts here
    char character = 0;
    std::size_t level = 0;
};

Encoded percentEncoded(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '%' || !isHex(text[at + 1]) || !isHex(text[at + 2])) return {};
    Encoded encoded{3, static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2])), 1};
    while (encoded.character == '%' && at + encoded.length + 1 < text.size() && isHex(text[at + encoded.length]) &&
           isHex(text[at + encoded.length + 1])) {
        encoded.character =
            static_cast<char>(hexValue(text[at + encoded.length]) * 16 + hexValue(text[at + encoded.length + 1]));
        encoded.length += 2;
        ++encoded.level;
    }
    return encoded;
}

// The runs of backslashes in a text, each measured once: asking again from
// inside a long run (escapes at any depth) costs nothing, so a scan stays
// linear whatever the text's shape.
class BackslashRuns {
public:
    explicit BackslashRuns(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }

    // The backslashes from `at` on.
    std::size_t from(std::size_t at) {
        if (at >= text_.size() || text_[at] != '\\') return 0;
        return locate(at).end - at;
    }

    // The backslashes just before `at`.
    std::size_t before(std::size_t at) {
        if (at == 0 || at > text_.size() || text_[at - 1] != '\\') return 0;
        return at - locate(at - 1).start;
    }

private:
    struct Run {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    // The run around `at`; the last two found are kept.
    const Run& locate(std::size_t at) {
        if (at >= known_[1].start && at < known_[1].end) std::swap(known_[0], known_[1]);
        if (at >= known_[0].start && at < known_[0].end) return known_[0];
        Run run{at, at + 1};
        while (run.start > 0 && text_[run.start - 1] == '\\') --run.start;
        while (run.end < text_.size() && text_[run.end] == '\\') ++run.end;
        known_[1] = known_[0];
        known_[0] = run;
        return known_[0];
    }

    std::string_view text_;
    Run known_[2];
};

Encoded unicodeEscaped(BackslashRuns& runs, std::size_t at) {
    const std::string_view text = runs.text();
    const std::size_t backslashes = runs.from(at);
    const std::size_t u = at + backslashes;
    if (backslashes == 0 || u + 4 >= text.size() || text[u] != 'u' || text[u + 1] != '0' || text[u + 2] != '0' ||
        !isHex(text[u + 3]) || !isHex(text[u + 4]))
        return {};
    return {backslashes + 5, static_cast<char>(hexValue(text[u + 3]) * 16 + hexValue(text[u + 4])), 1};
}

// A character of a name, plain or encoded, or none.
Encoded nameCharacter(BackslashRuns& runs, std::size_t at) {
    const std::string_view text = runs.text();
    if (isNameChar(text[at])) return {1, text[at], 0};
    for (Encoded encoded : {percentEncoded(text, at), unicodeEscaped(runs, at)})
        if (encoded.length > 0 && isNameChar(encoded.character)) return encoded;
    return {};
}

// The characters that end an unquoted query or form value, besides where
// the string or element it stands in closes. Anything else is part of it:
// the program's own encoder leaves "!$'()*,:@/?" as they are.
constexpr std::string_view kFieldStops = " \t\r\n&#";
// The characters that end another unquoted value ("name => value", a quoted
// name's value).
constexpr std::string_view kValueStops = " \t\r\n&#;,\"'\\)]}";

// Marks that may close a quoted string and the code around it.
bool isClosingMark(char c) {
    return std::string_view("'\")]}>,.;:!?").find(c) != std::string_view::npos;
}

// A number as text: a count, never a secret under a plural name.
bool isNumber(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || !isDigit(text[0])) return false;
    return text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

// The length of the code point at `at`: 1 for a byte that starts none, or
// whose sequence is broken (each such byte is a character of its own).
std::size_t codePointLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t k = 1; k < length; ++k)
        if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// The length of "<digits><tail>" at the start of `rest`, or 0.
std::size_t countThen(std::string_view rest, std::string_view tail) {
    std::size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    return digits > 0 && rest.substr(digits).starts_with(tail) ? digits + tail.size() : 0;
}

// The length of a value already shortened that starts `text`: at most four
// characters, then the length, as made here ("ab…<redacted, 9 chars>") or by
// a caller ("ab... (9 characters)", "<redacted, 9 chars>"); 0 when none does.
std::size_t redactedLength(std::string_view text) {
    // The form of the request debug output's header values: "<redacted, 9 chars>".
    constexpr std::string_view bare = "<redacted, ";
    if (text.starts_with(bare))
        if (std::size_t length = countThen(text.substr(bare.size()), " chars>")) return bare.size() + length;
    std::size_t at = 0;
    for (int shown = 0; shown <= 4 && at < text.size(); ++shown) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kHidden) && rest.substr(kHidden.size()).starts_with(", "))
            for (std::string_view unit : {" chars>", " bytes>", " items>"})
                if (std::size_t length = countThen(rest.substr(kHidden.size() + 2), unit))
                    return at + kHidden.size() + 2 + length;
        if (rest.starts_with("... ("))
            if (std::size_t length = countThen(rest.substr(5), " characters)")) return at + 5 + length;
        at += codePointLength(text, at);
    }
    return 0;
}

bool isRedacted(std::string_view value) {
    return !value.empty() && redactedLength(value) == value.size();
}

// The length of what reads as one of the log's marks at `text` ("<cut, 3
// bytes>", "<redacted, 9 chars>", or only their start), or 0. Inside a value
// it is text of the value like any other: its blank and comma end nothing.
std::size_t markLength(std::string_view text) {
    for (std::string_view start : {std::string_view("<cut, "), std::string_view("<redacted, ")}) {
        if (!text.starts_with(start)) continue;
        std::size_t length = start.size();
        while (length < text.size() && isDigit(text[length])) ++length;
        for (std::string_view unit : {" bytes>", " chars>", " items>"})
            if (text.substr(length).starts_with(unit)) return length + unit.size();
        return length;
    }
    return 0;
}

// The length of a whole note of a cut at the start of `text`, or 0.
std::size_t cutNoteLength(std::string_view text) {
    if (!text.starts_with(kCutNoteStart)) return 0;
    const std::size_t length = countThen(text.substr(kCutNoteStart.size()), " bytes>");
    return length > 0 ? kCutNoteStart.size() + length : 0;
}

std::size_t backslashesBefore(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    while (at > count && text[at - count - 1] == '\\') ++count;
    return count;
}

// A quote at `at` written with `escapes` backslashes before it ("\"" inside a
// JSON string, "\\\"" two strings deep). Answers the token's length or 0.
std::size_t quoteAt(BackslashRuns& runs, std::size_t at, std::size_t escapes) {
    const std::string_view text = runs.text();
    if (at + escapes >= text.size() || runs.from(at) != escapes) return 0;
    return text[at + escapes] == '"' ? escapes + 1 : 0;
}

// Where the string whose opening quote (with `escapes` backslashes) ends just
// before `from` closes: the position of the closing token's first
// backslash (or of the quote), or npos; no later than `limit`.
std::size_t closingQuote(BackslashRuns& runs, std::size_t from, std::size_t escapes, std::size_t limit = npos) {
    const std::string_view text = runs.text().substr(0, limit);
    // `escapes` is 2^n - 1 at nesting n; a quote closes that string when the
    // backslashes before it leave exactly that many once pairs of the
    // enclosing levels are taken away.
    const std::size_t period = 2 * (escapes + 1);
    for (std::size_t at = text.find('"', from); at != npos; at = text.find('"', at + 1)) {
        const std::size_t before = runs.before(at);
        if (at - before < from) continue;
        if (before % period == escapes) return at - escapes;
    }
    return npos;
}

std::size_t skip(std::string_view text, std::size_t at, bool (*blank)(char)) {
    while (at < text.size() && blank(text[at])) ++at;
    return at;
}

// The end of an unquoted value: the first character that ends it, or the text's end.
std::size_t valueEnd(std::string_view text, std::size_t at, std::string_view stops) {
    const std::size_t end = text.find_first_of(stops, at);
    return end == npos ? text.size() : end;
}

// A value hidden whole: no prefix, only its size.
std::string hiddenWhole(std::size_t count, std::string_view unit) {
    return "…<redacted, " + std::to_string(count) + " " + std::string(unit) + ">";
}

std::size_t characterCount(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i += codePointLength(text, i)) ++characters;
    return characters;
}

// The depth of the string a quote after this many backslashes opens or
// closes: d for 2^d - 1, with any number of escaped ones before them.
std::size_t quoteDepth(std::size_t backslashes) {
    std::size_t depth = 0;
    for (; backslashes & 1; backslashes >>= 1) ++depth;
    return depth;
}

// The backslashes a quote of a string at `depth` carries: 2^depth - 1.
std::size_t quoteEscapes(std::size_t depth) {
    return (std::size_t(1) << depth) - 1;
}

// Whether the single quote at `at` closes the string it stands in: npos
// when it does (no more than closing marks stand between it and a blank, a
// line break or `limit`: in a query or a word it is text, "it's", "?q='x"),
// else where to read on (the single quotes in the run of marks after it read
// the same; a double quote or one of `stops` ends that run).
std::size_t afterSingleQuote(std::string_view text, std::size_t at, std::size_t limit, std::string_view stops = {}) {
    std::size_t run = at + 1;
    while (run < limit && text[run] != '"' && isClosingMark(text[run]) && stops.find(text[run]) == npos) ++run;
    if (run == limit || isBlank(text[run]) || text[run] == '\r' || text[run] == '\n') return npos;
    return run;
}

// Where the array or object opening at `open` closes (just after its
// bracket), skipping strings whose quotes carry `escapes` backslashes; the
// text's end (or `limit`) when it never closes. With `single` it stands in
// a single-quoted string, whose close closes it too. One that runs over
// lines closes with the line its bracket is on: what else that line holds
// may have been read as part of it.
std::size_t containerEnd(BackslashRuns& runs, std::size_t open, std::size_t escapes, bool single = false,
                         std::size_t limit = npos) {
    const std::string_view text = runs.text().substr(0, limit);
    const std::size_t depthOf = quoteDepth(escapes);
    std::size_t depth = 0;
    std::size_t end = text.size();
    for (std::size_t at = open; at < text.size();) {
        const char c = text[at];
        if (single && c == '\'') {
            const std::size_t next = afterSingleQuote(text, at, text.size());
            if (next == npos) {
                end = at;
                break;
            }
            at = next;
            continue;
        }
        if (c == '\\' || c == '"') {
            // A run of backslashes is read whole, with the quote after it.
            const std::size_t backslashes = runs.from(at);
            const std::size_t quote = at + backslashes;
            if (quote >= text.size() || text[quote] != '"') {
                at = std::max(quote, at + 1);
                continue;
            }
            if (quoteDepth(backslashes) == depthOf) {
                // A string at its depth: to its close, unless a string it is written in closes first.
                std::size_t close = text.find('"', quote + 1);
                std::size_t closeDepth = 0;
                for (; close != npos; close = text.find('"', close + 1)) {
                    const std::size_t before = runs.before(close);
                    closeDepth = quoteDepth(before);
                    if (close - before > quote && closeDepth <= depthOf) break;
                }
                if (close == npos) break;
                if (closeDepth < depthOf) {
                    end = close - quoteEscapes(closeDepth);
                    break;
                }
                at = close + 1;
                continue;
            }
            // A quote of a string it is written in: that string closes, and the container with it.
            if (const std::size_t depth = quoteDepth(backslashes); depth < depthOf) {
                end = quote - quoteEscapes(depth);
                break;
            }
            at = quote + 1;
            continue;
        }
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) {
            end = at + 1;
            break;
        }
        ++at;
    }
    if (text.substr(open, end - open).find_first_of("\r\n") == npos) return end;
    return std::min(text.find_first_of("\r\n", end), text.size());
}

// The characters of a bearer token (base64, base64url and JWT alphabets).
bool isTokenChar(char c) {
    return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string redactedNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return redactedValue(buffer);
}

// What a name says of the values under it.
enum class Secrecy {
    none,
    secret,
    countable,         // a plural ("tokens"): a number under it is a count, anything else a secret
    workingDirectory,  // "PWD", "OLDPWD": a path under it is a folder, anything else a secret
};

// The name's words, lower case: split at separators, at lower-to-upper case
// changes (and before the last capital of a run of them), and between
// letters and digits; the digits that only number a name ("token2",
// "wep_key0") are left out.
std::vector<std::string> nameWords(std::string_view name) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!isAlnum(c)) {
            if (!words.back().empty()) words.emplace_back();
            continue;
        }
        const char before = i > 0 ? name[i - 1] : '\0';
        const bool boundary =
            !words.back().empty() &&
            ((isUpper(c) && (isLower(before) || (isUpper(before) && i + 1 < name.size() && isLower(name[i + 1])))) ||
             isDigit(c) != isDigit(before));
        if (boundary) words.emplace_back();
        words.back() += lower(c);
    }
    std::erase_if(words, [](const std::string& word) { return word.empty() || isDigit(word[0]); });
    return words;
}

// Words that name a secret on their own.
constexpr std::string_view kSecretWords[] = {"pin",  "psk",  "digest", "signature", "sig",  "cookie", "authorization",
                                             "auth", "hmac", "otp",    "totp",      "hotp", "sid",    "privkey"};
// Words that name a secret also at the end of a word run together ("accesstoken", "adminpwd", "phpsessid").
constexpr std::string_view kSecretTails[] = {"token", "secret",   "password",  "passphrase", "passwd",
                                             "pwd",   "passcode", "sessionid", "sessid"};
// Secrets named in one word or in parts ("passkey", "PassWord", "session_id", "oneTimeCode").
constexpr std::string_view kSecretPhrases[] = {"password", "passwd",    "passcode",    "passkey",
                                               "pincode",  "sessionid", "onetimecode", "onetimepin"};
// Whose PIN a word run together names ("staffpin", "adminPins"); a "spin" or "unpin" is none.
constexpr std::string_view kPinOwners[] = {"staff",  "admin", "user",  "sim",   "device",   "master",
                                           "unlock", "login", "kiosk", "store", "security", "access"};
constexpr std::size_t kLongestPhrase = std::ranges::max(kSecretPhrases, {}, &std::string_view::size).size();
// What a key is a key to, when that makes it a credential ("apiKey",
// "privatekey", "wep_key0"); a "sortKey" or "defaultsKey" is not one.
constexpr std::string_view kKeyKinds[] = {"api",     "access", "auth",       "private", "secret", "session",
                                          "signing", "client", "encryption", "master",  "shared", "wep",
                                          "wpa",     "wifi",   "network",    "ssh"};
// Words after a secret's that make the name one of a property of it: its
// count, size, kind, time or place ("token_count", "cookies_enabled",
// "X-Quillon-HMAC-Sent", "SignatureVersion").
constexpr std::string_view kPropertyWords[] = {
    "count",     "counts",  "counter", "total",      "used",      "usage",   "remaining", "left",     "limit",
    "max",       "min",     "length",  "len",        "size",      "enabled", "disabled",  "required", "allowed",
    "supported", "present", "type",    "kind",       "algorithm", "alg",     "method",    "version",  "format",
    "expiry",    "expires", "expired", "expiration", "exp",       "ttl",     "lifetime",  "age",      "sent",
    "received",  "issued",  "created", "updated",    "refreshed", "url",     "uri",       "endpoint", "path",
    "file",      "name",    "policy",  "policies",   "strength",  "rule",    "rules"};
// Words before a secret's that make the name a count or a flag ("max_tokens", "hasPassword").
constexpr std::string_view kCounterWords[] = {"max", "min", "num", "total", "count", "has", "is"};

bool isOneOf(std::string_view word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Whether `word` is `secret`, or its plural.
std::optional<Secrecy> spelled(std::string_view word, std::string_view secret) {
    if (word == secret) return Secrecy::secret;
    if (word.size() == secret.size() + 1 && word.starts_with(secret) && word.back() == 's') return Secrecy::countable;
    return std::nullopt;
}

// Whether one word names a secret, given the word before it (for keys).
std::optional<Secrecy> secretWord(std::string_view word, std::string_view before) {
    for (std::string_view secret : kSecretWords)
        if (auto found = spelled(word, secret)) return found;
    const bool plural = word.ends_with('s');
    const std::string_view singular = plural ? word.substr(0, word.size() - 1) : word;
    const Secrecy secrecy = plural ? Secrecy::countable : Secrecy::secret;
    for (std::string_view secret : kSecretTails) {
        if (word.ends_with(secret)) return Secrecy::secret;
        if (plural && singular.ends_with(secret)) return Secrecy::countable;
    }
    if (singular.ends_with("pin") && isOneOf(singular.substr(0, singular.size() - 3), kPinOwners)) return secrecy;
    for (std::string_view kind : kKeyKinds) {
        if (before == kind)
            if (auto found = spelled(word, "key")) return found;
        if (word.size() > kind.size() && word.starts_with(kind))
            if (auto found = spelled(word.substr(kind.size()), "key")) return found;
    }
    return std::nullopt;
}

// The first letters of every secret's name: a name whose letters hold none
// of them names no secret, and is let go without splitting it into words.
bool mayNameSecret(std::string_view name) {
    // Never destroyed: the log's writer may still scan during exit.
    static const std::vector<std::string_view>& stems = *[] {
        auto* made = new std::vector<std::string_view>{"key"};
        for (std::span<const std::string_view> list :
             {std::span<const std::string_view>(kSecretWords), std::span<const std::string_view>(kSecretTails),
              std::span<const std::string_view>(kSecretPhrases)})
            for (std::string_view word : list) made->push_back(word.substr(0, 3));
        std::sort(made->begin(), made->end());
        made->erase(std::unique(made->begin(), made->end()), made->end());
        return made;
    }();
    std::string letters;
    for (char c : name)
        if (isUpper(c) || isLower(c)) letters += lower(c);
    return std::any_of(stems.begin(), stems.end(),
                       [&](std::string_view stem) { return letters.find(stem) != std::string::npos; });
}

Secrecy secrecyOf(std::string_view name) {
    if (!mayNameSecret(name)) return Secrecy::none;
    // The shell's working folders.
    if (equalsIgnoringCase(name, "pwd") || equalsIgnoringCase(name, "oldpwd")) return Secrecy::workingDirectory;
    const std::vector<std::string> words = nameWords(name);
    if (words.size() == 1)
        if (auto found = spelled(words[0], "key")) return *found;
    // The last secret the name names, from word `first` to word `last`.
    std::optional<Secrecy> found;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (auto secret = secretWord(words[i], i > 0 ? std::string_view(words[i - 1]) : std::string_view())) {
            found = secret;
            first = i;
            last = i;
        }
        std::string joined;
        for (std::size_t j = i + 1; j-- > 0 && joined.size() < kLongestPhrase;) {
            joined.insert(0, words[j]);
            for (std::string_view phrase : kSecretPhrases)
                if (auto secret = spelled(joined, phrase)) {
                    found = secret;
                    first = j;
                    last = i;
                }
        }
    }
    if (!found) return Secrecy::none;
    for (std::size_t i = last + 1; i < words.size(); ++i)
        if (isOneOf(words[i], kPropertyWords)) return Secrecy::none;
    if (first > 0 && isOneOf(words[first - 1], kCounterWords)) return Secrecy::none;
    return *found;
}

bool isOneOfIgnoringCase(std::string_view word, std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view item) { return equalsIgnoringCase(word, item); });
}

// Values that say a secret is not there.
constexpr std::string_view kAbsent[] = {"none", "(none)", "null", "nil", "empty", "missing", "unset", "n/a"};

bool looksLikeToken(std::string_view word);

// Whether a value opens with a folder's path ("/home/kiosk", "~/x"): no part
// of it, up to a blank or a colon, looks like a credential.
bool isFolder(std::string_view value, std::string_view stops = " \t:") {
    if (!value.starts_with('/') && !value.starts_with("~/")) return false;
    const std::string_view path = value.substr(0, std::min(value.find_first_of(stops), value.size()));
    for (std::size_t part = 0; part <= path.size();) {
        const std::size_t slash = std::min(path.find('/', part), path.size());
        if (looksLikeToken(path.substr(part, slash - part))) return false;
        part = slash + 1;
    }
    return true;
}

// Whether a value under a name of this secrecy stays as it is.
bool keptUnder(Secrecy secrecy, std::string_view value) {
    if (isOneOfIgnoringCase(value, kAbsent)) return true;
    if (secrecy == Secrecy::workingDirectory) return isFolder(value);
    return secrecy == Secrecy::countable && isNumber(value);
}

// Words that open a sentence about a secret rather than the secret itself
// ("HMAC: the key is empty", "token: expired"), besides those for none, and
// the names of signals ("sig: SIGTERM received").
constexpr std::string_view kProseOpeners[] = {
    "the",      "no",      "not",         "wrong",   "invalid", "incorrect", "expired", "rejected",
    "required", "unknown", "unavailable", "failed",  "cannot",  "sigterm",   "sigint",  "sighup",
    "sigkill",  "sigquit", "sigsegv",     "sigabrt", "sigpipe", "sigusr1",   "sigusr2", "sigchld",
    "sigalrm",  "sigbus",  "sigfpe",      "sigill",  "sigtrap", "sigcont",   "sigstop", "sigtstp"};

// Words that state a state of a secret a person chooses ("PIN: wrong, 2
// tries left", "password: not set"), besides those for none.
constexpr std::string_view kStateWords[] = {
    "not",      "no",       "set",      "wrong",    "invalid",   "incorrect", "expired",     "disabled",
    "enabled",  "missing",  "required", "rejected", "accepted",  "unknown",   "unavailable", "failed",
    "refused",  "locked",   "blocked",  "changed",  "reset",     "cleared",   "removed",     "tries",
    "try",      "attempts", "attempt",  "left",     "remaining", "is",        "was",         "has",
    "been",     "yet",      "too",      "short",    "weak",      "given",     "provided",    "needed",
    "supplied", "stored",   "saved",    "entered",  "valid",     "of",        "and",         "or"};

// The names of algorithms, whose names open a digest's own errors
// ("HMAC-SHA1 failed: HMAC refused.").
constexpr std::string_view kAlgorithmWords[] = {"hmac",   "sha", "sha1",   "sha224", "sha256", "sha384",
                                                "sha512", "md5", "pbkdf2", "hkdf",   "hs256",  "hs384",
                                                "hs512",  "aes", "rsa",    "ecdsa",  "ed25519"};

// Whether a word is an algorithm's name, alone or joined by dashes ("HMAC-SHA256").
bool isAlgorithmName(std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t part = 0;;) {
        const std::size_t dash = word.find('-', part);
        if (!isOneOfIgnoringCase(word.substr(part, dash - part), kAlgorithmWords)) return false;
        if (dash == npos) return true;
        part = dash + 1;
    }
}

// Kinds of key that are a network's passphrase ("wifi_key", "wpaKey").
constexpr std::string_view kNetworkKinds[] = {"wifi", "wpa", "wep", "network"};

// Whether a secret of this name is one a person chooses (a password, a
// passphrase, a PIN, a shared secret): its value is kept only when it states
// a state. Other secrets (digests, signatures, tokens, keys, cookies) may be
// spoken of in a sentence. Read from the name's words: "shippingToken" names
// a token, not a PIN; a key to a Wi-Fi network is a passphrase.
bool isChosenSecretName(std::string_view name) {
    const std::vector<std::string> words = nameWords(name);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string_view singular = word.ends_with('s') ? word.substr(0, word.size() - 1) : word;
        if (word.find("pass") != npos || word.ends_with("pwd") || singular.ends_with("psk") ||
            singular.ends_with("secret") || singular.ends_with("otp") || word.starts_with("pincode"))
            return true;
        if (singular == "pin" ||
            (singular.ends_with("pin") && isOneOf(singular.substr(0, singular.size() - 3), kPinOwners)))
            return true;
        // The key to a Wi-Fi network is its passphrase.
        for (std::string_view kind : kNetworkKinds) {
            if (singular == "key" && i > 0 && words[i - 1] == kind) return true;
            if (singular.size() == kind.size() + 3 && singular.starts_with(kind) && singular.ends_with("key"))
                return true;
        }
    }
    return false;
}

// A word that looks like a credential: a number of four digits or more, a
// run of six or more mixing letters and digits, one of eight or more with a
// capital after its first letter (Base64) or closing in "=", or sixteen or
// more of hex; but no algorithm's name and no word of prose ("SIGUSR1").
bool looksLikeToken(std::string_view word) {
    if (word.size() < 4 || isAlgorithmName(word) || isOneOfIgnoringCase(word, kProseOpeners)) return false;
    bool letters = false;
    bool digits = false;
    bool innerCapital = false;
    bool hex = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        letters = letters || isUpper(c) || isLower(c);
        digits = digits || isDigit(c);
        innerCapital = innerCapital || (i > 0 && isUpper(c));
        hex = hex && isHex(c);
    }
    if (!letters) return digits && std::all_of(word.begin(), word.end(), isDigit);
    if (digits) return word.size() >= 6;
    if (word.size() >= 8 && (innerCapital || word.ends_with('='))) return true;
    return word.size() >= 16 && hex;
}

bool statesAState(std::string_view word) {
    return isOneOfIgnoringCase(word, kStateWords) || isOneOfIgnoringCase(word, kAbsent);
}

// `word` without one closing mark of `marks` ("wrong," "set;").
std::string_view bare(std::string_view word, std::string_view marks) {
    return !word.empty() && marks.find(word.back()) != npos ? word.substr(0, word.size() - 1) : word;
}

// The words of a value, split at blanks (also a tab escaped in a JSON
// string, as the export's second pass reads it).
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}
    // The next word; empty at the value's end.
    std::string_view next() {
        std::size_t start = 0;
        for (std::size_t blank; start < rest_.size() && (blank = blankAt(start)) > 0;) start += blank;
        std::size_t end = start;
        while (end < rest_.size() && blankAt(end) == 0) {
            if (rest_[end] == '\\')
                end += backslashesAt(end);
            else
                end += rest_[end] == '<' ? std::max<std::size_t>(markLength(rest_.substr(end)), 1) : 1;
        }
        const std::string_view word = rest_.substr(start, end - start);
        rest_.remove_prefix(end);
        return word;
    }

private:
    std::size_t backslashesAt(std::size_t at) const {
        std::size_t count = 0;
        while (at + count < rest_.size() && rest_[at + count] == '\\') ++count;
        return count;
    }

    // The length of the blank at `at`, or 0.
    std::size_t blankAt(std::size_t at) const {
        if (isBlank(rest_[at])) return 1;
        if (rest_[at] != '\\') return 0;
        const std::size_t backslashes = backslashesAt(at);
        return at + backslashes < rest_.size() && rest_[at + backslashes] == 't' ? backslashes + 1 : 0;
    }

    std::string_view rest_;
};

// A word that names a secret of its own, whose value the scan reads in its
// turn: "token=..." (its value ends with the word) or "token:" (the rest,
// from just after the colon, is its value).
enum class Named { none, field, header };
Named namedValue(std::string_view word) {
    const std::size_t mark = word.find_first_of("=:");
    if (mark == 0 || mark == npos) return Named::none;
    const std::string_view name = word.substr(0, mark);
    if (!std::all_of(name.begin(), name.end(), isNameChar) || looksLikeToken(name) || secrecyOf(name) == Secrecy::none)
        return Named::none;
    if (word[mark] == '=') {
        // Only when the scan reads the rest of the word as the field's value.
        const std::string_view value = word.substr(mark + 1);
        for (std::size_t at = 0; at < value.size(); ++at) {
            if (value[at] == '<')
                if (const std::size_t length = markLength(value.substr(at))) {
                    at += length - 1;
                    continue;
                }
            // A closing tag may end it, where an element it stands in closes.
            if (kFieldStops.find(value[at]) != npos || value.substr(at).starts_with("</") ||
                value.substr(at).starts_with("<\\/"))
                return Named::none;
        }
        return value.empty() ? Named::none : Named::field;
    }
    // "PIN:" or "PIN:4711": the rest is its value; "pwd://" opens a URL.
    const std::string_view after = word.substr(mark + 1);
    return after.starts_with("//") || after.starts_with("\\/") ? Named::none : Named::header;
}

// Whether a value under a secret a person chooses states a state of it: each
// word one of state or absence or a number of one or two digits, and one of
// them no number, whatever marks are between ("wrong, 2 tries left", "not
// set; not required."). A secret named in it ("required; token=...") is read
// by the scan as its own value.
bool statesAStateOnly(std::string_view value) {
    bool stated = false;
    Words words(value);
    for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
        const Named named = namedValue(word);
        if (named == Named::header) return stated;
        if (named == Named::field) continue;
        const std::string_view plain = bare(word, ",.;:");
        const bool small = !plain.empty() && plain.size() <= 2 && std::all_of(plain.begin(), plain.end(), isDigit);
        if (!small && !statesAState(plain)) return false;
        stated = stated || !small;
    }
    return stated;
}

// Whether a value under another secret is a sentence about it: it opens with
// a word of prose or absence, or with an algorithm's name alone, before a
// mark or before a word of state or prose ("HMAC-SHA1 failed: ...").
bool isSentence(std::string_view value) {
    Words words(value);
    std::string_view first = words.next();
    // A name before its value ("HMAC-SHA1:..."): the word ends with its colon.
    if (const std::size_t colon = first.find(':'); colon != npos) first = first.substr(0, colon + 1);
    const std::string_view opening = bare(first, ",.");
    if (isOneOfIgnoringCase(opening, kProseOpeners) || isOneOfIgnoringCase(opening, kAbsent)) return true;
    const std::string_view algorithm = bare(first, ",.;:");
    if (!isAlgorithmName(algorithm)) return false;
    const std::string_view following = bare(words.next(), ",.;:");
    return algorithm.size() < first.size() || following.empty() || statesAState(following) ||
           isOneOfIgnoringCase(following, kProseOpeners);
}

// What a value is, as the scan found it.
enum class Shape {
    header,  // "Name: value": it may state something of the secret
    quoted,  // a quoted string: an empty one is marked too
    plain,   // a field, a scalar, an element's content, a token
};

// What is done with a value: kept, hidden whole, or kept as a sentence in
// which each word that looks like a credential is hidden.
enum class Verdict { keep, hide, sentence };

// The judge of a whole value, as its shape delimits it; `atCut`: the value
// runs to where its text was cut, so it may go on past the cut.
Verdict judge(Secrecy secrecy, bool chosen, Shape shape, std::string_view value, bool atCut) {
    if (value.empty()) return shape == Shape::quoted ? Verdict::hide : Verdict::keep;
    // Hidden already: the log's own form, the whole value.
    if (isRedacted(value)) return Verdict::keep;
    if (atCut) return Verdict::hide;
    // A folder's path, where it is not a line's value, is the whole value,
    // every part of it.
    if (keptUnder(secrecy, value) && (secrecy != Secrecy::workingDirectory || shape == Shape::header ||
                                      (value.find_first_of(" \t") == npos && isFolder(value, {})))) {
        // What follows a folder's path on its line is read as a sentence.
        if (secrecy == Secrecy::workingDirectory && value.find_first_of(" \t:") != npos) return Verdict::sentence;
        return Verdict::keep;
    }
    if (shape != Shape::header || secrecy == Secrecy::workingDirectory) return Verdict::hide;
    if (Words(value).next().empty()) return Verdict::keep;  // blanks only (escaped tabs)
    if (chosen) return statesAStateOnly(value) ? Verdict::keep : Verdict::hide;
    return isSentence(value) ? Verdict::sentence : Verdict::hide;
}

// The strings a point of a line stands in, as the quotes before it on its
// line open and close them: double-quoted ones at their depth of escapes (a
// quote after 2^d - 1 backslashes, and any number of escaped ones, opens or
// closes one at depth d) and single-quoted ones (opened after a blank or a
// mark, closed by the next single quote). Read forward, a byte at a time, as
// the text is written out: a second pass reads the same.
class Enclosure {
public:
    struct Frame {
        bool single = false;
        int depth = -1;  // of a double-quoted string; of the one a single-quoted string is in
    };

    void take(char c) {
        if (c == '\\') {
            ++backslashes_;
        } else {
            if (c == '\r' || c == '\n') {
                frames_.clear();
            } else if (c == '"') {
                const int depth = static_cast<int>(quoteDepth(backslashes_));
                while (!frames_.empty() &&
                       (frames_.back().single ? frames_.back().depth >= depth : frames_.back().depth > depth))
                    frames_.pop_back();
                if (!frames_.empty() && frames_.back().depth == depth)
                    frames_.pop_back();
                else
                    frames_.push_back({false, depth});
            } else if (c == '\'') {
                const auto single =
                    std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.single; });
                if (single != frames_.end())
                    frames_.erase(single, frames_.end());
                else if (std::string_view(" \t=([{,:\n").find(previous_) != npos)
                    frames_.push_back({true, frames_.empty() ? -1 : frames_.back().depth});
            }
            backslashes_ = 0;
        }
        previous_ = c;
    }

    // The innermost string open; none: depth -1, not single.
    Frame innermost() const { return frames_.empty() ? Frame{} : frames_.back(); }

private:
    std::vector<Frame> frames_;
    std::size_t backslashes_ = 0;
    char previous_ = '\n';
};

// Whether a member stays as it is: a number under a plural name (a count), a
// path under a working folder's name, or a word for none.
bool isKept(Secrecy secrecy, const bedrock::Value& value) {
    if (value.isInteger() || value.isReal()) return secrecy == Secrecy::countable;
    const std::string* text = value.asText();
    return text && keptUnder(secrecy, *text);
}

// A value under a secret-named key, redacted (an array or a dictionary
// whole); nullopt for kinds that hold no secret.
std::optional<bedrock::Value> redactedMember(const bedrock::Value& value) {
    if (const std::string* text = value.asText()) {
        if (isRedacted(*text)) return std::nullopt;
        return bedrock::Value(redactedValue(*text));
    }
    if (value.isInteger()) return bedrock::Value(redactedValue(std::to_string(*value.asInteger())));
    if (value.isReal()) return bedrock::Value(redactedNumber(*value.asReal()));
    if (const bedrock::Data* data = value.asData()) return bedrock::Value(hiddenWhole(data->size(), "bytes"));
    if (const bedrock::Array* array = value.asArray()) return bedrock::Value(hiddenWhole(array->size(), "items"));
    if (const bedrock::Dictionary* dictionary = value.asDictionary())
        return bedrock::Value(hiddenWhole(dictionary->size(), "items"));
    return std::nullopt;
}

class Scanner {
public:
    // `cut`: the text was cut short, so a secret may run to its end unmarked.
    // `watch`: an output position whose last replacement before it is kept.
    explicit Scanner(std::string_view text, bool cut = false, std::size_t watch = 0)
        : text_(text), runs_(text), cut_(cut), watch_(watch) {}

    // A replacement: the text [inStart, inEnd) became output [outStart, outEnd).
    struct Span {
        std::size_t outStart, outEnd, inStart, inEnd;
    };
    // The last replacement that starts in the output before `watch`.
    const std::optional<Span>& lastReplacementBeforeWatch() const { return lastBeforeWatch_; }

    // The text redacted; nullopt when nothing in it was replaced.
    std::optional<std::string> run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            const char c = text_[at];
            if (c != '%' && c != '\\' && !isNameChar(c)) {
                // A mark of the log's ("…<redacted, 1200 chars>") holds no name and no credential.
                at += c == '<' ? std::max<std::size_t>(markLength(text_.substr(at)), 1) : 1;
                continue;
            }
            if (at < sentenceEnd_ && at >= judgedUntil_ && !isNameChar(c)) {
                // In a sentence kept under a secret's name, an encoded character
                // starts no word: an escape or a percent sign may end the value
                // before it. The word after it is looked at.
                const Encoded encoded = c == '%' ? percentEncoded(text_, at) : unicodeEscaped(runs_, at);
                if (encoded.length > 0) {
                    at += encoded.length;
                    continue;
                }
            }
            if (nameCharacter(runs_, at).length > 0) {
                // In a sentence kept under a secret's name, a word that looks like a credential.
                if (at < sentenceEnd_ && at >= judgedUntil_) {
                    // One hidden already: the log's own form.
                    if (std::size_t length = redactedLength(text_.substr(at, sentenceEnd_ - at))) {
                        at = judgedUntil_ = at + length;
                        continue;
                    }
                    const std::size_t end = tokenRunEnd(at, sentenceEnd_);
                    judgedUntil_ = end;
                    // A secret's name before its value ("password=") is read as a name.
                    std::size_t word = end;
                    while (word > at && text_[word - 1] == '=') --word;
                    const bool named = word < text_.size() && (text_[word] == '=' || text_[word] == ':') &&
                                       secrecyOf(text_.substr(at, word - at)) != Secrecy::none;
                    if (named) judgedUntil_ = word;
                    if (looksLikeToken(text_.substr(at, judgedUntil_ - at))) {
                        replace(at, judgedUntil_, redactedValue(text_.substr(at, judgedUntil_ - at)));
                        at = judgedUntil_;
                        continue;
                    }
                }
                // The name as written, and as read (its escapes decoded).
                std::string name;
                std::size_t end = at;
                for (Encoded c; end < text_.size() && (c = nameCharacter(runs_, end)).length > 0; end += c.length)
                    name += c.character;
                at = std::max(afterName(at, end, name), end);
                continue;
            }
            if (text_[at] == '\\' && at + 1 < text_.size()) {
                // An escape is never part of a name. An even run of
                // backslashes before "n", "r" or "t" is a line break or a tab
                // escaped a string deeper ("\\\\tpin=" two strings deep), when
                // a secret's name follows it.
                const std::size_t run = countBackslashes(at);
                const std::size_t letter = at + run;
                if (letter + 1 < text_.size() && run % 2 == 0 && std::string_view("nrt").find(text_[letter]) != npos) {
                    std::size_t end = letter + 1;
                    while (end < text_.size() && isNameChar(text_[end])) ++end;
                    if (end > letter + 1 && secrecyOf(text_.substr(letter + 1, end - letter - 1)) != Secrecy::none) {
                        at = letter + 1;
                        continue;
                    }
                }
                at += run >= 2 ? run - run % 2 : 2;  // pairs, then an odd one with what it escapes
                continue;
            }
            // Nor is an encoded separator ("%3F" before "token").
            at += std::max<std::size_t>(percentEncoded(text_, at).length, 1);
        }
        if (!replaced_) return std::nullopt;
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    // Looks at the name [start, end), read as `name`, and what follows it;
    // answers where the scan goes on.
    std::size_t afterName(std::size_t start, std::size_t end, const std::string& name) {
        const std::string_view written = text_.substr(start, end - start);
        if (end < text_.size() && text_[end] == ':') {
            if (std::size_t after = userInfo(start, end); after != npos) return after;
        }
        if (equalsIgnoringCase(name, "bearer")) return bearerToken(end);
        if (equalsIgnoringCase(name, "set_network") || equalsIgnoringCase(name, "set_cred"))
            return networkSetting(start, end);
        if (std::size_t after = webToken(start, end); after != npos) return after;
        if (written.ends_with("-----BEGIN")) return privateKeyBlock(end);

        // A quoted name: the same quote (at the same depth) before and after.
        // What is before is read as written out, so that a second pass sees
        // the same (a value just hidden ends in a quote).
        const auto [before, backslashes] = writtenBefore(start);
        if (before == '<' && end < text_.size() && text_[end] == '>') return element(start, written, name, end + 1);
        std::size_t escapes = 0;
        std::size_t next = end;
        char quote = 0;
        if (before == '[' && end < text_.size() && text_[end] == ']') {
            // "user[password]=", "\"user[pin]\": "
            ++next;
            escapes = countBackslashes(next);
            if (std::size_t length = quoteAt(runs_, next, escapes)) {
                quote = '"';
                next += length;
            }
        } else if (before == '"') {
            escapes = backslashes;
            if (std::size_t length = quoteAt(runs_, end, escapes)) {
                quote = '"';
                next = end + length;
            }
        } else if (before == '\'' && end < text_.size() && text_[end] == '\'') {
            quote = '\'';
            next = end + 1;
        }
        const std::size_t separator = skip(text_, next, isBlank);
        if (separator >= text_.size()) return end;
        char mark = text_[separator];
        std::size_t value = separator + 1;
        // "token%3D...", an encoded query inside another.
        const Encoded encoded = percentEncoded(text_, separator);
        if (encoded.length > 0 && encoded.character == '=') {
            mark = '%';
            value = separator + encoded.length;
        } else if (mark == '%') {
            return end;  // a "%" of its own is no mark
        }
        if (mark != ':' && mark != '=' && mark != '%') return end;
        secrecy_ = secrecyOfName(name);
        if (secrecy_ == Secrecy::none) return end;

        // "name => value", "\"name\"=>value"; a field's value may open with ">" ("name=>x").
        const bool arrow = mark == '=' && value < text_.size() && text_[value] == '>' &&
                           (quote != 0 || separator > next || (value + 1 < text_.size() && isBlank(text_[value + 1])));
        if (arrow) ++value;
        if (mark != '%') value = skip(text_, value, isBlank);
        if (value >= text_.size()) return value;
        if (mark == '%') return encodedValue(start, value, encoded.level);
        if (quote == '"' && mark == ':') return jsonValue(value, escapes);
        // Never past the string the name, or its quotes, stand in ("[name]": none).
        std::size_t back = 0;
        if (quote != 0) back = before == '"' ? backslashes + 1 : before == '\'' ? 1 : npos;
        if (quote == '\'' && mark == ':') return plainValue(start, value, ",}] \t\r\n\"\\", back);
        if (mark == ':') return headerValue(start, value);
        if (quote == 0 && !arrow) return formValue(start, value);
        return plainValue(start, value, kValueStops, back);
    }

    // The secrecy of a name, kept for the next name: texts repeat theirs.
    Secrecy secrecyOfName(const std::string& name) {
        if (name != lastName_) {
            lastName_ = name;
            lastSecrecy_ = secrecyOf(name);
            lastChosen_ = lastSecrecy_ != Secrecy::none && isChosenSecretName(name);
        }
        chosen_ = lastChosen_;
        return lastSecrecy_;
    }

    // Where the run of credential characters from `at` ends, `limit` at most:
    // letters, digits, "-_~+/", encoded characters ("%41", "\u0041"), inner
    // dots and Base64's closing "=".
    std::size_t tokenRunEnd(std::size_t at, std::size_t limit) {
        std::size_t end = at;
        while (end < limit) {
            const char c = text_[end];
            if (isAlnum(c) || std::string_view("-_~+/").find(c) != npos ||
                (c == '.' && end + 1 < limit && isAlnum(text_[end + 1]))) {
                ++end;
                continue;
            }
            const Encoded encoded = c == '%' ? percentEncoded(text_, end) : unicodeEscaped(runs_, end);
            if (encoded.length == 0 || end + encoded.length > limit) break;
            end += encoded.length;
        }
        std::size_t padding = end;
        while (padding < limit && text_[padding] == '=') ++padding;
        // Not before a form of the log's: a second pass reads the same run.
        if (padding > end && (padding == limit || !isTokenChar(text_[padding])) &&
            !text_.substr(padding).starts_with("…<"))
            end = padding;
        return end;
    }

    // A Wi-Fi supplicant's control command, "SET_NETWORK 0 psk "<passphrase>""
    // (also "SET_CRED"): the value of a secret-named setting, to the next
    // blank or, quoted, to its closing quote. At the command's end.
    std::size_t networkSetting(std::size_t start, std::size_t end) {
        std::size_t at = skip(text_, end, isBlank);
        const std::size_t id = at;
        while (at < text_.size() && isDigit(text_[at])) ++at;
        if (at == end || at == id || at >= text_.size() || !isBlank(text_[at])) return end;
        const std::size_t nameStart = skip(text_, at, isBlank);
        std::size_t nameEnd = nameStart;
        while (nameEnd < text_.size() && isNameChar(text_[nameEnd])) ++nameEnd;
        const std::size_t value = skip(text_, nameEnd, isBlank);
        if (nameEnd == nameStart || value == nameEnd || value >= text_.size()) return nameStart;
        secrecy_ = secrecyOfName(std::string(text_.substr(nameStart, nameEnd - nameStart)));
        if (secrecy_ == Secrecy::none) return nameStart;
        // The string the command stands in closes: no value.
        if (enclosingEnd(start, value, true) == value) return value;
        // The supplicant reads a quoted value to the last quote on its line.
        const std::size_t escapes = countBackslashes(value);
        if (std::size_t length = quoteAt(runs_, value, escapes)) {
            const std::size_t close = lastClosingQuoteOnLine(value + length, escapes);
            if (close != npos) {
                settle(value + length, close, Shape::quoted);
                return close + length;
            }
            return quotedValue(value, length, escapes);  // unterminated: to the line's end
        }
        // Unquoted: to a blank, or where the string the command stands in closes.
        const std::size_t stop = std::min(unquotedEnd(value, " \t\r\n"), headerEnd(start, value));
        settle(value, stop, Shape::plain);
        return stop;
    }

    // The last quote on the line from `from` that closes a string whose
    // opening quote carried `escapes` backslashes, before any quote that
    // closes a string it is written in; npos when none.
    std::size_t lastClosingQuoteOnLine(std::size_t from, std::size_t escapes) {
        const std::size_t limit = lineEnd(from);
        const std::size_t period = 2 * (escapes + 1);
        std::size_t found = npos;
        for (std::size_t at = text_.find('"', from); at < limit; at = text_.find('"', at + 1)) {
            const std::size_t before = runs_.before(at);
            if (at - before < from) continue;
            if (before % period == escapes) {
                found = at - escapes;
                continue;
            }
            // A quote of an enclosing string, at a depth above.
            if (quoteEscapes(quoteDepth(before)) < escapes) return found;
        }
        return found;
    }

    // "scheme://user:password@host": the password, whatever the names, as
    // "***", to its "@". The authority ends at "/", "?", "#", a blank or the
    // line's end, or where the string the scheme at `nameStart` stands in
    // closes. At the scheme's colon; answers where the scan goes on, or npos
    // when no authority follows.
    std::size_t userInfo(std::size_t nameStart, std::size_t colon) {
        std::size_t start = colon + 1;
        if (text_.substr(start).starts_with("//"))
            start += 2;
        else if (text_.substr(start).starts_with("\\/\\/"))  // as a JSON writer may escape it
            start += 4;
        else
            return npos;
        const std::size_t i = enclosedEnd(nameStart, start, start, "/?# \t\r\n", false);
        const std::size_t last = text_.substr(start, i - start).rfind('@');
        const std::size_t at = last == npos ? npos : start + last;
        if (at == npos) {
            // Cut before its "@": what follows a colon may be the password.
            const std::size_t separator = cut_ && i == text_.size() ? text_.find(':', start) : npos;
            if (separator == npos || separator + 1 == i) return start;
            replace(separator + 1, i, std::string(kMaskedPassword));
            return i;
        }
        // Hidden whole, with nothing a second pass could read otherwise; with
        // no password, what is before the "@" is scanned as any text.
        const std::size_t separator = text_.substr(0, at).find(':', start);
        if (separator == npos) return start;
        // In a sentence kept, a user that looks like a credential is masked with the password.
        for (std::size_t word = start; start < sentenceEnd_ && word < separator;) {
            const std::size_t end = isAlnum(text_[word]) ? tokenRunEnd(word, separator) : word;
            if (looksLikeToken(text_.substr(word, end - word))) {
                replace(start, at, std::string(kMaskedPassword));
                return at + 1;
            }
            word = std::max(end, word + 1);
        }
        // A field of a secret name in it ("&token=") is a value of its own, to
        // its separator. Before the password's colon, it is hidden whole (the
        // password with it when it runs past the colon: to the "@", and past
        // it to where the field would end); after it, what of its value is
        // past the "@" is hidden too.
        std::size_t end = at;
        for (std::size_t amp = text_.substr(0, at).find('&', start); amp != npos;
             amp = text_.substr(0, at).find('&', amp + 1)) {
            if (const std::size_t value = fieldValue(amp + 1); value != npos) {
                const std::size_t fieldEnd = enclosedEnd(nameStart, value, value);
                if (value <= separator && fieldEnd <= separator) {
                    settle(value, fieldEnd, Shape::plain);
                    break;
                }
                if (value <= separator) {
                    const std::size_t stop = fieldEnd > at ? fieldEnd : enclosedEnd(nameStart, at + 1, at + 1);
                    if (const std::string_view hidden = text_.substr(value, stop - value); !isRedacted(hidden))
                        replace(value, stop, redactedValue(hidden));
                    return stop;
                }
                end = std::max(end, fieldEnd);
                break;
            }
        }
        if (text_.substr(separator + 1, at - separator - 1) != kMaskedPassword)
            replace(separator + 1, at, std::string(kMaskedPassword));
        if (end <= at + 1) return at + 1;
        if (const std::string_view rest = text_.substr(at + 1, end - at - 1); !isRedacted(rest))
            replace(at + 1, end, redactedValue(rest));
        return end;
    }

    // Where the value of a field of a secret name ("token=") that starts at
    // `at` starts, or npos.
    std::size_t fieldValue(std::size_t at) const {
        std::size_t end = at;
        while (end < text_.size() && isNameChar(text_[end])) ++end;
        const std::string_view name = text_.substr(at, end - at);
        const bool secret = end > at && end < text_.size() && text_[end] == '=' && secrecyOf(name) != Secrecy::none;
        return secret ? end + 1 : npos;
    }

    // "Bearer <token>" anywhere: a run of token characters that is no word
    // (long enough, with a digit, a capital or a symbol in it).
    std::size_t bearerToken(std::size_t end) {
        if (end >= text_.size() || text_[end] != ' ') return end;
        const std::size_t start = end + 1;
        // One the log hid already: its shown part and the mark, kept unless a
        // credential follows it (then hidden with it).
        const std::size_t from = start + redactedLength(text_.substr(start));
        std::size_t stop = from;
        bool word = true;
        while (stop < text_.size() && isTokenChar(text_[stop])) {
            if (!isLower(text_[stop])) word = false;
            ++stop;
        }
        if (from > start && !looksLikeToken(text_.substr(from, stop - from))) return from;
        const bool cutShort = cut_ && stop == text_.size() && stop > start;
        if (from == start && !cutShort && (stop - start < 8 || word)) return stop;
        secrecy_ = Secrecy::secret;
        settle(start, stop, Shape::plain);
        return stop;
    }

    // A JSON Web Token, whatever its name: Base64url parts joined by dots,
    // the first (a JSON header) starting "eyJ". npos when there is none at `start`.
    std::size_t webToken(std::size_t start, std::size_t end) {
        if (end - start < 10 || !text_.substr(start).starts_with("eyJ")) return npos;
        std::size_t stop = end;
        std::size_t parts = 1;
        while (stop < text_.size() && text_[stop] == '.') {
            std::size_t next = stop + 1;
            while (next < text_.size() && isBase64URLChar(text_[next])) ++next;
            // The signature of an unsigned token is empty.
            if (next - stop < (parts == 1 ? 3 : parts == 2 ? 1 : 2)) break;
            stop = next;
            ++parts;
        }
        if (parts < 3 && !(cut_ && stop == text_.size())) return npos;
        secrecy_ = Secrecy::secret;
        settle(start, stop, Shape::plain);
        return stop;
    }

    // "-----BEGIN ... PRIVATE KEY-----", its body up to "-----END": hidden
    // whole. At the end of "-----BEGIN".
    std::size_t privateKeyBlock(std::size_t end) {
        if (end >= text_.size() || text_[end] != ' ') return end;
        const std::size_t close = text_.substr(0, end + 48).find("-----", end);
        if (close == npos) return end;
        const std::string_view label = text_.substr(end + 1, close - end - 1);
        if (label.size() > 40 || label.find("PRIVATE KEY") == npos ||
            label.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ") != npos)
            return end;
        const std::size_t start = close + 5;
        // Hidden already, or cut there: nothing after the mark but the block's end.
        const std::string_view body = text_.substr(start);
        const std::size_t from = start + std::max(redactedLength(body), cutNoteLength(body));
        // Up to its end line; before that, a quote or bracket (the string it
        // is written in closes) or a line that is no part of a key ends it.
        if (start < keyEndFrom_ || start > keyEnd_) {  // found once for blocks before it
            keyEndFrom_ = start;
            keyEnd_ = std::min(text_.find("-----END", start), text_.size());
        }
        std::size_t endLine = keyEnd_;
        // Cut inside its end line: what is left of that line is no part of the key.
        if (cut_ && endLine == text_.size() && from < endLine) {
            const std::size_t lineBreak = text_.rfind('\n');
            const std::size_t last = lineBreak == npos || lineBreak < from ? from : lineBreak + 1;
            const std::string_view tail = text_.substr(last);
            if (!tail.empty() && std::string_view("-----END ").starts_with(tail.substr(0, 9)) &&
                tail.find_first_not_of("-ABCDEFGHIJKLMNOPQRSTUVWXYZ ") == npos)
                endLine = last;
        }
        std::size_t stop = from;
        while (stop < endLine && std::string_view("\"'<>{}").find(text_[stop]) == npos &&
               (text_[stop] != '\n' || isKeyLine(text_.substr(stop + 1, lineEnd(stop + 1) - stop - 1))))
            ++stop;
        if (stop > from) replace(start, stop, hiddenWhole(characterCount(text_.substr(start, stop - start)), "chars"));
        return stop;
    }

    // A line of a private-key block: Base64, blank, one of its headers, or its end line.
    static bool isKeyLine(std::string_view line) {
        if (line.starts_with("Proc-Type: ") || line.starts_with("DEK-Info: ") || line.starts_with("-----END"))
            return true;
        const std::size_t end = line.find_last_not_of(" \t\r") + 1;
        return line.substr(0, end).find_first_not_of(
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == npos;
    }

    // The content of "<tag>" just read as `name`, from `open`.
    std::size_t element(std::size_t start, std::string_view tag, const std::string& name, std::size_t open) {
        // A property list's "<key>name</key>" names the element after it.
        if (tag == "key") return propertyListMember(start, open);
        secrecy_ = secrecyOfName(name);
        if (secrecy_ == Secrecy::none) {
            openElement_ = {tag, open};
            return open;
        }
        return elementContent(start, tag, open);
    }

    std::size_t propertyListMember(std::size_t start, std::size_t open) {
        const std::size_t close = closingTag("key", open);
        if (close == npos) return open;
        // A name, not text to scan; in a sentence kept, a word that looks
        // like a credential is none.
        const std::string_view name = text_.substr(open, close - open);
        const bool inSentence = open < sentenceEnd_;
        if (name.size() > 64 || (inSentence && looksLikeToken(name)) ||
            std::any_of(name.begin(), name.end(), [](char c) { return !isNameChar(c) && c != ' '; }))
            return open;
        secrecy_ = secrecyOf(name);
        if (secrecy_ == Secrecy::none) return open;
        // The value's element, after white space (also as JSON escapes).
        std::size_t at = text_.find('>', close) + 1;
        while (at < text_.size()) {
            const std::size_t backslashes = countBackslashes(at);
            if (backslashes > 0 && at + backslashes < text_.size() &&
                std::string_view("ntr").find(text_[at + backslashes]) != npos)
                at += backslashes + 1;
            else if (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\r' || text_[at] == '\n')
                ++at;
            else
                break;
        }
        if (at >= text_.size() || text_[at] != '<') return at;
        std::size_t end = at + 1;
        while (end < text_.size() && isAlnum(text_[end])) ++end;
        const std::string_view tag = text_.substr(at + 1, end - at - 1);
        if (end >= text_.size() || tag.empty() || tag == "key" || text_[end] != '>' ||
            (inSentence && looksLikeToken(tag)))
            return at;
        return elementContent(start, tag, end + 1);
    }

    // An element's content, to its closing tag or the close of the string
    // its tag stands in (unclosed: to the next tag, or the line's end or a
    // query's "&"; at a cut, to the cut): redacted as a value, hidden whole when it holds
    // elements.
    std::size_t elementContent(std::size_t start, std::string_view tag, std::size_t open) {
        std::size_t close = closingTag(tag, open);
        if (const std::size_t string = enclosingEnd(start, open, false); string != npos) {
            close = std::min(close, string);
        } else if (close == npos) {
            const std::size_t line = lineEnd(open);
            close = std::min(unquotedEnd(open, "<"), line);
            // At a cut, with no tag after it on its line, it may go on past the cut.
            if (cut_ && close == line)
                close = text_.size();
            else if (!cut_)
                close = valueEnd(text_.substr(0, close), open, "&");
        }
        const auto [stop, verdict] = judged(open, close, Shape::plain);
        if (verdict != Verdict::hide) return close;
        // One that holds a line break or another secret's name may hold the
        // start of a value that runs on past it: hidden, and what follows its
        // closing tag on that tag's line too (unclosed, to its line's end or
        // the cut); in a string, to the string's close.
        // What holds elements is hidden whole.
        const auto hidden = [&](std::size_t from, std::size_t to) {
            const std::string_view part = text_.substr(from, to - from);
            return part.find('<') != npos ? hiddenWhole(characterCount(part), "chars") : redactedValue(part);
        };
        if (!opensValue(open, stop)) {
            replace(open, stop, hidden(open, stop));
            return close;
        }
        if (const std::size_t string = enclosingEnd(start, open, false); string != npos) {
            const std::size_t end = std::max(string, stop);
            replace(open, end, hidden(open, end));
            return end;
        }
        const std::size_t tagEnd = closingTagEnd(tag, close);
        if (tagEnd == npos) {
            const std::size_t end = cut_ ? text_.size() : lineEnd(close);
            replace(open, end, hidden(open, end));
            return end;
        }
        replace(open, stop, hidden(open, stop));
        const std::size_t end = lineEnd(tagEnd);
        if (end > tagEnd && !isRedacted(text_.substr(tagEnd, end - tagEnd)))
            replace(tagEnd, end, hiddenWhole(characterCount(text_.substr(tagEnd, end - tagEnd)), "chars"));
        return end;
    }

    // Just after the closing tag of `tag` at `at` ("</tag>", "<\/tag>"), or npos.
    std::size_t closingTagEnd(std::string_view tag, std::size_t at) {
        if (at >= text_.size() || text_[at] != '<') return npos;
        const std::size_t slash = at + 1 + countBackslashes(at + 1);
        if (slash >= text_.size() || text_[slash] != '/' || !text_.substr(slash + 1).starts_with(tag) ||
            !text_.substr(slash + 1 + tag.size()).starts_with('>'))
            return npos;
        return slash + tag.size() + 2;
    }

    // Whether [start, end) holds a line break (with `lineBreaks`), a command
    // that sets a secret, a private key, a secret's name before a mark
    // ("token=", "PIN:", "\"psk\":") or an element of one ("<password>",
    // "<key>psk</key>").
    bool opensValue(std::size_t start, std::size_t end, bool lineBreaks = true) const {
        const std::string_view content = text_.substr(start, end - start);
        if ((lineBreaks && content.find_first_of("\r\n") != npos) || content.find("SET_") != npos ||
            content.find("-----BEGIN") != npos)
            return true;
        constexpr std::size_t kLongestTag = 64;
        for (std::size_t open = content.find('<'); open != npos; open = content.find('<', open + 1)) {
            const std::size_t close = content.substr(0, open + kLongestTag).find('>', open);
            if (close == npos) continue;
            std::string_view name = content.substr(open + 1, close - open - 1);
            if (name == "key") {
                const std::size_t keyEnd = content.substr(0, close + kLongestTag).find("</key>", close);
                if (keyEnd == npos) continue;
                name = content.substr(close + 1, keyEnd - close - 1);
            }
            if (!name.empty() && secrecyOf(name) != Secrecy::none) return true;
        }
        for (std::size_t mark = content.find_first_of("=:"); mark != npos;
             mark = content.find_first_of("=:", mark + 1)) {
            std::size_t nameEnd = mark;
            while (nameEnd > 0 && std::string_view("\"'\\] \t").find(content[nameEnd - 1]) != npos) --nameEnd;
            std::size_t nameStart = nameEnd;
            while (nameStart > 0 && isNameChar(content[nameStart - 1])) --nameStart;
            if (nameStart < nameEnd && secrecyOf(content.substr(nameStart, nameEnd - nameStart)) != Secrecy::none)
                return true;
        }
        return false;
    }

    // Where "</tag>" (or "<\/tag>", as JSON may write it) first closes an
    // element of `tag` after `from`, or npos. Nested elements of the same tag
    // are not counted: under a secret name they are rare, and a scan stays
    // linear. The closing tags are found once, in one pass.
    std::size_t closingTag(std::string_view tag, std::size_t from) {
        if (!closingTags_) {
            closingTags_.emplace();
            for (std::size_t at = text_.find('<'); at != npos; at = text_.find('<', at + 1)) {
                const std::size_t slash = at + 1 + countBackslashes(at + 1);
                if (slash >= text_.size() || text_[slash] != '/') continue;
                const std::size_t close = text_.find_first_of("<>", slash);
                if (close != npos && text_[close] == '>')
                    (*closingTags_)[text_.substr(slash + 1, close - slash - 1)].push_back(at);
            }
        }
        const auto found = closingTags_->find(tag);
        if (found == closingTags_->end()) return npos;
        const auto after = std::lower_bound(found->second.begin(), found->second.end(), from);
        return after == found->second.end() ? npos : *after;
    }

    // A JSON member's value: a string at the name's depth, a scalar, or an
    // array or object (hidden whole).
    std::size_t jsonValue(std::size_t at, std::size_t escapes) {
        if (std::size_t length = quoteAt(runs_, at, escapes)) return quotedValue(at, length, escapes);
        const char first = text_[at];
        const std::string quote = std::string(escapes, '\\') + '"';
        if (first == '{' || first == '[') {
            const std::size_t end = containerValueEnd(at, escapes);
            replace(at, end, quote + hiddenWhole(characterCount(text_.substr(at, end - at)), "chars") + quote);
            return end;
        }
        if (first == '"' || first == '\\') return at;  // scanned inside
        const std::size_t end = unquotedEnd(at, ",}] \t\r\n\\\"");
        const std::string_view scalar = text_.substr(at, end - at);
        if (scalar == "null" || scalar == "true" || scalar == "false") return end;
        const auto [stop, verdict] = judged(at, end, Shape::plain);
        if (verdict == Verdict::hide) replace(at, stop, quote + redactedValue(text_.substr(at, stop - at)) + quote);
        return end;
    }

    // Where an array or object value opening at `at` ends. One that runs
    // over lines and holds the start of another value, which may run on past
    // its line, is hidden to the text's end.
    std::size_t containerValueEnd(std::size_t at, std::size_t escapes, bool single = false, std::size_t limit = npos) {
        const std::size_t end = containerEnd(runs_, at, escapes, single, limit);
        if (text_.substr(at, end - at).find_first_of("\r\n") != npos && opensValue(at, end, false)) return text_.size();
        return end;
    }

    // A query or form value: to the first of kFieldStops, or where the
    // string or element the name at `nameStart` stands in closes. One that
    // opens with a quote is quoted where the field ends with that quote's
    // close; otherwise the quotes are part of it ("'a'b"). An array or
    // object is hidden whole, with what follows it to the field's end.
    std::size_t formValue(std::size_t nameStart, std::size_t at) {
        const std::size_t end = enclosedEnd(nameStart, at, at);
        if (end == at) return at;
        const char first = text_[at];
        if (first == '[' || first == '{') {
            // Its strings are a level deeper than the one it stands in; read
            // no further than where that string or element closes.
            const Enclosure::Frame frame = enclosingFrame(nameStart);
            std::size_t limit = elementClose(nameStart, at);
            if (frame.single || frame.depth >= 0) limit = std::min(limit, lineEnd(at));
            const std::size_t container =
                containerValueEnd(at, quoteEscapes(static_cast<std::size_t>(frame.depth + 1)), frame.single, limit);
            const std::size_t stop = enclosedEnd(nameStart, at, container);
            replace(at, stop, hiddenWhole(characterCount(text_.substr(at, stop - at)), "chars"));
            return stop;
        }
        if (const std::size_t quoted = quotedEnd(at); quoted != npos) {
            const std::size_t stop = enclosedEnd(nameStart, at, quoted);
            if (stop == quoted && first != '\'') return plainValue(nameStart, at, kFieldStops);
            if (stop == quoted && text_[quoted - 1] == '\'' && quoted - 1 > at) {
                settle(at + 1, quoted - 1, Shape::plain);
                return quoted;
            }
            settle(at, stop, Shape::plain);
            return stop;
        }
        settle(at, end, Shape::plain);
        return end;
    }

    // Just after the quoted value that opens at `at` (to the line's end when
    // it is not closed), or npos when no quote opens one there.
    std::size_t quotedEnd(std::size_t at) {
        if (text_[at] == '\'') {
            const std::size_t close = singleQuoteClose(at + 1, lineEnd(at));
            return close == npos ? lineEnd(at) : close + 1;
        }
        const std::size_t escapes = countBackslashes(at);
        const std::size_t length = quoteAt(runs_, at, escapes);
        if (length == 0) return npos;
        const std::size_t close = closingQuoteOnLine(at + length, escapes);
        if (const std::size_t enclosing = enclosingClose(at + length, escapes, close); enclosing != npos)
            return enclosing;
        return close == npos ? lineEnd(at) : close + length;
    }

    // Where a value from `at` ends: at the first of `stops` from `from` on
    // (with `marks`, a mark of the log's there read over whole; with
    // `level`, also one of `stops` percent-encoded at that level or below),
    // or, from `at` on, where the string or element the name at `nameStart`
    // stands in closes: a quote of that string (see stringEnd), a line break
    // or tab escaped in it, the element's closing tag; never past the line
    // that string is on. Read once, forward, to where it ends.
    std::size_t enclosedEnd(std::size_t nameStart, std::size_t at, std::size_t from,
                            std::string_view stops = kFieldStops, bool marks = true, std::size_t level = 0) {
        std::size_t limit = std::min(elementClose(nameStart, at), text_.size());
        const Enclosure::Frame frame = enclosingFrame(nameStart);
        const bool inString = frame.single || frame.depth >= 0;
        if (inString) limit = std::min(limit, lineEnd(at));
        const std::string_view quotes = !inString ? "" : frame.depth < 0 ? "'" : frame.single ? "'\"\\" : "\"\\";
        const auto depth = static_cast<std::size_t>(frame.depth);
        for (std::size_t pos = at; pos < limit;) {
            const char c = text_[pos];
            if (pos >= from) {
                if (stops.find(c) != npos) return pos;
                if (const std::size_t mark = marks && c == '<' ? markLength(text_.substr(pos)) : 0) {
                    pos += mark;
                    continue;
                }
                if (const Encoded encoded = level > 0 ? percentEncoded(text_, pos) : Encoded{}; encoded.length > 0) {
                    if (encoded.level <= level && stops.find(encoded.character) != npos) return pos;
                    pos += encoded.length;
                    continue;
                }
            }
            if (quotes.find(c) == npos) {
                ++pos;
                continue;
            }
            if (c == '\'') {
                const std::size_t next = afterSingleQuote(text_, pos, limit, stops);
                if (next == npos) return pos;
                pos = next;
                continue;
            }
            const std::size_t backslashes = countBackslashes(pos);
            const std::size_t after = pos + backslashes;
            if (after >= limit) break;
            if (const std::size_t close = quoteOrBreakClosing(backslashes, after, depth, "nrt"); close != npos)
                return close;
            pos = text_[after] == '"' || std::string_view("nrt").find(text_[after]) != npos ? after + 1 : after;
        }
        return std::min(limit, text_.size());
    }

    // Where the element the name at `nameStart` stands in closes from `at`
    // on (its closing tag), or npos.
    std::size_t elementClose(std::size_t nameStart, std::size_t at) {
        if (openElement_.open == 0 || openElement_.open > nameStart) return npos;
        const std::size_t close = closingTag(openElement_.tag, openElement_.open);
        return close != npos && close >= at ? close : npos;
    }

    // The first single quote from `from` on, before `end`, that closes a
    // string (see afterSingleQuote), or npos.
    std::size_t singleQuoteClose(std::size_t from, std::size_t end) const {
        for (std::size_t at = text_.substr(0, end).find('\'', from); at != npos;
             at = text_.substr(0, end).find('\'', at)) {
            const std::size_t next = afterSingleQuote(text_, at, end);
            if (next == npos) return at;
            at = next;
        }
        return npos;
    }

    // Where a quote or an escaped letter of `escaped` after `backslashes`
    // backslashes, at `after`, closes a string at `depth` or ends its line
    // (the first of its backslashes); npos when it does not.
    std::size_t quoteOrBreakClosing(std::size_t backslashes, std::size_t after, std::size_t depth,
                                    std::string_view escaped) const {
        if (text_[after] == '"') {
            // A quote after 2^d - 1 backslashes (and escaped ones) is one of depth d.
            if (const std::size_t quote = quoteDepth(backslashes); quote <= depth) return after - quoteEscapes(quote);
        } else if (escaped.find(text_[after]) != npos && backslashes > 0) {
            // "\n" at depth d: 2^d backslashes (and escaped ones).
            std::size_t breakDepth = 0;
            while (((backslashes >> breakDepth) & 1) == 0) ++breakDepth;
            if (breakDepth <= depth) return after - (std::size_t(1) << breakDepth);
        }
        return npos;
    }

    // A query, form, header or loosely quoted value: quoted, bracketed, or
    // up to the first of `stops`.
    // Never past the string the name at `nameStart` stands in (the `back`
    // characters written out before it, its opening quote, left out; npos:
    // none is known).
    std::size_t plainValue(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back = 0) {
        if (text_[at] == '\'') {
            // Never past its line either.
            const std::size_t end = back == npos ? lineEnd(at) : headerEnd(nameStart, at, back);
            if (end <= at) return at;  // the quote closes the string the name stands in
            const std::size_t close = singleQuoteClose(at + 1, end);
            if (close == npos) {  // unterminated: to that end
                settle(at + 1, end, Shape::plain);
                return end;
            }
            settle(at + 1, close, Shape::plain);
            return close + 1;
        }
        if (text_[at] == '"' || text_[at] == '\\') {
            const std::size_t escapes = countBackslashes(at);
            if (std::size_t length = quoteAt(runs_, at, escapes)) return quotedValue(at, length, escapes);
            // A backslash that opens no quote: part of the value unless it ends it.
            if (stops.find('\\') != npos) return at;
        }
        if (text_[at] == '[' || text_[at] == '{') {
            // With what follows it up to a stop: the value a second pass reads.
            std::size_t end = unquotedEnd(containerValueEnd(at, 0), stops);
            if (const std::size_t string = back == npos ? npos : enclosingEnd(nameStart, at, false, back);
                string != npos && string > at)
                end = std::min(end, string);
            replace(at, end, hiddenWhole(characterCount(text_.substr(at, end - at)), "chars"));
            return end;
        }
        std::size_t end = unquotedEnd(at, stops);
        while (end > at && isBlank(text_[end - 1])) --end;
        settle(at, end, Shape::plain);
        return end;
    }

    // A header line's value: to its line's end, or to the close of the string
    // its name stands in, at that string's depth (a line break escaped in
    // that string ends its line too). Nothing inside the value ends it
    // sooner. A value that is one quoted string is read as one. Kept, it is
    // scanned on as any text (a kept sentence with its credentials hidden).
    std::size_t headerValue(std::size_t nameStart, std::size_t at) {
        const std::size_t end = headerEnd(nameStart, at);
        if (std::size_t after = quotedHeaderValue(at, end); after != npos) return after;
        std::size_t stop = end;
        while (stop > at && isBlank(text_[stop - 1])) --stop;
        const Verdict verdict = settle(at, stop, Shape::header);
        if (verdict == Verdict::hide) return stop;
        if (verdict == Verdict::sentence) sentenceEnd_ = std::max(sentenceEnd_, stop);
        return at;
    }

    // 'Name: "value"': a value that is one quoted string, closed where the
    // header ends (blanks aside); npos when it is not.
    std::size_t quotedHeaderValue(std::size_t at, std::size_t end) {
        if (at >= end) return npos;
        std::size_t length = 1;
        std::size_t close = npos;
        if (text_[at] == '\'') {
            close = singleQuoteClose(at + 1, end);
        } else {
            const std::size_t escapes = countBackslashes(at);
            length = quoteAt(runs_, at, escapes);
            if (length == 0) return npos;
            close = closingQuote(runs_, at + length, escapes, end);
        }
        if (close == npos) return npos;
        if (skip(text_.substr(0, end), close + length, isBlank) < end) return npos;
        settle(at + length, close, text_[at] == '\'' ? Shape::plain : Shape::quoted);
        return close + length;
    }

    // Where the header whose name starts at `nameStart` ends, its value
    // starting at `at`: the line's end, or where the string the name stands
    // in closes or its line ends. `back`: the characters written out just
    // before the name that are its own (its opening quote).
    std::size_t headerEnd(std::size_t nameStart, std::size_t at, std::size_t back = 0) {
        const std::size_t end = enclosingEnd(nameStart, at, true, back);
        return end == npos ? lineEnd(at) : end;
    }

    // Where the string the name at `nameStart` stands in closes from `at` on,
    // or its line ends (with `lines`, also where a line break escaped in it
    // ends one); npos when it stands in none. Kept for the next name in the
    // same string.
    std::size_t enclosingEnd(std::size_t nameStart, std::size_t at, bool lines, std::size_t back = 0) {
        const Enclosure::Frame frame = enclosingFrame(nameStart, back);
        if (!frame.single && frame.depth < 0) return npos;
        StringEnd& known = knownEnds_[lines];
        if (at >= known.from && at <= known.end && frame.single == known.frame.single &&
            frame.depth == known.frame.depth)
            return known.end;
        known = {frame, at, stringEnd(at, lineEnd(at), frame, lines ? "nr" : "")};
        return known.end;
    }

    // The string the name at `nameStart` (less the `back` characters written
    // out before it) stands in, as written out.
    Enclosure::Frame enclosingFrame(std::size_t nameStart, std::size_t back = 0) {
        const std::size_t to = out_.size() + (nameStart - copied_) - back;
        for (; enclosed_ < to; ++enclosed_)
            enclosure_.take(enclosed_ < out_.size() ? out_[enclosed_] : text_[copied_ + (enclosed_ - out_.size())]);
        return enclosure_.innermost();
    }

    // Where the string `frame` stands for closes from `at` on, or where one
    // of `escaped` ("n", "r", "t") escaped at its depth (or an enclosing one)
    // ends its line or value; `limit` at most. A single quote closes it only
    // where no more than closing marks stand between it and a blank, the
    // line's end or `limit`: in a query or a word it is text ("it's",
    // "?q='x").
    std::size_t stringEnd(std::size_t at, std::size_t limit, Enclosure::Frame frame, std::string_view escaped) {
        const std::string_view marks = frame.depth < 0 ? "'" : frame.single ? "'\"\\" : "\"\\";
        const auto depth = static_cast<std::size_t>(frame.depth);
        const std::string_view line = text_.substr(0, limit);
        for (std::size_t pos = line.find_first_of(marks, at); pos != npos; pos = line.find_first_of(marks, pos)) {
            if (text_[pos] == '\'') {
                const std::size_t next = afterSingleQuote(text_, pos, limit);
                if (next == npos) return pos;
                pos = next;
                continue;
            }
            const std::size_t backslashes = countBackslashes(pos);
            const std::size_t after = pos + backslashes;
            if (after >= limit) break;
            if (const std::size_t close = quoteOrBreakClosing(backslashes, after, depth, escaped); close != npos)
                return close;
            pos = after + 1;
        }
        return limit;
    }

    // The value after an encoded "=" of this level: up to a field's stop
    // written plainly or encoded at this level or below ("%26", the "&" of
    // the query it is in), or where the string or element the name at
    // `nameStart` stands in closes.
    std::size_t encodedValue(std::size_t nameStart, std::size_t at, std::size_t level) {
        const std::size_t end = enclosedEnd(nameStart, at, at, kFieldStops, true, level);
        settle(at, end, Shape::plain);
        return end;
    }

    std::size_t quotedValue(std::size_t open, std::size_t length, std::size_t escapes) {
        const std::size_t start = open + length;
        const std::size_t close = closingQuoteOnLine(start, escapes);
        // A string it is written in closes first: the value ends there.
        if (const std::size_t enclosing = enclosingClose(start, escapes, close); enclosing != npos) {
            settle(start, enclosing, Shape::plain);
            return enclosing;
        }
        if (close == npos) {  // unterminated: to the line's end, closed again
            const std::size_t end = lineEnd(start);
            const auto [stop, verdict] = judged(start, end, Shape::plain);
            if (verdict == Verdict::hide)
                replace(start, stop,
                        redactedValue(text_.substr(start, stop - start)) + std::string(text_.substr(open, length)));
            return end;
        }
        settle(start, close, Shape::quoted);
        return close + length;
    }

    // The value [start, end) judged whole; what is not kept is hidden whole.
    Verdict settle(std::size_t start, std::size_t end, Shape shape) {
        const auto [stop, verdict] = judged(start, end, shape);
        if (verdict == Verdict::hide) replace(start, stop, redactedValue(text_.substr(start, stop - start)));
        return verdict;
    }

    // The judge's verdict on the value [start, end), and where the value
    // ends: before a whole note of a cut that ends it where its text or its
    // string ends (the log's own note, after a value that runs to a cut).
    std::pair<std::size_t, Verdict> judged(std::size_t start, std::size_t end, Shape shape) {
        const std::size_t stop = cutNoteBefore(start, end);
        const bool atCut = stop != end || (cut_ && end == text_.size());
        return {stop,
                judge(secrecy_, chosen_ && shape == Shape::header, shape, text_.substr(start, stop - start), atCut)};
    }

    std::size_t cutNoteBefore(std::size_t start, std::size_t end) {
        if (end < text_.size() && quoteAt(runs_, end, countBackslashes(end)) == 0) return end;
        constexpr std::size_t kLongestNote = 48;
        const std::size_t from = std::max(start, end > kLongestNote ? end - kLongestNote : 0);
        const std::size_t note = text_.substr(from, end - from).rfind(kCutNoteStart);
        if (note == npos || cutNoteLength(text_.substr(from + note, end - from - note)) != end - from - note)
            return end;
        return from + note;
    }

    // The end of an unquoted value: the first of `stops`, or the text's end;
    // a mark of the log's in it ("…<cut, 3 bytes>") is read over whole.
    std::size_t unquotedEnd(std::size_t at, std::string_view stops) const {
        std::size_t stop = valueEnd(text_, at, stops);
        for (std::size_t from = at;;) {
            const std::size_t mark = text_.substr(0, stop + 1).find('<', from);
            if (mark == npos || mark > stop) return stop;
            const std::size_t length = markLength(text_.substr(mark));
            if (length == 0) {
                if (mark == stop) return stop;
                from = mark + 1;
                continue;
            }
            from = mark + length;
            if (from > stop) stop = valueEnd(text_, from, stops);
        }
    }

    // The end of the line `at` is on: a quoted value never runs over a line
    // break. Kept for the next call, so that a long line is read once.
    std::size_t lineEnd(std::size_t at) {
        if (at < lineStart_ || at > lineEnd_) {
            lineStart_ = at;
            lineEnd_ = valueEnd(text_, at, "\r\n");
        }
        return lineEnd_;
    }

    std::size_t closingQuoteOnLine(std::size_t from, std::size_t escapes) {
        return closingQuote(runs_, from, escapes, lineEnd(from));
    }

    // Where a quote that closes a string enclosing one opened with `escapes`
    // backslashes first comes from `from` on (its first backslash), before
    // `close` and the line's end; npos when none does.
    std::size_t enclosingClose(std::size_t from, std::size_t escapes, std::size_t close) {
        if (escapes == 0) return npos;
        const std::string_view text = text_.substr(0, std::min(close, lineEnd(from)));
        for (std::size_t at = text.find('"', from); at != npos; at = text.find('"', at + 1)) {
            const std::size_t before = runs_.before(at);
            if (at - before < from) continue;
            const std::size_t depth = quoteDepth(before);
            if (quoteEscapes(depth) < escapes) return at - quoteEscapes(depth);
        }
        return npos;
    }

    std::size_t countBackslashes(std::size_t at) { return runs_.from(at); }

    // The character before `start` as written out, and the backslashes before that.
    std::pair<char, std::size_t> writtenBefore(std::size_t start) {
        const std::string_view tail = text_.substr(copied_, start - copied_);
        if (tail.empty()) {
            if (out_.empty()) return {'\0', 0};
            return {out_.back(), backslashesBefore(out_, out_.size() - 1)};
        }
        std::size_t count = std::min(runs_.before(start - 1), tail.size() - 1);
        if (count == tail.size() - 1) count += backslashesBefore(out_, out_.size());
        return {tail.back(), count};
    }

    void replace(std::size_t start, std::size_t end, const std::string& with) {
        if (!replaced_) out_.reserve(text_.size() + with.size());
        replaced_ = true;
        out_.append(text_.substr(copied_, start - copied_));
        if (out_.size() < watch_) lastBeforeWatch_ = Span{out_.size(), out_.size() + with.size(), start, end};
        out_ += with;
        copied_ = end;
    }

    std::string_view text_;
    BackslashRuns runs_;
    const bool cut_;
    const std::size_t watch_;
    std::optional<Span> lastBeforeWatch_;
    std::string out_;
    bool replaced_ = false;
    std::size_t copied_ = 0;
    Secrecy secrecy_ = Secrecy::secret;  // of the name whose value is being read
    bool chosen_ = false;                // and whether a person chooses it
    std::string lastName_;
    Secrecy lastSecrecy_ = Secrecy::none;
    bool lastChosen_ = false;
    // A sentence kept under a secret's name runs to here; its words up to
    // judgedUntil_ were looked at for credentials.
    std::size_t sentenceEnd_ = 0;
    std::size_t judgedUntil_ = 0;
    // The strings a header's name stands in; the end found for the last header.
    Enclosure enclosure_;
    std::size_t enclosed_ = 0;  // of the output, read by enclosure_
    struct StringEnd {
        Enclosure::Frame frame;
        std::size_t from = 1;
        std::size_t end = 0;
    };
    StringEnd knownEnds_[2];  // the last found, to a string's close and to its line's end
    // What was looked up once: a line's end, the next "-----END", every closing tag.
    std::size_t lineStart_ = 1;
    std::size_t lineEnd_ = 0;
    std::size_t keyEndFrom_ = 1;
    std::size_t keyEnd_ = 0;
    std::optional<std::unordered_map<std::string_view, std::vector<std::size_t>>> closingTags_;
    // The last element opened whose name names no secret: a field in it ends where it closes.
    struct OpenElement {
        std::string_view tag;
        std::size_t open = 0;  // just after its tag; 0: none
    } openElement_;
};

// The passes a text may take before it settles (most settle in one or two).
constexpr int kMostPasses = 6;

// `pass` run again on what it gives until a pass changes nothing (it
// answers nullopt when it changes nothing): what one hid can make its
// neighbours read as another shape, and a text redacted once more must not
// change. The passes are bounded, so the time stays linear in the text's
// length.
template <typename Pass>
std::string settled(std::string_view text, Pass pass) {
    std::optional<std::string> shown = pass(text);
    if (!shown) return std::string(text);
    for (int passes = 1; passes < kMostPasses; ++passes) {
        std::optional<std::string> again = pass(*shown);
        if (!again || *again == *shown) break;
        shown = std::move(again);
    }
    return std::move(*shown);
}

// A text of the log redacted, then cut to its bound. A text the logger cut
// (ending in a note of how much) was cut past the bound: a secret across the
// bound is scanned whole, and one that runs to its end is hidden. The cut is
// made after the scan, never inside what the scan replaced. nullopt: the
// text stays as it is.
std::optional<std::string> redactedOnce(std::string_view text) {
    std::size_t cutBefore = 0;
    const std::optional<std::pair<std::string_view, std::size_t>> cut = detail::splitCutNote(text);
    if (cut) std::tie(text, cutBefore) = *cut;
    constexpr std::size_t bound = detail::kMaximumTextBytes;
    Scanner scanner(text, cut.has_value(), bound);
    std::optional<std::string> scanned = scanner.run();
    if (!cut && (scanned ? scanned->size() : text.size()) <= bound) return scanned;
    std::string shown = scanned ? std::move(*scanned) : std::string(text);
    std::size_t keep = std::min(shown.size(), bound);
    std::size_t consumed = text.size();
    if (keep < shown.size()) {
        keep = detail::characterStart(shown, keep);
        consumed = keep;
        // Never inside a replacement: before it, whole.
        if (const auto& span = scanner.lastReplacementBeforeWatch()) {
            if (span->outEnd > keep) {
                keep = span->outStart;
                consumed = span->inStart;
            } else {
                consumed = span->inEnd + (keep - span->outEnd);
            }
        }
    }
    shown.resize(keep);
    return shown + detail::cutNote(cutBefore + text.size() - consumed);
}

std::string redactingLogText(std::string_view text) {
    return settled(text, redactedOnce);
}

void redactInPlace(bedrock::Value& value) {
    if (const std::string* text = value.asText()) {
        std::string shown = redactingLogText(*text);
        if (shown != *text) value = bedrock::Value(std::move(shown));
    } else if (bedrock::Array* array = value.asArray()) {
        for (bedrock::Value& element : *array) redactInPlace(element);
    } else if (const bedrock::Data* data = value.asData()) {
        // Bytes are written out as Base64, which no scan reads: scanned as text here.
        const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
        std::string shown = redactingLogText(bytes);
        if (shown != bytes) value = bedrock::Value(bedrock::Data(shown.begin(), shown.end()));
    } else if (bedrock::Dictionary* dictionary = value.asDictionary()) {
        for (auto& [key, member] : *dictionary) {
            if (const Secrecy secrecy = secrecyOf(key); secrecy != Secrecy::none && !isKept(secrecy, member)) {
                if (auto shown = redactedMember(member)) {
                    member = std::move(*shown);
                    continue;
                }
            }
            redactInPlace(member);
        }
    }
}

}  // namespace

namespace detail {

std::string cutNote(std::size_t bytes) {
    return std::string(kCutNoteStart) + std::to_string(bytes) + " bytes>";
}

std::optional<std::pair<std::string_view, std::size_t>> splitCutNote(std::string_view text) {
    constexpr std::string_view end = " bytes>";
    if (!text.ends_with(end)) return std::nullopt;
    const std::size_t start = text.rfind(kCutNoteStart);
    if (start == npos) return std::nullopt;
    const std::string_view digits = text.substr(start + kCutNoteStart.size());
    if (countThen(digits, end) != digits.size() || digits.size() > end.size() + 18) return std::nullopt;
    std::size_t bytes = 0;
    for (char c : digits.substr(0, digits.size() - end.size())) bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
    return std::pair{text.substr(0, start), bytes};
}

std::size_t characterStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace detail

bool isSecretName(std::string_view name) {
    return secrecyOf(name) != Secrecy::none;
}

std::string redactedValue(std::string_view value) {
    // Characters, not bytes, so that no code point is cut.
    const std::size_t characters = characterCount(value);
    const std::size_t shown = std::min<std::size_t>(characters / 4, 4);
    std::size_t prefix = 0;
    // Never an escape or a quote: what encloses the value reads the same after.
    for (std::size_t k = 0; k < shown && prefix < value.size() && std::string_view("\\\"'").find(value[prefix]) == npos;
         ++k)
        prefix += codePointLength(value, prefix);
    prefix = std::min(prefix, value.size());
    return std::string(value.substr(0, prefix)) + "…<redacted, " + std::to_string(characters) + " chars>";
}

std::string redactingSecrets(std::string_view text) {
    return settled(text, [](std::string_view text) -> std::optional<std::string> {
        // A text that ends in a note of a cut was cut there: what runs to it may go on.
        if (const auto cut = detail::splitCutNote(text)) {
            std::optional<std::string> shown = Scanner(cut->first, true).run();
            if (shown) *shown += text.substr(cut->first.size());
            return shown;
        }
        return Scanner(text).run();
    });
}

void redactSecrets(LogEntry& entry) {
    for (std::string* text : {&entry.identifier, &entry.module, &entry.text, &entry.file, &entry.function,
                              &entry.thread, &entry.stackTrace})
        *text = redactingLogText(*text);
    if (entry.category) entry.category->name = redactingLogText(entry.category->name);
    for (std::optional<bedrock::Dictionary>* info : {&entry.userInfo, &entry.errorInfo}) {
        if (!*info) continue;
        bedrock::Value value(std::move(**info));
        redactInPlace(value);
        **info = std::move(*value.asDictionary());
    }
}

}  // namespace chronicle
