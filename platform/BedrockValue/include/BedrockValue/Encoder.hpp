/*
 * Turns typed C++ values into a tree of Value objects, choosing the conversion for each type at
 * compile time in detail::encodeAs. A type with its own encode function gets a fresh EncodingNode
 * and an Encoder over it; the containers it opens convert each member through encodeAs again and
 * store the result in that node. Once the function returns, finish() collapses the node into one
 * Value, which goes back to the enclosing container. One EncodingSession per run carries the
 * format, date strategy and user info down the recursion, while a chain of PathNodes records the
 * current position.
 */
#pragma once
// The writing side of the typed coders. A type encodes itself once, against
// containers, and JSONEncoder or PropertyListEncoder turn the result into a
// document:
//
//   void encode(bedrock::Encoder& encoder) const {
//       auto c = encoder.container();
//       c.encode("keldaId", keldaId);
//       c.encodeIfPresent("city", city);   // absent: no key at all
//   }
//
// Writing a key twice keeps the last value. A type whose encode writes
// nothing becomes an empty dictionary. Encoders and containers are small
// handles, valid only while the encode call that handed them out runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BedrockValue/Codable.hpp"
#include "BedrockValue/CodingKey.hpp"
#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/EncodingError.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class DateEncodingStrategy;
class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SingleValueEncodingContainer;

namespace detail {

// What one encoder writes into. Containers opened with nestedContainer() get
// a node of their own, so they stay valid while their parent grows; finish()
// puts them in place.
struct EncodingNode {
    Value value;
    bool touched = false;
    // Containers hold raw pointers to their node, so each child is allocated separately: its
    // address stays the same when this vector reallocates.
    std::vector<std::pair<std::string, std::unique_ptr<EncodingNode>>> nestedByKey;
    std::vector<std::pair<std::size_t, std::unique_ptr<EncodingNode>>> nestedByIndex;

    // Callable only on an rvalue because it consumes the node. Call it after the type's encode has
    // returned, when no container will write to the node again.
    Value finish() &&;
};

// State shared by the encoders of one run. It is not copyable, and it only points to the strategy
// and user info, so the caller must keep both alive for as long as the session.
class EncodingSession {
public:
    EncodingSession(CodingFormat format, const DateEncodingStrategy& dates, const CodingUserInfo& userInfo)
        : format(format), dates(&dates), userInfo(&userInfo) {}
    EncodingSession(const EncodingSession&) = delete;
    EncodingSession& operator=(const EncodingSession&) = delete;

    const PathNode* keep(const PathNode* parent, std::string_view key);
    const PathNode* keep(const PathNode* parent, std::size_t index);

    const CodingFormat format;
    const DateEncodingStrategy* const dates;
    const CodingUserInfo* const userInfo;

private:
    // PathNode holds a string_view and a parent pointer, so stored keys and nodes must not move. A
    // deque keeps its elements in place when it grows at the end; a vector would relocate them.
    std::deque<std::string> keys_;
    std::deque<PathNode> nodes_;
};

// Declared ahead because the container templates below call it, while its definition needs the
// complete Encoder.
template <class T>
Value encodeAs(EncodingSession& session, const T& value, const PathNode* path);

}  // namespace detail

class Encoder {
public:
    Encoder(detail::EncodingSession& session, detail::EncodingNode& node, const detail::PathNode* path)
        : session_(&session), node_(&node), path_(path) {}

    CodingPath codingPath() const { return detail::materialize(path_); }
    const CodingUserInfo& userInfo() const { return *session_->userInfo; }

    KeyedEncodingContainer container();
    UnkeyedEncodingContainer unkeyedContainer();
    SingleValueEncodingContainer singleValueContainer();

    // Writes the whole value.
    template <Encodable T>
    void encode(const T& value);

private:
    detail::EncodingSession* session_;
    detail::EncodingNode* node_;
    const detail::PathNode* path_;
};

class KeyedEncodingContainer {
public:
    CodingPath codingPath() const { return detail::materialize(path_); }

    template <Encodable T>
    void encode(std::string_view key, const T& value) {
        // The node lives on this stack frame for just as long as the value is being converted. If
        // the conversion throws, put() is not reached and the key is not written.
        detail::PathNode node{path_, key};
        put(key, detail::encodeAs(*session_, value, &node));
    }
    // Takes string literals and string views, which are not Encodable themselves. A std::string
    // still picks the template, as the exact match.
    void encode(std::string_view key, std::string_view text) { put(key, Value(text)); }
    // Absent: nothing is written.
    template <Encodable T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        // Contrast with encode(), which given an empty optional writes the key with a null value.
        if (value) encode(key, *value);
    }
    void encodeNil(std::string_view key) { put(key, Value()); }

    KeyedEncodingContainer nestedContainer(std::string_view key);
    UnkeyedEncodingContainer nestedUnkeyedContainer(std::string_view key);

private:
    friend class Encoder;
    friend class UnkeyedEncodingContainer;
    KeyedEncodingContainer(detail::EncodingSession& session, detail::EncodingNode& node, const detail::PathNode* path)
        : session_(&session), node_(&node), path_(path) {}

    void put(std::string_view key, Value value);
    detail::EncodingNode& nest(std::string_view key, Value container);

    detail::EncodingSession* session_;
    detail::EncodingNode* node_;
    const detail::PathNode* path_;
};

