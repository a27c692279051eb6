#include "Chronicle/Redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>

#include "Bedrock/Value.hpp"
#include "Chronicle/LogEntry.hpp"

namespace chronicle {
namespace {

constexpr std::string_view kMarker = "<redacted";
constexpr std::size_t npos = std::string_view::npos;

// Already shortened here or by its caller ("ab… (9 characters)" style).
bool isRedacted(std::string_view value) {
    return value.find(kMarker) != npos ||
           (value.find("... (") != npos && value.ends_with(" characters)"));
}

bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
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

// The length of the code point that starts with this byte (1 for bytes that start none).
std::size_t codePointLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::size_t backslashesBefore(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    while (at > count && text[at - count - 1] == '\\') ++count;
    return count;
}

// A quote at `at` written with `escapes` backslashes before it ("\"" inside a
// JSON string, "\\\"" two strings deep). Answers the token's length or 0.
std::size_t quoteAt(std::string_view text, std::size_t at, std::size_t escapes) {
    if (at + escapes >= text.size()) return 0;
    for (std::size_t i = 0; i < escapes; ++i)
        if (text[at + i] != '\\') return 0;
    return text[at + escapes] == '"' ? escapes + 1 : 0;
}

// Where the string whose opening quote (with `escapes` backslashes) ends just
// before `from` closes: the position of the closing token's first
// backslash (or of the quote), or npos.
std::size_t closingQuote(std::string_view text, std::size_t from, std::size_t escapes) {
    // `escapes` is 2^n - 1 at nesting n; a quote closes that string when the
    // backslashes before it leave exactly that many once pairs of the
    // enclosing levels are taken away.
    const std::size_t period = 2 * (escapes + 1);
    for (std::size_t at = text.find('"', from); at != npos; at = text.find('"', at + 1)) {
        const std::size_t before = backslashesBefore(text, at);
        if (at - before < from) continue;
        if (before % period == escapes) return at - escapes;
    }
    return npos;
}

std::size_t skip(std::string_view text, std::size_t at, bool (*blank)(char)) {
    while (at < text.size() && blank(text[at])) ++at;
    return at;
}

// Where a header line's name may start: the start of the text or of a line,
// after a tab (also an escaped one) or after a quote.
bool startsALine(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    const char before = text[at - 1];
    if (before == '\n' || before == '\r' || before == '\t' || before == '"' || before == '\'') return true;
    return at >= 2 && text[at - 2] == '\\' && (before == 'n' || before == 'r' || before == 't') &&
           backslashesBefore(text, at - 1) % 2 == 1;
}

// The end of an unquoted value: the first character that ends it, or the text's end.
std::size_t valueEnd(std::string_view text, std::size_t at, std::string_view stops) {
    const std::size_t end = text.find_first_of(stops, at);
    return end == npos ? text.size() : end;
}

std::string redactedNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return redactedValue(buffer);
}

// A scalar under a secret-named key, redacted whole; nullopt for kinds that hold no secret.
std::optional<bedrock::Value> redactedScalar(const bedrock::Value& value) {
    if (const std::string* text = value.asText()) {
        if (isRedacted(*text)) return std::nullopt;
        return bedrock::Value(redactedValue(*text));
    }
    if (value.isInteger()) return bedrock::Value(redactedValue(std::to_string(*value.asInteger())));
    if (value.isReal()) return bedrock::Value(redactedNumber(*value.asReal()));
    if (const bedrock::Data* data = value.asData())
        return bedrock::Value("…<redacted, " + std::to_string(data->size()) + " bytes>");
    return std::nullopt;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            const char c = text_[at];
            if (c == '\\' && at + 1 < text_.size()) {
                at += 2;  // an escape is never part of a name
                continue;
            }
            if (!isNameChar(c)) {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < text_.size() && isNameChar(text_[end])) ++end;
            at = afterName(at, end);
        }
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    // Looks at the name [start, end) and what follows it; answers where the scan goes on.
    std::size_t afterName(std::size_t start, std::size_t end) {
        // A quoted name: the same quote (at the same depth) before and after.
        std::size_t escapes = 0;
        std::size_t next = end;
        bool quoted = false;
        if (start > 0 && text_[start - 1] == '"') {
            escapes = backslashesBefore(text_, start - 1);
            if (std::size_t length = quoteAt(text_, end, escapes)) {
                quoted = true;
                next = end + length;
            }
        }
        const std::size_t separator = skip(text_, next, isBlank);
        if (separator >= text_.size()) return end;
        const char mark = text_[separator];
        if (mark != ':' && mark != '=') return end;
        const bool header = mark == ':' && !quoted && separator == end && startsALine(text_, start);
        if (mark == ':' && !quoted && !header) return end;
        if (!isSecretName(text_.substr(start, end - start))) return end;

        const std::size_t value = skip(text_, separator + 1, isBlank);
        if (value >= text_.size()) return value;
        if (quoted && mark == ':') return jsonValue(value, escapes);
        return plainValue(value, header);
    }

