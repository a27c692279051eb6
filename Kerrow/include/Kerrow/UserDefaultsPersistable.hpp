#pragma once
// Values kept in user defaults as JSON text stored as byte data. An absent
// (or non-data) value reads as nothing, never as an empty default.
//
// A type that owns one fixed key adopts UserDefaultsPersistable<T> and
// declares only the key:
//
//   struct DeviceInfo : kerrow::UserDefaultsPersistable<DeviceInfo>, ... {
//       static constexpr std::string_view userDefaultsKey = "MockDeviceInfo";
//   };
//   info.saveToUserDefaults();                       // throws the encoder's error
//   auto loaded = DeviceInfo::loadFromUserDefaults();  // nothing when absent or undecodable
//
// Both use the standard user defaults and freshly made default coders.
//
// For free keys, getDecodableFromData() and setEncodableByData() work on any
// user-defaults object; they never throw, and log decoding and encoding
// failures to the module logger.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Orbis/UserDefaults.hpp"

namespace kerrow {

namespace detail {
void logDecodingFailure(const std::exception& error, std::string_view key, const std::string& typeName);
void logEncodingFailure(const std::exception& error, std::string_view key, const std::string& description);
}  // namespace detail

template <class T>
struct UserDefaultsPersistable {
    // Replaces the stored value; an encoding failure is thrown and the stored
    // value stays.
    void saveToUserDefaults() const {
        bedrock::Data data = bedrock::JSONEncoder().encode(static_cast<const T&>(*this));
        orbis::UserDefaults::standard().set(T::userDefaultsKey, bedrock::Value(std::move(data)));
    }

    static std::optional<T> loadFromUserDefaults() {
        auto data = orbis::UserDefaults::standard().data(T::userDefaultsKey);
        if (!data) return std::nullopt;
        try {
            return bedrock::JSONDecoder().decode<T>(*data);
        } catch (...) {
            return std::nullopt;
        }
    }

    friend constexpr bool operator==(const UserDefaultsPersistable&, const UserDefaultsPersistable&) { return true; }
};

// The value under `key` decoded as T; nothing when absent, not data or not
// decodable (the last is logged; the stored value is left alone).
template <bedrock::Decodable T>
std::optional<T> getDecodableFromData(const orbis::UserDefaults& defaults, std::string_view key) {
    auto data = defaults.data(key);
    if (!data) return std::nullopt;
    try {
        return bedrock::JSONDecoder().decode<T>(*data);
    } catch (const std::exception& error) {
        detail::logDecodingFailure(error, key, fetchwell::TypeName<T>::value());
        return std::nullopt;
    }
}

// Stores the value as JSON data under `key`; nothing removes the key. An
// encoding failure is logged and the stored value stays.
template <bedrock::Encodable T>
void setEncodableByData(orbis::UserDefaults& defaults, std::string_view key, const std::optional<T>& object) {
    if (!object) {
        defaults.removeObject(key);
        return;
    }
    bedrock::Data data;
    try {
        data = bedrock::JSONEncoder().encode(*object);
    } catch (const std::exception& error) {
        detail::logEncodingFailure(error, key, fetchwell::TypeName<T>::value() + " value");
        return;
    }
    defaults.set(key, bedrock::Value(std::move(data)));
}

}  // namespace kerrow
