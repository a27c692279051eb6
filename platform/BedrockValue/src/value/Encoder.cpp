/*
 * Builds a Value tree from encoding calls, in the form the session's format needs. An Encoder and
 * its containers write into a shared EncodingNode; a nested container gets a child node, while the
 * parent holds an empty placeholder in its slot. Once all writing is done, finish() moves the
 * children into those slots and gives up the tree. The detail functions turn dates, data and
 * numbers into values, natively for a property list and by strategy or Base64 for JSON. Failures
 * leave as EncodingError with the path, rebuilt from the linked path nodes.
 */
#include "BedrockValue/Encoder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BedrockValue/Base64.hpp"
#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"

namespace bedrock {
namespace {

// Raised when a container is still used after its encoder's node has taken on another kind of
// value.
[[noreturn]] void throwReplaced(const detail::PathNode* path, const char* kind) {
    throw EncodingError::invalidValue(
        kind, {detail::materialize(path),
               std::string("The ") + kind + " container was replaced by another container of its encoder."});
}

// For non-finite input only: a finite positive number would also give "inf".
std::string describeNumber(double value) {
    if (std::isnan(value)) return "nan";
    return value > 0 ? "inf" : "-inf";
}

Value checkedReal(double value, const detail::PathNode* path) {
    if (!std::isfinite(value))
        throw EncodingError::invalidValue(
            describeNumber(value), {detail::materialize(path), "Unable to encode the non-finite number " +
                                                                   describeNumber(value) + " directly in JSON."});
    return Value(value);
}

}  // namespace

namespace detail {

// Consumes the node and, depth first, its children, each replacing the placeholder that nest()
// left. A node nobody wrote to becomes an empty dictionary, so a type that encodes nothing still
// yields {}.
Value EncodingNode::finish() && {
    if (!touched) return Value(Dictionary());
    if (Dictionary* dictionary = value.asDictionary()) {
        for (auto& [key, child] : nestedByKey) dictionary->set(key, std::move(*child).finish());
    } else if (Array* array = value.asArray()) {
        for (auto& [index, child] : nestedByIndex)
            if (index < array->size()) (*array)[index] = std::move(*child).finish();
    }
    return std::move(value);
}

const PathNode* EncodingSession::keep(const PathNode* parent, std::string_view key) {
    const std::string& stored = keys_.emplace_back(key);
    return &nodes_.emplace_back(PathNode{parent, stored});
}

const PathNode* EncodingSession::keep(const PathNode* parent, std::size_t index) {
    return &nodes_.emplace_back(PathNode{parent, {}, index, true});
}

Value encodeUnsigned(const EncodingSession&, std::uint64_t value, const PathNode* path) {
    // 9223372036854775807 still fits; one more has no signed 64-bit form, so it throws instead of
    // reaching the cast below.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw EncodingError::invalidValue(
            std::to_string(value),
            {materialize(path), "Number " + std::to_string(value) + " is beyond the 64-bit signed range."});
    return Value(static_cast<long long>(value));
}

Value encodeReal(const EncodingSession& session, double value, const PathNode* path) {
    if (session.format == CodingFormat::json) return checkedReal(value, path);
    return Value(value);
}

// A property list keeps the native date and does not look at session.dates; JSON needs it set.
Value encodeDate(EncodingSession& session, Date date, const PathNode* path) {
    if (session.format == CodingFormat::propertyList) return Value(date);
    const DateEncodingStrategy& strategy = *session.dates;
    switch (strategy.kind()) {
        case DateStrategyKind::deferredToDate:
            return checkedReal(date.timeIntervalSinceReferenceDate, path);
        case DateStrategyKind::secondsSince1970:
            return checkedReal(date.timeIntervalSince1970(), path);
        case DateStrategyKind::millisecondsSince1970:
            return checkedReal(date.timeIntervalSince1970() * 1000.0, path);
        case DateStrategyKind::iso8601:
        case DateStrategyKind::iso8601WithFractionalSeconds: {
            bool fractional = strategy.kind() == DateStrategyKind::iso8601WithFractionalSeconds;
            std::string text = ISO8601DateFormatter(fractional).string(date);
            // The formatter signals failure with an empty text rather than an exception.
            if (text.empty())
                throw EncodingError::invalidValue(
                    "date", {materialize(path), "The date cannot be written as an ISO 8601 text (years 0 to 9999)."});
            return Value(std::move(text));
        }
        case DateStrategyKind::formatted:
            return Value(strategy.format()(date));
        case DateStrategyKind::custom: {
            // The callback writes into a fresh node, so it may pick any container; writing nothing
            // gives {} through finish().
            EncodingNode node;
            Encoder encoder(session, node, path);
            strategy.customEncode()(date, encoder);
            return std::move(node).finish();
        }
    }
    return checkedReal(date.timeIntervalSinceReferenceDate, path);
}

Value encodeData(const EncodingSession& session, const Data& data) {
    if (session.format == CodingFormat::propertyList) return Value(data);
    return Value(base64::encode(data));
}

// A tree written as JSON: dates and data take the strategies' forms.
Value encodeTree(EncodingSession& session, const Value& value, const PathNode* path) {
    if (session.format == CodingFormat::propertyList) return value;
    switch (value.kind()) {
        case Value::Kind::real:
            return checkedReal(*value.asReal(), path);
        case Value::Kind::data:
            return encodeData(session, *value.asData());
        case Value::Kind::date:
            return encodeDate(session, *value.asDate(), path);
        case Value::Kind::array: {
            Array array;
            array.reserve(value.asArray()->size());
            for (const Value& element : *value.asArray()) {
                // The index is the array's size before the push. A node on the stack is enough
                // here because the recursive call ends before the node does, and errors copy the
                // path out.
                PathNode node{path, {}, array.size(), true};
                array.push_back(encodeTree(session, element, &node));
            }
            return Value(std::move(array));
        }
        case Value::Kind::dictionary: {
            Dictionary members;
            members.reserve(value.asDictionary()->size());
            for (const auto& [key, element] : *value.asDictionary()) {
                PathNode node{path, key};
                members.set(key, encodeTree(session, element, &node));
            }
            return Value(std::move(members));
        }
        // Null, boolean, integer and text need no other form in JSON.
        default:
            return value;
    }
}

}  // namespace detail

