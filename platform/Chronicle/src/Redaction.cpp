#include "Chronicle/Redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogEntry.hpp"

namespace chronicle {
namespace {

constexpr std::string_view kHidden = "…<redacted";
constexpr std::string_view kMaskedPassword = "***";
constexpr std::size_t npos = std::string_view::npos;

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

// The length of "<digits><tail>" at the start of `rest`, or 0.
std::size_t countThen(std::string_view rest, std::string_view tail) {
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) ++digits;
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
        at += codePointLength(static_cast<unsigned char>(text[at]));
    }
    return 0;
}

bool isRedacted(std::string_view value) {
    return !value.empty() && redactedLength(value) == value.size();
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
    for (std::size_t i = 0; i < text.size(); i += codePointLength(static_cast<unsigned char>(text[i]))) ++characters;
    return characters;
}

// Where the array or object opening at `open` closes (just after its
// bracket), skipping strings whose quotes carry `escapes` backslashes; the
// text's end when it never closes.
std::size_t containerEnd(std::string_view text, std::size_t open, std::size_t escapes) {
    std::size_t depth = 0;
    for (std::size_t at = open; at < text.size();) {
        if (std::size_t length = quoteAt(text, at, escapes)) {
            const std::size_t close = closingQuote(text, at + length, escapes);
            if (close == npos) return text.size();
            at = close + length;
            continue;
        }
        const char c = text[at];
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) return at + 1;
        ++at;
    }
    return text.size();
}

