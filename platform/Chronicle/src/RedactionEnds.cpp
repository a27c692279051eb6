// Where lines, strings, containers and values end: one answer to each
// question, from the map of the text recorded as the scan asks.
#include "RedactionScan.hpp"

#include <algorithm>

namespace chronicle::redaction {

namespace {

// Authorization schemes, whose credentials follow their word after a blank.
constexpr std::string_view kSchemes[] = {"basic", "bearer", "digest", "negotiate", "ntlm", "hoba", "mutual", "vapid"};

}  // namespace

namespace {

constexpr std::size_t kPiece = 16384;

// Whether a quote after `backslashes` closes a string opened after
// `escapes`: what is left once pairs of the enclosing levels are taken away.
// Only a quote of the same depth (see quoteDepth) can.
bool leaves(std::size_t backslashes, std::size_t escapes) {
    return backslashes % (2 * (escapes + 1)) == escapes;
}

// The deepest string whose quote carries fewer than `escapes` backslashes.
std::size_t deepestBelow(std::size_t escapes) {
    std::size_t depth = 0;
    while (quoteEscapes(depth + 1) < escapes) ++depth;
    return depth;
}

}  // namespace

void TextMap::record(std::size_t to) {
    // A piece at a time, each told as it is read.
    while (recorded_ < std::min(to, text_.size())) recordPiece();
}

void TextMap::recordPiece() {
    const std::size_t to = std::min(text_.size(), recorded_ + kPiece);
    std::size_t at = recorded_;
    while (at < to) {
        const char c = text_[at];
        if (c != '\\' && c != '"' && c != '\n' && c != '\r' && c != '\'') {
            ++at;
            continue;
        }
        if (c == '\\') {
            // A run is read whole, however far past `to` it goes; only a long
            // one is kept (a short one is counted where it stands).
            const std::size_t end = std::min(text_.find_first_not_of('\\', at), text_.size());
            if (end - at >= kShortRun)
                longRuns_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end)});
            lastRun_ = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end)};
            at = end;
            continue;
        }
        if (c == '\'') {
            // A run of closing marks from it ('"' aside): a single quote in it
            // closes its string where the run ends at a blank or a line break.
            std::size_t end = at + 1;
            while (end < text_.size() && text_[end] != '"' && isClosingMark(text_[end])) ++end;
            if (end < text_.size() && (isBlank(text_[end]) || text_[end] == '\r' || text_[end] == '\n'))
                for (std::size_t quote = at; quote < end; ++quote)
                    if (text_[quote] == '\'') closingSingles_.push_back(static_cast<std::uint32_t>(quote));
            at = end;
            continue;
        }
        if (c == '"') {
            const std::size_t backslashes = lastRun_.end == at && at > 0 ? at - lastRun_.start : 0;
            const std::size_t depth = quoteDepth(backslashes);
            if (quotes_.size() <= depth) quotes_.resize(depth + 1);
            quotes_[depth].push_back(static_cast<std::uint32_t>(at));
        } else {
            breaks_.push_back(static_cast<std::uint32_t>(at));
        }
        ++at;
    }
    at = std::max(at, to);
    const std::size_t read = at - recorded_;
    recorded_ = at;
    if (read_) read_(read);
}

std::size_t TextMap::runAt(std::size_t at) {
    if (recorded_ <= at) record(at + 1);
    const auto after = std::upper_bound(longRuns_.begin(), longRuns_.end(), at,
                                        [](std::size_t position, const Run& run) { return position < run.start; });
    return static_cast<std::size_t>(after - longRuns_.begin()) - 1;
}

std::size_t TextMap::lineEnd(std::size_t at) {
    for (;;) {
        if (const auto found = std::lower_bound(breaks_.begin(), breaks_.end(), at); found != breaks_.end())
            return *found;
        if (recorded_ >= text_.size()) return text_.size();
        if (recorded_ <= at)
            record(at + 1);
        else
            recordPiece();
    }
}

std::size_t TextMap::firstQuote(std::size_t from, std::size_t to, std::size_t low, std::size_t high) {
    to = std::min(to, text_.size());
    // Recorded a piece at a time, up to the first found.
    for (;;) {
        std::size_t first = npos;
        for (std::size_t depth = low; depth <= high && depth < quotes_.size(); ++depth) {
            const Positions& quotes = quotes_[depth];
            auto found = quotes.begin() + static_cast<std::ptrdiff_t>(firstFrom(depth, from));
            // Only the first may have backslashes before `from`.
            if (found != quotes.end() && *found - before(*found) < from) ++found;
            if (found != quotes.end() && *found < to) first = std::min<std::size_t>(first, *found);
        }
        if (first != npos || recorded_ >= to) return first;
        recordPiece();
    }
}

std::size_t TextMap::closingSingleQuote(std::size_t from, std::size_t end) {
    end = std::min(end, text_.size());
    // One whose run of closing marks reaches `end`: in the run before it.
    if (end != tailEnd_) {
        tailEnd_ = end;
        tailStart_ = end;
        while (tailStart_ > 0 && text_[tailStart_ - 1] != '"' && isClosingMark(text_[tailStart_ - 1])) --tailStart_;
        if (read_) read_(end - tailStart_ + 1);
    }
    const std::size_t inTail = std::min(std::max(from, tailStart_), end);
    const std::size_t first = text_.substr(0, end).find('\'', inTail);
    if (read_) read_((first == npos ? end : first) - inTail + 1);
    // One that closes whatever the end: recorded a piece at a time, up to the first found.
    for (;;) {
        const auto found = std::lower_bound(closingSingles_.begin(), closingSingles_.end(), from);
        if (found != closingSingles_.end()) return std::min<std::size_t>(first, *found < end ? *found : npos);
        if (recorded_ >= end) return first;
        recordPiece();
    }
}

// The first quote of `depth` at or after `from`: the scan asks of places
// further on each time, so the last answer's neighbours are looked at first.
std::size_t TextMap::firstFrom(std::size_t depth, std::size_t from) {
    const Positions& quotes = quotes_[depth];
    if (hints_.size() < quotes_.size()) hints_.resize(quotes_.size());
    std::size_t& hint = hints_[depth];
    for (std::size_t next = hint; next < std::min(hint + 4, quotes.size() + 1); ++next) {
        if ((next == quotes.size() || quotes[next] >= from) && (next == 0 || quotes[next - 1] < from))
            return hint = next;
    }
    return hint = static_cast<std::size_t>(std::lower_bound(quotes.begin(), quotes.end(), from) - quotes.begin());
}

