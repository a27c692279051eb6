/*
 * Reads typed values out of an already parsed Value tree and reports failures as DecodingError
 * with the coding path. A Decoder ties together one value, the shared session and a path node; its
 * container methods check the value's kind and wrap it, and nested containers build a child
 * Decoder one level down. The detail functions turn a single value into a C++ type, with text
 * fallbacks for dates and data when the session is not a property list. The session owns the path
 * nodes that nested decoders point to, so it must outlive them.
 */
#include "BedrockValue/Decoder.hpp"

#include <cfloat>
#include <cmath>

#include "BedrockValue/Base64.hpp"
#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"

namespace bedrock {
namespace {

// Null is tested before the kind, so a null reports valueNotFound and a present value of the wrong
// kind reports typeMismatch.
[[noreturn]] void throwMismatch(const Decoder& decoder, const std::string& expected) {
    const Value& value = decoder.value();
    if (value.isNull())
        throw DecodingError::valueNotFound(
            expected, {decoder.codingPath(), "Expected " + expected + " value but found null instead."});
    throw DecodingError::typeMismatch(
        expected, {decoder.codingPath(),
                   "Expected to decode " + expected + " but found " + Value::kindName(value.kind()) + " instead."});
}

[[noreturn]] void throwCorrupted(const Decoder& decoder, std::string description) {
    throw DecodingError::dataCorrupted({decoder.codingPath(), std::move(description)});
}

// Reads the number or text that the session's strategy calls for; session().dates is dereferenced
// at once and must be set on this path.
Date decodeJSONDate(const Decoder& decoder) {
    const DateDecodingStrategy& strategy = *decoder.session().dates;
    switch (strategy.kind()) {
        case DateStrategyKind::deferredToDate:
            return Date{detail::decodeReal(decoder)};
        case DateStrategyKind::secondsSince1970:
            return Date::fromUnix(detail::decodeReal(decoder));
        case DateStrategyKind::millisecondsSince1970:
            return Date::fromUnix(detail::decodeReal(decoder) / 1000.0);
        case DateStrategyKind::iso8601: {
            const std::string& text = detail::decodeString(decoder);
            if (auto date = ISO8601DateFormatter().date(text)) return *date;
            throwCorrupted(decoder, "Expected date string to be ISO8601-formatted.");
        }
        case DateStrategyKind::iso8601WithFractionalSeconds: {
            const std::string& text = detail::decodeString(decoder);
            if (auto date = ISO8601DateFormatter(true).date(text)) return *date;
            // A formatter accepts only its own form: a text ending in 00.5Z passes the first try,
            // one ending in 00Z needs this second one.
            if (auto date = ISO8601DateFormatter().date(text)) return *date;
            throwCorrupted(decoder, "Expected date string to be ISO8601-formatted.");
        }
        case DateStrategyKind::formatted: {
            const std::string& text = detail::decodeString(decoder);
            if (auto date = strategy.parse()(text)) return *date;
            throwCorrupted(decoder, "Date string does not match format expected by formatter.");
        }
        case DateStrategyKind::custom: {
            Decoder own = decoder;
            return strategy.customDecode()(own);
        }
    }
    throwMismatch(decoder, "date");
}

}  // namespace

namespace detail {

// The key is copied into the session, so the node does not depend on the caller's characters.
// Nested decoders hold the returned pointer, so nodes_ must not move its elements as it grows.
const PathNode* DecodingSession::keep(const PathNode* parent, std::string_view key) {
    const std::string& stored = keys_.emplace_back(key);
    return &nodes_.emplace_back(PathNode{parent, stored});
}

const PathNode* DecodingSession::keep(const PathNode* parent, std::size_t index) {
    return &nodes_.emplace_back(PathNode{parent, {}, index, true});
}

bool decodeBool(const Decoder& decoder) {
    if (auto value = decoder.value().asBool()) return *value;
    throwMismatch(decoder, "bool");
}

// The caller's bounds decide the range: with 0 to 255, an integer 300 is the right kind but throws
// dataCorrupted, not typeMismatch.
std::int64_t decodeInteger(const Decoder& decoder, std::int64_t minimum, std::int64_t maximum) {
    auto value = decoder.value().asInteger();
    if (!value) throwMismatch(decoder, "integer");
    if (*value < minimum || *value > maximum)
        throwCorrupted(decoder, "Number " + std::to_string(*value) + " does not fit in the integer type asked for.");
    return *value;
}

double decodeReal(const Decoder& decoder) {
    if (auto value = decoder.value().asReal()) return *value;
    throwMismatch(decoder, "real");
}

float decodeFloat(const Decoder& decoder) {
    double value = decodeReal(decoder);
    // NaN and infinities have a float form, so only finite values are tested; 1e39 exceeds FLT_MAX
    // (about 3.4e38) and is refused before the cast.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        throwCorrupted(decoder, "Number " + std::to_string(value) + " does not fit in float.");
    return static_cast<float>(value);
}

// Hands out a reference to the string held by the value, not a copy, so it is usable only while
// that value lives.
const std::string& decodeString(const Decoder& decoder) {
    if (const std::string* text = decoder.value().asText()) return *text;
    throwMismatch(decoder, "text");
}

// A native date is taken in either format. A property list has no text or number fallback; JSON
// goes on to the strategy.
Date decodeDate(const Decoder& decoder) {
    if (auto date = decoder.value().asDate()) return *date;
    if (decoder.session().format == CodingFormat::propertyList) throwMismatch(decoder, "date");
    return decodeJSONDate(decoder);
}

Data decodeData(const Decoder& decoder) {
    if (const Data* data = decoder.value().asData()) return *data;
    // Order matters: native data comes first, a property list stops here, and only then is text
    // tried as Base64.
    if (decoder.session().format == CodingFormat::propertyList) throwMismatch(decoder, "data");
    const std::string* text = decoder.value().asText();
    if (!text) throwMismatch(decoder, "data");
    if (auto data = base64::decode(*text)) return *std::move(data);
    throwCorrupted(decoder, "Encountered data is not valid Base64.");
}

const Dictionary& decodeDictionary(const Decoder& decoder) {
    if (const Dictionary* dictionary = decoder.value().asDictionary()) return *dictionary;
    throwMismatch(decoder, "dictionary");
}

void throwInvalidRawValue(const Decoder& decoder, const std::string& raw) {
    throwCorrupted(decoder, "Cannot initialize from invalid raw value " + raw + ".");
}

}  // namespace detail

KeyedDecodingContainer Decoder::container() const {
    if (const Dictionary* dictionary = value_->asDictionary())
        return KeyedDecodingContainer(*session_, *dictionary, path_);
    // Null is handled apart only for a clearer message; throwMismatch would raise the same
    // valueNotFound kind.
    if (value_->isNull())
        throw DecodingError::valueNotFound(
            "dictionary", {codingPath(), "Cannot get keyed decoding container -- found null value instead."});
    throwMismatch(*this, "dictionary");
}

UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    if (const Array* array = value_->asArray()) return UnkeyedDecodingContainer(*session_, *array, path_);
    if (value_->isNull())
        throw DecodingError::valueNotFound(
            "array", {codingPath(), "Cannot get unkeyed decoding container -- found null value instead."});
    throwMismatch(*this, "array");
}

