// The readers of each shape a secret takes, after its name or its first word.
#include "RedactionScan.hpp"

#include <algorithm>

namespace chronicle::redaction {

// Looks at the name [start, end), read as `name`, and what follows it;
// answers where the scan goes on.
std::size_t Scanner::afterName(std::size_t start, std::size_t end, const std::string& name) {
    const std::string_view written = text_.substr(start, end - start);
    if (end < text_.size() && text_[end] == ':') {
        // An address; one that holds no password after a secret's name
        // ("password://x") is that name's value.
        const std::size_t copied = copied_;
        if (std::size_t after = userInfo(start, end);
            after != npos && (copied_ != copied || secrecyOfName(name) == Secrecy::none))
            return after;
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
    // An element, known by its local name whatever its prefix or attributes.
    const std::size_t tag = before == '<' ? start : before == ':' ? prefixedTagStart(start) : npos;
    if (tag != npos && end < text_.size() && text_[end] == '>')
        return element(start, text_.substr(tag, end - tag), name, end + 1);
    if (tag != npos && end < text_.size() &&
        (isBlank(text_[end]) || text_[end] == '\r' || text_[end] == '\n' || escapedWhiteSpace(map_, end))) {
        const std::size_t close = nextOf('>', end);
        if (close != npos && close < nextOf('<', end) && text_[close - 1] != '/') {
            const std::string_view qualified = text_.substr(tag, end - tag);
            secrecy_ = secrecyOfName(name);
            if (secrecy_ == Secrecy::none || qualified == "key") {
                openElement_ = {qualified, close + 1};
                return end;
            }
            // Its attributes are scanned as any text; its content is read
            // once the scan reaches it, in the string its tag stands in
            // (in none when that string closes in the attributes).
            const std::size_t string = enclosingEnd(start, end, Breaks::none);
            pendingElement_ = {qualified, close + 1, string > close ? string : npos, secrecy_};
            return end;
        }
    }
    std::size_t escapes = 0;
    std::size_t next = end;
    char quote = 0;
    const Encoded closeBracket = end < text_.size() ? characterAt(end) : Encoded{};
    if (closeBracket.character == ']' && (before == '[' || encodedBefore(start) == '[')) {
        // "user[password]=", "\"user[pin]\": ", "user%5Bpassword%5D=": read as its value is
        next += closeBracket.length;
        escapes = map_.from(next);
        if (std::size_t length = quoteAt(map_, next, escapes)) {
            quote = '"';
            next += length;
        }
    } else if (before == '"') {
        escapes = backslashes;
        if (std::size_t length = quoteAt(map_, end, escapes)) {
            quote = '"';
            next = end + length;
        }
    } else if (before == '\'' && end < text_.size() && text_[end] == '\'') {
        quote = '\'';
        next = end + 1;
    }
    const std::size_t separator = quote == '"' ? memberColon(next, escapes) : stepped(next, skip(text_, next, isBlank));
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
    if (mark != '%') value = stepped(value, skip(text_, value, isBlank));
    if (quote == '"' && mark == ':') value = memberValue(value, escapes);
    if (value >= text_.size()) return value;
    // A private key, quoted or not, is read as the block it is, to its own end.
    if (const std::size_t block = value + (text_[value] == '\'' ? 1 : quoteAt(map_, value, map_.from(value)));
        text_.substr(block).starts_with("-----BEGIN") && privateKeyBody(block + 10) != npos)
        return block;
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

// A Wi-Fi supplicant's control command, "SET_NETWORK 0 psk "<passphrase>""
// (also "SET_CRED"): the value of a secret-named setting, to the next
// blank or, quoted, to its closing quote. At the command's end.
std::size_t Scanner::networkSetting(std::size_t start, std::size_t end) {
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
    if (enclosingEnd(start, value, Breaks::lines) == value) return value;
    // The supplicant reads a quoted value to the last quote on its line
    // (past a cut its line runs to: to the cut).
    const std::size_t escapes = map_.from(value);
    if (std::size_t length = quoteAt(map_, value, escapes)) {
        if (value + length < text_.size() && runsToCut(value + length, escapes)) {
            settle(value + length, text_.size(), Shape::quoted);
            return text_.size();
        }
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

// "scheme://user:password@host": the password, whatever the names, as
// "***", to its "@". The authority ends at "/", "?", "#", a blank or the
// line's end, or where the string the scheme at `nameStart` stands in
// closes. At the scheme's colon; answers where the scan goes on, or npos
// when no authority follows.
std::size_t Scanner::userInfo(std::size_t nameStart, std::size_t colon) {
    std::size_t start = colon + 1;
    if (text_.substr(start).starts_with("//"))
        start += 2;
    else if (text_.substr(start).starts_with("\\/\\/"))  // as a JSON writer may escape it
        start += 4;
    else
        return npos;
    const std::size_t i = enclosedEnd(nameStart, start, start, "/?# \t\r\n", false);
    step(2 * (i - start) + 1);
    const std::size_t last = text_.substr(start, i - start).rfind('@');
    const std::size_t at = last == npos ? npos : start + last;
    // Where the value of the first field of a secret name in it before `to` ("&token=") starts, or npos.
    const auto secretField = [&](std::size_t to) {
        for (std::size_t amp = text_.substr(0, to).find('&', start); amp != npos;
             amp = text_.substr(0, to).find('&', amp + 1))
            if (const std::size_t value = fieldValue(amp + 1); value != npos) return value;
        return npos;
    };
    if (at == npos) {
        // Cut before its "@": what follows a colon may be the password. A
        // field of a secret name before the colon is a value of its own; one
        // that runs past the colon runs to the cut, hidden whole.
        const std::size_t separator = cut_ && i == text_.size() ? text_.find(':', start) : npos;
        if (separator == npos || separator + 1 == i) return start;
        if (const std::size_t value = secretField(separator); value != npos) {
            const std::size_t fieldEnd = enclosedEnd(nameStart, value, value);
            if (fieldEnd > separator) {
                if (const std::string_view hidden = text_.substr(value, i - value); !isRedacted(hidden))
                    replace(value, i, redactedValue(hidden));
                return i;
            }
            settle(value, fieldEnd, Shape::plain);
        }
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
    if (const std::size_t value = secretField(at); value != npos) {
        const std::size_t fieldEnd = enclosedEnd(nameStart, value, value);
        if (value <= separator && fieldEnd <= separator) {
            settle(value, fieldEnd, Shape::plain);
        } else if (value <= separator) {
            const std::size_t stop = fieldEnd > at ? fieldEnd : enclosedEnd(nameStart, at + 1, at + 1);
            if (const std::string_view hidden = text_.substr(value, stop - value); !isRedacted(hidden))
                replace(value, stop, redactedValue(hidden));
            return stop;
        } else {
            end = std::max(end, fieldEnd);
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
std::size_t Scanner::fieldValue(std::size_t at) {
    std::size_t end = at;
    while (end < text_.size() && isNameChar(text_[end])) ++end;
    const std::string_view name = text_.substr(at, end - at);
    const bool secret = end > at && end < text_.size() && text_[end] == '=' && judgedName(name) != Secrecy::none;
    return secret ? end + 1 : npos;
}

// "Bearer <token>" anywhere: a run of token characters (also as JSON
// escapes them, "\/") that is no word (long enough, with a digit, a
// capital or a symbol in it).
std::size_t Scanner::bearerToken(std::size_t end) {
    if (end >= text_.size() || text_[end] != ' ') return end;
    // One blank or more before it, as HTTP allows.
    std::size_t start = end + 1;
    while (start < text_.size() && text_[start] == ' ') ++start;
    // One the log hid already: its shown part and the mark, kept unless a
    // credential follows it (then hidden with it).
    const std::size_t from = start + redactedLength(text_.substr(start));
    std::size_t stop = from;
    bool word = true;
    for (std::size_t length; stop < text_.size() && (length = credentialCharLength(map_, stop, kPaddedTokenMarks));) {
        if (!isLower(text_[stop])) word = false;
        stop += length;
    }
    step(stop - start + 1);
    if (from > start && !looksLikeToken(text_.substr(from, stop - from))) return from;
    const bool cutShort = cut_ && stop == text_.size() && stop > start;
    if (from == start && !cutShort && (stop - start < 8 || word)) return stop;
    secrecy_ = Secrecy::secret;
    settle(start, stop, Shape::plain);
    return stop;
}

// A JSON Web Token, whatever its name: Base64url parts joined by dots,
// the first (a JSON header) starting "eyJ". npos when there is none at `start`.
std::size_t Scanner::webToken(std::size_t start, std::size_t end) {
    if (end - start < 10 || !text_.substr(start).starts_with("eyJ")) return npos;
    std::size_t stop = end;
    std::size_t parts = 1;
    while (stop < text_.size() && text_[stop] == '.') {
        std::size_t next = stop + 1;
        while (next < text_.size() && isCredentialChar(text_[next], kBase64URLMarks)) ++next;
        // The signature of an unsigned token is empty.
        step(next - stop);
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
std::size_t Scanner::privateKeyBlock(std::size_t end) {
    const std::size_t start = privateKeyBody(end);
    if (start == npos) return end;
    // Hidden already, or cut there: nothing after the mark but the block's end.
    const std::string_view body = text_.substr(start);
    const std::size_t from = start + std::max(redactedLength(body), cutNoteLength(body));
    const std::size_t stop = privateKeyEnd(start, from);
    if (stop > from) replace(start, stop, hiddenWhole(characterCount(text_.substr(start, stop - start)), "chars"));
    return stop;
}

// Where the body of a private key whose "-----BEGIN" ends at `end` starts
// (after " RSA PRIVATE KEY-----"), or npos when none does.
std::size_t Scanner::privateKeyBody(std::size_t end) const {
    if (end >= text_.size() || text_[end] != ' ') return npos;
    const std::size_t close = text_.substr(0, end + 48).find("-----", end);
    if (close == npos) return npos;
    const std::string_view label = text_.substr(end + 1, close - end - 1);
    if (label.size() > 40 || label.find("PRIVATE KEY") == npos ||
        label.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ") != npos)
        return npos;
    return close + 5;
}

// The length of a private key's end line at `at` ("-----END RSA PRIVATE
// KEY-----"), or 0.
std::size_t Scanner::privateKeyEndLine(std::size_t at) const {
    constexpr std::string_view kEnd = "-----END";
    if (!text_.substr(at).starts_with(kEnd)) return 0;
    const std::size_t end = privateKeyBody(at + kEnd.size());
    return end == npos ? 0 : end - at;
}

// The content of "<tag>" just read as `name`, from `open`.
std::size_t Scanner::element(std::size_t start, std::string_view tag, const std::string& name, std::size_t open) {
    // A property list's "<key>name</key>" names the element after it.
    if (tag == "key") return propertyListMember(start, open);
    secrecy_ = secrecyOfName(name);
    if (secrecy_ == Secrecy::none) {
        openElement_ = {tag, open};
        return open;
    }
    return elementContent(enclosingEnd(start, open, Breaks::none), tag, open);
}

std::size_t Scanner::propertyListMember(std::size_t start, std::size_t open) {
    const std::size_t close = closingTag("key", open);
    if (close == npos) return open;
    // A name, not text to scan; in a sentence kept, a word that looks
    // like a credential is none, unless it is written as a name.
    const std::string_view name = text_.substr(open, close - open);
    const bool inSentence = open < sentenceEnd_;
    if (name.size() > 64 || (inSentence && looksLikeToken(name) && !isWrittenName(name)) ||
        std::any_of(name.begin(), name.end(), [](char c) { return !isNameChar(c) && c != ' '; }))
        return open;
    secrecy_ = judgedName(name);
    if (secrecy_ == Secrecy::none) return open;
    // The value's element, after white space (also as JSON escapes).
    std::size_t at = text_.find('>', close) + 1;
    step(at - open);
    at = whiteSpaceEnd(at);
    if (at >= text_.size() || text_[at] != '<') return at;
    std::size_t end = at + 1;
    while (end < text_.size() && isAlnum(text_[end])) ++end;
    step(end - at);
    const std::string_view tag = text_.substr(at + 1, end - at - 1);
    if (end >= text_.size() || tag.empty() || tag == "key" || text_[end] != '>' || (inSentence && looksLikeToken(tag)))
        return at;
    return elementContent(enclosingEnd(start, end + 1, Breaks::none), tag, end + 1);
}

// An element's content, to its closing tag or the close of the string
// its tag stands in, at `string` (npos: none) (unclosed: to the next tag, or
// the line's end or a query's "&"; at a cut, to the cut): redacted as a
// value, hidden whole when it holds elements.
std::size_t Scanner::elementContent(std::size_t string, std::string_view tag, std::size_t open) {
    const std::size_t close = contentEnd(string, tag, open);
    const auto [stop, verdict] = judged(open, close, Shape::plain);
    // Kept, it is scanned on as any text: what begins in it is read.
    if (verdict != Verdict::hide) return open;
    // One that holds a line break or another secret's name may hold the
    // start of a value that runs on past it: hidden, and what follows its
    // closing tag on that tag's line too (unclosed, to its line's end or
    // the cut); in a string, to the string's close.
    // What holds elements is hidden whole.
    const auto hidden = [&](std::size_t from, std::size_t to) {
        const std::string_view part = text_.substr(from, to - from);
        return part.find('<') != npos ? hiddenWhole(characterCount(part), "chars") : redactedValue(part);
    };
    step(2 * (stop - open) + 1);
    if (stop > close) {  // it took what was begun in it to its own end
        replace(open, stop, hidden(open, stop));
        return stop;
    }
    if (!opensValue(open, stop)) {
        replace(open, stop, hidden(open, stop));
        return close;
    }
    if (string != npos) {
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

// Whether [start, end) holds a line break (with `lineBreaks`), a command
// that sets a secret, a private key, a secret's name before a mark
// ("token=", "PIN:", "\"psk\":") or an element of one ("<password>",
// "<key>psk</key>").
bool Scanner::opensValue(std::size_t start, std::size_t end, bool lineBreaks) {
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
        if (!name.empty() && judgedName(name) != Secrecy::none) return true;
    }
    for (std::size_t mark = content.find_first_of("=:"); mark != npos; mark = content.find_first_of("=:", mark + 1)) {
        std::size_t nameEnd = mark;
        while (nameEnd > 0 && std::string_view("\"'\\] \t").find(content[nameEnd - 1]) != npos) --nameEnd;
        std::size_t nameStart = nameEnd;
        while (nameStart > 0 && isNameChar(content[nameStart - 1])) --nameStart;
        if (nameStart < nameEnd && judgedName(content.substr(nameStart, nameEnd - nameStart)) != Secrecy::none)
            return true;
    }
    return false;
}

// A JSON member's value: a string at the name's depth, a scalar, or an
// array or object (hidden whole).
std::size_t Scanner::jsonValue(std::size_t at, std::size_t escapes) {
    if (std::size_t length = quoteAt(map_, at, escapes)) return quotedValue(at, length, escapes);
    const char first = text_[at];
    const std::string quote = std::string(escapes, '\\') + '"';
    if (first == '{' || first == '[') {
        const std::size_t end = containerValueEnd(at, escapes);
        replace(at, end, quote + hiddenWhole(characterCount(text_.substr(at, end - at)), "chars") + quote);
        return end;
    }
    if (first == '"' || first == '\\') return at;  // scanned inside
    std::size_t end = unquotedEnd(at, ",}] \t\r\n\\\"");
    // A secret's name before its own mark is no value: it is read as a name.
    if (const std::size_t mark = stepped(end, skip(text_, end, isBlank));
        mark < text_.size() && (text_[mark] == '=' || text_[mark] == ':') &&
        std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(at), text_.begin() + static_cast<std::ptrdiff_t>(end),
                    isNameChar) &&
        judgedName(text_.substr(at, end - at)) != Secrecy::none)
        return at;
    // A scheme's word takes its credentials with it.
    end = credentialEnd(at, end);
    const std::string_view scalar = text_.substr(at, end - at);
    if (scalar == "null" || scalar == "true" || scalar == "false") return end;
    const auto [stop, verdict] = judged(at, end, Shape::plain);
    if (verdict == Verdict::hide) replace(at, stop, quote + redactedValue(text_.substr(at, stop - at)) + quote);
    return end;
}

// A query or form value: to the first of kFieldStops, or where the
// string or element the name at `nameStart` stands in closes. One that
// opens with a quote is quoted where the field ends with that quote's
// close; otherwise the quotes are part of it ("'a'b"). An array or
// object is hidden whole, with what follows it to the field's end.
std::size_t Scanner::formValue(std::size_t nameStart, std::size_t at) {
    const std::size_t end = enclosedEnd(nameStart, at, at);
    if (end == at) return at;
    const char first = text_[at];
    if (first == '[' || first == '{') {
        // Its strings are a level deeper than the one it stands in; read
        // no further than where that string or element closes, or a line
        // break or tab escaped in that string ends the field.
        const Enclosure::Frame frame = enclosingFrame(nameStart);
        std::size_t limit = elementClose(nameStart, at);
        if (frame.single || frame.depth >= 0)
            limit = std::min({limit, lineEnd(at), enclosingEnd(nameStart, at, Breaks::linesAndTabs)});
        const std::size_t container =
            containerValueEnd(at, quoteEscapes(static_cast<std::size_t>(frame.depth + 1)), frame.single, limit);
        // One over lines that holds another value's start runs to the text's end, past the element's close too.
        const std::size_t stop = container == text_.size() ? container : enclosedEnd(nameStart, at, container);
        replace(at, stop, hiddenWhole(characterCount(text_.substr(at, stop - at)), "chars"));
        return stop;
    }
    // A single-quoted value closes no later than the string or element the field stands in.
    const std::size_t string = enclosingEnd(nameStart, at, Breaks::none);
    if (const std::size_t quoted = quotedEnd(at, std::min(string, elementClose(nameStart, at))); quoted != npos) {
        const std::size_t stop = enclosedEnd(nameStart, at, quoted);
        if (stop == quoted && first != '\'') return plainValue(nameStart, at, kFieldStops);
        if (stop == quoted && text_[quoted - 1] == '\'' && quoted - 1 > at) {
            settle(at + 1, quoted - 1, Shape::plain);
            return quoted;
        }
        settle(at, stop, Shape::plain);
        return stop;
    }
    const std::size_t stop = credentialEnd(at, end, string);
    settle(at, stop, Shape::plain);
    return stop;
}

// A query, form, header or loosely quoted value: quoted, bracketed, or
// up to the first of `stops`.
// Never past the string the name at `nameStart` stands in (the `back`
// characters written out before it, its opening quote, left out; npos:
// none is known).
std::size_t Scanner::plainValue(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back) {
    if (text_[at] == '\'') {
        const std::size_t end = plainQuotedLimit(nameStart, at, back);
        if (end <= at) return valueEnd_ = at;  // the quote closes the string the name stands in: empty
        const std::size_t close = singleQuoteClose(at + 1, end);
        if (close == npos) {  // unterminated: to that end
            settle(at + 1, end, Shape::plain);
            return end;
        }
        settle(at + 1, close, Shape::plain);
        return close + 1;
    }
    if (text_[at] == '"' || text_[at] == '\\') {
        const std::size_t escapes = map_.from(at);
        if (std::size_t length = quoteAt(map_, at, escapes)) return quotedValue(at, length, escapes);
        // A backslash that opens no quote: part of the value unless it ends it.
        if (stops.find('\\') != npos) return valueEnd_ = at;
    }
    if (text_[at] == '[' || text_[at] == '{') {
        const std::size_t end = plainContainerEnd(nameStart, at, stops, back);
        replace(at, end, hiddenWhole(characterCount(text_.substr(at, end - at)), "chars"));
        return end;
    }
    const std::size_t end = plainValueEnd(nameStart, at, stops, back);
    settle(at, end, Shape::plain);
    return end;
}

// A header line's value: to its line's end, or to the close of the string
// its name stands in, at that string's depth (a line break escaped in
// that string ends its line too). Nothing inside the value ends it
// sooner. A value that is one quoted string is read as one. Kept, it is
// scanned on as any text (a kept sentence with its credentials hidden),
// unless it is hidden already.
std::size_t Scanner::headerValue(std::size_t nameStart, std::size_t at) {
    const std::size_t end = headerEnd(nameStart, at);
    if (std::size_t after = quotedHeaderValue(at, end); after != npos) return after;
    std::size_t stop = end;
    while (stop > at && isBlank(text_[stop - 1])) --stop;
    const Verdict verdict = settle(at, stop, Shape::header);
    // One hidden already ends where it ended when it was hidden: the scan
    // goes on after it, as it did after hiding it.
    if (verdict == Verdict::hide || isRedacted(text_.substr(at, stop - at))) return stop;
    if (verdict == Verdict::sentence) sentenceEnd_ = std::max(sentenceEnd_, stop);
    return at;
}

// 'Name: "value"': a value that is one quoted string, closed where the
// header ends (blanks aside); npos when it is not.
std::size_t Scanner::quotedHeaderValue(std::size_t at, std::size_t end) {
    if (at >= end) return npos;
    std::size_t length = 1;
    std::size_t close = npos;
    if (text_[at] == '\'') {
        close = singleQuoteClose(at + 1, end);
    } else {
        const std::size_t escapes = map_.from(at);
        length = quoteAt(map_, at, escapes);
        if (length == 0) return npos;
        close = closingQuote(at + length, escapes, end);
    }
    if (close == npos) return npos;
    if (skip(text_.substr(0, end), close + length, isBlank) < end) return npos;
    settle(at + length, close, text_[at] == '\'' ? Shape::plain : Shape::quoted);
    return close + length;
}

// The value after an encoded "=" of this level: up to a field's stop
// written plainly or encoded at this level or below ("%26", the "&" of
// the query it is in), or where the string or element the name at
// `nameStart` stands in closes.
std::size_t Scanner::encodedValue(std::size_t nameStart, std::size_t at, std::size_t level) {
    const std::size_t end = enclosedEnd(nameStart, at, at, kFieldStops, true, level);
    settle(at, end, Shape::plain);
    return end;
}

std::size_t Scanner::quotedValue(std::size_t open, std::size_t length, std::size_t escapes) {
    const std::size_t start = open + length;
    const QuotedClose close = doubleQuotedClose(start, escapes);
    // A string it is written in closes first: the value ends there.
    if (close.enclosing) {
        settle(start, close.at, Shape::plain);
        return close.at;
    }
    if (close.at == npos) {  // unterminated: to the line's end, closed again
        const std::size_t end = lineEnd(start);
        const auto [stop, verdict] = judged(start, end, Shape::plain);
        if (verdict == Verdict::hide)
            replace(start, stop,
                    redactedValue(text_.substr(start, stop - start)) + std::string(text_.substr(open, length)));
        return end;
    }
    settle(start, close.at, Shape::quoted);
    return close.at + length;
}

// Where the tag whose local name starts at `start`, after a prefix and its
// colon ("<wsse:Password"), starts (just after its "<"); npos when no tag
// opens there.
std::size_t Scanner::prefixedTagStart(std::size_t start) const {
    const std::size_t colon = start - 1;
    std::size_t prefix = colon;
    while (prefix > 0 && (isNameChar(text_[prefix - 1]) || text_[prefix - 1] == '.')) --prefix;
    return prefix < colon && prefix > 0 && text_[prefix - 1] == '<' ? prefix : npos;
}

// The character at `at` as written: itself, or one percent-encoded or
// escaped as JSON writes it ("%5D", "%255D", "\u005d").
Encoded Scanner::characterAt(std::size_t at) {
    for (Encoded encoded : {percentEncoded(text_, at), unicodeEscaped(map_, at)})
        if (encoded.length > 0) return encoded;
    return {1, text_[at], 0};
}

// The character encoded just before `start` ("%5B", "%255B" at any level,
// "\u005b" at any depth), or 0. Read back over its encoding, however long.
char Scanner::encodedBefore(std::size_t start) {
    std::size_t from = npos;
    if (start >= 3 && isHex(text_[start - 1]) && isHex(text_[start - 2])) {
        std::size_t at = start - 2;
        while (at >= 2 && text_[at - 2] == '2' && text_[at - 1] == '5') at -= 2;
        if (at >= 1 && text_[at - 1] == '%') from = at - 1;
        step(start - at + 1);
    }
    if (from == npos && start >= 6 && text_.substr(start - 5, 3) == "u00" && text_[start - 6] == '\\')
        from = start - 5 - map_.before(start - 5);
    if (from == npos) return 0;
    const Encoded encoded = characterAt(from);
    return encoded.length > 1 && from + encoded.length == start ? encoded.character : 0;
}

}  // namespace chronicle::redaction