    // A JSON member's value: a string at the name's depth, or a scalar.
    std::size_t jsonValue(std::size_t at, std::size_t escapes) {
        if (std::size_t length = quoteAt(text_, at, escapes)) return quotedValue(at, length, escapes);
        const char first = text_[at];
        if (first == '{' || first == '[' || first == '"' || first == '\\') return at;  // scanned inside
        const std::size_t end = valueEnd(text_, at, ",}] \t\r\n\\\"");
        const std::string_view scalar = text_.substr(at, end - at);
        if (scalar.empty() || scalar == "null" || scalar == "true" || scalar == "false") return end;
        const std::string quote = std::string(escapes, '\\') + '"';
        replace(at, end, quote + redactedValue(scalar) + quote);
        return end;
    }

    // A query, form or header value: quoted, or up to where such a value ends.
    std::size_t plainValue(std::size_t at, bool header) {
        if (text_[at] == '\'') {
            const std::size_t close = text_.find('\'', at + 1);
            if (close == npos) return at + 1;
            redact(at + 1, close);
            return close + 1;
        }
        if (text_[at] == '"' || text_[at] == '\\') {
            std::size_t escapes = 0;
            while (at + escapes < text_.size() && text_[at + escapes] == '\\') ++escapes;
            if (std::size_t length = quoteAt(text_, at, escapes)) return quotedValue(at, length, escapes);
            return at;
        }
        std::size_t end = header ? valueEnd(text_, at, "\r\n\t\"'\\") : valueEnd(text_, at, " \t\r\n&#;,\"'\\)]}");
        while (end > at && isBlank(text_[end - 1])) --end;
        redact(at, end);
        return end;
    }

    std::size_t quotedValue(std::size_t open, std::size_t length, std::size_t escapes) {
        const std::size_t start = open + length;
        const std::size_t close = closingQuote(text_, start, escapes);
        if (close == npos) {  // unterminated: to the end, closed again
            const std::string_view value = text_.substr(start);
            if (!value.empty() && !isRedacted(value))
                replace(start, text_.size(), redactedValue(value) + std::string(text_.substr(open, length)));
            return text_.size();
        }
        redact(start, close, true);
        return close + length;
    }

    // An empty quoted string is marked too (its length is all it shows).
    void redact(std::size_t start, std::size_t end, bool quoted = false) {
        const std::string_view value = text_.substr(start, end - start);
        if ((value.empty() && !quoted) || isRedacted(value)) return;
        replace(start, end, redactedValue(value));
    }

    void replace(std::size_t start, std::size_t end, const std::string& with) {
        out_.append(text_.substr(copied_, start - copied_));
        out_ += with;
        copied_ = end;
    }

    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
};

void redactInPlace(bedrock::Value& value) {
    if (const std::string* text = value.asText()) {
        std::string shown = redactingSecrets(*text);
        if (shown != *text) value = bedrock::Value(std::move(shown));
    } else if (bedrock::Array* array = value.asArray()) {
        for (bedrock::Value& element : *array) redactInPlace(element);
    } else if (bedrock::Dictionary* dictionary = value.asDictionary()) {
        for (auto& [key, member] : *dictionary) {
            if (isSecretName(key)) {
                if (auto shown = redactedScalar(member)) {
                    member = std::move(*shown);
                    continue;
                }
            }
            redactInPlace(member);
        }
    }
}

}  // namespace

bool isSecretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A bare "key" names which entry (a defaults key, say), not a secret one.
    if (lower == "key") return false;
    for (std::string_view part : {"token", "key", "secret", "password", "passphrase", "authorization"})
        if (lower.find(part) != std::string::npos) return true;

    // Short names only as whole words: "staffPin" and "wifi_psk", not "shipping".
    std::string word;
    const auto isSecretWord = [&word] {
        for (std::string_view secret : {"pin", "psk", "digest", "signature", "cookie"})
            if (word == secret) return true;
        return false;
    };
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '\0';
        const bool boundary = !isAlnum(c) || (i > 0 && isUpper(c) &&
                                              (isLower(name[i - 1]) ||
                                               (isUpper(name[i - 1]) && i + 1 < name.size() && isLower(name[i + 1]))));
        if (boundary && !word.empty()) {
            if (isSecretWord()) return true;
            word.clear();
        }
        if (isAlnum(c)) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return false;
}

std::string redactedValue(std::string_view value) {
    // Characters, not bytes, so that no code point is cut.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); i += codePointLength(static_cast<unsigned char>(value[i]))) ++characters;
    const std::size_t shown = std::min<std::size_t>(characters / 4, 4);
    std::size_t prefix = 0;
    for (std::size_t k = 0; k < shown && prefix < value.size() && value[prefix] != '\\'; ++k)
        prefix += codePointLength(static_cast<unsigned char>(value[prefix]));
    prefix = std::min(prefix, value.size());
    return std::string(value.substr(0, prefix)) + "…<redacted, " + std::to_string(characters) + " chars>";
}

std::string redactingSecrets(std::string_view text) {
    return Scanner(text).run();
}

void redactSecrets(LogEntry& entry) {
    entry.text = redactingSecrets(entry.text);
    for (std::optional<bedrock::Dictionary>* info : {&entry.userInfo, &entry.errorInfo}) {
        if (!*info) continue;
        bedrock::Value value(std::move(**info));
        redactInPlace(value);
        **info = std::move(*value.asDictionary());
    }
}

}  // namespace chronicle
