#pragma once
// What the typed coders can read and write, as concepts.
//
// Built in: bool, integers, floating point, std::string, Date, Data, Value,
// Dictionary, std::optional, std::vector and std::map<std::string, T> of
// codable types. A type of its own is codable when it has
//
//   static T decode(bedrock::Decoder& decoder);
//   void encode(bedrock::Encoder& encoder) const;
//
// Raw-value enumerations travel as their raw value (a text or an integer):
// either a class with `R rawValue() const` and `static std::optional<T>
// fromRawValue(const R&)`, or an enum with free functions found by
// argument-dependent lookup:
//
//   std::string rawValue(StoreSelectionMethod);
//   std::optional<StoreSelectionMethod> fromRawValue(std::type_identity<StoreSelectionMethod>,
//                                                    std::string_view);
//
// A raw value that names no case decodes as a dataCorrupted error.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace bedrock {

class Decoder;
class Encoder;

template <class T>
concept SelfDecodable = requires(Decoder& decoder) {
    { T::decode(decoder) } -> std::convertible_to<T>;
};

template <class T>
concept SelfEncodable = requires(const T& value, Encoder& encoder) {
    value.encode(encoder);
};

template <class T>
concept MemberRawRepresentable = std::is_class_v<T> && requires(const T& value) {
    value.rawValue();
    { T::fromRawValue(value.rawValue()) } -> std::same_as<std::optional<T>>;
};

template <class T>
concept EnumRawRepresentable = std::is_enum_v<T> && requires(T value) {
    rawValue(value);
    { fromRawValue(std::type_identity<T>{}, rawValue(value)) } -> std::same_as<std::optional<T>>;
};

template <class T>
concept RawRepresentable = MemberRawRepresentable<T> || EnumRawRepresentable<T>;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <RawRepresentable T>
decltype(auto) rawValueOf(const T& value) {
    if constexpr (MemberRawRepresentable<T>)
        return value.rawValue();
    else
        return rawValue(value);
}

template <RawRepresentable T>
std::optional<T> fromRawValueOf(const auto& raw) {
    if constexpr (MemberRawRepresentable<T>)
        return T::fromRawValue(raw);
    else
        return fromRawValue(std::type_identity<T>{}, raw);
}

// The type a raw value is coded as: texts of any kind as std::string.
template <RawRepresentable T>
using RawCodingType = std::conditional_t<
    std::is_convertible_v<std::remove_cvref_t<decltype(rawValueOf(std::declval<const T&>()))>, std::string_view>,
    std::string, std::remove_cvref_t<decltype(rawValueOf(std::declval<const T&>()))>>;

template <class T>
inline constexpr bool isBuiltInCodable =
    std::is_arithmetic_v<T> || std::same_as<T, std::string> || std::same_as<T, Date> || std::same_as<T, Data> ||
    std::same_as<T, Value> || std::same_as<T, Dictionary>;

template <class T>
constexpr bool decodable() {
    if constexpr (IsOptional<T>::value)
        return decodable<typename T::value_type>();
    else if constexpr (isBuiltInCodable<T> || SelfDecodable<T>)
        return true;
    else if constexpr (RawRepresentable<T>)
        return decodable<RawCodingType<T>>();
    else if constexpr (IsVector<T>::value)
        return decodable<typename T::value_type>();
    else if constexpr (IsStringMap<T>::value)
        return decodable<typename T::mapped_type>();
    else
        return false;
}

template <class T>
constexpr bool encodable() {
    if constexpr (IsOptional<T>::value)
        return encodable<typename T::value_type>();
    else if constexpr (isBuiltInCodable<T> || SelfEncodable<T>)
        return true;
    else if constexpr (RawRepresentable<T>)
        return encodable<RawCodingType<T>>();
    else if constexpr (IsVector<T>::value)
        return encodable<typename T::value_type>();
    else if constexpr (IsStringMap<T>::value)
        return encodable<typename T::mapped_type>();
    else
        return false;
}

// The name of T's kind in error texts.
template <class T>
constexpr const char* codingTypeName() {
    if constexpr (IsOptional<T>::value)
        return codingTypeName<typename T::value_type>();
    else if constexpr (std::same_as<T, bool>)
        return "bool";
    else if constexpr (std::is_integral_v<T>)
        return "integer";
    else if constexpr (std::is_floating_point_v<T>)
        return "real";
    else if constexpr (std::same_as<T, std::string>)
        return "text";
    else if constexpr (std::same_as<T, Date>)
        return "date";
    else if constexpr (std::same_as<T, Data>)
        return "data";
    else if constexpr (std::same_as<T, Dictionary>)
        return "dictionary";
    else if constexpr (SelfDecodable<T> || SelfEncodable<T>)
        return "value";
    else if constexpr (RawRepresentable<T>)
        return codingTypeName<RawCodingType<T>>();
    else if constexpr (IsVector<T>::value)
        return "array";
    else if constexpr (IsStringMap<T>::value)
        return "dictionary";
    else
        return "value";
}

}  // namespace detail

template <class T>
concept Decodable = detail::decodable<T>();

template <class T>
concept Encodable = detail::encodable<T>();

}  // namespace bedrock
