#pragma once
// The neutral value tree under the JSON and property-list coders, the user
// defaults and the notification user-info dictionaries.
//
// A Value is one of: null, bool, integer, real, text, data, date, array,
// dictionary. Dictionaries keep their keys in insertion order, so an encoded
// document keeps the order it was built in. Values are plain copyable data and
// safe to share between threads when not mutated.

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace bedrock {

using Data = std::vector<std::uint8_t>;

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the platform's
// reference date), as a double.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    static constexpr double kReferenceToUnix = 978307200.0;

    static Date fromUnix(double secondsSince1970) { return Date{secondsSince1970 - kReferenceToUnix}; }
    double timeIntervalSince1970() const { return timeIntervalSinceReferenceDate + kReferenceToUnix; }
    double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    Date addingTimeInterval(double seconds) const { return Date{timeIntervalSinceReferenceDate + seconds}; }

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

class Value;

// Insertion-ordered string-keyed map. Lookups are linear, which is faster than
// a tree for the small dictionaries of catalogs, answers and user info.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary() = default;
    Dictionary(const Dictionary& other);
    Dictionary& operator=(const Dictionary& other);
    Dictionary(Dictionary&&) noexcept = default;  // entries keep their addresses
    Dictionary& operator=(Dictionary&&) noexcept = default;
    Dictionary(std::initializer_list<Entry> entries);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces, keeping the key's original position on replace.
    void set(std::string key, Value value);
    bool erase(std::string_view key);
    Value& operator[](std::string_view key);  // inserts null when missing

    std::vector<std::string> keys() const;
    std::size_t size() const;
    bool empty() const;
    void clear();
    void reserve(std::size_t n);

    // Iterate to read or to change values; never change a key through an iterator.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    // Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    // Past this many keys, lookups go through a hash index.
    static constexpr std::size_t kIndexThreshold = 16;
    std::ptrdiff_t indexOf(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;  // views into entries_' keys
};

using Array = std::vector<Value>;

class Value {
public:
    enum class Kind { null, boolean, integer, real, text, data, date, array, dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    Value(int i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(long i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(double d) : storage_(d) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(Data d) : storage_(std::move(d)) {}
    Value(Date d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    static const char* kindName(Kind kind);

    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isText() const { return kind() == Kind::text; }
    bool isData() const { return kind() == Kind::data; }
    bool isDate() const { return kind() == Kind::date; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // Typed reads: nothing for a value of another kind. asReal() also reads an
    // integer; asInteger() never reads a real.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    const std::string* asText() const;
    const Data* asData() const;
    std::optional<Date> asDate() const;
    const Array* asArray() const;
    Array* asArray();
    const Dictionary* asDictionary() const;
    Dictionary* asDictionary();

    // Dictionary member, or nullptr when this is not a dictionary or lacks it.
    const Value* get(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> storage_;
};

// Dictionary members that need the complete Value.
inline std::size_t Dictionary::size() const {
    return entries_.size();
}
inline bool Dictionary::empty() const {
    return entries_.empty();
}
inline Dictionary::iterator Dictionary::begin() {
    return entries_.begin();
}
inline Dictionary::iterator Dictionary::end() {
    return entries_.end();
}
inline Dictionary::const_iterator Dictionary::begin() const {
    return entries_.begin();
}
inline Dictionary::const_iterator Dictionary::end() const {
    return entries_.end();
}

// Debug rendering, JSON-like; data as <hex>, dates as seconds since 2001.
std::string describe(const Value& value);

}  // namespace bedrock
