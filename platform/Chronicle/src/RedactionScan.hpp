#pragma once
// The scanner behind redactingSecrets, split by concern:
//   RedactionText.cpp    characters, escapes and the log's own marks
//   RedactionNames.cpp   what a name says, and the judge of a whole value
//   RedactionEnds.cpp    the text's map; where lines, strings, containers and values end
//   RedactionShapes.cpp  the readers of each shape, after a name or a word
//   Redaction.cpp        the pass over a text, and the log's entries

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Chronicle/Redaction.hpp"

// The scanner's insides are no part of the library's interface.
#pragma GCC visibility push(hidden)

namespace chronicle::redaction {

inline constexpr std::string_view kHidden = "…<redacted";
inline constexpr std::string_view kCutNoteStart = "…<cut, ";
// What a scan that ran out of steps hides: the rest of its text.
inline constexpr std::string_view kUnscannedNoteStart = "…<unscanned, ";
inline constexpr std::string_view kMaskedPassword = "***";
inline constexpr std::size_t npos = std::string_view::npos;

inline bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
inline bool isNameChar(char c) {
    return isAlnum(c) || c == '_' || c == '-';
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isHex(char c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char lower(char c) {
    return isUpper(c) ? static_cast<char>(c | 0x20) : c;
}
inline int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
// The marks a credential's characters may hold besides letters and digits:
// a token's (an authorization scheme's credentials, a run of them in a
// sentence); with Base64's padding (a bearer token); Base64url's (a JSON Web
// Token's parts).
inline constexpr std::string_view kTokenMarks = "-._~+/";
inline constexpr std::string_view kPaddedTokenMarks = "-._~+/=";
inline constexpr std::string_view kBase64URLMarks = "-_";

// A character of a credential written in the alphabet of `marks`.
inline bool isCredentialChar(char c, std::string_view marks = kTokenMarks) {
    return isAlnum(c) || marks.find(c) != std::string_view::npos;
}

// One character as written: "%XX" (percent-encoded, at `level` times:
// "%253D" is "=" twice over) or "\u00XX" (a JSON escape, at any depth).
struct Encoded {
    std::size_t length = 0;  // 0: none starts here
    char character = 0;
    std::size_t level = 0;
};

// Where a text's line breaks, runs of backslashes and double quotes are,
// recorded in one pass as far as a question needs: where a line ends, how
// many backslashes stand somewhere and where the next quote of a string's
// depth is are answered from the record, never by reading the text again,
// so a scan stays linear whatever the text's shape and nesting. Each
// stretch recorded is told to `read` (which may throw to stop). Texts of up
// to 4 GiB.
class TextMap {
public:
    explicit TextMap(std::string_view text, std::function<void(std::size_t)> read = {})
        : text_(text), read_(std::move(read)) {}

    std::string_view text() const { return text_; }

    // The backslashes from `at` on. A short run is counted where it stands.
    std::size_t from(std::size_t at) {
        if (at >= text_.size() || text_[at] != '\\') return 0;
        const std::size_t near = std::min(text_.size(), at + kShortRun);
        std::size_t end = at + 1;
        while (end < near && text_[end] == '\\') ++end;
        return end < near || end == text_.size() ? end - at : longRuns_[runAt(at)].end - at;
    }

    // The backslashes just before `at`.
    std::size_t before(std::size_t at) {
        if (at == 0 || at > text_.size() || text_[at - 1] != '\\') return 0;
        const std::size_t near = at > kShortRun ? at - kShortRun : 0;
        std::size_t start = at - 1;
        while (start > near && text_[start - 1] == '\\') --start;
        return start > near || start == 0 ? at - start : at - longRuns_[runAt(at - 1)].start;
    }

    // The first line break from `at` on, or the text's end.
    std::size_t lineEnd(std::size_t at);

    // The first double quote in [from, to) whose backslashes stand at or
    // after `from`, of a depth (see quoteDepth) in [low, high]; npos when none.
    std::size_t firstQuote(std::size_t from, std::size_t to, std::size_t low, std::size_t high);

    // The last such quote of `depth` in [from, to), or npos.
    std::size_t lastQuote(std::size_t from, std::size_t to, std::size_t depth);

    // The first single quote in [from, end) that closes the string it stands
    // in (see afterSingleQuote, with `end` its limit), or npos.
    std::size_t closingSingleQuote(std::size_t from, std::size_t end);

private:
    static constexpr std::size_t kShortRun = 8;
    // Positions in the text, in order: grown in blocks, never copied.
    using Positions = std::deque<std::uint32_t>;
    struct Run {
        std::uint32_t start = 0, end = 0;
    };
    std::size_t runAt(std::size_t at);
    std::size_t firstFrom(std::size_t depth, std::size_t from);
    // Records up to `to` at least (to the end of a run of backslashes).
    void record(std::size_t to);
    void recordPiece();

    std::string_view text_;
    std::function<void(std::size_t)> read_;
    std::size_t recorded_ = 0;
    Run lastRun_;  // the last run read
    Positions breaks_;
    std::vector<Run> longRuns_;       // of kShortRun backslashes or more
    std::vector<Positions> quotes_;   // by depth
    std::vector<std::size_t> hints_;  // of each depth, the last first found
    Positions closingSingles_;        // whatever the limit
    // The run of closing marks before the last end asked.
    std::size_t tailEnd_ = npos, tailStart_ = 0;
};

// The characters that end an unquoted query or form value, besides where
// the string or element it stands in closes. Anything else is part of it:
// the program's own encoder leaves "!$'()*,:@/?" as they are.
inline constexpr std::string_view kFieldStops = " \t\r\n&#";
// The characters that end another unquoted value ("name => value", a quoted
// name's value).
inline constexpr std::string_view kValueStops = " \t\r\n&#;,\"'\\)]}";

// The depth of the string a quote after this many backslashes opens or
// closes: d for 2^d - 1, with any number of escaped ones before them.
inline std::size_t quoteDepth(std::size_t backslashes) {
    std::size_t depth = 0;
    for (; backslashes & 1; backslashes >>= 1) ++depth;
    return depth;
}

// The backslashes a quote of a string at `depth` carries: 2^depth - 1.
inline std::size_t quoteEscapes(std::size_t depth) {
    return (std::size_t(1) << depth) - 1;
}

// Read at every character of a scan: inline.

inline Encoded percentEncoded(std::string_view text, std::size_t at) {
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

inline Encoded unicodeEscaped(TextMap& map, std::size_t at) {
    const std::string_view text = map.text();
    const std::size_t backslashes = map.from(at);
    const std::size_t u = at + backslashes;
    if (backslashes == 0 || u + 4 >= text.size() || text[u] != 'u' || text[u + 1] != '0' || text[u + 2] != '0' ||
        !isHex(text[u + 3]) || !isHex(text[u + 4]))
        return {};
    return {backslashes + 5, static_cast<char>(hexValue(text[u + 3]) * 16 + hexValue(text[u + 4])), 1};
}

// A character of a word escaped as JSON writes it: "\u00XX", or "\/" (a
// solidus, which many encoders escape wherever it stands), at any depth.
inline Encoded jsonEscaped(TextMap& map, std::size_t at) {
    if (const Encoded escaped = unicodeEscaped(map, at); escaped.length > 0) return escaped;
    const std::size_t backslashes = map.from(at);
    if (backslashes == 0 || at + backslashes >= map.text().size() || map.text()[at + backslashes] != '/') return {};
    return {backslashes + 1, '/', 1};
}

// The length of a credential's character at `at` in the alphabet of
// `marks`, plain or escaped as JSON writes it ("\/", "\u0041"), or 0.
inline std::size_t credentialCharLength(TextMap& map, std::size_t at, std::string_view marks = kTokenMarks) {
    const char c = map.text()[at];
    if (isCredentialChar(c, marks)) return 1;
    const Encoded escaped = c == '\\' ? jsonEscaped(map, at) : Encoded{};
    return escaped.length > 0 && isCredentialChar(escaped.character, marks) ? escaped.length : 0;
}

// A character of a name, plain or encoded, or none.
inline Encoded nameCharacter(TextMap& map, std::size_t at) {
    const std::string_view text = map.text();
    if (isNameChar(text[at])) return {1, text[at], 0};
    for (Encoded encoded : {percentEncoded(text, at), unicodeEscaped(map, at)})
        if (encoded.length > 0 && isNameChar(encoded.character)) return encoded;
    return {};
}

inline std::size_t skip(std::string_view text, std::size_t at, bool (*blank)(char)) {
    while (at < text.size() && blank(text[at])) ++at;
    return at;
}

// Characters, escapes and the log's marks (RedactionText.cpp).

// The length of the code point at `at`: 1 for a byte that starts none, or
// whose sequence is broken (each such byte is a character of its own).
std::size_t codePointLength(std::string_view text, std::size_t at);
// The length of "<digits><tail>" at the start of `rest`, or 0.
std::size_t countThen(std::string_view rest, std::string_view tail);
// The length of a value already shortened that starts `text`: at most four
// characters, then the length, as made here ("ab…<redacted, 9 chars>") or by
// a caller ("ab... (9 characters)", "<redacted, 9 chars>"); 0 when none does.
std::size_t redactedLength(std::string_view text);
bool isRedacted(std::string_view value);
// The length of what reads as one of the log's marks at `text` ("<cut, 3
// bytes>", "<redacted, 9 chars>", or only their start), or 0. Inside a value
// it is text of the value like any other: its blank and comma end nothing.
std::size_t markLength(std::string_view text);
// The length of a whole note of a cut at the start of `text`, or 0.
std::size_t cutNoteLength(std::string_view text);
// The length of white space written as a JSON string writes it at `at`, or
// 0: a tab or line break escaped at any depth ("\t", "\\n"), or "\u000a".
std::size_t escapedWhiteSpace(TextMap& map, std::size_t at);
// A value hidden whole: no prefix, only its size.
std::string hiddenWhole(std::size_t count, std::string_view unit);
std::size_t characterCount(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Where strings end (RedactionEnds.cpp).

// Marks that may close a quoted string and the code around it.
bool isClosingMark(char c);

// The length of the blank at `at` of a value, or 0: a blank, or a tab
// escaped in a JSON string.
std::size_t blankLength(std::string_view text, std::size_t at);

// Where the word of a value from `at` ends: at its first blank.
std::size_t wordEnd(std::string_view text, std::size_t at);

// Where the value of a field that a word holds (after its "=") ends in it:
// at a field's stop or a closing tag; the word's end when neither comes.
std::size_t wordFieldEnd(std::string_view value);

// A quote at `at` written with `escapes` backslashes before it ("\"" inside a
// JSON string, "\\\"" two strings deep). Answers the token's length or 0.
std::size_t quoteAt(TextMap& map, std::size_t at, std::size_t escapes);

// Whether the single quote at `at` closes the string it stands in: npos
// when it does (no more than closing marks stand between it and a blank, a
// line break or `limit`: in a query or a word it is text, "it's", "?q='x"),
// else where to read on (the single quotes in the run of marks after it read
// the same; a double quote or one of `stops` ends that run).
std::size_t afterSingleQuote(std::string_view text, std::size_t at, std::size_t limit, std::string_view stops = {});

// The strings a point of a line stands in, as the quotes before it on its
// line open and close them: double-quoted ones at their depth of escapes (a
// quote after 2^d - 1 backslashes, and any number of escaped ones, opens or
// closes one at depth d) and single-quoted ones (opened after a blank or a
// mark, closed by a single quote where afterSingleQuote closes one: before a
// blank or the line's end, closing marks aside). Read forward, a byte at a
// time, as the text is written out: a second pass reads the same.
class Enclosure {
public:
    struct Frame {
        bool single = false;
        int depth = -1;  // of a double-quoted string; of the one a single-quoted string is in
    };

    void take(char c);

    // The innermost string open; none: depth -1, not single.
    Frame innermost() const { return frames_.empty() ? Frame{} : frames_.back(); }

private:
    std::vector<Frame> frames_;
    std::size_t backslashes_ = 0;
    char previous_ = '\n';
    bool closing_ = false;  // a single quote that may close its string, then closing marks
};

// Names and the judge (RedactionNames.cpp).

// What a name says of the values under it.
enum class Secrecy {
    none,
    secret,
    countable,         // a plural ("tokens"): a number under it is a count, anything else a secret
    workingDirectory,  // "PWD", "OLDPWD": a path under it is a folder, anything else a secret
};

Secrecy secrecyOf(std::string_view name);

// Whether a secret of this name is one a person chooses (see RedactionNames.cpp).
bool isChosenSecretName(std::string_view name);

// The same, with the work judging the name took added to `work`: one for
// each character of it read in each pass over it, and one for each run of
// its words looked at (a run is at most a few words, compared at once).
Secrecy secrecyOf(std::string_view name, std::size_t& work);
bool isChosenSecretName(std::string_view name, std::size_t& work);

// Whether a value under a name of this secrecy stays as it is.
bool keptUnder(Secrecy secrecy, std::string_view value);
bool keptUnder(Secrecy secrecy, std::string_view value, std::size_t& work);

// A word that looks like a credential (see RedactionNames.cpp).
bool looksLikeToken(std::string_view word);

// Whether a secret's name is written as a program writes names: letters and
// separators in any case, numbered at its end at most ("userPassword",
// "DB_PASSWORD", "wep_key0"), so that it is read as a name, never as a
// credential (see RedactionNames.cpp).
bool isWrittenName(std::string_view name);

// The length of OpenSSL's error code at the start of `word`
// ("error:0308010C:"), or 0: a code, no credential.
std::size_t errorCodeLength(std::string_view word);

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
// The names it judges in the value add their work to `work`.
Verdict judge(Secrecy secrecy, bool chosen, Shape shape, std::string_view value, bool atCut, std::size_t& work);

// The scan of one text. Its readers are split by concern: the pass
// (Redaction.cpp), where strings and values end (RedactionEnds.cpp), and
// the readers of shapes (RedactionShapes.cpp).
class Scanner {
public:
    // `cut`: the text was cut short, so a secret may run to its end unmarked.
    // `watch`: an output position whose last replacement before it is kept.
    // The steps a scan takes for each byte of its text, at most: past them
    // the rest of the text is hidden, "…<unscanned, N bytes>". The readers
    // count one for each character they read.
    static constexpr std::size_t kStepsPerByte = 64;
    // The steps between two checks of the allowance and the clock.
    static constexpr std::size_t kStepsBetweenChecks = 4096;

    // `until`: past it the scan stops where it is, with OutOfTime.
    explicit Scanner(std::string_view text, bool cut = false, std::size_t watch = 0,
                     std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
                     std::size_t stepsPerByte = kStepsPerByte);

    // Thrown when the scan passes its `until`.
    struct OutOfTime {};

    // Whether the last run ran out of steps.
    bool ranOut() const { return ranOut_; }

    // The steps the last run took.
    std::size_t steps() const { return steps_; }

    // A replacement: the text [inStart, inEnd) became output [outStart, outEnd).
    struct Span {
        std::size_t outStart, outEnd, inStart, inEnd;
    };
    // The last replacement that starts in the output before `watch`.
    const std::optional<Span>& lastReplacementBeforeWatch() const { return lastBeforeWatch_; }

    // The text redacted; nullopt when nothing in it was replaced.
    std::optional<std::string> run();

private:
    // The steps taken (Redaction.cpp): past the allowance, or the time, the scan stops.
    struct OutOfSteps {};
    void step(std::size_t count) {
        steps_ += count;
        if (steps_ >= nextCheck_) checkSteps();
    }
    void checkSteps();
    // Steps for reading from `from` to `to`, answered.
    std::size_t stepped(std::size_t from, std::size_t to) {
        step(to > from ? to - from : 1);
        return to;
    }

    // The pass (Redaction.cpp).
    std::optional<std::string> pass();
    Secrecy secrecyOfName(const std::string& name);
    Secrecy judgedName(std::string_view name);
    std::size_t tokenRunEnd(std::size_t at, std::size_t limit);
    std::size_t sentenceWordEnd(std::size_t at, std::size_t limit);
    // A shape begun in a word of a kept sentence: where it starts, and its name.
    struct WordShape {
        std::size_t start = npos, name = npos;
    };
    WordShape shapeInWord(std::size_t at, std::size_t end);
    Verdict settle(std::size_t start, std::size_t end, Shape shape);
    std::pair<std::size_t, Verdict> judged(std::size_t start, std::size_t end, Shape shape);
    std::size_t cutNoteBefore(std::size_t start, std::size_t end);
    std::pair<char, std::size_t> writtenBefore(std::size_t start);
    void replace(std::size_t start, std::size_t end, const std::string& with);

    // The readers of shapes (RedactionShapes.cpp).
    std::size_t afterName(std::size_t start, std::size_t end, const std::string& name);
    std::size_t prefixedTagStart(std::size_t start) const;
    Encoded characterAt(std::size_t at);
    char encodedBefore(std::size_t start);
    std::size_t networkSetting(std::size_t start, std::size_t end);
    std::size_t userInfo(std::size_t nameStart, std::size_t colon);
    std::size_t fieldValue(std::size_t at);
    std::size_t bearerToken(std::size_t end);
    std::size_t webToken(std::size_t start, std::size_t end);
    std::size_t privateKeyBlock(std::size_t end);
    std::size_t privateKeyBody(std::size_t end) const;
    std::size_t privateKeyEndLine(std::size_t at) const;
    std::size_t credentialEnd(std::size_t at, std::size_t end, std::size_t limit = npos);
    static bool isKeyLine(std::string_view line);
    std::size_t element(std::size_t start, std::string_view tag, const std::string& name, std::size_t open);
    std::size_t propertyListMember(std::size_t start, std::size_t open);
    std::size_t elementContent(std::size_t string, std::string_view tag, std::size_t open);
    bool opensValue(std::size_t start, std::size_t end, bool lineBreaks = true);
    std::size_t jsonValue(std::size_t at, std::size_t escapes);
    std::size_t formValue(std::size_t nameStart, std::size_t at);
    std::size_t plainValue(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back = 0);
    std::size_t fieldsEnd(std::size_t nameStart, std::size_t at, std::size_t end, std::size_t back);
    std::size_t headerValue(std::size_t nameStart, std::size_t at);
    std::size_t quotedHeaderValue(std::size_t at, std::size_t end);
    std::size_t encodedValue(std::size_t nameStart, std::size_t at, std::size_t level);
    std::size_t quotedValue(std::size_t open, std::size_t length, std::size_t escapes);

    // Where strings and values end (RedactionEnds.cpp).
    std::size_t firstOf(std::string_view set, std::size_t from, std::size_t to = npos);
    std::size_t closingQuote(std::size_t from, std::size_t escapes, std::size_t limit = npos);
    std::size_t containerEnd(std::size_t open, std::size_t escapes, bool single = false, std::size_t limit = npos);
    std::size_t jsonSpaceEnd(std::size_t at, std::size_t escapes);
    std::size_t whiteSpaceEnd(std::size_t at);
    std::size_t memberColon(std::size_t at, std::size_t escapes);
    std::size_t memberValue(std::size_t at, std::size_t escapes);
    std::size_t nextOf(char c, std::size_t at);
    std::size_t lastClosingQuoteOnLine(std::size_t from, std::size_t escapes);
    std::size_t closingTagEnd(std::string_view tag, std::size_t at);
    std::size_t closingTag(std::string_view tag, std::size_t from);
    std::size_t ownClose(std::string_view tag, std::size_t open);
    std::size_t matchingClose(std::string_view tag, std::size_t open);
    void findTags();
    std::size_t containerValueEnd(std::size_t at, std::size_t escapes, bool single = false, std::size_t limit = npos);
    std::size_t quotedEnd(std::size_t at, std::size_t limit = npos);
    std::size_t enclosedEnd(std::size_t nameStart, std::size_t at, std::size_t from,
                            std::string_view stops = kFieldStops, bool marks = true, std::size_t level = 0);
    std::size_t elementClose(std::size_t nameStart, std::size_t at);
    std::size_t plainQuotedLimit(std::size_t nameStart, std::size_t at, std::size_t back);
    std::size_t plainContainerEnd(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back);
    std::size_t plainValueEnd(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back);
    std::size_t singleQuoteClose(std::size_t from, std::size_t end);
    std::size_t quoteOrBreakClosing(std::size_t backslashes, std::size_t after, std::size_t depth,
                                    std::string_view escaped) const;
    std::size_t headerEnd(std::size_t nameStart, std::size_t at, std::size_t back = 0);
    // What escaped in a string ends it as its close does: nothing, a line
    // break ("\n", "\r"), or a line break or a tab (as a field's value ends).
    enum class Breaks { none, lines, linesAndTabs };
    std::size_t enclosingEnd(std::size_t nameStart, std::size_t at, Breaks breaks, std::size_t back = 0);
    Enclosure::Frame enclosingFrame(std::size_t nameStart, std::size_t back = 0);
    std::size_t stringEnd(std::size_t at, std::size_t limit, Enclosure::Frame frame, std::string_view escaped);
    std::size_t unquotedEnd(std::size_t at, std::string_view stops);
    std::size_t lineEnd(std::size_t at);
    std::size_t closingQuoteOnLine(std::size_t from, std::size_t escapes);
    std::size_t enclosingClose(std::size_t from, std::size_t escapes, std::size_t close);
    struct QuotedClose {
        std::size_t at = npos;
        bool enclosing = false;  // a string it is written in closes there first
    };
    QuotedClose doubleQuotedClose(std::size_t start, std::size_t escapes);
    std::size_t privateKeyEnd(std::size_t start, std::size_t from);
    std::size_t contentEnd(std::size_t string, std::string_view tag, std::size_t open);
    bool runsToCut(std::size_t from, std::size_t escapes);
    std::size_t stopsEnd(std::size_t at, std::size_t end);
    std::size_t heldValuesEnd(std::size_t start, std::size_t end);
    std::size_t tagEnd(std::size_t at);
    std::size_t heldElementEnd(std::size_t at);
    std::size_t heldNameEnd(std::size_t at, std::size_t end);

    std::string_view text_;  // less a note of a scan that ran out, note_
    TextMap map_;
    const bool cut_;
    const std::size_t watch_;
    const std::size_t stepsPerByte_;
    std::string_view note_;
    std::size_t steps_ = 0;
    std::size_t allowance_ = 0;
    std::size_t nextCheck_ = 0;
    std::chrono::steady_clock::time_point until_;
    bool ranOut_ = false;
    std::optional<Span> lastBeforeWatch_;
    // Where the pass was when a name or word it read began: what it shows
    // when it runs out of steps.
    struct Resume {
        std::size_t at = 0, out = 0, copied = 0;
        std::optional<Span> lastBeforeWatch;
    } resume_;
    std::string out_;
    bool replaced_ = false;
    std::size_t copied_ = 0;
    std::size_t valueEnd_ = npos;        // where the value judged last ends
    Secrecy secrecy_ = Secrecy::secret;  // of the name whose value is being read
    bool chosen_ = false;                // and whether a person chooses it
    // The names judged last, each with what it says.
    struct KnownName {
        std::string name;
        Secrecy secrecy = Secrecy::none;
        bool chosen = false;
    };
    std::array<KnownName, 8> knownNames_;
    std::size_t nextKnown_ = 0;
    // A sentence kept under a secret's name runs to here; its words up to
    // judgedUntil_ were looked at for credentials.
    std::size_t sentenceEnd_ = 0;
    std::size_t judgedUntil_ = 0;
    std::size_t sentenceWordEnd_ = 0;  // the last word of it judged whole
    std::size_t sentenceName_ = npos;  // a name in it read as a name, never judged
    // The last word of it read to its end: from where, to where (before its
    // closing marks), within what, and whether a mark of the log's ended it.
    struct WordRead {
        std::size_t from = 1, end = 0, limit = 0;
        bool mark = false;
    } wordRead_;
    // The strings a header's name stands in; the end found for the last header.
    Enclosure enclosure_;
    std::size_t enclosed_ = 0;  // of the output, read by enclosure_
    struct StringEnd {
        Enclosure::Frame frame;
        Breaks breaks = Breaks::none;
        std::size_t from = 1;
        std::size_t end = 0;
    };
    std::vector<StringEnd> knownEnds_;  // the last found for each string, to its close or its line's end
    // What was looked up once: the next "-----END", every closing and opening tag.
    std::size_t keyEndFrom_ = 1;
    std::size_t keyEnd_ = 0;
    std::optional<std::unordered_map<std::string_view, std::vector<std::size_t>>> closingTags_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> openingTags_;
    // For each opening of a tag asked of, the close that matches it (npos: none).
    std::unordered_map<std::string_view, std::vector<std::size_t>> matchingCloses_;
    // The last element opened whose name names no secret: a field in it ends where it closes.
    struct OpenElement {
        std::string_view tag;
        std::size_t open = 0;              // just after its tag; 0: none
        std::optional<std::size_t> close;  // its own close, once looked up
    } openElement_;
    // An element of a secret's name whose attributes are being read: its
    // content is read where they end.
    struct PendingElement {
        std::string_view tag;
        std::size_t open = 0;       // just after its tag; 0: none
        std::size_t string = npos;  // where the string its tag stands in closes
        Secrecy secrecy = Secrecy::none;
    } pendingElement_;
    // The next ">" and "<" found, from where they were looked for.
    struct Found {
        std::size_t from = 1;
        std::size_t at = 0;
    } nextClose_, nextOpen_;
};

}  // namespace chronicle::redaction

#pragma GCC visibility pop
