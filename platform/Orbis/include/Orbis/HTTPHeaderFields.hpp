#pragma once
// The header fields of an HTTP request or response: name-value pairs in the
// order they were set. Names are matched without regard to case (RFC 9110);
// setting a name that is present replaces its value in place.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbis {

class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Field>::const_iterator;

    HTTPHeaderFields() = default;
    HTTPHeaderFields(std::initializer_list<Field> fields);

    // The value of the first field with this name (any case), or nothing.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Replaces the value of the field with this name (keeping its position and
    // the name's first spelling), or appends the field.
    void set(std::string_view name, std::string_view value);
    // Adds a value to the field with this name, separated by ", ".
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }

    friend bool operator==(const HTTPHeaderFields&, const HTTPHeaderFields&) = default;

private:
    const Field* find(std::string_view name) const;
    Field* find(std::string_view name);

    std::vector<Field> fields_;
};

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace orbis