std::size_t TextMap::lastQuote(std::size_t from, std::size_t to, std::size_t depth) {
    to = std::min(to, text_.size());
    if (recorded_ < to) record(to);
    if (depth >= quotes_.size()) return npos;
    const Positions& quotes = quotes_[depth];
    const auto found = std::lower_bound(quotes.begin(), quotes.end(), to);
    if (found == quotes.begin()) return npos;
    const std::size_t last = *(found - 1);
    return last >= from && last - before(last) >= from ? last : npos;
}

// Marks that may close a quoted string and the code around it.
bool isClosingMark(char c) {
    return std::string_view("'\")]}>,.;:!?").find(c) != std::string_view::npos;
}

// A quote at `at` written with `escapes` backslashes before it ("\"" inside a
// JSON string, "\\\"" two strings deep). Answers the token's length or 0.
std::size_t quoteAt(TextMap& map, std::size_t at, std::size_t escapes) {
    const std::string_view text = map.text();
    if (at + escapes >= text.size() || map.from(at) != escapes) return 0;
    return text[at + escapes] == '"' ? escapes + 1 : 0;
}

// Where the string whose opening quote (with `escapes` backslashes) ends just
// before `from` closes: the position of the closing token's first
// backslash (or of the quote), or npos; no later than `limit`.
std::size_t Scanner::closingQuote(std::size_t from, std::size_t escapes, std::size_t limit) {
    limit = std::min(limit, text_.size());
    // `escapes` is 2^n - 1 at nesting n; a quote closes that string when the
    // backslashes before it leave exactly that many once pairs of the
    // enclosing levels are taken away.
    if ((escapes & (escapes + 1)) == 0) {
        const std::size_t depth = quoteDepth(escapes);
        // Read from the text's map: one step.
        step(1);
        const std::size_t close = map_.firstQuote(from, limit, depth, depth);
        return close == npos ? npos : close - escapes;
    }
    // Any other count: only a quote at its depth can leave it (see leaves).
    const std::size_t depth = quoteDepth(escapes);
    for (std::size_t at = map_.firstQuote(from, limit, depth, depth); at != npos;
         at = map_.firstQuote(at + 1, limit, depth, depth)) {
        step(1);
        if (leaves(map_.before(at), escapes)) return at - escapes;
    }
    return npos;
}

// Whether the single quote at `at` closes the string it stands in: npos
// when it does (no more than closing marks stand between it and a blank, a
// line break or `limit`: in a query or a word it is text, "it's", "?q='x"),
// else where to read on (the single quotes in the run of marks after it read
// the same; a double quote or one of `stops` ends that run).
std::size_t afterSingleQuote(std::string_view text, std::size_t at, std::size_t limit, std::string_view stops) {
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
std::size_t Scanner::containerEnd(std::size_t open, std::size_t escapes, bool single, std::size_t limit) {
    const std::string_view text = text_.substr(0, limit);
    const std::size_t depthOf = quoteDepth(escapes);
    std::size_t depth = 0;
    std::size_t end = text.size();
    std::size_t line = 0;  // the end of the line of the last single-quoted string in it
    for (std::size_t at = open; at < text.size();) {
        step(1);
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
        if (!single && c == '\'' && at > open && std::string_view("[{,: \t").find(text[at - 1]) != npos) {
            // A single-quoted string in it ("{'a': '}'}"), closed where a single quote closes one on its line.
            if (line <= at) line = std::min(lineEnd(at), text.size());
            if (const std::size_t close = singleQuoteClose(at + 1, line); close != npos) {
                at = close + 1;
                continue;
            }
            // Unclosed, it runs to its line's end, and the container with it.
            end = line;
            break;
        }
        if (c == '\\' || c == '"') {
            // A run of backslashes is read whole, with the quote after it.
            const std::size_t backslashes = map_.from(at);
            const std::size_t quote = at + backslashes;
            if (quote >= text.size() || text[quote] != '"') {
                at = std::max(quote, at + 1);
                continue;
            }
            if (quoteDepth(backslashes) == depthOf) {
                // A string at its depth: to its close, unless a string it is written in closes first.
                const std::size_t close = map_.firstQuote(quote + 1, text.size(), 0, depthOf);
                const std::size_t closeDepth = close == npos ? 0 : quoteDepth(map_.before(close));
                step(1);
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
    if (std::min(lineEnd(open), end) == end) return end;
    return std::min(lineEnd(end), text.size());
}

void Enclosure::take(char c) {
    if (closing_) {
        // A single quote closes its string only before a blank or the line's
        // end, closing marks aside (see afterSingleQuote): decided here.
        if (isBlank(c) || c == '\r' || c == '\n') {
            const auto single = std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.single; });
            frames_.erase(single, frames_.end());
            closing_ = false;
        } else if (c == '"' || !isClosingMark(c)) {
            closing_ = false;  // text of the string ("it's")
        }
    }
    if (c == '\\') {
        ++backslashes_;
    } else {
        if (c == '\r' || c == '\n') {
            frames_.clear();
        } else if (c == '"') {
            const int depth = static_cast<int>(quoteDepth(backslashes_));
            closing_ = false;
            while (!frames_.empty() &&
                   (frames_.back().single ? frames_.back().depth >= depth : frames_.back().depth > depth))
                frames_.pop_back();
            if (!frames_.empty() && frames_.back().depth == depth)
                frames_.pop_back();
            else
                frames_.push_back({false, depth});
        } else if (c == '\'') {
            const auto single = std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.single; });
            if (single != frames_.end())
                closing_ = true;
            else if (std::string_view(" \t=([{,:\n").find(previous_) != npos)
                frames_.push_back({true, frames_.empty() ? -1 : frames_.back().depth});
        }
        backslashes_ = 0;
    }
    previous_ = c;
}

// The last quote on the line from `from` that closes a string whose
// opening quote carried `escapes` backslashes, before any quote that
// closes a string it is written in; npos when none.
std::size_t Scanner::lastClosingQuoteOnLine(std::size_t from, std::size_t escapes) {
    const std::size_t limit = lineEnd(from);
    step(1);
    if ((escapes & (escapes + 1)) == 0) {
        const std::size_t depth = quoteDepth(escapes);
        // Before any quote of an enclosing string, at a depth above.
        const std::size_t enclosing = depth == 0 ? npos : map_.firstQuote(from, limit, 0, depth - 1);
        const std::size_t last = map_.lastQuote(from, std::min(enclosing, limit), depth);
        return last == npos ? npos : last - escapes;
    }
    // Any other count: the quotes at its depth that leave it, up to the first
    // quote of an enclosing string (at its depth too, one that does not).
    const std::size_t depth = quoteDepth(escapes);
    const std::size_t deepest = deepestBelow(escapes);
    std::size_t stop = limit;
    if (depth > 0) stop = std::min(stop, map_.firstQuote(from, limit, 0, depth - 1));
    if (deepest > depth) stop = std::min(stop, map_.firstQuote(from, limit, depth + 1, deepest));
    std::size_t found = npos;
    for (std::size_t at = map_.firstQuote(from, stop, depth, depth); at != npos;
         at = map_.firstQuote(at + 1, stop, depth, depth)) {
        step(1);
        if (!leaves(map_.before(at), escapes)) break;
        found = at - escapes;
    }
    return found;
}

