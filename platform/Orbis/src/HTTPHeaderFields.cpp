/*
 * Keeps header fields as name and value pairs in the order they were first added, with names
 * compared ignoring ASCII case. Both set() and add() look for an existing entry before appending,
 * so a name occurs at most once and remove() can stop at its first match.
 */
#include "Orbis/HTTPHeaderFields.hpp"

#include <algorithm>

namespace orbis {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

// Goes through set(), so when the list repeats a name the last value wins, under the first
// spelling.
HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

const HTTPHeaderFields::Field* HTTPHeaderFields::find(std::string_view name) const {
    for (const auto& field : fields_)
        if (equalsIgnoringASCIICase(field.first, name)) return &field;
    return nullptr;
}

HTTPHeaderFields::Field* HTTPHeaderFields::find(std::string_view name) {
    return const_cast<Field*>(std::as_const(*this).find(name));
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    const Field* field = find(name);
    if (!field) return std::nullopt;
    return field->second;
}

void HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    if (Field* field = find(name))
        field->second = std::string(value);
    else
        fields_.emplace_back(std::string(name), std::string(value));
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    // Adding "b" as "accept" to an existing "Accept: a" gives "Accept: a, b": still one entry,
    // with the first spelling kept.
    if (Field* field = find(name)) {
        field->second += ", ";
        field->second += value;
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
}

void HTTPHeaderFields::remove(std::string_view name) {
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [name](const Field& field) { return equalsIgnoringASCIICase(field.first, name); });
    if (it != fields_.end()) fields_.erase(it);
}

}  // namespace orbis
