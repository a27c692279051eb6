#pragma once
// The reading side of the typed coders. A type decodes itself once, against
// containers, and JSONDecoder or PropertyListDecoder run it over a document:
//
//   static Store decode(bedrock::Decoder& decoder) {
//       auto c = decoder.container();
//       Store store;
//       store.keldaId = c.decode<std::int64_t>("keldaId");       // required
//       store.city = c.decodeIfPresent<std::string>("city");      // missing or null: absent
//       return store;
//   }
//
// Failures are DecodingErrors carrying the coding path. Integers never read
// reals (12.5 and 12.0 alike are a typeMismatch); reals read integers; an
// integer beyond the target type's range is dataCorrupted.
//
// Decoders and containers are small handles, valid only while the decode call
// that handed them out runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Codable.hpp"
#include "BedrockValue/CodingKey.hpp"
#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/DecodingError.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class DateDecodingStrategy;
class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SingleValueDecodingContainer;

namespace detail {

enum class CodingFormat { json, propertyList };

// State shared by every decoder of one top-level decode call.
class DecodingSession {
public:
    DecodingSession(CodingFormat format, const DateDecodingStrategy& dates, const CodingUserInfo& userInfo)
        : format(format), dates(&dates), userInfo(&userInfo) {}
    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;

    // A path node that lives as long as the session.
    const PathNode* keep(const PathNode* parent, std::string_view key);
    const PathNode* keep(const PathNode* parent, std::size_t index);

    const CodingFormat format;
    const DateDecodingStrategy* const dates;
    const CodingUserInfo* const userInfo;

private:
    std::deque<std::string> keys_;
    std::deque<PathNode> nodes_;
};

}  // namespace detail

class Decoder {
public:
    Decoder(detail::DecodingSession& session, const Value& value, const detail::PathNode* path)
        : session_(&session), value_(&value), path_(path) {}

    CodingPath codingPath() const { return detail::materialize(path_); }
    const CodingUserInfo& userInfo() const { return *session_->userInfo; }

    KeyedDecodingContainer container() const;
    UnkeyedDecodingContainer unkeyedContainer() const;
    SingleValueDecodingContainer singleValueContainer() const;

    // The whole value as T.
    template <Decodable T>
    T decode() const;

    // The value under this decoder, as the document held it.
    const Value& value() const { return *value_; }
    detail::DecodingSession& session() const { return *session_; }
    const detail::PathNode* pathNode() const { return path_; }

private:
    detail::DecodingSession* session_;
    const Value* value_;
    const detail::PathNode* path_;
};

class KeyedDecodingContainer {
public:
    CodingPath codingPath() const { return detail::materialize(path_); }
    std::vector<std::string> allKeys() const { return dictionary_->keys(); }
    bool contains(std::string_view key) const { return dictionary_->contains(key); }

    // Required: a missing key is keyNotFound, a null value valueNotFound
    // (std::optional<T> takes null as absent but still needs the key).
    template <Decodable T>
    T decode(std::string_view key) const;
    // A missing key or a null value is absent; anything else must decode.
    template <Decodable T>
    std::optional<T> decodeIfPresent(std::string_view key) const;
    // True when the value is null; keyNotFound when the key is missing.
    bool decodeNil(std::string_view key) const { return require(key).isNull(); }

    KeyedDecodingContainer nestedContainer(std::string_view key) const;
    UnkeyedDecodingContainer nestedUnkeyedContainer(std::string_view key) const;

private:
    friend class Decoder;
    KeyedDecodingContainer(detail::DecodingSession& session, const Dictionary& dictionary, const detail::PathNode* path)
        : session_(&session), dictionary_(&dictionary), path_(path) {}

    const Value& require(std::string_view key) const;

    detail::DecodingSession* session_;
    const Dictionary* dictionary_;
    const detail::PathNode* path_;
};

class UnkeyedDecodingContainer {
public:
    CodingPath codingPath() const { return detail::materialize(path_); }
    std::size_t count() const { return array_->size(); }
    std::size_t currentIndex() const { return index_; }
    bool isAtEnd() const { return index_ >= array_->size(); }

    // Each read takes the next element and moves on only when it succeeds.
    // Reading past the end is valueNotFound.
    template <Decodable T>
    T decode();
    // A null element is absent (and skipped).
    template <Decodable T>
    std::optional<T> decodeIfPresent();
    // Skips the next element and answers true when it is null.
    bool decodeNil();

    KeyedDecodingContainer nestedContainer();
    UnkeyedDecodingContainer nestedUnkeyedContainer();

private:
    friend class Decoder;
    UnkeyedDecodingContainer(detail::DecodingSession& session, const Array& array, const detail::PathNode* path)
        : session_(&session), array_(&array), path_(path) {}

    const Value& current(const char* expectedType) const;

    detail::DecodingSession* session_;
    const Array* array_;
    const detail::PathNode* path_;
    std::size_t index_ = 0;
};