// Just after the closing tag of `tag` at `at` ("</tag>", "<\/tag>"), or npos.
std::size_t Scanner::closingTagEnd(std::string_view tag, std::size_t at) {
    if (at >= text_.size() || text_[at] != '<') return npos;
    const std::size_t slash = at + 1 + map_.from(at + 1);
    if (slash >= text_.size() || text_[slash] != '/' || !text_.substr(slash + 1).starts_with(tag) ||
        !text_.substr(slash + 1 + tag.size()).starts_with('>'))
        return npos;
    return slash + tag.size() + 2;
}

// Every closing tag ("</tag>", or "<\/tag>" as JSON may write it) and
// opening tag ("<tag>", "<tag " and other white space before attributes),
// found once, in one pass.
void Scanner::findTags() {
    if (closingTags_) return;
    step(text_.size());
    closingTags_.emplace();
    for (std::size_t at = text_.find('<'); at != npos; at = text_.find('<', at + 1)) {
        const std::size_t slash = at + 1 + map_.from(at + 1);
        if (slash >= text_.size()) break;
        if (text_[slash] != '/') {
            const std::size_t end = text_.find_first_of("<> \t\r\n\\/\"'=", at + 1);
            if (slash == at + 1 && end != npos && end > at + 1 && text_[end] != '<' && text_[end] != '/' &&
                text_[end] != '"' && text_[end] != '\'' && text_[end] != '=')
                openingTags_[text_.substr(at + 1, end - at - 1)].push_back(at);
            continue;
        }
        const std::size_t close = text_.find_first_of("<>", slash);
        if (close != npos && text_[close] == '>')
            (*closingTags_)[text_.substr(slash + 1, close - slash - 1)].push_back(at);
    }
}

namespace {

// The first place of `tag` among `tags` from `from` on, or npos.
std::size_t firstFrom(const std::unordered_map<std::string_view, std::vector<std::size_t>>& tags, std::string_view tag,
                      std::size_t from) {
    const auto found = tags.find(tag);
    if (found == tags.end()) return npos;
    const auto after = std::lower_bound(found->second.begin(), found->second.end(), from);
    return after == found->second.end() ? npos : *after;
}

}  // namespace

// Where "</tag>" first closes an element of `tag` after `from`, or npos.
// Nested elements of the same tag are not counted here.
std::size_t Scanner::closingTag(std::string_view tag, std::size_t from) {
    step(1);
    findTags();
    return firstFrom(*closingTags_, tag, from);
}

// The close that matches the last opening of `tag` before `open`,
// counting the elements of that tag nested in it, or npos. The openings
// and closes of a tag are matched once, in one pass over them.
std::size_t Scanner::matchingClose(std::string_view tag, std::size_t open) {
    step(1);
    findTags();
    const auto opens = openingTags_.find(tag);
    const auto closes = closingTags_->find(tag);
    if (opens == openingTags_.end() || closes == closingTags_->end()) return npos;
    const std::vector<std::size_t>& opened = opens->second;
    const auto [matched, first] = matchingCloses_.try_emplace(tag);
    if (first) {
        const std::vector<std::size_t>& closed = closes->second;
        step(opened.size() + closed.size());
        matched->second.assign(opened.size(), npos);
        std::vector<std::size_t> unclosed;
        for (std::size_t o = 0, c = 0; o <= opened.size(); ++o) {
            for (; c < closed.size() && (o == opened.size() || closed[c] < opened[o]); ++c) {
                if (unclosed.empty()) continue;
                matched->second[unclosed.back()] = closed[c];
                unclosed.pop_back();
            }
            if (o < opened.size()) unclosed.push_back(o);
        }
    }
    const auto after = std::lower_bound(opened.begin(), opened.end(), open);
    if (after == opened.begin()) return npos;
    return matched->second[static_cast<std::size_t>(after - opened.begin()) - 1];
}

// The closing tag of the element of `tag` whose content starts at `open`:
// the first after it, or, with elements of its tag opened before that one,
// the one that matches its own opening (npos: none matches).
std::size_t Scanner::ownClose(std::string_view tag, std::size_t open) {
    const std::size_t close = closingTag(tag, open);
    if (close == npos || firstFrom(openingTags_, tag, open) > close) return close;
    return matchingClose(tag, open);
}

// Where an array or object value opening at `at` ends. One that runs
// over lines and holds the start of another value, which may run on past
// its line, is hidden to the text's end; on one line, it takes what was
// begun in it to its own end (see heldValuesEnd).
std::size_t Scanner::containerValueEnd(std::size_t at, std::size_t escapes, bool single, std::size_t limit) {
    const std::size_t end = containerEnd(at, escapes, single, limit);
    step(2 * (end - at) + 1);
    if (text_.substr(at, end - at).find_first_of("\r\n") != npos && opensValue(at, end, false)) return text_.size();
    return heldValuesEnd(at, end);
}

// Just after the quoted value that opens at `at` (single-quoted, no later
// than `limit`; to the line's end, or `limit`, when it is not closed), or
// npos when no quote opens one there.
std::size_t Scanner::quotedEnd(std::size_t at, std::size_t limit) {
    if (text_[at] == '\'') {
        limit = std::min(limit, lineEnd(at));
        const std::size_t close = singleQuoteClose(at + 1, limit);
        return close == npos ? limit : close + 1;
    }
    const std::size_t escapes = map_.from(at);
    const std::size_t length = quoteAt(map_, at, escapes);
    if (length == 0) return npos;
    const QuotedClose close = doubleQuotedClose(at + length, escapes);
    if (close.at == npos) return lineEnd(at);
    return close.enclosing ? close.at : close.at + length;
}

// Where the double-quoted string whose opening quote (with `escapes`
// backslashes) ends just before `start` closes: at its closing quote, or
// where a string it is written in closes first (its quote's first
// backslash); npos when neither does on its line.
Scanner::QuotedClose Scanner::doubleQuotedClose(std::size_t start, std::size_t escapes) {
    if ((escapes & (escapes + 1)) != 0) {
        // Any other count: a quote that leaves it is of an enclosing string's
        // depth too, so the first quote at such a depth decides.
        step(1);
        const std::size_t at = map_.firstQuote(start, lineEnd(start), 0, deepestBelow(escapes));
        if (at == npos) return {};
        const std::size_t before = map_.before(at);
        if (leaves(before, escapes)) return {at - escapes, false};
        return {at - quoteEscapes(quoteDepth(before)), true};
    }
    const std::size_t close = closingQuoteOnLine(start, escapes);
    if (const std::size_t enclosing = enclosingClose(start, escapes, close); enclosing != npos)
        return {enclosing, true};
    return {close, false};
}