class UnkeyedEncodingContainer {
public:
    CodingPath codingPath() const { return detail::materialize(path_); }
    std::size_t count() const;

    template <Encodable T>
    void encode(const T& value) {
        // The count before appending is the index the element will get: with two elements present,
        // the new one is reported as [2].
        detail::PathNode node{path_, {}, count(), true};
        append(detail::encodeAs(*session_, value, &node));
    }
    void encode(std::string_view text) { append(Value(text)); }
    void encodeNil() { append(Value()); }

    KeyedEncodingContainer nestedContainer();
    UnkeyedEncodingContainer nestedUnkeyedContainer();

private:
    friend class Encoder;
    friend class KeyedEncodingContainer;
    UnkeyedEncodingContainer(detail::EncodingSession& session, detail::EncodingNode& node, const detail::PathNode* path)
        : session_(&session), node_(&node), path_(path) {}

    void append(Value value);
    detail::EncodingNode& nest(Value container);

    detail::EncodingSession* session_;
    detail::EncodingNode* node_;
    const detail::PathNode* path_;
};

class SingleValueEncodingContainer {
public:
    CodingPath codingPath() const { return detail::materialize(path_); }

    // The path is passed on unchanged, since a single value adds no step of its own.
    template <Encodable T>
    void encode(const T& value) {
        set(detail::encodeAs(*session_, value, path_));
    }
    void encode(std::string_view text) { set(Value(text)); }
    void encodeNil() { set(Value()); }

private:
    friend class Encoder;
    SingleValueEncodingContainer(detail::EncodingSession& session, detail::EncodingNode& node,
                                 const detail::PathNode* path)
        : session_(&session), node_(&node), path_(path) {}

    void set(Value value);

    detail::EncodingSession* session_;
    detail::EncodingNode* node_;
    const detail::PathNode* path_;
};

namespace detail {

Value encodeUnsigned(const EncodingSession& session, std::uint64_t value, const PathNode* path);
Value encodeReal(const EncodingSession& session, double value, const PathNode* path);
Value encodeDate(EncodingSession& session, Date date, const PathNode* path);
Value encodeData(const EncodingSession& session, const Data& data);
Value encodeTree(EncodingSession& session, const Value& value, const PathNode* path);

template <class T>
Value encodeAs(EncodingSession& session, const T& value, const PathNode* path) {
    if constexpr (IsOptional<T>::value) {
        // An empty optional becomes null, so inside a vector it still takes up a position and
        // later indices do not shift.
        if (!value) return Value();
        return encodeAs(session, *value, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool is an integral type too, so this case must come before the integer ones.
        return Value(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        // A 64-bit unsigned value can exceed what long long holds, so it is not simply cast like
        // the other integers.
        return encodeUnsigned(session, value, path);
    } else if constexpr (std::is_integral_v<T>) {
        // Everything left fits in long long, including the largest 32-bit unsigned value,
        // 4294967295.
        return Value(static_cast<long long>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return encodeReal(session, static_cast<double>(value), path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Value(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        return encodeDate(session, value, path);
    } else if constexpr (std::is_same_v<T, Data>) {
        return encodeData(session, value);
    } else if constexpr (std::is_same_v<T, Value>) {
        return encodeTree(session, value, path);
    } else if constexpr (std::is_same_v<T, Dictionary>) {
        return encodeTree(session, Value(value), path);
    } else if constexpr (SelfEncodable<T>) {
        // This case precedes the raw-value one, so a type offering both is written by its own
        // encode. The local node outlives the encoder that points to it, and an exception discards
        // the partial result.
        EncodingNode node;
        Encoder encoder(session, node, path);
        value.encode(encoder);
        return std::move(node).finish();
    } else if constexpr (RawRepresentable<T>) {
        // Recurses with the raw value; a text of any kind is first converted to std::string and so
        // takes the string case.
        return encodeAs(session, RawCodingType<T>(rawValueOf(value)), path);
    } else if constexpr (IsVector<T>::value) {
        Array array;
        array.reserve(value.size());
        // Naming the element type gives a plain bool for std::vector<bool>, even where the
        // library's iterator yields a proxy object that encodeAs could not handle.
        for (const typename T::value_type& element : value) {
            PathNode node{path, {}, array.size(), true};
            array.push_back(encodeAs(session, element, &node));
        }
        return Value(std::move(array));
    } else if constexpr (IsStringMap<T>::value) {
        Dictionary members;
        members.reserve(value.size());
        for (const auto& [key, element] : value) {
            // The node only views the key, which is safe to do because the map owns it throughout
            // the loop.
            PathNode node{path, key};
            members.set(key, encodeAs(session, element, &node));
        }
        return Value(std::move(members));
    } else {
        // Depends on T, so it fires only when this branch is instantiated for an unsupported type.
        static_assert(encodable<T>(), "not an encodable type");
    }
}

}  // namespace detail

template <Encodable T>
void Encoder::encode(const T& value) {
    // Writes to this encoder's own node. Passing the very object whose encode is running would
    // recurse without end.
    singleValueContainer().encode(value);
}

}  // namespace bedrock