class SingleValueDecodingContainer {
public:
    CodingPath codingPath() const { return decoder_.codingPath(); }
    bool decodeNil() const { return decoder_.value().isNull(); }
    template <Decodable T>
    T decode() const {
        return decoder_.decode<T>();
    }

private:
    friend class Decoder;
    explicit SingleValueDecodingContainer(const Decoder& decoder) : decoder_(decoder) {}

    Decoder decoder_;
};

namespace detail {

// The built-in kinds; each fails with the decoding error for its value.
bool decodeBool(const Decoder& decoder);
std::int64_t decodeInteger(const Decoder& decoder, std::int64_t minimum, std::int64_t maximum);
double decodeReal(const Decoder& decoder);
float decodeFloat(const Decoder& decoder);
const std::string& decodeString(const Decoder& decoder);
Date decodeDate(const Decoder& decoder);
Data decodeData(const Decoder& decoder);
const Dictionary& decodeDictionary(const Decoder& decoder);
[[noreturn]] void throwInvalidRawValue(const Decoder& decoder, const std::string& raw);

template <class T>
std::string describeRawValue(const T& raw) {
    if constexpr (std::is_same_v<T, std::string>)
        return "\"" + raw + "\"";
    else if constexpr (std::is_arithmetic_v<T>)
        return std::to_string(raw);
    else
        return "value";
}

template <class T>
T decodeAs(const Decoder& decoder) {
    if constexpr (IsOptional<T>::value) {
        if (decoder.value().isNull()) return std::nullopt;
        return T(decodeAs<typename T::value_type>(decoder));
    } else if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(decoder);
    } else if constexpr (std::is_integral_v<T>) {
        constexpr auto kMax = std::numeric_limits<T>::max();
        constexpr std::int64_t maximum =
            static_cast<std::uint64_t>(kMax) > std::uint64_t(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(kMax);
        return static_cast<T>(decodeInteger(decoder, std::numeric_limits<T>::min(), maximum));
    } else if constexpr (std::is_same_v<T, float>) {
        return decodeFloat(decoder);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(decodeReal(decoder));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return decodeString(decoder);
    } else if constexpr (std::is_same_v<T, Date>) {
        return decodeDate(decoder);
    } else if constexpr (std::is_same_v<T, Data>) {
        return decodeData(decoder);
    } else if constexpr (std::is_same_v<T, Value>) {
        return decoder.value();
    } else if constexpr (std::is_same_v<T, Dictionary>) {
        return decodeDictionary(decoder);
    } else if constexpr (SelfDecodable<T>) {
        Decoder own = decoder;
        return T::decode(own);
    } else if constexpr (RawRepresentable<T>) {
        auto raw = decodeAs<RawCodingType<T>>(decoder);
        std::optional<T> value = fromRawValueOf<T>(raw);
        if (!value) throwInvalidRawValue(decoder, describeRawValue(raw));
        return *std::move(value);
    } else if constexpr (IsVector<T>::value) {
        UnkeyedDecodingContainer elements = decoder.unkeyedContainer();
        T result;
        result.reserve(elements.count());
        while (!elements.isAtEnd()) result.push_back(elements.decode<typename T::value_type>());
        return result;
    } else if constexpr (IsStringMap<T>::value) {
        const Dictionary& members = decodeDictionary(decoder);
        T result;
        for (const auto& [key, value] : members) {
            PathNode node{decoder.pathNode(), key};
            result.emplace(key, decodeAs<typename T::mapped_type>(Decoder(decoder.session(), value, &node)));
        }
        return result;
    } else {
        static_assert(decodable<T>(), "not a decodable type");
    }
}

}  // namespace detail

template <Decodable T>
T Decoder::decode() const {
    return detail::decodeAs<T>(*this);
}

template <Decodable T>
T KeyedDecodingContainer::decode(std::string_view key) const {
    const Value& value = require(key);
    detail::PathNode node{path_, key};
    return detail::decodeAs<T>(Decoder(*session_, value, &node));
}

template <Decodable T>
std::optional<T> KeyedDecodingContainer::decodeIfPresent(std::string_view key) const {
    const Value* value = dictionary_->find(key);
    if (!value || value->isNull()) return std::nullopt;
    detail::PathNode node{path_, key};
    return detail::decodeAs<T>(Decoder(*session_, *value, &node));
}

template <Decodable T>
T UnkeyedDecodingContainer::decode() {
    const Value& value = current(detail::codingTypeName<T>());
    detail::PathNode node{path_, {}, index_, true};
    T result = detail::decodeAs<T>(Decoder(*session_, value, &node));
    ++index_;
    return result;
}

template <Decodable T>
std::optional<T> UnkeyedDecodingContainer::decodeIfPresent() {
    if (isAtEnd()) return std::nullopt;
    if (decodeNil()) return std::nullopt;
    return decode<T>();
}

}  // namespace bedrock