// Asking again for a keyed container continues the same dictionary; any other kind of value in the
// node is replaced by an empty dictionary.
KeyedEncodingContainer Encoder::container() {
    node_->touched = true;
    if (!node_->value.isDictionary()) node_->value = Value(Dictionary());
    return KeyedEncodingContainer(*session_, *node_, path_);
}

UnkeyedEncodingContainer Encoder::unkeyedContainer() {
    node_->touched = true;
    if (!node_->value.isArray()) node_->value = Value(Array());
    return UnkeyedEncodingContainer(*session_, *node_, path_);
}

// Does not mark the node as touched; that waits until set() is called.
SingleValueEncodingContainer Encoder::singleValueContainer() {
    return SingleValueEncodingContainer(*session_, *node_, path_);
}

void KeyedEncodingContainer::put(std::string_view key, Value value) {
    Dictionary* dictionary = node_->value.asDictionary();
    if (!dictionary) throwReplaced(path_, "keyed");
    // An earlier nested container under this key must go, or finish() would write it over the new
    // value.
    auto& nested = node_->nestedByKey;
    if (!nested.empty())
        nested.erase(
            std::remove_if(nested.begin(), nested.end(), [&](const auto& entry) { return entry.first == key; }),
            nested.end());
    dictionary->set(std::string(key), std::move(value));
}

// put() runs first: it reserves the key and drops an older child, and it would drop the new one if
// that were already registered. The child sits on the heap, so the returned reference survives
// growth of nestedByKey. Marking it touched makes an unused nested array finish as [] rather than
// {}.
detail::EncodingNode& KeyedEncodingContainer::nest(std::string_view key, Value container) {
    put(key, container);
    auto child = std::make_unique<detail::EncodingNode>();
    child->value = std::move(container);
    child->touched = true;
    detail::EncodingNode& result = *child;
    node_->nestedByKey.emplace_back(std::string(key), std::move(child));
    return result;
}

KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(std::string_view key) {
    detail::EncodingNode& child = nest(key, Value(Dictionary()));
    return KeyedEncodingContainer(*session_, child, session_->keep(path_, key));
}

UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(std::string_view key) {
    detail::EncodingNode& child = nest(key, Value(Array()));
    return UnkeyedEncodingContainer(*session_, child, session_->keep(path_, key));
}

// Zero also when the node no longer holds an array; append() is what reports that case.
std::size_t UnkeyedEncodingContainer::count() const {
    const Array* array = node_->value.asArray();
    return array ? array->size() : 0;
}

void UnkeyedEncodingContainer::append(Value value) {
    Array* array = node_->value.asArray();
    if (!array) throwReplaced(path_, "unkeyed");
    array->push_back(std::move(value));
}

detail::EncodingNode& UnkeyedEncodingContainer::nest(Value container) {
    // Taken before append(), so it is the placeholder's slot: with two elements present, index 2.
    std::size_t index = count();
    append(container);
    auto child = std::make_unique<detail::EncodingNode>();
    child->value = std::move(container);
    child->touched = true;
    detail::EncodingNode& result = *child;
    node_->nestedByIndex.emplace_back(index, std::move(child));
    return result;
}

KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() {
    // Read before nest() grows the array, so the path names the same slot.
    std::size_t index = count();
    detail::EncodingNode& child = nest(Value(Dictionary()));
    return KeyedEncodingContainer(*session_, child, session_->keep(path_, index));
}

UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() {
    std::size_t index = count();
    detail::EncodingNode& child = nest(Value(Array()));
    return UnkeyedEncodingContainer(*session_, child, session_->keep(path_, index));
}

// Replaces whatever the node held. The nested children are cleared too, since finish() would
// otherwise merge them into the new value.
void SingleValueEncodingContainer::set(Value value) {
    node_->touched = true;
    node_->value = std::move(value);
    node_->nestedByKey.clear();
    node_->nestedByIndex.clear();
}

}  // namespace bedrock