// Where a value from `at` ends: at the first of `stops` from `from` on
// (with `marks`, a mark of the log's there read over whole; with
// `level`, also one of `stops` percent-encoded at that level or below),
// or, from `at` on, where the string or element the name at `nameStart`
// stands in closes: a quote of that string (see stringEnd), a line break
// or tab escaped in it, the element's closing tag; never past the line
// that string is on. Read once, forward, to where it ends.
std::size_t Scanner::enclosedEnd(std::size_t nameStart, std::size_t at, std::size_t from, std::string_view stops,
                                 bool marks, std::size_t level) {
    std::size_t limit = std::min(elementClose(nameStart, at), text_.size());
    const Enclosure::Frame frame = enclosingFrame(nameStart);
    const bool inString = frame.single || frame.depth >= 0;
    if (inString) limit = std::min(limit, lineEnd(at));
    const std::string_view quotes = !inString ? "" : frame.depth < 0 ? "'" : frame.single ? "'\"\\" : "\"\\";
    const auto depth = static_cast<std::size_t>(frame.depth);
    for (std::size_t pos = at; pos < limit;) {
        step(1);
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
        const std::size_t backslashes = map_.from(pos);
        const std::size_t after = pos + backslashes;
        if (after >= limit) break;
        if (const std::size_t close = quoteOrBreakClosing(backslashes, after, depth, "nrt"); close != npos)
            return close;
        pos = text_[after] == '"' || std::string_view("nrt").find(text_[after]) != npos ? after + 1 : after;
    }
    return std::min(limit, text_.size());
}

// Where the element the name at `nameStart` stands in closes from `at`
// on (its own closing tag), or npos.
std::size_t Scanner::elementClose(std::size_t nameStart, std::size_t at) {
    if (openElement_.open == 0 || openElement_.open > nameStart) return npos;
    if (!openElement_.close) openElement_.close = ownClose(openElement_.tag, openElement_.open);
    const std::size_t close = *openElement_.close;
    return close != npos && close >= at ? close : npos;
}

// The first single quote from `from` on, before `end`, that closes a
// string (see afterSingleQuote), or npos.
std::size_t Scanner::singleQuoteClose(std::size_t from, std::size_t end) {
    step(1);
    return map_.closingSingleQuote(from, end);
}