SingleValueDecodingContainer Decoder::singleValueContainer() const {
    return SingleValueDecodingContainer(*this);
}

// Only an absent key throws; a key stored with null is returned like any other value. The error
// path includes the missing key, though no node is kept for it.
const Value& KeyedDecodingContainer::require(std::string_view key) const {
    if (const Value* value = dictionary_->find(key)) return *value;
    throw DecodingError::keyNotFound(
        CodingKey::member(std::string(key)),
        {detail::materialize(path_, key), "No value associated with key \"" + std::string(key) + "\"."});
}

KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(std::string_view key) const {
    // Looked up before keep(), so a missing key adds no node to the session.
    const Value& value = require(key);
    return Decoder(*session_, value, session_->keep(path_, key)).container();
}

UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    const Value& value = require(key);
    return Decoder(*session_, value, session_->keep(path_, key)).unkeyedContainer();
}

// Returns the next element without moving on. At the end the error path names the index past the
// last element, such as 3 for an array of three.
const Value& UnkeyedDecodingContainer::current(const char* expectedType) const {
    if (isAtEnd()) {
        CodingPath path = detail::materialize(path_);
        path.push_back(CodingKey::index(index_));
        throw DecodingError::valueNotFound(expectedType, {std::move(path), "Unkeyed container is at end."});
    }
    return (*array_)[index_];
}

// Consumes the element only when it is null; any other value stays current for the next decode
// call.
bool UnkeyedDecodingContainer::decodeNil() {
    if (!current("null").isNull()) return false;
    ++index_;
    return true;
}

KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() {
    const Value& value = current("dictionary");
    KeyedDecodingContainer nested = Decoder(*session_, value, session_->keep(path_, index_)).container();
    // Advances only after container() has succeeded, so a throw leaves the same element current.
    ++index_;
    return nested;
}

UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
    const Value& value = current("array");
    UnkeyedDecodingContainer nested = Decoder(*session_, value, session_->keep(path_, index_)).unkeyedContainer();
    ++index_;
    return nested;
}

}  // namespace bedrock
