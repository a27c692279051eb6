#include "Chronicle/Redaction.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogEntry.hpp"
#include "RedactionScan.hpp"
#include "TextCut.hpp"

namespace chronicle {
namespace redaction {

// The pass: names and words found in a text, each handed to the reader of
// its shape; what they hide is written out.

namespace {

// `text` less the note of a scan that ran out ("…<unscanned, N bytes>",
// N of up to 15 digits) that ends it, if one does.
std::string_view withoutUnscannedNote(std::string_view text) {
    constexpr std::size_t kLongestNote = 48;
    const std::size_t tail = text.size() > kLongestNote ? text.size() - kLongestNote : 0;
    const std::size_t note = text.substr(tail).rfind(kUnscannedNoteStart);
    if (note == npos) return text;
    const std::string_view digits = text.substr(tail + note + kUnscannedNoteStart.size());
    if (countThen(digits, " bytes>") != digits.size() || digits.size() > 7 + 15) return text;
    return text.substr(0, tail + note);
}

// The backslashes just before `at` of what was written out.
std::size_t runBefore(std::string_view written, std::size_t at) {
    const std::size_t other = written.substr(0, at).find_last_not_of('\\');
    return other == npos ? at : at - other - 1;
}

}  // namespace

// A text that ran out before is scanned up to its note, which stays as it
// is. Only the text's own length sets the steps it is allowed: the note is
// text, whoever wrote it, and lifts nothing (nor does the number in it count
// into a note made here).
Scanner::Scanner(std::string_view text, bool cut, std::size_t watch, std::chrono::steady_clock::time_point until,
                 std::size_t stepsPerByte)
    : text_(withoutUnscannedNote(text)),
      map_(text_, [this](std::size_t read) { step(read); }),
      cut_(cut),
      watch_(watch),
      stepsPerByte_(stepsPerByte),
      until_(until) {
    note_ = text.substr(text_.size());
    allowance_ = stepsPerByte * (text.size() + 64);
    if (text_.size() >= UINT32_MAX) allowance_ = 0;  // past what the text's map holds: hidden unscanned
    nextCheck_ = std::min(allowance_, kStepsBetweenChecks);
}

// Past the allowance the scan stops; past `until_` too. The clock is read
// every kStepsBetweenChecks steps.
void Scanner::checkSteps() {
    if (steps_ >= allowance_) throw OutOfSteps{};
    if (until_ != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= until_)
        throw OutOfTime{};
    nextCheck_ = std::min(allowance_, steps_ + kStepsBetweenChecks);
}

// The text redacted; nullopt when nothing in it was replaced. One that
// runs out of steps is shown as scanned up to the name or word being read
// then, the rest hidden.
std::optional<std::string> Scanner::run() {
    try {
        std::optional<std::string> shown = pass();
        if (shown) shown->append(note_);
        return shown;
    } catch (const OutOfSteps&) {
        ranOut_ = true;
        out_.resize(resume_.out);
        copied_ = resume_.copied;
        lastBeforeWatch_ = resume_.lastBeforeWatch;
        replace(
            resume_.at, text_.size(),
            std::string(kUnscannedNoteStart) + std::to_string(text_.size() + note_.size() - resume_.at) + " bytes>");
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }
}

std::optional<std::string> Scanner::pass() {
    std::size_t at = 0;
    while (at < text_.size()) {
        // Kept only where a second pass reads what is shown within half
        // its steps (the steps so far, against what is written out): a text
        // that ran out then reads the same again, whatever its note says.
        if (2 * steps_ <= stepsPerByte_ * (out_.size() + (at > copied_ ? at - copied_ : 0) + 64))
            resume_ = {at, out_.size(), copied_, lastBeforeWatch_};
        step(1);
        // A value hidden may have taken what was begun in it, to its own end: read on after it.
        at = std::max(at, copied_);
        if (at >= text_.size()) break;
        if (pendingElement_.open != 0 && at >= pendingElement_.open) {
            // The content of an element of a secret's name, its attributes read:
            // what of it a value in them did not take, to its closing tag or
            // the close of the string its tag stands in. A value that ran
            // past either took it all.
            const PendingElement element = std::exchange(pendingElement_, {});
            const std::size_t close = closingTag(element.tag, element.open);
            if ((close == npos || at < close) && at <= element.string) {
                // What ended an unquoted value that ran into it (or ended
                // empty where it opens) stays between the two, so that a
                // second pass ends that value there too: shown before the
                // rest, unless the rest shows all of it as the start of its
                // prefix. A quoted one ends at its closing quote, which
                // stays shown; a quote that ends what was hidden is none.
                const bool quoted = (text_[at - 1] == '"' || text_[at - 1] == '\'') && copied_ < at;
                if ((at > element.open || valueEnd_ == at) && !quoted) {
                    const std::size_t end = contentEnd(element.string, element.tag, at);
                    const std::string_view rest = text_.substr(at, end - at);
                    step(rest.size() + 1);
                    const std::size_t stops = stopsEnd(at, end);
                    if (rest.find('<') != npos || !redactedValue(rest).starts_with(text_.substr(at, stops - at)))
                        at = stops;
                }
                secrecy_ = element.secrecy;
                chosen_ = false;
                at = std::max(at, elementContent(element.string, element.tag, at));
            }
            continue;
        }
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
            const Encoded encoded = c == '%' ? percentEncoded(text_, at) : unicodeEscaped(map_, at);
            if (encoded.length > 0) {
                at += encoded.length;
                continue;
            }
        }
        if (nameCharacter(map_, at).length > 0) {
            // In a sentence kept under a secret's name, a word that looks like a credential.
            if (at < sentenceEnd_ && at >= judgedUntil_ && at != sentenceName_) {
                // One hidden already: the log's own form.
                if (std::size_t length = redactedLength(text_.substr(at, sentenceEnd_ - at))) {
                    at = judgedUntil_ = at + length;
                    continue;
                }
                // OpenSSL's error code and a private key's end line: words of their own, kept.
                if (std::size_t length =
                        std::max(errorCodeLength(text_.substr(at, sentenceEnd_ - at)), privateKeyEndLine(at))) {
                    at = judgedUntil_ = sentenceWordEnd_ = at + length;
                    continue;
                }
                const std::size_t end = tokenRunEnd(at, sentenceEnd_);
                judgedUntil_ = end;
                // A secret's name before its value ("password=") is read as a
                // name; one written as a name ("X-Api-Key:", "DB_PASSWORD=")
                // is never judged as a credential.
                std::size_t word = end;
                while (word > at && text_[word - 1] == '=') --word;
                const bool named = word < text_.size() && (text_[word] == '=' || text_[word] == ':') &&
                                   judgedName(text_.substr(at, word - at)) != Secrecy::none;
                if (named) judgedUntil_ = word;
                if (named && isWrittenName(text_.substr(at, word - at))) {
                    sentenceName_ = at;
                    continue;
                }
                // The word as the sentence holds it, whatever marks are in
                // it ("Zq7W:x9Lm*2Np4"), judged once, from its first
                // character of a name; then each run of it, as a word of its own.
                if (!named && at >= sentenceWordEnd_) {
                    sentenceWordEnd_ = sentenceWordEnd(at, sentenceEnd_);
                    // A shape begun in it ends it there, its marks before aside; its name is read as a name.
                    if (const WordShape shape = shapeInWord(at, sentenceWordEnd_); shape.start != npos) {
                        sentenceName_ = shape.name;
                        sentenceWordEnd_ = std::max(at, shape.start);
                        while (sentenceWordEnd_ > at && !isAlnum(text_[sentenceWordEnd_ - 1])) --sentenceWordEnd_;
                        judgedUntil_ = std::min(judgedUntil_, shape.name);
                        if (shape.name == at) continue;
                    }
                    if (sentenceWordEnd_ > end && looksLikeToken(text_.substr(at, sentenceWordEnd_ - at))) {
                        replace(at, sentenceWordEnd_, redactedValue(text_.substr(at, sentenceWordEnd_ - at)));
                        at = judgedUntil_ = sentenceWordEnd_;
                        continue;
                    }
                }
                if (looksLikeToken(text_.substr(at, judgedUntil_ - at))) {
                    replace(at, judgedUntil_, redactedValue(text_.substr(at, judgedUntil_ - at)));
                    at = judgedUntil_;
                    continue;
                }
            }
            // The name as written, and as read (its escapes decoded).
            std::string name;
            std::size_t end = at;
            for (Encoded c; end < text_.size() && (c = nameCharacter(map_, end)).length > 0; end += c.length)
                name += c.character;
            step(end - at);
            at = std::max(afterName(at, end, name), end);
            continue;
        }
        if (const Encoded escaped = unicodeEscaped(map_, at); escaped.length > 0) {
            // An escaped mark ("\u005b") is read whole: its digits are no name.
            at += escaped.length;
            continue;
        }
        if (text_[at] == '\\' && at + 1 < text_.size()) {
            // An escape is never part of a name. An even run of
            // backslashes before "n", "r" or "t" is a line break or a tab
            // escaped a string deeper ("\\\\tpin=" two strings deep), when
            // a secret's name follows it.
            const std::size_t run = map_.from(at);
            const std::size_t letter = at + run;
            if (letter + 1 < text_.size() && run % 2 == 0 && std::string_view("nrt").find(text_[letter]) != npos) {
                std::size_t end = letter + 1;
                while (end < text_.size() && isNameChar(text_[end])) ++end;
                if (end > letter + 1 && judgedName(text_.substr(letter + 1, end - letter - 1)) != Secrecy::none) {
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

// The secrecy of a name, kept for the names after it: texts repeat theirs
// (the members of each object of an array).
Secrecy Scanner::secrecyOfName(const std::string& name) {
    auto known = std::find_if(knownNames_.begin(), knownNames_.end(),
                              [&](const KnownName& known) { return known.name == name; });
    if (known == knownNames_.end()) {
        known = knownNames_.begin() + static_cast<std::ptrdiff_t>(nextKnown_);
        nextKnown_ = (nextKnown_ + 1) % knownNames_.size();
        known->name = name;
        std::size_t work = 0;
        known->secrecy = secrecyOf(name, work);
        known->chosen = known->secrecy != Secrecy::none && isChosenSecretName(name, work);
        step(work);
    }
    chosen_ = known->chosen;
    return known->secrecy;
}

// What a name says, the work of judging it counted in the scan's steps.
Secrecy Scanner::judgedName(std::string_view name) {
    std::size_t work = 0;
    const Secrecy secrecy = secrecyOf(name, work);
    step(work);
    return secrecy;
}

// The value [start, end) judged whole; what is not kept is hidden whole.
Verdict Scanner::settle(std::size_t start, std::size_t end, Shape shape) {
    const auto [stop, verdict] = judged(start, end, shape);
    if (verdict == Verdict::hide) replace(start, stop, redactedValue(text_.substr(start, stop - start)));
    return verdict;
}

// The judge's verdict on the value [start, end), and where the value
// ends: before a whole note of a cut that ends it where its text or its
// string ends (the log's own note, after a value that runs to a cut).
std::pair<std::size_t, Verdict> Scanner::judged(std::size_t start, std::size_t end, Shape shape) {
    step(1);  // the judge reads words up to its verdict; the value's end was counted as it was found
    valueEnd_ = end;
    const std::size_t stop = cutNoteBefore(start, end);
    const bool atCut = stop != end || (cut_ && end == text_.size());
    std::size_t work = 0;
    const Verdict verdict =
        judge(secrecy_, chosen_ && shape == Shape::header, shape, text_.substr(start, stop - start), atCut, work);
    step(work);  // the names it judged in the value
    // Hidden, it takes with it what was begun in it, to that value's own end;
    // in a quoted string that ends no later than the string.
    if (verdict == Verdict::hide && stop == end && shape != Shape::quoted) valueEnd_ = heldValuesEnd(start, end);
    return {verdict == Verdict::hide && stop == end ? valueEnd_ : stop, verdict};
}

std::size_t Scanner::cutNoteBefore(std::size_t start, std::size_t end) {
    if (end < text_.size() && quoteAt(map_, end, map_.from(end)) == 0) return end;
    constexpr std::size_t kLongestNote = 48;
    const std::size_t from = std::max(start, end > kLongestNote ? end - kLongestNote : 0);
    const std::size_t note = text_.substr(from, end - from).rfind(kCutNoteStart);
    if (note == npos || cutNoteLength(text_.substr(from + note, end - from - note)) != end - from - note) return end;
    return from + note;
}

// The character before `start` as written out, and the backslashes before that.
std::pair<char, std::size_t> Scanner::writtenBefore(std::size_t start) {
    const std::string_view tail = text_.substr(copied_, start - copied_);
    if (tail.empty()) {
        if (out_.empty()) return {'\0', 0};
        return {out_.back(), stepped(0, runBefore(out_, out_.size() - 1))};
    }
    std::size_t count = std::min(map_.before(start - 1), tail.size() - 1);
    if (count == tail.size() - 1) count += runBefore(out_, out_.size());
    step(count + 1);
    return {tail.back(), count};
}

void Scanner::replace(std::size_t start, std::size_t end, const std::string& with) {
    // What a value hidden before took part of: the rest of it hidden whole.
    if (start < copied_) {
        if (end > copied_)
            replace(copied_, end, hiddenWhole(characterCount(text_.substr(copied_, end - copied_)), "chars"));
        return;
    }
    if (!replaced_) out_.reserve(text_.size() + with.size());
    replaced_ = true;
    out_.append(text_.substr(copied_, start - copied_));
    if (out_.size() < watch_) lastBeforeWatch_ = Span{out_.size(), out_.size() + with.size(), start, end};
    out_ += with;
    copied_ = end;
}

}  // namespace redaction

namespace {

using namespace redaction;
using Deadline = std::chrono::steady_clock::time_point;

std::string redactedNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return redactedValue(buffer);
}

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

// The passes a text may take before it settles (most settle in one or two).
constexpr int kMostPasses = 6;

// `pass` run again on what it gives until a pass changes nothing (it
// answers nullopt when it changes nothing): what one hid can make its
// neighbours read as another shape, and a text redacted once more must not
// change. The passes are bounded, so the time stays linear in the text's
// length. A text still changing then (each pass hiding a little more) is
// read no further: it is hidden from the line where the first pass first
// hid something, or, where even that reads otherwise again, whole.
template <typename Pass>
std::string settled(std::string_view text, Pass pass) {
    std::optional<std::string> shown = pass(text);
    if (!shown) return std::string(text);
    const std::size_t differs =
        std::mismatch(text.begin(), text.end(), shown->begin(), shown->end()).first - text.begin();
    for (int passes = 1; passes < kMostPasses; ++passes) {
        std::optional<std::string> again = pass(*shown);
        if (!again || *again == *shown) return std::move(*shown);
        shown = std::move(again);
    }
    if (const std::optional<std::string> again = pass(*shown); !again || *again == *shown) return std::move(*shown);
    const std::size_t line = differs == 0 ? npos : text.rfind('\n', differs - 1);
    const std::size_t from = line == npos ? 0 : line + 1;
    std::string hidden = std::string(text.substr(0, from)) + hiddenWhole(characterCount(text.substr(from)), "chars");
    if (const std::optional<std::string> check = pass(hidden); !check || *check == hidden) return hidden;
    return hiddenWhole(characterCount(text), "chars");
}

// A text of the log redacted, then cut to its bound. A text the logger cut
// (ending in a note of how much) was cut past the bound: a secret across the
// bound is scanned whole, and one that runs to its end is hidden. The cut is
// made after the scan, never inside what the scan replaced. nullopt: the
// text stays as it is.
std::optional<std::string> redactedOnce(std::string_view text, Deadline until) {
    std::size_t cutBefore = 0;
    const std::optional<std::pair<std::string_view, std::size_t>> cut = detail::splitCutNote(text);
    if (cut) std::tie(text, cutBefore) = *cut;
    constexpr std::size_t bound = detail::kMaximumTextBytes;
    Scanner scanner(text, cut.has_value(), bound, until);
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

// Throws Scanner::OutOfTime past `until`.
std::string redactingLogText(std::string_view text, Deadline until = Deadline::max()) {
    return settled(text, [until](std::string_view text) { return redactedOnce(text, until); });
}

// What stands for a text not scanned by the deadline.
std::string leftOut(std::size_t bytes) {
    return "<left out: not scanned for secrets before exit, " + std::to_string(bytes) + " bytes>";
}

// `leftOutCount`: the texts left out as their scan passed `until`.
void redactInPlace(bedrock::Value& value, Deadline until = Deadline::max(), std::size_t* leftOutCount = nullptr) {
    const auto scanned = [&](std::string_view text) {
        try {
            return redactingLogText(text, until);
        } catch (const Scanner::OutOfTime&) {
            if (leftOutCount) ++*leftOutCount;
            return leftOut(text.size());
        }
    };
    if (const std::string* text = value.asText()) {
        std::string shown = scanned(*text);
        if (shown != *text) value = bedrock::Value(std::move(shown));
    } else if (bedrock::Array* array = value.asArray()) {
        for (bedrock::Value& element : *array) redactInPlace(element, until, leftOutCount);
    } else if (const bedrock::Data* data = value.asData()) {
        // Bytes are written out as Base64, which no scan reads: scanned as text here.
        const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
        std::string shown = scanned(bytes);
        if (shown != bytes) value = bedrock::Value(bedrock::Data(shown.begin(), shown.end()));
    } else if (bedrock::Dictionary* dictionary = value.asDictionary()) {
        // A key is a text too: scanned and cut as one. Keys that then read
        // the same are made distinct (withDistinctKeys).
        std::vector<std::string> keys;
        bool changed = false;
        for (auto& [key, member] : *dictionary) {
            keys.push_back(scanned(key));
            changed = changed || keys.back() != key;
            if (const Secrecy secrecy = secrecyOf(key); secrecy != Secrecy::none && !isKept(secrecy, member)) {
                if (auto shown = redactedMember(member)) {
                    member = std::move(*shown);
                    continue;
                }
            }
            redactInPlace(member, until, leftOutCount);
        }
        if (!changed) return;
        std::vector<bedrock::Dictionary::Entry> members;
        members.reserve(keys.size());
        std::size_t k = 0;
        for (auto& member : *dictionary) members.emplace_back(std::move(keys[k++]), std::move(member.second));
        value = bedrock::Value(detail::withDistinctKeys(std::move(members)));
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

bedrock::Dictionary withDistinctKeys(std::vector<bedrock::Dictionary::Entry>&& members) {
    bedrock::Dictionary dictionary;
    dictionary.reserve(members.size());
    // The next number to try for each key repeated. A number is tried again
    // only where a member already holds that key, so the tries are bounded
    // by the members.
    std::unordered_map<std::string, std::size_t> next;
    for (auto& [key, value] : members) {
        if (!dictionary.contains(key)) {
            dictionary.set(std::move(key), std::move(value));
            continue;
        }
        std::size_t& number = next.try_emplace(key, 2).first->second;
        std::string distinct;
        do distinct = "(" + std::to_string(number++) + ") " + key;
        while (dictionary.contains(distinct));
        dictionary.set(std::move(distinct), std::move(value));
    }
    return dictionary;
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
    // Never an escape or a quote: what encloses the value reads the same
    // after. Never a mark of the log's, nor its start: a second pass reads
    // it whole.
    const auto mark = [&](std::size_t at) {
        const std::string_view rest = value.substr(at);
        return markLength(rest.substr(rest.starts_with("…") ? std::string_view("…").size() : 0)) > 0;
    };
    for (std::size_t k = 0;
         k < shown && prefix < value.size() && std::string_view("\\\"'").find(value[prefix]) == npos && !mark(prefix);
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
    redactSecrets(entry, std::chrono::steady_clock::time_point::max());
}

std::size_t redactSecrets(LogEntry& entry, std::chrono::steady_clock::time_point until) {
    // The scan itself reads the clock every few thousand steps: a text whose
    // scan passes `until` is left out whole.
    std::size_t leftOutCount = 0;
    const auto scanned = [&](std::string& text) {
        try {
            text = redactingLogText(text, until);
        } catch (const Scanner::OutOfTime&) {
            text = leftOut(text.size());
            ++leftOutCount;
        }
    };
    for (std::string* text : {&entry.identifier, &entry.module, &entry.text, &entry.file, &entry.function,
                              &entry.thread, &entry.stackTrace})
        scanned(*text);
    if (entry.category) scanned(entry.category->name);
    for (std::optional<bedrock::Dictionary>* info : {&entry.userInfo, &entry.errorInfo}) {
        if (!*info) continue;
        bedrock::Value value(std::move(**info));
        redactInPlace(value, until, &leftOutCount);
        **info = std::move(*value.asDictionary());
    }
    return leftOutCount;
}

}  // namespace chronicle