// Where a quote or an escaped letter of `escaped` after `backslashes`
// backslashes, at `after`, closes a string at `depth` or ends its line
// (the first of its backslashes); npos when it does not.
std::size_t Scanner::quoteOrBreakClosing(std::size_t backslashes, std::size_t after, std::size_t depth,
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

// Where the header whose name starts at `nameStart` ends, its value
// starting at `at`: the line's end, or where the string the name stands
// in closes or its line ends. `back`: the characters written out just
// before the name that are its own (its opening quote).
std::size_t Scanner::headerEnd(std::size_t nameStart, std::size_t at, std::size_t back) {
    const std::size_t end = enclosingEnd(nameStart, at, Breaks::lines, back);
    return end == npos ? lineEnd(at) : end;
}

// Where the string the name at `nameStart` stands in closes from `at` on,
// or its line ends (also where what `breaks` says, escaped in it,
// ends one); npos when it stands in none. Kept for the next name in the
// same string.
std::size_t Scanner::enclosingEnd(std::size_t nameStart, std::size_t at, Breaks breaks, std::size_t back) {
    const Enclosure::Frame frame = enclosingFrame(nameStart, back);
    if (!frame.single && frame.depth < 0) return npos;
    // One end kept for each string and kind of end: names at two depths in turn read each string once.
    auto known = std::find_if(knownEnds_.begin(), knownEnds_.end(), [&](const StringEnd& end) {
        return end.breaks == breaks && end.frame.single == frame.single && end.frame.depth == frame.depth;
    });
    if (known == knownEnds_.end()) known = knownEnds_.insert(knownEnds_.end(), StringEnd{frame, breaks});
    if (at < known->from || at > known->end) {
        known->from = at;
        known->end = stringEnd(at, lineEnd(at), frame,
                               breaks == Breaks::linesAndTabs ? "nrt"
                               : breaks == Breaks::lines      ? "nr"
                                                              : "");
    }
    return known->end;
}

// The string the name at `nameStart` (less the `back` characters written
// out before it) stands in, as written out.
Enclosure::Frame Scanner::enclosingFrame(std::size_t nameStart, std::size_t back) {
    const std::size_t to = out_.size() + (nameStart - copied_) - back;
    stepped(enclosed_, to);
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
std::size_t Scanner::stringEnd(std::size_t at, std::size_t limit, Enclosure::Frame frame, std::string_view escaped) {
    const std::string_view marks = frame.depth < 0 ? "'" : frame.single ? "'\"\\" : "\"\\";
    const auto depth = static_cast<std::size_t>(frame.depth);
    const std::string_view line = text_.substr(0, limit);
    for (std::size_t pos = line.find_first_of(marks, at), last = at; pos != npos;
         last = pos, pos = line.find_first_of(marks, pos)) {
        stepped(last, pos);
        if (text_[pos] == '\'') {
            const std::size_t next = afterSingleQuote(text_, pos, limit);
            if (next == npos) return pos;
            pos = next;
            continue;
        }
        const std::size_t backslashes = map_.from(pos);
        const std::size_t after = pos + backslashes;
        if (after >= limit) break;
        if (const std::size_t close = quoteOrBreakClosing(backslashes, after, depth, escaped); close != npos)
            return close;
        pos = after + 1;
    }
    return limit;
}

// The end of an unquoted value: the first of `stops`, or the text's end;
// a mark of the log's in it ("…<cut, 3 bytes>") is read over whole.
std::size_t Scanner::unquotedEnd(std::size_t at, std::string_view stops) {
    std::size_t stop = firstOf(stops, at);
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
        if (from > stop) stop = firstOf(stops, from);
    }
}

// The first of `set` from `from` on, before `to`, or `to`: read in pieces,
// each counted as it is read, so that a long search keeps to the scan's
// steps and time.
std::size_t Scanner::firstOf(std::string_view set, std::size_t from, std::size_t to) {
    to = std::min(to, text_.size());
    constexpr std::size_t kPiece = 16384;
    for (std::size_t at = from; at < to; at += kPiece) {
        const std::size_t end = std::min(to, at + kPiece);
        const std::size_t found = text_.substr(0, end).find_first_of(set, at);
        step((found == npos ? end : found) - at + 1);
        if (found != npos) return found;
    }
    return to;
}

// The end of the line `at` is on: a quoted value never runs over a line
// break.
std::size_t Scanner::lineEnd(std::size_t at) {
    return map_.lineEnd(at);
}

std::size_t Scanner::closingQuoteOnLine(std::size_t from, std::size_t escapes) {
    return closingQuote(from, escapes, lineEnd(from));
}

// Where a quote that closes a string enclosing one opened with `escapes`
// backslashes first comes from `from` on (its first backslash), before
// `close` and the line's end; npos when none does.
std::size_t Scanner::enclosingClose(std::size_t from, std::size_t escapes, std::size_t close) {
    if (escapes == 0) return npos;
    const std::size_t limit = std::min(close, lineEnd(from));
    step(1);
    const std::size_t at = map_.firstQuote(from, limit, 0, deepestBelow(escapes));
    return at == npos ? npos : at - quoteEscapes(quoteDepth(map_.before(at)));
}

// Past JSON's white space from `at`, in a document whose quotes carry
// `escapes` backslashes: blanks, and white space as that document writes
// it (plain at the top, "\n" or "\u000a" a string deep, "\\n" two strings
// deep; see escapedWhiteSpace).
std::size_t Scanner::jsonSpaceEnd(std::size_t at, std::size_t escapes) {
    const std::size_t breakEscapes = (escapes + 1) / 2;
    while (at < text_.size()) {
        step(1);
        const char c = text_[at];
        if (isBlank(c) || (escapes == 0 && (c == '\r' || c == '\n'))) {
            ++at;
            continue;
        }
        const std::size_t space = escapes == 0 || map_.from(at) != breakEscapes ? 0 : escapedWhiteSpace(map_, at);
        if (space == 0) break;
        at += space;
    }
    return at;
}

// Where white space from `at` ends: blanks and line breaks, plain or
// escaped as a JSON string writes them, at any depth.
std::size_t Scanner::whiteSpaceEnd(std::size_t at) {
    while (at < text_.size()) {
        step(1);
        if (const std::size_t space = escapedWhiteSpace(map_, at))
            at += space;
        else if (isBlank(text_[at]) || text_[at] == '\r' || text_[at] == '\n')
            ++at;
        else
            break;
    }
    return at;
}

// The colon of a JSON member whose quoted name (its quotes with `escapes`
// backslashes) ends just before `at`: JSON's own white space, line breaks
// too, may stand before it. Where no colon comes, the first of what
// follows the blanks there.
std::size_t Scanner::memberColon(std::size_t at, std::size_t escapes) {
    const std::size_t separator = stepped(at, skip(text_, at, isBlank));
    if (separator < text_.size() && text_[separator] == ':') return separator;
    const std::size_t colon = jsonSpaceEnd(at, escapes);
    return colon < text_.size() && text_[colon] == ':' ? colon : separator;
}

// Where the value of a JSON member opens, from `at` past its colon and
// blanks: past a line break only where what follows opens a JSON value.
std::size_t Scanner::memberValue(std::size_t at, std::size_t escapes) {
    const std::size_t json = jsonSpaceEnd(at, escapes);
    if (json < text_.size() &&
        (quoteAt(map_, json, escapes) > 0 || std::string_view("{[-0123456789").find(text_[json]) != npos))
        return json;
    return at;
}

// The first `c` from `at` on, or npos. Kept for the next call, so that each
// stretch of text is read once.
std::size_t Scanner::nextOf(char c, std::size_t at) {
    Found& found = c == '>' ? nextClose_ : nextOpen_;
    if (at < found.from || at > found.at) {
        found = {at, text_.find(c, at)};
        stepped(at, std::min(found.at, text_.size()));
    }
    return found.at;
}

// Where the run of credential characters from `at` ends, `limit` at most:
// letters, digits, "-_~+/", encoded characters ("%41", "\u0041", "\/"), inner
// dots and Base64's closing "=".
std::size_t Scanner::tokenRunEnd(std::size_t at, std::size_t limit) {
    std::size_t end = at;
    while (end < limit) {
        const char c = text_[end];
        if ((c != '.' && isCredentialChar(c)) || (c == '.' && end + 1 < limit && isAlnum(text_[end + 1]))) {
            ++end;
            continue;
        }
        const Encoded encoded = c == '%' ? percentEncoded(text_, end) : jsonEscaped(map_, end);
        if (encoded.length == 0 || end + encoded.length > limit) break;
        end += encoded.length;
    }
    std::size_t padding = end;
    while (padding < limit && text_[padding] == '=') ++padding;
    step(padding - at + 1);
    // Not before a form of the log's: a second pass reads the same run.
    if (padding > end && (padding == limit || !isCredentialChar(text_[padding], kPaddedTokenMarks)) &&
        !text_.substr(padding).starts_with("…<"))
        end = padding;
    return end;
}

// Where the word of a kept sentence from `at` ends, `limit` at most: at a
// blank or a line break, whatever marks come before (":", "*", "@", "!",
// "$", "^", ";", ...), its closing marks at its end left out ("x9Lm2Np4,").
// A quote, a backslash (but one that escapes a mark as JSON writes it,
// "\u0040", "\/") and a mark of the log's end it; before a mark, its "=" is left
// out too ("x:token=" of "x:token=…<redacted, 3 chars>"): a second pass
// reads no more of the word than the first did.
std::size_t Scanner::sentenceWordEnd(std::size_t at, std::size_t limit) {
    constexpr std::string_view kEllipsis = "…";
    constexpr std::string_view kEnds = " \t\r\n\"'\\";
    std::string_view closing = ",.;:!?)]}>";
    // Read once for a word whatever the points of it asked from (a word ended
    // before each shape in it is asked again after that shape).
    if (at >= wordRead_.from && at < wordRead_.end && limit == wordRead_.limit) {
        std::size_t end = wordRead_.end;
        if (wordRead_.mark) closing = ",.;:!?)]}>=";
        while (end > at && closing.find(text_[end - 1]) != npos) --end;
        step(1);
        return end;
    }
    std::size_t end = at;
    while (end < limit) {
        const char c = text_[end];
        if (c == '\\') {
            const Encoded escaped = jsonEscaped(map_, end);
            if (escaped.length == 0 || end + escaped.length > limit || kEnds.find(escaped.character) != npos) break;
            end += escaped.length;
            continue;
        }
        if (kEnds.find(c) != npos) break;
        const std::string_view rest = text_.substr(end, limit - end);
        if ((c == '<' && markLength(rest) > 0) ||
            (rest.starts_with(kEllipsis) && markLength(rest.substr(kEllipsis.size())) > 0)) {
            closing = ",.;:!?)]}>=";
            break;
        }
        ++end;
    }
    step(end - at + 1);
    wordRead_ = {at, end, limit, closing.size() > 10};
    while (end > at && closing.find(text_[end - 1]) != npos) --end;
    return end;
}

// The shape that a word of a kept sentence from `at` (to `end`) holds
// the start of, and where its name starts: a secret's name written as a
// name before its mark ("x9,password:", "userPassword\":", "DB_PASSWORD=")
// or in a tag ("<wsse:Password>", "</ClientSecret>", a property list's
// "<key>"), a private key's "-----BEGIN" or a supplicant's command. The
// word ends before it, and its name is read as a name: what it opens is
// read to its own end by its reader. None: npos.
Scanner::WordShape Scanner::shapeInWord(std::size_t at, std::size_t end) {
    for (std::size_t run = at; run < end;) {
        if (!isNameChar(text_[run])) {
            ++run;
            continue;
        }
        std::size_t runEnd = run;
        while (runEnd < text_.size() && isNameChar(text_[runEnd])) ++runEnd;
        step(runEnd - run + 1);
        const std::string_view name = text_.substr(run, runEnd - run);
        const bool command = equalsIgnoringCase(name, "set_network") || equalsIgnoringCase(name, "set_cred");
        if ((name.ends_with("-----BEGIN") && privateKeyBody(runEnd) != npos) ||
            (command && runEnd < text_.size() && isBlank(text_[runEnd])))
            return {run, run};
        // A tag's name, after "<" or "</" and a prefix ("<wsse:").
        std::size_t open = run;
        if (open > 1 && text_[open - 1] == ':') {
            std::size_t prefix = open - 1;
            while (prefix > 0 && (isNameChar(text_[prefix - 1]) || text_[prefix - 1] == '.')) --prefix;
            if (prefix < open - 1) open = prefix;
        }
        if (open > 1 && text_[open - 1] == '/') --open;
        const bool tag = open > 0 && text_[open - 1] == '<' && tagEnd(open - 1) != npos;
        // Or a name before its mark, past its closing quote or bracket.
        std::size_t mark = runEnd + map_.from(runEnd);
        if (mark < text_.size() && text_[mark] == '"') {
            mark = memberColon(mark + 1, mark - runEnd);
        } else {
            if (mark == runEnd && mark < text_.size() && std::string_view("']").find(text_[mark]) != npos)
                ++mark;
            else
                mark = runEnd;
            mark = skip(text_, mark, isBlank);
        }
        const bool named = tag || (mark < text_.size() && (text_[mark] == ':' || text_[mark] == '='));
        if (named && isWrittenName(name) && judgedName(name) != Secrecy::none) return {tag ? open - 1 : run, run};
        run = runEnd;
    }
    return {};
}

// Just after the name of the tag that opens at `at` ("<wsse:Password",
// "</key"), where its ">" or white space before its attributes stands;
// npos when no tag opens there.
std::size_t Scanner::tagEnd(std::size_t at) {
    std::size_t end = at + 1;
    if (end < text_.size() && text_[end] == '/') ++end;
    const std::size_t name = end;
    while (end < text_.size() && (isNameChar(text_[end]) || text_[end] == '.' || text_[end] == ':')) ++end;
    step(end - at);
    if (end == name || end >= text_.size()) return npos;
    const char c = text_[end];
    return c == '>' || isBlank(c) || c == '\r' || c == '\n' || escapedWhiteSpace(map_, end) ? end : npos;
}

// Where a value hidden from `start` to `end` ends once each value begun in
// it is read to its own end, so that none is left half read: an element
// of a secret's name to its close (unclosed, where its content ends), a
// property list's key of one to the close of the element after it, a
// private key to its end line, a supplicant's command to its line's end,
// a header of a secret's name to its line's end and a JSON member of one
// to its value's end. Past `end`, the value runs on to the end of the line
// that value ends on, where a second pass ends it too; what it takes there
// is read the same way. `end` when nothing begun in it runs past it.
std::size_t Scanner::heldValuesEnd(std::size_t start, std::size_t end) {
    std::size_t stop = end;
    const auto takeTo = [&](std::size_t held) {
        if (held > stop) stop = std::min(lineEnd(held), text_.size());
    };
    // A name's value is read once: what begins inside it is taken with it.
    for (std::size_t at = start; at < stop && stop < text_.size();) {
        if (text_[at] == '<') {
            takeTo(heldElementEnd(at));
            ++at;
        } else if (isNameChar(text_[at])) {
            std::size_t runEnd = at;
            while (runEnd < text_.size() && isNameChar(text_[runEnd])) ++runEnd;
            const std::size_t held = heldNameEnd(at, runEnd);
            takeTo(held);
            at = std::max(runEnd, held);
        } else {
            ++at;
        }
    }
    step(stop - start + 1);
    return stop;
}

// Where the element whose tag opens at `at` ends, when its name is a
// secret's or it is a property list's key of one (then the element after
// it): just after its closing tag, or where its content ends unclosed; `at`
// when it is none of those.
std::size_t Scanner::heldElementEnd(std::size_t at) {
    std::size_t end = tagEnd(at);
    if (end == npos || text_[at + 1] == '/') return at;
    std::string_view tag = text_.substr(at + 1, end - at - 1);
    const std::string_view local = tag.substr(tag.rfind(':') + 1);
    if (local == "key") {
        const std::size_t close = text_[end] == '>' ? closingTag("key", end) : npos;
        if (close == npos) return at;
        const std::string_view name = text_.substr(end + 1, close - end - 1);
        if (name.empty() || name.size() > 64 ||
            std::any_of(name.begin(), name.end(), [](char c) { return !isNameChar(c) && c != ' '; }) ||
            judgedName(name) == Secrecy::none)
            return at;
        // The element after it, past white space (also as JSON escapes).
        std::size_t value = closingTagEnd("key", close);
        if (value == npos) return at;
        value = whiteSpaceEnd(value);
        end = value < text_.size() && text_[value] == '<' ? tagEnd(value) : npos;
        if (end == npos || text_[value + 1] == '/') return value;
        tag = text_.substr(value + 1, end - value - 1);
    } else if (local.empty() || judgedName(local) == Secrecy::none) {
        return at;
    }
    const std::size_t content = contentEnd(npos, tag, end);
    const std::size_t close = closingTagEnd(tag, content);
    return close == npos ? content : close;
}

// Where the value of the name [at, end) begun in a hidden value ends: a
// private key's "-----BEGIN" to its end line, a supplicant's command to its
// line's end, a secret's name before its colon to its value's end (quoted,
// to its close; an array or object, to its bracket; else its line's end);
// `at` when it is none of those.
std::size_t Scanner::heldNameEnd(std::size_t at, std::size_t end) {
    const std::string_view name = text_.substr(at, end - at);
    step(name.size() + 1);
    if (name.ends_with("-----BEGIN")) {
        const std::size_t body = privateKeyBody(end);
        return body == npos ? at : privateKeyEnd(body, body);
    }
    if (equalsIgnoringCase(name, "set_network") || equalsIgnoringCase(name, "set_cred")) return lineEnd(end);
    std::size_t mark = end + map_.from(end);
    std::size_t escapes = 0;
    const bool member = mark < text_.size() && text_[mark] == '"';
    if (member) {
        escapes = mark - end;
        mark = memberColon(mark + 1, escapes);
    } else {
        if (mark == end && mark < text_.size() && text_[mark] == '\'')
            ++mark;
        else
            mark = end;
        mark = stepped(mark, skip(text_, mark, isBlank));
    }
    if (mark >= text_.size() || text_[mark] != ':' || text_.substr(mark + 1).starts_with("//") ||
        judgedName(name) == Secrecy::none)
        return at;
    std::size_t value = stepped(mark + 1, skip(text_, mark + 1, isBlank));
    if (member) value = memberValue(value, escapes);
    if (value >= text_.size()) return value;
    if (const std::size_t quoted = quotedEnd(value); quoted != npos) return quoted;
    if (text_[value] == '{' || text_[value] == '[') return containerEnd(value, escapes);
    return lineEnd(value);
}

// Where a value from `at` that ends at `end` ends once the fields begun in
// it end: one that holds a field of a secret's name ("&token=", "x:sig=")
// runs on to where that field would end, at a field's stop or where the
// string or element the name at `nameStart` stands in closes (see
// plainValue for `back`), so that no field's value is cut short.
std::size_t Scanner::fieldsEnd(std::size_t nameStart, std::size_t at, std::size_t end, std::size_t back) {
    if (end >= text_.size() || kFieldStops.find(text_[end]) != npos) return end;
    // Its names read as written, their escapes decoded ("pass%77ord=",
    // "token%3D", "user%5Bpin%5D=", "pass\u0077ord="), each once.
    bool field = false;
    std::string name;
    for (std::size_t pos = at; pos < end && !field;) {
        name.clear();
        std::size_t next = pos;
        for (Encoded c; next < end && (c = nameCharacter(map_, next)).length > 0; next += c.length) name += c.character;
        step(next - pos + 1);
        if (next == pos) {
            pos += std::max<std::size_t>(characterAt(pos).length, 1);
            continue;
        }
        Encoded mark = next < end ? characterAt(next) : Encoded{};
        if (mark.character == '[') {  // "user[pin]=": the name in the brackets
            name.clear();
            std::size_t inner = next + mark.length;
            for (Encoded c; inner < end && (c = nameCharacter(map_, inner)).length > 0; inner += c.length)
                name += c.character;
            step(inner - next + 1);
            const Encoded close = inner < end ? characterAt(inner) : Encoded{};
            next = inner;
            mark = close.character == ']' && inner + close.length < end ? characterAt(inner + close.length) : Encoded{};
        }
        field = mark.character == '=' && judgedName(name) != Secrecy::none;
        pos = next;
    }
    if (!field) return end;
    std::size_t limit = std::min(lineEnd(at), elementClose(nameStart, at));
    if (back != npos) limit = std::min(limit, enclosingEnd(nameStart, at, Breaks::none, back));
    // Read no further than `limit`: a scan stays linear however many such values a line holds.
    std::size_t stop = end;
    while (stop < limit && kFieldStops.find(text_[stop]) == npos) {
        step(1);
        const std::size_t mark = text_[stop] == '<' ? markLength(text_.substr(stop, limit - stop)) : 0;
        stop += mark > 0 ? mark : 1;
    }
    return std::max(end, std::min(stop, limit));
}

// Where the single-quoted value plainValue reads from `at` closes at the
// latest: the close of the string the name at `nameStart` stands in (see
// plainValue for `back`), never past its line either.
std::size_t Scanner::plainQuotedLimit(std::size_t nameStart, std::size_t at, std::size_t back) {
    return back == npos ? lineEnd(at) : headerEnd(nameStart, at, back);
}

// Where an array or object plainValue reads from `at` ends: with what
// follows it up to one of `stops` (the value a second pass reads), and the
// fields begun in it (see fieldsEnd); no further than where the string the
// name at `nameStart` stands in closes.
std::size_t Scanner::plainContainerEnd(std::size_t nameStart, std::size_t at, std::string_view stops,
                                       std::size_t back) {
    const std::size_t string = back == npos ? npos : enclosingEnd(nameStart, at, Breaks::none, back);
    const std::size_t limit = string != npos && string > at ? string : npos;
    const std::size_t end = std::min(unquotedEnd(containerValueEnd(at, 0, false, limit), stops), limit);
    return fieldsEnd(nameStart, at, end, back);
}

// Where an unquoted value plainValue reads from `at` ends: at the first of
// `stops`, the blanks before it aside; a credential's character escaped as
// JSON writes it ("pass\u0077ord", "Zq7W\/x9") is part of it. A scheme's word takes its
// credentials with it (no further than the string the name at `nameStart`
// stands in), and the fields begun in it run on (see fieldsEnd).
std::size_t Scanner::plainValueEnd(std::size_t nameStart, std::size_t at, std::string_view stops, std::size_t back) {
    std::size_t end = unquotedEnd(at, stops);
    for (std::size_t escaped; end < text_.size() && text_[end] == '\\' && (escaped = credentialCharLength(map_, end));)
        end = unquotedEnd(end + escaped, stops);
    while (end > at && isBlank(text_[end - 1])) --end;
    const std::size_t string = back == npos ? npos : enclosingEnd(nameStart, at, Breaks::none, back);
    return fieldsEnd(nameStart, at, credentialEnd(at, end, string), back);
}

// Where a value [at, end) that is an authorization scheme's word (after a
// quote, or in a bytes literal, "b'Bearer") ends, its credentials read to
// their own end: a token ("Bearer <token>",
// "Basic <base64>") or a list of parameters ('Digest username="ann",
// response="..."'), on the value's line and before `limit` (where the
// string the value stands in closes). `end` when no scheme closes it.
std::size_t Scanner::credentialEnd(std::size_t at, std::size_t end, std::size_t limit) {
    if (end + 1 >= text_.size() || text_[end] != ' ') return end;
    // The value opens with the scheme's word: alone, after a quote, or in a bytes literal ("b'Bearer").
    std::size_t word = at;
    if (word < end && text_[word] == 'b' && word + 1 < end && (text_[word + 1] == '\'' || text_[word + 1] == '"'))
        ++word;
    if (word < end && (text_[word] == '\'' || text_[word] == '"')) ++word;
    const std::string_view scheme = text_.substr(word, end - word);
    if (std::none_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](std::string_view known) { return equalsIgnoringCase(scheme, known); }))
        return end;
    limit = std::min(limit, lineEnd(end));
    // One blank or more before them, as HTTP allows.
    std::size_t from = end + 1;
    while (from < limit && text_[from] == ' ') ++from;
    std::size_t stop = from;
    while (stop < limit && isCredentialChar(text_[stop])) ++stop;
    step(stop - end);
    if (stop == from) return end;
    if (stop + 1 < limit && text_[stop] == '=' && text_[stop + 1] != '=' && !isBlank(text_[stop + 1])) {
        // Parameters: name=token or name="quoted", joined by commas.
        for (std::size_t param = from;;) {
            step(1);
            std::size_t name = param;
            while (name < limit && isNameChar(text_[name])) ++name;
            if (name == param || name + 1 >= limit || text_[name] != '=') break;
            std::size_t value = name + 1;
            if (text_[value] == '"') {
                const std::size_t close = text_.substr(0, limit).find('"', value + 1);
                value = stepped(value, close == npos ? limit : close + 1);
            } else {
                while (value < limit && isCredentialChar(text_[value])) ++value;
                step(value - name);
            }
            stop = value;
            std::size_t next = skip(text_.substr(0, limit), value, isBlank);
            if (next >= limit || text_[next] != ',') break;
            param = skip(text_.substr(0, limit), next + 1, isBlank);
        }
        return stop;
    }
    while (stop < limit && text_[stop] == '=') ++stop;  // Base64's padding
    return stop;
}

