#pragma once
// What an interface file says about one object: its properties (read by the
// object's decoding creation) and its user-defined run-time attributes (set
// by name afterwards, through View::setValue).

#include <map>
#include <string>
#include <variant>

#include "Orbis/UI/Color.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/Image.hpp"

namespace orbis::ui {

using AttributeValue = std::variant<bool, double, std::string, Color, Rect, Image>;

class Coder {
public:
    Coder() = default;
    explicit Coder(std::map<std::string, AttributeValue> properties,
                   std::map<std::string, AttributeValue> runtimeAttributes = {})
        : properties_(std::move(properties)), runtimeAttributes_(std::move(runtimeAttributes)) {}

    bool contains(const std::string& key) const { return properties_.count(key) != 0; }

    // Reads `key` into `out`. Answers false only when the key holds a value of
    // another type; an absent key leaves `out` unchanged and answers true.
    template <class T>
    bool read(const std::string& key, T& out) const {
        auto it = properties_.find(key);
        if (it == properties_.end()) return true;
        if (const T* value = std::get_if<T>(&it->second)) {
            out = *value;
            return true;
        }
        return false;
    }

    const std::map<std::string, AttributeValue>& properties() const { return properties_; }
    const std::map<std::string, AttributeValue>& runtimeAttributes() const { return runtimeAttributes_; }

private:
    std::map<std::string, AttributeValue> properties_;
    std::map<std::string, AttributeValue> runtimeAttributes_;
};

}  // namespace orbis::ui
