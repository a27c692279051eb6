#pragma once
// A dictionary that keeps its pairs in insertion order: the type of a
// request's query items and headers. Lookups scan from the front and the
// first pair with a key counts; it serves short lists. A literal may repeat a
// key and keeps both pairs.
//
//   fetchwell::OrderedDictionary<std::string, int> d{{"b", 1}, {"a", 2}};
//   d.set("b", 3);    // replaces in place: b=3, a=2
//   d.set("c", 4);    // appends
//   d.remove("a");    // b=3, c=4

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace fetchwell {

template <class Key, class Value>
class OrderedDictionary {
public:
    using Item = std::pair<Key, Value>;
    using value_type = Item;
    using const_iterator = typename std::vector<Item>::const_iterator;
    using iterator = const_iterator;

    // The pairs in insertion order.
    std::vector<Item> items;

    OrderedDictionary() = default;
    OrderedDictionary(std::initializer_list<Item> literal) : items(literal) {}

    // The value of the first pair with this key, or nothing.
    std::optional<Value> operator[](const Key& key) const {
        const Value* value = find(key);
        return value ? std::optional<Value>(*value) : std::nullopt;
    }
    const Value* find(const Key& key) const {
        for (const auto& item : items)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // Writing a value replaces the first pair with this key in place (key and
    // value), or appends a pair; writing nothing removes the first such pair.
    void set(const Key& key, std::optional<Value> value) {
        auto it = position(key);
        if (!value) {
            if (it != items.end()) items.erase(it);
        } else if (it != items.end()) {
            *it = Item(key, std::move(*value));
        } else {
            items.emplace_back(key, std::move(*value));
        }
    }
    void set(const Key& key, Value value) { set(key, std::optional<Value>(std::move(value))); }
    void remove(const Key& key) { set(key, std::optional<Value>()); }
    // A read, a change of the read value, and a write back.
    template <class Change>
    void modify(const Key& key, Change&& change) {
        std::optional<Value> value = (*this)[key];
        std::forward<Change>(change)(value);
        set(key, std::move(value));
    }

    // Sets every pair of `other`, in its order: its values win, keys already
    // present keep their position, new keys are appended.
    void merge(const OrderedDictionary& other) {
        for (const auto& [key, value] : other.items) set(key, value);
    }

    // A collection of pairs indexed by position.
    std::size_t startIndex() const { return 0; }
    std::size_t endIndex() const { return items.size(); }
    std::size_t index(std::size_t after) const { return after + 1; }
    const Item& at(std::size_t position) const { return items.at(position); }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }

    friend bool operator==(const OrderedDictionary&, const OrderedDictionary&) = default;

private:
    typename std::vector<Item>::iterator position(const Key& key) {
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->first == key) return it;
        return items.end();
    }
};

}  // namespace fetchwell