// A line of a private-key block, indented or not: Base64, blank, one of its
// headers, or its end line.
bool Scanner::isKeyLine(std::string_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.starts_with("Proc-Type: ") || line.starts_with("DEK-Info: ") || line.starts_with("-----END")) return true;
    const std::size_t end = line.find_last_not_of(" \t\r") + 1;
    return line.substr(0, end).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
           npos;
}

// The length of the blank at `at` of a value, or 0: a blank, or a tab
// escaped in a JSON string, as the export's second pass reads it.
std::size_t blankLength(std::string_view text, std::size_t at) {
    if (isBlank(text[at])) return 1;
    const std::size_t backslashes = std::min(text.find_first_not_of('\\', at), text.size()) - at;
    return backslashes > 0 && at + backslashes < text.size() && text[at + backslashes] == 't' ? backslashes + 1 : 0;
}

// Where the word of a value from `at` ends: at its first blank. A run of
// backslashes, and a mark of the log's, are read whole.
std::size_t wordEnd(std::string_view text, std::size_t at) {
    while (at < text.size() && blankLength(text, at) == 0) {
        if (text[at] == '\\')
            at = std::min(text.find_first_not_of('\\', at), text.size());
        else
            at += text[at] == '<' ? std::max<std::size_t>(markLength(text.substr(at)), 1) : 1;
    }
    return at;
}

