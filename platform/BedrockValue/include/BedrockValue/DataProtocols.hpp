#pragma once
// The general protocols behind the JSON ones, as concepts for generic code:
//
//   DataRepresentable   `Data asData() const` (may throw): the value as bytes
//   FileRepresentable   DataRepresentable and `std::filesystem::path fileURL() const`
//   FileInitializable   `static T fromFile(const std::filesystem::path&)` (throws)
//   DataInitializable   FileInitializable and `static T fromData(const Data&)`
//                       (throws; may answer std::optional<T> where "no value" is possible)
//
// JSONDecodable and JSONEncodable (CRTP mixins) supply these members for JSON
// types. Data itself is representable: use bedrock::asData(x) in generic code.

#include <concepts>
#include <filesystem>
#include <optional>

#include "BedrockValue/Value.hpp"

namespace bedrock {

template <class T>
concept DataRepresentable = requires(const T& value) {
    { value.asData() } -> std::convertible_to<Data>;
};

// A DataRepresentable that is also a file: `fileURL()` answers its path.
template <class T>
concept FileRepresentable = DataRepresentable<T> && requires(const T& value) {
    { value.fileURL() } -> std::convertible_to<std::filesystem::path>;
};

template <class T>
concept FileInitializable = requires(const std::filesystem::path& path) {
    { T::fromFile(path) } -> std::convertible_to<T>;
};

template <class T>
concept DataInitializable = FileInitializable<T> && requires(const Data& data) {
    { T::fromData(data) } -> std::convertible_to<std::optional<T>>;
};

inline const Data& asData(const Data& data) {
    return data;
}

template <DataRepresentable T>
Data asData(const T& value) {
    return value.asData();
}

// The whole contents of a file; std::system_error when it cannot be read.
Data readDataFromFile(const std::filesystem::path& path);

}  // namespace bedrock
