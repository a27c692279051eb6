/*
 * Implements an insertion-ordered dictionary, typed access to a variant value, and a readable dump
 * of a value tree. Entries live in one contiguous sequence that is the source of truth; past a
 * size threshold an index maps each key to its position. The index refers to the key text inside
 * the entries, so whatever moves or removes entries must refresh it before the next lookup.
 * Dictionaries and values hold each other, so equality and the dump recurse through the tree.
 */
#include "BedrockValue/Value.hpp"

#include <algorithm>
#include <cstdio>

namespace bedrock {

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    entries_.reserve(entries.size());
    // Going through set means a repeated key keeps its first position but takes the last value.
    for (const auto& entry : entries) set(entry.first, entry.second);
}

// The index is rebuilt, not copied, because the other dictionary's index refers to that
// dictionary's own keys.
Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
    rebuildIndex();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        rebuildIndex();
    }
    return *this;
}

void Dictionary::clear() {
    entries_.clear();
    index_.clear();
}

void Dictionary::reserve(std::size_t n) {
    entries_.reserve(n);
    rebuildIndex();  // reserving may move the keys the index points into
}

// Leaves the index either empty, at or below the threshold, or covering every entry. indexOf
// relies on this: a partly filled index would report present keys as missing.
void Dictionary::rebuildIndex() {
    index_.clear();
    if (entries_.size() <= kIndexThreshold) return;
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

std::ptrdiff_t Dictionary::indexOf(std::string_view key) const {
    if (!index_.empty()) {
        auto it = index_.find(key);
        return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // Must be read before the append, which changes the capacity. A full sequence reallocates and
    // moves its key strings, so the old index can't be kept. Otherwise the index is built on first
    // crossing the threshold, or just gains the new entry.
    bool moves = entries_.size() == entries_.capacity();
    entries_.emplace_back(std::move(key), std::move(value));
    if (moves || (index_.empty() && entries_.size() > kIndexThreshold))
        rebuildIndex();
    else if (!index_.empty())
        index_.emplace(entries_.back().first, entries_.size() - 1);
}

bool Dictionary::erase(std::string_view key) {
    auto i = indexOf(key);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    // Entries after the erased one shift down by one, so their indexed positions are stale. An
    // erase therefore costs time linear in the size, even when the index finds the key.
    rebuildIndex();
    return true;
}

Value& Dictionary::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    set(std::string(key), Value());
    // The key was absent, so set appended it and the last entry is the new one. The reference
    // lasts only until entries are moved or removed.
    return entries_.back().second;
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    // Order doesn't matter. With equal sizes and unique keys, finding every key of a in b is
    // enough; no second pass from b is needed.
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !(*other == value)) return false;
    }
    return true;
}

const char* Value::kindName(Kind kind) {
    switch (kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "bool";
        case Kind::integer:
            return "integer";
        case Kind::real:
            return "real";
        case Kind::text:
            return "text";
        case Kind::data:
            return "data";
        case Kind::date:
            return "date";
        case Kind::array:
            return "array";
        case Kind::dictionary:
            return "dictionary";
    }
    return "unknown";
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInteger() const {
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asReal() const {
    if (auto* d = std::get_if<double>(&storage_)) return *d;
    // Integers widen to double, and beyond 2^53 may round: 9007199254740993 reads as
    // 9007199254740992. There is no reverse conversion, as asInteger gives nothing for a real.
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

const std::string* Value::asText() const {
    return std::get_if<std::string>(&storage_);
}
const Data* Value::asData() const {
    return std::get_if<Data>(&storage_);
}

std::optional<Date> Value::asDate() const {
    if (auto* d = std::get_if<Date>(&storage_)) return *d;
    return std::nullopt;
}

const Array* Value::asArray() const {
    return std::get_if<Array>(&storage_);
}
Array* Value::asArray() {
    return std::get_if<Array>(&storage_);
}
const Dictionary* Value::asDictionary() const {
    return std::get_if<Dictionary>(&storage_);
}
Dictionary* Value::asDictionary() {
    return std::get_if<Dictionary>(&storage_);
}

const Value* Value::get(std::string_view key) const {
    const Dictionary* dict = asDictionary();
    // Null means either that this is not a dictionary or that the key is absent; a stored null
    // value still gives a non-null pointer.
    return dict ? dict->find(key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
    // Kinds are compared before contents, so integer 1 differs from real 1.0, and a NaN real
    // differs even from its own copy.
    return a.storage_ == b.storage_;
}

namespace {

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        // Only quotes and backslashes are escaped; line breaks and other control characters go out
        // as they are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void describeInto(std::string& out, const Value& value) {
    char buffer[64];
    switch (value.kind()) {
        case Value::Kind::null:
            out += "null";
            break;
        case Value::Kind::boolean:
            out += *value.asBool() ? "true" : "false";
            break;
        case Value::Kind::integer:
            out += std::to_string(*value.asInteger());
            break;
        case Value::Kind::real:
            // Seventeen significant digits tell any two finite doubles apart, so 0.1 shows as
            // 0.10000000000000001. A whole real such as 1.0 shows as 1, just like the integer.
            std::snprintf(buffer, sizeof buffer, "%.17g", *value.asReal());
            out += buffer;
            break;
        case Value::Kind::text:
            appendQuoted(out, *value.asText());
            break;
        case Value::Kind::data:
            out += '<';
            for (auto byte : *value.asData()) {
                std::snprintf(buffer, sizeof buffer, "%02x", byte);
                out += buffer;
            }
            out += '>';
            break;
        case Value::Kind::date:
            std::snprintf(buffer, sizeof buffer, "date(%.3f)", value.asDate()->timeIntervalSinceReferenceDate);
            out += buffer;
            break;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : *value.asArray()) {
                if (!first) out += ", ";
                first = false;
                describeInto(out, element);
            }
            out += ']';
            break;
        }
        case Value::Kind::dictionary: {
            out += '{';
            bool first = true;
            for (const auto& [key, element] : *value.asDictionary()) {
                if (!first) out += ", ";
                first = false;
                appendQuoted(out, key);
                out += ": ";
                describeInto(out, element);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string describe(const Value& value) {
    std::string out;
    describeInto(out, value);
    return out;
}

}  // namespace bedrock