// The characters of a bearer token (base64, base64url and JWT alphabets).
bool isTokenChar(char c) {
    return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string redactedNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return redactedValue(buffer);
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
            at = std::max(afterName(at, end), end);
        }
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    // Looks at the name [start, end) and what follows it; answers where the scan goes on.
    std::size_t afterName(std::size_t start, std::size_t end) {
        const std::string_view name = text_.substr(start, end - start);
        if (end < text_.size() && text_[end] == ':') {
            if (std::size_t after = userInfo(end); after != npos) return after;
        }
        if (equalsIgnoringCase(name, "bearer")) return bearerToken(end);

        // A quoted name: the same quote (at the same depth) before and after.
        // What is before is read as written out, so that a second pass sees
        // the same (a value just hidden ends in a quote).
        const auto [before, backslashes] = writtenBefore(start);
        std::size_t escapes = 0;
        std::size_t next = end;
        char quote = 0;
        if (before == '"') {
            escapes = backslashes;
            if (std::size_t length = quoteAt(text_, end, escapes)) {
                quote = '"';
                next = end + length;
            }
        } else if (before == '\'' && end < text_.size() && text_[end] == '\'') {
            quote = '\'';
            next = end + 1;
        }
        const std::size_t separator = skip(text_, next, isBlank);
        if (separator >= text_.size()) return end;
        const char mark = text_[separator];
        if (mark != ':' && mark != '=') return end;
        if (!isSecretName(name)) return end;

        const std::size_t value = skip(text_, separator + 1, isBlank);
        if (value >= text_.size()) return value;
        if (quote == '"' && mark == ':') return jsonValue(value, escapes);
        if (quote == '\'' && mark == ':') return plainValue(value, ",}] \t\r\n\"\\");
        // "Name: value" runs to the line's end, as a header line does.
        if (mark == ':') return plainValue(value, "\r\n\t\"'\\");
        return plainValue(value, " \t\r\n&#;,\"'\\)]}");
    }

    // "scheme://user:password@host": the password, whatever the names, as
    // "***". At
    // the scheme's colon; answers where the scan goes on, or npos when no
    // authority follows.
    std::size_t userInfo(std::size_t colon) {
        std::size_t start = colon + 1;
        if (text_.substr(start).starts_with("//"))
            start += 2;
        else if (text_.substr(start).starts_with("\\/\\/"))  // as a JSON writer may escape it
            start += 4;
        else
            return npos;
        std::size_t at = npos;
        std::size_t i = start;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '@')
                at = i;
            else if (c == '/' || c == '?' || c == '#' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' ||
                     c == ' ' || c == '\t' || c == '\r' || c == '\n')
                break;
            ++i;
        }
        if (at == npos) return start;
        // Hidden whole, with nothing a second pass could read otherwise.
        const std::size_t separator = text_.find(':', start);
        if (separator < at && text_.substr(separator + 1, at - separator - 1) != kMaskedPassword)
            replace(separator + 1, at, std::string(kMaskedPassword));
        return at + 1;
    }

    // "Bearer <token>" anywhere: a run of token characters that is no word
    // (long enough, with a digit, a capital or a symbol in it).
    std::size_t bearerToken(std::size_t end) {
        if (end >= text_.size() || text_[end] != ' ') return end;
        const std::size_t start = end + 1;
        std::size_t stop = start;
        bool word = true;
        while (stop < text_.size() && isTokenChar(text_[stop])) {
            if (!isLower(text_[stop])) word = false;
            ++stop;
        }
        if (stop - start < 8 || word || text_.substr(stop).starts_with(kHidden)) return stop;
        redact(start, stop);
        return stop;
    }

    // A JSON member's value: a string at the name's depth, a scalar, or an
    // array or object (hidden whole).
    std::size_t jsonValue(std::size_t at, std::size_t escapes) {
        if (std::size_t length = quoteAt(text_, at, escapes)) return quotedValue(at, length, escapes);
        const char first = text_[at];
        const std::string quote = std::string(escapes, '\\') + '"';
        if (first == '{' || first == '[') {
            const std::size_t end = containerEnd(text_, at, escapes);
            replace(at, end, quote + hiddenWhole(characterCount(text_.substr(at, end - at)), "chars") + quote);
            return end;
        }
        if (first == '"' || first == '\\') return at;  // scanned inside
        const std::size_t end = valueEnd(text_, at, ",}] \t\r\n\\\"");
        const std::string_view scalar = text_.substr(at, end - at);
        if (scalar.empty() || scalar == "null" || scalar == "true" || scalar == "false") return end;
        replace(at, end, quote + redactedValue(scalar) + quote);
        return end;
    }

    // A query, form, header or loosely quoted value: quoted, bracketed, or
    // up to the first of `stops`.
    std::size_t plainValue(std::size_t at, std::string_view stops) {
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
        if (text_[at] == '[' || text_[at] == '{') {
            const std::size_t end = containerEnd(text_, at, 0);
            replace(at, end, hiddenWhole(characterCount(text_.substr(at, end - at)), "chars"));
            return end;
        }
        if (std::size_t length = redactedLength(text_.substr(at))) return at + length;
        std::size_t end = valueEnd(text_, at, stops);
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

    // The character before `start` as written out, and the backslashes before that.
    std::pair<char, std::size_t> writtenBefore(std::size_t start) const {
        const std::string_view tail = text_.substr(copied_, start - copied_);
        if (tail.empty()) {
            if (out_.empty()) return {'\0', 0};
            return {out_.back(), backslashesBefore(out_, out_.size() - 1)};
        }
        std::size_t count = backslashesBefore(tail, tail.size() - 1);
        if (count == tail.size() - 1) count += backslashesBefore(out_, out_.size());
        return {tail.back(), count};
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

bool isSecretName(std::string_view name) {
    // The name's words: split at separators, at lower-to-upper case changes
    // (and before the last capital of a run of them), and between letters and digits.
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
             (std::isdigit(static_cast<unsigned char>(c)) != 0) !=
                 (std::isdigit(static_cast<unsigned char>(before)) != 0));
        if (boundary) words.emplace_back();
        words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (words.back().empty()) words.pop_back();

    const auto is = [](std::string_view word, std::string_view secret) {
        return word == secret || (word.size() == secret.size() + 1 && word.starts_with(secret) && word.back() == 's');
    };
    const auto endsWith = [&is](std::string_view word, std::string_view secret) {
        for (std::size_t cut = 0; cut <= word.size(); ++cut)
            if (is(word.substr(cut), secret)) return true;
        return false;
    };
    // What a key is a key to, when that makes it a credential ("apiKey",
    // "privatekey"); a "sortKey" or "defaultsKey" is not one.
    static constexpr std::string_view keyKinds[] = {"api",     "access", "auth",       "private", "secret", "session",
                                                    "signing", "client", "encryption", "master",  "shared"};
    const auto isCredentialKey = [&is](std::string_view kind, std::string_view word) {
        for (std::string_view known : keyKinds)
            if (kind == known && is(word, "key")) return true;
        return false;
    };
    if (words.size() == 1 && is(words[0], "key")) return true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        for (std::string_view secret : {"pin", "psk", "digest", "signature", "cookie", "authorization"})
            if (is(word, secret)) return true;
        // Also the tail of a word run together: "accesstoken", "clientsecret".
        for (std::string_view secret : {"token", "secret", "password", "passphrase"})
            if (endsWith(word, secret)) return true;
        if (i > 0 && isCredentialKey(words[i - 1], word)) return true;
        for (std::string_view kind : keyKinds)
            if (word.size() > kind.size() && word.starts_with(kind) && isCredentialKey(kind, word.substr(kind.size())))
                return true;
    }
    return false;
}

std::string redactedValue(std::string_view value) {
    // Characters, not bytes, so that no code point is cut.
    const std::size_t characters = characterCount(value);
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
    for (std::string* text : {&entry.identifier, &entry.module, &entry.text, &entry.file, &entry.function,
                              &entry.thread, &entry.stackTrace})
        *text = redactingSecrets(*text);
    if (entry.category) entry.category->name = redactingSecrets(entry.category->name);
    for (std::optional<bedrock::Dictionary>* info : {&entry.userInfo, &entry.errorInfo}) {
        if (!*info) continue;
        bedrock::Value value(std::move(**info));
        redactInPlace(value);
        **info = std::move(*value.asDictionary());
    }
}

}  // namespace chronicle