// Where the value of a field that a word holds ("token=x", after its "=")
// ends in that word, as the scan reads the field: at a field's stop or a
// closing tag ("</", "<\\/", where an element it stands in closes), a
// mark of the log's read over whole; the word's end when neither comes.
std::size_t wordFieldEnd(std::string_view value) {
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] == '<')
            if (const std::size_t length = markLength(value.substr(at))) {
                at += length - 1;
                continue;
            }
        if (kFieldStops.find(value[at]) != npos || value.substr(at).starts_with("</") ||
            value.substr(at).starts_with("<\\/"))
            return at;
    }
    return value.size();
}

// Where the content of an element of `tag` from `open` ends: at its
// closing tag, or where the string its tag stands in closes, at `string`
// (npos: none); unclosed, at the next tag, or its line's end or a query's
// "&"; unclosed at a cut, at the cut: its closing tag may be past it,
// whatever tags and lines come before ("<![CDATA[", "<value>"). With
// elements of its tag nested in it, at the close that matches its own
// opening, where there is one.
std::size_t Scanner::contentEnd(std::size_t string, std::string_view tag, std::size_t open) {
    // Its opening unmatched: never shorter than the first close, and at a
    // cut, to the cut (its own close may be past it).
    std::size_t close = ownClose(tag, open);
    if (close == npos && !cut_) close = closingTag(tag, open);
    if (string != npos) return std::min(close, string);
    if (close != npos) return close;
    if (cut_) return text_.size();
    const std::size_t end = std::min(unquotedEnd(open, "<"), lineEnd(open));
    return firstOf("&", open, end);
}

