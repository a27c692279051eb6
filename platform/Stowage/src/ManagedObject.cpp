/*
 * Reads and changes one object's attributes and relationships, checking names and kinds against
 * its entity's description. Attribute values live in the object itself, while relationships are
 * looked up and linked through the state of its context, which is held weakly. With that state
 * gone, relationship reads answer null or empty and relationship changes throw. A to-many
 * relationship is written through its members: each gets its inverse linked to this object, and a
 * position when the order matters.
 */
#include "Stowage/ManagedObject.hpp"

#include <algorithm>
#include <stdexcept>

#include "Store.hpp"
#include "Stowage/Model.hpp"

namespace stowage {

namespace {

// Null passes for any type, so a missing required value is not caught here.
bool fits(AttributeType type, const bedrock::Value& value) {
    if (value.isNull()) return true;
    switch (type) {
        case AttributeType::integer16:
        case AttributeType::integer32:
        case AttributeType::integer64:
            return value.isInteger();
        case AttributeType::doubleValue:
            return value.isNumber();
        case AttributeType::boolean:
            return value.isBool();
        case AttributeType::string:
        case AttributeType::uri:
            return value.isText();
        case AttributeType::date:
            return value.isDate();
        case AttributeType::binary:
            return value.isData();
        case AttributeType::transformable:
            return true;
    }
    return false;
}

// value() answers a reference, so the null for an unset attribute must outlive the call.
const bedrock::Value& nullValue() {
    static const bedrock::Value null;
    return null;
}

}  // namespace

// Null also when the state lives on but its owner is gone.
std::shared_ptr<ManagedObjectContext> ManagedObject::managedObjectContext() const {
    auto state = context_.lock();
    return state ? state->owner.lock() : nullptr;
}

void ManagedObject::requireContext() const {
    if (context_.expired()) throw std::logic_error("stowage: the object's context is gone");
}

// A declared attribute not yet set answers null, not its default value; a name neither held nor
// declared throws. The reference may point into the object's own values, so copy it before
// changing the object.
const bedrock::Value& ManagedObject::value(std::string_view key) const {
    auto found = values_.find(key);
    if (found != values_.end()) return found->second;
    if (!entity_ || !entity_->attribute(key))
        throw std::invalid_argument("stowage: no attribute \"" + std::string(key) + "\"");
    return nullValue();
}

void ManagedObject::setValue(std::string_view key, bedrock::Value value) {
    const AttributeDescription* attribute = entity_ ? entity_->attribute(key) : nullptr;
    if (!attribute) throw std::invalid_argument("stowage: no attribute \"" + std::string(key) + "\"");
    if (!fits(attribute->type, value))
        throw std::invalid_argument("stowage: a value of the wrong kind for " + entity_->name() + "." +
                                    attribute->name);
    // Kept as a real so that it compares and is stored as one: 3 becomes 3.0.
    if (attribute->type == AttributeType::doubleValue && value.isInteger())
        value = bedrock::Value(static_cast<double>(*value.asInteger()));
    auto& slot = values_[attribute->name];
    // An equal value leaves the object unmarked, unless inserted_ is set: then the key is recorded
    // as changed all the same.
    if (slot == value && !inserted_) return;
    // Told before the move below, while slot still holds the old value and value the new one.
    if (inserted_ && (slot.isText() || value.isText()))
        if (auto state = context_.lock()) state->textChanged(*this, attribute->name, slot, value);
    slot = std::move(value);
    changedKeys_.insert(attribute->name);
}

std::optional<std::string> ManagedObject::string(std::string_view key) const {
    if (const std::string* text = value(key).asText()) return *text;
    return std::nullopt;
}

std::optional<orbis::URL> ManagedObject::url(std::string_view key) const {
    if (const std::string* text = value(key).asText()) return orbis::URL::parse(*text);
    return std::nullopt;
}

void ManagedObject::setURL(std::string_view key, const std::optional<orbis::URL>& url) {
    setValue(key, url ? bedrock::Value(url->absoluteString()) : bedrock::Value());
}

std::shared_ptr<ManagedObject> ManagedObject::object(std::string_view toOneKey) const {
    const RelationshipDescription* relationship = entity_ ? entity_->relationship(toOneKey) : nullptr;
    if (!relationship || relationship->isToMany)
        throw std::invalid_argument("stowage: no to-one relationship \"" + std::string(toOneKey) + "\"");
    auto state = context_.lock();
    if (!state) return nullptr;
    return state->destination(*this, relationship->name);
}

void ManagedObject::setObject(std::string_view toOneKey, const std::shared_ptr<ManagedObject>& destination) {
    const RelationshipDescription* relationship = entity_ ? entity_->relationship(toOneKey) : nullptr;
    if (!relationship || relationship->isToMany)
        throw std::invalid_argument("stowage: no to-one relationship \"" + std::string(toOneKey) + "\"");
    auto state = context_.lock();
    if (!state) throw std::logic_error("stowage: the object's context is gone");
    // Used below without a null check: this relies on the model refusing relationships without a
    // usable inverse.
    const RelationshipDescription* inverse =
        state->store->model().requireEntity(relationship->destinationEntity).relationship(relationship->inverseName);
    auto self = shared_from_this();
    auto previous = state->destination(*this, relationship->name);
    // With A-B and C-D linked, giving A the destination D clears B's link and C's, points D at A,
    // and the last line points A at D.
    if (!inverse->isToMany) {
        // One-to-one: unlink the old partner and the new partner's old partner.
        if (previous && previous != destination) detail::ContextState::link(*previous, inverse->name, nullptr);
        if (destination) {
            if (auto other = state->destination(*destination, inverse->name); other && other != self)
                detail::ContextState::link(*other, relationship->name, nullptr);
            detail::ContextState::link(*destination, inverse->name, self);
        }
    } else if (inverse->isOrdered && destination && destination != previous) {
        // A new member goes to the end: keys 0, 1 and 4 give 5, and no keys give 0. Setting the
        // same destination again keeps the place.
        std::int64_t last = -1;
        for (const auto& member : state->members(*destination, *inverse))
            if (auto it = member->orderKeys_.find(relationship->name); it != member->orderKeys_.end())
                last = std::max(last, it->second);
        orderKeys_[relationship->name] = last + 1;
    }
    detail::ContextState::link(*this, relationship->name, destination);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(std::string_view toManyKey) const {
    const RelationshipDescription* relationship = entity_ ? entity_->relationship(toManyKey) : nullptr;
    if (!relationship || !relationship->isToMany)
        throw std::invalid_argument("stowage: no to-many relationship \"" + std::string(toManyKey) + "\"");
    auto state = context_.lock();
    if (!state) return {};
    return state->members(*this, *relationship);
}

void ManagedObject::setObjects(std::string_view toManyKey, const std::vector<std::shared_ptr<ManagedObject>>& members) {
    const RelationshipDescription* relationship = entity_ ? entity_->relationship(toManyKey) : nullptr;
    if (!relationship || !relationship->isToMany)
        throw std::invalid_argument("stowage: no to-many relationship \"" + std::string(toManyKey) + "\"");
    auto state = context_.lock();
    if (!state) throw std::logic_error("stowage: the object's context is gone");
    auto self = shared_from_this();
    const std::string& inverse = relationship->inverseName;
    // Members missing from the new list are unlinked first; the others are linked again below.
    for (const auto& current : state->members(*this, *relationship))
        if (std::find(members.begin(), members.end(), current) == members.end())
            detail::ContextState::link(*current, inverse, nullptr);
    // Counts non-null members, so a, null, b gives a 0 and b 1. A member listed twice keeps its
    // last place: a, b, a ends with b 1 and a 2.
    std::int64_t position = 0;
    for (const auto& member : members) {
        if (!member) continue;
        // The inverse holds a single link, so a member that belonged to another object moves here.
        detail::ContextState::link(*member, inverse, self);
        if (relationship->isOrdered) {
            member->orderKeys_[inverse] = position++;
            // The place can change while the owner stays the same, so the key is marked here
            // whatever the link did.
            member->changedKeys_.insert(inverse);
        }
    }
}

}  // namespace stowage