// Whether the line from `from`, in a string whose quotes carry `escapes`
// backslashes, runs to the cut with no string it is written in closing
// before: a quote that closes that string may come past the cut.
bool Scanner::runsToCut(std::size_t from, std::size_t escapes) {
    if (!cut_ || lineEnd(from) < text_.size()) return false;
    return enclosingClose(from, escapes, npos) == npos;
}

// Where the run of what ends an unquoted value from `at` ends, before
// `end`: blanks, line breaks, the marks of kValueStops (a backslash too),
// quotes, and white space escaped in a JSON string.
std::size_t Scanner::stopsEnd(std::size_t at, std::size_t end) {
    const std::size_t from = at;
    while (at < end) {
        if (text_[at] != '\\' && kValueStops.find(text_[at]) != npos) {
            ++at;
        } else if (const std::size_t quote = quoteAt(map_, at, map_.from(at))) {
            at += quote;
        } else if (const std::size_t space = escapedWhiteSpace(map_, at)) {
            at += space;
        } else if (text_[at] == '\\') {
            ++at;  // one that opens neither ends the value too
        } else {
            break;
        }
    }
    step(at - from + 1);
    return std::min(at, end);
}

// Where the body of a private key that starts at `start`, read from
// `from`, ends: at its end line; before that, at a quote or bracket (the
// string it is written in closes) or a line that is no part of a key.
std::size_t Scanner::privateKeyEnd(std::size_t start, std::size_t from) {
    if (start < keyEndFrom_ || start > keyEnd_) {  // found once for blocks before it
        keyEndFrom_ = start;
        keyEnd_ = stepped(start, std::min(text_.find("-----END", start), text_.size()));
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
    step(2 * (stop - from) + 1);
    return stop;
}

}  // namespace chronicle::redaction
